#include "runlog.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dth.h"
#include "platform.h"

namespace fs = std::filesystem;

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

void TRunLog::Header(const std::string& program) {
    TClockDate d{};
    ReadLocalDate(d);
    Append("\n==== " + std::to_string(d.Year) + "-" + TwoDigits(d.Month) + "-" + TwoDigits(d.Day) +
           " " + TimeOfDay() + " " + program + ", process " + std::to_string(ProcessNumber()) +
           "\n");
}

void TRunLog::Write(const std::string& line) {
    Append(TimeOfDay() + " " + line + "\n");
}

void TRunLog::Append(const std::string& text) {
    if (path_.empty()) return;
    std::error_code ignored;
    const fs::path file(path_);
    // Bounded: one full file is kept as the old one, older ones go.
    const std::uintmax_t size = fs::file_size(file, ignored);
    if (!ignored && size >= limit_) fs::rename(file, path_ + ".1", ignored);
    fs::create_directories(file.parent_path(), ignored);
    // Opened for each line: a run that is killed keeps every line written so far.
    if (std::FILE* out = std::fopen(path_.c_str(), "a")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
}
