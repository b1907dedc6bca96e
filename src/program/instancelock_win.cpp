#define NOMINMAX
#include <windows.h>

#include "instancelock.h"

std::string RuntimeFolder(std::string*) {
    return {};
}

// A named mutex of the session; Windows does not say which process holds it.
TInstanceLock::TInstanceLock() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\WinMorvenix");
    if (!mutex) return;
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
