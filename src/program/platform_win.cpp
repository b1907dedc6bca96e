#include <windows.h>

#include <cstdlib>

#include "platform.h"

std::string MissingDisplay(const std::string&, const std::string&) {
    return {};  // Windows always has its desktop
}

std::string RunLogPath() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (!local || !*local) return {};
    return std::string(local) + "\\WinMorvenix\\WinMorvenix.log";
}

long ProcessNumber() {
    return static_cast<long>(GetCurrentProcessId());
}

// A Windows program of the window subsystem has no standard descriptors to fill.
void OpenMissingStandardFiles() {}

// Windows has no file-size limit signal.
void IgnoreFileSizeSignal() {}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Qt on Windows asks the system's font service, which needs no set-up of its own.
TFontSetUp::TFontSetUp() {}
