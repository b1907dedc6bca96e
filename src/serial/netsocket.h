// The operating system's sockets, as the network port needs them: a name looked
// up, a connection started without waiting, and bytes moved without blocking.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <string>
#include <vector>

namespace NetSocket {

constexpr qintptr NoSocket = -1;

// Codes for failures the network port detects itself, in the system's own
// numbering so that their words come from the system.
extern const int InProgressCode;     // a connection under way
extern const int TimedOutCode;       // no connection within the bound
extern const int NoNameCode;         // the server's name is not known
extern const int LostCode;           // the server closed the connection
extern const int RefusedOptionCode;  // the server refuses the COM-PORT-OPTION
extern const int WrongSpeedCode;     // the server set another line speed than asked

// The addresses of a host, each as the system's socket address; empty with
// `error` set when there are none. Blocks: called off the user-interface thread.
std::vector<std::string> Resolve(const std::string& host, uint16_t port, int& error);

// Starts a connection to one address without waiting for it. The socket, or
// NoSocket with `error` set; `error` is InProgressCode while it is under way.
qintptr StartConnect(const std::string& address, int& error);

// How the connection started on the socket ended: 0 when it stands.
int ConnectResult(qintptr socket);

// Bytes sent: what the system took (0 when it takes nothing now), or -1 on
// failure with `error` set.
long Send(qintptr socket, const char* data, size_t size, int& error);

// Bytes received into data: their number, 0 when none wait, or -1 when the
// connection is over with `error` set (LostCode when the server closed it).
long Receive(qintptr socket, char* data, size_t size, int& error);

// Waits at most `ms` for any of the sockets to have bytes to read; which have.
std::vector<bool> WaitReadable(const std::vector<qintptr>& sockets, int ms);

// Ends the connection after what was sent, and releases the socket. What the
// server still sends is read and dropped, up to DrainLimit bytes.
constexpr size_t DrainLimit = 64 * 1024;
void Close(qintptr socket);

}  // namespace NetSocket
