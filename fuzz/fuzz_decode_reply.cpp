// DecodeReply on any buffer of at least eleven bytes: the fields follow P1..P11, the
// set-only flags only ever go from 0 to 1, and P11 with what follows stays behind.
#include <string>

#include "check.h"
#include "messages.h"

namespace {

uint8_t Bit(uint8_t byte, uint8_t bit) {
    return (byte & bit) ? 1 : 0;
}

// Every set-only flag with the bits of P1..P3 that set it.
struct SetOnly {
    uint8_t TMorvenix::*field;
    int p;         // 1..3
    uint8_t bits;  // any of them sets the flag
};
constexpr SetOnly SetOnlyFlags[] = {
    {&TMorvenix::ClearZero, 1, OptionBits::ClearZero},
    {&TMorvenix::SendYear, 1, OptionBits::SendYear},
    {&TMorvenix::CompressExtended, 1, OptionBits::CompressExtended},
    {&TMorvenix::BuzzerActive, 1, OptionBits::BuzzerActive},
    {&TMorvenix::EchoBit, 1, OptionBits::EchoBit},
    {&TMorvenix::SurGard, 1, OptionBits::SurGard},
    {&TMorvenix::CallerIdPrinter, 2, OptionBits::CallerIdPrinter},
    {&TMorvenix::CallerIdPc, 2, OptionBits::CallerIdPc | OptionBits::CallerIdPcSurGard},
    {&TMorvenix::CallerIdAll, 2, OptionBits::CallerIdAll | OptionBits::CallerIdPcSurGard},
    {&TMorvenix::WaitAfterOffHook, 2, OptionBits::WaitAfterOffHook},
    {&TMorvenix::SescoaSs, 2, OptionBits::SescoaSs},
    {&TMorvenix::Format3x2, 3, OptionBits::Format3x2},
};

void Check(const std::string& buffer, TMorvenix record) {
    const TMorvenix before = record;
    record.LinkBuffer = buffer;
    DecodeReply(record);

    const auto p = [&](int n) { return static_cast<uint8_t>(buffer[static_cast<size_t>(n - 1)]); };
    FUZZ_CHECK(record.LinkBuffer == buffer.substr(ReplyLength - 1));
    FUZZ_CHECK(record.OptionByte1 == p(1) && record.OptionByte2 == p(2) &&
               record.OptionByte3 == p(3));
    FUZZ_CHECK(record.Heartbeat == Bit(p(1), OptionBits::Heartbeat));
    FUZZ_CHECK(record.SendDateTime == Bit(p(1), OptionBits::SendDateTime));
    for (const SetOnly& f : SetOnlyFlags) {
        const uint8_t expected = (p(f.p) & f.bits) ? 1 : before.*f.field;
        FUZZ_CHECK(record.*f.field == expected);
    }
    FUZZ_CHECK(record.AlwaysOne == 1);
    FUZZ_CHECK(record.CallerIdPcSurGard == before.CallerIdPcSurGard);
    FUZZ_CHECK(record.EchoByte == p(4) && record.ReceiverDigit == p(5) &&
               record.Line1Digit == p(6) && record.Line2Digit == p(7) &&
               record.AckDelayCode == p(8) && record.HandshakeCode == p(9) &&
               record.ListenInDigit == p(10) && record.RingCount == p(11));
    // The link fields are not the decoder's business.
    FUZZ_CHECK(record.Found == before.Found && record.DiscoveryOrder == before.DiscoveryOrder &&
               record.Port == before.Port && record.Uploading == before.Uploading &&
               record.Slot == before.Slot && record.Spare16 == before.Spare16 &&
               record.Spare35 == before.Spare35);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < static_cast<size_t>(ReplyLength)) return 0;
    const std::string buffer(reinterpret_cast<const char*>(data), size);

    // The record a reply is decoded into: the factory preset ...
    TMorvenix factory;
    ApplyPresets(factory, false, true);
    factory.Slot = 5;
    Check(buffer, factory);

    // ... and one where every set-only flag is already on, which must stay on.
    TMorvenix allSet = factory;
    for (const SetOnly& f : SetOnlyFlags) allSet.*f.field = 1;
    allSet.CallerIdPcSurGard = 1;
    Check(buffer, allSet);
    return 0;
}
