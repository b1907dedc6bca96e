// Paths are UTF-8 here as everywhere in the program, and go to the system's wide
// functions: a user folder under a name outside the code page ("C:\Users\Jiří")
// must be reached all the same.
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "lastsetup.h"
#include "widetext_win.h"

namespace {

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str());
}

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

bool MakeFolders(const std::string& folder) {
    const DWORD attributes = Attributes(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    const std::string parent = FolderOf(folder);
    if (parent != folder && parent != "." && !MakeFolders(parent)) return false;
    return CreateDirectoryW(Wide(folder).c_str(), nullptr) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

// The user's roaming application-data folder, as the shell names it; the APPDATA
// variable where the shell cannot say (a service's account without a profile).
std::string ApplicationData() {
    PWSTR known = nullptr;
    std::string folder;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &known)))
        folder = Utf8(known);
    CoTaskMemFree(known);
    if (folder.empty())
        if (const wchar_t* variable = _wgetenv(L"APPDATA")) folder = Utf8(variable);
    return folder;
}

bool SamePlace(const std::string& a, const std::string& b) {
    return CompareStringOrdinal(Wide(a).c_str(), -1, Wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Where the system keeps the file, as it has always been.
const char SystemPlace[] = "C:\\Morvenix.cfg";

std::string UserPlace() {
    const std::string folder = ProgramConfigFolder();
    return folder.empty() ? std::string() : folder + "\\Morvenix.cfg";
}

// The system's refusals of this user's rights, as against a name taken, a disk
// that is full or a file another program holds.
bool Refusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
           error == ERROR_WRITE_PROTECT;
}

}  // namespace

std::string ProgramConfigFolder() {
    const std::string data = ApplicationData();
    return data.empty() ? std::string() : data + "\\WinMorvenix";
}

// Once a save has gone to the user's folder, that file is the user's last setup:
// read and written there, so that what "Restore Last Setup" offers is what this
// user saved last, whatever C:\ holds.
std::string LastSetupPath() {
    const std::string user = UserPlace();
    if (!user.empty() && Attributes(user) != INVALID_FILE_ATTRIBUTES) return user;
    return SystemPlace;
}

std::string LastSetupRefuge(const std::string& path) {
    return SamePlace(path, SystemPlace) ? UserPlace() : std::string();
}

bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why,
                         bool* refused) {
    const auto fail = [why, refused](const std::string& step) {
        const DWORD error = GetLastError();
        if (why) *why = step + " (Windows error " + std::to_string(error) + ")";
        if (refused) *refused = Refusal(error);
        return false;
    };
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return fail("the folder " + folder + " could not be made");
    // A file the operator made read-only stays as it is, and is not a refusal:
    // the setup does not go elsewhere behind the operator's back. Windows refuses
    // to replace it anyway; Wine would not.
    const DWORD attributes = Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        const bool failed = fail(path + " is read-only");
        if (refused) *refused = false;
        return failed;
    }
    const std::string temp = path + ".tmp";
    HANDLE file = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(temp + " could not be made");
    DWORD written = 0;
    const bool ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size() && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExW(Wide(temp).c_str(), Wide(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ok ? GetLastError() : writeError;
        DeleteFileW(Wide(temp).c_str());
        SetLastError(error);
        const bool failed =
            fail(ok ? path + " could not be replaced" : temp + " could not be written");
        // Windows denies the replace of a file that another program holds open as
        // it denies one this user may not change: a moment's hold must not move
        // the setup for good. The folder let the temporary be made, so the user
        // may write there.
        if (refused) *refused = false;
        return failed;
    }
    return true;
}

bool ReadFileStart(const std::string& path, size_t size, std::string& contents, std::string* why) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (why)
            *why =
                error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                    ? path + " does not exist"
                    : path + " could not be opened (Windows error " + std::to_string(error) + ")";
        return false;
    }
    // A device or a pipe under the name is not read: it could hold the start.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        if (why) *why = path + " is not a file";
        return false;
    }
    contents.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(file, contents.data() + done, static_cast<DWORD>(size - done), &got,
                      nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            if (why)
                *why = path + " could not be read (Windows error " + std::to_string(error) + ")";
            return false;
        }
        if (got == 0) break;
        done += got;
    }
    CloseHandle(file);
    contents.resize(done);
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE file = CreateFileW(Wide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info);
        CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return identity(a, first) && identity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}
