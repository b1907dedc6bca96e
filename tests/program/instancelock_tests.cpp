// One instance per user: a second one finds the first, by its process, through a
// lock in the user's runtime folder that goes with the first however it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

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
// user's own in the temporary folder, and in one beside the run log: another
// user (or the user, by mistake) may have taken the first name with a folder,
// a link, a file or a FIFO, and may free it at any time. Whatever stands there,
// and whenever it goes, a second instance is kept out while the first runs;
// with no place for a lock at all, none runs. As root and as an ordinary user.
TEST(InstanceLock, WithoutARuntimeFolderNoNameInTheTemporaryFolderLetsTwoRun) {
    const std::string system = "/run/user/" + std::to_string(getuid());
    if (access(system.c_str(), F_OK) == 0) GTEST_SKIP() << "the system gives this user " << system;
    const TOrdinaryUser nobody = Nobody();
    std::vector<const TOrdinaryUser*> users{nullptr};
    if (CanBecomeOthers()) users.push_back(&nobody);
    for (const TOrdinaryUser* user : users) {
        SCOPED_TRACE(user ? "nobody" : "this user");
        const uid_t uid = user ? user->Uid : getuid();
        // Whoever is not the user: root for nobody, nobody for root.
        const uid_t other = user ? 0 : nobody.Uid;
        const bool others = CanBecomeOthers();
        TTempDir temp, state;
        chmod(temp.Path().c_str(), 01777);
        if (user) {
            ASSERT_EQ(chown(state.Path().c_str(), user->Uid, user->Gid), 0);
        }
        TEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
        TEnvironment tmpdir("TMPDIR", temp.Path().c_str());
        TEnvironment stateHome("XDG_STATE_HOME", state.Path().c_str());
        const std::string name = temp / ("WinMorvenix-" + std::to_string(uid));
        const std::string own = temp / "own";
        struct Case {
            const char* what;
            bool byOther;  // made by another user, where the test may be one
            std::function<void()> make;
        } cases[] = {
            {"a folder open to all", false,
             [&] {
                 mkdir(name.c_str(), 0700);
                 chmod(name.c_str(), 0777);
             }},
            {"another user's folder", true, [&] { mkdir(name.c_str(), 0700); }},
            {"a link to a folder of the user's own", true,
             [&] { std::filesystem::create_symlink(own, name); }},
            {"a file", true, [&] { WriteWholeFile(name, "taken"); }},
            {"a FIFO", true, [&] { mkfifo(name.c_str(), 0666); }},
        };
        for (const Case& c : cases) {
            if (c.byOther && !others) continue;
            SCOPED_TRACE(c.what);
            std::filesystem::remove_all(name);
            std::filesystem::remove_all(own);
            mkdir(own.c_str(), 0700);
            c.make();
            if (user) {
                ASSERT_EQ(lchown(own.c_str(), user->Uid, user->Gid), 0);
            }
            if (c.byOther) {
                ASSERT_EQ(lchown(name.c_str(), other, other), 0);
            } else if (user) {
                ASSERT_EQ(lchown(name.c_str(), user->Uid, user->Gid), 0);
            }
            const std::string seen = InChild(
                [&] {
                    TFirstInstance first;
                    if (!first.Holding()) return std::string("the first holds no lock");
                    std::string result =
                        TInstanceLock().Holder() == first.Pid() ? "kept out" : "let in";
                    // The name freed while the first runs (by whoever may): a later
                    // start takes it, and is still kept out.
                    std::error_code ignored;
                    if (std::filesystem::remove_all(name, ignored) > 0 && !ignored)
                        result += TInstanceLock().Holder() == first.Pid() ? "; freed: kept out"
                                                                          : "; freed: let in";
                    first.End();
                    const TInstanceLock after;
                    return result + (after.Path().empty() || after.AnotherRunning()
                                         ? "; after: no lock"
                                         : "; after: lock");
                },
                user);
            // Root frees anyone's name; nobody only its own.
            const bool freed = !user || !c.byOther;
            EXPECT_EQ(seen, std::string("kept out") + (freed ? "; freed: kept out" : "") +
                                "; after: lock");
            // Another user's link is not followed: nothing is put where it leads.
            EXPECT_TRUE(std::filesystem::is_empty(own));
        }
        // No place for a lock at all: the temporary folder's name taken, the run
        // log's folder impossible to make.
        std::filesystem::remove_all(name);
        WriteWholeFile(name, "taken");
        TEnvironment noState("XDG_STATE_HOME", (name + "/state").c_str());
        const std::string none = InChild(
            [] {
                const TInstanceLock lock;
                return std::string(lock.Unprotected() ? "unprotected: " : "protected: ") +
                       lock.Note();
            },
            user);
        EXPECT_EQ(none.rfind("unprotected: no instance lock could be had", 0), 0u) << none;
    }
}
