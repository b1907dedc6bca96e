#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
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
    return stat(device.c_str(), &st) != 0 || S_ISCHR(st.st_mode);
}

bool LockDevice(qintptr handle) {
    return flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

int WriteByte(qintptr handle, unsigned char byte) {
    for (;;) {
        const ssize_t written = write(static_cast<int>(handle), &byte, 1);
        if (written == 1) return 1;
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

int QueuedOutput(qintptr handle) {
    int queued = 0;
    if (ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

bool LineHungUp(qintptr handle) {
    pollfd pfd{static_cast<int>(handle), POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return false;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::vector<TLineState> LookAtLines(const std::vector<qintptr>& handles) {
    std::vector<pollfd> fds;
    fds.reserve(handles.size());
    for (const qintptr handle : handles) fds.push_back({static_cast<int>(handle), POLLIN, 0});
    std::vector<TLineState> states(handles.size(), TLineState::Quiet);
    int found;
    do {
        found = poll(fds.data(), fds.size(), 0);
    } while (found < 0 && errno == EINTR);
    // A look that failed finds nothing: the events come through Qt as ever.
    for (size_t i = 0; found > 0 && i < fds.size(); ++i) {
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            states[i] = TLineState::HungUp;
        } else if (fds[i].revents & POLLIN) {
            states[i] = TLineState::Waiting;
        }
    }
    return states;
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
    const bool dtrSet = ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit) == 0;
    const bool rtsSet = ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rtsBit) == 0;
    return dtrSet && rtsSet;
}

}  // namespace

TModemLines ModemLines{SetModemLines};

}  // namespace SerialOs
