#include <cstdlib>

#include "platform.h"

std::string MissingDisplay() {
    return {};  // Windows always has its desktop
}

std::string RunLogPath() {
    const char* local = std::getenv("LOCALAPPDATA");
    return std::string(local ? local : "C:") + "\\WinMorvenix\\WinMorvenix.log";
}
