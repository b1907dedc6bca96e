// The run log: what each run found, sent and left behind, appended to one file
// that an installer can read long after ("what did I send to the receiver at site
// X last Tuesday?"). Plain C++: it is tested anywhere.
#pragma once

#include <cstdint>
#include <string>

class TRunLog {
public:
    static constexpr std::uintmax_t DefaultLimit = 1 << 20;

    // The log at path; past `limit` bytes the file becomes path + ".1" (replacing the
    // old one) and a new file starts. An empty path writes nothing.
    explicit TRunLog(std::string path, std::uintmax_t limit = DefaultLimit);

    // The run's heading: the date and time and the process.
    void Header(const std::string& program);

    // One line, stamped with the time of day. A log that cannot be written is left
    // alone: the program never stops or complains for it.
    void Write(const std::string& line);

    const std::string& Path() const { return path_; }

private:
    void Append(const std::string& text);

    std::string path_;
    std::uintmax_t limit_;
};
