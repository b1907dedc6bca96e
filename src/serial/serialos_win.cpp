#define NOMINMAX
#include <windows.h>

#include "serialos.h"

namespace SerialOs {

const int NotFoundCode = ERROR_FILE_NOT_FOUND;
const int BusyCode = ERROR_ACCESS_DENIED;  // what Windows itself says for a port in use
const int BadHandleCode = ERROR_INVALID_HANDLE;
const int NotSerialCode = ERROR_INVALID_FUNCTION;

int LastError() {
    return static_cast<int>(GetLastError());
}

int RefusedCode(int captured) {
    return captured == ERROR_ACCESS_DENIED || captured == ERROR_SHARING_VIOLATION
               ? captured
               : ERROR_ACCESS_DENIED;
}

std::string ErrorText(int code) {
    char buffer[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Windows lists communications ports only, and opens them exclusively itself.
bool MayBeSerialPort(const std::string&) {
    return true;
}

// COM names are never the system's consoles.
std::string ConsoleKind(const std::string&) {
    return {};
}

bool LockDevice(qintptr) {
    return true;
}

int QueuedOutput(qintptr handle) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status)) return -1;
    return static_cast<int>(status.cbOutQue);
}

// The latency timer of a USB adapter is a setting of its driver, not something
// an open port can ask for.
TLatencySwitch LatencySwitch{[](qintptr, bool&) { return false; },
                             [](qintptr, bool) { return false; }};

TModemLines ModemLines{[](qintptr handle, bool dtr, bool rts) {
    const auto port = reinterpret_cast<HANDLE>(handle);
    const bool dtrSet = EscapeCommFunction(port, dtr ? SETDTR : CLRDTR) != 0;
    const bool rtsSet = EscapeCommFunction(port, rts ? SETRTS : CLRRTS) != 0;
    return dtrSet && rtsSet;
}};

}  // namespace SerialOs
