// The simulated receiver driven byte by byte, without terminals: what it sends
// for what it receives, when, and each of its faults.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device.h"
#include "messages.h"
#include "upload.h"

namespace {

using namespace Sim;
using std::chrono::milliseconds;

// One Send call with its two times: afterMs is the wait the device asked for, atMs the moment the
// test fed the causing byte. Nothing really waits, so exact times can be compared.
struct TSent {
    std::string bytes;
    long long afterMs;
    long long atMs;  // the time of the byte that caused it, from the start
};

// Records everything the device does.
class TRecorder : public TDeviceOutput {
public:
    void Send(const std::string& bytes, Micros after, const std::string&) override {
        // atMs is taken from nowMs, which Feed sets and Tick does not: a send caused by a tick
        // would carry the time of the last feed.
        sent.push_back({bytes, std::chrono::duration_cast<milliseconds>(after).count(), nowMs});
    }
    // A flood is kept as its count and wait alone and adds nothing to sent, so a check can tell it
    // from ordinary sends.
    void Flood(long count, Micros after) override {
        flood = count;
        floodAfterMs = std::chrono::duration_cast<milliseconds>(after).count();
    }
    void Event(const std::string& kind, const std::string& fields, const std::string&) override {
        events.push_back(kind);
        // A later event of the same kind replaces the fields of the earlier one, while events
        // keeps both: two resets leave only "count":2 here.
        lastFields[kind] = fields;
    }
    void Unplug() override { ++unplugged; }
    void Stored(const std::string& reply) override { stored.push_back(reply); }

    // All bytes sent, in order.
    std::string Out() const {
        // Times and the limits between sends are lost here, so the cases about splitting look at
        // sent as well.
        std::string out;
        for (const TSent& s : sent) out += s.bytes;
        return out;
    }
    int Count(const std::string& kind) const {
        int n = 0;
        for (const std::string& e : events) n += e == kind;
        return n;
    }

    std::vector<TSent> sent;
    std::vector<std::string> events;
    std::map<std::string, std::string> lastFields;
    std::vector<std::string> stored;
    long flood = 0;
    // -1 means no flood was asked for, since 0 would be a valid wait.
    long long floodAfterMs = -1;
    int unplugged = 0;
    long long nowMs = 0;
};

// A device and its recorder, fed bytes at a time of the test's choosing.
struct TRig {
    explicit TRig(TDeviceSettings settings = FactoryDevice()) : device(std::move(settings), out) {}

    // All bytes of one call arrive at the same time over the same line; bytes at different times
    // need a call each.
    void Feed(const std::string& bytes, long long atMs, const TLine& line = DeviceLine()) {
        // Set before the bytes go in, because the device calls Send from within Receive and the
        // recorder stamps it with this time.
        out.nowMs = atMs;
        for (char c : bytes)
            device.Receive(static_cast<uint8_t>(c), line, Start + milliseconds(atMs));
    }
    // Feed never ticks, so a timeout only comes about where a test calls this.
    void Tick(long long atMs) { device.Tick(Start + milliseconds(atMs)); }

    // A fixed origin keeps the tests free of the real clock. Inside TRig this name hides the
    // upload start string below, so the tests write TRig::Start when they mean the time.
    static inline const Clock::time_point Start{std::chrono::seconds(1000)};
    // Declared before device, because members are built in this order: the recorder exists before
    // the device is given it, and outlives it.
    TRecorder out;
    TDevice device;
};

const std::string Request(1, static_cast<char>(ParameterRequest));
const std::string Start(1, static_cast<char>(UploadStart));
const std::string Ack(1, static_cast<char>(Acknowledge));

// The 18 bytes of an upload of the factory settings with receiver number 7.
std::string AnUpload() {
    // EncodeUpload leaves its bytes in the LinkBuffer of the record it is given, so a local record
    // is filled and its buffer returned.
    TMorvenix record = FactoryDevice().record;
    record.ReceiverDigit = '7';
    EncodeUpload(record);
    return record.LinkBuffer;
}

std::string Acks(int n) {
    return std::string(static_cast<size_t>(n), static_cast<char>(Acknowledge));
}

TEST(SimDevice, RepliesWithItsSettingsAndAfterAnUploadWithWhatItWasSent) {
    TRig rig;
    rig.Feed(Request, 0);
    ASSERT_EQ(rig.out.sent.size(), 1u);
    EXPECT_EQ(rig.out.Out(), Ack + ReplyValues(FactoryDevice()));
    EXPECT_EQ(rig.out.sent[0].afterMs, 0);

    // 0xFA and the first 17 bytes are acknowledged one by one; the 18th is not.
    const std::string upload = AnUpload();
    rig.out.sent.clear();
    rig.Feed(Start, 100);
    for (size_t i = 0; i < upload.size(); ++i) {
        // Checked before byte i goes in: one acknowledge for 0xFA and one for each of the i bytes
        // before. For the last byte, i = 17, that makes 18, and the total below is still 18 once
        // it has been fed.
        EXPECT_EQ(rig.out.sent.size(), i + 1) << "byte " << i;
        rig.Feed(upload.substr(i, 1), 100 + static_cast<long long>(i));
    }
    EXPECT_EQ(rig.out.Out(), Acks(UploadLength));
    EXPECT_EQ(rig.out.Count("upload"), 1);
    // The reply values are the last 11 of the 18 bytes, so this skips the first 7. The device must
    // report them as stored once and answer with them from then on.
    const std::string values = upload.substr(UploadLength - ReplyLength);
    EXPECT_EQ(rig.out.stored, std::vector<std::string>{values});

    rig.out.sent.clear();
    rig.Feed(Request, 500);
    EXPECT_EQ(rig.out.Out(), Ack + values);
}

TEST(SimDevice, ReportsTheProbeResetsStrayBytesAndEachChangeOfTheLine) {
    TRig rig;
    rig.Feed(std::string(1, static_cast<char>(ProbeByte)), 0, DeviceLine(2400));
    rig.Feed("\xF9\xF9\x42", 10);
    rig.Feed(Request, 20);
    // A change of the line is reported before the byte that showed it: once for the probe at 2400,
    // once for the first reset on the default line, and not for the later bytes on that same line.
    EXPECT_EQ(rig.out.events, (std::vector<std::string>{"lines", "probe", "lines", "reset", "reset",
                                                        "byte", "request"}));
    EXPECT_EQ(rig.out.lastFields["probe"], "\"speed\":2400");
    EXPECT_EQ(rig.out.lastFields["reset"], "\"count\":2");
    EXPECT_EQ(rig.out.lastFields["byte"], "\"value\":66");
    EXPECT_EQ(rig.out.Out(), Ack + ReplyValues(FactoryDevice()));  // the probe is not answered
}

TEST(SimDevice, AnUploadThatStopsIsGivenUpAfterTwoSecondsAndAFreshOneTaken) {
    TRig rig;
    const std::string upload = AnUpload();
    // 0xFA and five of the 18 bytes, all at 0 ms, leave the upload open with its deadline at 2000
    // ms.
    rig.Feed(Start + upload.substr(0, 5), 0);
    EXPECT_EQ(rig.device.NextTick(), TRig::Start + UploadGiveUp);
    // One millisecond early nothing may happen; at exactly 2000 ms the upload is given up, so the
    // limit itself counts as expired.
    rig.Tick(1999);
    EXPECT_EQ(rig.out.Count("upload-incomplete"), 0);
    rig.Tick(2000);
    EXPECT_EQ(rig.out.Count("upload-incomplete"), 1);
    EXPECT_EQ(rig.out.lastFields["upload-incomplete"],
              "\"bytes\":" + JsonBytes(upload.substr(0, 5)));
    // The largest time point stands for no deadline: with the upload dropped there is nothing left
    // to tick for.
    EXPECT_EQ(rig.device.NextTick(), Clock::time_point::max());
    // A request after the given-up upload is a request again.
    rig.out.sent.clear();
    rig.Feed(Request, 2100);
    // The factory values come back, so the five bytes of the broken upload have changed nothing.
    EXPECT_EQ(rig.out.Out(), Ack + ReplyValues(FactoryDevice()));
}

TEST(SimDevice, NoiseNeverHoldsAnAcknowledge) {
    // The noise case below finds the start of the reply by the first acknowledge byte, which works
    // only if noise never contains one.
    for (long n = 0; n < 1024; ++n) ASSERT_NE(NoiseByte(n), static_cast<char>(Acknowledge)) << n;
}

// Each fault: how it is set, what the program sends (with times), and what the
// device must have done.
struct TFaultCase {
    const char* name;
    // Runs on a copy of the factory settings before the device is built from them.
    std::function<void(TDeviceSettings&)> set;
    std::function<void(TRig&)> script;
    // Gets the rig as const, so lastFields is read with at(), which throws if no event of that
    // kind came, where [] would need to add an entry.
    std::function<void(const TRig&)> check;
};

const std::string Values = ReplyValues(FactoryDevice());

// Sends 0xFA at ms and byte i at ms + 1 + i, so the 18th byte arrives at ms + 18. The busy case
// counts from that time.
void UploadAt(TRig& rig, long long ms) {
    rig.Feed(Start, ms);
    const std::string upload = AnUpload();
    for (size_t i = 0; i < upload.size(); ++i)
        rig.Feed(upload.substr(i, 1), ms + 1 + static_cast<long long>(i));
}

const TFaultCase FaultCases[] = {
    {"no reply", [](TDeviceSettings& s) { s.noReply = true; }, [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         EXPECT_TRUE(r.out.sent.empty());
         // The request is still received and reported; only the answer is missing.
         EXPECT_EQ(r.out.Count("request"), 1);
     }},
    {"delay", [](TDeviceSettings& s) { s.delayMs = 300; }, [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         ASSERT_EQ(r.out.sent.size(), 1u);
         EXPECT_EQ(r.out.sent[0].afterMs, 300);
         EXPECT_EQ(r.out.Out(), Ack + Values);
     }},
    {"split with pauses",
     [](TDeviceSettings& s) {
         // The reply has 12 bytes, the acknowledge and 11 values. Pieces of 4 and 3 leave 5, which
         // go as a last piece of their own. The delay counts once and the pause before each later
         // piece: 50, 150 and 250 ms.
         s.split = {4, 3};
         s.pauseMs = 100;
         s.delayMs = 50;
     },
     [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         ASSERT_EQ(r.out.sent.size(), 3u);
         EXPECT_EQ(r.out.sent[0].bytes.size(), 4u);
         EXPECT_EQ(r.out.sent[1].bytes.size(), 3u);
         EXPECT_EQ(r.out.sent[2].bytes.size(), 5u);
         EXPECT_EQ(r.out.sent[0].afterMs, 50);
         EXPECT_EQ(r.out.sent[1].afterMs, 150);
         EXPECT_EQ(r.out.sent[2].afterMs, 250);
         EXPECT_EQ(r.out.Out(), Ack + Values);
     }},
    {"split longer than the reply",
     [](TDeviceSettings& s) {
         // The first piece takes 5 of the 12 bytes, the second asks for 20 and gets the 7 left,
         // and the third finds nothing, so no empty send may follow.
         s.split = {5, 20, 3};
     },
     [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         ASSERT_EQ(r.out.sent.size(), 2u);
         EXPECT_EQ(r.out.Out(), Ack + Values);
     }},
    {"noise before the reply", [](TDeviceSettings& s) { s.noise = 5; },
     [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         const std::string out = r.out.Out();
         ASSERT_EQ(out.size(), 5u + 1 + ReplyLength);
         // find gives the first match, so position 5 also shows that the five noise bytes hold no
         // acknowledge.
         EXPECT_EQ(out.find(static_cast<char>(Acknowledge)), 5u);
         EXPECT_EQ(out.substr(5), Ack + Values);
     }},
    {"flood instead of the reply",
     [](TDeviceSettings& s) {
         s.flood = 100000;
         s.delayMs = 40;
     },
     [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         EXPECT_TRUE(r.out.sent.empty());
         EXPECT_EQ(r.out.flood, 100000);
         EXPECT_EQ(r.out.floodAfterMs, 40);
     }},
    {"double acknowledge", [](TDeviceSettings& s) { s.doubleAck = true; },
     [](TRig& r) { UploadAt(r, 0); },
     [](const TRig& r) {
         // 0xFA and the first 17 bytes cause one send each, and both acknowledges of a pair go in
         // that one send.
         ASSERT_EQ(r.out.sent.size(), 18u);
         for (const TSent& s : r.out.sent) EXPECT_EQ(s.bytes, Acks(2));
     }},
    {"acknowledge limit", [](TDeviceSettings& s) { s.ackLimit = 3; },
     [](TRig& r) { UploadAt(r, 0); },
     [](const TRig& r) {
         EXPECT_EQ(r.out.Out(), Acks(3));
         EXPECT_EQ(r.out.Count("upload"), 1);  // it still takes the bytes
     }},
    {"slow acknowledges", [](TDeviceSettings& s) { s.ackWaitMs = 150; },
     [](TRig& r) { UploadAt(r, 0); },
     [](const TRig& r) {
         ASSERT_EQ(r.out.sent.size(), 18u);
         // Each wait counts from the byte acknowledged, so the waits do not add up over the
         // upload.
         for (const TSent& s : r.out.sent) EXPECT_EQ(s.afterMs, 150);
     }},
    {"stores a byte wrong", [](TDeviceSettings& s) { s.storeWrong = 5; },
     [](TRig& r) {
         UploadAt(r, 0);
         r.out.sent.clear();
         r.Feed(Request, 1000);
     },
     [](const TRig& r) {
         std::string expected = AnUpload().substr(UploadLength - ReplyLength);
         // storeWrong counts from 1, so 5 is index 4 of the reply values, and the byte is stored
         // one higher. The sum is an int, hence the cast back.
         expected[4] = static_cast<char>(expected[4] + 1);
         EXPECT_EQ(r.out.Out(), Ack + expected);
         EXPECT_EQ(r.out.stored, std::vector<std::string>{expected});
         EXPECT_EQ(r.out.lastFields.at("stored-wrong"), "\"byte\":5");
     }},
    {"silent after an upload", [](TDeviceSettings& s) { s.silentAfterUpload = true; },
     [](TRig& r) {
         r.Feed(Request, 0);  // answered before
         UploadAt(r, 100);
         r.out.sent.clear();
         // Almost five seconds after the upload, to show lasting silence and not a short pause for
         // storing.
         r.Feed(Request, 5000);
     },
     [](const TRig& r) { EXPECT_TRUE(r.out.sent.empty()); }},
    {"busy storing", [](TDeviceSettings& s) { s.storeTimeMs = 500; },
     [](TRig& r) {
         UploadAt(r, 0);  // the last byte at 18 ms
         r.out.sent.clear();
         r.Feed(Request, 517);  // 499 ms after it: still storing
         r.Feed(Request, 518);  // 500 ms after: answered
     },
     [](const TRig& r) {
         ASSERT_EQ(r.out.sent.size(), 1u);
         // Both requests would get the same bytes, so the time tells which one was answered: 18 +
         // 500 = 518 ms, the first moment the device is free again.
         EXPECT_EQ(r.out.sent[0].atMs, 518);
     }},
    // The acknowledge of the last byte comes between the next request and its reply,
    // once: the request after holds the reply alone.
    {"late acknowledge", [](TDeviceSettings& s) { s.lateAck = true; },
     [](TRig& r) {
         r.Feed(Request, 0);  // before an upload: nothing is owed
         UploadAt(r, 100);
         r.out.sent.clear();
         r.Feed(Request, 1000);
         r.Feed(Request, 2000);
     },
     [](const TRig& r) {
         const std::string stored = AnUpload().substr(UploadLength - ReplyLength);
         // The request at 1000 ms causes two sends, the owed acknowledge alone and then the reply;
         // the one at 2000 ms causes the reply only.
         ASSERT_EQ(r.out.sent.size(), 3u);
         EXPECT_EQ(r.out.sent[0].bytes, Ack);
         EXPECT_EQ(r.out.sent[0].atMs, 1000);
         EXPECT_EQ(r.out.Out(), Ack + Ack + stored + Ack + stored);
     }},
    {"vanishes mid-upload", [](TDeviceSettings& s) { s.vanishAfter = 4; },
     [](TRig& r) {
         r.Feed(Start, 0);
         // The whole upload is fed although the device goes after three of its bytes: vanishAfter
         // counts 0xFA too, and the other 15 must cause nothing.
         r.Feed(AnUpload(), 1);
     },
     [](const TRig& r) {
         EXPECT_EQ(r.out.unplugged, 1);
         EXPECT_EQ(r.out.Out(), Acks(4));  // 0xFA and three bytes, nothing after
         EXPECT_EQ(r.out.lastFields.at("upload-incomplete"),
                   "\"bytes\":" + JsonBytes(AnUpload().substr(0, 3)));
         // The order matters: the broken upload is reported before the device is gone.
         const std::vector<std::string> tail(r.out.events.end() - 2, r.out.events.end());
         EXPECT_EQ(tail, (std::vector<std::string>{"upload-incomplete", "vanish"}));
         EXPECT_TRUE(r.device.Unplugged());
     }},
    {"replies together, once released", [](TDeviceSettings& s) { s.together = true; },
     [](TRig& r) {
         r.Feed(Request, 0);
         // Checked here and not in check, because the held state is over once ReleaseReply has
         // run.
         EXPECT_TRUE(r.device.ReplyHeld());
         EXPECT_TRUE(r.out.sent.empty());
         r.device.ReleaseReply();
         r.Feed(Request, 100);  // later requests at once
     },
     [](const TRig& r) {
         EXPECT_EQ(r.out.Out(), Ack + Values + Ack + Values);
         EXPECT_FALSE(r.device.WaitsForOthers());
     }},
    {"reply given exactly",
     [](TDeviceSettings& s) {
         // The length is given because the text holds zero bytes: without it the string would end
         // before the first of them, after two bytes.
         s.reply = std::string("\x84\x04\x00\x00\x31\x31\x32\x01\x01\x00\x01", 11);
     },
     [](TRig& r) { r.Feed(Request, 0); },
     [](const TRig& r) {
         EXPECT_EQ(r.out.Out(),
                   Ack + std::string("\x84\x04\x00\x00\x31\x31\x32\x01\x01\x00\x01", 11));
     }},
};

TEST(SimDevice, Faults) {
    for (const TFaultCase& c : FaultCases) {
        // Names the case in each failure. A failed ASSERT leaves only the lambda it stands in, so
        // the cases after it still run.
        SCOPED_TRACE(c.name);
        TDeviceSettings settings = FactoryDevice();
        c.set(settings);
        TRig rig(settings);
        c.script(rig);
        c.check(rig);
    }
}

}  // namespace
