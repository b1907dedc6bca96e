// The serial port as the receiver link sees it. The serial layer implements it on
// the real ports; tests implement it with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The operations whose failures are reported, in the system's own words:
// "Unable to open com port", ...
namespace SerialOperation {
extern const char* const Open;
extern const char* const Transmit;
extern const char* const Read;
}  // namespace SerialOperation

// A failed operation's text with the system's code, as the system says it: on
// Windows "... (win error code: 5)", elsewhere "...: Permission denied".
std::string SerialErrorText(const std::string& operation, int code);
// The code at the end of such a text; 0 when there is none.
int SerialErrorCode(const std::string& text);

// A failed port operation; its text is SerialErrorText's.
class ESerialError : public std::runtime_error {
public:
    ESerialError(const std::string& operation, int code);
    int Code() const { return code_; }

private:
    int code_;
};

enum class TBaudRate { br1200 = 1200, br2400 = 2400 };

class TComPort {
public:
    virtual ~TComPort() = default;

    // "COM1".."COM16".
    virtual std::string Name() const = 0;

    // Opens with the fixed line settings at the current baud rate and starts the
    // receive events; does nothing on an open port. Throws ESerialError
    // (SerialOperation::Open) and leaves the port closed on failure.
    virtual void Open() = 0;
    // Stops the receive events and releases the device; releases nothing on a
    // closed port. Runs the receive events already queued, of every port, before
    // it returns, on a closed port too.
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    // Used by the next open; never changed on an open port.
    virtual void SetBaudRate(TBaudRate rate) = 0;

    // One byte, ahead of any queued output; returns without waiting for the line.
    // Throws ESerialError (SerialOperation::Transmit).
    virtual void TransmitChar(uint8_t byte) = 0;

    // Up to count bytes already received; never waits. Throws ESerialError
    // (SerialOperation::Read).
    virtual std::string Read(int count) = 0;

    // Drops what was received and not yet read, in the driver and here, so that
    // what comes next is an answer to what is sent next. No receive event of the
    // dropped bytes runs.
    virtual void DiscardInput() = 0;

    // The received-characters event: count is the number of bytes waiting, never 0.
    // An exception that leaves it ends this port's receive events for the run.
    std::function<void(int count)> OnRxChar;

    // The line hung up or failed under an open port (its device unplugged, switched
    // off or restarted, however quickly it is back): the port has closed itself.
    // Runs later, from the event loop, never inside an operation of the port.
    std::function<void()> OnLineLost;

    // The line came or went by itself, with a few words for the start-up log
    // ("connected to the server"): a port on a server that was not reachable can
    // be opened now (`available`), or its connection was lost. Ports whose line
    // only the machine's own devices decide never call it.
    std::function<void(bool available, const std::string& what)> OnLineChanged;
};
