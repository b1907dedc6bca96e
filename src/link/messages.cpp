#include "messages.h"

namespace {

// Set-only: the decode runs on a factory-preset record, where these flags are 0.
void SetIf(uint8_t& field, uint8_t byte, uint8_t bit) {
    if (byte & bit) field = 1;
}

}  // namespace

bool CollectReply(std::string& buffer, const std::string& received) {
    buffer += received;
    const auto ack = buffer.find(static_cast<char>(Acknowledge));
    if (ack == std::string::npos) {
        buffer.clear();
        return false;
    }
    buffer.erase(0, ack);
    // Needs 12 bytes, the acknowledge and 11 more. With 6 held this returns false and keeps them;
    // 6 more complete the reply.
    return buffer.size() > static_cast<size_t>(ReplyLength);
}

void DecodeReply(TMorvenix& record) {
    const std::string& b = record.LinkBuffer;
    // Numbered from 1 like P1..P11; at() throws on a buffer that is too short.
    auto p = [&b](int n) { return static_cast<uint8_t>(b.at(static_cast<size_t>(n - 1))); };

    const uint8_t p1 = p(1);
    record.OptionByte1 = p1;
    // These two are assigned both ways because their factory preset is 1, which SetIf could never
    // clear.
    record.Heartbeat = (p1 & OptionBits::Heartbeat) ? 1 : 0;
    record.SendDateTime = (p1 & OptionBits::SendDateTime) ? 1 : 0;
    SetIf(record.ClearZero, p1, OptionBits::ClearZero);
    SetIf(record.SendYear, p1, OptionBits::SendYear);
    SetIf(record.CompressExtended, p1, OptionBits::CompressExtended);
    SetIf(record.BuzzerActive, p1, OptionBits::BuzzerActive);
    SetIf(record.EchoBit, p1, OptionBits::EchoBit);
    SetIf(record.SurGard, p1, OptionBits::SurGard);

    const uint8_t p2 = p(2);
    record.OptionByte2 = p2;
    SetIf(record.CallerIdPrinter, p2, OptionBits::CallerIdPrinter);
    SetIf(record.CallerIdPc, p2, OptionBits::CallerIdPc);
    SetIf(record.CallerIdAll, p2, OptionBits::CallerIdAll);
    // Caller ID to PC in the Sur-Gard format reads back as both caller-ID options.
    SetIf(record.CallerIdAll, p2, OptionBits::CallerIdPcSurGard);
    // A P2 of 0x10 thus sets CallerIdAll and CallerIdPc, while the CallerIdPcSurGard field stays
    // untouched.
    SetIf(record.CallerIdPc, p2, OptionBits::CallerIdPcSurGard);
    SetIf(record.WaitAfterOffHook, p2, OptionBits::WaitAfterOffHook);
    SetIf(record.SescoaSs, p2, OptionBits::SescoaSs);
    record.AlwaysOne = 1;

    const uint8_t p3 = p(3);
    record.OptionByte3 = p3;
    SetIf(record.Format3x2, p3, OptionBits::Format3x2);

    record.EchoByte = p(4);
    record.ReceiverDigit = p(5);
    record.Line1Digit = p(6);
    record.Line2Digit = p(7);
    record.AckDelayCode = p(8);
    record.HandshakeCode = p(9);
    record.ListenInDigit = p(10);
    record.RingCount = p(11);
    // Drops ten bytes, so a caller that needs the whole reply must copy it before decoding.
    record.LinkBuffer.erase(0, ReplyLength - 1);
}

bool SameValues(const std::string& sent, const std::string& reported) {
    if (sent.size() != reported.size()) return false;
    for (size_t at = 0; at < sent.size(); ++at) {
        const auto s = static_cast<uint8_t>(sent[at]);
        const auto r = static_cast<uint8_t>(reported[at]);
        if (s != r && !(at == ListenInValue && SameListenIn(s, r))) return false;
    }
    return true;
}
