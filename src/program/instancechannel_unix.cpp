// A Unix-domain socket with a notifier on the event loop: all the channel needs,
// without the weight of a network library loaded at every start.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "instancechannel.h"
#include "instancelock.h"

std::string InstanceChannelName() {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/WinMorvenix.socket";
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

}  // namespace

struct TInstanceChannel::TListener {
    std::string path;
    int fd = -1;
    struct TAsker {
        QSocketNotifier* notifier;
        std::string line;
    };
    std::map<int, TAsker> askers;

    void Close(int asker) {
        auto it = askers.find(asker);
        if (it == askers.end()) return;
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        ::close(asker);
        askers.erase(it);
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
    listener_->path = path;
    listener_->fd = fd;
    auto* incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(incoming, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const int asker =
                ::accept4(listener_->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (asker < 0) return;
            auto* notifier = new QSocketNotifier(asker, QSocketNotifier::Read, this);
            listener_->askers[asker] = {notifier, {}};
            connect(notifier, &QSocketNotifier::activated, this, [this, asker] {
                const auto it = listener_->askers.find(asker);
                if (it == listener_->askers.end()) return;
                std::string& line = it->second.line;
                char buffer[LineLimit];
                const ssize_t got = ::recv(asker, buffer, sizeof buffer, 0);
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
                if (got > 0) line.append(buffer, static_cast<size_t>(got));
                if (got > 0 && line.find('\n') == std::string::npos && line.size() < LineLimit)
                    return;
                if (line == Request) {
                    if (raise_) raise_();
                    ::send(asker, Done, sizeof Done - 1, MSG_NOSIGNAL);
                }
                listener_->Close(asker);
            });
        }
    });
}

TInstanceChannel::~TInstanceChannel() {
    while (!listener_->askers.empty()) listener_->Close(listener_->askers.begin()->first);
    if (listener_->fd < 0) return;
    ::close(listener_->fd);
    ::unlink(listener_->path.c_str());
}

bool TInstanceChannel::Listening() const {
    return listener_->fd >= 0;
}

bool TInstanceChannel::AskToRaise(const QString& name, int timeoutMs) {
    sockaddr_un address;
    if (!AddressOf(name.toLocal8Bit().toStdString(), address)) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    int fd = -1;
    // The running instance listens once its window is made: a start just behind
    // it waits for that.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        const int error = errno;
        ::close(fd);
        if (remainingMs() == 0 || (error != ENOENT && error != ECONNREFUSED)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, remainingMs())));
    }
    std::string answer;
    bool sent = ::send(fd, Request, sizeof Request - 1, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(sizeof Request - 1);
    while (sent && answer.find('\n') == std::string::npos && answer.size() < LineLimit) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, remainingMs()) <= 0) break;
        char buffer[LineLimit];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer == Done;
}
