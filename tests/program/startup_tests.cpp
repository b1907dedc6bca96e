// The real program started as an operator starts it, as root and as an ordinary
// user (root's rights would hide what modes and owners do): its run log behind a
// link or fed names from outside, an unusable runtime folder for its instance
// lock, a file-size limit, and a request to end before its window exists. Each
// run has a config, state and runtime folder of its own; the port map holds no
// port, so the program opens none and its start-up lines end at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ordinaryuser.h"
#include "tempdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string LastStartUpLine = "no port to probe";

struct TEnded {
    int Status = -1;  // the exit status; -1 when it ended by a signal
    int Signal = 0;
    std::string Err;  // standard error
};

// The folders of one run, owned by the user it runs as.
class TPlace {
public:
    explicit TPlace(const TOrdinaryUser* user) : user_(user) {
        chmod(base_.Path().c_str(), 0755);
        for (const char* folder : {"config/WinMorvenix/ports", "state", "runtime", "temp"})
            fs::create_directories(base_ / folder);
        chmod((base_ / "runtime").c_str(), 0700);
        chmod((base_ / "temp").c_str(), 01777);  // a shared temporary folder
        if (user_)
            for (const char* folder :
                 {"config", "config/WinMorvenix", "config/WinMorvenix/ports", "state", "runtime"})
                Own(base_ / folder);
    }

    // Hands a file or folder to the run's user.
    void Own(const std::string& path) const {
        if (user_) {
            EXPECT_EQ(lchown(path.c_str(), user_->Uid, user_->Gid), 0) << path;
        }
    }

    std::string operator/(const std::string& name) const { return base_ / name; }
    std::string Log() const { return base_ / "state/WinMorvenix/WinMorvenix.log"; }
    uid_t Uid() const { return user_ ? user_->Uid : getuid(); }
    // Where the lock goes when XDG_RUNTIME_DIR is passed over.
    std::string FallbackFolder() const {
        const std::string system = "/run/user/" + std::to_string(Uid());
        if (fs::is_directory(fs::symlink_status(system))) return system;
        return base_ / ("temp/WinMorvenix-" + std::to_string(Uid()));
    }

    // The program's environment: this process's, with the run's own folders.
    std::vector<std::string> Environment(const std::string& runtime) const {
        std::vector<std::string> env;
        for (char** v = environ; *v; ++v) {
            const std::string entry = *v;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name.rfind("XDG_", 0) != 0 &&
                name != "TMPDIR" && name != "HOME" && name != "QT_QPA_PLATFORM")
                env.push_back(entry);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("HOME=" + (base_ / "state"));
        env.push_back("XDG_CONFIG_HOME=" + (base_ / "config"));
        env.push_back("XDG_STATE_HOME=" + (base_ / "state"));
        env.push_back("TMPDIR=" + (base_ / "temp"));
        if (!runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime);
        return env;
    }

    const TOrdinaryUser* User() const { return user_; }

private:
    TTempDir base_;
    const TOrdinaryUser* user_;
};

// The program, started as the place's user with the runtime folder given (none
// when empty) and at most `fileSize` bytes to a file.
class TProgramProcess {
public:
    TProgramProcess(const TPlace& place, const std::string& runtime,
                    rlim_t fileSize = RLIM_INFINITY) {
        std::vector<std::string> env = place.Environment(runtime);
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int err[2];
        if (pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const TOrdinaryUser* user = place.User();
            if (user &&
                (setgroups(0, nullptr) != 0 || setgid(user->Gid) != 0 || setuid(user->Uid) != 0))
                _exit(121);
            const rlimit limit{fileSize, fileSize};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
            char* argv[] = {const_cast<char*>(MORVENIX_PROGRAM), nullptr};
            execve(MORVENIX_PROGRAM, argv, envp.data());
            _exit(123);
        }
        close(err[1]);
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~TProgramProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }

    pid_t Pid() const { return pid_; }

    // Waits until standard error holds the text or the program ended.
    bool WaitFor(const std::string& text, int seconds = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (err_text_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !ReadSome(100)) return false;
        }
        return true;
    }

    // Asks it to end, as the desktop's session end does, and waits for it.
    TEnded End(int signal = SIGTERM) {
        TEnded ended;
        if (pid_ <= 0) return ended;
        kill(pid_, signal);
        while (ReadSome(20000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        if (WIFEXITED(status)) ended.Status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ended.Signal = WTERMSIG(status);
        ended.Err = err_text_;
        return ended;
    }

private:
    // False at the end of standard error.
    bool ReadSome(int ms) {
        pollfd p{err_, POLLIN, 0};
        poll(&p, 1, ms);
        char buffer[4096];
        const ssize_t n = read(err_, buffer, sizeof buffer);
        if (n > 0) err_text_.append(buffer, static_cast<size_t>(n));
        return n != 0;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    std::string err_text_;
};

// A run to its start-up lines, ended by SIGTERM as "Exit without saving" ends it.
TEnded RunToStartUpLines(const TPlace& place, const std::string& runtime,
                         const std::function<void(pid_t)>& whileRunning = {}) {
    TProgramProcess program(place, runtime);
    EXPECT_TRUE(program.WaitFor(LastStartUpLine));
    if (whileRunning) whileRunning(program.Pid());
    return program.End();
}

// The process holding a record lock on the file; 0 when none does.
long LockHolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool asked = fcntl(fd, F_GETLK, &probe) == 0;
    close(fd);
    return asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The users each case runs as: root (where the tests run as root) and an ordinary one.
std::vector<const TOrdinaryUser*> Users() {
    static const TOrdinaryUser nobody = Nobody();
    if (CanBecomeOthers()) return {nullptr, &nobody};
    return {nullptr};
}

std::string Who(const TOrdinaryUser* user) {
    return user ? "as an ordinary user" : "as the user the tests run as";
}

}  // namespace

// A log that is a link, to a file of the user's own or one only root may read, is
// neither followed nor replaced; and a name from the port map cannot start a line
// of its own, in the log or on standard error.
TEST(ProgramRunLog, NeverFollowsALinkAndEscapesNamesFromOutside) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        fs::create_directories(place / "state/WinMorvenix");
        place.Own(place / "state/WinMorvenix");
        const std::string victim = place / "victim";
        WriteWholeFile(victim, "kept\n");
        chmod(victim.c_str(), 0600);
        place.Own(victim);
        fs::create_symlink(victim, place.Log());
        place.Own(place.Log());
        const std::string forged = "x\n00:00:00 exit status 0: done";
        WriteWholeFile(place / ("config/WinMorvenix/ports/" + forged), "");

        const TEnded ended = RunToStartUpLines(place, place / "runtime");
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        EXPECT_EQ(ReadWholeFile(victim), "kept\n");
        EXPECT_TRUE(fs::is_symlink(place.Log()));
        EXPECT_NE(ended.Err.find("the port map entry x\\n00:00:00 exit status 0: done is ignored"),
                  std::string::npos)
            << ended.Err;
        for (const std::string& line : Lines(ended.Err)) EXPECT_NE(line.rfind("00:00:00", 0), 0u);

        // Without the link, the log is written, the name escaped in it too.
        fs::remove(place.Log());
        EXPECT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
        const std::string log = ReadWholeFile(place.Log());
        EXPECT_NE(log.find(" the port map entry x\\n00:00:00 exit status 0: done is ignored"),
                  std::string::npos)
            << log;
        for (const std::string& line : Lines(log)) EXPECT_NE(line.rfind("00:00:00 exit", 0), 0u);
        struct stat st {};
        ASSERT_EQ(stat(place.Log().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, place.Uid());
    }
}

// A log file of another user's (root, started with an operator's state folder as
// "sudo -E" starts it) is left alone.
TEST(ProgramRunLog, AnotherUsersLogIsLeftAlone) {
    if (!CanBecomeOthers()) GTEST_SKIP() << "needs root to make a file of another user's";
    const TOrdinaryUser nobody = Nobody();
    TPlace place(nullptr);
    fs::create_directories(place / "state/WinMorvenix");
    WriteWholeFile(place.Log(), "the operator's\n");
    ASSERT_EQ(chown(place.Log().c_str(), nobody.Uid, nobody.Gid), 0);
    EXPECT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
    EXPECT_EQ(ReadWholeFile(place.Log()), "the operator's\n");
}

// Writing past a file-size limit fails like a full disk: the program goes on and
// ends as asked, instead of dying of SIGXFSZ in the middle of a line.
TEST(ProgramRunLog, AFileSizeLimitDoesNotEndTheProgram) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        ASSERT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
        const auto size = fs::file_size(place.Log());
        TProgramProcess program(place, place / "runtime", size + 100);  // the heading fits
        ASSERT_TRUE(program.WaitFor(LastStartUpLine));
        const TEnded ended = program.End();
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        EXPECT_LE(fs::file_size(place.Log()), size + 100);
    }
}

// XDG_RUNTIME_DIR holds the lock only when it is a folder of the user's own that
// nobody else may enter; otherwise the lock is in the user's own folder in the
// temporary one, and standard error says why.
TEST(ProgramInstanceLock, AnUnusableRuntimeFolderIsPassedOverAndSaidSo) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        const std::string shared = place / "shared";
        fs::create_directories(shared);
        chmod(shared.c_str(), 01777);
        const std::string open = place / "open";
        fs::create_directories(open);
        chmod(open.c_str(), 0755);
        place.Own(open);
        struct TCase {
            std::string folder, why;
        };
        std::vector<TCase> cases{
            {shared, user ? "belongs to root, not to this user" : "has mode 1777, not 0700"},
            {open, "has mode 0755, not 0700"},
            // (Qt makes a missing runtime folder itself, but not its parent.)
            {place / "missing/run", "cannot be used: No such file or directory"},
            {"relative", "is not an absolute path"},
        };
        if (CanBecomeOthers()) {
            // Another user's private folder: root's for the ordinary user, the
            // ordinary user's for root.
            const std::string foreign = place / "foreign";
            fs::create_directories(foreign);
            chmod(foreign.c_str(), 0700);
            const TOrdinaryUser nobody = Nobody();
            if (!user) {
                ASSERT_EQ(chown(foreign.c_str(), nobody.Uid, nobody.Gid), 0);
            }
            cases.push_back({foreign, std::string("belongs to ") + (user ? "root" : "nobody") +
                                          ", not to this user"});
        }
        const std::string lock = place.FallbackFolder() + "/WinMorvenix.lock";
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.folder);
            long holder = 0;
            const TEnded ended = RunToStartUpLines(
                place, c.folder, [&](pid_t pid) { holder = LockHolder(lock) == pid ? pid : 0; });
            EXPECT_EQ(ended.Status, 0);
            EXPECT_NE(holder, 0) << "the fallback lock is not held";
            EXPECT_NE(ended.Err.find("WinMorvenix: XDG_RUNTIME_DIR " + c.folder + " " + c.why +
                                     "; the instance lock is " + lock + "\n"),
                      std::string::npos)
                << ended.Err;
            EXPECT_FALSE(fs::exists(c.folder + "/WinMorvenix.lock"));
        }
        // A private one is used, and nothing is said.
        long holder = 0;
        const TEnded ended = RunToStartUpLines(place, place / "runtime", [&](pid_t pid) {
            holder = LockHolder(place / "runtime/WinMorvenix.lock") == pid ? pid : 0;
        });
        EXPECT_NE(holder, 0);
        EXPECT_EQ(ended.Err.find("instance lock"), std::string::npos) << ended.Err;
    }
}

// A request to end that comes while the toolkit starts, before the instance lock
// is taken, is kept and ends the window once it is there, as outside a save:
// status 0, said in the log.
TEST(ProgramSignals, ARequestToEndBeforeTheWindowExistsIsKept) {
    TPlace place(nullptr);
    TProgramProcess program(place, place / "runtime");
    const std::string status = "/proc/" + std::to_string(program.Pid()) + "/status";
    const unsigned long term = 1ul << (SIGTERM - 1);
    bool caught = false;
    for (int tries = 0; tries < 20000 && !caught; ++tries) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                caught = std::stoul(line.substr(7), nullptr, 16) & term;
        if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(caught);
    // Caught before the toolkit and the lock: nothing of them is there yet.
    EXPECT_FALSE(fs::exists(place / "runtime/WinMorvenix.lock"));
    const TEnded ended = program.End();
    EXPECT_EQ(ended.Signal, 0);
    EXPECT_EQ(ended.Status, 0) << ended.Err;
    const std::string log = ReadWholeFile(place.Log());
    EXPECT_NE(log.find(" signal 15: asked to end\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" exit status 0"), std::string::npos) << log;
}
