// A Unix-domain socket with a notifier on the event loop: all the channel needs,
// without the weight of a network library loaded at every start.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "instancechannel.h"
#include "instancelock.h"

std::string InstanceChannelName(const TInstanceLock& lock) {
    const std::string& path = lock.Path();
    return path.empty() ? std::string()
                        : path.substr(0, path.find_last_of('/')) + "/WinMorvenix.socket";
}

namespace {

using Clock = std::chrono::steady_clock;

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A request or an answer is one short line: more than this is none of ours.
constexpr size_t LineLimit = 64;

// A start says its line as soon as it is connected; a peer that holds a place
// longer, or the oldest of more than a few at once, is let go. Whatever the peers
// do, the channel keeps no more than this many of them.
constexpr size_t MostPeers = 8;
constexpr int PeerTimeMs = 2000;
// After an accept that failed for want of descriptors the connection still waits,
// and the notifier would fire again at once: it rests until a peer leaves or this
// time has passed.
constexpr int RestMs = 250;

}  // namespace

struct TInstanceChannel::TListener {
    std::string path;
    int fd = -1;
    QSocketNotifier* incoming = nullptr;
    QTimer* rest = nullptr;
    struct TPeer {
        QSocketNotifier* notifier;
        QTimer* timeLimit;
        Clock::time_point since;
        std::string line;
    };
    std::map<int, TPeer> peers;

    void Close(int peer) {
        auto it = peers.find(peer);
        if (it == peers.end()) return;
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        it->second.timeLimit->stop();
        it->second.timeLimit->deleteLater();
        ::close(peer);
        peers.erase(it);
        Resume();
    }

    void CloseOldest() {
        const auto oldest = std::min_element(peers.begin(), peers.end(), [](auto& a, auto& b) {
            return a.second.since < b.second.since;
        });
        if (oldest != peers.end()) Close(oldest->first);
    }

    void Rest() {
        incoming->setEnabled(false);
        rest->start(RestMs);
    }

    void Resume() {
        if (!incoming || incoming->isEnabled()) return;
        rest->stop();
        incoming->setEnabled(true);
    }
};

TInstanceChannel::TInstanceChannel(const QString& name, std::function<void()> raise)
    : listener_(std::make_unique<TListener>()), raise_(std::move(raise)) {
    sockaddr_un address;
    const std::string path = name.toLocal8Bit().toStdString();
    if (!AddressOf(path, address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // Only the lock's holder gets here: whatever stands at the place is a leftover.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), S_IRWXU) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    TListener& listener = *listener_;
    listener.path = path;
    listener.fd = fd;
    listener.incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    listener.rest = new QTimer(this);
    listener.rest->setSingleShot(true);
    connect(listener.rest, &QTimer::timeout, this, [&listener] { listener.Resume(); });
    // Each peer gets a short time to say its line, and one answer.
    const auto take = [this, &listener](int peer) {
        auto* notifier = new QSocketNotifier(peer, QSocketNotifier::Read, this);
        auto* timeLimit = new QTimer(this);
        timeLimit->setSingleShot(true);
        listener.peers[peer] = {notifier, timeLimit, Clock::now(), {}};
        connect(timeLimit, &QTimer::timeout, this, [&listener, peer] { listener.Close(peer); });
        timeLimit->start(PeerTimeMs);
        connect(notifier, &QSocketNotifier::activated, this, [this, &listener, peer] {
            const auto it = listener.peers.find(peer);
            if (it == listener.peers.end()) return;
            std::string& line = it->second.line;
            char buffer[LineLimit];
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (got > 0) line.append(buffer, static_cast<size_t>(got));
            if (got > 0 && line.find('\n') == std::string::npos && line.size() < LineLimit) return;
            if (line == Request) {
                if (raise_) raise_();
                ::send(peer, Done, sizeof Done - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            listener.Close(peer);
        });
    };
    connect(listener.incoming, &QSocketNotifier::activated, this, [&listener, take] {
        // A few at a time, then the event loop's turn: a peer that connects without
        // pause cannot keep the window waiting.
        for (size_t taken = 0; taken < MostPeers; ++taken) {
            const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) listener.Rest();
                return;
            }
            // The newest is the one most likely a start that is about to speak.
            if (listener.peers.size() >= MostPeers) listener.CloseOldest();
            take(peer);
        }
    });
}

TInstanceChannel::~TInstanceChannel() {
    listener_->incoming = nullptr;  // nothing to resume any more
    while (!listener_->peers.empty()) listener_->Close(listener_->peers.begin()->first);
    if (listener_->fd < 0) return;
    ::close(listener_->fd);
    ::unlink(listener_->path.c_str());
}

bool TInstanceChannel::Listening() const {
    return listener_->fd >= 0;
}

namespace {

// Waits up to ms for fd to be ready for `events`, or for `ending` to be readable:
// 1 when fd is ready, 0 at the time's end, -1 when ending came first.
int WaitFor(int fd, short events, int ending, int ms) {
    for (;;) {
        pollfd watched[2] = {{fd, events, 0}, {ending, POLLIN, 0}};
        const int ready = ::poll(watched, ending >= 0 ? 2 : 1, ms);
        if (ready < 0 && errno == EINTR) continue;  // the ending descriptor says if it was ours
        if (ready < 0) return 0;
        if (ending >= 0 && watched[1].revents != 0) return -1;
        return ready > 0 && (fd < 0 || watched[0].revents != 0) ? 1 : 0;
    }
}

}  // namespace

TInstanceChannel::TAnswer TInstanceChannel::AskToRaise(const QString& name, int timeoutMs,
                                                       std::intptr_t ending) {
    sockaddr_un address;
    if (!AddressOf(name.toLocal8Bit().toStdString(), address)) return NoAnswer;
    const int stop = static_cast<int>(ending);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    int fd = -1;
    // The running instance listens once its window is made: a start just behind
    // it waits for that. One that is stopped takes no connection once its queue is
    // full: the connect does not wait for it, the start tries again until its time
    // is up.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return NoAnswer;
        int error = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            error = errno;
        if (error == EINPROGRESS) {
            const int ready = WaitFor(fd, POLLOUT, stop, remainingMs());
            socklen_t size = sizeof error;
            if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                ::close(fd);
                return ready < 0 ? Ended : NoAnswer;
            }
        }
        if (error == 0) break;
        ::close(fd);
        if (remainingMs() == 0 || (error != ENOENT && error != ECONNREFUSED && error != EAGAIN))
            return NoAnswer;
        if (WaitFor(-1, 0, stop, std::min(100, remainingMs())) < 0) return Ended;
    }
    TAnswer result = NoAnswer;
    std::string answer;
    bool sent = ::send(fd, Request, sizeof Request - 1, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(sizeof Request - 1);
    while (sent && answer.find('\n') == std::string::npos && answer.size() < LineLimit) {
        const int ready = WaitFor(fd, POLLIN, stop, remainingMs());
        if (ready < 0) result = Ended;
        if (ready <= 0) break;
        char buffer[LineLimit];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer == Done ? Raised : result;
}
