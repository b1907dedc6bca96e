#define NOMINMAX
#include <windows.h>

#include "portaccess.h"

std::string RefusalReason(const std::string&, int code) {
    // What Windows itself says for a port in use.
    return code == ERROR_ACCESS_DENIED ? "another program may have it open" : std::string();
}

std::string NotSerialKind(const std::string&) {
    return "a device that is no communications port";
}

std::string SerialLockFile(const std::string&) {
    return {};  // the system itself keeps a second program out
}
