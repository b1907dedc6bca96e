// The save run of the real program with 16 receivers, as the operator runs it:
// on a virtual X display (Xvfb), "Save settings and exit" clicked from outside
// (xdotool) and confirmed with Enter. The receivers are morvenix-sim's, paced at
// the 1200-baud wire speed (8.33 ms a byte each way); their events, with the
// monotonic clock the benchmark shares, tell when each byte came.
//  4.  The byte pump: from the first upload start a receiver took to the last
//      upload byte one took, beside a bare C uploader (bare_uploader.c) driving
//      the same 16 receivers side by side. The program runs with --no-read-back,
//      as the bare uploader asks nothing back.
//  4b. The save run from the first upload start on the line until its summary
//      says every receiver took its settings, beside the wire limit of one upload (0xFA and 18
//      bytes out, 18 acknowledges in: 37 byte times), since the uploads run side by side.
//  4c. The same with the read-back, beside 4b plus the read-back's floor: the
//      settle time, the request and the 12-byte reply on the wire.
//  4d, 4e. The byte pump with every receiver behind a USB adapter with a 16 ms
//      latency timer (morvenix-sim --latency 16, its driver preloaded into the
//      program), the program's request for low latency honoured and refused,
//      beside the wire limit of the pump: 18 acknowledges and 18 bytes.
//  4f. The byte pump with the same receivers behind ser2net on the loopback
//      interface (--ser2net), beside the pump on local pseudo-terminals (4).
//  4g. The same with a round trip of 20 ms added between the program and the
//      server (a relay in this benchmark that holds each piece 10 ms each way),
//      beside the wire limit of the pump plus a round trip per acknowledge.
// Usage: bench_saverun --program P --sim P --adapter P --bare-uploader P
//                      [--ser2net P] [--rounds N] [--rows]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "table.h"
#include "xdisplay.h"

namespace {

constexpr int Receivers = 16;
constexpr double ByteMs = 10.0 / 1200 * 1000;  // 8.33 ms: 10 bits at 1200 baud
constexpr double SettleMs = 250;               // before the read-back's request
constexpr int ReadBackBytes = 1 + 12;          // the request, the acknowledge and P1..P11

double Us(TClock::time_point t) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
}

// One event of the simulator, from its JSON line.
struct TSimEvent {
    std::string port, kind;
    double us = 0;
};

std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    size_t from = at + key.size();
    if (line[from] == '"') {
        const size_t end = line.find('"', from + 1);
        return line.substr(from + 1, end - from - 1);
    }
    const size_t end = line.find_first_of(",}", from);
    return line.substr(from, end - from);
}

// The simulator's events from the line `from` on; `from` moves past them.
std::vector<TSimEvent> ReadEvents(const std::string& path, size_t& from) {
    std::ifstream in(path);
    std::vector<TSimEvent> events;
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (n < from) continue;
        events.push_back(
            {Field(line, "port"), Field(line, "event"), std::atof(Field(line, "us").c_str())});
    }
    from = n;
    return events;
}

// The uploads of one save: from the first upload start a receiver took to the
// last whole upload, in µs of the monotonic clock; empty when not all came.
struct TPump {
    double firstStartUs = 0, lastUploadUs = 0;
    int uploads = 0;
    // The probe at the program's start as each receiver sees it: the longest time
    // from a receiver's 0xF8 to its parameter request (every port's 0xF8 goes out
    // before the first request); -1 when not every receiver got both.
    double probeGapMs = -1;
    double Ms() const { return (lastUploadUs - firstStartUs) / 1000; }
};

TPump Pump(const std::vector<TSimEvent>& events) {
    TPump pump;
    pump.firstStartUs = 1e300;
    std::map<std::string, double> probe, request;
    for (const TSimEvent& e : events) {
        if (e.kind == "probe" && !probe.count(e.port)) probe[e.port] = e.us;
        if (e.kind == "request" && probe.count(e.port) && !request.count(e.port))
            request[e.port] = e.us;
        if (e.kind == "start") pump.firstStartUs = std::min(pump.firstStartUs, e.us);
        if (e.kind == "upload") {
            pump.lastUploadUs = std::max(pump.lastUploadUs, e.us);
            ++pump.uploads;
        }
    }
    if (!probe.empty() && request.size() == probe.size())
        for (const auto& [port, us] : probe)
            pump.probeGapMs = std::max(pump.probeGapMs, (request[port] - us) / 1000);
    return pump;
}

// A simulator with 16 receivers in a port map of its own, its events to a file.
// The program reads its port map from `programConfig`, the simulator's own
// folder unless the receivers are behind a server.
struct TSimRun {
    std::string config, events;
    pid_t pid = 0;
    size_t read = 0;
    std::string programConfig = {};
};

// --- Receivers behind a serial device server -----------------------------------------

// A loopback socket listening on a port the system chose; its port in `port`.
int Listen(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

uint16_t FreePort() {
    uint16_t port = 0;
    close(Listen(port));
    return port;
}

int ConnectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// ser2net offering each of the simulator's receivers on a loopback port; the
// program's port map names them. Returns the ports.
std::vector<uint16_t> StartServer(TSimRun& run, const std::string& ser2net, const std::string& work,
                                  pid_t& pid, std::string& error) {
    std::vector<uint16_t> ports;
    std::ofstream config(work + "/ser2net.yaml");
    for (int n = 1; n <= Receivers; ++n) {
        const std::string com = "COM" + std::to_string(n);
        ports.push_back(FreePort());
        config << "connection: &" << com << "\n  accepter: telnet(rfc2217),tcp,127.0.0.1,"
               << ports.back() << "\n  connector: serialdev,"
               << std::filesystem::read_symlink(run.config + "/WinMorvenix/ports/" + com).string()
               << ",1200n81,local\n  options:\n    chardelay: false\n";
    }
    config.close();
    pid = Spawn({ser2net, "-n", "-u", "-c", work + "/ser2net.yaml"}, work + "/ser2net.log");
    for (int waited = 0; waited < 10000; waited += 20) {
        const int fd = ConnectTo(ports.back());
        if (fd >= 0) {
            close(fd);
            return ports;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "ser2net did not start:" + Tail(work + "/ser2net.log");
    return {};
}

// The program's port map: COM1..COM16 on the given loopback ports.
void MapServers(const std::string& config, const std::vector<uint16_t>& ports) {
    const std::string map = config + "/WinMorvenix/ports";
    std::filesystem::create_directories(map);
    for (size_t i = 0; i < ports.size(); ++i)
        std::ofstream(map + "/COM" + std::to_string(i + 1))
            << "rfc2217://127.0.0.1:" << ports[i] << "\n";
}

// A relay that stands for a network with a longer way: each piece received on a
// connection goes on `oneWay` later, in order, both ways.
class TDelayRelay {
public:
    TDelayRelay(const std::vector<uint16_t>& targets, std::chrono::milliseconds oneWay)
        : targets_(targets), oneWay_(oneWay) {
        for (size_t i = 0; i < targets.size(); ++i) {
            uint16_t port = 0;
            listeners_.push_back(Listen(port));
            Ports.push_back(port);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~TDelayRelay() {
        stop_ = true;
        thread_.join();
        for (const int fd : listeners_) close(fd);
        for (const TLeg& leg : legs_) close(leg.from);
    }

    std::vector<uint16_t> Ports;

private:
    struct TPiece {
        TClock::time_point due;
        std::string bytes;
    };
    struct TLeg {
        int from, to;
        std::deque<TPiece> pending;
        bool ended = false;
    };

    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const int fd : listeners_) fds.push_back({fd, POLLIN, 0});
            for (const TLeg& leg : legs_) fds.push_back({leg.from, POLLIN, 0});
            poll(fds.data(), fds.size(), 1);
            for (size_t i = 0; i < listeners_.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const int client = accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ConnectTo(targets_[i]);
                if (client < 0 || server < 0) continue;
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                legs_.push_back({client, server, {}});
                legs_.push_back({server, client, {}});
            }
            const TClock::time_point now = TClock::now();
            for (size_t i = 0; i < legs_.size(); ++i) {
                TLeg& leg = legs_[i];
                if (fds[listeners_.size() + i].revents & (POLLIN | POLLHUP)) {
                    char buffer[4096];
                    const ssize_t got = recv(leg.from, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got > 0)
                        leg.pending.push_back({now + oneWay_, std::string(buffer, got)});
                    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                        leg.ended = true;
                }
                while (!leg.pending.empty() && leg.pending.front().due <= now) {
                    const std::string& bytes = leg.pending.front().bytes;
                    if (send(leg.to, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
                    leg.pending.pop_front();
                }
            }
            // A connection that one side ended goes, both ways (its legs come in pairs).
            for (size_t i = 0; i + 1 < legs_.size();) {
                if (legs_[i].ended || legs_[i + 1].ended) {
                    close(legs_[i].from);
                    close(legs_[i + 1].from);
                    legs_.erase(legs_.begin() + static_cast<long>(i),
                                legs_.begin() + static_cast<long>(i) + 2);
                } else {
                    i += 2;
                }
            }
        }
    }

    std::vector<uint16_t> targets_;
    std::chrono::milliseconds oneWay_;
    std::vector<int> listeners_;
    std::vector<TLeg> legs_;  // only the relay's thread touches them
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool StartSim(TSimRun& run, const std::string& sim, const std::vector<std::string>& options,
              std::string& error) {
    std::vector<std::string> argv{sim, "--json"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (int n = 1; n <= Receivers; ++n) argv.push_back("COM" + std::to_string(n));
    setenv("XDG_CONFIG_HOME", run.config.c_str(), 1);
    run.pid = Spawn(argv, run.events);
    for (int waited = 0; waited < 10000; waited += 20) {
        std::ifstream in(run.events);
        int ready = 0;
        for (std::string line; std::getline(in, line);)
            ready += line.find("\"event\":\"ready\"") != std::string::npos;
        if (ready == Receivers) {
            ReadEvents(run.events, run.read);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "the simulator did not start:" + Tail(run.events);
    return false;
}

bool WaitForCount(const std::string& path, const std::string& text, int count, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        std::ifstream in(path);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
        if (n >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct TSave {
    TPump pump;
    double wholeMs = -1;  // first upload start on the line until the summary shows
};

// One save run of the real program, clicked as the operator clicks.
TSave ProgramSave(TXDisplay& x, TSimRun& sim, const std::vector<std::string>& argv,
                  const std::string& log, std::string& error) {
    TSave save;
    setenv("XDG_CONFIG_HOME", (sim.programConfig.empty() ? sim.config : sim.programConfig).c_str(),
           1);
    x.Drain();
    const pid_t pid = Spawn(argv, log);
    const Window window = x.WaitForMap(20000, "WinMorvenix");
    TClock::time_point gone{};
    if (!window) {
        error = "the program showed no window:" + Tail(log);
    } else if (!WaitForCount(log, ": registered", Receivers, 15000)) {
        error = "not all receivers registered:" + Tail(log, 20);
    } else {
        // The settings page is shown at the registration; let it be painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (x.ClickSaveAndConfirm(window, error)) {
            // A save that worked ends with its summary: the run is over for the
            // operator when it shows. Return closes it, as its OK does.
            const Window summary = x.WaitForMap(20000);
            if (summary) {
                gone = TClock::now();
                x.PressReturn(summary);
                if (x.WaitForGone(window, 20000) == TClock::time_point{})
                    error = "the window stayed after the save's summary";
            } else {
                error = "no summary after the save";
            }
        }
    }
    if (WaitExit(pid, 10000) < 0) {
        if (error.empty()) error = "the program did not end after its save run";
        Stop(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the simulator's last events
    save.pump = Pump(ReadEvents(sim.events, sim.read));
    if (error.empty() && save.pump.uploads != Receivers)
        error = std::to_string(save.pump.uploads) + " of 16 uploads arrived (" +
                std::filesystem::path(sim.events).stem().string() +
                (sim.programConfig.empty() ? "" : ", " + sim.programConfig) + "):" + Tail(log, 30);
    // The first upload start was handled a byte time after it came.
    if (error.empty()) save.wholeMs = (Us(gone) - (save.pump.firstStartUs - ByteMs * 1000)) / 1000;
    return save;
}

TPump BareSave(TSimRun& sim, const std::string& uploader, std::string& error) {
    std::vector<std::string> argv{uploader};
    for (int n = 1; n <= Receivers; ++n)
        argv.push_back(std::filesystem::read_symlink(sim.config + "/WinMorvenix/ports/COM" +
                                                     std::to_string(n)));
    const pid_t pid = Spawn(argv, "");
    const int status = WaitExit(pid, 10000);
    if (status != 0) {
        error = "the bare uploader failed (status " + std::to_string(status) + ")";
        if (status < 0) Stop(pid);
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const TPump pump = Pump(ReadEvents(sim.events, sim.read));
    if (pump.uploads != Receivers)
        error =
            "the bare uploader's uploads did not all arrive (" + std::to_string(pump.uploads) + ")";
    return pump;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program, sim, adapter, bareUploader, ser2net;
    int rounds = 7;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--program" && hasValue)
            program = argv[++i];
        else if (arg == "--sim" && hasValue)
            sim = argv[++i];
        else if (arg == "--adapter" && hasValue)
            adapter = argv[++i];
        else if (arg == "--bare-uploader" && hasValue)
            bareUploader = argv[++i];
        else if (arg == "--ser2net" && hasValue)
            ser2net = argv[++i];
        else if (arg == "--rounds" && hasValue)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rows")
            rows = true;
        else
            program.clear(), i = argc;
    }
    if (program.empty() || sim.empty() || adapter.empty() || bareUploader.empty()) {
        std::fprintf(stderr,
                     "Usage: bench_saverun --program P --sim P --adapter P --bare-uploader P "
                     "[--ser2net P] [--rounds N] [--rows]\n");
        return 2;
    }
    if (!Installed("xdotool")) {
        std::fprintf(stderr,
                     "bench_saverun: xdotool is not installed (Debian: apt install xdotool)\n");
        return 1;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvenix-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::perror("bench_saverun: temporary folder");
        return 1;
    }
    const std::string work = made;
    setenv("XDG_STATE_HOME", work.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    int status = 0;
    {
        TXDisplay x(work + "/xvfb.log");
        std::string error = x.Error();
        if (error.empty()) {
            setenv("DISPLAY", x.Name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        // Paced receivers on ideal lines; behind adapters honouring low latency; refusing it.
        TSimRun paced{work + "/paced", work + "/paced.jsonl"};
        TSimRun honoured{work + "/honoured", work + "/honoured.jsonl"};
        TSimRun refused{work + "/refused", work + "/refused.jsonl"};
        if (error.empty()) StartSim(paced, sim, {"--pace"}, error);
        if (error.empty()) StartSim(honoured, sim, {"--pace", "--latency", "16"}, error);
        if (error.empty())
            StartSim(refused, sim, {"--pace", "--latency", "16", "--refuse-low-latency"}, error);
        // The same paced receivers behind ser2net, directly and through the relay.
        TSimRun served{work + "/served", work + "/served.jsonl"};
        TSimRun distant;
        pid_t server = 0;
        std::unique_ptr<TDelayRelay> relay;
        if (error.empty() && !ser2net.empty()) {
            StartSim(served, sim, {"--pace"}, error);
            std::vector<uint16_t> ports;
            if (error.empty()) ports = StartServer(served, ser2net, work, server, error);
            if (error.empty()) {
                served.programConfig = work + "/served-program";
                MapServers(served.programConfig, ports);
                relay = std::make_unique<TDelayRelay>(ports, std::chrono::milliseconds(10));
                distant = served;
                distant.programConfig = work + "/distant-program";
                MapServers(distant.programConfig, relay->Ports);
            }
        }

        // --verbose: the registrations on standard error are what the runs wait for.
        const std::vector<std::string> plain{program, "--verbose", "--no-read-back"};
        const std::vector<std::string> readingBack{program, "--verbose"};
        const std::vector<std::string> preloaded{"env", "LD_PRELOAD=" + adapter, program,
                                                 "--verbose", "--no-read-back"};
        std::vector<double> pump, barePump, whole, wholeReadBack, lowPump, refusedPump, probeGap;
        std::vector<double> servedPump, distantPump;
        const std::string log = work + "/program.log";
        for (int round = 0; round < rounds && error.empty(); ++round) {
            // The program and the bare uploader take turns, the first changing each round.
            for (int k = 0; k < 2 && error.empty(); ++k) {
                if ((round + k) % 2 == 0) {
                    const TSave s = ProgramSave(x, paced, plain, log, error);
                    pump.push_back(s.pump.Ms());
                    whole.push_back(s.wholeMs);
                    probeGap.push_back(s.pump.probeGapMs);
                } else {
                    barePump.push_back(BareSave(paced, bareUploader, error).Ms());
                }
            }
            if (error.empty())
                wholeReadBack.push_back(ProgramSave(x, paced, readingBack, log, error).wholeMs);
            if (error.empty())
                lowPump.push_back(ProgramSave(x, honoured, preloaded, log, error).pump.Ms());
            if (error.empty())
                refusedPump.push_back(ProgramSave(x, refused, preloaded, log, error).pump.Ms());
            if (error.empty() && relay) {
                servedPump.push_back(ProgramSave(x, served, plain, log, error).pump.Ms());
                distant.read = served.read;
                if (error.empty())
                    distantPump.push_back(ProgramSave(x, distant, plain, log, error).pump.Ms());
                served.read = distant.read;
            }
        }
        relay.reset();
        if (server) Stop(server);
        for (TSimRun* run : {&paced, &honoured, &refused, &served}) Stop(run->pid);

        if (!error.empty()) {
            std::fprintf(stderr, "bench_saverun: %s\n", error.c_str());
            status = 1;
        } else {
            if (!rows) PrintTableHeader();
            const double pumpLimit = 36 * ByteMs;
            PrintTableRow("3c. probe: a receiver's 0xF8 to its 0xFD, max", Median(probeGap), "ms",
                          "the 0xF8's own time at 2400 baud", 10.0 / 2400 * 1000, 0);
            PrintTableRow("4. save's byte pump, 16 receivers, 1200 baud", Median(pump), "ms",
                          "bare C uploader, same receivers", Median(barePump), 1.02);
            PrintTableRow("4b. save run, first byte to its summary", Median(whole), "ms",
                          "wire limit of one upload (37 bytes)", 37 * ByteMs, 0);
            PrintTableRow("4c. the same with the read-back", Median(wholeReadBack), "ms",
                          "4b + settle 250 ms + 13 bytes",
                          Median(whole) + SettleMs + ReadBackBytes * ByteMs, 1.05);
            PrintTableRow("4d. pump behind 16-ms adapters, low latency", Median(lowPump), "ms",
                          "wire limit of the pump (36 bytes)", pumpLimit, 1.1);
            PrintTableRow("4e.  the same, low latency refused", Median(refusedPump), "ms",
                          "wire limit of the pump (36 bytes)", pumpLimit, 0);
            if (!servedPump.empty()) {
                PrintTableRow("4f. pump behind ser2net on loopback", Median(servedPump), "ms",
                              "4. on local pseudo-terminals", Median(pump), 1.05);
                PrintTableRow("4g.  the same, 20 ms round trip added", Median(distantPump), "ms",
                              "wire limit + 18 round trips", pumpLimit + 18 * 20.0, 0);
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return status;
}
