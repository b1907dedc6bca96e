// Every one-byte field of the receiver record by name, with its offset in the
// 45-byte file layout. Written out here on its own, not taken from the program's
// table, so that a field moved there shows against this one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "morvenix.h"

struct TNamedField {
    const char* name;
    uint8_t TMorvenix::*field;
    int offset;
};

// clang-format off
inline constexpr TNamedField RecordFields[] = {
    {"Found", &TMorvenix::Found, 0},
    {"OptionByte1", &TMorvenix::OptionByte1, 5},
    {"OptionByte2", &TMorvenix::OptionByte2, 6},
    {"OptionByte3", &TMorvenix::OptionByte3, 7},
    {"EchoByte", &TMorvenix::EchoByte, 8},
    {"ReceiverDigit", &TMorvenix::ReceiverDigit, 9},
    {"Line1Digit", &TMorvenix::Line1Digit, 10},
    {"Line2Digit", &TMorvenix::Line2Digit, 11},
    {"AckDelayCode", &TMorvenix::AckDelayCode, 12},
    {"HandshakeCode", &TMorvenix::HandshakeCode, 13},
    {"ListenInDigit", &TMorvenix::ListenInDigit, 14},
    {"RingCount", &TMorvenix::RingCount, 15},
    {"Spare16", &TMorvenix::Spare16, 16},
    // The option flags, 19..34.
    {"Heartbeat", &TMorvenix::Heartbeat, 19},
    {"ClearZero", &TMorvenix::ClearZero, 20},
    {"SendYear", &TMorvenix::SendYear, 21},
    {"CompressExtended", &TMorvenix::CompressExtended, 22},
    {"BuzzerActive", &TMorvenix::BuzzerActive, 23},
    {"SendDateTime", &TMorvenix::SendDateTime, 24},
    {"EchoBit", &TMorvenix::EchoBit, 25},
    {"CallerIdPrinter", &TMorvenix::CallerIdPrinter, 26},
    {"CallerIdPc", &TMorvenix::CallerIdPc, 27},
    {"CallerIdAll", &TMorvenix::CallerIdAll, 28},
    {"CallerIdPcSurGard", &TMorvenix::CallerIdPcSurGard, 29},
    {"WaitAfterOffHook", &TMorvenix::WaitAfterOffHook, 30},
    {"SescoaSs", &TMorvenix::SescoaSs, 31},
    {"Format3x2", &TMorvenix::Format3x2, 32},
    {"AlwaysOne", &TMorvenix::AlwaysOne, 33},
    {"SurGard", &TMorvenix::SurGard, 34},
    {"Uploading", &TMorvenix::Uploading, 43},
    {"Slot", &TMorvenix::Slot, 44},
};
// clang-format on

inline bool IsOptionFlag(const TNamedField& f) {
    return f.offset >= 19 && f.offset <= 34;
}

inline uint8_t& FieldNamed(TMorvenix& record, const std::string& name) {
    for (const TNamedField& f : RecordFields)
        if (name == f.name) return record.*f.field;
    throw std::invalid_argument("no record field " + name);
}
