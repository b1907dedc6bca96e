/*
 * Feeds byte strings to TTelnetComPort and compares what comes back, so a Telnet client that
 * carries serial port commands is checked without a socket. Start() gives the opening offers and
 * is called before Receive() or Data(). Receive() then sorts what arrives into Data, Answer and
 * Replies and remembers unfinished sequences between calls, which is why the tests can split a
 * stream anywhere. What was negotiated decides how Data() writes an outgoing byte, while the
 * command builders are static and need no connection. The last test turns lines of text into a
 * host and port with ParseServerAddress().
 */
#include <gtest/gtest.h>

#include "bytes.h"
#include "telnetcomport.h"

using namespace Telnet;

namespace {

// Wraps the body without doubling anything, so a body that holds 0xFF has to spell Iac twice
// itself.
std::string Sub(std::initializer_list<int> body) {
    std::string out = Bytes({Iac, Sb, ComPortOption});
    for (int b : body) out += static_cast<char>(b);
    return out + Bytes({Iac, Se});
}

}  // namespace

TEST(TelnetComPort, OffersTheOptionAndAnEightBitStream) {
    TTelnetComPort telnet;
    // Binary is both offered and requested because Telnet settles each direction separately.
    EXPECT_EQ(telnet.Start(),
              Bytes({Iac, Will, ComPortOption, Iac, Will, Binary, Iac, Do, Binary}));
    // The offer settles nothing by itself: the state stays Asked until the server's DO or DONT
    // arrives.
    EXPECT_EQ(telnet.ComPort(), TTelnetComPort::TOption::Asked);
}

TEST(TelnetComPort, AnswersEachOfTheServersOffersOnceAndRefusesTheRest) {
    TTelnetComPort telnet;
    telnet.Start();
    // What ser2net says on a connection: echo and go-ahead offered, our options taken.
    const auto got =
        telnet.Receive(Bytes({Iac, Will, 1, Iac, Will, SuppressGoAhead, Iac, Do, ComPortOption, Iac,
                              Do, Binary, Iac, Will, Binary, Iac, Do, 24}));
    // Six commands came in and three go out. DO ComPortOption and both Binary ones only confirm
    // what Start() sent, so they get no answer.
    EXPECT_EQ(got.Answer, Bytes({Iac, Dont, 1, Iac, Do, SuppressGoAhead, Iac, Wont, 24}));
    EXPECT_EQ(telnet.ComPort(), TTelnetComPort::TOption::Agreed);
    EXPECT_TRUE(got.Data.empty());
    // Said again, nothing is answered again: neither what was taken nor what was
    // refused, or a server repeating an offer without end piles up answers.
    EXPECT_EQ(telnet
                  .Receive(Bytes(
                      {Iac, Will, SuppressGoAhead, Iac, Do, Binary, Iac, Will, 1, Iac, Do, 24}))
                  .Answer,
              "");
}

// A subnegotiation the server never ends, and a flood of commands that mean
// nothing, keep nothing: what follows the end is data again.
TEST(TelnetComPort, AnEndlessSubnegotiationKeepsABoundedPart) {
    TTelnetComPort telnet;
    telnet.Start();
    // The filler 0x25 is not an IAC, so none of these 1048576 bytes can end the subnegotiation.
    const std::string endless =
        Bytes({Iac, Sb, ComPortOption, SetBaudRate + 100}) + std::string(1 << 20, '\x25');
    EXPECT_TRUE(telnet.Receive(endless).Data.empty());
    // The end comes in a call of its own, so the open subnegotiation must be remembered from the
    // call before.
    const auto ended = telnet.Receive(Bytes({Iac, Se, 0x06}));
    EXPECT_EQ(ended.Data, Bytes({0x06}));
    ASSERT_EQ(ended.Replies.size(), 1u);
    // The overlong reply is still delivered, but with at most 64 bytes of its value.
    EXPECT_LE(ended.Replies[0].Value.size(), 64u);
    std::string nops;
    // 241 is a command without an option byte. A parser that expected one would swallow the next
    // IAC and let a 241 through as data.
    for (int i = 0; i < 1000; ++i) nops += Bytes({Iac, 241});
    const auto got = telnet.Receive(nops + Bytes({0x41}));
    EXPECT_EQ(got.Data, Bytes({0x41}));
    EXPECT_TRUE(got.Answer.empty());
}

TEST(TelnetComPort, AServerThatRefusesTheOptionSaysSo) {
    TTelnetComPort telnet;
    telnet.Start();
    telnet.Receive(Bytes({Iac, Dont, ComPortOption}));
    EXPECT_EQ(telnet.ComPort(), TTelnetComPort::TOption::Refused);
}

TEST(TelnetComPort, CommandsAsTheyGoOnTheStream) {
    // Rates travel as four bytes, highest first: 2400 is 0x0960, so the body ends in 0x09, 0x60.
    // The other commands carry a single value byte.
    const struct {
        std::string sent, expected;
    } cases[] = {
        {TTelnetComPort::BaudRate(2400), Sub({SetBaudRate, 0, 0, 0x09, 0x60})},
        {TTelnetComPort::BaudRate(1200), Sub({SetBaudRate, 0, 0, 0x04, 0xB0})},
        {TTelnetComPort::BaudRate(0), Sub({SetBaudRate, 0, 0, 0, 0})},
        // A value byte of 0xFF is doubled inside the command too.
        {TTelnetComPort::BaudRate(0xFF00), Sub({SetBaudRate, 0, 0, Iac, Iac, 0})},
        {TTelnetComPort::Command(SetDataSize, 8), Sub({SetDataSize, 8})},
        {TTelnetComPort::Command(SetParity, ParityNone), Sub({SetParity, 1})},
        {TTelnetComPort::Command(SetStopSize, StopBits1), Sub({SetStopSize, 1})},
        {TTelnetComPort::Command(SetControl, NoFlowControl), Sub({SetControl, 1})},
        {TTelnetComPort::Command(SetControl, DtrOn), Sub({SetControl, 8})},
        {TTelnetComPort::Command(SetControl, DtrOff), Sub({SetControl, 9})},
        {TTelnetComPort::Command(SetControl, RtsOff), Sub({SetControl, 12})},
        {TTelnetComPort::Command(PurgeData, PurgeReceived), Sub({PurgeData, 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.sent, c.expected);
}

TEST(TelnetComPort, DataBytesAreEscapedBothWays) {
    TTelnetComPort telnet;
    telnet.Start();
    // Both directions are agreed here: DO Binary covers what is sent and WILL Binary what is
    // received. Without them a return would be treated as in the next test.
    telnet.Receive(Bytes({Iac, Do, Binary, Iac, Will, Binary}));
    // Binary mode does not take away the meaning of IAC, so 0xFF is still doubled.
    EXPECT_EQ(telnet.Data(0xFF), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(telnet.Data(0x0D), Bytes({0x0D}));  // binary: a return is a byte like any
    EXPECT_EQ(telnet.Data(0xFD), Bytes({0xFD}));
    // Six bytes go in and four come out: the pair becomes one 0xFF, and the last 0xFF is held back
    // until its partner arrives. The zero after the return stays, because the stream is binary.
    EXPECT_EQ(telnet.Receive(Bytes({0x06, 0xFF, 0xFF, 0x0D, 0x00, 0xFF})).Data,
              Bytes({0x06, 0xFF, 0x0D, 0x00}));
    // The IAC that ended the last piece doubles the first of the next.
    EXPECT_EQ(telnet.Receive(Bytes({0xFF, 0x41})).Data, Bytes({0xFF, 0x41}));
}

TEST(TelnetComPort, OffBinaryAReturnTakesAZeroByte) {
    TTelnetComPort telnet;
    telnet.Start();
    telnet.Receive(Bytes({Iac, Dont, Binary, Iac, Wont, Binary}));
    // Off binary, a bare return is sent as return and zero, the Telnet form that tells it from a
    // line end.
    EXPECT_EQ(telnet.Data(0x0D), Bytes({0x0D, 0x00}));
    // Return and zero become one return, while return and line feed both stay. The last return is
    // handed over at once and not kept waiting for the next byte.
    EXPECT_EQ(telnet.Receive(Bytes({0x0D, 0x00, 0x0D, 0x0A, 0x0D})).Data,
              Bytes({0x0D, 0x0D, 0x0A, 0x0D}));
    // The zero belongs to the return that ended the previous call and is dropped, so that return
    // has to be remembered.
    EXPECT_EQ(telnet.Receive(Bytes({0x00, 0x06})).Data, Bytes({0x06}));
}

TEST(TelnetComPort, RepliesAreTakenOutOfTheDataEvenWhenSplit) {
    TTelnetComPort telnet;
    telnet.Start();
    const std::string stream = Bytes({0x06, 0x01}) + Sub({SetBaudRate + 100, 0, 0, 0x04, 0xB0}) +
                               Bytes({0x02}) + Sub({SetControl + 100, DtrOn}) +
                               Sub({7 + 100, 0x30}) +  // a modem state notice: no reply
                               // Another option's subnegotiation is no reply, however
                               // its bytes look.
                               Bytes({Iac, Sb, 24, SetBaudRate + 100, 0, 0, 0x09, 0x60, Iac, Se}) +
                               Sub({SetBaudRate + 100, 0, 0, Iac, Iac, 0}) + Bytes({0x03});
    // Tries each split into two pieces, the empty ones at both ends included, so a cut also falls
    // inside an IAC pair, a command and a value.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        TTelnetComPort split;
        split.Start();
        auto first = split.Receive(stream.substr(0, cut));
        auto second = split.Receive(stream.substr(cut));
        // At counts from the start of one call's Data, so replies of the second piece are moved by
        // the length of the first. This must happen before the data is joined in the next step.
        for (auto& reply : second.Replies) reply.At += first.Data.size();
        first.Data += second.Data;
        first.Replies.insert(first.Replies.end(), second.Replies.begin(), second.Replies.end());
        EXPECT_EQ(first.Data, Bytes({0x06, 0x01, 0x02, 0x03})) << "cut at " << cut;
        // The first reply follows 0x06 and 0x01, so its At is 2. The other three follow 0x02 as
        // well and have 3.
        ASSERT_EQ(first.Replies.size(), 4u) << "cut at " << cut;
        // Where each came among the data: a purge's answer divides what came before it.
        for (const size_t at : {0, 1, 2, 3})
            EXPECT_EQ(first.Replies[at].At, at == 0 ? 2u : 3u) << "cut at " << cut;
        EXPECT_EQ(TTelnetComPort::BaudRateOf(first.Replies[0]), 1200u);
        // The server's code is 100 above the command it answers, and Command holds it with the 100
        // taken off.
        EXPECT_EQ(first.Replies[1].Command, SetControl);
        EXPECT_EQ(first.Replies[1].Value, Bytes({DtrOn}));
        // The notice sent as 107 is listed too, as 7, so it has to be told from an answer by its
        // Command.
        EXPECT_EQ(first.Replies[2].Command, 7);
        // The doubled 0xFF in the value counts once: 0, 0, 0xFF, 0 reads as 0xFF00.
        EXPECT_EQ(TTelnetComPort::BaudRateOf(first.Replies[3]), 0xFF00u);
    }
}

TEST(ServerAddress, TheEntrysFirstLine) {
    // A null text means that Text() must give back the line exactly. Elsewhere it shows the
    // trimmed form, with brackets put back round an IPv6 host although Host holds none. Ports run
    // from 1 to 65535, and an IPv6 host without brackets is refused, since its own colons hide
    // where the port begins.
    const struct {
        const char* line;
        bool valid;
        const char* host;
        int port;
        const char* text;
    } cases[] = {
        {"rfc2217://192.168.1.20:4001", true, "192.168.1.20", 4001, nullptr},
        {"rfc2217://rack-2.station.lan:7001\n", true, "rack-2.station.lan", 7001,
         "rfc2217://rack-2.station.lan:7001"},
        {"  rfc2217://[fe80::1]:65535 \r\n", true, "fe80::1", 65535, "rfc2217://[fe80::1]:65535"},
        {"rfc2217://[::1]:2000", true, "::1", 2000, nullptr},
        {"rfc2217://host", false, "", 0, nullptr},
        {"rfc2217://host:", false, "", 0, nullptr},
        {"rfc2217://:4001", false, "", 0, nullptr},
        {"rfc2217://host:0", false, "", 0, nullptr},
        {"rfc2217://host:65536", false, "", 0, nullptr},
        {"rfc2217://host:40x1", false, "", 0, nullptr},
        {"rfc2217://::1:4001", false, "", 0, nullptr},
        {"rfc2217://[::1]4001", false, "", 0, nullptr},
        {"rfc2217://user@host:4001", false, "", 0, nullptr},
        {"telnet://host:4001", false, "", 0, nullptr},
        {"/dev/ttyUSB0", false, "", 0, nullptr},
        {"", false, "", 0, nullptr},
    };
    for (const auto& c : cases) {
        TServerAddress address;
        ASSERT_EQ(ParseServerAddress(c.line, address), c.valid) << c.line;
        // For a refused line only the result is checked, and nothing is expected of the address.
        if (!c.valid) continue;
        EXPECT_EQ(address.Host, c.host);
        EXPECT_EQ(address.Port, c.port);
        EXPECT_EQ(address.Text(), c.text ? c.text : c.line);
    }
}
