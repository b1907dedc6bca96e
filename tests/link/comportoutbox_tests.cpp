#include <gtest/gtest.h>

#include "bytes.h"
#include "comportoutbox.h"

using namespace Telnet;
using namespace std::chrono_literals;
using TClock = TComPortOutbox::TClock;

namespace {

constexpr auto ModemBound = 300ms;
constexpr auto ReplyBound = 1000ms;
const TClock::time_point T0 = TClock::time_point{} + 1h;

std::string Sub(std::initializer_list<int> body) {
    std::string out = Bytes({Iac, Sb, ComPortOption});
    for (int b : body) out += static_cast<char>(b);
    return out + Bytes({Iac, Se});
}

// An outbox on a connection whose option is agreed: the server's stream goes
// through the client's protocol, as the port's does.
struct TLink {
    TComPortOutbox Outbox{ModemBound, ReplyBound};
    TTelnetComPort Telnet;

    TLink() {
        Telnet.Start();
        Telnet.Receive(Bytes({Iac, Do, ComPortOption, Iac, Do, Binary, Iac, Will, Binary}));
    }

    // What the server sends, and the line's bytes of it that the port keeps.
    std::string Server(const std::string& stream, TComPortOutbox::TTaken* taken = nullptr) {
        const TTelnetComPort::TReceived got = Telnet.Receive(stream);
        const TComPortOutbox::TTaken result = Outbox.Take(got.Replies);
        if (taken) *taken = result;
        return result.DataFrom < got.Data.size() ? got.Data.substr(result.DataFrom) : "";
    }
};

const std::string Dtr = TTelnetComPort::Command(SetControl, DtrOn);
const std::string Rts = TTelnetComPort::Command(SetControl, RtsOff);

}  // namespace

TEST(ComPortOutbox, BytesBehindAnAwaitGoOnceTheServerHasAnswered) {
    TLink link;
    link.Outbox.BaudRate(2400);
    link.Outbox.Await(SetBaudRate);
    link.Outbox.Command(SetControl, Dtr);
    link.Outbox.Send(Bytes({0xF8}));
    EXPECT_EQ(link.Outbox.Due(T0), Sub({SetBaudRate, 0, 0, 0x09, 0x60}));
    EXPECT_EQ(link.Outbox.WaitEnds(), T0 + ReplyBound);
    EXPECT_EQ(link.Outbox.Due(T0 + 10ms), "");
    // Another command's answer, or a modem state notice, is not the one waited for.
    link.Server(Sub({SetControl + 100, DtrOn}) + Sub({7 + 100, 0x30}));
    EXPECT_EQ(link.Outbox.Due(T0 + 20ms), "");
    link.Server(Sub({SetBaudRate + 100, 0, 0, 0x09, 0x60}));
    EXPECT_EQ(link.Outbox.Due(T0 + 30ms), Dtr + Bytes({0xF8}));
    EXPECT_TRUE(link.Outbox.Empty());
    EXPECT_EQ(link.Outbox.WaitEnds(), TClock::time_point{});
    EXPECT_FALSE(link.Outbox.Silent(SetBaudRate));
}

// An await waits for every command of its kind queued before it, and an answer
// that came before its command was queued counts for none.
TEST(ComPortOutbox, AnAwaitCountsTheAnswersOfEveryCommandBeforeIt) {
    TLink link;
    link.Server(Sub({SetControl + 100, DtrOn}));
    link.Outbox.Command(SetControl, Dtr);
    link.Outbox.Command(SetControl, Rts);
    link.Outbox.Await(SetControl);
    link.Outbox.Send("A");
    EXPECT_EQ(link.Outbox.Due(T0), Dtr + Rts);
    link.Server(Sub({SetControl + 100, DtrOn}));
    EXPECT_EQ(link.Outbox.Due(T0 + 1ms), "");
    link.Server(Sub({SetControl + 100, RtsOff}));
    EXPECT_EQ(link.Outbox.Due(T0 + 2ms), "A");
}

// A request left unanswered is waited for up to its bound, the modem lines'
// shorter one, and not again on the connection; a new connection waits again.
TEST(ComPortOutbox, AnUnansweredRequestIsWaitedForOnce) {
    const struct {
        TCommand command;
        std::chrono::milliseconds bound;
    } cases[] = {{SetControl, ModemBound}, {SetBaudRate, ReplyBound}, {PurgeData, ReplyBound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        TLink link;
        link.Outbox.Command(c.command, "c");
        link.Outbox.Await(c.command);
        link.Outbox.Send("A");
        EXPECT_EQ(link.Outbox.Due(T0), "c");
        EXPECT_EQ(link.Outbox.WaitEnds(), T0 + c.bound);
        EXPECT_EQ(link.Outbox.Due(T0 + c.bound - 1us), "");
        EXPECT_FALSE(link.Outbox.Silent(c.command));
        EXPECT_EQ(link.Outbox.Due(T0 + c.bound), "A");
        EXPECT_TRUE(link.Outbox.Silent(c.command));
        link.Outbox.Reset();
        EXPECT_FALSE(link.Outbox.Silent(c.command));
    }
}

// A wait under way when the connection is made anew must not cut short the first
// wait of the new one.
TEST(ComPortOutbox, AWaitOfTheConnectionBeforeIsForgotten) {
    TLink link;
    link.Outbox.BaudRate(1200);
    link.Outbox.Await(SetBaudRate);
    link.Outbox.Due(T0);
    link.Outbox.Reset();
    EXPECT_TRUE(link.Outbox.Empty());
    EXPECT_EQ(link.Outbox.WaitEnds(), TClock::time_point{});
    link.Outbox.BaudRate(1200);
    link.Outbox.Await(SetBaudRate);
    link.Outbox.Send("A");
    const TClock::time_point later = T0 + 5 * ReplyBound;
    EXPECT_EQ(link.Outbox.Due(later), Sub({SetBaudRate, 0, 0, 0x04, 0xB0}));
    EXPECT_EQ(link.Outbox.Due(later + 1ms), "");
    EXPECT_FALSE(link.Outbox.Silent(SetBaudRate));
}

// A pause starts once everything before it has gone, not when it is queued.
TEST(ComPortOutbox, APauseBeginsWhenItsTurnComes) {
    TLink link;
    link.Outbox.BaudRate(0);
    link.Outbox.Await(SetBaudRate);
    link.Outbox.Pause(25ms);
    link.Outbox.Command(SetControl, Dtr);
    link.Outbox.Due(T0);
    link.Server(Sub({SetBaudRate + 100, 0, 0, 0x04, 0xB0}));
    EXPECT_EQ(link.Outbox.Due(T0 + 100ms), "");
    EXPECT_EQ(link.Outbox.WaitEnds(), T0 + 125ms);
    EXPECT_EQ(link.Outbox.Due(T0 + 125ms - 1us), "");
    EXPECT_EQ(link.Outbox.Due(T0 + 125ms), Dtr);
}

// Until the server answers a purge, what it sends was on its way before: dropped,
// in the piece of the answer too, up to the answer.
TEST(ComPortOutbox, DataBeforeThePurgesAnswerIsDropped) {
    TLink link;
    link.Outbox.Purge();
    link.Outbox.Send("Q");
    const std::string purge = TTelnetComPort::Command(PurgeData, PurgeReceived);
    EXPECT_EQ(link.Outbox.Due(T0), purge);
    TComPortOutbox::TTaken taken;
    EXPECT_EQ(link.Server(Bytes({0x41, 0x42}), &taken), "");
    EXPECT_EQ(taken.DataFrom, std::string::npos);
    EXPECT_EQ(link.Server(Bytes({0x43}) + Sub({PurgeData + 100, 1}) + Bytes({0x06})), "\x06");
    EXPECT_EQ(link.Server(Bytes({0x07})), "\x07");
    EXPECT_EQ(link.Outbox.Due(T0 + 1ms), "Q");

    // A server that left a purge unanswered: the next keeps every byte and waits
    // for nothing.
    link.Outbox.Purge();
    link.Outbox.Due(T0 + 2ms);
    EXPECT_EQ(link.Outbox.Due(T0 + 2ms + ReplyBound), "");
    EXPECT_TRUE(link.Outbox.Silent(PurgeData));
    link.Outbox.Purge();
    link.Outbox.Send("R");
    EXPECT_EQ(link.Outbox.Due(T0 + 3s), purge + "R");
    EXPECT_EQ(link.Server(Bytes({0x41})), "A");
}

// An answer that names another speed than asked is told, with both; a question
// (0) takes whatever is set, and an answer without a speed says nothing.
TEST(ComPortOutbox, AnAnswerWithAnotherSpeedThanAskedIsTold) {
    const struct {
        uint32_t asked;
        std::string reply;
        uint32_t told;
    } cases[] = {
        {2400, Sub({SetBaudRate + 100, 0, 0, 0x25, 0x80}), 9600},
        {2400, Sub({SetBaudRate + 100, 0, 0, 0x09, 0x60}), 0},
        {0, Sub({SetBaudRate + 100, 0, 0, 0x25, 0x80}), 0},
        {2400, Sub({SetBaudRate + 100}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        TLink link;
        link.Outbox.BaudRate(c.asked);
        link.Outbox.Due(T0);
        TComPortOutbox::TTaken taken;
        link.Server(c.reply, &taken);
        EXPECT_EQ(taken.Set, c.told);
        EXPECT_EQ(taken.Asked, c.told ? c.asked : 0u);
    }
    // Each answer is matched with its own request, in order.
    TLink link;
    link.Outbox.BaudRate(0);
    link.Outbox.BaudRate(1200);
    TComPortOutbox::TTaken taken;
    link.Server(
        Sub({SetBaudRate + 100, 0, 0, 0x25, 0x80}) + Sub({SetBaudRate + 100, 0, 0, 0x04, 0xB0}),
        &taken);
    EXPECT_EQ(taken.Set, 0u);
}

// What is still queued at the end goes out as it is, without the waits.
TEST(ComPortOutbox, TheRestIsEveryByteWithoutTheWaits) {
    TLink link;
    link.Outbox.Command(SetControl, Dtr);
    link.Outbox.Await(SetControl);
    link.Outbox.Send("A");
    link.Outbox.Pause(1s);
    link.Outbox.Command(SetControl, Rts);
    EXPECT_EQ(link.Outbox.Due(T0), Dtr);
    EXPECT_EQ(link.Outbox.Rest(), "A" + Rts);
    EXPECT_TRUE(link.Outbox.Empty());
    EXPECT_EQ(link.Outbox.WaitEnds(), TClock::time_point{});
}
