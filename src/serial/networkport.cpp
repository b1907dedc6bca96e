#include "networkport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <system_error>
#include <thread>

#include "netsocket.h"
#include "serialos.h"

using namespace Telnet;
using Clock = std::chrono::steady_clock;

namespace {

const char* const OpenFailed = SerialOperation::Open;
const char* const TransmitFailed = SerialOperation::Transmit;
const char* const ReadFailed = SerialOperation::Read;

// A byte the server has passed on may still wait behind a few others in its
// driver: as many byte times again as a local close allows for.
constexpr unsigned DrainSlackBytes = 4;

// What one notification reads of the server's stream: a server that never
// pauses must not keep the event loop, and the window with it, from its turn.
constexpr size_t ReadChunk = 64 * 1024;
// Received bytes nobody has read yet are kept up to this many, the newest: far
// more than any answer of a receiver, far less than a flood would pile up.
constexpr size_t InputLimit = 64 * 1024;

// Every network port of the program, for settling them all at once.
std::vector<TNetworkPort*>& AllNetworkPorts() {
    static std::vector<TNetworkPort*> ports;
    return ports;
}

std::string OpenFailure(int code) {
    return std::string("could not be opened: ") + ESerialError(OpenFailed, code).what();
}

}  // namespace

TNetworkPort::TNetworkPort(std::string name, TServerAddress server, QObject* parent)
    : QObject(parent), name_(std::move(name)), server_(std::move(server)) {
    for (QTimer* timer : {&deadline_, &retry_, &stepTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (link_ == TLink::Negotiating)
            Fail(NetSocket::RefusedOptionCode, OpenFailure(NetSocket::RefusedOptionCode));
        else
            Fail(NetSocket::TimedOutCode, OpenFailure(NetSocket::TimedOutCode));
    });
    connect(&retry_, &QTimer::timeout, this, &TNetworkPort::Connect);
    connect(&stepTimer_, &QTimer::timeout, this, &TNetworkPort::Pump);
    AllNetworkPorts().push_back(this);
    alive_ = std::make_shared<bool>(true);
    Connect();
}

TNetworkPort::~TNetworkPort() {
    SettleAll(std::chrono::milliseconds(ReplyMs));
    AllNetworkPorts().erase(std::find(AllNetworkPorts().begin(), AllNetworkPorts().end(), this));
    alive_.reset();
    // What is still queued after the bound goes out as it is, without its waits.
    if (link_ == TLink::Ready) {
        unsent_ += outbox_.Rest();
        Flush();
    }
    CloseSocket();
}

bool TNetworkPort::Settled() const {
    return link_ != TLink::Ready || (outbox_.Empty() && unsent_.empty());
}

void TNetworkPort::SettleAll(std::chrono::milliseconds bound) {
    const Clock::time_point limit = Clock::now() + bound;
    for (;;) {
        std::vector<TNetworkPort*> waiting;
        std::vector<qintptr> sockets;
        Clock::time_point wake = limit;
        for (TNetworkPort* port : AllNetworkPorts()) {
            port->Pump();
            if (port->Settled()) continue;
            waiting.push_back(port);
            sockets.push_back(port->socket_);
            if (port->outbox_.WaitEnds() != Clock::time_point{})
                wake = std::min(wake, port->outbox_.WaitEnds());
        }
        const Clock::time_point now = Clock::now();
        if (waiting.empty() || now >= limit) return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        const std::vector<bool> readable =
            NetSocket::WaitReadable(sockets, static_cast<int>(std::max<long long>(ms, 1)));
        for (size_t i = 0; i < waiting.size(); ++i) {
            std::string bytes;
            if (readable[i] && waiting[i]->ReadSocket(bytes)) waiting[i]->Take(bytes);
        }
    }
}

// --- The connection ------------------------------------------------------------

void TNetworkPort::Connect() {
    CloseSocket();
    link_ = TLink::Resolving;
    telnet_ = TTelnetComPort{};
    outbox_.Reset();
    unsent_.clear();
    deadline_.start(ConnectMs);
    // One lookup at a time: one that outlasts the bound is waited for by the next
    // attempt instead of being joined by another thread, as a name that never
    // resolves would pile up threads until none can be started.
    if (!lookingUp_) StartLookup();
}

void TNetworkPort::StartLookup() {
    // A name lookup may take seconds: it runs on a thread of its own, and what it
    // finds when the port no longer waits for it, or after the port, is dropped.
    const std::weak_ptr<bool> port = alive_;
    try {
        std::thread([this, port, host = server_.Host, number = server_.Port] {
            int error = 0;
            std::vector<std::string> addresses = NetSocket::Resolve(host, number, error);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, port, addresses = std::move(addresses), error]() mutable {
                    if (!port.lock()) return;
                    lookingUp_ = false;
                    Resolved(std::move(addresses), error);
                },
                Qt::QueuedConnection);
        }).detach();
        lookingUp_ = true;
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        Fail(code, OpenFailure(code) + ": the name lookup could not be started");
    }
}

void TNetworkPort::Resolved(std::vector<std::string> addresses, int error) {
    if (link_ != TLink::Resolving) return;
    if (addresses.empty()) {
        Fail(error, OpenFailure(error));
        return;
    }
    addresses_ = std::move(addresses);
    nextAddress_ = 0;
    failure_ = 0;
    TryNextAddress();
}

void TNetworkPort::TryNextAddress() {
    CloseSocket();
    while (nextAddress_ < addresses_.size()) {
        int error = 0;
        const qintptr socket = NetSocket::StartConnect(addresses_[nextAddress_++], error);
        if (socket == NetSocket::NoSocket) {
            failure_ = error;
            continue;
        }
        socket_ = socket;
        link_ = TLink::Connecting;
        readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
        readable_->setEnabled(false);
        connect(readable_, &QSocketNotifier::activated, this, &TNetworkPort::OnReadable);
        writable_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
        connect(writable_, &QSocketNotifier::activated, this, [this] {
            writable_->setEnabled(false);
            if (link_ == TLink::Connecting) {
                OnConnected();
            } else {
                Flush();
            }
        });
        if (error == 0) OnConnected();
        return;
    }
    const int code = failure_ ? failure_ : NetSocket::NoNameCode;
    Fail(code, OpenFailure(code));
}

void TNetworkPort::OnConnected() {
    writable_->setEnabled(false);
    const int result = NetSocket::ConnectResult(socket_);
    if (result != 0) {
        failure_ = result;
        TryNextAddress();
        return;
    }
    link_ = TLink::Negotiating;
    readable_->setEnabled(true);
    unsent_ += telnet_.Start();
    Flush();
}

void TNetworkPort::Fail(int code, const std::string& what) {
    const bool wasOpen = open_ && !eventsEnded_;
    CloseSocket();
    link_ = TLink::Failed;
    failure_ = code;
    outbox_.Reset();
    unsent_.clear();
    deadline_.stop();
    stepTimer_.stop();
    if (open_) {
        // As an adapter pulled out: the port's events end, and so does an upload.
        eventsEnded_ = true;
        Left();
        input_.clear();
    }
    retry_.start(RetryMs);
    // A server that stays away is told once, not at every attempt.
    if (wasOpen || what != failureText_) Tell(false, what);
    failureText_ = what;
    if (wasOpen)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnLineLost) OnLineLost();
            },
            Qt::QueuedConnection);
}

void TNetworkPort::CloseSocket() {
    for (QSocketNotifier** notifier : {&readable_, &writable_}) {
        if (!*notifier) continue;
        // It may be the one whose notification is under way.
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    NetSocket::Close(socket_);
    socket_ = NetSocket::NoSocket;
}

void TNetworkPort::Tell(bool available, const std::string& what) {
    // Later, from the event loop: the listener may open the port at once.
    QMetaObject::invokeMethod(
        this,
        [this, available, what] {
            if (OnLineChanged) OnLineChanged(available, what);
        },
        Qt::QueuedConnection);
}

// --- The server's stream -------------------------------------------------------

bool TNetworkPort::ReadSocket(std::string& bytes) {
    if (socket_ == NetSocket::NoSocket) return true;
    char buffer[4096];
    // What is left waits for the next turn of the event loop: the notifier fires again.
    while (bytes.size() < ReadChunk) {
        int error = 0;
        const long got = NetSocket::Receive(socket_, buffer, sizeof buffer, error);
        if (got > 0) {
            bytes.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got == 0) return true;
        Take(bytes);
        bytes.clear();
        Fail(error, "the connection to the server was lost: " +
                        (error == NetSocket::LostCode ? std::string("the server closed it")
                                                      : SerialOs::ErrorText(error)));
        return false;
    }
    return true;
}

void TNetworkPort::OnReadable() {
    std::string bytes;
    if (!ReadSocket(bytes)) return;
    if (!Take(bytes) || inHandler_) return;  // the handler under way sees to it
    // Nothing older waits and no handler runs: this event is next anyway.
    if (Idle())
        RunEvent(true);
    else
        Enqueue();
}

void TNetworkPort::FetchNow() {
    std::string bytes;
    if (ReadSocket(bytes) && Take(bytes)) Enqueue();
}

bool TNetworkPort::Take(const std::string& bytes) {
    if (bytes.empty()) return false;
    const TTelnetComPort::TReceived got = telnet_.Receive(bytes);
    if (!got.Answer.empty()) {
        unsent_ += got.Answer;
        Flush();
    }
    if (link_ == TLink::Negotiating) {
        if (telnet_.ComPort() == TTelnetComPort::TOption::Agreed) {
            link_ = TLink::Ready;
            deadline_.stop();
            failureText_.clear();
            Tell(true, "the server answers");
        } else if (telnet_.ComPort() == TTelnetComPort::TOption::Refused) {
            Fail(NetSocket::RefusedOptionCode, OpenFailure(NetSocket::RefusedOptionCode));
            return false;
        }
    }
    const TComPortOutbox::TTaken taken = outbox_.Take(got.Replies);
    if (taken.Set != 0) {
        // Every byte both ways would be garbled.
        Fail(NetSocket::WrongSpeedCode,
             "the server set the line to " + std::to_string(taken.Set) + " baud when " +
                 std::to_string(taken.Asked) +
                 " was asked: the port is not used until the program starts again");
        retry_.stop();  // connecting again would only meet the same server
        return false;
    }
    bool added = false;
    if (!got.Data.empty()) {
        unconfirmed_ = 0;  // the receiver answers what reached it
        if (open_ && !eventsEnded_ && taken.DataFrom < got.Data.size()) {
            input_ += got.Data.substr(taken.DataFrom);
            if (input_.size() > InputLimit) input_.erase(0, input_.size() - InputLimit);
            added = true;
        }
    }
    if (!got.Replies.empty()) Pump();
    return added;
}

// --- What goes to the server ----------------------------------------------------

void TNetworkPort::Flush() {
    while (!unsent_.empty() && socket_ != NetSocket::NoSocket) {
        int error = 0;
        const long sent = NetSocket::Send(socket_, unsent_.data(), unsent_.size(), error);
        if (sent < 0) {
            Fail(error, "the connection to the server was lost: " + SerialOs::ErrorText(error));
            return;
        }
        if (sent == 0) {
            if (writable_) writable_->setEnabled(true);
            return;
        }
        unsent_.erase(0, static_cast<size_t>(sent));
    }
}

// Hands on what may go now, up to the first step that waits: for the server's
// answer, or for bytes' wire time.
void TNetworkPort::Pump() {
    stepTimer_.stop();
    if (link_ == TLink::Ready) {
        const Clock::time_point now = Clock::now();
        unsent_ += outbox_.Due(now);
        if (!outbox_.Empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(outbox_.WaitEnds() - now)
                    .count();
            stepTimer_.start(static_cast<int>((left + 999) / 1000));
        }
    }
    Flush();
}

std::chrono::microseconds TNetworkPort::ByteTime() const {
    // A start bit, 8 data bits and a stop bit.
    return std::chrono::microseconds(10'000'000 / static_cast<int>(lineBaud_));
}

// --- The port ---------------------------------------------------------------------

bool TNetworkPort::Connected() const {
    return open_ && !eventsEnded_ && link_ == TLink::Ready;
}

void TNetworkPort::Open() {
    if (Connected()) return;
    if (link_ != TLink::Ready) {
        const int code = link_ == TLink::Failed ? failure_ : NetSocket::InProgressCode;
        throw ESerialError(OpenFailed, code);
    }
    open_ = true;
    eventsEnded_ = false;
    input_.clear();
    unconfirmed_ = 0;
    lineBaud_ = baud_;
    outbox_.BaudRate(static_cast<uint32_t>(baud_));
    // No byte goes at a speed the server has not said it set.
    if (!outbox_.Silent(Telnet::SetBaudRate)) outbox_.Await(Telnet::SetBaudRate);
    outbox_.Command(SetDataSize, TTelnetComPort::Command(SetDataSize, 8));
    outbox_.Command(SetParity, TTelnetComPort::Command(SetParity, ParityNone));
    outbox_.Command(SetStopSize, TTelnetComPort::Command(SetStopSize, StopBits1));
    outbox_.Command(SetControl, TTelnetComPort::Command(SetControl, NoFlowControl));
    outbox_.Command(SetControl, TTelnetComPort::Command(SetControl, DtrOn));
    outbox_.Command(SetControl, TTelnetComPort::Command(SetControl, RtsOff));
    // The receiver sees DTR before the first byte, as on a local port.
    if (!outbox_.Silent(SetControl)) outbox_.Await(SetControl);
    Joined();
    Pump();
}

void TNetworkPort::Close() {
    RunWaitingEvents();  // on a closed port too, as every port's close
    if (!open_) return;
    CloseLine();
}

void TNetworkPort::CloseLine() {
    open_ = false;
    eventsEnded_ = false;
    Left();
    input_.clear();
    if (link_ != TLink::Ready) return;
    if (unconfirmed_ > 0) {
        // The next open's speed must not overtake a byte still on its way: the
        // server's answer to a question sent behind it says it has passed the byte
        // on; the byte's wire time then lets it leave the line.
        outbox_.BaudRate(0);
        outbox_.Await(Telnet::SetBaudRate);
        outbox_.Pause(ByteTime() * (unconfirmed_ + DrainSlackBytes));
        unconfirmed_ = 0;
    }
    outbox_.Command(SetControl, TTelnetComPort::Command(SetControl, DtrOff));
    outbox_.Command(SetControl, TTelnetComPort::Command(SetControl, RtsOff));
    Pump();
}

void TNetworkPort::TransmitChar(uint8_t byte) {
    if (!Connected()) throw ESerialError(TransmitFailed, SerialOs::BadHandleCode);
    outbox_.Send(telnet_.Data(byte));
    ++unconfirmed_;
    Pump();
}

std::string TNetworkPort::Read(int count) {
    if (!open_) throw ESerialError(ReadFailed, SerialOs::BadHandleCode);
    if (count <= 0) return {};
    const size_t taken = std::min(input_.size(), static_cast<size_t>(count));
    std::string out = input_.substr(0, taken);
    input_.erase(0, taken);
    if (input_.empty() && input_.capacity() > InputLimit) std::string().swap(input_);
    if (inHandler_) takenInHandler_ += taken;
    return out;
}

void TNetworkPort::DiscardInput() {
    if (!open_) return;
    input_.clear();
    if (link_ != TLink::Ready) return;
    outbox_.Purge();
    Pump();
}

void TNetworkPort::RunEvent(bool inNotification) {
    (void)inNotification;  // the socket's notifier takes a close inside it
    if (!Connected() || inHandler_) return;
    const size_t count = input_.size();
    if (count == 0) return;
    inHandler_ = true;
    takenInHandler_ = 0;
    const bool failed =
        !RunHandler(*this, static_cast<long long>(count), [this] { input_.clear(); });
    inHandler_ = false;
    if (failed) {
        CloseLine();
    } else if (Connected() && input_.size() > count - takenInHandler_) {
        Enqueue();  // bytes came in while the handler ran
    }
}
