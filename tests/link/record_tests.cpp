/*
 * Pins the record's 45-byte file image and its presets. Records are set up by hand, by
 * ApplyPresets or by InitCurrentTable, turned into a string with WriteRecord and compared with
 * bytes written out here; ReadRecord then takes an image back into a fresh record. The offsets in
 * these tests come from literals and from RecordFields, so a field that moves in the layout shows
 * as a mismatch. The preset tests look at field values instead of the image.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bytes.h"
#include "morvenix.h"
#include "recordfields.h"

namespace {

// The string gets its full RecordSize before the call, because WriteRecord stores through a bare
// pointer and cannot make room itself.
std::string Image(const TMorvenix& record) {
    std::string out(RecordSize, '\0');
    WriteRecord(record, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

}  // namespace

TEST(Record, FactoryPresetOfSlotOneIsTheseBytes) {
    TMorvenixTable table;
    InitCurrentTable(table);
    // clang-format off
    const std::string expected = Bytes({
        0,                          // Found
        0, 0, 0, 0,                 // LinkBuffer reference
        0, 0, 0,                    // option bytes
        0,                          // EchoByte
        '1', '1', '2',              // receiver, line 1, line 2
        1, 1, 0x00, 1,              // ack delay, handshake, listen-in, rings
        0,                          // Spare16
        99, 0,                      // DiscoveryOrder, low byte first
        1, 0, 0, 0, 0, 1, 0,        // Heartbeat .. EchoBit
        0, 0, 0, 0, 0, 0, 0,        // caller ID .. Format3x2
        1, 0,                       // AlwaysOne, SurGard
        0, 0, 0, 0,                 // Spare35
        0, 0, 0, 0,                 // Port reference
        0, 1,                       // Uploading, Slot
    });
    // clang-format on
    EXPECT_EQ(Image(table[1]), expected);
}

TEST(Record, StartUpStateOfEverySlot) {
    TMorvenixTable table;
    InitCurrentTable(table);
    // Slots count from 1, and each record carries its own number, so a record still knows its
    // place once taken out of the table.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        EXPECT_EQ(table[slot].Slot, slot);
        EXPECT_EQ(table[slot].DiscoveryOrder, 99);
        EXPECT_EQ(table[slot].ListenInDigit, 0x00);
        EXPECT_EQ(table[slot].Found, 0);
    }
    // Both ends of the range are tried: index 0, which a 1-based table does not have, and 49, one
    // past the last slot.
    EXPECT_THROW(table[0], std::out_of_range);
    EXPECT_THROW(table[49], std::out_of_range);
}

TEST(Record, LayoutRoundTripsAndIgnoresReferenceBytes) {
    TMorvenix record;
    // The presets put non-zero values into many fields, so the round trip below compares more than
    // zeros.
    ApplyPresets(record, true, true);
    record.DiscoveryOrder = 0x1234;
    record.Spare16 = 0x5A;
    record.Spare35 = {1, 2, 3, 4};
    record.Slot = 7;
    record.LinkBuffer = "in transit";
    std::string image = Image(record);
    // 0x1234 is stored low byte first: 0x34 at offset 17, 0x12 at 18.
    EXPECT_EQ(image[17], 0x34);
    EXPECT_EQ(image[18], 0x12);
    // LinkBuffer holds text at this point, yet its four bytes in the image stay zero: a reference
    // has no meaning outside the running program.
    EXPECT_EQ(image.substr(1, 4), std::string(4, '\0'));
    EXPECT_EQ(image.substr(39, 4), std::string(4, '\0'));

    // Both references are filled with junk, as a file from elsewhere may hold. Reading must leave
    // the buffer empty and the port null, not build a pointer from 0xEEEEEEEE.
    for (int i : {1, 2, 3, 4, 39, 40, 41, 42}) image[static_cast<size_t>(i)] = '\xEE';
    TMorvenix back;
    ReadRecord(reinterpret_cast<const uint8_t*>(image.data()), back);
    EXPECT_TRUE(back.LinkBuffer.empty());
    EXPECT_EQ(back.Port, nullptr);
    record.LinkBuffer.clear();
    EXPECT_EQ(Image(back), Image(record));
}

// Each field alone, written from an otherwise empty record, lands at its offset and
// nowhere else, and reads back from an image that holds nothing else.
TEST(Record, EachFieldAtItsOffset) {
    struct Case {
        std::string name;
        int offset;
        std::string bytes;  // the field's bytes in the file
        std::function<void(TMorvenix&)> set;
    };
    std::vector<Case> cases;
    for (const TNamedField& f : RecordFields) {
        // The lambda may keep a reference to f because the elements of RecordFields live as long
        // as the program.
        cases.push_back(
            {f.name, f.offset, Bytes({0xA5}), [&f](TMorvenix& r) { r.*f.field = 0xA5; }});
    }
    // The fields wider than one byte are not in RecordFields and are added by hand. Two different
    // bytes show the order: 0xA5B4 becomes B4 A5.
    cases.push_back({"DiscoveryOrder", 17, Bytes({0xB4, 0xA5}),
                     [](TMorvenix& r) { r.DiscoveryOrder = 0xA5B4; }});
    cases.push_back({"Spare35", 35, Bytes({0xA1, 0xA2, 0xA3, 0xA4}), [](TMorvenix& r) {
                         r.Spare35 = {0xA1, 0xA2, 0xA3, 0xA4};
                     }});

    for (const Case& c : cases) {
        TMorvenix record;
        c.set(record);
        std::string expected(RecordSize, '\0');
        expected.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
        EXPECT_EQ(Image(record), expected) << c.name;

        TMorvenix back;
        ReadRecord(reinterpret_cast<const uint8_t*>(expected.data()), back);
        // Writing the record out again checks the fields together: a byte read into a wrong field
        // would come out at a wrong offset.
        EXPECT_EQ(Image(back), expected) << c.name;
    }
}

TEST(Presets, KeepTheLinkFieldsOfARegisteredRecord) {
    TMorvenix record;
    record.Found = 1;
    record.DiscoveryOrder = 2;
    record.Slot = 5;
    record.LinkBuffer = "x";
    record.EchoByte = 0x42;
    auto* port = reinterpret_cast<TComPort*>(&record);  // only compared
    record.Port = port;
    // The same record goes through both presets in turn, so the link fields have to survive each
    // of them.
    for (bool centralWorks : {false, true}) {
        ApplyPresets(record, centralWorks, false);
        EXPECT_EQ(record.Found, 1);
        EXPECT_EQ(record.DiscoveryOrder, 2);
        EXPECT_EQ(record.Slot, 5);
        EXPECT_EQ(record.LinkBuffer, "x");
        EXPECT_EQ(record.Port, port);
        EXPECT_EQ(record.EchoByte, 0x42);
    }
}

TEST(Presets, CentralWorksOnTopOfFactory) {
    TMorvenix record;
    ApplyPresets(record, true, true);
    EXPECT_EQ(record.Heartbeat, 1);
    EXPECT_EQ(record.SendDateTime, 1);
    EXPECT_EQ(record.SurGard, 1);
    EXPECT_EQ(record.CompressExtended, 1);
    EXPECT_EQ(record.SendYear, 1);
    EXPECT_EQ(record.CallerIdPc, 1);
    EXPECT_EQ(record.HandshakeCode, 3);
    EXPECT_EQ(record.AckDelayCode, 4);
    // Applied over the central works values, the factory preset must set them back, not just leave
    // them: SurGard goes from 1 to 0, HandshakeCode from 3 to 1.
    ApplyPresets(record, false, false);
    EXPECT_EQ(record.SurGard, 0);
    EXPECT_EQ(record.HandshakeCode, 1);
    EXPECT_EQ(record.CallerIdPc, 0);
}

TEST(Record, CopyingCopiesTheLinkBuffer) {
    TMorvenix a;
    a.LinkBuffer = "abc";
    TMorvenix b = a;
    // The change is made in place, so it would show in b if the two records shared one buffer.
    a.LinkBuffer[0] = 'z';
    EXPECT_EQ(b.LinkBuffer, "abc");
}
