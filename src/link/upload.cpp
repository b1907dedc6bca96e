#include "upload.h"

#include <string>

#include "messages.h"

namespace {

uint8_t Bit(uint8_t field, uint8_t bit) {
    return field == 1 ? bit : 0;
}

}  // namespace

void EncodeUpload(TMorvenix& record, const TClock& clock) {
    TClockDate date{};
    TClockTime time{};
    clock.ReadDate(date);
    clock.ReadTime(time);

    // The year within the century is the year's text without its first two characters.
    const std::string yearText = std::to_string(date.Year);
    const int century = yearText.size() > 2 ? std::stoi(yearText.substr(2)) : 0;

    std::string& out = record.LinkBuffer;
    out.clear();
    for (int value : {int{time.Hour}, int{time.Minute}, int{time.Second}, int{date.Month},
                      int{date.Day}, century}) {
        out += static_cast<char>(value & 0xFF);
    }
    out += static_cast<char>(UploadSeparator);

    record.OptionByte1 = record.OptionByte2 = record.OptionByte3 = 0;
    record.CallerIdPcSurGard = 0;
    if (record.SurGard == 1) {
        // Sur-Gard carries caller ID to PC as both caller-ID bits; "all events" alone
        // has no meaning there and is not sent.
        record.CallerIdAll = 0;
        if (record.CallerIdPc == 1) {
            record.CallerIdPc = 0;
            record.CallerIdAll = 1;
            record.CallerIdPcSurGard = 1;
        }
    }
    if (record.SendDateTime == 0 && record.SurGard == 0) record.Heartbeat = 0;  // ADEMCO 685

    using namespace OptionBits;
    record.OptionByte1 =
        Bit(record.Heartbeat, Heartbeat) | Bit(record.ClearZero, ClearZero) |
        Bit(record.SendYear, SendYear) | Bit(record.CompressExtended, CompressExtended) |
        Bit(record.BuzzerActive, BuzzerActive) | Bit(record.SendDateTime, SendDateTime) |
        Bit(record.EchoBit, EchoBit) | Bit(record.SurGard, SurGard);
    record.OptionByte2 = Bit(record.CallerIdPrinter, CallerIdPrinter) |
                         Bit(record.CallerIdPc, CallerIdPc) | Bit(record.CallerIdAll, CallerIdAll) |
                         Bit(record.CallerIdPcSurGard, CallerIdPcSurGard) |
                         Bit(record.SescoaSs, SescoaSs) | Bit(record.AlwaysOne, AlwaysOne) |
                         Bit(record.WaitAfterOffHook, WaitAfterOffHook);
    record.OptionByte3 = Bit(record.Format3x2, Format3x2);

    for (uint8_t byte :
         {record.OptionByte1, record.OptionByte2, record.OptionByte3, record.EchoByte,
          record.ReceiverDigit, record.Line1Digit, record.Line2Digit, record.AckDelayCode,
          record.HandshakeCode, record.ListenInDigit, record.RingCount}) {
        out += static_cast<char>(byte);
    }
}

TMorvenix SettingsAsSent(const TMorvenix& record) {
    // The clock bytes are dropped below, so any clock does.
    const TClock noClock{[](TClockDate& date) { date = {}; }, [](TClockTime& time) { time = {}; }};
    TMorvenix sent = record;
    EncodeUpload(sent, noClock);
    return SettingsOfReply(record, UploadValues(sent.LinkBuffer));
}

TMorvenix SettingsOfReply(const TMorvenix& record, const std::string& values) {
    // A record that holds the factory preset, so that every set-only flag comes from
    // its bit.
    TMorvenix received = record;
    ApplyPresets(received, false, false);
    received.LinkBuffer = values.substr(0, ReplyLength);
    DecodeReply(received);
    received.LinkBuffer = record.LinkBuffer;
    return received;
}

std::string UploadValues(const std::string& upload) {
    return upload.size() < static_cast<size_t>(UploadLength)
               ? std::string()
               : upload.substr(UploadLength - ReplyLength, ReplyLength);
}
