// The local clock.
#pragma once

#include <cstdint>

struct TClockDate {
    uint16_t Year;       // four digits
    uint16_t Month;      // 1..12
    uint16_t Day;        // 1..31
    uint16_t DayOfWeek;  // 0..6, 0 is Sunday
};

struct TClockTime {
    uint16_t Hour;         // 0..23
    uint16_t Minute;       // 0..59
    uint16_t Second;       // 0..59
    uint16_t Millisecond;  // 0..999
};

// Each reads the operating system's local clock once.
void ReadLocalDate(TClockDate& date);
void ReadLocalTime(TClockTime& time);
