// The run log's place and bounds, and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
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

// The limit is the size at which the log is full: a line written to a log one
// byte short of it still goes there; at it, or past it, a new file starts.
TEST(RunLog, ALogAtExactlyItsLimitIsFull) {
    struct {
        std::uintmax_t size;
        bool rolled;
    } const cases[] = {{999, false}, {1000, true}, {1001, true}};
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string path = dir / "WinMorvenix.log";
        WriteWholeFile(path, std::string(c.size, 'x'));
        TRunLog(path, 1000).Write("the next line");
        EXPECT_EQ(std::filesystem::exists(path + ".1"), c.rolled) << c.size;
        const std::string now = ReadWholeFile(path);
        EXPECT_EQ(now.size(),
                  (c.rolled ? 0 : c.size) + std::string("hh:mm:ss the next line\n").size())
            << c.size;
    }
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

// A roll-over in the middle of a run: the new file starts with the run's heading
// again, so that every line there still says which run and process wrote it.
TEST(RunLog, ARunThatRollsTheLogOverHeadsTheNewFile) {
    TTempDir dir;
    const std::string path = dir / "WinMorvenix.log";
    TRunLog log(path, 300);
    log.Header("WinMorvenix 1.0.1");
    for (int line = 0; line < 20; ++line) log.Write("line " + std::to_string(line));
    const std::string now = ReadWholeFile(path);
    const std::string heading = "WinMorvenix 1.0.1, process " + std::to_string(getpid());
    EXPECT_EQ(now.find("\n==== "), 0u) << now;
    EXPECT_NE(now.find(" " + heading + ", continued\n"), std::string::npos) << now;
    EXPECT_NE(ReadWholeFile(path + ".1").find(" " + heading + "\n"), std::string::npos);
    EXPECT_EQ(Count(now + ReadWholeFile(path + ".1"), "==== "), 2u);
}

// Instances writing at once: one rolls the log over while the others wait, and
// they, seeing the new file, write on in it instead of rolling again.
// The old log is always a full one; a second roll-over would have replaced it
// with the few lines of the new file.
TEST(RunLog, InstancesWritingAtOnceRollTheLogOverOnce) {
    TTempDir dir;
    const std::string path = dir / "WinMorvenix.log";
    constexpr std::uintmax_t limit = 2000;
    pid_t writers[4];
    for (pid_t& writer : writers) {
        writer = fork();
        if (writer == 0) {
            TRunLog log(path, limit);
            log.Header("WinMorvenix");
            for (int line = 0; line < 1500; ++line)
                log.Write("a line of some forty bytes, " + std::to_string(line));
            _exit(0);
        }
    }
    // Checked while they write, where a second roll-over would show.
    int smallOld = 0;
    for (int look = 0; look < 2000; ++look) {
        std::error_code missing;
        const std::uintmax_t old = std::filesystem::file_size(path + ".1", missing);
        if (!missing && old < limit) ++smallOld;
    }
    for (pid_t writer : writers) waitpid(writer, nullptr, 0);
    EXPECT_EQ(smallOld, 0);
    EXPECT_GE(std::filesystem::file_size(path + ".1"), limit);
}

// What stands in the old log's place: a link is replaced (never what it leads
// to), an empty folder gives way; a folder with files in it is left, and the full
// log goes all the same, so the log stays bounded, the new file saying why.
TEST(RunLog, TheRollOverHandlesWhatStandsInTheOldLogsPlace) {
    TTempDir dir;
    const std::string path = dir / "WinMorvenix.log";
    const auto fill = [&path](TRunLog& log) {
        for (int line = 0; line < 40; ++line) log.Write("line " + std::to_string(line));
    };
    WriteWholeFile(dir / "elsewhere", "kept\n");
    std::filesystem::create_symlink(dir / "elsewhere", path + ".1");
    {
        TRunLog log(path, 300);
        log.Header("WinMorvenix");
        fill(log);
    }
    EXPECT_EQ(ReadWholeFile(dir / "elsewhere"), "kept\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path + ".1"));

    std::filesystem::remove(path + ".1");
    std::filesystem::create_directory(path + ".1");
    {
        TRunLog log(path, 300);
        log.Header("WinMorvenix");
        fill(log);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(path + ".1"));

    std::filesystem::remove(path + ".1");
    std::filesystem::create_directory(path + ".1");
    WriteWholeFile(path + ".1/notes", "someone's\n");
    {
        TRunLog log(path, 300);
        log.Header("WinMorvenix");
        fill(log);
    }
    EXPECT_EQ(ReadWholeFile(path + ".1/notes"), "someone's\n");
    EXPECT_LT(std::filesystem::file_size(path), 600u);
    EXPECT_NE(ReadWholeFile(path).find(", continued; the full log before it was dropped: a folder "
                                       "that is not empty stands in the place of " +
                                       path + ".1\n"),
              std::string::npos);
}

// A log in place of which stands a link, a FIFO, a file with a second name or one
// of another user's is not written, and the program does not wait for a reader.
TEST(RunLog, WritesOnlyAPlainFileOfTheUsersOwn) {
    TTempDir dir;
    const std::string path = dir / "WinMorvenix.log";
    WriteWholeFile(dir / "target", "kept\n");
    const auto tryWrite = [&path] {
        TRunLog log(path);
        log.Header("WinMorvenix");
        log.Write("COM3: registered");
    };
    std::filesystem::create_symlink(dir / "target", path);
    tryWrite();
    std::filesystem::remove(path);
    std::filesystem::create_symlink(dir / "nowhere", path);  // a link that leads nowhere yet
    tryWrite();
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    std::filesystem::remove(path);
    std::filesystem::create_hard_link(dir / "target", path);
    tryWrite();
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    tryWrite();
    EXPECT_EQ(ReadWholeFile(dir / "target"), "kept\n");
    std::filesystem::remove(path);

    tryWrite();
    EXPECT_NE(ReadWholeFile(path).find(" COM3: registered\n"), std::string::npos);
}

// A line from outside cannot start a line of its own.
TEST(RunLog, ControlCharactersInALineAreEscaped) {
    TTempDir dir;
    TRunLog log(dir / "WinMorvenix.log");
    log.Write("COM3: reported settings: Receiver number \n12:00:00 exit status 0: done\x1b[2J");
    const std::string text = ReadWholeFile(dir / "WinMorvenix.log");
    EXPECT_EQ(Count(text, "\n"), 1u);
    EXPECT_NE(text.find("Receiver number \\n12:00:00 exit status 0: done\\x1B[2J\n"),
              std::string::npos)
        << text;
}

TEST(ExitStatus, SaysWhatTheReceiversAndTheFileWereLeftIn) {
    const auto upload = [](int sent, TReadBackOutcome readBack = TReadBackOutcome::NotRead) {
        TUploadResult result;
        result.Port = "COM3";
        result.Bytes = std::string(18, 'x');
        result.Started = sent >= 0;
        result.Sent = std::max(sent, 0);
        result.ReadBack = readBack;
        return result;
    };
    const TUploadResult whole = upload(18, TReadBackOutcome::Verified);
    const TUploadResult part = upload(7);
    const TUploadResult unreached = upload(-1);
    const TUploadResult differs = upload(18, TReadBackOutcome::Differs);
    const TUploadResult silent = upload(18, TReadBackOutcome::NoAnswer);
    const TUploadResult notAsked = upload(18);  // the run ended before its read-back
    const TUploadResult off = upload(18, TReadBackOutcome::Off);
    TUploadResult gone = upload(-1);  // gone before the save, without changes
    gone.Gone = true;
    struct TCase {
        bool saved;
        std::vector<TUploadResult> uploads;
        bool fileWritten;
        int status;  // as the operator's script sees it
    };
    const TCase cases[] = {
        {false, {}, false, 0},
        {true, {whole}, true, 0},
        {true, {whole, part}, true, 3},
        {true, {unreached, whole}, true, 3},
        {true, {whole}, false, 4},
        {true, {part}, false, 3},
        {true, {whole, differs}, true, 5},
        {true, {silent}, true, 5},
        {true, {notAsked}, true, 5},
        {true, {off, whole}, true, 0},
        {true, {differs, part}, true, 3},
        {true, {silent}, false, 5},
        {true, {gone, whole}, true, 0},
        {true, {gone, gone}, false, 3},  // nothing was sent: no save went through
    };
    for (const TCase& c : cases) {
        TSaveResult result;
        result.Saved = c.saved;
        result.Uploads = c.uploads;
        result.FileWritten = c.fileWritten;
        EXPECT_EQ(static_cast<int>(ExitStatus(result)), c.status);
    }
    EXPECT_EQ(ExitStatusLine(ExitUploadsShort),
              "exit status 3: not every receiver took its whole upload");
}
