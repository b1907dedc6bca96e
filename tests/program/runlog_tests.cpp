// The run log's place and bounds, and the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "outcome.h"
#include "platform.h"
#include "runlog.h"
#include "tempdir.h"

namespace {

// Sets an environment variable for one scope; null unsets it.
class TEnv {
public:
    TEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~TEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RunLogPath, FollowsAnAbsoluteStateHomeAndIgnoresARelativeOne) {
    TEnv home("HOME", "/home/op");
    {
        TEnv state("XDG_STATE_HOME", "/var/state");
        EXPECT_EQ(RunLogPath(), "/var/state/WinMorvenix/WinMorvenix.log");
    }
    for (const char* state : {"state", "", static_cast<const char*>(nullptr)}) {
        TEnv xdg("XDG_STATE_HOME", state);
        EXPECT_EQ(RunLogPath(), "/home/op/.local/state/WinMorvenix/WinMorvenix.log");
    }
}

TEST(RunLog, AppendsRunsAndKeepsOneOldFilePastTheLimit) {
    TTempDir dir;
    const std::string path = dir / "state/WinMorvenix/WinMorvenix.log";
    for (int run = 1; run <= 3; ++run) {
        TRunLog log(path, 1000);
        log.Header("WinMorvenix");
        for (int line = 0; line < 10; ++line) log.Write("run " + std::to_string(run) + " line");
    }
    // Each run is about 200 bytes: the fifth crosses the limit.
    for (int run = 4; run <= 6; ++run) {
        TRunLog log(path, 1000);
        log.Header("WinMorvenix");
        for (int line = 0; line < 10; ++line) log.Write("run " + std::to_string(run) + " line");
    }
    const std::string now = ReadWholeFile(path);
    const std::string old = ReadWholeFile(path + ".1");
    EXPECT_EQ(Count(old, "run 1 line"), 10u);
    EXPECT_EQ(Count(now, "run 6 line"), 10u);
    EXPECT_EQ(Count(old + now, "==== "), 6u);
    EXPECT_EQ(Count(old + now, " line\n"), 60u);  // nothing lost before the limit
    EXPECT_LT(now.size(), 1000u);
    EXPECT_NE(now.find(", process "), std::string::npos);
    EXPECT_TRUE(now.find("==== ") < now.find("run 6 line"));
}

// Without a limit of its own, as the program makes it, the log keeps one
// mebibyte before it starts a new file.
TEST(RunLog, ByDefaultANewFileStartsPastOneMebibyte) {
    TTempDir dir;
    const std::string path = dir / "WinMorvenix.log";
    WriteWholeFile(path, std::string(1048576 - 1, 'x'));
    TRunLog log(path);
    log.Write("still in the first file");
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));
    EXPECT_GT(std::filesystem::file_size(path), 1048576u);
    log.Write("in the next file");
    EXPECT_EQ(std::filesystem::file_size(path + ".1"),
              1048576 - 1 + std::string("hh:mm:ss still in the first file\n").size());
    const std::string now = ReadWholeFile(path);
    EXPECT_EQ(Count(now, "\n"), 1u);
    EXPECT_NE(now.find(" in the next file\n"), std::string::npos);
}

TEST(RunLog, ALogThatCannotBeWrittenIsLeftAlone) {
    TTempDir dir;
    WriteWholeFile(dir / "state", "a file where the folder would be");
    TRunLog log(dir / "state/WinMorvenix/WinMorvenix.log");
    log.Header("WinMorvenix");
    log.Write("nothing to see");
    TRunLog nowhere("");
    nowhere.Write("nothing either");
    SUCCEED();
}

TEST(ExitStatus, SaysWhatTheReceiversAndTheFileWereLeftIn) {
    const TUploadResult whole{"COM3", std::string(18, 'x'), true, 18, "", {}};
    const TUploadResult part{"COM5", std::string(18, 'x'), true, 7, "", {}};
    const TUploadResult unreached{"COM7", std::string(18, 'x'), false, 0, "no line", {}};
    struct TCase {
        bool saved;
        std::vector<TUploadResult> uploads;
        bool fileWritten;
        TExitStatus status;
    };
    const TCase cases[] = {
        {false, {}, false, ExitDone},
        {true, {whole}, true, ExitDone},
        {true, {whole, part}, true, ExitUploadsShort},
        {true, {unreached, whole}, true, ExitUploadsShort},
        {true, {whole}, false, ExitFileNotWritten},
        {true, {part}, false, ExitUploadsShort},
    };
    for (const TCase& c : cases) {
        TSaveResult result;
        result.Saved = c.saved;
        result.Uploads = c.uploads;
        result.FileWritten = c.fileWritten;
        EXPECT_EQ(ExitStatus(result), c.status);
    }
    EXPECT_EQ(ExitStatusLine(ExitUploadsShort),
              "exit status 3: not every receiver took its whole upload");
}
