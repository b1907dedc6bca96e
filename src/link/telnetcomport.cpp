/*
 * Speaks the client side of a Telnet stream that carries a serial line: a state machine for what
 * comes in and small builders for what goes out. Start gives the first bytes to send; Receive then
 * walks the server's bytes, hands option requests to Negotiate and collects data, replies and owed
 * answers. Parser state and agreed options live in the object, so the pieces of one stream must go
 * to one object in order. What Negotiate learns about binary mode changes how Receive and Data
 * treat a carriage return. The address functions at the end share no state with this.
 */
#include "telnetcomport.h"

using namespace Telnet;

namespace {

constexpr uint8_t Cr = 0x0D;
// A subnegotiation the server never ends stops growing here; the longest reply
// the program reads is a baud rate's four bytes.
constexpr size_t SubLimit = 64;

std::string Escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        out += c;
        if (static_cast<uint8_t>(c) == Iac) out += c;
    }
    return out;
}

// Only the body is escaped: the framing Iac bytes must stay single, while a single 255 inside a
// value would be read as the start of a command.
std::string Sub(const std::string& body) {
    return std::string{char(Iac), char(Sb), char(ComPortOption)} + Escaped(body) +
           std::string{char(Iac), char(Se)};
}

std::string Say(uint8_t verb, uint8_t option) {
    return {char(Iac), char(verb), char(option)};
}

}  // namespace

std::string TTelnetComPort::Start() {
    // Marked as already said, so that the server's agreement to these three gets no further
    // answer. The binary flags stay false until that agreement comes, and until then a carriage
    // return still carries its zero byte.
    doneWill_[ComPortOption] = doneWill_[Binary] = doneDo_[Binary] = true;
    return Say(Will, ComPortOption) + Say(Will, Binary) + Say(Do, Binary);
}

TTelnetComPort::TReceived TTelnetComPort::Receive(const std::string& bytes) {
    TReceived out;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        switch (state_) {
            case TState::Cr:
                state_ = TState::Data;
                // Only a zero byte is swallowed. Any other byte after the return is handled as
                // data, so a return followed by Iac still opens a command.
                if (b == 0) break;  // the zero byte that follows a return off binary
                [[fallthrough]];
            case TState::Data:
                if (b == Iac) {
                    state_ = TState::Iac;
                } else {
                    out.Data += c;
                    if (b == Cr && !binaryIn_) state_ = TState::Cr;
                }
                break;
            case TState::Iac:
                if (b == Iac) {
                    out.Data += c;
                    state_ = TState::Data;
                } else if (b >= Will && b <= Dont) {
                    // The four verbs are consecutive, 251 to 254. The verb is kept in the object
                    // because its option byte may come only with the next piece.
                    verb_ = b;
                    state_ = TState::Verb;
                } else if (b == Sb) {
                    sub_.clear();
                    state_ = TState::Sub;
                } else {
                    state_ = TState::Data;  // NOP, go-ahead and the like mean nothing here
                }
                break;
            case TState::Verb:
                Negotiate(verb_, b, out.Answer);
                state_ = TState::Data;
                break;
            case TState::Sub:
                if (b == Iac) {
                    state_ = TState::SubIac;
                } else if (sub_.size() < SubLimit) {
                    sub_ += c;
                }
                break;
            case TState::SubIac:
                if (b == Se) {
                    state_ = TState::Data;
                    // A reply is the option byte, a code above 100 and a value: 44, 101, 0, 0, 37,
                    // 128 becomes command 1 with four value bytes, 9600 baud. Other
                    // subnegotiations are dropped. The data size stored with it counts from the
                    // start of this call's piece, not of the stream.
                    const bool reply = sub_.size() >= 2 &&
                                       static_cast<uint8_t>(sub_[0]) == ComPortOption &&
                                       static_cast<uint8_t>(sub_[1]) > ReplyOffset;
                    if (reply)
                        out.Replies.push_back({static_cast<uint8_t>(sub_[1] - ReplyOffset),
                                               sub_.substr(2), out.Data.size()});
                } else {
                    // A doubled Iac stands for one value byte of 255; another byte after an Iac is
                    // dropped and the subnegotiation goes on.
                    if (b == Iac && sub_.size() < SubLimit) sub_ += c;
                    state_ = TState::Sub;
                }
                break;
        }
    }
    return out;
}

void TTelnetComPort::Negotiate(uint8_t verb, uint8_t option, std::string& answer) {
    // Each side says a thing once: an answer to an answer would go round for ever,
    // and a server that offers the same thing without end would pile up answers
    // that it never reads.
    const bool ours = option == ComPortOption || option == Binary;
    switch (verb) {
        case Do:
            if (!ours) {
                if (!saidWont_[option]) answer += Say(Wont, option);
                saidWont_[option] = true;
                break;
            }
            if (!doneWill_[option]) answer += Say(Will, option);
            doneWill_[option] = true;
            if (option == ComPortOption) comPort_ = TOption::Agreed;
            if (option == Binary) binaryOut_ = true;
            break;
        case Dont:
            // Forgetting the earlier Will lets a later Do be answered again; Wont does the same
            // for doneDo_.
            doneWill_[option] = false;
            if (option == ComPortOption) comPort_ = TOption::Refused;
            if (option == Binary) binaryOut_ = false;
            break;
        case Will:
            // Suppress-go-ahead is accepted when the server offers it, yet a Do for it is refused
            // above, since the client itself offers only the two options in "ours".
            if (option != Binary && option != SuppressGoAhead && option != ComPortOption) {
                if (!saidDont_[option]) answer += Say(Dont, option);
                saidDont_[option] = true;
                break;
            }
            if (!doneDo_[option]) answer += Say(Do, option);
            doneDo_[option] = true;
            if (option == Binary) binaryIn_ = true;
            break;
        case Wont:
            doneDo_[option] = false;
            if (option == Binary) binaryIn_ = false;
            break;
        default:
            break;
    }
}

std::string TTelnetComPort::Data(uint8_t byte) const {
    if (byte == Iac) return {char(Iac), char(Iac)};
    if (byte == Cr && !binaryOut_) return {char(Cr), char(0)};
    return {char(byte)};
}

std::string TTelnetComPort::BaudRate(uint32_t rate) {
    // Highest byte first, each cast keeping the low eight bits: 9600 gives 0, 0, 37, 128.
    return Sub(
        {char(SetBaudRate), char(rate >> 24), char(rate >> 16), char(rate >> 8), char(rate)});
}

std::string TTelnetComPort::Command(TCommand command, uint8_t value) {
    return Sub({char(command), char(value)});
}

uint32_t TTelnetComPort::BaudRateOf(const TReply& reply) {
    if (reply.Command != SetBaudRate || reply.Value.size() != 4) return 0;
    uint32_t rate = 0;
    // Without the cast a byte above 127 could be sign-extended and set all the higher bits, so 37,
    // 128 would not give 9600.
    for (const char c : reply.Value) rate = (rate << 8) | static_cast<uint8_t>(c);
    return rate;
}

std::string TServerAddress::Text() const {
    const bool v6 = Host.find(':') != std::string::npos;
    return "rfc2217://" + (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

// The address is written only after the last check, so a failed call leaves it as it was.
bool ParseServerAddress(const std::string& line, TServerAddress& address) {
    static const std::string scheme = "rfc2217://";
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const std::string text = line.substr(first, last - first + 1);
    if (text.compare(0, scheme.size(), scheme) != 0) return false;
    const std::string rest = text.substr(scheme.size());
    std::string host;
    size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        colon = close + 1;
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "::1:4001" has
        // an empty host, and "fe80::1:4001" leaves ":1:4001" as its port.
        colon = rest.find(':');
        if (colon == std::string::npos) return false;
        host = rest.substr(0, colon);
        if (host.find_first_of("[]/@ \t") != std::string::npos) return false;
    }
    const std::string digits = rest.substr(colon + 1);
    // Five digits at most keep stol at 99999 or below, far from overflow; the range test then
    // refuses 0 and whatever exceeds 65535.
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long port = std::stol(digits);
    if (port < 1 || port > 65535) return false;
    address.Host = host;
    address.Port = static_cast<uint16_t>(port);
    return true;
}
