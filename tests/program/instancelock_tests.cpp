// One instance per user: a second one finds the first, by its process, through a
// lock in the user's runtime folder that goes with the first however it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "instancelock.h"
#include "ordinaryuser.h"
#include "tempdir.h"

namespace {

// An instance in a child process, holding the lock until it is killed.
class TFirstInstance {
public:
    TFirstInstance() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const TInstanceLock lock;
            const char held = lock.AnotherRunning() ? 'n' : 'y';
            if (write(ready[1], &held, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char held = 0;
        holding_ = read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~TFirstInstance() { End(); }

    // Ends it as a crash would: nothing of its own runs on the way out.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t Pid() const { return pid_; }
    bool Holding() const { return holding_; }

private:
    pid_t pid_ = 0;
    bool holding_ = false;
};

// Sets an environment variable for a scope; null unsets it.
class TEnvironment {
public:
    TEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~TEnvironment() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

}  // namespace

TEST(InstanceLock, ASecondInstanceNamesTheFirstUntilItEndsHoweverItEnds) {
    TTempDir runtime;
    TEnvironment folder("XDG_RUNTIME_DIR", runtime.Path().c_str());
    TFirstInstance first;
    ASSERT_TRUE(first.Holding());
    {
        const TInstanceLock second;
        EXPECT_TRUE(second.AnotherRunning());
        EXPECT_EQ(second.Holder(), first.Pid());
        EXPECT_EQ(second.Path(), runtime / "WinMorvenix.lock");
    }
    EXPECT_EQ(ReadWholeFile(runtime / "WinMorvenix.lock"), std::to_string(first.Pid()) + "\n");
    first.End();
    const TInstanceLock after;
    EXPECT_FALSE(after.AnotherRunning());
}

// Without a runtime folder from the session, the lock lives in a folder of the
// user's own in the temporary folder; one that is not the user's alone (another
// user's, or open to others) holds no lock, so nobody else can keep the program
// from starting.
TEST(InstanceLock, WithoutARuntimeFolderAPrivateFolderInTheTemporaryOne) {
    const std::string system = "/run/user/" + std::to_string(getuid());
    if (access(system.c_str(), F_OK) == 0) GTEST_SKIP() << "the system gives this user " << system;
    TTempDir temp;
    TEnvironment folder("XDG_RUNTIME_DIR", "relative/run");  // not used: it is relative
    TEnvironment tmpdir("TMPDIR", temp.Path().c_str());
    const std::string own = temp / ("WinMorvenix-" + std::to_string(getuid()));
    EXPECT_EQ(RuntimeFolder(), own);
    {
        TFirstInstance first;
        ASSERT_TRUE(first.Holding());
        struct stat st {};
        ASSERT_EQ(stat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(TInstanceLock().Holder(), first.Pid());
    }
    chmod(own.c_str(), 0777);
    {
        TFirstInstance first;
        EXPECT_TRUE(first.Holding());
        EXPECT_FALSE(TInstanceLock().AnotherRunning());
        EXPECT_TRUE(TInstanceLock().Path().empty());
    }
    if (CanBecomeOthers()) {
        chmod(own.c_str(), 0700);
        ASSERT_EQ(chown(own.c_str(), Nobody().Uid, Nobody().Gid), 0);
        TFirstInstance first;
        EXPECT_TRUE(first.Holding());
        EXPECT_FALSE(TInstanceLock().AnotherRunning());
    }
}
