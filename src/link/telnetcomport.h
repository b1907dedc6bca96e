// The Telnet COM-PORT-OPTION (RFC 2217) as a client speaks it to a serial device
// server: the option negotiation, the commands that set the line, and the
// server's replies, taken apart from the data in the same stream. Bytes in,
// bytes out; the sockets are the serial layer's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Telnet {

constexpr uint8_t Iac = 255;
constexpr uint8_t Dont = 254;
constexpr uint8_t Do = 253;
constexpr uint8_t Wont = 252;
constexpr uint8_t Will = 251;
constexpr uint8_t Sb = 250;
constexpr uint8_t Se = 240;

constexpr uint8_t Binary = 0;
constexpr uint8_t SuppressGoAhead = 3;
constexpr uint8_t ComPortOption = 44;

// The client's commands; the server answers each with its code plus 100.
enum TCommand : uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};
constexpr uint8_t ReplyOffset = 100;

// Values of the commands the program sends.
constexpr uint8_t ParityNone = 1;
constexpr uint8_t StopBits1 = 1;
constexpr uint8_t NoFlowControl = 1;
constexpr uint8_t DtrOn = 8;
constexpr uint8_t DtrOff = 9;
constexpr uint8_t RtsOn = 11;
constexpr uint8_t RtsOff = 12;
constexpr uint8_t PurgeReceived = 1;  // the server's buffer of what the line received

}  // namespace Telnet

class TTelnetComPort {
public:
    enum class TOption { Asked, Agreed, Refused };

    // A reply of the server to one of the client's commands.
    struct TReply {
        uint8_t Command;  // the client's command it answers (SetBaudRate, ...)
        std::string Value;
        size_t At = 0;  // how much of the piece's data came before it
    };

    // What a piece of the server's stream held.
    struct TReceived {
        std::string Data;             // the line's bytes, unescaped
        std::vector<TReply> Replies;  // in the order they came
        std::string Answer;           // negotiation the server is owed, to send at once
    };

    // The opening negotiation: the client offers the COM-PORT-OPTION and asks for
    // an 8-bit clean stream both ways.
    std::string Start();

    // Takes a piece of the server's stream; a command split between pieces is
    // completed by the next.
    TReceived Receive(const std::string& bytes);

    // Whether the server took the COM-PORT-OPTION: Asked until it has said.
    TOption ComPort() const { return comPort_; }

    // A data byte as it goes on the stream: 0xFF doubled, and a carriage return
    // followed by a zero byte where the stream is not binary.
    std::string Data(uint8_t byte) const;

    // One command with its value: a baud rate of 0 asks for the one set.
    static std::string BaudRate(uint32_t rate);
    static std::string Command(Telnet::TCommand command, uint8_t value);

    // The baud rate a SetBaudRate reply holds; 0 when it holds none.
    static uint32_t BaudRateOf(const TReply& reply);

private:
    void Negotiate(uint8_t verb, uint8_t option, std::string& answer);

    enum class TState { Data, Cr, Iac, Verb, Sub, SubIac };
    TState state_ = TState::Data;
    uint8_t verb_ = 0;
    std::string sub_;
    TOption comPort_ = TOption::Asked;
    bool binaryOut_ = false;  // the server takes our bytes as binary
    bool binaryIn_ = false;   // the server sends its bytes as binary
    bool doneWill_[256] = {};
    bool doneDo_[256] = {};
    bool saidWont_[256] = {};  // options refused once, not again
    bool saidDont_[256] = {};
};

// A serial device server as a port map entry names it: "rfc2217://HOST:PORT",
// the host a name, an IPv4 address or an IPv6 address in brackets.
struct TServerAddress {
    std::string Host;  // without the brackets
    uint16_t Port = 0;

    // As the entry writes it: "rfc2217://[::1]:4001".
    std::string Text() const;
};

// The address in an entry's first line (a line end and blanks around it are
// allowed); false for anything else.
bool ParseServerAddress(const std::string& line, TServerAddress& address);
