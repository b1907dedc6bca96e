// The bytes exchanged with a receiver.
#pragma once

#include <cstdint>
#include <string>

#include "morvenix.h"

// Sent by the program.
constexpr uint8_t ProbeByte = 0xF8;         // at 2400 baud, before the parameter request
constexpr uint8_t ParameterRequest = 0xFD;  // answered by a parameter reply
constexpr uint8_t ResetCommand = 0xF9;
constexpr uint8_t UploadStart = 0xFA;  // answered by an acknowledge
constexpr uint8_t UploadSeparator = 0xFE;

// Sent by the receiver: the acknowledge, which also opens the parameter reply.
constexpr uint8_t Acknowledge = 0x06;
constexpr int ReplyLength = 11;   // P1..P11 after the acknowledge
constexpr int UploadLength = 18;  // U1..U18
constexpr int ListenInValue = 9;  // P10, the listen-in digit, within P1..P11

// No listen-in code is written as a space or as a zero byte; a receiver may store
// it either way.
constexpr bool SameListenIn(uint8_t a, uint8_t b) {
    return a == b || ((a == ' ' || a == 0) && (b == ' ' || b == 0));
}

// P1..P11 as a receiver reports them hold the settings P1..P11 of an upload carried:
// every bit alike, the two ways of no listen-in code taken as one.
bool SameValues(const std::string& sent, const std::string& reported);

// Option byte bits, the same in the parameter reply and in the upload.
namespace OptionBits {
// Option byte 1
constexpr uint8_t Heartbeat = 0x80;
constexpr uint8_t ClearZero = 0x40;
constexpr uint8_t SendYear = 0x20;
constexpr uint8_t CompressExtended = 0x10;
constexpr uint8_t BuzzerActive = 0x08;
constexpr uint8_t SendDateTime = 0x04;
constexpr uint8_t EchoBit = 0x02;
constexpr uint8_t SurGard = 0x01;
// Option byte 2
constexpr uint8_t CallerIdPrinter = 0x80;
constexpr uint8_t CallerIdPc = 0x40;
constexpr uint8_t CallerIdAll = 0x20;
constexpr uint8_t CallerIdPcSurGard = 0x10;
constexpr uint8_t SescoaSs = 0x08;
constexpr uint8_t AlwaysOne = 0x04;
constexpr uint8_t WaitAfterOffHook = 0x02;
// Option byte 3
constexpr uint8_t Format3x2 = 0x01;
}  // namespace OptionBits

// Collects a parameter reply from received bytes: whatever comes before its
// acknowledge is dropped, so the buffer stays bounded. True once the buffer holds
// the acknowledge and P1..P11 at its front.
bool CollectReply(std::string& buffer, const std::string& received);

// Decodes P1..P11 at the front of the record's LinkBuffer (the acknowledge already
// removed) into the record. P1..P10 are removed; P11 and what follows stay. The
// buffer must hold at least ReplyLength bytes.
void DecodeReply(TMorvenix& record);
