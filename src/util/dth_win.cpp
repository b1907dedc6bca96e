#include <windows.h>

#include "dth.h"

void ReadLocalDate(TClockDate& date) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // SYSTEMTIME holds the day of week before the day; the stamp holds the day first.
    date.Year = now.wYear;
    date.Month = now.wMonth;
    date.Day = now.wDay;
    date.DayOfWeek = now.wDayOfWeek;
}

void ReadLocalTime(TClockTime& time) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    time.Hour = now.wHour;
    time.Minute = now.wMinute;
    time.Second = now.wSecond;
    time.Millisecond = now.wMilliseconds;
}
