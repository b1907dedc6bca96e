#include "serialport.h"

#include <QPointer>
#include <algorithm>
#include <thread>
#include <vector>

#include "portlist.h"
#include "serialos.h"

namespace {

const char* const OpenFailed = SerialOperation::Open;
const char* const TransmitFailed = SerialOperation::Transmit;
const char* const ReadFailed = SerialOperation::Read;

// Closing waits at most this many byte times beyond the bytes still queued.
constexpr int DrainSlackBytes = 4;

using Clock = std::chrono::steady_clock;

// Every port of the program, for a release at exit. Never destroyed: an exit hook
// may run after the statics are gone.
std::vector<TSerialPort*>& AllPorts() {
    static auto* ports = new std::vector<TSerialPort*>;
    return *ports;
}

// The ports whose lines are open and whose events go on, in the order they were
// opened.
std::vector<TSerialPort*>& OpenPorts() {
    static std::vector<TSerialPort*> ports;
    return ports;
}

void Drop(TSerialPort* port) {
    std::vector<TSerialPort*>& ports = OpenPorts();
    ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

}  // namespace

TSerialPort::TSerialPort(std::string name, QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      line_(this, {[this] { OnReadyRead(); }, [this] { EndEventsLater(true); }}) {
    AllPorts().push_back(this);
    FetchTogether(&TSerialPort::FetchOpenLines);
}

TSerialPort::~TSerialPort() {
    CloseNow();
    AllPorts().erase(std::find(AllPorts().begin(), AllPorts().end(), this));
}

bool TSerialPort::Connected() const {
    return line_.IsOpen() && !eventsEnded_;
}

void TSerialPort::Open() {
    if (Connected()) return;
    CloseNow();  // a port whose line failed is still to be released

    const std::string device = ComDevicePath(name_);
    if (device.empty()) throw ESerialError(OpenFailed, SerialOs::NotFoundCode);
    // Qt's lock file refuses a second open from another program; this refuses one
    // from our own ports even where the lock cannot be taken.
    for (const TSerialPort* other : OpenPorts()) {
        if (other->device_ == device) throw ESerialError(OpenFailed, SerialOs::BusyCode);
    }

    // A plain file, a FIFO or a socket in the port map is not even opened.
    if (!SerialOs::MayBeSerialPort(device)) throw ESerialError(OpenFailed, SerialOs::NotSerialCode);

    line_.Open(device, baud_);
    // Many serial programs hold a device by a lock on it rather than by a lock file.
    if (!SerialOs::LockDevice(line_.Handle())) {
        line_.Close();
        throw ESerialError(OpenFailed, SerialOs::BusyCode);
    }
    const qintptr handle = line_.Handle();
    // A pseudo-terminal has no modem lines; that is no reason to refuse it.
    SerialOs::ModemLines.Set(handle, true, false);

    device_ = device;
    eventsEnded_ = false;
    lineFreeAt_ = Clock::now();
    // A refusal leaves the driver as it is: the port works, only later.
    bool low = false;
    latencyLowered_ = SerialOs::LatencySwitch.Read(handle, low) && !low &&
                      SerialOs::LatencySwitch.Write(handle, true);
    OpenPorts().push_back(this);
}

void TSerialPort::Close() {
    // The other ports' events run on a closed port's close too: the probe's
    // requests close each port before its open, and a receiver asked earlier
    // registers meanwhile whether or not this port's probe byte left it open.
    RunWaitingEvents();
    if (!line_.IsOpen()) return;
    CloseNow();
}

void TSerialPort::TransmitChar(uint8_t byte) {
    if (!Connected()) throw ESerialError(TransmitFailed, SerialOs::BadHandleCode);
    // Handed to the system at once: a close right after must not lose it.
    line_.Write(byte);
    const Clock::time_point now = Clock::now();
    lineFreeAt_ = std::max(lineFreeAt_, now) + ByteTime();
}

std::string TSerialPort::Read(int count) {
    if (!line_.IsOpen()) throw ESerialError(ReadFailed, SerialOs::BadHandleCode);
    if (count <= 0) return {};
    std::string data = line_.Read(count);
    if (inHandler_) takenInHandler_ += static_cast<long long>(data.size());
    return data;
}

void TSerialPort::DiscardInput() {
    if (!line_.IsOpen()) return;
    line_.DiscardInput();
}

// What a line holds counts only once the event loop gets round to it. One look at all
// lines at once; only those with bytes waiting or gone are touched.
void TSerialPort::FetchOpenLines() {
    std::vector<QPointer<TSerialPort>> ports;
    std::vector<TSerialLine*> lines;
    for (TSerialPort* port : OpenPorts()) {
        if (!port->line_.IsOpen()) continue;
        ports.emplace_back(port);
        lines.push_back(&port->line_);
    }
    const std::vector<TLineState> states = TSerialLine::LookAt(lines);
    for (size_t i = 0; i < ports.size(); ++i) {
        TSerialPort* port = ports[i];
        if (!port || !port->line_.IsOpen()) continue;
        if (states[i] == TLineState::HungUp && !port->eventsEnded_) {
            port->eventsEnded_ = true;
            port->TellLineLost();
        }
        if (port->eventsEnded_) {
            port->CloseNow();
            continue;
        }
        if (states[i] == TLineState::Quiet) continue;
        port->line_.Fetch();
    }
}

void TSerialPort::ReleaseAll() {
    // Nothing of the event queue: it may be gone already.
    for (TSerialPort* port : AllPorts()) {
        port->eventsEnded_ = true;
        port->RestoreLatency();
        port->line_.Close();
    }
}

void TSerialPort::OnReadyRead() {
    if (!line_.IsOpen() || eventsEnded_) return;
    if (inHandler_) return;  // delivered with the next event, once the handler is back
    // Nothing older waits and no handler runs: this event is next anyway, and a
    // turn of the event loop sooner answers each acknowledge of an upload sooner.
    if (Idle()) {
        RunEvent(true);
        return;
    }
    Enqueue();
}

void TSerialPort::RunEvent(bool inNotification) {
    if (!Connected() || inHandler_) return;
    const long long count = line_.Available();
    if (count <= 0) return;
    inHandler_ = true;
    takenInHandler_ = 0;
    const bool failed = !RunHandler(*this, count, [this] { line_.Drop(); });
    inHandler_ = false;
    if (failed && inNotification) {
        EndEventsLater();
    } else if (failed) {
        eventsEnded_ = true;
        CloseNow();
    } else if (Connected() && line_.Available() > count - takenInHandler_) {
        // Bytes came in while the handler ran. The line does not tell of them while
        // its own notification is under way, when the handler was run from inside it.
        Enqueue();
    }
}

void TSerialPort::EndEventsLater(bool lineLost) {
    if (eventsEnded_) return;
    eventsEnded_ = true;
    line_.Mute();
    Left();
    Drop(this);
    if (lineLost) TellLineLost();
    // The line is still inside its own notification here: it must not close under itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (eventsEnded_) CloseNow();
        },
        Qt::QueuedConnection);
}

void TSerialPort::TellLineLost() {
    // From the event loop: whoever is told may close, open or probe this port.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnLineLost) OnLineLost();
        },
        Qt::QueuedConnection);
}

void TSerialPort::CloseNow() {
    Left();
    Drop(this);
    if (!line_.IsOpen()) return;
    if (!eventsEnded_) DrainLine();
    RestoreLatency();
    line_.Close();
}

void TSerialPort::RestoreLatency() {
    if (latencyLowered_ && line_.IsOpen()) SerialOs::LatencySwitch.Write(line_.Handle(), false);
    latencyLowered_ = false;
}

std::chrono::microseconds TSerialPort::ByteTime() const {
    // A start bit, 8 data bits and a stop bit.
    return std::chrono::microseconds(10'000'000 / static_cast<int>(baud_));
}

// Lets the bytes already transmitted leave the line before the port closes, at
// most a few byte times: the line's close discards what it still holds (Qt's puts
// back the line settings from before the open), and the probe's 0xF8 must still
// go out whole at 2400 baud. The last byte is on the wire for one byte time after the
// driver hands it over (a USB adapter takes it a while after the write). A
// pseudo-terminal passes bytes on at once; waiting for their wire time there too
// gives the other side the time a real line would.
void TSerialPort::DrainLine() {
    if (const long long unsent = line_.Unsent(); unsent > 0) {
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
            ByteTime() * (unsent + DrainSlackBytes));
        line_.Flush(bound + std::chrono::milliseconds(1));
    }
    const qintptr handle = line_.Handle();
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit =
        start + ByteTime() * (std::max(SerialOs::QueuedOutput(handle), 0) + DrainSlackBytes);
    Clock::time_point lineFree = lineFreeAt_;
    while (SerialOs::QueuedOutput(handle) > 0) {
        const Clock::time_point now = Clock::now();
        if (now >= limit) return;
        lineFree = std::max(lineFree, now + ByteTime());
        std::this_thread::sleep_until(std::min(now + std::chrono::milliseconds(1), limit));
    }
    std::this_thread::sleep_until(std::min(lineFree, limit));
}
