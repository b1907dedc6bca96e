#include <gtest/gtest.h>

#include "bytes.h"
#include "messages.h"
#include "upload.h"

namespace {

TMorvenix Factory() {
    TMorvenix record;
    ApplyPresets(record, false, true);
    record.Slot = 1;
    return record;
}

TMorvenix Decoded(const std::string& reply) {
    TMorvenix record = Factory();
    record.LinkBuffer = reply;
    DecodeReply(record);
    return record;
}

// 5 March 2009, a Thursday, at 14:07:09.500.
void FixedDate(TClockDate& d) {
    d = {2009, 3, 5, 4};
}
void FixedTime(TClockTime& t) {
    t = {14, 7, 9, 500};
}
const TClock Fixed{FixedDate, FixedTime};

}  // namespace

TEST(DecodeReply, FillsTheRecordAndLeavesP11Behind) {
    const TMorvenix r =
        Decoded(Bytes({0xFF, 0xEB, 0xFF, 0x42, 'A', '3', '4', 5, 6, 'C', 3, 0x77, 0x78}));
    EXPECT_EQ(r.OptionByte1, 0xFF);
    EXPECT_EQ(r.OptionByte2, 0xEB);
    EXPECT_EQ(r.OptionByte3, 0xFF);
    for (uint8_t flag : {r.Heartbeat, r.ClearZero, r.SendYear, r.CompressExtended, r.BuzzerActive,
                         r.SendDateTime, r.EchoBit, r.SurGard, r.CallerIdPrinter, r.CallerIdPc,
                         r.CallerIdAll, r.SescoaSs, r.WaitAfterOffHook, r.AlwaysOne, r.Format3x2}) {
        EXPECT_EQ(flag, 1);
    }
    EXPECT_EQ(r.CallerIdPcSurGard, 0);
    EXPECT_EQ(r.EchoByte, 0x42);
    EXPECT_EQ(r.ReceiverDigit, 'A');
    EXPECT_EQ(r.Line1Digit, '3');
    EXPECT_EQ(r.Line2Digit, '4');
    EXPECT_EQ(r.AckDelayCode, 5);
    EXPECT_EQ(r.HandshakeCode, 6);
    EXPECT_EQ(r.ListenInDigit, 'C');
    EXPECT_EQ(r.RingCount, 3);
    EXPECT_EQ(r.LinkBuffer, Bytes({3, 0x77, 0x78}));
}

TEST(DecodeReply, BitCases) {
    // P2 = 0x10 is caller ID to PC in the Sur-Gard format: both options on.
    TMorvenix r = Decoded(Bytes({0x84, 0x10, 0, 0, '1', '1', '2', 1, 1, 0, 1}));
    EXPECT_EQ(r.CallerIdPc, 1);
    EXPECT_EQ(r.CallerIdAll, 1);
    EXPECT_EQ(r.CallerIdPcSurGard, 0);
    EXPECT_EQ(r.LinkBuffer, Bytes({1}));

    // P1 = 0 clears heartbeat and date-and-time even on a factory record: ADEMCO 685.
    r = Decoded(Bytes({0x00, 0x00, 0, 0, '1', '1', '2', 1, 1, 0x20, 1}));
    EXPECT_EQ(r.Heartbeat, 0);
    EXPECT_EQ(r.SendDateTime, 0);
    EXPECT_EQ(r.SurGard, 0);
    EXPECT_EQ(r.AlwaysOne, 1);
    EXPECT_EQ(r.ListenInDigit, 0x20);
}

TEST(EncodeUpload, FactoryPresetWithAFixedClock) {
    TMorvenix r = Factory();
    r.EchoByte = 0x5C;
    r.LinkBuffer = "left over";
    EncodeUpload(r, Fixed);
    EXPECT_EQ(r.LinkBuffer, Bytes({14, 7, 9, 3, 5, 9, 0xFE, 0x84, 0x04, 0x00, 0x5C, '1', '1', '2',
                                   1, 1, 0x00, 1}));
    EXPECT_EQ(r.OptionByte1, 0x84);
    EXPECT_EQ(r.OptionByte2, 0x04);
    EXPECT_EQ(r.OptionByte3, 0x00);
}

TEST(EncodeUpload, YearWithinTheCentury) {
    struct Case {
        uint16_t year;
        int expected;
    } cases[] = {{2003, 3}, {2024, 24}, {1999, 99}, {2100, 0}};
    for (const Case& c : cases) {
        static uint16_t year;
        year = c.year;
        TClock clock{[](TClockDate& d) { d = {year, 1, 2, 0}; }, FixedTime};
        TMorvenix r = Factory();
        EncodeUpload(r, clock);
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[5]), c.expected) << c.year;
    }
}

TEST(EncodeUpload, Rewrites) {
    struct Case {
        const char* name;
        uint8_t surGard, sendDateTime, heartbeat, callerPc, callerAll;
        int optionByte1, optionByte2;
        uint8_t heartbeatAfter, callerPcAfter, callerAllAfter;
    } cases[] = {
        // Sur-Gard, caller ID to PC on: sent as 0x20 | 0x10, kept as "all events".
        {"SurGard PC", 1, 1, 1, 1, 0, 0x85, 0x34, 1, 0, 1},
        // Sur-Gard, only "all events": not sent and cleared.
        {"SurGard all", 1, 1, 1, 0, 1, 0x85, 0x04, 1, 0, 0},
        // Sur-Gard without date and time keeps its heartbeat.
        {"SurGard no date", 1, 0, 1, 0, 0, 0x81, 0x04, 1, 0, 0},
        // ADEMCO 685 never sends a heartbeat, and forgets it.
        {"ADEMCO", 0, 0, 1, 1, 1, 0x00, 0x64, 0, 1, 1},
        // KOVA sends caller-ID bits as they are.
        {"KOVA", 0, 1, 1, 1, 1, 0x84, 0x64, 1, 1, 1},
    };
    for (const Case& c : cases) {
        TMorvenix r = Factory();
        r.SurGard = c.surGard;
        r.SendDateTime = c.sendDateTime;
        r.Heartbeat = c.heartbeat;
        r.CallerIdPc = c.callerPc;
        r.CallerIdAll = c.callerAll;
        EncodeUpload(r, Fixed);
        ASSERT_EQ(r.LinkBuffer.size(), 18u) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[7]), c.optionByte1) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[8]), c.optionByte2) << c.name;
        EXPECT_EQ(r.Heartbeat, c.heartbeatAfter) << c.name;
        EXPECT_EQ(r.CallerIdPc, c.callerPcAfter) << c.name;
        EXPECT_EQ(r.CallerIdAll, c.callerAllAfter) << c.name;
    }
}

TEST(EncodeUpload, DecodingTheUploadGivesBackTheSurGardCallerId) {
    TMorvenix r = Factory();
    r.SurGard = 1;
    r.CallerIdPc = 1;
    EncodeUpload(r, Fixed);
    TMorvenix back = Decoded(r.LinkBuffer.substr(7));
    EXPECT_EQ(back.CallerIdPc, 1);
    EXPECT_EQ(back.CallerIdAll, 1);
}

TEST(EncodeUpload, AlwaysEighteenBytes) {
    TMorvenix r;  // all zero, as from an empty slot of a file
    r.ListenInDigit = 0;
    EncodeUpload(r, Fixed);
    EXPECT_EQ(r.LinkBuffer.size(), 18u);
    r.HandshakeCode = 200;
    r.SendDateTime = 7;  // nonsense from a file: not a 1, so no bit
    EncodeUpload(r, Fixed);
    EXPECT_EQ(r.LinkBuffer.size(), 18u);
    EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[15]), 200);
}
