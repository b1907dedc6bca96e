// The real program as the operator runs it, on a virtual X display (Xvfb), each
// figure beside its reference measured in the same run:
//  1. Turnaround per upload byte of the save run: a receiver of this benchmark's
//     own on a pseudo-terminal answers the probe, and "Save settings and exit" is
//     clicked from outside (xdotool) and confirmed with Enter; the receiver times
//     each acknowledge it sends until the next upload byte arrives. Beside it, a
//     bare C uploader (bare_uploader.c) against the same receiver. With two
//     processors or more, the receiver runs on the first and the uploading
//     program on the second, so that both uploaders are woken alike.
//  2. Start until the program's window is mapped, with 16 ports in the port map
//     (two simulated receivers that answer, fourteen that stay silent), beside a
//     bare Qt window of the same size showing one label. "Mapped" is the X
//     server's MapNotify, seen by this X client for both programs alike.
//  2c. Start until the program's line on standard error that the first receiver
//     registered (its settings are then put on the page), in the same starts,
//     beside the bare window's time to be mapped: the time an operator waits
//     for the first page.
//  3. Resident memory of each at that moment.
// Usage: bench_window --program P --bare-window P --bare-uploader P --sim P
//                     [--rounds N] [--rows] [--start-only]
// --start-only leaves out rows 1 and 1b.
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "table.h"
#include "xdisplay.h"

namespace {

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

bool WaitForFile(const std::string& path, int ms) {
    struct stat st {};
    for (int waited = 0; waited < ms; waited += 20) {
        if (stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForText(const std::string& path, const std::string& text, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        std::ifstream in(path);
        const std::string all((std::istreambuf_iterator<char>(in)), {});
        if (all.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The processor the uploading programs run on; -1 on a single processor.
int UploadCpu() {
    return std::thread::hardware_concurrency() >= 2 ? 1 : -1;
}

// A receiver on a pseudo-terminal, published in the port map as COM1: it answers
// the parameter request and acknowledges the upload start and each upload byte
// but the last, timing every acknowledge until the next byte arrives.
class TReceiver {
public:
    explicit TReceiver(const std::string& mapFolder) {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        device_ = name;
        // Raw like a serial line; its own side stays open, so that the line does
        // not hang up whenever the program closes it.
        termios tio{};
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slave_, TCSANOW, &tio);
        std::filesystem::create_directories(mapFolder);
        std::filesystem::create_symlink(device_, mapFolder + "/COM1");
        thread_ = std::thread([this] { Run(); });
    }
    ~TReceiver() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    TReceiver(const TReceiver&) = delete;
    TReceiver& operator=(const TReceiver&) = delete;

    bool Ready() const { return !device_.empty(); }
    const std::string& Device() const { return device_; }

    int Uploads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return uploads_;
    }
    // The turnarounds of the uploads completed since the last call, in µs.
    std::vector<double> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(completed_, {});
    }

private:
    static constexpr unsigned char Acknowledge = 0x06;
    static constexpr int UploadLength = 18;

    void Run() {
        if (UploadCpu() >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        }
        // The factory settings with receiver number 3: 0x06 and P1..P11.
        static const unsigned char reply[] = {Acknowledge, 0x84, 0x04, 0x00, 0x00, '3',
                                              '1',         '2',  2,    3,    'A',  4};
        bool uploading = false;
        std::vector<double> current;
        TClock::time_point ackSent;
        const auto acknowledge = [&] {
            ackSent = TClock::now();
            if (write(master_, &Acknowledge, 1) != 1) perror("acknowledge");
        };
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 50) != 1 || !(pfd.revents & POLLIN)) continue;
            unsigned char buffer[64];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            const TClock::time_point arrived = TClock::now();
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char byte = buffer[i];
                if (uploading) {
                    current.push_back(
                        std::chrono::duration<double, std::micro>(arrived - ackSent).count());
                    if (current.size() < UploadLength) {
                        acknowledge();
                        continue;
                    }
                    uploading = false;
                    std::lock_guard<std::mutex> lock(mutex_);
                    completed_.insert(completed_.end(), current.begin(), current.end());
                    ++uploads_;
                } else if (byte == 0xFD) {
                    if (write(master_, reply, sizeof reply) != sizeof reply) perror("reply");
                } else if (byte == 0xFA) {
                    uploading = true;
                    current.clear();
                    acknowledge();
                }
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> completed_;
    int uploads_ = 0;
};

// One save run of the real program, clicked as the operator clicks; the
// turnarounds of its upload, or none with the reason in `error`.
std::vector<double> ProgramUpload(TXDisplay& x, TReceiver& receiver, const std::string& program,
                                  const std::string& log, std::string& error) {
    x.Drain();
    const int before = receiver.Uploads();
    receiver.Take();
    // --verbose: the registration on standard error is what the run waits for.
    const pid_t pid = Spawn({program, "--verbose", "--no-read-back"}, log, -1, UploadCpu());
    const Window window = x.WaitForMap(20000, "WinMorvenix");
    if (!window) {
        error = "the program showed no window:" + Tail(log);
    } else if (!WaitForText(log, "registered", 10000)) {
        error = "the receiver did not register:" + Tail(log);
    } else {
        // The settings page is shown at the registration; let it be painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (x.ClickSaveAndConfirm(window, error)) {
            for (int waited = 0; receiver.Uploads() == before && waited < 10000; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (receiver.Uploads() == before) error = "no upload reached the receiver";
        }
    }
    if (WaitExit(pid, 10000) < 0) {
        if (error.empty()) error = "the program did not end after its save run";
        Stop(pid);
    }
    return error.empty() ? receiver.Take() : std::vector<double>{};
}

std::vector<double> BareUpload(TReceiver& receiver, const std::string& uploader,
                               std::string& error) {
    receiver.Take();
    const pid_t pid = Spawn({uploader, receiver.Device()}, "", -1, UploadCpu());
    const int status = WaitExit(pid, 10000);
    if (status != 0) {
        error = "the bare uploader " + uploader + " failed (status " + std::to_string(status) + ")";
        if (status < 0) Stop(pid);
        return {};
    }
    // The receiver takes the last byte a moment after the uploader has sent it.
    for (int waited = 0; waited < 1000; ++waited) {
        std::vector<double> taken = receiver.Take();
        if (!taken.empty()) return taken;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    error = "the bare uploader's bytes did not all reach the receiver";
    return {};
}

// Where the programs' serial lock files go while they start: as the machine has
// it, or in a mount namespace of their own on a fresh tmpfs (as /run/lock is on
// most systems) or on a folder of the disk.
enum class TLockFolder { Machine, Tmpfs, Disk };

std::string diskLockFolder;  // the folder on the disk for TLockFolder::Disk

// In the child, before the program: the lock folder placed. Needs root or
// unprivileged user namespaces.
bool PlaceLockFolder(TLockFolder where) {
    if (where == TLockFolder::Machine) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The same user inside, so that the program's rights stay its own.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const char* lock = "/run/lock";
    if (where == TLockFolder::Tmpfs) return mount("tmpfs", lock, "tmpfs", 0, "mode=1777") == 0;
    return mount(diskLockFolder.c_str(), lock, nullptr, MS_BIND, nullptr) == 0;
}

struct TStart {
    double mappedMs = -1;
    double residentMiB = -1;
    double registeredMs = -1;  // -1 unless asked for
};

// The time a line holding `text` first comes on a pipe, read on a thread of its
// own as the program writes it. The pipe's writing end is for the program.
class TLineWatch {
public:
    TLineWatch(std::string text, TClock::time_point start) : text_(std::move(text)), start_(start) {
        if (pipe2(fds_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { Run(); });
    }
    ~TLineWatch() {
        CloseWriting();
        if (thread_.joinable()) thread_.join();
        if (fds_[0] >= 0) close(fds_[0]);
    }
    TLineWatch(const TLineWatch&) = delete;
    TLineWatch& operator=(const TLineWatch&) = delete;

    int WritingEnd() const { return fds_[1]; }
    // Once the program has its copy.
    void CloseWriting() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    // Milliseconds from the start to the line, waiting at most ms for it; -1 when
    // it did not come.
    double WaitMs(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.wait_for(lock, std::chrono::milliseconds(ms),
                       [this] { return atMs_ >= 0 || ended_; });
        return atMs_;
    }

private:
    void Run() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds_[0], buffer, sizeof buffer);
            if (n <= 0) break;
            const TClock::time_point now = TClock::now();
            pending.append(buffer, static_cast<size_t>(n));
            if (atMs_ < 0 && pending.find(text_) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                atMs_ = std::chrono::duration<double, std::milli>(now - start_).count();
                seen_.notify_all();
            }
            // Only a piece as long as the text can hold the start of a match.
            if (pending.size() > text_.size()) pending.erase(0, pending.size() - text_.size());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        seen_.notify_all();
    }

    std::string text_;
    TClock::time_point start_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable seen_;
    double atMs_ = -1;
    bool ended_ = false;
};

// Runs one program until its first window is mapped, reads its memory at that
// moment and, with `firstPage`, waits for its line on standard error that the
// first receiver registered (the page then shows its settings); closes the
// window.
TStart Start(TXDisplay& x, const std::string& program, const std::string& config,
             TLockFolder lockFolder = TLockFolder::Machine, bool firstPage = false) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    x.Drain();
    TStart result;
    const TClock::time_point start = TClock::now();
    TLineWatch registered("): registered\n", start);
    // --verbose: the registration on standard error is what the first page waits for.
    const pid_t pid = Spawn(
        firstPage ? std::vector<std::string>{program, "--verbose"}
                  : std::vector<std::string>{program},
        "", -1, -1, [=] { return PlaceLockFolder(lockFolder); },
        firstPage ? registered.WritingEnd() : -1);
    registered.CloseWriting();
    const Window window = x.WaitForMap(20000);
    if (window) {
        result.mappedMs = MsSince(start);
        result.residentMiB = static_cast<double>(ResidentKiB(pid)) / 1024;
        if (firstPage) result.registeredMs = registered.WaitMs(10000);
        // Its lock files go with the ports, as when the operator leaves.
        x.Close(window);
        if (WaitExit(pid, 5000) >= 0) return result;
        std::fprintf(stderr, "bench_window: %s did not close its window\n", program.c_str());
    }
    Stop(pid);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program, bareWindow, bareUploader, sim;
    int rounds = 7;
    bool rows = false;
    bool startOnly = false;  // rows 1 and 1b left out
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--program" && hasValue)
            program = argv[++i];
        else if (arg == "--bare-window" && hasValue)
            bareWindow = argv[++i];
        else if (arg == "--bare-uploader" && hasValue)
            bareUploader = argv[++i];
        else if (arg == "--sim" && hasValue)
            sim = argv[++i];
        else if (arg == "--rounds" && hasValue)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rows")
            rows = true;
        else if (arg == "--start-only")
            startOnly = true;
        else
            program.clear(), i = argc;
    }
    if (program.empty() || bareWindow.empty() || bareUploader.empty() || sim.empty()) {
        std::fprintf(stderr,
                     "Usage: bench_window --program P --bare-window P --bare-uploader P --sim P "
                     "[--rounds N] [--rows] [--start-only]\n");
        return 2;
    }
    if (!Installed("xdotool")) {
        std::fprintf(stderr,
                     "bench_window: xdotool is not installed (Debian: apt install xdotool); "
                     "it clicks the program's buttons\n");
        return 1;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvenix-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::perror("bench_window: temporary folder");
        return 1;
    }
    const std::string work = made;
    setenv("XDG_STATE_HOME", work.c_str(), 1);  // the program's run log
    // Started beside a WinMorvenix of the user's, the measured one must not meet
    // its instance lock.
    setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    int status = 0;
    {
        TXDisplay x(work + "/xvfb.log");
        if (!x.Error().empty()) {
            std::fprintf(stderr, "bench_window: %s\n", x.Error().c_str());
            status = 1;
        } else {
            setenv("DISPLAY", x.Name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            unsetenv("WAYLAND_DISPLAY");

            // 1. Turnaround: at least 100 bytes, 18 a round.
            const std::string uploadConfig = work + "/upload";
            setenv("XDG_CONFIG_HOME", uploadConfig.c_str(), 1);
            TReceiver receiver(uploadConfig + "/WinMorvenix/ports");
            std::vector<double> programTurns, bareTurns;
            std::string error = receiver.Ready() ? "" : "no pseudo-terminal for the receiver";
            const int uploadRounds = std::max(rounds, 6);
            for (int round = 0; round < uploadRounds && error.empty() && !startOnly; ++round) {
                // Taking turns, the one that goes first changing each round.
                for (int k = 0; k < 2 && error.empty(); ++k) {
                    std::vector<double> turns;
                    if ((round + k) % 2 == 0) {
                        turns = ProgramUpload(x, receiver, program, work + "/program.log", error);
                        programTurns.insert(programTurns.end(), turns.begin(), turns.end());
                    } else {
                        turns = BareUpload(receiver, bareUploader, error);
                        bareTurns.insert(bareTurns.end(), turns.begin(), turns.end());
                    }
                }
            }

            // 2, 3. Start-up and memory, 16 ports, two receivers answering.
            const std::string config = work + "/startup";
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            std::vector<std::string> simArgs{sim, "--json", "--no-reply"};
            for (int n = 1; n <= 16; ++n)
                if (n != 3 && n != 5) simArgs.push_back("COM" + std::to_string(n));
            for (const char* a :
                 {"--defaults", "--receiver", "3", "COM3", "--receiver", "5", "COM5"})
                simArgs.push_back(a);
            const pid_t simulator = error.empty() ? Spawn(simArgs, work + "/sim.log") : 0;
            if (error.empty() && !WaitForFile(config + "/WinMorvenix/ports/COM16", 10000))
                error = "the simulator did not start:" + Tail(work + "/sim.log");
            // Both programs with the lock folder on a tmpfs, then on the disk; where
            // no mount namespace can be had, as the machine has it.
            diskLockFolder = std::filesystem::absolute(program).parent_path() / "bench-lock";
            std::filesystem::create_directories(diskLockFolder);
            chmod(diskLockFolder.c_str(), 01777);
            std::vector<TLockFolder> lockCases{TLockFolder::Tmpfs, TLockFolder::Disk};
            const pid_t probe =
                Spawn({"true"}, "", -1, -1, [] { return PlaceLockFolder(TLockFolder::Tmpfs); });
            if (WaitExit(probe, 5000) != 0) {
                std::fprintf(stderr,
                             "bench_window: no mount namespace for the lock folder (needs root "
                             "or user namespaces): start-up with the machine's lock folder\n");
                lockCases = {TLockFolder::Machine};
            }
            std::map<TLockFolder, std::array<std::vector<double>, 2>> mapped, resident;
            std::map<TLockFolder, std::vector<double>> firstPage;
            const std::string programs[2] = {program, bareWindow};
            for (const TLockFolder lockCase : lockCases) {
                // One start of each first, which fills the file cache for both.
                if (error.empty())
                    for (const std::string& p : programs)
                        Start(x, p, config, lockCase, p == program);
                for (int round = 0; round < rounds && error.empty(); ++round) {
                    for (int k = 0; k < 2; ++k) {
                        const int which = (round + k) % 2;
                        const TStart s = Start(x, programs[which], config, lockCase, which == 0);
                        if (s.mappedMs < 0) {
                            error = programs[which] + " showed no window";
                            break;
                        }
                        if (which == 0 && s.registeredMs < 0) {
                            error = program + " registered no receiver within 10 s";
                            break;
                        }
                        mapped[lockCase][which].push_back(s.mappedMs);
                        resident[lockCase][which].push_back(s.residentMiB);
                        if (which == 0) firstPage[lockCase].push_back(s.registeredMs);
                    }
                }
            }
            Stop(simulator);

            if (!error.empty()) {
                std::fprintf(stderr, "bench_window: %s\n", error.c_str());
                status = 1;
            } else {
                if (!rows) PrintTableHeader();
                if (!startOnly) {
                    const std::string turnaround = "1. upload turnaround, median of " +
                                                   std::to_string(programTurns.size()) + " bytes";
                    PrintTableRow(turnaround.c_str(), Percentile(programTurns, 50), "us",
                                  "bare C uploader, same receiver", Percentile(bareTurns, 50), 1.2);
                    PrintTableRow("1b.  the same, 99th percentile", Percentile(programTurns, 99),
                                  "us", "bare C uploader, same receiver", Percentile(bareTurns, 99),
                                  1.5);
                }
                const std::map<TLockFolder, const char*> startRows = {
                    {TLockFolder::Tmpfs, "2. start to window mapped, 16 ports, tmpfs"},
                    {TLockFolder::Disk, "2b.  the same, lock folder on the disk"},
                    {TLockFolder::Machine, "2. start to window mapped, 16 ports"}};
                for (const TLockFolder lockCase : lockCases)
                    PrintTableRow(startRows.at(lockCase), Median(mapped[lockCase][0]), "ms",
                                  "bare Qt window with one label", Median(mapped[lockCase][1]),
                                  lockCase == TLockFolder::Disk ? 0 : 1.15);
                const std::map<TLockFolder, const char*> pageRows = {
                    {TLockFolder::Tmpfs, "2c. start to the first page, 16 ports, tmpfs"},
                    {TLockFolder::Disk, "2d.  the same, lock folder on the disk"},
                    {TLockFolder::Machine, "2c. start to the first page, 16 ports"}};
                for (const TLockFolder lockCase : lockCases)
                    PrintTableRow(pageRows.at(lockCase), Median(firstPage[lockCase]), "ms",
                                  "bare Qt window with one label", Median(mapped[lockCase][1]),
                                  lockCase == TLockFolder::Disk ? 0 : 1.25);
                const TLockFolder first = lockCases.front();
                PrintTableRow("3. resident memory at that moment", Median(resident[first][0]), "MB",
                              "bare Qt window with one label", Median(resident[first][1]), 1.15);
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return status;
}
