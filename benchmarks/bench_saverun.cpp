// The save run of the real program with 16 receivers, as the operator runs it:
// on a virtual X display (Xvfb), "Save settings and exit" clicked from outside
// (xdotool) and confirmed with Enter. The receivers are morvenix-sim's, paced at
// the 1200-baud wire speed (8.33 ms a byte each way); their events, with the
// monotonic clock the benchmark shares, tell when each byte came.
//  4.  The byte pump: from the first upload start a receiver took to the last
//      upload byte one took, beside a bare C uploader (bare_uploader.c) driving
//      the same 16 receivers side by side. The program runs with --no-read-back,
//      as the bare uploader asks nothing back.
//  4b. The save run from the first upload start on the line until the window
//      is gone, beside the wire limit of one upload (0xFA and 18 bytes out, 18
//      acknowledges in: 37 byte times), since the uploads run side by side.
//  4c. The same with the read-back, beside 4b plus the read-back's floor: the
//      settle time, the request and the 12-byte reply on the wire.
//  4d, 4e. The byte pump with every receiver behind a USB adapter with a 16 ms
//      latency timer (morvenix-sim --latency 16, its driver preloaded into the
//      program), the program's request for low latency honoured and refused,
//      beside the wire limit of the pump: 18 acknowledges and 18 bytes.
// Usage: bench_saverun --program P --sim P --adapter P --bare-uploader P
//                      [--rounds N] [--rows]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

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
struct TSimRun {
    std::string config, events;
    pid_t pid = 0;
    size_t read = 0;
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
    double wholeMs = -1;  // first upload start on the line until the window is gone
};

// One save run of the real program, clicked as the operator clicks.
TSave ProgramSave(TXDisplay& x, TSimRun& sim, const std::vector<std::string>& argv,
                  const std::string& log, std::string& error) {
    TSave save;
    setenv("XDG_CONFIG_HOME", sim.config.c_str(), 1);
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
            gone = x.WaitForGone(window, 20000);
            if (gone == TClock::time_point{}) error = "the window stayed after the save";
        }
    }
    if (WaitExit(pid, 10000) < 0) {
        if (error.empty()) error = "the program did not end after its save run";
        Stop(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the simulator's last events
    save.pump = Pump(ReadEvents(sim.events, sim.read));
    if (error.empty() && save.pump.uploads != Receivers)
        error = std::to_string(save.pump.uploads) + " of 16 uploads arrived";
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
    std::string program, sim, adapter, bareUploader;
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
                     "[--rounds N] [--rows]\n");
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

        const std::vector<std::string> plain{program, "--no-read-back"};
        const std::vector<std::string> readingBack{program};
        const std::vector<std::string> preloaded{"env", "LD_PRELOAD=" + adapter, program,
                                                 "--no-read-back"};
        std::vector<double> pump, barePump, whole, wholeReadBack, lowPump, refusedPump, probeGap;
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
        }
        for (TSimRun* run : {&paced, &honoured, &refused}) Stop(run->pid);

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
            PrintTableRow("4b. save run, first byte to window gone", Median(whole), "ms",
                          "wire limit of one upload (37 bytes)", 37 * ByteMs, 0);
            PrintTableRow("4c. the same with the read-back", Median(wholeReadBack), "ms",
                          "4b + settle 250 ms + 13 bytes",
                          Median(whole) + SettleMs + ReadBackBytes * ByteMs, 1.05);
            PrintTableRow("4d. pump behind 16-ms adapters, low latency", Median(lowPump), "ms",
                          "wire limit of the pump (36 bytes)", pumpLimit, 1.1);
            PrintTableRow("4e.  the same, low latency refused", Median(refusedPump), "ms",
                          "wire limit of the pump (36 bytes)", pumpLimit, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return status;
}
