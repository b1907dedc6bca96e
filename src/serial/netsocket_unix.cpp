/*
 * Non-blocking TCP over the POSIX socket calls, with failures handed out as errno values. An
 * address from Resolve goes to StartConnect; if that reports InProgressCode, the caller waits
 * until the socket turns writable and asks ConnectResult how the attempt ended. Send and Receive
 * then move bytes: 0 means none can move now, -1 a failure described in error. Nothing is
 * remembered between calls, so the caller owns the socket until it hands it to Close.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "netsocket.h"

namespace NetSocket {

const int InProgressCode = EINPROGRESS;
const int TimedOutCode = ETIMEDOUT;
const int NoNameCode = EADDRNOTAVAIL;
const int LostCode = ENOTCONN;
const int RefusedOptionCode = ENOPROTOOPT;
const int WrongSpeedCode = EPROTO;

std::vector<std::string> Resolve(const std::string& host, uint16_t port, int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Leaves out address families this machine has no address for, so no connection attempt is
    // spent on them.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    std::vector<std::string> addresses;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        error = NoNameCode;
        return addresses;
    }
    // Each string holds the raw bytes of a sockaddr, not text, and outlives freeaddrinfo. Its size
    // becomes connect's address length.
    for (const addrinfo* a = found; a; a = a->ai_next)
        addresses.emplace_back(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
    freeaddrinfo(found);
    if (addresses.empty()) error = NoNameCode;
    return addresses;
}

qintptr StartConnect(const std::string& address, int& error) {
    const auto* sa = reinterpret_cast<const sockaddr*>(address.data());
    const int fd = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return NoSocket;
    }
    // Each acknowledge of an upload is one small packet: none may wait for another.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, sa, static_cast<socklen_t>(address.size())) == 0) {
        error = 0;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // An interrupted connect carries on in the background like one in progress, so both are
        // waited for the same way.
        error = InProgressCode;
    } else {
        error = errno;
        close(fd);
        return NoSocket;
    }
    return fd;
}

int ConnectResult(qintptr socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it: a failed attempt's reason can be fetched only once.
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

long Send(qintptr socket, const char* data, size_t size, int& error) {
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the program. The system may take less than offered: if 60 of 100
        // bytes go, the caller must offer the other 40 again.
        const ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        error = errno;
        return -1;
    }
}

long Receive(qintptr socket, char* data, size_t size, int& error) {
    for (;;) {
        const ssize_t got = recv(static_cast<int>(socket), data, size, 0);
        if (got > 0) return static_cast<long>(got);
        if (got == 0) {
            error = LostCode;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        error = errno;
        return -1;
    }
}

std::vector<bool> WaitReadable(const std::vector<qintptr>& sockets, int ms) {
    std::vector<pollfd> fds;
    for (const qintptr socket : sockets) fds.push_back({static_cast<int>(socket), POLLIN, 0});
    std::vector<bool> readable(sockets.size(), false);
    // A timeout and a failed or interrupted poll look alike to the caller: nothing is readable.
    if (poll(fds.data(), fds.size(), ms) <= 0) return readable;
    // Errors and hang-ups count too, as the next Receive is what reports them.
    for (size_t i = 0; i < fds.size(); ++i) readable[i] = fds[i].revents != 0;
    return readable;
}

void Close(qintptr socket) {
    if (socket == NoSocket) return;
    const int fd = static_cast<int>(socket);
    // What was sent still goes, then the end; bytes left unread would make the
    // system reset the connection instead and drop what is still on its way.
    // A server that never stops sending is not drained for ever: after a bound the
    // reset is its own doing.
    shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (size_t drained = 0; drained < DrainLimit;) {
        // Takes only what has already arrived; an empty buffer ends the loop instead of blocking
        // the caller.
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) break;
        drained += static_cast<size_t>(got);
    }
    close(fd);
}

}  // namespace NetSocket
