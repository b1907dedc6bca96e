#include <windows.h>

#include <fstream>

#include "lastsetup.h"

namespace {

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

bool MakeFolders(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes & FILE_ATTRIBUTE_DIRECTORY;
    const std::string parent = FolderOf(folder);
    if (parent != folder && parent != "." && !MakeFolders(parent)) return false;
    return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string ProgramConfigFolder() {
    return "C:\\";
}

std::string LastSetupPath() {
    return ProgramConfigFolder() + "Morvenix.cfg";
}

bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why) {
    const auto fail = [why](const std::string& step) {
        if (why) *why = step + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    };
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return fail("the folder " + folder + " could not be made");
    // A file the operator made read-only stays as it is. Windows refuses to
    // replace it anyway; Wine would not.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return fail(path + " is read-only");
    }
    const std::string temp = path + ".tmp";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(temp + " could not be made");
    DWORD written = 0;
    const bool ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size() && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExA(temp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ok ? GetLastError() : writeError;
        DeleteFileA(temp.c_str());
        SetLastError(error);
        return fail(ok ? path + " could not be replaced" : temp + " could not be written");
    }
    return true;
}

bool ReadFileStart(const std::string& path, size_t size, std::string& contents, std::string* why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (why) *why = path + " could not be opened";
        return false;
    }
    contents.assign(size, '\0');
    file.read(contents.data(), static_cast<std::streamsize>(size));
    contents.resize(static_cast<size_t>(file.gcount()));
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE file =
            CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
