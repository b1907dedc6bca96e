/*
 * Checks how a receiver's settings are read from a reply and written into an upload, with no port
 * involved: the bytes pass in and out through the record's LinkBuffer. DecodeReply turns an
 * eleven-byte reply, without its leading acknowledge, into fields. EncodeUpload goes the other way
 * and puts seven clock bytes in front of the same eleven-byte layout. It also rewrites some fields
 * of the record it is given, so the tests look at the record after the call as well as at the
 * bytes. SettingsAsSent gives the effect of an upload in a copy instead.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "bytes.h"
#include "messages.h"
#include "recordfields.h"
#include "records.h"
#include "upload.h"

namespace {

// The factory record of the first port's receiver.
TMorvenix Factory() {
    TMorvenix record = FactoryRecord();
    record.Slot = 1;
    return record;
}

// Decodes into a factory record, where heartbeat, date and time and AlwaysOne are already on. A
// flag found at 1 afterwards may therefore come from the preset and not from the reply. The reply
// starts at its first option byte, with no 0x06 in front.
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
    // The half second must not round the time up: the uploads below expect 9 seconds.
    t = {14, 7, 9, 500};
}
// With this clock the first seven upload bytes are known: 14, 7, 9 for the time, 3 and 5 for month
// and day, 9 for the year within the century, then 0xFE.
const TClock Fixed{FixedDate, FixedTime};

std::vector<int> Ints(const std::string& bytes) {
    std::vector<int> out;
    // Going through uint8_t keeps bytes from 0x80 up positive where char is signed: 0xFE becomes
    // 254, not -2, and so equals the int written in the tables.
    for (char c : bytes) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// Compares whole words, because some field names contain others: a substring search for SurGard
// would also hit CallerIdPcSurGard. An empty list names nothing.
bool Names(const std::string& list, const std::string& name) {
    std::istringstream words(list);
    for (std::string word; words >> word;)
        if (word == name) return true;
    return false;
}

}  // namespace

// The reply is two bytes longer than the eleven that are decoded, to show what happens to the
// surplus.
TEST(DecodeReply, FillsTheRecordAndLeavesP11Behind) {
    const TMorvenix r =
        Decoded(Bytes({0xFF, 0xEB, 0xFF, 0x42, 'A', '3', '4', 5, 6, 'C', 3, 0x77, 0x78}));
    EXPECT_EQ(r.OptionByte1, 0xFF);
    EXPECT_EQ(r.OptionByte2, 0xEB);
    EXPECT_EQ(r.OptionByte3, 0xFF);
    // 0xEB leaves bits 0x10 and 0x04 of the second option byte clear. AlwaysOne is expected to be
    // 1 all the same, since decoding does not take it from bit 0x04.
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
    // The ring count is read but not removed: ten of the thirteen bytes are gone, and the eleventh
    // stays in front of the two surplus ones. Code that reuses the buffer after a decode has to
    // reckon with that byte.
    EXPECT_EQ(r.LinkBuffer, Bytes({3, 0x77, 0x78}));
}

TEST(DecodeReply, BitCases) {
    // P2 = 0x10 is caller ID to PC in the Sur-Gard format: both options on.
    TMorvenix r = Decoded(Bytes({0x84, 0x10, 0, 0, '1', '1', '2', 1, 1, 0, 1}));
    EXPECT_EQ(r.CallerIdPc, 1);
    EXPECT_EQ(r.CallerIdAll, 1);
    EXPECT_EQ(r.CallerIdPcSurGard, 0);
    // A reply of exactly eleven bytes leaves one byte behind, not an empty buffer.
    EXPECT_EQ(r.LinkBuffer, Bytes({1}));

    // P1 = 0 clears heartbeat and date-and-time even on a factory record: ADEMCO 685.
    r = Decoded(Bytes({0x00, 0x00, 0, 0, '1', '1', '2', 1, 1, 0x20, 1}));
    EXPECT_EQ(r.Heartbeat, 0);
    EXPECT_EQ(r.SendDateTime, 0);
    EXPECT_EQ(r.SurGard, 0);
    EXPECT_EQ(r.AlwaysOne, 1);
    EXPECT_EQ(r.ListenInDigit, 0x20);
}

// Each option bit alone, decoded into a record whose flags are all 0 (the bit sets
// the fields named) and into one whose flags are all 1 (only the assigned heartbeat
// and date-and-time flags can go back to 0). AlwaysOne comes out 1 from both.
TEST(DecodeReply, EachOptionBitAlone) {
    // The lists hold field names separated by spaces. setFromZeros leaves out AlwaysOne, which the
    // check below adds to every row. The option bytes are ints so that they print as hex numbers
    // and not as characters.
    struct Case {
        int p1, p2, p3;
        const char* setFromZeros;
        const char* clearedFromOnes;
    } cases[] = {
        // clang-format off
        {0x00, 0x00, 0x00, "",                         "Heartbeat SendDateTime"},
        {0x80, 0x00, 0x00, "Heartbeat",                "SendDateTime"},
        {0x40, 0x00, 0x00, "ClearZero",                "Heartbeat SendDateTime"},
        {0x20, 0x00, 0x00, "SendYear",                 "Heartbeat SendDateTime"},
        {0x10, 0x00, 0x00, "CompressExtended",         "Heartbeat SendDateTime"},
        {0x08, 0x00, 0x00, "BuzzerActive",             "Heartbeat SendDateTime"},
        {0x04, 0x00, 0x00, "SendDateTime",             "Heartbeat"},
        {0x02, 0x00, 0x00, "EchoBit",                  "Heartbeat SendDateTime"},
        {0x01, 0x00, 0x00, "SurGard",                  "Heartbeat SendDateTime"},
        {0x00, 0x80, 0x00, "CallerIdPrinter",          "Heartbeat SendDateTime"},
        {0x00, 0x40, 0x00, "CallerIdPc",               "Heartbeat SendDateTime"},
        {0x00, 0x20, 0x00, "CallerIdAll",              "Heartbeat SendDateTime"},
        {0x00, 0x10, 0x00, "CallerIdPc CallerIdAll",   "Heartbeat SendDateTime"},
        {0x00, 0x08, 0x00, "SescoaSs",                 "Heartbeat SendDateTime"},
        {0x00, 0x04, 0x00, "",                         "Heartbeat SendDateTime"},
        {0x00, 0x02, 0x00, "WaitAfterOffHook",         "Heartbeat SendDateTime"},
        {0x00, 0x01, 0x00, "",                         "Heartbeat SendDateTime"},
        {0x00, 0x00, 0x01, "Format3x2",                "Heartbeat SendDateTime"},
        {0x00, 0x00, 0xFE, "",                         "Heartbeat SendDateTime"},
        // clang-format on
    };
    for (const Case& c : cases) {
        for (uint8_t before : {0, 1}) {
            TMorvenix r = Factory();
            // Only the option flags are preset. The digits and codes keep their factory values
            // until the decode overwrites them.
            for (const TNamedField& f : RecordFields)
                if (IsOptionFlag(f)) r.*f.field = before;
            r.LinkBuffer = Bytes({c.p1, c.p2, c.p3, 0x42, 'A', '3', '4', 5, 6, 'C', 3});
            DecodeReply(r);
            std::ostringstream row;
            row << std::hex << "P1..P3 " << c.p1 << " " << c.p2 << " " << c.p3 << ", flags were "
                << int{before} << ": ";
            for (const TNamedField& f : RecordFields) {
                if (!IsOptionFlag(f)) continue;
                // For P1 = 0x04, a record of zeros must end with SendDateTime and AlwaysOne at 1
                // and the other flags at 0. A record of ones must end with only Heartbeat at 0,
                // because the remaining flags are set by their bits but not cleared by a missing
                // one.
                const bool on =
                    before == 0 ? Names(c.setFromZeros, f.name) || f.field == &TMorvenix::AlwaysOne
                                : !Names(c.clearedFromOnes, f.name);
                EXPECT_EQ(r.*f.field, on ? 1 : 0) << row.str() << f.name;
            }
            // The raw bytes are stored even where no flag answers to them, as with 0xFE in the
            // third one.
            EXPECT_EQ(r.OptionByte1, c.p1) << row.str();
            EXPECT_EQ(r.OptionByte2, c.p2) << row.str();
            EXPECT_EQ(r.OptionByte3, c.p3) << row.str();
        }
    }
}

// Each settings field changed alone from one record, and the upload it gives.
// The base is KOVA without heartbeat, so that no rewrite hides a bit; the
// Sur-Gard and ADEMCO 685 rewrites have rows of their own at the end.
TEST(EncodeUpload, EachFieldAlone) {
    // An upload is 18 bytes: seven of clock, three of options, eight of values. The first row
    // changes nothing and gives the base, whose option bytes 0x04, 0x04, 0x00 come from
    // SendDateTime and AlwaysOne. Each later row is read as a difference from it.
    struct Case {
        std::vector<std::pair<const char*, int>> changes;
        std::vector<int> upload;
    } cases[] = {
        // clang-format off
        //                                            clock                      option bytes      value bytes
        {{},                                         {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"Heartbeat", 1}},                         {14, 7, 9, 3, 5, 9, 0xFE,   0x84, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"ClearZero", 1}},                         {14, 7, 9, 3, 5, 9, 0xFE,   0x44, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SendYear", 1}},                          {14, 7, 9, 3, 5, 9, 0xFE,   0x24, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"CompressExtended", 1}},                  {14, 7, 9, 3, 5, 9, 0xFE,   0x14, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"BuzzerActive", 1}},                      {14, 7, 9, 3, 5, 9, 0xFE,   0x0C, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SendDateTime", 0}},                      {14, 7, 9, 3, 5, 9, 0xFE,   0x00, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"EchoBit", 1}},                           {14, 7, 9, 3, 5, 9, 0xFE,   0x06, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SurGard", 1}},                           {14, 7, 9, 3, 5, 9, 0xFE,   0x05, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"CallerIdPrinter", 1}},                   {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x84, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"CallerIdPc", 1}},                        {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x44, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"CallerIdAll", 1}},                       {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x24, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        // Worked out afresh from the caller-ID options at every upload.
        {{{"CallerIdPcSurGard", 1}},                 {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SescoaSs", 1}},                          {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x0C, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"AlwaysOne", 0}},                         {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x00, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"WaitAfterOffHook", 1}},                  {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x06, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"Format3x2", 1}},                         {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x01, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        // Option bytes left from an earlier decode or upload are not sent.
        {{{"OptionByte1", 0xFF}},                    {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"OptionByte2", 0xFF}},                    {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"OptionByte3", 0xFF}},                    {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"Spare16", 0xFF}},                        {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"EchoByte", 0xA3}},                       {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0xA3, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"ReceiverDigit", 'E'}},                   {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, 'E', '3', '4', 5, 6, 'B', 2}},
        {{{"Line1Digit", '9'}},                      {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '9', '4', 5, 6, 'B', 2}},
        {{{"Line2Digit", 'C'}},                      {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', 'C', 5, 6, 'B', 2}},
        {{{"AckDelayCode", 9}},                      {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 9, 6, 'B', 2}},
        {{{"HandshakeCode", 7}},                     {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 7, 'B', 2}},
        {{{"ListenInDigit", 0x20}},                  {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 0x20, 2}},
        {{{"RingCount", 5}},                         {14, 7, 9, 3, 5, 9, 0xFE,   0x04, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 5}},
        // Sur-Gard: caller ID to PC goes as both caller-ID bits; "all events" alone not at all.
        {{{"SurGard", 1}, {"CallerIdPc", 1}},        {14, 7, 9, 3, 5, 9, 0xFE,   0x05, 0x34, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SurGard", 1}, {"CallerIdAll", 1}},       {14, 7, 9, 3, 5, 9, 0xFE,   0x05, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        {{{"SurGard", 1}, {"Heartbeat", 1}, {"SendDateTime", 0}},
                                                     {14, 7, 9, 3, 5, 9, 0xFE,   0x81, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        // ADEMCO 685 sends no heartbeat.
        {{{"SendDateTime", 0}, {"Heartbeat", 1}},    {14, 7, 9, 3, 5, 9, 0xFE,   0x00, 0x04, 0x00, 0x5C, '7', '3', '4', 5, 6, 'B', 2}},
        // clang-format on
    };
    for (const Case& c : cases) {
        TMorvenix r = Factory();
        r.Heartbeat = 0;
        // These eight values differ from one another, so two fields sent in each other's place
        // would show. The factory values repeat (1 and '1' occur twice or more) and would hide
        // such a swap.
        r.EchoByte = 0x5C;
        r.ReceiverDigit = '7';
        r.Line1Digit = '3';
        r.Line2Digit = '4';
        r.AckDelayCode = 5;
        r.HandshakeCode = 6;
        r.ListenInDigit = 'B';
        r.RingCount = 2;
        std::string row;
        for (const auto& [name, value] : c.changes) {
            // Changes go in after the base values and so replace them. FieldNamed gives access to
            // the field itself, so the assignment lands in the record.
            FieldNamed(r, name) = static_cast<uint8_t>(value);
            row += std::string(name) + "=" + std::to_string(value) + " ";
        }
        EncodeUpload(r, Fixed);
        EXPECT_EQ(Ints(r.LinkBuffer), c.upload) << row;
        // The record must end up with the option bytes just sent, which are upload bytes 7 to 9.
        // In the row that presets OptionByte1 to 0xFF it therefore holds 0x04 afterwards.
        EXPECT_EQ((std::vector<int>{r.OptionByte1, r.OptionByte2, r.OptionByte3}),
                  (std::vector<int>(c.upload.begin() + 7, c.upload.begin() + 10)))
            << row;
    }
}

TEST(EncodeUpload, FactoryPresetWithAFixedClock) {
    TMorvenix r = Factory();
    r.EchoByte = 0x5C;
    // The old content must be replaced, not added to: the expected buffer starts directly with the
    // hour.
    r.LinkBuffer = "left over";
    EncodeUpload(r, Fixed);
    EXPECT_EQ(r.LinkBuffer, Bytes({14, 7, 9, 3, 5, 9, 0xFE, 0x84, 0x04, 0x00, 0x5C, '1', '1', '2',
                                   1, 1, 0x00, 1}));
    // 0x84 is heartbeat (0x80) plus date and time (0x04). With date and time on and Sur-Gard off,
    // the heartbeat is kept.
    EXPECT_EQ(r.OptionByte1, 0x84);
    EXPECT_EQ(r.OptionByte2, 0x04);
    EXPECT_EQ(r.OptionByte3, 0x00);
}

// The year goes out as its remainder by 100, in one byte: 2024 gives 24, 1999 gives 99 and 2100
// gives 0.
TEST(EncodeUpload, YearWithinTheCentury) {
    struct Case {
        uint16_t year;
        int expected;
    } cases[] = {{2003, 3}, {2024, 24}, {1999, 99}, {2100, 0}};
    for (const Case& c : cases) {
        // Static, so that the lambda can read it without a capture; a lambda that captures does
        // not convert to a plain function pointer. It is set before each encode, and the lambda
        // sees the value of that row.
        static uint16_t year;
        year = c.year;
        TClock clock{[](TClockDate& d) { d = {year, 1, 2, 0}; }, FixedTime};
        TMorvenix r = Factory();
        EncodeUpload(r, clock);
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[5]), c.expected) << c.year;
    }
}

TEST(EncodeUpload, Rewrites) {
    // The first five numbers go into the record, the next two are the option bytes expected in the
    // upload, and the last three are what the record holds afterwards. SurGard = 1 selects
    // Sur-Gard; without it, SendDateTime = 1 means KOVA and 0 means ADEMCO 685.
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
        // An assertion that ends the test, because the next lines index bytes 7 and 8 and must not
        // run on a shorter buffer.
        ASSERT_EQ(r.LinkBuffer.size(), 18u) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[7]), c.optionByte1) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[8]), c.optionByte2) << c.name;
        // The rewrites reach the caller's record. In the first row CallerIdPc goes in as 1 and
        // CallerIdAll as 0, and they come out as 0 and 1, so encoding the same record again would
        // not start from the operator's choice.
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
    // Dropping the seven clock bytes leaves eleven in the layout of a reply. The second option
    // byte is 0x34, and its bit 0x10 decodes to both caller-ID options, although the encoded
    // record itself now has CallerIdPc at 0.
    TMorvenix back = Decoded(r.LinkBuffer.substr(7));
    EXPECT_EQ(back.CallerIdPc, 1);
    EXPECT_EQ(back.CallerIdAll, 1);
}

TEST(EncodeUpload, AlwaysEighteenBytes) {
    TMorvenix r;  // all zero, as from an empty slot of a file
    r.ListenInDigit = 0;
    EncodeUpload(r, Fixed);
    EXPECT_EQ(r.LinkBuffer.size(), 18u);
    // Codes are sent as they stand, with no range check: 200 must arrive unchanged.
    r.HandshakeCode = 200;
    r.SendDateTime = 7;  // nonsense from a file: not a 1, so no bit
    EncodeUpload(r, Fixed);
    // Still 18 and not 36, since the second encode starts the buffer afresh.
    EXPECT_EQ(r.LinkBuffer.size(), 18u);
    // Byte 15 is the handshake code: seven clock bytes, three option bytes, then echo byte, three
    // digits and acknowledge delay come before it. Without the cast, 200 would read as -56 where
    // char is signed.
    EXPECT_EQ(static_cast<uint8_t>(r.LinkBuffer[15]), 200);
}

TEST(SettingsAsSent, WhatTheReceiverHoldsAfterTheUpload) {
    // The last three numbers are what a read-back would show, not what EncodeUpload leaves in its
    // record. For "SurGard PC" the caller-ID pair is 1 and 1 here, but 0 and 1 in the Rewrites
    // test.
    struct Case {
        const char* name;
        uint8_t surGard, sendDateTime, heartbeat, callerPc, callerAll;
        uint8_t heartbeatAfter, callerPcAfter, callerAllAfter;
    } cases[] = {
        // Caller ID to PC in the Sur-Gard format goes out as both bits, which read
        // back as caller ID to PC for all events.
        {"SurGard PC", 1, 1, 1, 1, 0, 1, 1, 1},
        {"SurGard all", 1, 1, 1, 0, 1, 1, 0, 0},
        {"ADEMCO", 0, 0, 1, 0, 1, 0, 0, 1},
        {"KOVA", 0, 1, 1, 1, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        TMorvenix r = Factory();
        // Found, DiscoveryOrder and the buffer are not settings. They are given recognisable
        // values to show that the copy takes them over unchanged.
        r.Found = 1;
        r.DiscoveryOrder = 2;
        r.SurGard = c.surGard;
        r.SendDateTime = c.sendDateTime;
        r.Heartbeat = c.heartbeat;
        r.CallerIdPc = c.callerPc;
        r.CallerIdAll = c.callerAll;
        r.LinkBuffer = "kept";
        const TMorvenix sent = SettingsAsSent(r);
        EXPECT_EQ(sent.Heartbeat, c.heartbeatAfter) << c.name;
        EXPECT_EQ(sent.CallerIdPc, c.callerPcAfter) << c.name;
        EXPECT_EQ(sent.CallerIdAll, c.callerAllAfter) << c.name;
        // These two flags choose the format and so decide which rewrite applies; they must come
        // through unchanged themselves.
        EXPECT_EQ(sent.SurGard, c.surGard) << c.name;
        EXPECT_EQ(sent.SendDateTime, c.sendDateTime) << c.name;
        EXPECT_EQ(sent.Found, 1) << c.name;
        EXPECT_EQ(sent.DiscoveryOrder, 2) << c.name;
        EXPECT_EQ(sent.LinkBuffer, "kept") << c.name;
        // The record itself keeps what the upload would rewrite.
        EXPECT_EQ(r.Heartbeat, c.heartbeat) << c.name;
        EXPECT_EQ(r.CallerIdPc, c.callerPc) << c.name;
        EXPECT_EQ(r.CallerIdAll, c.callerAll) << c.name;
        // An encode run on this record would have left at least 0x04 here, from AlwaysOne. The 0
        // shows that the argument was not encoded in place.
        EXPECT_EQ(r.OptionByte2, 0) << c.name;
        EXPECT_EQ(r.LinkBuffer, "kept") << c.name;
    }
}
