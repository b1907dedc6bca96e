#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <QLockFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "portaccess.h"
#include "probeline.h"
#include "serialos.h"

namespace {

using Clock = std::chrono::steady_clock;

// As a port's close: it waits at most this many byte times beyond the bytes queued.
constexpr int DrainSlackBytes = 4;

// Long enough for a driver whose queue is full to take one byte.
constexpr int WritableWaitMs = 50;

speed_t Speed(int baud) {
    return baud == 2400 ? B2400 : B1200;
}

}  // namespace

// Step for step what Qt's serial port and TSerialPort::Open do on this system,
// and TSerialPort's close in reverse.
struct TProbeLine::TState {
    int fd = -1;
    termios saved{};
    std::unique_ptr<QLockFile> lock;
    bool latencyLowered = false;
    std::chrono::microseconds byteTime{};
    Clock::time_point lineFreeAt{};

    // The code a failed open reports: the first error on the way, as the port
    // keeps it, where a refusal's code says so.
    static int Refused(int first, int last) {
        const int code = first ? first : last;
        return last == EACCES || last == EPERM || last == EBUSY ? SerialOs::RefusedCode(code)
                                                                : code;
    }

    void Drain() const {
        const Clock::time_point limit =
            Clock::now() + byteTime * (std::max(SerialOs::QueuedOutput(fd), 0) + DrainSlackBytes);
        Clock::time_point lineFree = lineFreeAt;
        while (SerialOs::QueuedOutput(fd) > 0) {
            const Clock::time_point now = Clock::now();
            if (now >= limit) return;
            lineFree = std::max(lineFree, now + byteTime);
            std::this_thread::sleep_until(std::min(now + std::chrono::milliseconds(1), limit));
        }
        std::this_thread::sleep_until(std::min(lineFree, limit));
    }

    // The settings as they were, the terminal shared again, the device and its
    // lock file released.
    void Release() {
        tcsetattr(fd, TCSANOW, &saved);
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
        lock.reset();
    }
};

bool TProbeLine::Supported() {
    return true;
}

bool TProbeLine::Takes(const std::string& device) {
    return !SerialLockFile(device).empty();
}

TProbeLine::TProbeLine() : state_(std::make_unique<TState>()) {}

TProbeLine::~TProbeLine() {
    Close();
}

int TProbeLine::Open(const std::string& device, int baud) {
    Close();
    TState& s = *state_;
    const std::string lockPath = SerialLockFile(device);
    if (lockPath.empty()) return SerialOs::RefusedCode(0);
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(lockPath));
    if (!lock->tryLock(0)) return SerialOs::RefusedCode(errno);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int first = 0;
    if (ioctl(fd, TIOCEXCL) == -1) first = errno;
    const auto failed = [&](int last) {
        ::close(fd);
        return TState::Refused(first, last);
    };
    termios saved{};
    if (tcgetattr(fd, &saved) == -1) return failed(errno);
    termios tio = saved;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VMIN] = 0;
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8;
    tio.c_iflag =
        (tio.c_iflag & ~static_cast<tcflag_t>(PARMRK | INPCK | IXON | IXOFF | IXANY)) | IGNPAR;
    if (tcsetattr(fd, TCSANOW, &tio) == -1) return failed(errno);
    // A custom divisor left by another program would stand for the rate.
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != -1 && (serial.flags & ASYNC_SPD_CUST)) {
        serial.flags &= ~ASYNC_SPD_CUST;
        serial.custom_divisor = 0;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    termios rate{};
    if (tcgetattr(fd, &rate) == -1) return failed(errno);
    if (cfsetispeed(&rate, Speed(baud)) < 0 || cfsetospeed(&rate, Speed(baud)) < 0 ||
        tcsetattr(fd, TCSANOW, &rate) == -1)
        return failed(errno);

    s.fd = fd;
    s.saved = saved;
    s.lock = std::move(lock);
    // Many serial programs hold a device by a lock on it rather than by a lock file.
    if (!SerialOs::LockDevice(fd)) {
        s.Release();
        return SerialOs::BusyCode;
    }
    // A pseudo-terminal has no modem lines; that is no reason to refuse it.
    SerialOs::ModemLines.Set(fd, true, false);
    s.byteTime = std::chrono::microseconds(10'000'000 / baud);
    s.lineFreeAt = Clock::now();
    bool low = false;
    s.latencyLowered =
        SerialOs::LatencySwitch.Read(fd, low) && !low && SerialOs::LatencySwitch.Write(fd, true);
    return 0;
}

int TProbeLine::Write(uint8_t byte) {
    TState& s = *state_;
    if (s.fd < 0) return SerialOs::BadHandleCode;
    int written = SerialOs::WriteByte(s.fd, byte);
    if (written == 0) {
        // The driver's queue is full: the byte goes as soon as it takes one.
        pollfd out{s.fd, POLLOUT, 0};
        if (poll(&out, 1, WritableWaitMs) > 0) written = SerialOs::WriteByte(s.fd, byte);
        if (written == 0) return EAGAIN;
    }
    if (written < 0) return SerialOs::LastError();
    s.lineFreeAt = std::max(s.lineFreeAt, Clock::now()) + s.byteTime;
    return 0;
}

void TProbeLine::Close() {
    TState& s = *state_;
    if (s.fd < 0) return;
    s.Drain();
    if (s.latencyLowered) SerialOs::LatencySwitch.Write(s.fd, false);
    s.latencyLowered = false;
    s.Release();
}
