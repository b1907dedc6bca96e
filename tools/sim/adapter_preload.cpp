// morvenix-sim-adapter.so: the driver of morvenix-sim's USB adapters, for a
// program started with it in LD_PRELOAD. On a terminal behind a simulated
// adapter (morvenix-sim --latency or --modem-lines), the driver's serial ioctls
// read and set the low-latency switch that the simulator's latency timer
// follows, and its modem ioctls DTR and RTS, which the simulator reports;
// everything else goes to the system as it is.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstring>

#include "adapter.h"

namespace {

using TIoctl = int (*)(int, unsigned long, ...);

TIoctl SystemIoctl() {
    static const TIoctl system = reinterpret_cast<TIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    return system;
}

// Whether the terminal has a simulated adapter, whose driver then answers.
bool Simulated(int fd) {
    volatile char* state = SimAdapter::Map(SimAdapter::TerminalNumber(fd), false);
    SimAdapter::Unmap(state);
    return state != nullptr;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && arg && Simulated(fd)) {
        auto* serial = static_cast<serial_struct*>(arg);
        if (request == TIOCGSERIAL) {
            bool low = false;
            if (!SimAdapter::ReadLow(fd, low)) return -1;
            std::memset(serial, 0, sizeof *serial);
            serial->type = PORT_16550A;
            serial->baud_base = 3000000;
            serial->flags = low ? ASYNC_LOW_LATENCY : 0;
            return 0;
        }
        return SimAdapter::WriteLow(fd, (serial->flags & ASYNC_LOW_LATENCY) != 0) ? 0 : -1;
    }
    const bool modem =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (modem && arg && Simulated(fd)) {
        int& bits = *static_cast<int*>(arg);
        const char lines = static_cast<char>(((bits & TIOCM_DTR) ? SimAdapter::DtrBit : 0) |
                                             ((bits & TIOCM_RTS) ? SimAdapter::RtsBit : 0));
        const char both = SimAdapter::DtrBit | SimAdapter::RtsBit;
        char now = 0;
        const bool done = request == TIOCMGET   ? SimAdapter::ChangeModem(fd, 0, 0, now)
                          : request == TIOCMSET ? SimAdapter::ChangeModem(fd, lines, both, now)
                          : request == TIOCMBIS ? SimAdapter::ChangeModem(fd, lines, 0, now)
                                                : SimAdapter::ChangeModem(fd, 0, lines, now);
        if (!done) return -1;
        // The receiver's own lines (DSR, CTS, carrier) are on: it is powered.
        if (request == TIOCMGET)
            bits = ((now & SimAdapter::DtrBit) ? TIOCM_DTR : 0) |
                   ((now & SimAdapter::RtsBit) ? TIOCM_RTS : 0) | TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
        return 0;
    }
    return SystemIoctl()(fd, request, arg);
}
