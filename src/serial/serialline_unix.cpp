// The line on Qt SerialPort, whose notifications are watched for a hang-up before
// Qt reads the line.
#include <poll.h>
#include <unistd.h>
#include <QEvent>
#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>

#include "serialline.h"
#include "serialos.h"

namespace {

// A poll that failed leaves the line to Qt's own look.
TLineState StateOf(const pollfd& fd, bool failed) {
    if (failed) return TLineState::Waiting;
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) return TLineState::HungUp;
    return fd.revents & POLLIN ? TLineState::Waiting : TLineState::Quiet;
}

int PollNow(pollfd* fds, size_t count) {
    int found;
    do {
        found = poll(fds, count, 0);
    } while (found < 0 && errno == EINTR);
    return found;
}

TLineState LookAtLine(int fd) {
    pollfd polled{fd, POLLIN, 0};
    const bool failed = PollNow(&polled, 1) < 0;
    return StateOf(polled, failed);
}

// Hands one byte straight to the driver: 1 when it took it, 0 when it cannot now
// (Qt queues it instead), -1 on failure (errno says why).
int WriteByte(int fd, unsigned char byte) {
    for (;;) {
        const ssize_t written = write(fd, &byte, 1);
        if (written == 1) return 1;
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

}  // namespace

// The state is the filter of Qt's read notifications.
struct TSerialLine::TState : QObject {
    TListener listener;
    QSerialPort* port = nullptr;
    bool opening = false;
    bool muted = false;
    int systemError = 0;  // the system's code behind the latest Qt error

    int Fd() const { return static_cast<int>(port->handle()); }
    void OnError(int error);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

TSerialLine::TSerialLine(QObject* owner, TListener listener) : state_(new TState) {
    TState& s = *state_;
    s.listener = std::move(listener);
    s.port = new QSerialPort(owner);
    // Settings that are the same for every open; the baud rate is set at each.
    s.port->setDataBits(QSerialPort::Data8);
    s.port->setParity(QSerialPort::NoParity);
    s.port->setStopBits(QSerialPort::OneStop);
    s.port->setFlowControl(QSerialPort::NoFlowControl);
    QObject::connect(s.port, &QSerialPort::readyRead, &s, [&s] {
        if (!s.muted && s.listener.BytesIn) s.listener.BytesIn();
    });
    QObject::connect(s.port, &QSerialPort::errorOccurred, &s,
                     [&s](QSerialPort::SerialPortError error) { s.OnError(error); });
}

TSerialLine::~TSerialLine() {
    delete state_->port;
}

void TSerialLine::Open(const std::string& device, TBaudRate baud) {
    TState& s = *state_;
    s.port->setPortName(QString::fromStdString(device));
    s.port->setBaudRate(static_cast<qint32>(baud));
    s.port->clearError();
    s.systemError = 0;
    s.opening = true;
    if (!s.port->open(QIODevice::ReadWrite)) {
        s.opening = false;
        int code = s.systemError;
        switch (s.port->error()) {
            case QSerialPort::PermissionError:
                code = SerialOs::RefusedCode(code);
                break;
            case QSerialPort::DeviceNotFoundError:
                if (code == 0) code = SerialOs::NotFoundCode;
                break;
            default:
                break;
        }
        s.port->clearError();
        throw ESerialError(SerialOperation::Open, code);
    }
    s.opening = false;
    s.muted = false;
    // Watch the line for a hang-up before Qt reads it: a hung-up line reads as
    // empty for ever, which some Qt versions retry at full processor load
    // without reporting an error.
    for (QSocketNotifier* notifier : s.port->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Read) notifier->installEventFilter(&s);
    }
}

void TSerialLine::Close() {
    state_->port->close();
    state_->port->clearError();
}

bool TSerialLine::IsOpen() const {
    return state_->port->isOpen();
}

qintptr TSerialLine::Handle() const {
    return static_cast<qintptr>(state_->port->handle());
}

void TSerialLine::Mute() {
    state_->muted = true;
}

void TSerialLine::Write(uint8_t byte) {
    TState& s = *state_;
    // Past Qt's own buffer where the driver takes it, which would keep a write
    // notification going for every byte of an upload.
    const int direct = WriteByte(s.Fd(), byte);
    if (direct < 0) throw ESerialError(SerialOperation::Transmit, SerialOs::LastError());
    if (direct == 0) {
        s.systemError = 0;
        const char data = static_cast<char>(byte);
        if (s.port->write(&data, 1) != 1 || !s.port->flush()) {
            const int code = s.systemError ? s.systemError : SerialOs::LastError();
            s.port->clearError();
            throw ESerialError(SerialOperation::Transmit, code);
        }
    }
}

long long TSerialLine::Unsent() const {
    return state_->port->bytesToWrite();
}

void TSerialLine::Flush(std::chrono::milliseconds bound) {
    state_->port->waitForBytesWritten(static_cast<int>(bound.count()));
}

long long TSerialLine::Available() const {
    return state_->port->bytesAvailable();
}

std::string TSerialLine::Read(long long count) {
    const QByteArray data = state_->port->read(count);
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void TSerialLine::Drop() {
    state_->port->readAll();
}

void TSerialLine::DiscardInput() {
    // The driver's queue and what Qt has read ahead of the handler alike.
    state_->port->clear(QSerialPort::Input);
    state_->port->clearError();
}

std::vector<TLineState> TSerialLine::LookAt(const std::vector<TSerialLine*>& lines) {
    std::vector<pollfd> fds;
    fds.reserve(lines.size());
    for (const TSerialLine* line : lines) fds.push_back({line->state_->Fd(), POLLIN, 0});
    const bool failed = PollNow(fds.data(), fds.size()) < 0;
    std::vector<TLineState> states;
    states.reserve(fds.size());
    for (const pollfd& fd : fds) states.push_back(StateOf(fd, failed));
    return states;
}

// Qt reads a port only when its event loop gets round to it.
void TSerialLine::Fetch() {
    state_->port->waitForReadyRead(0);
    state_->port->clearError();  // the time-out of a poll that found nothing
}

void TSerialLine::TState::OnError(int error) {
    const int code = SerialOs::LastError();
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:  // a poll that found nothing
            return;
        case QSerialPort::UnsupportedOperationError:
            // What a pseudo-terminal cannot do, which is no failure; but also a
            // device that is no terminal at all, whose failed open must still say why.
            if (systemError == 0) systemError = code;
            return;
        case QSerialPort::ReadError:
        case QSerialPort::ResourceError:
            if (systemError == 0) systemError = code;
            // The first failure of the line ends its events: Qt would repeat it
            // endlessly while the port stays open.
            if (!opening && !muted && listener.Lost) listener.Lost();
            return;
        default:
            if (systemError == 0) systemError = code;
            return;
    }
}

bool TSerialLine::TState::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::SockAct && port->isOpen()) {
        if (muted) return true;  // closing: nothing more to read
        switch (LookAtLine(Fd())) {
            case TLineState::HungUp:
                if (listener.Lost) listener.Lost();
                return true;
            case TLineState::Quiet:
                // A notification whose bytes were fetched meanwhile, by a close or a
                // look at all lines: Qt would take the empty read for a failed line.
                return true;
            case TLineState::Waiting:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}
