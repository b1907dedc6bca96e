#include "serialport.h"

#include <QEvent>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <algorithm>
#include <thread>
#include <type_traits>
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

// The system's handle of an open port: a descriptor, or a HANDLE on Windows.
template <typename THandle>
qintptr NativeHandle(THandle handle) {
    if constexpr (std::is_pointer_v<THandle>) {
        return reinterpret_cast<qintptr>(handle);
    } else {
        return static_cast<qintptr>(handle);
    }
}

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
    : QObject(parent), name_(std::move(name)), port_(new QSerialPort(this)) {
    AllPorts().push_back(this);
    FetchTogether(&TSerialPort::FetchOpenLines);
    // Settings that are the same for every open; the baud rate is set at each.
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    connect(port_, &QSerialPort::readyRead, this, &TSerialPort::OnReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { OnError(error); });
}

TSerialPort::~TSerialPort() {
    CloseNow();
    AllPorts().erase(std::find(AllPorts().begin(), AllPorts().end(), this));
}

bool TSerialPort::Connected() const {
    return port_->isOpen() && !eventsEnded_;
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

    port_->setPortName(QString::fromStdString(device));
    port_->setBaudRate(static_cast<qint32>(baud_));
    port_->clearError();
    systemError_ = 0;
    opening_ = true;
    const bool opened = port_->open(QIODevice::ReadWrite);
    if (!opened) {
        opening_ = false;
        int code = systemError_;
        switch (port_->error()) {
            case QSerialPort::PermissionError:
                code = SerialOs::RefusedCode(code);
                break;
            case QSerialPort::DeviceNotFoundError:
                if (code == 0) code = SerialOs::NotFoundCode;
                break;
            default:
                break;
        }
        port_->clearError();
        throw ESerialError(OpenFailed, code);
    }
    // Many serial programs hold a device by a lock on it rather than by a lock file.
    if (!SerialOs::LockDevice(NativeHandle(port_->handle()))) {
        opening_ = false;
        port_->close();
        port_->clearError();
        throw ESerialError(OpenFailed, SerialOs::BusyCode);
    }
    const qintptr handle = NativeHandle(port_->handle());
    // A pseudo-terminal has no modem lines; that is no reason to refuse it.
    SerialOs::ModemLines.Set(handle, true, false);
    opening_ = false;

    device_ = device;
    eventsEnded_ = false;
    lineFreeAt_ = Clock::now();
    // A refusal leaves the driver as it is: the port works, only later.
    bool low = false;
    latencyLowered_ = SerialOs::LatencySwitch.Read(handle, low) && !low &&
                      SerialOs::LatencySwitch.Write(handle, true);
    OpenPorts().push_back(this);
    // Watch the line for a hang-up before Qt reads it: a hung-up line reads as
    // empty for ever, which some Qt versions retry at full processor load
    // without reporting an error.
    for (QSocketNotifier* notifier : port_->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Read) notifier->installEventFilter(this);
    }
}

void TSerialPort::Close() {
    // The other ports' events run on a closed port's close too: the probe's
    // requests close each port before its open, and a receiver asked earlier
    // registers meanwhile whether or not this port's probe byte left it open.
    RunWaitingEvents();
    if (!port_->isOpen()) return;
    CloseNow();
}

void TSerialPort::TransmitChar(uint8_t byte) {
    if (!Connected()) throw ESerialError(TransmitFailed, SerialOs::BadHandleCode);
    // Handed to the system at once: a close right after must not lose it. Past
    // Qt's own buffer, too, which would keep a write notification going for every
    // byte of an upload.
    const int direct = SerialOs::WriteByte(NativeHandle(port_->handle()), byte);
    if (direct < 0) throw ESerialError(TransmitFailed, SerialOs::LastError());
    if (direct == 0) {
        systemError_ = 0;
        const char data = static_cast<char>(byte);
        if (port_->write(&data, 1) != 1 || !port_->flush()) {
            const int code = systemError_ ? systemError_ : SerialOs::LastError();
            port_->clearError();
            throw ESerialError(TransmitFailed, code);
        }
    }
    const Clock::time_point now = Clock::now();
    lineFreeAt_ = std::max(lineFreeAt_, now) + ByteTime();
}

std::string TSerialPort::Read(int count) {
    if (!port_->isOpen()) throw ESerialError(ReadFailed, SerialOs::BadHandleCode);
    if (count <= 0) return {};
    const QByteArray data = port_->read(count);
    if (inHandler_) takenInHandler_ += data.size();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void TSerialPort::DiscardInput() {
    if (!port_->isOpen()) return;
    // The driver's queue and what Qt has read ahead of the handler alike.
    port_->clear(QSerialPort::Input);
    port_->clearError();
}

// Qt reads a port only when its event loop gets round to it. One look at all
// lines at once; only those with bytes waiting or gone are touched.
void TSerialPort::FetchOpenLines() {
    std::vector<QPointer<TSerialPort>> ports;
    std::vector<qintptr> handles;
    for (TSerialPort* port : OpenPorts()) {
        if (!port->port_->isOpen()) continue;
        ports.emplace_back(port);
        handles.push_back(NativeHandle(port->port_->handle()));
    }
    const std::vector<SerialOs::TLineState> states = SerialOs::LookAtLines(handles);
    for (size_t i = 0; i < ports.size(); ++i) {
        TSerialPort* port = ports[i];
        if (!port || !port->port_->isOpen()) continue;
        if (states[i] == SerialOs::TLineState::HungUp && !port->eventsEnded_) {
            port->eventsEnded_ = true;
            port->TellLineLost();
        }
        if (port->eventsEnded_) {
            port->CloseNow();
            continue;
        }
        if (states[i] == SerialOs::TLineState::Quiet) continue;
        port->port_->waitForReadyRead(0);
        port->port_->clearError();  // the time-out of a poll that found nothing
    }
}

void TSerialPort::ReleaseAll() {
    // Nothing of the event queue: it may be gone already.
    for (TSerialPort* port : AllPorts()) {
        port->eventsEnded_ = true;
        port->RestoreLatency();
        port->port_->close();
    }
}

bool TSerialPort::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::SockAct && port_->isOpen()) {
        if (eventsEnded_) return true;  // closing: nothing more to read
        switch (SerialOs::LookAtLine(NativeHandle(port_->handle()))) {
            case SerialOs::TLineState::HungUp:
                EndEventsLater(true);
                return true;
            case SerialOs::TLineState::Quiet:
                // A notification whose bytes were fetched meanwhile, by a close or a
                // look at all lines: Qt would take the empty read for a failed line.
                return true;
            case SerialOs::TLineState::Waiting:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TSerialPort::OnReadyRead() {
    if (!port_->isOpen() || eventsEnded_) return;
    if (inHandler_) return;  // delivered with the next event, once the handler is back
    // Nothing older waits and no handler runs: this event is next anyway, and a
    // turn of the event loop sooner answers each acknowledge of an upload sooner.
    if (Idle()) {
        RunEvent(true);
        return;
    }
    Enqueue();
}

void TSerialPort::OnError(int error) {
    const int code = SerialOs::LastError();
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:  // a poll that found nothing
            return;
        case QSerialPort::UnsupportedOperationError:
            // What a pseudo-terminal cannot do, which is no failure; but also a
            // device that is no terminal at all, whose failed open must still say why.
            if (systemError_ == 0) systemError_ = code;
            return;
        case QSerialPort::ReadError:
        case QSerialPort::ResourceError:
            if (systemError_ == 0) systemError_ = code;
            // The first failure of the line ends its events: Qt would repeat it
            // endlessly while the port stays open.
            if (!opening_) EndEventsLater(true);
            return;
        default:
            if (systemError_ == 0) systemError_ = code;
            return;
    }
}

void TSerialPort::RunEvent(bool inNotification) {
    if (!Connected() || inHandler_) return;
    const qint64 count = port_->bytesAvailable();
    if (count <= 0) return;
    inHandler_ = true;
    takenInHandler_ = 0;
    const bool failed = !RunHandler(*this, count, [this] { port_->readAll(); });
    inHandler_ = false;
    if (failed && inNotification) {
        EndEventsLater();
    } else if (failed) {
        eventsEnded_ = true;
        CloseNow();
    } else if (Connected() && port_->bytesAvailable() > count - takenInHandler_) {
        // Bytes came in while the handler ran. Qt does not tell of them while its
        // own notification is under way, when the handler was run from inside it.
        Enqueue();
    }
}

void TSerialPort::EndEventsLater(bool lineLost) {
    if (eventsEnded_) return;
    eventsEnded_ = true;
    Left();
    Drop(this);
    if (lineLost) TellLineLost();
    // Qt is still inside its own notification here: it must not close under itself.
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
    if (!port_->isOpen()) return;
    if (!eventsEnded_) DrainLine();
    RestoreLatency();
    port_->close();
    port_->clearError();
}

void TSerialPort::RestoreLatency() {
    if (latencyLowered_ && port_->isOpen())
        SerialOs::LatencySwitch.Write(NativeHandle(port_->handle()), false);
    latencyLowered_ = false;
}

std::chrono::microseconds TSerialPort::ByteTime() const {
    // A start bit, 8 data bits and a stop bit.
    return std::chrono::microseconds(10'000'000 / static_cast<int>(baud_));
}

// Lets the bytes already transmitted leave the line before the port closes, at
// most a few byte times: Qt's close discards what it still holds and puts back
// the line settings from before the open, and the probe's 0xF8 must still go out
// whole at 2400 baud. The last byte is on the wire for one byte time after the
// driver hands it over (a USB adapter takes it a while after the write). A
// pseudo-terminal passes bytes on at once; waiting for their wire time there too
// gives the other side the time a real line would.
void TSerialPort::DrainLine() {
    if (port_->bytesToWrite() > 0) {
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
            ByteTime() * (port_->bytesToWrite() + DrainSlackBytes));
        port_->waitForBytesWritten(static_cast<int>(bound.count()) + 1);
    }
    const qintptr handle = NativeHandle(port_->handle());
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
