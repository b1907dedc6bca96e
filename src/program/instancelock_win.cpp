#define NOMINMAX
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "instancelock.h"
#include "widetext_win.h"

namespace {

// The user's security identifier ("S-1-5-21-..."): unlike the name, no other
// account has it, on this machine or in the domain.
std::string UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string sid;
    std::string buffer(size, '\0');
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = Utf8(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

std::string RuntimeFolder(std::string*) {
    return {};
}

// A named mutex of the session and of the user: another user started in the same
// session ("Run as different user") has instances of their own. Windows does not
// say which process holds it. Path() is the mutex's name.
TInstanceLock::TInstanceLock() {
    const std::string sid = UserSid();
    if (sid.empty()) {
        unprotected_ = true;
        note_ = "the user's security identifier cannot be read (Windows error " +
                std::to_string(GetLastError()) + "): no instance lock";
        return;
    }
    const std::string name = "Local\\WinMorvenix-" + sid;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    if (!mutex) {
        unprotected_ = true;
        note_ = "the instance lock " + name + " cannot be made (Windows error " +
                std::to_string(GetLastError()) + ")";
        return;
    }
    path_ = name;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        holder_ = -1;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

void TInstanceLock::Release() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

TInstanceLock::~TInstanceLock() {
    Release();
}
