/*
 * The same non-blocking TCP calls over Winsock, whose errors come from WSAGetLastError instead of
 * errno. Winsock must be started before any other call, so Resolve and StartConnect, the two ways
 * in, see to it first. The remaining functions work on a socket that StartConnect returned and so
 * rely on that start. The caller keeps the socket until Close, which drains a bounded amount of
 * input before releasing it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "netsocket.h"

namespace NetSocket {

// Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, not as WSAEINPROGRESS.
const int InProgressCode = WSAEWOULDBLOCK;
const int TimedOutCode = WSAETIMEDOUT;
const int NoNameCode = WSAHOST_NOT_FOUND;
const int LostCode = WSAENOTCONN;
const int RefusedOptionCode = WSAENOPROTOOPT;
const int WrongSpeedCode = ERROR_INVALID_DATA;

namespace {

// Winsock wants starting once per process.
bool Started() {
    // The lookup's thread and the event loop's thread may both get here first: C++ runs a static
    // local's initialiser once and makes the other thread wait. A failed start is remembered as
    // well and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

std::vector<std::string> Resolve(const std::string& host, uint16_t port, int& error) {
    std::vector<std::string> addresses;
    if (!Started()) {
        error = WSANOTINITIALISED;
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        error = NoNameCode;
        return addresses;
    }
    // The strings carry binary socket addresses, IPv4 or IPv6, that StartConnect casts back to
    // sockaddr.
    for (const addrinfo* a = found; a; a = a->ai_next)
        addresses.emplace_back(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
    freeaddrinfo(found);
    if (addresses.empty()) error = NoNameCode;
    return addresses;
}

qintptr StartConnect(const std::string& address, int& error) {
    if (!Started()) {
        error = WSANOTINITIALISED;
        return NoSocket;
    }
    const auto* sa = reinterpret_cast<const sockaddr*>(address.data());
    const SOCKET s = socket(sa->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return NoSocket;
    }
    u_long nonBlocking = 1;
    // Set before connect, which would otherwise hold up the calling thread until the server
    // answers or the attempt times out. Send, Receive and the drain in Close depend on this mode
    // too.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (connect(s, sa, static_cast<int>(address.size())) == 0) {
        error = 0;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        // Not a failure: the socket stays open and its outcome is read later through
        // ConnectResult.
        error = InProgressCode;
    } else {
        error = WSAGetLastError();
        closesocket(s);
        return NoSocket;
    }
    return static_cast<qintptr>(s);
}

int ConnectResult(qintptr socket) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &size) != 0)
        return WSAGetLastError();
    return error;
}

long Send(qintptr socket, const char* data, size_t size, int& error) {
    const int sent = send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
    // SOCKET_ERROR is -1, so any count from 0 up is a success, possibly for only part of the data.
    if (sent >= 0) return sent;
    if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    error = WSAGetLastError();
    return -1;
}

long Receive(qintptr socket, char* data, size_t size, int& error) {
    const int got = recv(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
    if (got > 0) return got;
    // Zero bytes is the peer's orderly end of the stream, which sets no error code, so LostCode
    // stands in for one.
    if (got == 0) {
        error = LostCode;
        return -1;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    error = WSAGetLastError();
    return -1;
}

std::vector<bool> WaitReadable(const std::vector<qintptr>& sockets, int ms) {
    std::vector<WSAPOLLFD> fds;
    for (const qintptr socket : sockets)
        fds.push_back({static_cast<SOCKET>(socket), POLLRDNORM, 0});
    std::vector<bool> readable(sockets.size(), false);
    // With no sockets this returns an empty result at once, without waiting out ms.
    if (fds.empty() || WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) <= 0)
        return readable;
    // An error or hang-up also marks the socket readable, so that the caller's Receive finds out
    // what happened.
    for (size_t i = 0; i < fds.size(); ++i) readable[i] = fds[i].revents != 0;
    return readable;
}

void Close(qintptr socket) {
    if (socket == NoSocket) return;
    const SOCKET s = static_cast<SOCKET>(socket);
    // What was sent still goes, then the end; bytes left unread would make the
    // system reset the connection instead and drop what is still on its way.
    // A server that never stops sending is not drained for ever: after a bound the
    // reset is its own doing.
    shutdown(s, SD_SEND);
    char buffer[4096];
    // The bound is checked between reads, so the total may pass DrainLimit by less than one
    // buffer: at most 4095 bytes.
    for (size_t drained = 0; drained < DrainLimit;) {
        // No flag is needed to keep this from blocking, as the socket itself is non-blocking: once
        // nothing is left, recv fails and the loop ends.
        const int got = recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        drained += static_cast<size_t>(got);
    }
    closesocket(s);
}

}  // namespace NetSocket
