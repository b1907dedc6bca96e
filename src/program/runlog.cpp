/*
 * Forms the run log's text, a heading for the run and lines stamped with the local time, and hands
 * it to Append.
 */
#include "runlog.h"

#include <cstdio>

#include "dth.h"
#include "platform.h"
#include "printable.h"

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string TimeOfDay() {
    TClockTime t{};
    ReadLocalTime(t);
    return TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second);
}

}  // namespace

TRunLog::TRunLog(std::string path, std::uintmax_t limit) : path_(std::move(path)), limit_(limit) {}

// The note follows the process number directly, so it must bring its own separator.
std::string TRunLog::Heading(const std::string& note) const {
    TClockDate d{};
    ReadLocalDate(d);
    return "\n==== " + std::to_string(d.Year) + "-" + TwoDigits(d.Month) + "-" + TwoDigits(d.Day) +
           " " + TimeOfDay() + " " + program_ + ", process " + std::to_string(ProcessNumber()) +
           note + "\n";
}

void TRunLog::Header(const std::string& program) {
    // Set before Append is called, because Heading puts this name in its text.
    program_ = Printable(program);
    fileId_ = 0;  // the heading goes to whichever file the log is now
    Append({});
}

void TRunLog::Write(const std::string& line) {
    Append(TimeOfDay() + " " + Printable(line) + "\n");
}
