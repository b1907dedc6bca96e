// Figures for the receiver link over pseudo-terminals:
//  1. the upload pump's turnaround per byte (acknowledge in, next byte out)
//     through the serial layer and the receive handler, beside a bare C poll
//     loop doing the same in the same run;
//  2. probe and registration of 16 simulated receivers (morvenix-sim), beside a
//     bare C prober that runs the same exchange on the same simulators.
// Usage: bench_link [--json | --rows] [--bytes N] [--rounds N]
// --rows prints the turnaround as one row of the table of ./bench, and nothing else.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "messages.h"
#include "portlist.h"
#include "reception.h"
#include "serialport.h"
#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;

// The double representation keeps fractions of a microsecond, which a cast to whole microseconds
// would cut off.
double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Nearest rank, so the result is a value that was measured and not an interpolation. The vector
// comes by value because it is sorted here; callers keep their order. With four values and p = 50
// the index is 0.5 * 3 + 0.5 = 2, the upper of the middle pair; p = 100 gives the maximum. No
// values give 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Raw mode turns off echo, line buffering and the translation of control characters, so single
// binary bytes pass at once and unchanged. CLOCAL makes the line ignore modem signals, and TCSANOW
// applies the settings without waiting for pending output. A pseudo-terminal stores the speed but
// does not pace its bytes by it.
void MakeRaw(int fd, speed_t speed) {
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
}

// The device's side of the upload: acknowledge, wait for the next byte, again.
// Returns the turnaround of each byte after the warm-up, in microseconds.
std::vector<double> AcknowledgeLoop(int master, int warmUp, int count) {
    std::vector<double> turnarounds;
    turnarounds.reserve(static_cast<size_t>(count));
    for (int i = 0; i < warmUp + count; ++i) {
        // The clock starts before the acknowledge is written and stops after the answer is read,
        // so a sample holds both system calls and the wake-ups of both threads, not just the work
        // of the answering side. Both loops are measured by this same function, so that share is
        // common to them.
        const Clock::time_point sent = Clock::now();
        const char ack = static_cast<char>(Acknowledge);
        if (write(master, &ack, 1) != 1) break;
        pollfd pfd{master, POLLIN, 0};
        // A timeout or a failed call ends the run early, and the caller gets the samples taken so
        // far, possibly fewer than count.
        if (poll(&pfd, 1, 2000) != 1) break;  // the other side stopped answering
        char byte[16];
        if (read(master, byte, sizeof byte) <= 0) break;
        if (i >= warmUp) turnarounds.push_back(Micros(Clock::now() - sent));
    }
    return turnarounds;
}

// Holds both ends for its whole lifetime. With the slave held open here, the master does not see a
// hang-up when the descriptor or port under test closes. The destructor closes both, so a copy
// would close them twice.
struct TPty {
    int master = -1;
    int slave = -1;
    std::string path;
    TPty() {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            perror("openpty");
            std::exit(1);
        }
        path = name;
        MakeRaw(slave, B1200);
    }
    ~TPty() {
        close(master);
        close(slave);
    }
};

// The bare loop: whenever an acknowledge comes, send one byte.
std::vector<double> BareTurnaround(int warmUp, int count) {
    TPty pty;
    // A second descriptor on the same slave, as a program opening the device by its path would
    // have.
    const int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    MakeRaw(fd, B1200);
    std::atomic<bool> stop{false};
    std::thread program([&] {
        pollfd pfd{fd, POLLIN, 0};
        while (!stop) {
            // The 100 ms limit lets the thread look at stop again when no more acknowledges come;
            // without it the join below could wait forever.
            if (poll(&pfd, 1, 100) != 1) continue;
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // One byte goes out per read that holds an acknowledge, wherever it stands in the
            // buffer. The device side sends the next acknowledge after it has read that byte, so
            // they do not pile up.
            if (n > 0 && memchr(buffer, Acknowledge, static_cast<size_t>(n))) {
                const char next = 0x55;
                if (write(fd, &next, 1) != 1) break;
            }
        }
    });
    std::vector<double> result = AcknowledgeLoop(pty.master, warmUp, count);
    // The order matters: the thread polls and reads fd until it has ended, so the descriptor is
    // closed after the join.
    stop = true;
    program.join();
    close(fd);
    return result;
}

// The upload pump of the program: a registered record that is uploading, served
// by the receive handler of its port. The upload starts over whenever it ends.
std::vector<double> LinkTurnaround(int warmUp, int count) {
    TPty pty;
    QTemporaryDir home;
    // The port map is a folder of links named after the ports. It is filled in a temporary home
    // before any port object exists, so COM1 leads to the pseudo-terminal and not to a port the
    // user has set up.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QDir().mkpath(home.filePath("WinMorvenix/ports"));
    QFile::link(QString::fromStdString(pty.path), home.filePath("WinMorvenix/ports/COM1"));

    TReceiverLink link;
    TSerialPort port("COM1");
    // ComPorts counts from 0, while Current and the port number given to ComPortRxChar count from
    // 1: port 1 is ComPorts[0] and Current[1].
    link.ComPorts[0] = &port;
    link.StartLink({"COM1"});
    TMorvenix& record = link.Current[1];
    // The record is put by hand into the state of a registered receiver in mid-upload, so the
    // handler can be timed without a probe or registration first.
    record.Found = 1;
    record.Port = &port;
    EncodeUpload(record);
    // A copy of the encoded bytes, taken before any are sent. The callback below puts it back once
    // the buffer is empty, so the pump has a next byte for as many acknowledges as the benchmark
    // sends.
    const std::string upload = record.LinkBuffer;
    record.Uploading = 1;
    link.PendingUploads = 1;
    link.UploadByteSent = [&] {
        if (record.LinkBuffer.empty()) record.LinkBuffer = upload;
    };
    port.OnRxChar = [&](int count) { link.ComPortRxChar(1, count); };
    port.Open();

    std::vector<double> result;
    QEventLoop loop;
    // The device plays in its own thread because the port is served by the event loop in this one.
    // The quit is queued so that it runs in the loop's thread and still counts if the device
    // finishes before exec begins, where a direct call would be lost.
    std::thread device([&] {
        result = AcknowledgeLoop(pty.master, warmUp, count);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join comes before result is returned, since the device thread writes it.
    device.join();
    port.Close();
    return result;
}

// ---- probe and registration -------------------------------------------------

int BareOpen(const std::string& path, speed_t speed) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    MakeRaw(fd, speed);
    // Drops bytes left over from an earlier exchange, so they cannot count towards the next reply.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// The same exchange as the program's probe, port after port, then the replies.
double BareProbeAll(const std::vector<std::string>& devices) {
    const Clock::time_point start = Clock::now();
    std::vector<int> fds;
    // The ports are handled one after another and stay open after their request, so early replies
    // wait in the terminal's buffer while later ports are probed. The sleeps alone take 16 * 4.167
    // = 66.7 ms.
    for (const std::string& device : devices) {
        close(BareOpen(device, B1200));
        int fd = BareOpen(device, B2400);
        const char probe = static_cast<char>(ProbeByte);
        if (write(fd, &probe, 1) != 1) perror("write");
        // The byte's wire time at 2400 baud, as any sender must allow before closing.
        std::this_thread::sleep_for(std::chrono::microseconds(4167));
        close(fd);
        fd = BareOpen(device, B1200);
        const char request = static_cast<char>(ParameterRequest);
        if (write(fd, &request, 1) != 1) perror("write");
        fds.push_back(fd);
    }
    std::vector<std::string> received(fds.size());
    size_t complete = 0;
    while (complete < fds.size()) {
        std::vector<pollfd> pfds;
        for (int fd : fds) pfds.push_back({fd, POLLIN, 0});
        // The 2 s limit starts anew with each pass, so it bounds the silence between replies and
        // not the whole wait. Running into it leaves complete short, and the function returns -1.
        if (poll(pfds.data(), pfds.size(), 2000) <= 0) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(pfds[i].revents & POLLIN)) continue;
            char buffer[64];
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n <= 0) continue;
            // A port is counted on the read that brings it to 1 + ReplyLength bytes. A reply split
            // over several reads therefore counts once, and bytes after it do not count again.
            const bool wasComplete = received[i].size() >= 1 + ReplyLength;
            received[i].append(buffer, static_cast<size_t>(n));
            if (!wasComplete && received[i].size() >= 1 + ReplyLength) ++complete;
        }
    }
    const double ms = Micros(Clock::now() - start) / 1000;
    for (int fd : fds) close(fd);
    return complete == fds.size() ? ms : -1;
}

struct TProbeFigures {
    double totalMs = -1;     // start to the 16th registration
    double probeAllMs = -1;  // ProbeAll alone
};

// The ports belong to the caller and are used again in the next round, while the link and its
// handlers live for this call.
TProbeFigures LinkProbeAll(std::vector<std::unique_ptr<TSerialPort>>& ports) {
    TReceiverLink link;
    for (int n = 1; n <= PortCount; ++n) {
        TSerialPort& port = *ports[static_cast<size_t>(n - 1)];
        link.ComPorts[static_cast<size_t>(n - 1)] = &port;
        port.OnRxChar = [&link, n](int count) { link.ComPortRxChar(n, count); };
    }
    QEventLoop loop;
    TProbeFigures figures;
    Clock::time_point start;
    link.DeviceRegistered = [&](TMorvenix&, bool) {
        // The receiver being reported is counted on top of RegistrationCounter, so with 16 ports
        // the time is taken when the counter stands at 15.
        if (link.RegistrationCounter + 1 == PortCount) {
            figures.totalMs = Micros(Clock::now() - start) / 1000;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    };
    start = Clock::now();
    link.StartLink(ListComPorts());
    link.ProbeAll();
    figures.probeAllMs = Micros(Clock::now() - start) / 1000;
    // If the last registration came while ProbeAll was still running, the time is already set and
    // no loop is needed. Otherwise the loop ends at that registration or after 5 s, and in the
    // latter case totalMs stays -1.
    if (figures.totalMs < 0) {
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (auto& port : ports) {
        port->Close();
        // The handler refers to the local link, so it must be gone before this function returns
        // and the port outlives it.
        port->OnRxChar = nullptr;
    }
    return figures;
}

// A path from the environment wins and is returned without a check. Otherwise the benchmark's own
// folder is searched, then the one above it; an empty string means neither has an executable.
QString SimulatorPath(const char* argv0) {
    const QByteArray fromEnvironment = qgetenv("MORVENIX_SIM");
    if (!fromEnvironment.isEmpty()) return QString::fromLocal8Bit(fromEnvironment);
    const QDir here = QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir();
    for (const QString& candidate :
         {here.filePath("morvenix-sim"), here.filePath("../morvenix-sim")}) {
        if (QFileInfo(candidate).isExecutable()) return candidate;
    }
    return {};
}

// Samples of all rounds, reduced to percentiles at the end. The turnarounds are in microseconds,
// the probe and reply times in milliseconds.
struct TResults {
    std::vector<double> link, bare;
    std::vector<double> linkProbe, linkProbeAll, bareProbe, simReply;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool json = false;
    bool rows = false;
    int bytes = 5000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--rows") {
            rows = true;
        } else if (arg == "--bytes" && i + 1 < argc) {
            bytes = std::max(100, atoi(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            // At least 1, because bytes is divided by it. The division drops the remainder: 5000
            // bytes in 7 rounds make 714 a round, 4998 in all.
            rounds = std::max(1, atoi(argv[++i]));
        } else {
            fprintf(stderr, "Usage: bench_link [--json | --rows] [--bytes N] [--rounds N]\n");
            return 2;
        }
    }
    TResults r;

    // 1. Turnaround, the two loops taking turns so that both see the same machine.
    const int warmUp = 200;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<double> bare = BareTurnaround(warmUp, bytes / rounds);
        const std::vector<double> link = LinkTurnaround(warmUp, bytes / rounds);
        r.bare.insert(r.bare.end(), bare.begin(), bare.end());
        r.link.insert(r.link.end(), link.begin(), link.end());
    }

    if (rows) {
        PrintTableRow("3. upload turnaround per byte, pty", Percentile(r.link, 50), "us",
                      "bare C poll loop, same pty", Percentile(r.bare, 50), 1.5);
        // Leaves before the simulator is looked for, so the row can be had without it.
        return 0;
    }

    // 2. Sixteen simulated receivers.
    const QString sim = SimulatorPath(argv[0]);
    if (sim.isEmpty()) {
        fprintf(stderr, "bench_link: morvenix-sim not found (set MORVENIX_SIM)\n");
        return 1;
    }
    QTemporaryDir home;
    // Set before the simulator starts, so the child process inherits it and both sides look for
    // the ports in the same folder.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QProcess simulator;
    QStringList args{"--json"};
    for (int n = 1; n <= PortCount; ++n) args << QString("COM%1").arg(n);
    simulator.setProgram(sim);
    simulator.setArguments(args);
    // Error messages go straight to the terminal, while standard output stays in the pipe for the
    // events.
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start();
    QByteArray output;
    std::vector<QJsonObject> events;
    const auto readEvents = [&] {
        output += simulator.readAllStandardOutput();
        qsizetype end;
        // A read may end in the middle of a line; the rest stays in output until a later call
        // brings its newline.
        while ((end = output.indexOf('\n')) >= 0) {
            events.push_back(QJsonDocument::fromJson(output.left(end)).object());
            output.remove(0, end + 1);
        }
    };
    const auto countOf = [&](const QString& kind) {
        return std::count_if(events.begin(), events.end(),
                             [&](const QJsonObject& e) { return e["event"].toString() == kind; });
    };
    while (countOf("ready") < PortCount && simulator.waitForReadyRead(5000)) readEvents();
    if (countOf("ready") < PortCount) {
        fprintf(stderr, "bench_link: the simulator did not start\n");
        return 1;
    }

    std::vector<std::string> devices;
    for (int n = 1; n <= PortCount; ++n)
        devices.push_back(ComDevicePath("COM" + std::to_string(n)));
    std::vector<std::unique_ptr<TSerialPort>> ports;
    for (int n = 1; n <= PortCount; ++n) {
        ports.push_back(std::make_unique<TSerialPort>("COM" + std::to_string(n)));
    }
    for (int round = 0; round < rounds; ++round) {
        r.bareProbe.push_back(BareProbeAll(devices));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t before = events.size();
        const TProbeFigures figures = LinkProbeAll(ports);
        r.linkProbe.push_back(figures.totalMs);
        r.linkProbeAll.push_back(figures.probeAllMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        readEvents();
        // The simulators' own share: from each request to its reply leaving.
        std::map<QString, double> requestAt;
        for (size_t i = before; i < events.size(); ++i) {
            const QJsonObject& e = events[i];
            const QString port = e["port"].toString();
            // Pairs a request with the next sent event of the same port. Erasing the entry keeps
            // later sent events from counting: a request at 1000 us and sent events at 3500 and
            // 9000 give one sample, 2.5 ms.
            if (e["event"].toString() == "request") requestAt[port] = e["us"].toDouble();
            if (e["event"].toString() == "sent" && requestAt.count(port)) {
                r.simReply.push_back((e["us"].toDouble() - requestAt[port]) / 1000);
                requestAt.erase(port);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The ports are destroyed while the simulator is still running, then it is asked to end and
    // given 5 s.
    ports.clear();
    simulator.terminate();
    simulator.waitForFinished(5000);

    const double linkMedian = Percentile(r.link, 50), bareMedian = Percentile(r.bare, 50);
    const double probeMs = Percentile(r.linkProbe, 50), bareProbeMs = Percentile(r.bareProbe, 50);
    const double wireMs = PortCount * 10.0 / 2400 * 1000;  // the 16 probe bytes at 2400 baud
    if (json) {
        QJsonObject o;
        o["turnaround_bytes"] = static_cast<int>(r.link.size());
        o["turnaround_link_median_us"] = linkMedian;
        o["turnaround_link_p99_us"] = Percentile(r.link, 99);
        o["turnaround_bare_median_us"] = bareMedian;
        o["turnaround_bare_p99_us"] = Percentile(r.bare, 99);
        o["turnaround_ratio"] = linkMedian / bareMedian;
        o["probe16_rounds"] = rounds;
        o["probe16_link_ms"] = probeMs;
        o["probe16_link_probeall_ms"] = Percentile(r.linkProbeAll, 50);
        o["probe16_bare_ms"] = bareProbeMs;
        // The difference of the two medians, not the median of the differences by round.
        o["probe16_overhead_ms"] = probeMs - bareProbeMs;
        o["probe16_wire_ms"] = wireMs;
        o["probe16_sim_reply_median_ms"] = Percentile(r.simReply, 50);
        o["probe16_sim_reply_max_ms"] = Percentile(r.simReply, 100);
        printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    printf("Upload pump turnaround over a pty, acknowledge in to next byte out (%zu bytes)\n",
           r.link.size());
    printf("  %-34s %10s %10s\n", "", "median us", "p99 us");
    printf("  %-34s %10.1f %10.1f\n", "serial layer + receive handler", linkMedian,
           Percentile(r.link, 99));
    printf("  %-34s %10.1f %10.1f\n", "bare C poll loop", bareMedian, Percentile(r.bare, 99));
    printf("  %-34s %10.2f %10s\n", "ratio of the medians (goal <= 1.5)", linkMedian / bareMedian,
           "");
    printf("Probe and registration of 16 simulated receivers (median of %d rounds)\n", rounds);
    printf("  %-50s %8.1f ms\n", "start to the 16th registration", probeMs);
    printf("  %-50s %8.1f ms\n", "  of which ProbeAll", Percentile(r.linkProbeAll, 50));
    printf("  %-50s %8.1f ms\n", "bare C prober, same exchange, same simulators", bareProbeMs);
    // The bare prober waits out the probe bytes' wire time too, so that time is part of the figure
    // subtracted here.
    printf("  %-50s %8.1f ms\n", "overhead of the program (goal <= 100)", probeMs - bareProbeMs);
    printf("  %-50s %8.1f ms\n", "  inherent: the 16 probe bytes' wire time", wireMs);
    printf("  %-50s %8.2f ms (max %.2f)\n", "simulators, request to reply, median",
           Percentile(r.simReply, 50), Percentile(r.simReply, 100));
    return 0;
}
