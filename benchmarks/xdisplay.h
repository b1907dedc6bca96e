// Programs started by the benchmark and the virtual X display (Xvfb) they show
// their windows on, with the reason in words whenever something cannot start.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using TClock = std::chrono::steady_clock;

inline double MsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Starts a program with its output to a file (or nowhere), or to `outputFd`
// when that is given; the extra descriptor, when given, is passed on as
// descriptor 3, and the program runs on the one processor `cpu` when that is
// not -1. A program that cannot be run exits at once with 127. `inChild` runs in
// the child before the program, and ends it with 126 when it returns false.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& output,
                   int extraFd = -1, int cpu = -1, const std::function<bool()>& inChild = {},
                   int outputFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (inChild && !inChild()) _exit(126);
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    const int out = outputFd >= 0 ? outputFd
                                  : open(output.empty() ? "/dev/null" : output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    if (extraFd >= 0) dup2(extraFd, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits at most ms for the program to end; its exit status, or -1 while it runs.
inline int WaitExit(pid_t pid, int ms) {
    const TClock::time_point limit = TClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (TClock::now() >= limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitExit(pid, 5000) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The last lines of a log, to say why a program failed.
inline std::string Tail(const std::string& path, int lines = 5) {
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::ostringstream out;
    for (size_t i = all.size() > static_cast<size_t>(lines) ? all.size() - lines : 0;
         i < all.size(); ++i)
        out << "\n    " << all[i];
    return out.str();
}

inline bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A virtual display of its own, on the first free number (-displayfd), and a
// connection to it that sees every top-level window being mapped.
class TXDisplay {
public:
    explicit TXDisplay(const std::string& logPath) {
        if (!Installed("Xvfb")) {
            error_ = "Xvfb is not installed (Debian: apt install xvfb)";
            return;
        }
        int numberPipe[2];
        if (pipe(numberPipe) != 0) {
            error_ = "no pipe for Xvfb's display number";
            return;
        }
        pid_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     logPath, numberPipe[1]);
        close(numberPipe[1]);
        // Xvfb writes its number once it accepts connections.
        std::string number;
        const TClock::time_point limit = TClock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && TClock::now() < limit) {
            pollfd pfd{numberPipe[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) {
                if (WaitExit(pid_, 0) >= 0) break;
                continue;
            }
            char buffer[32];
            const ssize_t n = read(numberPipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(numberPipe[0]);
        if (number.find('\n') == std::string::npos) {
            const int status = WaitExit(pid_, 0);
            error_ = status >= 0
                         ? "Xvfb ended with status " + std::to_string(status) + ":" + Tail(logPath)
                         : "Xvfb gave no display number within 15 s:" + Tail(logPath);
            if (status >= 0) pid_ = 0;
            return;
        }
        name_ = ":" + std::to_string(std::atoi(number.c_str()));
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) {
            error_ = "cannot connect to Xvfb on display " + name_;
            return;
        }
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XFlush(display_);
    }
    ~TXDisplay() {
        if (display_) XCloseDisplay(display_);
        Stop(pid_);
    }
    TXDisplay(const TXDisplay&) = delete;
    TXDisplay& operator=(const TXDisplay&) = delete;

    // Empty when the display is up; else why it is not.
    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }

    // Forgets the windows mapped so far.
    void Drain() {
        while (XPending(display_)) {
            XEvent stale;
            XNextEvent(display_, &stale);
        }
    }

    // The next top-level window mapped (tooltips and menus left out), whose title
    // begins with `title` when given; 0 when none came within ms.
    Window WaitForMap(int ms, const std::string& title = {}) {
        Window mapped = 0;
        WaitForEvent(ms, [&](const XEvent& event) {
            if (event.type != MapNotify || event.xmap.override_redirect) return false;
            if (!title.empty() && Title(event.xmap.window).rfind(title, 0) != 0) return false;
            mapped = event.xmap.window;
            return true;
        });
        return mapped;
    }

    // When the window was unmapped or destroyed; TClock::time_point{} when it was
    // not within ms.
    TClock::time_point WaitForGone(Window window, int ms) {
        const bool gone = WaitForEvent(ms, [window](const XEvent& event) {
            return (event.type == UnmapNotify && event.xunmap.window == window) ||
                   (event.type == DestroyNotify && event.xdestroywindow.window == window);
        });
        return gone ? TClock::now() : TClock::time_point{};
    }

    // "Save settings and exit" clicked at its place in the layout (the centre of
    // 16, 490, 265 x 25) and its question confirmed with Return, as the operator
    // does; false, with the reason in `error`, when no question came.
    bool ClickSaveAndConfirm(Window window, std::string& error) {
        std::system(("xdotool mousemove --window " + std::to_string(window) +
                     " 148 502 click 1 >/dev/null 2>&1")
                        .c_str());
        const Window confirm = WaitForMap(10000, "Confirm");
        if (!confirm) {
            error = "no confirmation after the click on \"Save settings and exit\"";
            return false;
        }
        PressReturn(confirm);
        return true;
    }

    // Return pressed in a box, as the operator confirms it.
    void PressReturn(Window box) {
        std::system(
            ("xdotool windowfocus --sync " + std::to_string(box) + " key Return >/dev/null 2>&1")
                .c_str());
    }

    std::string Title(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, window, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    // Closes the window as the system does, which the program treats like its
    // exit buttons: it releases its ports and ends.
    void Close(Window window) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &close);
        XFlush(display_);
    }

private:
    // Reads events until one passes `seen`, at most ms; whether one did.
    template <class TSeen>
    bool WaitForEvent(int ms, TSeen seen) {
        const TClock::time_point limit = TClock::now() + std::chrono::milliseconds(ms);
        while (TClock::now() < limit) {
            if (!XPending(display_)) {
                pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
                poll(&pfd, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (seen(event)) return true;
        }
        return false;
    }

    pid_t pid_ = 0;
    Display* display_ = nullptr;
    std::string name_;
    std::string error_;
};
