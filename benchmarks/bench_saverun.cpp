// The window's save run with 16 receivers, in this process on the offscreen
// platform, over pseudo-terminals with simulated receivers (morvenix-sim) that
// take every byte at the 1200-baud wire speed: "Save settings and exit"
// (confirmed) until the window has closed, beside the wire limit of one
// device's upload (0xFA and 18 bytes out, 18 acknowledges in: 37 byte times),
// since the devices run side by side. Beside the whole run, its part until the
// last upload byte is handed to its port. Then the same with the read-back after
// every upload, beside the run without it plus the read-back's floor: the settle
// time, and the request and the 12-byte reply on the wire. Before it, the probe at
// start-up as each receiver sees it: the time from its 0xF8 to its parameter
// request, the longest of the 16 (every port's 0xF8 goes out before the first
// request).
// Usage: bench_saverun [--sim P] [--rounds N] [--rows]
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "lastsetup.h"
#include "messages.h"
#include "morvenix.h"
#include "portlist.h"
#include "readbackrun.h"
#include "serialport.h"
#include "table.h"
#include "winmorvenixform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The simulator as a child process, read through its JSON events. They go to a
// file, not through a pipe to this process: reading a pipe would take turns of
// the event loop whose time the save run is measured by.
class TSimulator {
public:
    TSimulator(const QString& program, const QStringList& args, const QString& eventFile)
        : eventFile_(eventFile) {
        process_.setProgram(program);
        process_.setArguments(QStringList{"--json"} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(eventFile, QIODevice::Truncate);
        process_.start();
        process_.waitForStarted(5000);
        for (int waited = 0; waited < 10000 && !Ready(); waited += 10) {
            Read();
            QThread::msleep(10);
        }
    }
    ~TSimulator() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool Ready() { return Count("ready") == PortCount; }

    // Every event so far, oldest first.
    const std::vector<QJsonObject>& Events() {
        Read();
        return events_;
    }
    long Count(const QString& kind) {
        long n = 0;
        for (const QJsonObject& e : events_) n += e["event"].toString() == kind;
        return n;
    }

private:
    void Read() {
        if (!eventFile_.isOpen() && !eventFile_.open(QIODevice::ReadOnly)) return;
        buffer_ += eventFile_.readAll();
        for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0; buffer_.remove(0, end + 1))
            events_.push_back(QJsonDocument::fromJson(buffer_.left(end)).object());
    }

    QProcess process_;
    QFile eventFile_;
    QByteArray buffer_;
    std::vector<QJsonObject> events_;
};

struct TRun {
    double saveMs = -1;      // the save run until the window has closed
    double lastByteMs = -1;  // the save run until the last upload byte went out
    long uploads = 0;        // uploads the simulators received whole
    double probeGapMs = -1;  // the longest time from a receiver's 0xF8 to its 0xFD
};

// The longest time, among the receivers, from the probe byte to the parameter
// request, as the simulator stamped them, in the events from `from` on.
double LongestProbeGapMs(const std::vector<QJsonObject>& events, size_t from) {
    std::map<QString, double> probe, request;
    for (size_t i = from; i < events.size(); ++i) {
        const QString kind = events[i]["event"].toString();
        const QString port = events[i]["port"].toString();
        if (kind == "probe" && !probe.count(port)) probe[port] = events[i]["us"].toDouble();
        if (kind == "request" && !request.count(port)) request[port] = events[i]["us"].toDouble();
    }
    double longest = -1;
    for (const auto& [port, us] : probe)
        if (request.count(port)) longest = std::max(longest, (request[port] - us) / 1000);
    return request.size() == probe.size() ? longest : -1;
}

TRun RunOnce(TSimulator& sim, const std::string& lastSetupPath, bool readBack) {
    const size_t before = sim.Events().size();
    TRun run;
    QEventLoop loop;
    int registered = 0;

    TFormServices services;
    services.MakePort = [](const std::string& name) -> std::unique_ptr<TComPort> {
        return std::make_unique<TSerialPort>(name);
    };
    services.ListPorts = ListComPorts;
    services.LastSetupPath = lastSetupPath;
    services.ReadBack = readBack;
    services.AnswerDialog = [](const TDialogRequest& request) {
        if (request.Kind != TDialogKind::Confirm)
            std::fprintf(stderr, "bench_saverun: %s\n", request.Text.c_str());
        return request.Kind == TDialogKind::Confirm ? TAnswer::Yes : TAnswer::Ok;
    };
    services.PortReport = [&](const std::string& line) {
        const std::string registeredMark = ": registered";
        if (line.size() < registeredMark.size() ||
            line.compare(line.size() - registeredMark.size(), registeredMark.size(),
                         registeredMark) != 0)
            return;
        if (++registered == PortCount)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    auto form = std::make_unique<TWinMorvenixForm>(std::move(services));
    form->show();
    if (registered < PortCount) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (registered < PortCount) {
        std::fprintf(stderr, "bench_saverun: %d of %d receivers registered\n", registered,
                     PortCount);
        return run;
    }

    run.probeGapMs = LongestProbeGapMs(sim.Events(), before);

    // The moment the last upload byte is handed to its port.
    Clock::time_point lastByte;
    const std::function<void()> stepBar = form->Link.UploadByteSent;
    form->Link.UploadByteSent = [&] {
        stepBar();
        lastByte = Clock::now();
    };
    const Clock::time_point save = Clock::now();
    form->ExitSaveButtonClick();
    run.saveMs = Ms(Clock::now() - save);
    run.lastByteMs = Ms(lastByte - save);
    form.reset();

    // Whether every upload arrived whole.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    const std::vector<QJsonObject>& events = sim.Events();
    for (size_t i = before; i < events.size(); ++i)
        run.uploads += events[i]["event"].toString() == "upload";
    return run;
}

QString SimulatorPath(const QString& given, const char* argv0) {
    if (!given.isEmpty()) return given;
    const QByteArray fromEnvironment = qgetenv("MORVENIX_SIM");
    if (!fromEnvironment.isEmpty()) return QString::fromLocal8Bit(fromEnvironment);
    const QDir here = QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir();
    return here.filePath("morvenix-sim");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString simArg;
    int rounds = 5;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sim" && i + 1 < argc) {
            simArg = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (arg == "--rows") {
            rows = true;
        } else {
            std::fprintf(stderr, "Usage: bench_saverun [--sim P] [--rounds N] [--rows]\n");
            return 2;
        }
    }
    const QString simPath = SimulatorPath(simArg, argv[0]);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const std::string lastSetupPath = home.filePath("Morvenix.cfg").toStdString();

    // 37 byte times of 10 bits at 1200 baud.
    const double wireLimitMs = 37 * 10.0 / 1200 * 1000;
    QStringList args{"--pace"};
    for (int n = 1; n <= PortCount; ++n) args << QString("COM%1").arg(n);
    TSimulator sim(simPath, args, home.filePath("sim.jsonl"));
    if (!sim.Ready()) {
        std::fprintf(stderr, "bench_saverun: the simulator did not start (%s)\n",
                     qPrintable(simPath));
        return 1;
    }
    std::vector<double> save, lastByte, withReadBack, probeGap;
    for (int round = 0; round < rounds; ++round) {
        for (const bool readBack : {false, true}) {
            const TRun run = RunOnce(sim, lastSetupPath, readBack);
            if (run.saveMs < 0 || run.uploads != PortCount) {
                std::fprintf(stderr,
                             "bench_saverun: round %d incomplete (%ld of %d uploads arrived)\n",
                             round + 1, run.uploads, PortCount);
                return 1;
            }
            if (readBack) {
                withReadBack.push_back(run.saveMs);
            } else {
                save.push_back(run.saveMs);
                lastByte.push_back(run.lastByteMs);
                probeGap.push_back(run.probeGapMs);
            }
        }
    }
    // The request out and the acknowledge with P1..P11 back.
    const double readBackFloorMs =
        TReadBackRun::SettleMs + (1 + 1 + ReplyLength) * 10.0 / 1200 * 1000;
    if (!rows) PrintTableHeader();
    PrintTableRow("3c. probe: a receiver's 0xF8 to its 0xFD, max", Median(probeGap), "ms",
                  "the 0xF8's own time at 2400 baud", 10.0 / 2400 * 1000, 0);
    PrintTableRow("4. save run, 16 receivers at 1200 baud", Median(save), "ms",
                  "wire limit of one upload (37 bytes)", wireLimitMs, 1.03);
    PrintTableRow("4b.  of which until the last byte is sent", Median(lastByte), "ms",
                  "the same less the last byte's time", wireLimitMs * 36 / 37, 0);
    PrintTableRow("4c. the same with the read-back", Median(withReadBack), "ms",
                  "4 + settle time and reply on the wire", Median(save) + readBackFloorMs, 1.05);
    return 0;
}
