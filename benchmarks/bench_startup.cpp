// Start-up time and memory of the program beside a bare Qt Widgets window of the
// same size, both started the same way on a virtual X display (Xvfb). "Shown" is
// the moment the X server maps the program's first window, seen by this X client
// for both programs alike; resident memory is read half a second later.
// The program runs with 16 ports in its port map, two of them simulated receivers
// that answer and fourteen that stay silent.
// Usage: bench_startup --program P --bare P --sim P [--rounds N] [--rows]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program with its output to a file (or nowhere); the extra descriptor,
// when given, is passed on as descriptor 3.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& output, int extraFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out =
        open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    if (extraFd >= 0) dup2(extraFd, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct TStart {
    double mappedMs = -1;
    double residentMiB = -1;
};

// Runs one program until its first window is mapped, reads its memory, ends it.
TStart Measure(Display* display, const std::string& program, const std::string& config) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Whatever the last program left behind is no part of this one.
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    TStart result;
    Window window = 0;
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn({program}, "");
    const Clock::time_point limit = start + std::chrono::seconds(20);
    while (result.mappedMs < 0 && Clock::now() < limit) {
        if (!XPending(display)) {
            pollfd pfd{ConnectionNumber(display), POLLIN, 0};
            poll(&pfd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            result.mappedMs =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            window = event.xmap.window;
        }
    }
    if (result.mappedMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        result.residentMiB = static_cast<double>(ResidentKiB(pid)) / 1024;
        // Closed as the system closes a window, so that the program releases its
        // ports and their lock files as it does when the operator leaves.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &close);
        XFlush(display);
        for (int waited = 0; waited < 5000; waited += 10) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "bench_startup: %s did not close its window\n", program.c_str());
    }
    Stop(pid);
    return result;
}

bool WaitForFile(const std::string& path, int ms) {
    struct stat st {};
    for (int waited = 0; waited < ms; waited += 20) {
        if (stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program, bare, sim;
    int rounds = 7;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--bare" && i + 1 < argc)
            bare = argv[++i];
        else if (arg == "--sim" && i + 1 < argc)
            sim = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rows")
            rows = true;
        else {
            std::fprintf(stderr,
                         "Usage: bench_startup --program P --bare P --sim P "
                         "[--rounds N] [--rows]\n");
            return 2;
        }
    }
    if (program.empty() || bare.empty() || sim.empty()) {
        std::fprintf(stderr, "bench_startup: --program, --bare and --sim are needed\n");
        return 2;
    }

    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvenix-bench-XXXXXX").string();
    const char* work = mkdtemp(pattern.data());
    if (!work) return 1;
    const std::string config = std::string(work) + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", work, 1);  // the program's run log
    // Started beside a WinMorvenix of the user's, the measured one must not meet
    // its instance lock.
    setenv("XDG_RUNTIME_DIR", work, 1);

    // Sixteen ports: two receivers that answer, fourteen that never do.
    std::vector<std::string> simArgs{sim, "--json", "--no-reply"};
    for (int n = 1; n <= 16; ++n)
        if (n != 3 && n != 5) simArgs.push_back("COM" + std::to_string(n));
    for (const char* a : {"--defaults", "--receiver", "3", "COM3", "--receiver", "5", "COM5"})
        simArgs.push_back(a);
    const pid_t simulator = Spawn(simArgs, std::string(work) + "/sim.log");

    int displayPipe[2];
    if (pipe(displayPipe) != 0) return 1;
    const pid_t xvfb =
        Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
              std::string(work) + "/xvfb.log", displayPipe[1]);
    close(displayPipe[1]);
    char number[32] = {};
    pollfd pfd{displayPipe[0], POLLIN, 0};
    const bool started = poll(&pfd, 1, 10000) == 1 && read(displayPipe[0], number, 31) > 0;
    close(displayPipe[0]);
    const std::string displayName = ":" + std::to_string(std::atoi(number));

    int status = 0;
    Display* display = started ? XOpenDisplay(displayName.c_str()) : nullptr;
    if (!display) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        status = 1;
    } else if (!WaitForFile(config + "/WinMorvenix/ports/COM16", 10000)) {
        std::fprintf(stderr, "bench_startup: the simulator did not start\n");
        status = 1;
    } else {
        setenv("DISPLAY", displayName.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XFlush(display);
        // One start of each first, which fills the file cache for both.
        // The program once more with an empty port map: the window's own share.
        const std::string noPorts = std::string(work) + "/noports";
        std::filesystem::create_directories(noPorts + "/WinMorvenix/ports");
        const std::string programs[3] = {program, bare, program};
        const std::string configs[3] = {config, config, noPorts};
        for (int which = 0; which < 3; ++which) Measure(display, programs[which], configs[which]);
        std::vector<double> mapped[3], resident[3];
        for (int round = 0; round < rounds; ++round) {
            // Taking turns, the one that goes first changing each round.
            for (int k = 0; k < 3; ++k) {
                const int which = (round + k) % 3;
                const TStart s = Measure(display, programs[which], configs[which]);
                if (s.mappedMs < 0) {
                    std::fprintf(stderr, "bench_startup: %s showed no window\n",
                                 programs[which].c_str());
                    status = 1;
                    continue;
                }
                mapped[which].push_back(s.mappedMs);
                resident[which].push_back(s.residentMiB);
            }
        }
        if (status == 0) {
            if (!rows) PrintTableHeader();
            PrintTableRow("1. start to first window mapped", Median(mapped[0]), "ms",
                          "bare Qt Widgets window, same size", Median(mapped[1]), 1.5);
            PrintTableRow("1b. the same with an empty port map", Median(mapped[2]), "ms",
                          "bare Qt Widgets window, same size", Median(mapped[1]), 0);
            PrintTableRow("2. resident memory, window shown", Median(resident[0]), "MB",
                          "bare Qt Widgets window, same size", Median(resident[1]), 1.3);
        }
        XCloseDisplay(display);
    }
    Stop(xvfb);
    Stop(simulator);
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return status;
}
