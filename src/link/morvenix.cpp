/*
 * Sets receiver records to their presets, copies settings between them and converts them to and
 * from the fixed file layout. One table of offsets and member pointers drives both directions for
 * the one-byte fields, and the table functions apply the record functions slot by slot.
 */
#include "morvenix.h"

#include <algorithm>

namespace {

struct ByteField {
    int offset;
    // A member pointer lets the same entry read the field when writing and set it when reading, so
    // the two directions cannot disagree on an offset.
    uint8_t TMorvenix::*field;
};

// Every one-byte field with its offset in the file; DiscoveryOrder (17, 2 bytes),
// Spare35 (35, 4 bytes) and the reference bytes are handled apart.
constexpr ByteField ByteFields[] = {
    {0, &TMorvenix::Found},
    {5, &TMorvenix::OptionByte1},
    {6, &TMorvenix::OptionByte2},
    {7, &TMorvenix::OptionByte3},
    {8, &TMorvenix::EchoByte},
    {9, &TMorvenix::ReceiverDigit},
    {10, &TMorvenix::Line1Digit},
    {11, &TMorvenix::Line2Digit},
    {12, &TMorvenix::AckDelayCode},
    {13, &TMorvenix::HandshakeCode},
    {14, &TMorvenix::ListenInDigit},
    {15, &TMorvenix::RingCount},
    {16, &TMorvenix::Spare16},
    {19, &TMorvenix::Heartbeat},
    {20, &TMorvenix::ClearZero},
    {21, &TMorvenix::SendYear},
    {22, &TMorvenix::CompressExtended},
    {23, &TMorvenix::BuzzerActive},
    {24, &TMorvenix::SendDateTime},
    {25, &TMorvenix::EchoBit},
    {26, &TMorvenix::CallerIdPrinter},
    {27, &TMorvenix::CallerIdPc},
    {28, &TMorvenix::CallerIdAll},
    {29, &TMorvenix::CallerIdPcSurGard},
    {30, &TMorvenix::WaitAfterOffHook},
    {31, &TMorvenix::SescoaSs},
    {32, &TMorvenix::Format3x2},
    {33, &TMorvenix::AlwaysOne},
    {34, &TMorvenix::SurGard},
    {43, &TMorvenix::Uploading},
    {44, &TMorvenix::Slot},
};
constexpr int DiscoveryOrderOffset = 17;
constexpr int Spare35Offset = 35;

}  // namespace

// Slot, Port, LinkBuffer, the option bytes, EchoByte, the spares and CallerIdPcSurGard are left
// alone. Run this before DecodeReply on a reused record, since most flags there are only ever set.
void ApplyPresets(TMorvenix& record, bool centralWorks, bool forgetDevice) {
    if (forgetDevice) {
        record.Found = 0;
        record.DiscoveryOrder = NotDiscovered;
    }
    record.Line1Digit = '1';
    record.Line2Digit = '2';
    record.ReceiverDigit = '1';
    record.Heartbeat = 1;
    record.ClearZero = 0;
    record.SendYear = 0;
    record.CompressExtended = 0;
    record.BuzzerActive = 0;
    record.SendDateTime = 1;
    record.EchoBit = 0;
    record.CallerIdPrinter = 0;
    record.CallerIdPc = 0;
    record.CallerIdAll = 0;
    record.WaitAfterOffHook = 0;
    record.SescoaSs = 0;
    record.AlwaysOne = 1;
    record.Format3x2 = 0;
    record.SurGard = 0;
    record.AckDelayCode = 1;
    record.HandshakeCode = 1;
    record.ListenInDigit = 0x00;
    record.RingCount = 1;
    record.Uploading = 0;
    // Must follow the factory values, since it overrides some of them: AckDelayCode goes from 1 to
    // 4, HandshakeCode from 1 to 3.
    if (centralWorks) {
        record.CompressExtended = 1;
        record.HandshakeCode = 3;
        record.SendYear = 1;
        record.SurGard = 1;
        record.AckDelayCode = 4;
        record.CallerIdPc = 1;
    }
}

void InitCurrentTable(TMorvenixTable& table) {
    for (int slot = 1; slot <= SlotCount; ++slot) {
        // Forgetting the device matters even for a new record: its DiscoveryOrder starts at 0,
        // which is also the order of the first receiver registered.
        ApplyPresets(table[slot], false, true);
        table[slot].Slot = static_cast<uint8_t>(slot);
    }
}

void CopySettings(const TMorvenix& from, TMorvenix& to) {
    // Starts from a full copy and puts the link fields back, so a field added to the record counts
    // as a setting unless it is restored here.
    TMorvenix copy = from;
    copy.Found = to.Found;
    copy.LinkBuffer = std::move(to.LinkBuffer);
    copy.DiscoveryOrder = to.DiscoveryOrder;
    copy.Port = to.Port;
    copy.Uploading = to.Uploading;
    copy.Slot = to.Slot;
    to = std::move(copy);
}

void WriteRecord(const TMorvenix& record, uint8_t* out) {
    // Clears the bytes no field covers, 1-4 and 39-42, so they don't carry over what the caller's
    // buffer held.
    std::fill(out, out + RecordSize, uint8_t{0});
    for (const ByteField& f : ByteFields) out[f.offset] = record.*f.field;
    // Low byte first, whatever the machine's byte order: 99 is written as 0x63 0x00, 258 as 0x02
    // 0x01.
    out[DiscoveryOrderOffset] = static_cast<uint8_t>(record.DiscoveryOrder & 0xFF);
    out[DiscoveryOrderOffset + 1] = static_cast<uint8_t>(record.DiscoveryOrder >> 8);
    std::copy(record.Spare35.begin(), record.Spare35.end(), out + Spare35Offset);
}

void ReadRecord(const uint8_t* in, TMorvenix& record) {
    for (const ByteField& f : ByteFields) record.*f.field = in[f.offset];
    record.DiscoveryOrder =
        static_cast<uint16_t>(in[DiscoveryOrderOffset] | in[DiscoveryOrderOffset + 1] << 8);
    std::copy(in + Spare35Offset, in + Spare35Offset + 4, record.Spare35.begin());
}

std::string WriteTable(const TMorvenixTable& table) {
    std::string image(TableSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(image.data());
    for (int slot = 1; slot <= SlotCount; ++slot) {
        // Slot 1 starts at byte 0, slot 2 at 45 and slot 48 at 2115, ending exactly at 2160.
        WriteRecord(table[slot], out + (slot - 1) * RecordSize);
    }
    return image;
}

void ReadTable(const std::string& image, TMorvenixTable& table) {
    const auto* in = reinterpret_cast<const uint8_t*>(image.data());
    for (int slot = 1; slot <= SlotCount; ++slot) {
        // Found, Uploading and Slot come from the image too, so a record's Slot is then whatever
        // its byte 44 held, not its position in the table.
        ReadRecord(in + (slot - 1) * RecordSize, table[slot]);
    }
}
