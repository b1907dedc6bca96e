#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "serialos.h"

namespace SerialOs {

const int NotFoundCode = ENOENT;
const int BusyCode = EBUSY;
const int BadHandleCode = EBADF;
const int NotSerialCode = ENOTTY;

int LastError() {
    return errno;
}

int RefusedCode(int captured) {
    return captured == EACCES || captured == EPERM || captured == EBUSY ? captured : EBUSY;
}

std::string ErrorText(int code) {
    return std::strerror(code);
}

bool MayBeSerialPort(const std::string& device) {
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) return true;
    // Rules out by type only: /dev/null is a character device as well and passes here.
    return S_ISCHR(st.st_mode) && ConsoleKind(device).empty();
}

namespace {

// The devices' numbers, as the kernel gives them out for all systems.
constexpr unsigned TtyMajor = 4;  // minors 0..63: the virtual consoles, 0 the current one
constexpr unsigned LastVirtualConsole = 63;
constexpr unsigned TtyAuxMajor = 5;  // minor 0: /dev/tty, 1: /dev/console
constexpr unsigned ControllingTerminal = 0, SystemConsole = 1;

// The process's controlling terminal as the kernel records it (tty_nr in
// /proc/self/stat): major and minor, or false when it has none.
bool ControllingTerminalNumbers(unsigned& majorNumber, unsigned& minorNumber) {
    std::FILE* file = std::fopen("/proc/self/stat", "re");
    if (!file) return false;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // The command's name in brackets may hold anything: the fields follow its last ')'.
    const char* end = std::strrchr(text, ')');
    long tty = 0;
    // After the name come the state, the parent, the process group and the session, all skipped,
    // and then the terminal. A 0 there means that the process has none.
    if (length == 0 || !end || std::sscanf(end + 1, " %*c %*d %*d %*d %ld", &tty) != 1 || tty == 0)
        return false;
    // The kernel packs the major number into bits 8 to 19 and splits the minor between bits 0 to 7
    // and those from 20 up. 34817 is 0x8801: major 136, minor 1, which is /dev/pts/1.
    majorNumber = static_cast<unsigned>((tty >> 8) & 0xfff);
    minorNumber = static_cast<unsigned>((tty & 0xff) | ((tty >> 12) & 0xfff00));
    return true;
}

}  // namespace

std::string ConsoleKind(const std::string& device) {
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    // st_rdev is the number of the device itself; st_dev would be that of the file system holding
    // the node.
    const unsigned majorNumber = major(st.st_rdev), minorNumber = minor(st.st_rdev);
    if (majorNumber == TtyAuxMajor && minorNumber == ControllingTerminal)
        return "the terminal the program runs in";
    if (majorNumber == TtyAuxMajor && minorNumber == SystemConsole) return "the system console";
    // The limit matters because the serial ports share this major number: ttyS0 is minor 64.
    if (majorNumber == TtyMajor && minorNumber <= LastVirtualConsole) return "a virtual console";
    // Read once: every open of every port asks, and the program never changes its
    // controlling terminal.
    static unsigned ownMajor = 0, ownMinor = 0;
    static const bool hasOwn = ControllingTerminalNumbers(ownMajor, ownMinor);
    if (hasOwn && majorNumber == ownMajor && minorNumber == ownMinor)
        return "the terminal the program runs in";
    return {};
}

bool LockDevice(qintptr handle) {
    // LOCK_NB makes the call return instead of waiting for the other holder. Only EWOULDBLOCK
    // means that someone holds the lock; any other failure, such as a file system without locks,
    // does not stop the open.
    return flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

int QueuedOutput(qintptr handle) {
    int queued = 0;
    if (ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

namespace {

bool ReadLowLatency(qintptr handle, bool& low) {
    serial_struct serial{};
    if (ioctl(static_cast<int>(handle), TIOCGSERIAL, &serial) != 0) return false;
    low = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    return true;
}

// The driver's other settings go back as they were read.
bool WriteLowLatency(qintptr handle, bool low) {
    serial_struct serial{};
    // TIOCSSERIAL sets the whole structure, so the current one is read first and a single flag
    // changed in it.
    if (ioctl(static_cast<int>(handle), TIOCGSERIAL, &serial) != 0) return false;
    if (low) {
        serial.flags |= ASYNC_LOW_LATENCY;
    } else {
        serial.flags &= ~ASYNC_LOW_LATENCY;
    }
    return ioctl(static_cast<int>(handle), TIOCSSERIAL, &serial) == 0;
}

}  // namespace

TLatencySwitch LatencySwitch{ReadLowLatency, WriteLowLatency};

namespace {

bool SetModemLines(qintptr handle, bool dtr, bool rts) {
    const int fd = static_cast<int>(handle);
    const int dtrBit = TIOCM_DTR;
    const int rtsBit = TIOCM_RTS;
    // TIOCMBIS raises and TIOCMBIC drops just the bit passed, leaving the other lines alone. RTS
    // is set even when DTR failed, and the result is true only if both calls worked.
    const bool dtrSet = ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit) == 0;
    const bool rtsSet = ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rtsBit) == 0;
    return dtrSet && rtsSet;
}

}  // namespace

TModemLines ModemLines{SetModemLines};

}  // namespace SerialOs
