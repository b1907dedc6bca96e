#include <windows.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "instancechannel.h"
#include "instancelock.h"

// Pipe names are the machine's, not the session's: the user (the lock's name ends
// in the user's security identifier) and the session are in it, so that only
// this user's instance in this session is ever asked. The pipe lets no other
// user in (Qt's user access option gives its owner alone the right to it).
std::string InstanceChannelName(const TInstanceLock& lock) {
    const std::string& name = lock.Path();
    const size_t sid = name.find("S-1-");
    if (sid == std::string::npos) return {};
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return "WinMorvenix-" + name.substr(sid) + "-" + std::to_string(session);
}

struct TInstanceChannel::TListener {
    QLocalServer* server = nullptr;
};

TInstanceChannel::TInstanceChannel(const QString& name, std::function<void()> raise)
    : listener_(std::make_unique<TListener>()), raise_(std::move(raise)) {
    if (name.isEmpty()) return;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server->listen(name)) return;
    listener_->server = server;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() == Request) {
                    if (raise_) raise_();
                    socket->write(Done);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

TInstanceChannel::~TInstanceChannel() = default;

bool TInstanceChannel::Listening() const {
    return listener_->server != nullptr;
}

// A request to end reaches a Windows program as a close of its window, which a
// start that waits has not yet: `ending` has nothing to watch here.
TInstanceChannel::TAnswer TInstanceChannel::AskToRaise(const QString& name, int timeoutMs,
                                                       std::intptr_t) {
    if (name.isEmpty()) return NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance listens once its window is made: a start just behind
    // it waits for that.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        if (deadline.hasExpired() || (socket.error() != QLocalSocket::ServerNotFoundError &&
                                      socket.error() != QLocalSocket::ConnectionRefusedError))
            return NoAnswer;
        QThread::msleep(100);
    }
    socket.write(Request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return NoAnswer;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return NoAnswer;
    return socket.readLine() == Done ? Raised : NoAnswer;
}
