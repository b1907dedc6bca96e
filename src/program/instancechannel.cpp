/*
 * Passes one line each way over a local socket: the listening side runs a callback on "raise" and
 * answers "raised", the asking side waits for that answer. The listening side works through
 * signals and so needs a running event loop, while AskToRaise blocks its own thread and needs
 * none.
 */
#include "instancechannel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {
const QByteArray Request = "raise\n";
const QByteArray Done = "raised\n";
}  // namespace

TInstanceChannel::TInstanceChannel(const QString& name, std::function<void()> raise)
    : server_(new QLocalServer(this)), raise_(std::move(raise)) {
    // Each early return leaves server_ idle, which Listening() reports as false.
    if (name.isEmpty()) return;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return;
    connect(server_, &QLocalServer::newConnection, this, &TInstanceChannel::Answer);
}

bool TInstanceChannel::Listening() const {
    return server_->isListening();
}

void TInstanceChannel::Answer() {
    // One signal may stand for several queued connections, so the queue is emptied until it gives
    // null.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces: "rai" stays buffered until a later signal brings its
            // newline.
            if (!socket->canReadLine()) return;
            if (socket->readLine() == Request) {
                if (raise_) raise_();
                socket->write(Done);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool TInstanceChannel::AskToRaise(const QString& name, int timeoutMs) {
    if (name.isEmpty()) return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance listens once its window is made: a start just behind
    // it waits for that.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        // Only a missing or refusing server is tried again, about every 100 ms; other errors end
        // the wait at once.
        if (deadline.hasExpired() || (socket.error() != QLocalSocket::ServerNotFoundError &&
                                      socket.error() != QLocalSocket::ConnectionRefusedError))
            return false;
        QThread::msleep(100);
    }
    socket.write(Request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    // A peer that hangs up without answering makes waitForReadyRead fail, which ends this loop.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
    return socket.readLine() == Done;
}
