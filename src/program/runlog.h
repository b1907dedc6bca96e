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

    // The run's heading: the date and time, the program and the process. A file
    // that this run's lines go on in after a roll-over starts with it again.
    void Header(const std::string& program);

    // One line, stamped with the time of day; control characters in it are
    // escaped, so a name from outside cannot start a line of its own. A log that
    // cannot be written is left alone: the program never stops or complains for it.
    void Write(const std::string& line);

    const std::string& Path() const { return path_; }

private:
    std::string Heading(const std::string& note) const;

    // Adds the text at the end of the log, rolling the log over first when it is
    // full. Only a plain file of the user's own is written, never one a symbolic
    // link leads to. Where the text goes to another file than this run's last one
    // (a roll-over, this run's or another instance's), the run's heading goes first.
    // One file per system.
    void Append(const std::string& text);

    std::string path_;
    std::uintmax_t limit_;
    std::string program_;       // as the heading names it; empty before the heading
    std::uint64_t fileId_ = 0;  // the file written last, as the system tells it apart
};
