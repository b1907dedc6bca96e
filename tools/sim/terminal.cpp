#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "adapter.h"
#include "events.h"
#include "portmap.h"

namespace Sim {

namespace {

// The B constants are codes, not rates to calculate with, hence the table. A speed outside it
// gives -1, which stays distinct from the 0 of B0.
int SpeedOf(speed_t s) {
    static const std::map<speed_t, int> speeds = {
        {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},      {B134, 134},
        {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},      {B1200, 1200},
        {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    const auto it = speeds.find(s);
    return it == speeds.end() ? -1 : it->second;
}

// The terminal settings the program has set on its side, which the master sees.
TLine ReadLine(int master) {
    TLine line;
    termios tio{};
    // On failure the caller gets a TLine with its default values, not an error.
    if (tcgetattr(master, &tio) != 0) return line;
    line.speed = SpeedOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    // PARODD has a meaning only together with PARENB, and CMSPAR changes that meaning: PARENB with
    // PARODD is odd parity, and with CMSPAR added it is mark.
    if (!(tio.c_cflag & PARENB)) {
        line.parity = "none";
    } else if (tio.c_cflag & CMSPAR) {
        line.parity = (tio.c_cflag & PARODD) ? "mark" : "space";
    } else {
        line.parity = (tio.c_cflag & PARODD) ? "odd" : "even";
    }
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    // Hardware flow control wins when both kinds are set.
    if (tio.c_cflag & CRTSCTS) {
        line.flow = "rts/cts";
    } else if (tio.c_iflag & (IXON | IXOFF)) {
        line.flow = "xon/xoff";
    } else {
        line.flow = "none";
    }
    return line;
}

}  // namespace

std::string DescribeLine(const TLineSetup& l) {
    std::string text;
    if (l.pace) text += ", at 1200-baud wire speed";
    if (l.latencyMs) {
        text += ", behind an adapter with a " + std::to_string(l.latencyMs) + " ms latency timer";
        if (l.refuseLow) text += " that refuses low latency";
    }
    if (l.modemLines) text += ", its modem lines reported";
    if (!l.waiting.empty()) text += ", " + HexBytes(l.waiting) + " waiting on the line";
    return text;
}

// Bytes wait for the next tick of a timer that has run since start_. With a 16 ms period, a byte
// on the wire at 20 ms gives 20 / 16 + 1 = 2, so it is delivered at 32 ms; one landing exactly on
// a tick waits for the following one. Low latency shortens the period to 1 ms.
Clock::time_point TAdapterTimer::Delivered(Clock::time_point onWire, size_t bytes,
                                           bool lowLatency) {
    const Micros period = lowLatency ? Micros(1000) : period_;
    const auto since = std::chrono::duration_cast<Micros>(onWire - start_);
    const Clock::time_point tick = start_ + (since / period + 1) * period;
    // A different tick means the earlier batch has left, so the count towards a full packet starts
    // again.
    if (tick != batchAt_) {
        batchAt_ = tick;
        batchBytes_ = 0;
    }
    batchBytes_ += bytes;
    if (batchBytes_ >= AdapterPacketBytes) {
        // A full packet goes at once; what follows starts the next.
        batchAt_ = {};
        batchBytes_ = 0;
        return onWire;
    }
    return tick;
}

// ---- one terminal -----------------------------------------------------------

struct TIncoming {
    // When the byte has fully arrived: the end of its time on the wire if the line is paced,
    // otherwise the moment it was read.
    Clock::time_point due;
    uint8_t byte;
    // Kept with each byte, since the program may change its settings while earlier bytes are still
    // queued.
    TLine line;
};

struct TOutgoing {
    Clock::time_point due;
    std::string bytes;
    std::string said;  // for a person, once these bytes have gone; may be empty
};

struct TTerminals::TPort : TDeviceOutput {
    // The device gets *this before the members declared after it are initialised, so its
    // constructor must not call back into the port.
    TPort(const TPortSetup& s, TTerminals& owner)
        : name(s.name), line(s.line), terminals(owner), device(s.device, *this) {}
    ~TPort() override {
        SimAdapter::Unmap(adapter);
        if (terminal >= 0) shm_unlink(SimAdapter::ShmName(terminal).c_str());
    }

    std::string name;
    TLineSetup line;
    TTerminals& terminals;
    TDevice device;
    int master = -1;
    int slave = -1;   // held open so that the master never reads as hung up
    int watch = -1;   // the opens and closes of the terminal by others
    int clients = 0;  // how many of those have it open
    // Stays -1 unless the line has a latency timer; the destructor then removes the shared memory
    // named after it.
    int terminal = -1;
    std::string path;
    // Empty while nothing is published.
    std::string mapEntry;
    // Set by Unplug() and not reset; the descriptors are closed from then on, so the steps of the
    // loop check it first.
    bool gone = false;

    std::deque<TIncoming> incoming;
    // When the wire is free for the next paced byte; txFree does the same for the other direction.
    Clock::time_point rxFree{};
    std::deque<TOutgoing> outgoing;
    Clock::time_point txFree{};

    long floodLeft = 0;
    long floodSent = 0;
    Clock::time_point floodAt{};

    // The adapter: its driver's state, and the bytes it holds for its next tick.
    volatile char* adapter = nullptr;
    std::unique_ptr<TAdapterTimer> timer;
    char modem = 0;  // the modem lines last reported: off, as a port at rest

    void Event(const std::string& kind, const std::string& fields,
               const std::string& human) override {
        PrintEvent(&name, kind, fields, human);
    }

    Clock::time_point Delivered(Clock::time_point onWire, size_t bytes) {
        if (!timer) return onWire;
        // The mode is read anew for each delivery, so a switch to low latency takes effect on the
        // next bytes.
        const Clock::time_point at = timer->Delivered(onWire, bytes, *adapter == SimAdapter::Low);
        // A full packet takes what was gathered before it.
        for (auto it = outgoing.rbegin(); it != outgoing.rend() && it->due > at; ++it) it->due = at;
        return at;
    }

    // Queues bytes to go out `after` from now; `said` is told once the last has gone.
    void Send(const std::string& bytes, Micros after, const std::string& said) override {
        if (gone) return;
        Clock::time_point due = Clock::now() + after;
        if (!line.pace) {
            outgoing.push_back({Delivered(due, bytes.size()), bytes, said});
            return;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A byte starts once the delay is over and the previous byte has left the wire, and is
            // due when it ends. On a free line three bytes are due one, two and three WireByteTime
            // after the delay.
            due = std::max(due, txFree) + WireByteTime;
            txFree = due;
            outgoing.push_back(
                {Delivered(due, 1), bytes.substr(i, 1), i + 1 == bytes.size() ? said : ""});
        }
    }

    // Replaces a flood still in progress. WriteFlood() does the sending, outside the outgoing
    // queue and its pacing.
    void Flood(long count, Micros after) override {
        floodLeft = count;
        floodSent = 0;
        floodAt = Clock::now() + after;
    }

    // Withdraws the link before closing the terminal, so the name does not lead to a dead device.
    // Whatever is still queued is dropped.
    void Unplug() override {
        Unpublish();
        close(slave);
        close(master);
        slave = master = -1;
        gone = true;
        incoming.clear();
        outgoing.clear();
    }

    void Stored(const std::string& reply) override {
        if (terminals.stored_) terminals.stored_(name, reply);
    }

    void Open(int watches) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw ESimFailure(std::string("cannot create a pseudo-terminal: ") + strerror(errno));
        }
        const char* ptsName = ptsname(master);
        if (!ptsName) throw ESimFailure("cannot name the pseudo-terminal");
        path = ptsName;
        slave = open(ptsName, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave < 0) throw ESimFailure("cannot open " + path + ": " + strerror(errno));
        // Raw like a serial line, so nothing is echoed or translated before the
        // program sets the line up itself.
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slave, TCSANOW, &tio);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        // Holding the terminal open, the simulator would keep a client's exclusive
        // mode after the client is gone (killed, it had no chance to clear it), and
        // an ordinary user could not open the port again: it clears the mode once
        // the last client has closed it.
        if (watches >= 0) watch = inotify_add_watch(watches, ptsName, IN_OPEN | IN_CLOSE);
        if (line.latencyMs > 0 || line.modemLines) {
            terminal = SimAdapter::TerminalNumber(slave);
            adapter = terminal >= 0 ? SimAdapter::Map(terminal, true) : nullptr;
            if (!adapter) throw ESimFailure("cannot set up the adapter of " + path);
            *adapter = line.refuseLow ? SimAdapter::Refuses : SimAdapter::Normal;
            if (line.latencyMs > 0)
                timer =
                    std::make_unique<TAdapterTimer>(Clock::now(), Micros(1000LL * line.latencyMs));
        }
        // Written before the program can open the terminal: it finds them waiting.
        if (!line.waiting.empty() && write(master, line.waiting.data(), line.waiting.size()) < 0)
            throw ESimFailure("cannot write to " + path + ": " + strerror(errno));
    }

    void Publish(const std::string& folder) {
        mapEntry = folder + "/" + name;
        PublishEntry(mapEntry, path);
    }

    void Unpublish() {
        if (!mapEntry.empty()) UnpublishEntry(mapEntry, path);
        mapEntry.clear();
    }

    // Tells of a change of the modem lines the program set through the adapter's
    // driver; looked at before the bytes that came after it.
    void ReadModem() {
        if (!line.modemLines || !adapter) return;
        const char now = adapter[SimAdapter::ModemByte];
        if (now == modem) return;
        modem = now;
        const bool dtr = now & SimAdapter::DtrBit, rts = now & SimAdapter::RtsBit;
        Event("modem",
              std::string("\"dtr\":") + (dtr ? "true" : "false") +
                  ",\"rts\":" + (rts ? "true" : "false"),
              std::string("DTR ") + (dtr ? "on" : "off") + ", RTS " + (rts ? "on" : "off"));
    }

    void ReadFromProgram() {
        ReadModem();
        // Read the line settings first: they are the ones the bytes waiting were sent at.
        const TLine at = ReadLine(master);
        uint8_t buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        const Clock::time_point now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            Clock::time_point due = now;
            if (line.pace) {
                due = std::max(now, rxFree) + WireByteTime;
                rxFree = due;
            }
            incoming.push_back({due, buffer[i], at});
        }
    }

    // Due times in this queue never decrease, so looking at the front is enough. The device also
    // gets its Tick() when no byte has arrived.
    void HandleDue() {
        while (!gone && !incoming.empty() && incoming.front().due <= Clock::now()) {
            // Copied and removed before the device sees it: Receive() can lead to Unplug(), which
            // clears the queue.
            const TIncoming in = incoming.front();
            incoming.pop_front();
            device.Receive(in.byte, in.line, Clock::now());
        }
        if (!gone) device.Tick(Clock::now());
    }

    void WriteDue() {
        while (!gone && !outgoing.empty() && outgoing.front().due <= Clock::now()) {
            TOutgoing& out = outgoing.front();
            const ssize_t n = write(master, out.bytes.data(), out.bytes.size());
            if (n < 0) return;  // the terminal is full: the program is not reading; retry later
            // The terminal may take only part of the bytes. The event reports what went, the rest
            // stays at the front, and `said` waits until nothing is left.
            const std::string sent = out.bytes.substr(0, static_cast<size_t>(n));
            out.bytes.erase(0, static_cast<size_t>(n));
            Event("sent", "\"bytes\":" + JsonBytes(sent), out.bytes.empty() ? out.said : "");
            if (out.bytes.empty()) outgoing.pop_front();
        }
    }

    // Writes as much of the flood as the terminal takes now.
    void WriteFlood() {
        while (!gone && floodLeft > 0 && Clock::now() >= floodAt) {
            char chunk[4096];
            const long size = std::min<long>(floodLeft, sizeof chunk);
            // Noise is indexed by its position in the whole flood, so a partial write leaves no
            // gap: if 1000 of 4096 bytes are taken, the next chunk starts at index 1000.
            for (long i = 0; i < size; ++i) chunk[i] = NoiseByte(floodSent + i);
            const ssize_t n = write(master, chunk, static_cast<size_t>(size));
            if (n <= 0) return;  // full until the program reads; poll says when
            floodSent += n;
            floodLeft -= n;
            if (floodLeft == 0) {
                Event("flooded", "\"bytes\":" + std::to_string(floodSent),
                      "sent " + std::to_string(floodSent) + " bytes of noise");
            }
        }
    }
};

// ---- all terminals ------------------------------------------------------------

TTerminals::TTerminals(std::string mapFolder,
                       std::function<void(const std::string&, const std::string&)> stored)
    : mapFolder_(std::move(mapFolder)), stored_(std::move(stored)) {
    // Non-blocking, so that ReadWatches() can read until nothing is left. Should this fail,
    // watches_ is negative: Open() adds no watch and poll ignores the entry, so ports still work
    // but clients are not counted.
    watches_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

TTerminals::~TTerminals() {
    UnpublishAll();
    if (watches_ >= 0) close(watches_);
}

void TTerminals::Add(const TPortSetup& setup) {
    // Held by pointer, so ports stay in place when the vector grows.
    ports_.push_back(std::make_unique<TPort>(setup, *this));
    TPort& port = *ports_.back();
    port.Open(watches_);
    // Published only after Open() has succeeded: the link needs the terminal's path, and whoever
    // follows it finds the line set up.
    port.Publish(mapFolder_);
    port.Event("ready", "\"device\":" + JsonText(port.path) + ",\"map\":" + JsonText(port.mapEntry),
               port.path + " as " + port.mapEntry + "; " + Describe(setup.device) +
                   DescribeLine(setup.line));
}

void TTerminals::UnpublishAll() {
    for (auto& port : ports_) port->Unpublish();
}

// Counts the clients of each terminal; the last one gone, its exclusive mode goes
// with it.
void TTerminals::ReadWatches() {
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(watches_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: `len` bytes of name may follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            for (auto& port : ports_) {
                // An unplugged port has no slave left to clear the mode on, and its own closing
                // may still be reported here.
                if (port->watch != event->wd || port->slave < 0) continue;
                if (event->mask & IN_OPEN) ++port->clients;
                // With two clients the count goes 1, 2, then 1, 0 as they close, and only the last
                // step clears the mode. The test above zero ignores a close whose open was not
                // seen.
                if ((event->mask & IN_CLOSE) && port->clients > 0 && --port->clients == 0)
                    ioctl(port->slave, TIOCNXCL);
            }
        }
    }
}

// Once every device replying together has been asked, all of them reply.
void TTerminals::ReleaseTogether() {
    bool any = false;
    for (const auto& port : ports_) {
        if (port->gone || !port->device.WaitsForOthers()) continue;
        // One waiting device without a held reply postpones the release for all; unplugged ports
        // were skipped above so that they cannot block the rest.
        if (!port->device.ReplyHeld()) return;
        any = true;
    }
    if (!any) return;
    for (auto& port : ports_) port->device.ReleaseReply();
}

void TTerminals::Run(int stopFd) {
    for (;;) {
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {watches_, POLLIN, 0}};
        std::vector<TPort*> polled;
        Clock::time_point wake = Clock::now() + std::chrono::seconds(1);
        for (auto& owned : ports_) {
            TPort& port = *owned;
            if (port.gone) continue;
            fds.push_back({port.master, POLLIN, 0});
            polled.push_back(&port);
            if (!port.incoming.empty()) wake = std::min(wake, port.incoming.front().due);
            if (!port.outgoing.empty()) wake = std::min(wake, port.outgoing.front().due);
            wake = std::min(wake, port.device.NextTick());
            // No notice comes of a modem line's change: it is looked at often.
            if (port.line.modemLines) wake = std::min(wake, Clock::now() + ModemPoll);
            if (port.floodLeft > 0) {
                if (Clock::now() >= port.floodAt) {
                    fds.back().events |= POLLOUT;
                } else {
                    wake = std::min(wake, port.floodAt);
                }
            }
        }
        // Paced bytes are due to the microsecond: a wait rounded to whole
        // milliseconds would make every acknowledge up to 1 ms late.
        const auto wait = std::max<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count(), 0);
        const timespec timeout{static_cast<time_t>(wait / 1000000000),
                               static_cast<long>(wait % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            throw ESimFailure("poll failed");
        }
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & POLLIN) ReadWatches();
        bool stalled = false;
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 2].revents;
            if (revents & POLLIN) {
                polled[i]->ReadFromProgram();
            } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                stalled = true;  // cannot last while we hold the other side; never spin on it
            }
        }
        if (stalled) usleep(10000);
        for (auto& port : ports_) {
            if (!port->gone) port->ReadModem();
            port->HandleDue();
        }
        ReleaseTogether();
        for (auto& port : ports_) {
            port->WriteDue();
            port->WriteFlood();
        }
    }
}

}  // namespace Sim
