#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runlog.h"

namespace fs = std::filesystem;

// One instance per session runs on Windows (a named mutex), and the log folder is
// the user's own: the log is rolled over and written plainly.
void TRunLog::Append(const std::string& text) {
    if (path_.empty()) return;
    std::error_code missing;
    const fs::path file(path_);
    const std::uintmax_t size = fs::file_size(file, missing);
    bool otherFile = missing || size == 0;
    if (!missing && size >= limit_) {
        std::error_code ignored;
        fs::rename(file, path_ + ".1", ignored);
        otherFile = true;
    }
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::string all = text;
    if ((otherFile || fileId_ == 0) && !program_.empty())
        all = Heading(fileId_ == 0 ? "" : ", continued") + text;
    fileId_ = 1;
    // Opened for each line: a run that is killed keeps every line written so far.
    if (std::FILE* out = _wfopen(file.c_str(), L"ab")) {
        std::fputs(all.c_str(), out);
        std::fclose(out);
    }
}
