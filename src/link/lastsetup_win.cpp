#include <windows.h>

#include "lastsetup.h"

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
    const std::string temp = path + ".tmp";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(temp + " could not be made");
    DWORD written = 0;
    const bool ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || !MoveFileExA(temp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const bool replaced = ok;
        const DWORD error = GetLastError();
        DeleteFileA(temp.c_str());
        SetLastError(error);
        return fail(replaced ? path + " could not be replaced" : temp + " could not be written");
    }
    return true;
}
