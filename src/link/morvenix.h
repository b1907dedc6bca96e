// The receiver record, its file layout, the record tables and the presets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TComPort;

constexpr int SlotCount = 48;                      // slots 1..48
constexpr int PortCount = 16;                      // slots 1..16 belong to COM1..COM16
constexpr int RecordSize = 45;                     // bytes of one record in the file
constexpr int TableSize = SlotCount * RecordSize;  // 2160
constexpr uint16_t NotDiscovered = 99;

// Everything known about one receiver. Fields in file order; the byte layout is
// written and read by WriteRecord and ReadRecord, never by copying this struct.
struct TMorvenix {
    uint8_t Found = 0;
    std::string LinkBuffer;  // reply bytes while collecting; upload bytes while uploading
    uint8_t OptionByte1 = 0;
    uint8_t OptionByte2 = 0;
    uint8_t OptionByte3 = 0;
    uint8_t EchoByte = 0;
    uint8_t ReceiverDigit = 0;  // ASCII hex digit
    uint8_t Line1Digit = 0;     // ASCII hex digit
    uint8_t Line2Digit = 0;     // ASCII hex digit
    uint8_t AckDelayCode = 0;   // 1..9
    uint8_t HandshakeCode = 0;  // 1..7
    uint8_t ListenInDigit = 0;  // ASCII hex digit, or 0x20 or 0x00 for none
    uint8_t RingCount = 0;      // 1..5
    uint8_t Spare16 = 0;
    uint16_t DiscoveryOrder = 0;  // registration order, NotDiscovered while none
    uint8_t Heartbeat = 0;
    uint8_t ClearZero = 0;
    uint8_t SendYear = 0;
    uint8_t CompressExtended = 0;
    uint8_t BuzzerActive = 0;
    uint8_t SendDateTime = 0;
    uint8_t EchoBit = 0;
    uint8_t CallerIdPrinter = 0;
    uint8_t CallerIdPc = 0;
    uint8_t CallerIdAll = 0;
    uint8_t CallerIdPcSurGard = 0;
    uint8_t WaitAfterOffHook = 0;
    uint8_t SescoaSs = 0;
    uint8_t Format3x2 = 0;
    uint8_t AlwaysOne = 0;
    uint8_t SurGard = 0;
    std::array<uint8_t, 4> Spare35{};
    TComPort* Port = nullptr;  // not owned: the port the device registered on
    uint8_t Uploading = 0;
    uint8_t Slot = 0;
};

// 48 records indexed by slot 1..48.
class TMorvenixTable {
public:
    TMorvenix& operator[](int slot) { return records_.at(static_cast<size_t>(slot - 1)); }
    const TMorvenix& operator[](int slot) const {
        return records_.at(static_cast<size_t>(slot - 1));
    }

private:
    std::array<TMorvenix, SlotCount> records_{};
};

// Fills the settings with the factory preset, or the Central Works preset on top of
// it; forgetDevice also marks the record as not registered.
void ApplyPresets(TMorvenix& record, bool centralWorks, bool forgetDevice);

// Start-up state of the current table: factory preset, unregistered, own slot numbers.
void InitCurrentTable(TMorvenixTable& table);

// Copies every settings field; the link fields of `to` stay as they are.
void CopySettings(const TMorvenix& from, TMorvenix& to);

// The 45-byte layout. The LinkBuffer and Port bytes (1-4, 39-42) are written as
// zero and ignored when read; ReadRecord leaves LinkBuffer and Port untouched.
void WriteRecord(const TMorvenix& record, uint8_t* out);
void ReadRecord(const uint8_t* in, TMorvenix& record);

// The 2160-byte image of a table, slot 1 first.
std::string WriteTable(const TMorvenixTable& table);
void ReadTable(const std::string& image, TMorvenixTable& table);  // image: TableSize bytes
