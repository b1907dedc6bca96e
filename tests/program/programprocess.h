// The real program started as an operator starts it, as root or as an ordinary
// user, in a place of its own: config, state, runtime and temporary folders owned
// by the user it runs as, and its standard error read as it comes. For test
// programs that start no threads (GoogleTest's main), as the child changes its user.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ordinaryuser.h"
#include "tempdir.h"

extern char** environ;

struct TEnded {
    int Status = -1;  // the exit status; -1 when it ended by a signal or not at all
    int Signal = 0;
    bool Hung = false;  // still running when the wait gave up: killed
    std::string Err;    // standard error
};

// The folders of one run, owned by the user it runs as.
class TPlace {
public:
    explicit TPlace(const TOrdinaryUser* user) : user_(user) {
        namespace fs = std::filesystem;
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
    std::string Map(const std::string& com) const {
        return base_ / ("config/WinMorvenix/ports/" + com);
    }
    uid_t Uid() const { return user_ ? user_->Uid : getuid(); }
    // Where the lock goes when XDG_RUNTIME_DIR is passed over.
    std::string FallbackFolder() const {
        const std::string system = "/run/user/" + std::to_string(Uid());
        if (std::filesystem::is_directory(std::filesystem::symlink_status(system))) return system;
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

// The program file a user can start: the built one where the user may reach it,
// else a copy in a folder of the temporary folder that everyone may enter (a
// build in root's home, or in a folder of mode 0700, is out of an ordinary user's
// reach). Empty, with `why` said, where there is no such place.
inline std::string ProgramFileFor(const TOrdinaryUser* user, std::string* why = nullptr) {
    if (!user) return MORVENIX_PROGRAM;
    const auto reaches = [user](const std::string& path) {
        return InChild([&] { return access(path.c_str(), X_OK) == 0 ? "yes" : "no"; }, user) ==
               "yes";
    };
    if (reaches(MORVENIX_PROGRAM)) return MORVENIX_PROGRAM;
    static TTempDir copies;  // one copy for the test program's run
    const std::string copy = copies / "WinMorvenix";
    std::error_code error;
    if (!std::filesystem::exists(copy)) {
        chmod(copies.Path().c_str(), 0755);
        std::filesystem::copy_file(MORVENIX_PROGRAM, copy, error);
        chmod(copy.c_str(), 0755);
    }
    if (!error && reaches(copy)) return copy;
    if (why)
        *why = std::string("an ordinary user can reach neither ") + MORVENIX_PROGRAM +
               " nor a copy in " + copies.Path().string() +
               " (the temporary folder is out of its reach)";
    return {};
}

struct TStartOptions {
    std::vector<std::string> Arguments;
    rlim_t FileSize = RLIM_INFINITY;
    rlim_t Descriptors = 0;  // the most open files; 0 leaves the limit as it is
    std::string Terminal;    // a terminal made the program's controlling terminal
    bool OutputToo = false;  // standard output read with standard error
    // A resolver configuration that stands in for the system's for the program
    // alone (bound over it in a mount namespace of the program's own); root only.
    std::string Resolver;
};

// The program, started as the place's user with the runtime folder given (none
// when empty).
class TProgramProcess {
public:
    TProgramProcess(const TPlace& place, const std::string& runtime,
                    const TStartOptions& options = {}) {
        const std::string program = ProgramFileFor(place.User());
        std::vector<std::string> env = place.Environment(runtime);
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int err[2];
        if (program.empty() || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // A session of its own, so that a controlling terminal can be given.
            setsid();
            if (!options.Terminal.empty()) {
                const int terminal = open(options.Terminal.c_str(), O_RDWR);
                if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(124);
                close(terminal);
            }
            if (!options.Resolver.empty() &&
                (unshare(CLONE_NEWNS) != 0 ||
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount(options.Resolver.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) !=
                     0))
                _exit(125);
            const TOrdinaryUser* user = place.User();
            if (user &&
                (setgroups(0, nullptr) != 0 || setgid(user->Gid) != 0 || setuid(user->Uid) != 0))
                _exit(121);
            const rlimit size{options.FileSize, options.FileSize};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(122);
            const rlimit files{options.Descriptors, options.Descriptors};
            if (options.Descriptors && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(122);
            dup2(err[1], 2);
            if (options.OutputToo) dup2(err[1], 1);
            close(err[0]);
            close(err[1]);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(123);
        }
        close(err[1]);
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~TProgramProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }

    pid_t Pid() const { return pid_; }
    const std::string& Err() const { return err_text_; }

    // Waits until standard error holds the text or the program ended.
    bool WaitFor(const std::string& text, int seconds = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (err_text_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !ReadSome(100)) return false;
        }
        return true;
    }

    // Waits until the program has handlers for the requests to end: from then on
    // one is not lost.
    bool WaitForSignalHandlers(int seconds = 30) {
        const std::string status = "/proc/" + std::to_string(pid_) + "/status";
        const unsigned long term = 1ul << (SIGTERM - 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(status);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoul(line.substr(7), nullptr, 16) & term))
                    return true;
            ReadSome(1);
        }
        return false;
    }

    // Sends the signal (SIGTERM: as the desktop's session end does) and waits for
    // the program to end; one still running after `seconds` is killed and Hung.
    TEnded End(int signal = SIGTERM, int seconds = 60) {
        TEnded ended;
        if (pid_ <= 0) return ended;
        if (signal) kill(pid_, signal);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ended.Hung = true;
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            ReadSome(50);
        }
        for (int reads = 0; reads < 100 && ReadSome(10); ++reads) {
        }
        pid_ = 0;
        if (WIFEXITED(status) && !ended.Hung) ended.Status = WEXITSTATUS(status);
        if (WIFSIGNALED(status) && !ended.Hung) ended.Signal = WTERMSIG(status);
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

// The process holding a record lock on the file; 0 when none does.
inline long LockHolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool asked = fcntl(fd, F_GETLK, &probe) == 0;
    close(fd);
    return asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
}

// The users each case runs as: the one the tests run as, and where that is root
// an ordinary one too, unless it cannot start the program (said once, not blamed on
// the program).
inline std::vector<const TOrdinaryUser*> Users() {
    static const TOrdinaryUser nobody = Nobody();
    static const bool startable = [] {
        std::string why;
        if (!CanBecomeOthers() || !ProgramFileFor(&nobody, &why).empty()) return true;
        std::fprintf(stderr, "The cases as an ordinary user are skipped: %s\n", why.c_str());
        return false;
    }();
    if (CanBecomeOthers() && startable) return {nullptr, &nobody};
    return {nullptr};
}

inline std::string Who(const TOrdinaryUser* user) {
    return user ? "as an ordinary user" : "as the user the tests run as";
}
