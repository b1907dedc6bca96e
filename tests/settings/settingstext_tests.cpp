// A receiver's settings in the page's words.
#include <gtest/gtest.h>

#include "bytes.h"
#include "records.h"
#include "settingstext.h"

// The first half compares the whole text, so it fixes the wording, the order and the separators
// together. The second half looks for parts in the text of a record with other settings, so only
// the items it names are checked there.
TEST(DescribeSettings, TheFactoryPresetInThePagesOrder) {
    EXPECT_EQ(DescribeSettings(FactoryRecord()),
              "Receiver number 1; Line 1 number 1; Line 2 number 2; Caller ID to PC off; "
              "Caller ID to printer off; Caller ID for all events off; Heartbeat on; "
              "Active buzzer off; Wait 5 seconds after off hook off; Start handshake with 1400 Hz; "
              "Listen-in code (None); Acknowledge delay 1; Number of ring 1; "
              "Output To PC format KOVA; Send year off; Sescoa SS instead of 4x2 Check Sum off; "
              "3x2 instead of 4x1 off; Clear zero in accounts off; Compress Extended off");

    TMorvenix central = FactoryRecord();
    // The presets come first, because they may write any setting and the two bytes set below must
    // survive them.
    ApplyPresets(central, true, false);
    central.ListenInDigit = 'A';
    // The factory text ends at Compress Extended, so a zero here adds nothing. With 0x5A an item
    // follows the page's last one.
    central.EchoByte = 0x5A;
    const std::string text = DescribeSettings(central);
    // Each part but the last is closed in by separators, so that it matches a whole item and not
    // the start of a longer one.
    for (const char* part :
         {"; Caller ID to PC on;", "; Start handshake with Contact Id;", "; Listen-in code A;",
          "; Acknowledge delay 4;",
          "; Output To PC format Sur-Gard (Radionics 6500) + Send Date & Time; Send year on;",
          "; Compress Extended on; Setting byte not on the page 0x5A"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

TEST(DescribeChanges, Cases) {
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas capture nothing, so a case can change the record
        // only through its argument.
        void (*change)(TMorvenix&);
        const char* expected;
    } cases[] = {
        {"nothing", [](TMorvenix&) {}, "no change"},
        {"handshake and rings",
         [](TMorvenix& r) {
             // Codes count from 1 in the order of the page's list, so 3 is its third entry,
             // Contact Id, and the factory's 1400 Hz is code 1.
             r.HandshakeCode = 3;
             r.RingCount = 3;
         },
         "Start handshake with 1400 Hz \u2192 Contact Id; Number of ring 1 \u2192 3"},
        // What a save run does to a record besides its settings: none is a change.
        {"link fields, clock and option bytes",
         [](TMorvenix& r) {
             r.Found = 1;
             r.DiscoveryOrder = 0;
             r.LinkBuffer = std::string("\x0e\x07\x09\x03\x05\x09\xfe", 7);
             r.OptionByte1 = 0x84;
             r.OptionByte2 = 0x04;
             r.CallerIdPcSurGard = 1;
             r.Uploading = 1;
             r.Slot = 3;
         },
         "no change"},
        {"no listen-in code written as a space", [](TMorvenix& r) { r.ListenInDigit = ' '; },
         "no change"},
        {"listen-in code", [](TMorvenix& r) { r.ListenInDigit = '7'; },
         "Listen-in code (None) \u2192 7"},
        {"ADEMCO 685",
         [](TMorvenix& r) {
             // KOVA and ADEMCO 685 both have SurGard at 0, and SendDateTime tells them apart. The
             // heartbeat comes first in the text because the items keep the page's order, not that
             // of the assignments.
             r.SendDateTime = 0;
             r.Heartbeat = 0;
         },
         "Heartbeat on \u2192 off; Output To PC format KOVA \u2192 ADEMCO 685"},
        {"Sur-Gard without date and time", [](TMorvenix& r) { r.SurGard = 1, r.SendDateTime = 0; },
         "Output To PC format KOVA \u2192 Sur-Gard (Radionics 6500)"},
        {"check boxes",
         [](TMorvenix& r) {
             r.CallerIdPrinter = 1;
             r.WaitAfterOffHook = 1;
             r.Format3x2 = 1;
         },
         "Caller ID to printer off \u2192 on; Wait 5 seconds after off hook off \u2192 on; "
         "3x2 instead of 4x1 off \u2192 on"},
        // Bytes no list entry stands for, as a file or a receiver may hold them.
        {"bytes the page cannot show",
         [](TMorvenix& r) {
             // The list has upper-case digits, so 'b' is given as its byte, 0x62. Handshake codes
             // start at 1 and delays end at 9, which leaves 0 and 10 without a name.
             r.ReceiverDigit = 'b';
             r.HandshakeCode = 0;
             r.AckDelayCode = 10;
         },
         "Receiver number 1 \u2192 byte 0x62; Start handshake with 1400 Hz \u2192 byte 0x00; "
         "Acknowledge delay 1 \u2192 byte 0x0A"},
        {"settings no control shows",
         [](TMorvenix& r) {
             r.EchoByte = 0x21;
             r.EchoBit = 1;
         },
         "Setting byte not on the page 0x00 \u2192 0x21; Option bit not on the page off \u2192 on"},
    };
    for (const Case& c : cases) {
        TMorvenix after = FactoryRecord();
        // A fresh record for each case, so no change carries over into the next.
        c.change(after);
        EXPECT_EQ(DescribeChanges(FactoryRecord(), after), c.expected) << c.name;
    }
}

// What a receiver reports against what its upload carried: every bit counts,
// said in the page's words where a setting shows it, as its byte and bit where
// none does.
TEST(DescribeReadBack, Cases) {
    const TMorvenix factory = FactoryRecord();
    // Indexes 4 to 6 are the receiver and line digits, 9 the listen-in code and 10 the number of
    // rings.
    const std::string sent = Bytes({0x84, 0x04, 0x00, 0x00, '1', '1', '2', 1, 1, ' ', 1});
    // Sur-Gard with caller ID to PC: bits 0x20 and 0x10 of option byte 2.
    const std::string surGard = Bytes({0x85, 0x34, 0x00, 0x00, '1', '1', '2', 1, 1, ' ', 1});
    struct Case {
        const char* name;
        std::string sent;
        // Indexes count from 0, so option byte 2 is index 1. Sent 0x34 and reported 0x64 differ in
        // 0x50: bit 0x40 came on and bit 0x10 went off, and as the caller ID settings read the
        // same, the bits themselves are named.
        std::vector<std::pair<size_t, uint8_t>> reported;  // byte, value
        const char* expected;
    } cases[] = {
        {"the same", sent, {}, "no change"},
        {"number of rings", sent, {{10, 3}}, "Number of ring 1 \u2192 reports 3"},
        {"the unused bit of option byte 2",
         sent,
         {{1, 0x05}},
         "Option byte 2 bit 0x01 0 \u2192 reports 1"},
        {"the always-one bit", sent, {{1, 0x00}}, "Option byte 2 bit 0x04 1 \u2192 reports 0"},
        {"other bits of option byte 3 beside 3x2",
         sent,
         {{2, 0x81}},
         "3x2 instead of 4x1 off \u2192 reports on; Option byte 3 bit 0x80 0 \u2192 reports 1"},
        {"no listen-in code as 0x00, sent as a space", sent, {{9, 0x00}}, NoChange},
        {"no listen-in code as 0x00 beside a ring count that differs",
         sent,
         {{9, 0x00}, {10, 4}},
         "Number of ring 1 \u2192 reports 4"},
        // Caller ID to PC and for all events reads the same from 0x60 as from 0x30.
        {"caller ID bits that read the same",
         surGard,
         {{1, 0x64}},
         "Option byte 2 bit 0x40 0 \u2192 reports 1; Option byte 2 bit 0x10 1 \u2192 reports 0"},
        {"one of them with a setting that shows",
         surGard,
         {{1, 0x24}, {10, 2}},
         "Caller ID to PC on \u2192 reports off; Number of ring 1 \u2192 reports 2"},
    };
    for (const Case& c : cases) {
        std::string reported = c.sent;
        // The index must lie within the eleven bytes sent, as operator[] checks nothing. The cast
        // is for values above 0x7F, such as 0x81.
        for (const auto& [at, value] : c.reported) reported[at] = static_cast<char>(value);
        EXPECT_EQ(DescribeReadBack(factory, c.sent, reported), c.expected) << c.name;
    }
}
