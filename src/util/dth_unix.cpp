/*
 * Fills the date and the time stamp from the system's real-time clock, converted to local time.
 * Both go through ReadNow, and each call reads the clock anew, so a date and a time fetched one
 * after the other belong to two instants.
 */
#include <ctime>

#include "dth.h"

namespace {

struct LocalNow {
    std::tm fields{};
    long milliseconds = 0;
};

LocalNow ReadNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LocalNow result;
    localtime_r(&now.tv_sec, &result.fields);
    result.milliseconds = now.tv_nsec / 1000000;
    return result;
}

}  // namespace

void ReadLocalDate(TClockDate& date) {
    const std::tm t = ReadNow().fields;
    // tm_year counts from 1900 and tm_mon from 0: 100 and 0 become 2000 and 1.
    date.Year = static_cast<uint16_t>(t.tm_year + 1900);
    date.Month = static_cast<uint16_t>(t.tm_mon + 1);
    date.Day = static_cast<uint16_t>(t.tm_mday);
    date.DayOfWeek = static_cast<uint16_t>(t.tm_wday);
}

void ReadLocalTime(TClockTime& time) {
    const LocalNow now = ReadNow();
    time.Hour = static_cast<uint16_t>(now.fields.tm_hour);
    time.Minute = static_cast<uint16_t>(now.fields.tm_min);
    // tm_sec may be 60 during a leap second; the clock stamp holds 0..59.
    time.Second = static_cast<uint16_t>(now.fields.tm_sec > 59 ? 59 : now.fields.tm_sec);
    time.Millisecond = static_cast<uint16_t>(now.milliseconds);
}
