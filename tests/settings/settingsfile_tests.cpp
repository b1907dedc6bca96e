// The settings file: its names and values are the page's, it is applied as the
// page applies edits, and every fault in it names the file and the line.
#include <gtest/gtest.h>

#include "records.h"
#include "settingsfile.h"
#include "settingstext.h"
#include "upload.h"

namespace {

// SendDateTime is part of what selects the format: 0 with SurGard off gives ADEMCO 685, where the
// factory record gives KOVA. Heartbeat is cleared as well because ADEMCO 685 sends none; left at
// 1, the record would already differ from what is uploaded, and a comparison would report a change
// that no file asked for.
TMorvenix Ademco() {
    TMorvenix record = FactoryRecord();
    record.SendDateTime = 0;
    record.Heartbeat = 0;
    return record;
}

// Sur-Gard with date and time and caller ID to PC, but not for all events.
TMorvenix CentralWorks() {
    TMorvenix record = FactoryRecord();
    // CallerIdAll is left off although Sur-Gard sends it on along with caller ID to PC. The stored
    // byte and the sent value therefore differ, which the tests of decided boxes rely on.
    ApplyPresets(record, true, false);
    return record;
}

// The Sur-Gard format in which the page locks the year. The byte is set all the same, so tests can
// tell keeping or clearing a locked year from switching one on.
TMorvenix SurGardWithoutDate() {
    TMorvenix record = FactoryRecord();
    record.SurGard = 1;
    record.SendDateTime = 0;
    record.SendYear = 1;  // shown checked, though it cannot be changed
    return record;
}

std::string RecordBytes(const TMorvenix& record) {
    uint8_t bytes[RecordSize];
    WriteRecord(record, bytes);
    // The length is given explicitly because a record holds zero bytes, and a string built from
    // the pointer alone would end at the first of them.
    return std::string(reinterpret_cast<const char*>(bytes), RecordSize);
}

// For texts that must parse. The check is EXPECT because ASSERT cannot be used in a function that
// returns a value; after a fault the test is marked failed and goes on with whatever the file
// object holds.
TSettingsFile Parsed(const std::string& text) {
    TSettingsFile file;
    std::string error;
    EXPECT_TRUE(ParseSettingsFile("s.ini", text, file, error)) << error;
    return file;
}

// What the page would collect after the file's settings for COM3; the error when
// the page cannot hold them.
std::string Apply(const std::string& text, TMorvenix& record) {
    // The two kinds of failure stay apart: a text that does not parse fails the test inside
    // Parsed, while a setting the page cannot hold comes back as the returned text. An empty
    // result means the file was accepted and the record changed in place.
    std::string error;
    if (!ApplySettingsFile(Parsed(text), "COM3", record, error)) return error;
    return {};
}

}  // namespace

TEST(SettingsFile, ReadsThePagesNamesAndValues) {
    // The whole text is compared, so the order, spelling and number of the lines all count. "Send
    // Date & Time" is "no" here although the SendDateTime byte is on: with SurGard off that byte
    // tells KOVA from ADEMCO 685 and does not show as a ticked box.
    EXPECT_EQ(SettingsFileLines(FactoryRecord()),
              "Receiver number = 1\n"
              "Line 1 number = 1\n"
              "Line 2 number = 2\n"
              "Caller ID to PC = no\n"
              "Caller ID to printer = no\n"
              "Caller ID for all events = no\n"
              "Heartbeat = yes\n"
              "Active buzzer = no\n"
              "Wait 5 seconds after off hook = no\n"
              "Start handshake with = 1400 Hz\n"
              "Listen-in code = (None)\n"
              "Acknowledge delay = 1\n"
              "Number of ring = 1\n"
              "Output To PC format = KOVA\n"
              "Send Date & Time = no\n"
              "Send year = no\n"
              "Sescoa SS instead of 4x2 Check Sum = no\n"
              "3x2 instead of 4x1 = no\n"
              "Clear zero in accounts = no\n"
              "Compress Extended = no\n");
    // A value the page cannot show is left to the receiver.
    TMorvenix odd = FactoryRecord();
    // The handshake list ends at 7, so 9 has no entry. The line is written behind a "#", which
    // makes it a comment when the file is read back, so the byte is not set from it.
    odd.HandshakeCode = 9;
    EXPECT_NE(
        SettingsFileLines(odd).find("# Start handshake with = (byte 0x09: no value of the page)"),
        std::string::npos);
}

// Each list at the ends of its entries: a byte just beyond is no value of the page,
// written as a comment and kept; a lower-case digit shows as its capital and no
// listen-in code of any kind is a space.
TEST(SettingsFile, ListsAtTheEndsOfTheirEntries) {
    struct Case {
        // A member pointer, so that one loop can put a byte into different fields of the record.
        uint8_t TMorvenix::*field;
        uint8_t reported;
        const char* line;
        // The byte after the written lines are applied again. It equals the reported one except
        // where the page has its own spelling: 'b' becomes 'B', and a listen-in code of 'a' or
        // 0x00 becomes a space.
        uint8_t applied;
    };
    const Case cases[] = {
        {&TMorvenix::RingCount, 5, "Number of ring = 5", 5},
        {&TMorvenix::RingCount, 6, "# Number of ring = (byte 0x06: no value of the page)", 6},
        {&TMorvenix::RingCount, 0, "# Number of ring = (byte 0x00: no value of the page)", 0},
        {&TMorvenix::AckDelayCode, 9, "Acknowledge delay = 9", 9},
        {&TMorvenix::AckDelayCode, 10, "# Acknowledge delay = (byte 0x0A: no value of the page)",
         10},
        {&TMorvenix::HandshakeCode, 7, "Start handshake with = Robofon", 7},
        {&TMorvenix::HandshakeCode, 8, "# Start handshake with = (byte 0x08: no value of the page)",
         8},
        {&TMorvenix::ReceiverDigit, 'F', "Receiver number = F", 'F'},
        {&TMorvenix::ReceiverDigit, 'b', "Receiver number = B", 'B'},
        {&TMorvenix::Line2Digit, 'G', "# Line 2 number = (byte 0x47: no value of the page)", 'G'},
        {&TMorvenix::ListenInDigit, 'F', "Listen-in code = F", 'F'},
        {&TMorvenix::ListenInDigit, 'a', "Listen-in code = (None)", ' '},
        {&TMorvenix::ListenInDigit, 0x00, "Listen-in code = (None)", ' '},
    };
    for (const Case& c : cases) {
        TMorvenix reported = FactoryRecord();
        reported.*c.field = c.reported;
        // The newline put before the text and before the wanted line anchors the match at a line
        // start. Without it "Number of ring = 5" could also be found inside a commented line.
        const std::string lines = SettingsFileLines(reported);
        // Whole lines: the first as well as the others.
        EXPECT_NE(("\n" + lines).find(std::string("\n") + c.line + "\n"), std::string::npos)
            << c.line << " in\n"
            << lines;
        // Starts from the reported record, not the factory one. A ring count of 6 is written as a
        // comment and so is never applied; it must still be 6 afterwards, where a factory record
        // would give 1.
        TMorvenix record = reported;
        EXPECT_EQ(Apply("[COM3]\n" + lines, record), "") << c.line;
        EXPECT_EQ(int(record.*c.field), int(c.applied)) << c.line;
    }
}

// Each box shows its own byte and the file sets that byte alone, whatever the
// order of the page.
TEST(SettingsFile, EachBoxIsItsOwnByte) {
    // Field and name are paired by hand, independently of the page's own table, so two boxes
    // swapped there show up as a change under the wrong name.
    const std::pair<uint8_t TMorvenix::*, const char*> boxes[] = {
        {&TMorvenix::CallerIdPc, "Caller ID to PC"},
        {&TMorvenix::CallerIdPrinter, "Caller ID to printer"},
        {&TMorvenix::CallerIdAll, "Caller ID for all events"},
        {&TMorvenix::Heartbeat, "Heartbeat"},
        {&TMorvenix::BuzzerActive, "Active buzzer"},
        {&TMorvenix::WaitAfterOffHook, "Wait 5 seconds after off hook"},
        {&TMorvenix::SescoaSs, "Sescoa SS instead of 4x2 Check Sum"},
        {&TMorvenix::Format3x2, "3x2 instead of 4x1"},
        {&TMorvenix::ClearZero, "Clear zero in accounts"},
        {&TMorvenix::CompressExtended, "Compress Extended"},
    };
    for (const auto& [field, name] : boxes) {
        TMorvenix flipped = FactoryRecord();
        // Flipping the factory value tests both directions: Heartbeat goes from on to off, the
        // other boxes from off to on.
        flipped.*field = flipped.*field ? 0 : 1;
        const std::string value = flipped.*field ? "yes" : "no";
        // From byte to name: one flipped byte must be described as exactly one change, under this
        // box's name.
        EXPECT_EQ(DescribeChanges(FactoryRecord(), flipped),
                  std::string(name) + (value == "yes" ? " off \u2192 on" : " on \u2192 off"));
        // From name to byte: the same change is now made through the file on a fresh record.
        // Comparing whole records afterwards also catches a box that writes a neighbour's byte.
        TMorvenix record = FactoryRecord();
        EXPECT_EQ(Apply("[COM3]\n" + std::string(name) + " = " + value + "\n", record), "") << name;
        flipped.ListenInDigit = ' ';  // the page's own way of writing no listen-in code
        EXPECT_EQ(RecordBytes(record), RecordBytes(flipped)) << name;
    }
}

// A box the output format decides is written as what is sent, with a comment that
// says why before it.
TEST(SettingsFile, SaysWhatTheFormatDecides) {
    // The record's own byte for all events is off, yet "yes" is expected: the line gives the value
    // that is sent, not the stored one.
    const std::string lines = SettingsFileLines(CentralWorks());
    EXPECT_NE(lines.find("Caller ID to PC = yes\n"
                         "Caller ID to printer = no\n"
                         "# Caller ID for all events: decided by the output format: Sur-Gard "
                         "sends it on exactly when \"Caller ID to PC\" is on\n"
                         "Caller ID for all events = yes\n"
                         "Heartbeat = yes\n"),
              std::string::npos)
        << lines;
    TMorvenix ademco = Ademco();
    // Contradicts the format on purpose. With the byte on, the "no" below can come only from the
    // format's decision.
    ademco.Heartbeat = 1;
    EXPECT_NE(SettingsFileLines(ademco).find(
                  "# Heartbeat: decided by the output format: ADEMCO 685 sends no heartbeat\n"
                  "Heartbeat = no\n"),
              std::string::npos);
    // KOVA decides none of these boxes, so no such comment may appear in a factory record's lines.
    EXPECT_EQ(SettingsFileLines(FactoryRecord()).find("decided"), std::string::npos);
}

TEST(SettingsFile, ItsOwnLinesChangeNothing) {
    TMorvenix central = FactoryRecord();
    ApplyPresets(central, true, false);
    central.ListenInDigit = 'C';
    central.CallerIdAll = 1;  // as a Sur-Gard receiver reports caller ID to PC after an upload
    // One record for each output format: KOVA, Sur-Gard with date and time, ADEMCO 685 and
    // Sur-Gard without. The last holds a locked year that is on; its line "Send year = yes" must
    // be accepted because it asks for no change.
    for (const TMorvenix& reported : {FactoryRecord(), central, Ademco(), SurGardWithoutDate()}) {
        TMorvenix record = reported;
        EXPECT_EQ(Apply("[COM3]\n" + SettingsFileLines(reported), record), "");
        EXPECT_EQ(DescribeChanges(reported, SettingsAsSent(record)), NoChange)
            << SettingsFileLines(reported);
    }
}

TEST(SettingsFile, EditsAsThePageMakesThem) {
    struct Case {
        const char* name;
        TMorvenix reported;
        std::string text;
        std::string changes;  // against what was reported, as the upload leaves it
    };
    // The expected text also lists changes the file never names. Choosing ADEMCO 685 turns the
    // heartbeat off without a Heartbeat line. In the first case [all] sets 2 rings and [com3] sets
    // 3, so a factory record goes from 1 to 3.
    const Case cases[] = {
        {"a port's section over [all], any case, a comment and spaces", FactoryRecord(),
         "# station 4\n[all]\nNumber of ring = 2\nactive BUZZER=yes\n\n[com3]\n  number of ring = "
         "3 \n",
         "Active buzzer off \u2192 on; Number of ring 1 \u2192 3"},
        {"only the port's own section", FactoryRecord(), "[COM4]\nNumber of ring = 3\n[COM3]\n",
         NoChange},
        {"ADEMCO 685 clears the heartbeat and the year", FactoryRecord(),
         "[COM3]\nSend year = no\nOutput To PC format = ADEMCO 685\n",
         "Heartbeat on \u2192 off; Output To PC format KOVA \u2192 ADEMCO 685"},
        {"Sur-Gard with date and time frees the year", Ademco(),
         "[COM3]\nOutput To PC format = Sur-Gard (Radionics 6500)\nSend Date & Time = yes\n"
         "Send year = yes\nHeartbeat = yes\n",
         "Heartbeat off \u2192 on; Output To PC format ADEMCO 685 \u2192 Sur-Gard (Radionics "
         "6500) + Send Date & Time; Send year off \u2192 on"},
        {"date and time on frees the year it kept", SurGardWithoutDate(),
         "[COM3]\nSend Date & Time = yes\n",
         "Output To PC format Sur-Gard (Radionics 6500) "
         "\u2192 Sur-Gard (Radionics 6500) + Send Date & Time"},
        {"a locked year can be cleared", SurGardWithoutDate(), "[COM3]\nSend year = no\n",
         "Send year on \u2192 off"},
        {"(None) and digits of the listen-in code", FactoryRecord(),
         "[COM3]\nListen-in code = b\nReceiver number = f\n",
         "Receiver number 1 \u2192 F; Listen-in code (None) \u2192 B"},
    };
    for (const Case& c : cases) {
        // Apply edits this copy; c.reported stays as it was, as the baseline for the comparison.
        TMorvenix record = c.reported;
        EXPECT_EQ(Apply(c.text, record), "") << c.name;
        EXPECT_EQ(DescribeChanges(c.reported, SettingsAsSent(record)), c.changes) << c.name;
    }
}

TEST(SettingsFile, RefusesWhatThePageCannotHold) {
    struct Case {
        const char* name;
        TMorvenix reported;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"heartbeat with ADEMCO 685", FactoryRecord(),
         "[COM3]\nOutput To PC format = ADEMCO 685\nHeartbeat = yes\n",
         "s.ini:3: COM3: \"Heartbeat = yes\" cannot be: it is decided by the output format: "
         "ADEMCO 685 sends no heartbeat"},
        {"caller ID for all events off with caller ID to PC in Sur-Gard", CentralWorks(),
         "[COM3]\nCaller ID for all events = no\n",
         "s.ini:2: COM3: \"Caller ID for all events = no\" cannot be: it is decided by the output "
         "format: Sur-Gard sends it on exactly when \"Caller ID to PC\" is on"},
        {"caller ID for all events alone in Sur-Gard, the format set first", FactoryRecord(),
         "[COM3]\nCaller ID for all events = yes\nOutput To PC format = Sur-Gard (Radionics "
         "6500)\n",
         "s.ini:2: COM3: \"Caller ID for all events = yes\" cannot be: it is decided by the "
         "output format: Sur-Gard sends it on exactly when \"Caller ID to PC\" is on"},
        {"the decided value itself", CentralWorks(), "[COM3]\nCaller ID for all events = yes\n",
         ""},
        {"caller ID to PC set first, whatever the file's order", CentralWorks(),
         "[COM3]\nCaller ID for all events = no\nCaller ID to PC = no\n", ""},
        {"the receiver's own format counts", Ademco(), "[all]\nSend year = yes\n",
         "s.ini:2: COM3: \"Send year = yes\" cannot be: with the output format ADEMCO 685 the page "
         "leaves it off"},
        {"date and time with KOVA", FactoryRecord(), "[COM3]\nSend Date & Time = yes\n",
         "s.ini:2: COM3: \"Send Date & Time = yes\" cannot be: with the output format KOVA the "
         "page "
         "leaves it off"},
        {"the year in Sur-Gard without date and time", SurGardWithoutDate(),
         "[COM3]\nSend year = no\n[all]\nSend year = yes\n", ""},
    };
    for (const Case& c : cases) {
        TMorvenix record = c.reported;
        EXPECT_EQ(Apply(c.text, record), c.error) << c.name;
    }
    // The counterpart of SurGardWithoutDate: the same format, but the year is off, as in the
    // factory record. Here "yes" would switch on a locked box, so it is refused.
    TMorvenix record = FactoryRecord();
    record.SurGard = 1;
    record.SendDateTime = 0;
    const TMorvenix before = record;
    EXPECT_EQ(Apply("[COM3]\nSend year = yes\n", record),
              "s.ini:2: COM3: \"Send year = yes\" cannot be: in the Sur-Gard format without date "
              "and time the page leaves it off");
    EXPECT_EQ(DescribeChanges(before, record), NoChange);  // untouched
}

TEST(SettingsFile, FaultsNameTheFileAndTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // the start of it
    };
    const Case cases[] = {
        {"unknown name", "[COM3]\nNumber of rings = 3\n",
         "s.ini:2: no setting is called \"Number of rings\"; the settings are \"Receiver number\", "
         "\"Line 1 number\""},
        {"bad value", "[COM3]\n\nNumber of ring = 6\n",
         "s.ini:3: \"6\" is no value of \"Number of ring\"; the values are \"1\", \"2\", \"3\", "
         "\"4\", \"5\""},
        {"a box is yes or no", "[COM3]\nHeartbeat = on\n",
         "s.ini:2: \"on\" is no value of \"Heartbeat\"; the values are \"no\", \"yes\""},
        {"no port of the program", "[COM17]\n", "s.ini:1: \"[COM17]\" is no section"},
        {"a section twice", "[COM3]\n[all]\n[com3]\n", "s.ini:3: [COM3] again: it began on line 1"},
        {"a setting twice", "[all]\nHeartbeat = no\nheartbeat = yes\n",
         "s.ini:3: \"Heartbeat\" again in [all]: it was set on line 2"},
        {"no section", "Heartbeat = no\n", "s.ini:1: a setting before any section"},
        {"no equals sign", "[COM3]\nHeartbeat\n", "s.ini:2: \"Heartbeat\" is no setting"},
        {"empty", "", "s.ini: no settings in it"},
        {"comments only", "# nothing\n\n", "s.ini: no settings in it"},
        {"binary", std::string("\x01\x00\x20\x00[COM3]", 9), "s.ini: not a settings file"},
    };
    for (const Case& c : cases) {
        TSettingsFile file;
        std::string error;
        // Called directly, since Parsed would count the expected refusal as a failure.
        EXPECT_FALSE(ParseSettingsFile("s.ini", c.text, file, error)) << c.name;
        // Compares only as much as the case spells out, so the long lists of names need not be
        // repeated here. An error shorter than expected still fails, as substr then returns all of
        // it.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
    }
}

TEST(SettingsFile, WindowsLineEndsAndAByteOrderMark) {
    // The three leading bytes are the UTF-8 byte order mark. Left in place they would stand before
    // "[" and hide the section; a carriage return left on the value would make it "4\r", which is
    // not in the list.
    const TSettingsFile file = Parsed("\xEF\xBB\xBF[COM3]\r\nNumber of ring = 4\r\n");
    // ASSERT ends the test here if the section is not found, as the checks after it would then
    // mean little.
    ASSERT_NE(file.Section("COM3"), nullptr);
    EXPECT_TRUE(file.Names("COM3"));
    // The text has neither a [COM4] nor an [all] section, so nothing in it is for COM4.
    EXPECT_FALSE(file.Names("COM4"));
    TMorvenix record = FactoryRecord();
    EXPECT_EQ(Apply("[COM3]\r\nNumber of ring = 4\r\n", record), "");
    EXPECT_EQ(record.RingCount, 4);
}
