// The serial layer and the reception over real pseudo-terminals, with the
// receiver simulator on the other side.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "adapter.h"
#include "earlyprobe.h"
#include "messages.h"
#include "portaccess.h"
#include "portlist.h"
#include "reception.h"
#include "serialerror.h"
#include "serialos.h"
#include "serialport.h"
#include "simulator.h"
#include "tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A port of the machine as the link uses it, with what the tests watch: when each
// byte was handed over. With a simulator to hold for, the program waits after each
// probe byte until the simulator has read it. A pseudo-terminal keeps no line
// settings with the bytes, so the simulator reads them when a byte comes, and the
// program must not change them before that, however busy the machine.
class TWatchedPort : public TComPort {
public:
    TWatchedPort(TSerialPort& port, TSimulator* holdFor) : port_(port), holdFor_(holdFor) {}

    std::string Name() const override { return port_.Name(); }
    void Open() override { port_.Open(); }
    void Close() override { port_.Close(); }
    bool Connected() const override { return port_.Connected(); }
    void SetBaudRate(TBaudRate rate) override { port_.SetBaudRate(rate); }
    std::string Read(int count) override { return port_.Read(count); }
    void DiscardInput() override { port_.DiscardInput(); }
    void TransmitChar(uint8_t byte) override {
        const QString name = QString::fromStdString(Name());
        const QString kind = byte == ProbeByte          ? "probe"
                             : byte == ParameterRequest ? "request"
                                                        : QString();
        const qsizetype before =
            holdFor_ && !kind.isEmpty() ? holdFor_->Events(name, kind).size() : 0;
        Sent.push_back({byte, Clock::now()});  // no later than the byte went
        port_.TransmitChar(byte);
        if (holdFor_ && !kind.isEmpty())
            QVERIFY(holdFor_->WaitOutsideEventLoop(name, kind, static_cast<int>(before + 1)));
    }

    std::vector<std::pair<uint8_t, Clock::time_point>> Sent;

private:
    TSerialPort& port_;
    TSimulator* holdFor_;
};

// The link with COM1..COM16 wired as the window wires them, plus what the tests
// look at: every receive event and every registration.
struct TLinkRig {
    struct TEvent {
        int port;
        int count;
        int sentBefore;  // upload bytes sent before the event
    };

    TLinkRig() {
        for (int n = 1; n <= PortCount; ++n) {
            ports.push_back(std::make_unique<TSerialPort>("COM" + std::to_string(n)));
            TSerialPort* port = ports.back().get();
            link.ComPorts[static_cast<size_t>(n - 1)] = port;
            port->OnRxChar = [this, n](int count) {
                events.push_back({n, count, bytesSent});
                deliveredBytes += count;
                if (link.ComPortRxChar(n, count)) currentSlot = n;
            };
        }
        link.DeviceRegistered = [this](TMorvenix& record, bool first) {
            registrations.push_back({record.Slot, first});
            bytesAtRegistration = deliveredBytes;
            eventsAtRegistration = static_cast<int>(events.size());
        };
        link.UploadByteSent = [this] { ++bytesSent; };
    }
    ~TLinkRig() {
        for (auto& port : ports) port->Close();
    }

    void Start() {
        link.StartLink(ListComPorts());
        link.ProbeAll();
    }
    // The link then uses the ports through watched ones.
    void Watch(TSimulator* holdFor = nullptr) {
        for (int n = 1; n <= PortCount; ++n) {
            watched.push_back(std::make_unique<TWatchedPort>(Port(n), holdFor));
            link.ComPorts[static_cast<size_t>(n - 1)] = watched.back().get();
        }
    }
    TSerialPort& Port(int n) { return *ports[static_cast<size_t>(n - 1)]; }
    TWatchedPort& Watched(int n) { return *watched[static_cast<size_t>(n - 1)]; }
    bool Registered(int n) { return link.Current[n].Found == 1; }
    bool WaitRegistered(int n, int ms = 10000) {
        return QTest::qWaitFor([&] { return Registered(n); }, ms);
    }

    TReceiverLink link;
    std::vector<std::unique_ptr<TSerialPort>> ports;
    std::vector<std::unique_ptr<TWatchedPort>> watched;
    std::vector<TEvent> events;
    std::vector<std::pair<int, bool>> registrations;  // slot, first
    int currentSlot = 0;
    int bytesSent = 0;
    int deliveredBytes = 0;
    int bytesAtRegistration = -1;
    int eventsAtRegistration = -1;
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the receiver on a port saw of its probe: the line settings and bytes, in
// order, as "lines 2400 8N1 none, probe 2400, ...". Empty when something else
// came too.
QString ProbeSeen(TSimulator& sim, const QString& port) {
    QStringList seen;
    for (const QJsonObject& e : sim.Events(port)) {
        const QString kind = e["event"].toString();
        const QString speed = QString::number(e["speed"].toInt());
        if (kind == "lines") {
            seen << TSimulator::LinesText(e);
        } else if (kind == "probe" || kind == "request") {
            seen << kind + " " + speed;
        } else if (kind == "byte") {
            return {};
        }
    }
    return seen.join(", ");
}

const QString ProbeSequence = "lines 2400 8N1 none, probe 2400, lines 1200 8N1 none, request 1200";

// The system's low-latency switch, or a driver of the test's own in its place.
struct TFakeLatency {
    static inline bool Refuses = false;
    static inline bool Low = false;
    static inline QStringList Calls;
    static inline std::vector<Clock::time_point> Times;

    static bool Read(qintptr, bool& low) {
        Calls << "read";
        Times.push_back(Clock::now());
        low = Low;
        return !Refuses;
    }
    static bool Write(qintptr, bool low) {
        Calls << (low ? "on" : "off");
        Times.push_back(Clock::now());
        if (!Refuses) Low = low;
        return !Refuses;
    }
};

// The modem lines asked for at each open, with the device and the line speed it
// has then ("/dev/pts/4 2400: DTR on, RTS off"), and when. The system's own
// switch still does the asking.
struct TModemRecorder {
    static inline SerialOs::TModemLines System;
    static inline QStringList Calls;

    static bool Set(qintptr handle, bool dtr, bool rts) {
        termios line{};
        tcgetattr(static_cast<int>(handle), &line);
        const speed_t speed = cfgetospeed(&line);
        const int baud = speed == B2400 ? 2400 : speed == B1200 ? 1200 : -1;
        const std::filesystem::path fd = "/proc/self/fd/" + std::to_string(handle);
        Calls << QString("%1 %2: DTR %3, RTS %4")
                     .arg(QString::fromStdString(std::filesystem::read_symlink(fd).string()))
                     .arg(baud)
                     .arg(dtr ? "on" : "off")
                     .arg(rts ? "on" : "off");
        return System.Set(handle, dtr, rts);
    }
};

}  // namespace

class TSerialTests : public QObject {
    Q_OBJECT

private slots:
    // The simulator must see each byte before the line settings change again, as
    // a device on a real line would; let it have the processor first.
    void initTestCase() { setpriority(PRIO_PROCESS, 0, 10); }

    void init() { configHome_ = std::make_unique<TConfigHome>(); }
    void cleanup() { configHome_.reset(); }

    void probeSendsF8At2400ThenRequestsAt1200With8N1() {
        TSimulator sim({"--receiver", "7", "COM3"});
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Watch(&sim);
        rig.Start();
        QVERIFY(rig.WaitRegistered(3));

        QCOMPARE(ProbeSeen(sim, "COM3"), ProbeSequence);

        QCOMPARE(char(rig.link.Current[3].ReceiverDigit), '7');
        QCOMPARE(rig.currentSlot, 3);
        QVERIFY(rig.link.ProbeErrors.empty());
        QVERIFY(rig.Port(3).Connected());
    }

    // Each port's own sequence stays as it is when all sixteen are probed together;
    // every probe byte goes out before the first parameter request, and the
    // requests go out in port order.
    void sixteenPortsProbedTogetherEachSeeTheirOwnSequence() {
        QStringList args;
        for (int n = 1; n <= PortCount; ++n) args << QString("COM%1").arg(n);
        TSimulator sim(args);
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Watch(&sim);
        rig.Start();
        for (int n = 1; n <= PortCount; ++n) QVERIFY(rig.WaitRegistered(n));

        double lastProbe = 0;
        QList<double> requests;
        for (int n = 1; n <= PortCount; ++n) {
            const QString port = QString("COM%1").arg(n);
            QCOMPARE(ProbeSeen(sim, port), ProbeSequence);
            lastProbe = std::max(lastProbe, sim.Events(port, "probe")[0]["us"].toDouble());
            requests << sim.Events(port, "request")[0]["us"].toDouble();
        }
        QVERIFY(lastProbe < *std::min_element(requests.begin(), requests.end()));
        QVERIFY(std::is_sorted(requests.begin(), requests.end()));
        QVERIFY(rig.link.ProbeErrors.empty());
    }

    // The probe bytes sent on a thread of their own, before the window has its
    // ports: each receiver sees the link's own probe, no lock file is left, and
    // every port that cannot take its byte is reported in the same words as when
    // the link sends the byte itself: a device missing, /dev/null, a plain file,
    // a second name of a device probed already, a terminal another open holds.
    void probeBytesSentBeforeAreTheLinksOwnOnTheLineAndInTheReport() {
        TSimulator sim({"--receiver", "3", "COM3", "--receiver", "5", "COM5"});
        QVERIFY(sim.Ready());
        const std::filesystem::path map = configHome_->Path() / "WinMorvenix" / "ports";
        const std::string plainFile = *configHome_ / "plain";
        WriteWholeFile(plainFile, "");
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const std::string held = ptsname(master);
        const int holder = open(held.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(holder >= 0 && flock(holder, LOCK_EX | LOCK_NB) == 0);
        const std::string device3 = ComDevicePath("COM3");
        std::filesystem::create_symlink("/dev/null", map / "COM7");
        std::filesystem::create_symlink(plainFile, map / "COM9");
        std::filesystem::create_symlink(device3, map / "COM10");
        std::filesystem::create_symlink(held, map / "COM11");
        std::filesystem::create_symlink(*configHome_ / "unplugged", map / "COM12");
        // The request lines and the reports of the replies depend on when the
        // replies come; the rest is what each port's probe came to.
        const auto outcomes = [](const std::string& report) {
            std::string kept;
            std::istringstream lines(report);
            for (std::string line; std::getline(lines, line);)
                if (line.find("registered") == std::string::npos) kept += line + "\n";
            return kept;
        };

        std::string early;
        {
            TLinkRig rig;
            rig.link.PortReport = [&early](const std::string& line) { early += line + "\n"; };
            TEarlyProbe probe;
            std::promise<void> read;
            probe.BeforeClosing = [done = read.get_future().share()] { done.wait(); };
            probe.Start(ListComPorts());
            QVERIFY(!probe.Done());  // waits for the word to go
            probe.Go();
            const bool seen = sim.WaitOutsideEventLoop("COM3", "probe", 1) &&
                              sim.WaitOutsideEventLoop("COM5", "probe", 1);
            read.set_value();
            QVERIFY(seen);
            QVERIFY(QTest::qWaitFor([&] { return probe.Done(); }, 10000));
            std::optional<TProbeBytesSent> sent = probe.Take();
            QVERIFY(sent);
            QVERIFY(!std::filesystem::exists(SerialLockFile(device3)));
            QVERIFY(!sent->Ports[3].has_value());   // COM4: not listed, left to the link
            QVERIFY(!sent->Ports[11].has_value());  // COM12: its device is missing
            rig.link.StartLink(sent->PortNames);
            QVERIFY(!rig.link.SendProbeBytes(sent->Ports));
            rig.link.RequestAllParameters();
            QVERIFY(rig.WaitRegistered(3));
            QVERIFY(rig.WaitRegistered(5));
            QCOMPARE(ProbeSeen(sim, "COM3"), ProbeSequence);
            QCOMPARE(ProbeSeen(sim, "COM5"), ProbeSequence);
        }
        std::string own;
        {
            TLinkRig rig;
            rig.link.PortReport = [&own](const std::string& line) { own += line + "\n"; };
            rig.Start();
            QVERIFY(rig.WaitRegistered(3));
        }
        QCOMPARE(outcomes(early), outcomes(own));
        for (const char* expected :
             {"COM7: could not be opened: ", "COM9: could not be opened: ",
              "COM10: could not be opened: ", "COM11: could not be opened: "})
            QVERIFY2(early.find(expected) != std::string::npos, early.c_str());
        close(holder);
        close(master);
    }

    // A start that shows no window sends nothing: the thread told so touches no
    // port, and is waited for.
    void probeBytesNotToldToGoTouchNoPort() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        {
            TEarlyProbe probe;
            probe.Start(ListComPorts());
            probe.Cancel();
            QVERIFY(probe.Done());
            QVERIFY(!probe.Take());
        }
        {
            TEarlyProbe ended;
            ended.Start(ListComPorts());
        }  // ends without a word
        QTest::qWait(50);
        QVERIFY(sim.Events("COM3", "lines").isEmpty());
        QVERIFY(sim.Events("COM3", "probe").isEmpty());
    }

    void replyIsAssembledFromWhatArrives_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("pieces");  // reply bytes per write, noise included

        QTest::newRow("whole") << QStringList{} << QList<int>{12};
        QTest::newRow("three pieces") << QStringList{"--split", "3,4,5"} << QList<int>{3, 4, 5};
        QTest::newRow("10 bytes after the 0x06, then the 11th")
            << QStringList{"--split", "11"} << QList<int>{11, 1};
        QTest::newRow("noise before the reply") << QStringList{"--noise", "40"} << QList<int>{52};
        QTest::newRow("noise, then the reply in pieces")
            << QStringList{"--noise", "300", "--split", "1,6"} << QList<int>{301, 6, 5};
    }
    void replyIsAssembledFromWhatArrives() {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, pieces);
        TSimulator sim(args + QStringList{"--receiver", "B", "--pause", "300", "COM3"});
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Start();

        // Each piece but the last leaves the device unregistered.
        int expected = 0;
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            expected += pieces[i];
            QVERIFY(QTest::qWaitFor([&] { return rig.deliveredBytes >= expected; }, 5000));
            QVERIFY(!rig.Registered(3));
        }
        QVERIFY(rig.WaitRegistered(3));
        int total = 0;
        for (int piece : pieces) total += piece;
        QCOMPARE(rig.bytesAtRegistration, total);  // registered in the event of the last byte
        QVERIFY(rig.eventsAtRegistration >= pieces.size());
        QCOMPARE(char(rig.link.Current[3].ReceiverDigit), 'B');
        QCOMPARE(char(rig.link.Current[3].Line2Digit), '2');
        QCOMPARE(int(rig.link.Current[3].RingCount), 1);
    }

    void firstDeviceToCompleteIsFirst() {
        TSimulator sim({"--delay", "400", "--receiver", "3", "COM3", "--delay", "0", "--receiver",
                        "5", "COM5"});
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Start();
        QVERIFY(rig.WaitRegistered(3));
        QVERIFY(rig.WaitRegistered(5));
        const std::vector<std::pair<int, bool>> expected{{5, true}, {3, false}};
        QCOMPARE(rig.registrations, expected);
        QCOMPARE(rig.currentSlot, 5);
        QCOMPARE(int(rig.link.Current[5].DiscoveryOrder), 0);
        QCOMPARE(int(rig.link.Current[3].DiscoveryOrder), 1);
        QCOMPARE(char(rig.link.Current[3].ReceiverDigit), '3');
    }

    // With a state file the simulator keeps what it was sent, as the device does,
    // from one run to the next; the settings its options give yield to it.
    void simulatorKeepsWhatItWasSentInItsStateFile() {
        const QString state = QString::fromStdString((configHome_->Path() / "sim-state").string());
        {
            TSimulator sim({"--state", state, "--receiver", "7", "COM3"});
            QVERIFY(sim.Ready());
            TLinkRig rig;
            rig.Start();
            QVERIFY(rig.WaitRegistered(3));
            TMorvenix& record = rig.link.Current[3];
            record.ReceiverDigit = 'B';
            rig.link.StartUpload(record);
            QVERIFY(sim.WaitFor("COM3", "upload"));
        }
        TSimulator again({"--state", state, "--receiver", "7", "COM3"});
        QVERIFY(again.Ready());
        TLinkRig rig;
        rig.Start();
        QVERIFY(rig.WaitRegistered(3));
        QCOMPARE(char(rig.link.Current[3].ReceiverDigit), 'B');
    }

    void twoAcknowledgesInOneEventSendOneByte() {
        TSimulator sim({"--double-ack", "COM3"});
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Start();
        QVERIFY(rig.WaitRegistered(3));
        rig.events.clear();

        TMorvenix& record = rig.link.Current[3];
        rig.link.StartUpload(record);
        const std::string upload = record.LinkBuffer;
        QCOMPARE(upload.size(), size_t(UploadLength));
        QVERIFY(sim.WaitFor("COM3", "upload"));
        QVERIFY(QTest::qWaitFor([&] { return rig.link.PendingUploads == 0; }, 5000));

        const QJsonArray received = sim.Events("COM3", "upload")[0]["bytes"].toArray();
        QCOMPARE(int(received.size()), UploadLength);
        for (int i = 0; i < UploadLength; ++i) {
            QCOMPARE(received[i].toInt(),
                     int(static_cast<uint8_t>(upload[static_cast<size_t>(i)])));
        }
        QCOMPARE(rig.bytesSent, UploadLength);
        QCOMPARE(int(record.Uploading), 0);
        // One byte per event, each event holding both acknowledges.
        QCOMPARE(rig.events.size(), size_t(UploadLength));
        for (size_t i = 0; i < rig.events.size(); ++i) {
            QCOMPARE(rig.events[i].count, 2);
            QCOMPARE(rig.events[i].sentBefore, static_cast<int>(i));
        }
        QTest::qWait(100);  // nothing more goes out after the last byte
        QVERIFY(sim.Events("COM3", "byte").isEmpty());
        QCOMPARE(rig.bytesSent, UploadLength);
    }

    void com1IsSkippedWhenOnlyCom10IsMapped() {
        TSimulator sim({"COM10"});
        QVERIFY(sim.Ready());
        QCOMPARE(ListComPorts(), std::vector<std::string>{"COM10"});
        TLinkRig rig;
        rig.Start();
        QVERIFY(rig.WaitRegistered(10));
        QVERIFY(!rig.Port(1).Connected());
        QVERIFY(rig.link.ProbeErrors.empty());
        QCOMPARE(rig.link.PortInfo, std::string("COM10\n"));
    }

    void vanishedDeviceEndsItsEventsWithoutSpinning() {
        TSimulator sim({"--vanish-after", "2", "COM3"});  // takes 0xF8 and 0xFD, then goes
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.Start();
        QVERIFY(sim.WaitFor("COM3", "vanish"));
        QVERIFY(QTest::qWaitFor([&] { return !rig.Port(3).Connected(); }, 5000));

        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        QTest::qWait(500);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        QVERIFY2(cpu < 0.4 * wall,
                 qPrintable(QString("%1 s of processor in %2 s").arg(cpu).arg(wall)));

        QVERIFY(!rig.Registered(3));
        QCOMPARE(SerialErrorOf([&] { rig.Port(3).TransmitChar(0xF9); }),
                 QString::fromStdString(SerialErrorText(SerialOperation::Transmit, EBADF)));
        QCOMPARE(SerialErrorOf([&] { rig.Port(3).Read(1); }),
                 QString::fromStdString(SerialErrorText(SerialOperation::Read, EBADF)));
    }

    void secondOpenOfAnOpenPortFails() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        TSerialPort first("COM3");
        TSerialPort second("COM3");
        first.Open();
        QCOMPARE(SerialErrorOf([&] { second.Open(); }),
                 QString::fromStdString(SerialErrorText(SerialOperation::Open, EBUSY)));
        QVERIFY(!second.Connected());
        first.Close();
        second.Open();
        QVERIFY(second.Connected());

        TSerialPort unmapped("COM4");
        QCOMPARE(SerialErrorOf([&] { unmapped.Open(); }),
                 QString::fromStdString(SerialErrorText(SerialOperation::Open, ENOENT)));
    }

    // A device probed early registers inside the closes of the ports probed after it.
    void closeRunsTheWaitingEventsOfEveryPort() {
        TSimulator sim({"COM3", "COM5"});
        QVERIFY(sim.Ready());
        TLinkRig rig;
        rig.link.StartLink(ListComPorts());
        rig.link.Probe(rig.Port(3));
        // The reply comes meanwhile and waits in the driver: no event loop runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QVERIFY(!rig.Registered(3));
        rig.link.Probe(rig.Port(5));  // no event loop ran in between
        QVERIFY(rig.Registered(3));
        QVERIFY(rig.WaitRegistered(5));
    }

    // The event is handed over from inside Qt's own notification of the bytes,
    // which must not see its port closed under it.
    void handlerThatThrowsEndsThePortsEvents() {
        TSimulator sim({"--split", "4", "--pause", "100", "COM3"});
        QVERIFY(sim.Ready());
        TSerialPort port("COM3");
        int calls = 0;
        port.OnRxChar = [&](int) {
            ++calls;
            throw ESerialError("ReadFile function failed", 5);
        };
        port.Open();
        auto* line = port.findChild<QSerialPort*>();
        QVERIFY(line);
        // Runs after the port's own handling of the same notification.
        int notifications = 0;
        bool closedInside = false;
        connect(line, &QSerialPort::readyRead, this, [&] {
            ++notifications;
            closedInside = closedInside || !line->isOpen();
        });
        port.TransmitChar(ParameterRequest);
        QVERIFY(sim.WaitFor("COM3", "sent", 2));
        QTest::qWait(200);
        QCOMPARE(calls, 1);
        QVERIFY(notifications >= 1);
        QVERIFY(!closedInside);
        QVERIFY(!port.Connected());
        QVERIFY(!line->isOpen());  // closed once Qt was done
        port.Close();              // nothing left to do
        QCOMPARE(calls, 1);
    }

    // Bytes a receiver sent before the request, waiting in the driver or already
    // read ahead by Qt: a discard drops both, and only the reply comes after it.
    void discardInputDropsWhatWaitsInTheDriverAndInQt_data() {
        QTest::addColumn<bool>("readAhead");
        QTest::newRow("in the driver") << false;
        QTest::newRow("read ahead by Qt") << true;
    }
    void discardInputDropsWhatWaitsInTheDriverAndInQt() {
        QFETCH(bool, readAhead);
        TSimulator sim({"--waiting", "06 06 01 02", "COM3"});
        QVERIFY(sim.Ready());
        TSerialPort port("COM3");
        std::string got;
        bool reading = false;
        port.OnRxChar = [&](int count) {
            if (reading) got += port.Read(count);
        };
        port.Open();  // which leaves the driver's queue as it is
        auto* line = port.findChild<QSerialPort*>();
        if (readAhead) {
            TSerialPort::RunWaitingEvents();  // the handler leaves them to Qt
            QCOMPARE(line->bytesAvailable(), qint64{4});
        }
        port.DiscardInput();
        reading = true;
        port.TransmitChar(ParameterRequest);
        QVERIFY(sim.WaitFor("COM3", "sent"));
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= size_t{1 + ReplyLength}; }, 5000));
        QByteArray replied;
        for (const QJsonObject& e : sim.Events("COM3", "sent"))
            replied += TSimulator::EventBytes(e);
        QCOMPARE(QByteArray::fromStdString(got).toHex(' '), replied.toHex(' '));
    }

    // Qt's read notification can come after a close or a look at all lines has
    // fetched its bytes: the empty read it would make is no lost line.
    void aNotificationWhoseBytesWereFetchedIsNoLostLine() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        TSerialPort port("COM3");
        std::string got;
        bool lost = false;
        port.OnRxChar = [&](int count) { got += port.Read(count); };
        port.OnLineLost = [&] { lost = true; };
        port.Open();
        port.TransmitChar(ParameterRequest);
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= size_t{1 + ReplyLength}; }, 5000));

        QSocketNotifier* notifier = nullptr;
        for (auto* n : port.findChildren<QSocketNotifier*>())
            if (n->type() == QSocketNotifier::Read) notifier = n;
        QVERIFY(notifier);
        QEvent stale(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &stale);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!lost);
        QVERIFY(port.Connected());

        got.clear();
        port.TransmitChar(ParameterRequest);
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= size_t{1 + ReplyLength}; }, 5000));
    }

    void lowLatencyIsAskedForAtOpenAndPutBackAtClose_data() {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<bool>("lowBefore");
        QTest::addColumn<QStringList>("atOpen");
        QTest::addColumn<QStringList>("atClose");
        QTest::newRow("off") << false << false << QStringList{"read", "on"} << QStringList{"off"};
        QTest::newRow("on already") << false << true << QStringList{"read"} << QStringList{};
        QTest::newRow("refused") << true << false << QStringList{"read"} << QStringList{};
    }
    void lowLatencyIsAskedForAtOpenAndPutBackAtClose() {
        QFETCH(bool, refuses);
        QFETCH(bool, lowBefore);
        QFETCH(QStringList, atOpen);
        QFETCH(QStringList, atClose);
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        const SerialOs::TLatencySwitch system = SerialOs::LatencySwitch;
        SerialOs::LatencySwitch = {TFakeLatency::Read, TFakeLatency::Write};
        TFakeLatency::Refuses = refuses;
        TFakeLatency::Low = lowBefore;
        TFakeLatency::Calls.clear();
        {
            TSerialPort port("COM3");
            port.Open();
            QCOMPARE(TFakeLatency::Calls, atOpen);
            QVERIFY(port.Connected());  // a refusal is no failure
            port.TransmitChar(ParameterRequest);
            QVERIFY(sim.WaitFor("COM3", "request"));
            TFakeLatency::Calls.clear();
            port.Close();
            QCOMPARE(TFakeLatency::Calls, atClose);
            QCOMPARE(TFakeLatency::Low, lowBefore);
        }
        SerialOs::LatencySwitch = system;

        // A pseudo-terminal has no such switch.
        const int fd = ::open(ComDevicePath("COM3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        bool low = false;
        QVERIFY(!SerialOs::LatencySwitch.Read(fd, low));
        QVERIFY(!SerialOs::LatencySwitch.Write(fd, true));
        ::close(fd);
    }

    // A receiver sees DTR on and RTS off after every open of the probe, and the port
    // left open keeps them so for the upload. The probe byte has its byte time on
    // the line at 2400 baud before the port closes (a driver that lowers its
    // latency shows the close: it puts the latency back first).
    void everyOpenAsksForDtrOnAndRtsOff() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        const QString device = QString::fromStdString(ComDevicePath("COM3"));
        const SerialOs::TModemLines modemLines = SerialOs::ModemLines;
        const SerialOs::TLatencySwitch latency = SerialOs::LatencySwitch;
        TModemRecorder::System = modemLines;
        TModemRecorder::Calls.clear();
        SerialOs::ModemLines = {TModemRecorder::Set};
        SerialOs::LatencySwitch = {TFakeLatency::Read, TFakeLatency::Write};
        TFakeLatency::Refuses = false;
        TFakeLatency::Low = false;
        TFakeLatency::Calls.clear();
        TFakeLatency::Times.clear();
        {
            TLinkRig rig;
            rig.Watch();
            rig.Start();
            QVERIFY(rig.WaitRegistered(3));
            QCOMPARE(TModemRecorder::Calls, (QStringList{device + " 1200: DTR on, RTS off",
                                                         device + " 2400: DTR on, RTS off",
                                                         device + " 1200: DTR on, RTS off"}));
            // Open, close, open at 2400, close after the probe byte, open at 1200.
            QCOMPARE(TFakeLatency::Calls,
                     (QStringList{"read", "on", "off", "read", "on", "off", "read", "on"}));
            const auto [byte, sent] = rig.Watched(3).Sent.at(0);
            QCOMPARE(byte, ProbeByte);
            QVERIFY(TFakeLatency::Times.at(5) - sent >=
                    std::chrono::microseconds(10'000'000 / 2400));

            TModemRecorder::Calls.clear();
            rig.link.StartUpload(rig.link.Current[3]);
            QVERIFY(sim.WaitFor("COM3", "upload"));
            QCOMPARE(TModemRecorder::Calls, QStringList{});
        }
        SerialOs::ModemLines = modemLines;
        SerialOs::LatencySwitch = latency;

        // A pseudo-terminal has no modem lines.
        const int fd = ::open(ComDevicePath("COM3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QVERIFY(!SerialOs::ModemLines.Set(fd, true, false));
        ::close(fd);
    }

    // The simulator's USB adapters: an open asks the driver for low latency, which
    // shortens the adapter's timer until the close puts it back; a driver that
    // refuses leaves the timer as it is and the port working.
    void aSimulatedAdapterGetsLowLatencyWhileThePortIsOpen() {
        TSimulator sim({"--latency", "16", "COM3", "--refuse-low-latency", "COM5"});
        QVERIFY(sim.Ready());
        const SerialOs::TLatencySwitch system = SerialOs::LatencySwitch;
        SerialOs::LatencySwitch = {[](qintptr handle, bool& low) {
                                       return SimAdapter::ReadLow(static_cast<int>(handle), low);
                                   },
                                   [](qintptr handle, bool low) {
                                       return SimAdapter::WriteLow(static_cast<int>(handle), low);
                                   }};
        const auto adapterState = [](const char* name) {
            volatile char* state =
                SimAdapter::Map(SimAdapter::TerminalNumber(ComDevicePath(name)), false);
            const char value = state ? *state : '?';
            SimAdapter::Unmap(state);
            return value;
        };
        QCOMPARE(adapterState("COM3"), SimAdapter::Normal);
        QCOMPARE(adapterState("COM5"), SimAdapter::Refuses);
        {
            TSerialPort com3("COM3"), com5("COM5");
            com3.Open();
            com5.Open();
            QVERIFY(com5.Connected());
            QCOMPARE(adapterState("COM3"), SimAdapter::Low);
            QCOMPARE(adapterState("COM5"), SimAdapter::Refuses);
            // The reply still comes, through the adapter's timer.
            std::string got;
            com3.OnRxChar = [&](int count) { got += com3.Read(count); };
            com3.TransmitChar(ParameterRequest);
            QVERIFY(QTest::qWaitFor([&] { return got.size() == 1 + ReplyLength; }, 5000));
            com3.Close();
            QCOMPARE(adapterState("COM3"), SimAdapter::Normal);
        }
        SerialOs::LatencySwitch = system;
    }

    // Events that wait run in the order Qt told of their bytes: COM3's and COM5's
    // replies both come while a handler of COM7 runs the event loop (as a dialog
    // would), and neither may jump the other.
    void waitingEventsRunInTheOrderTheyCame() {
        TSimulator sim({"COM3", "COM5", "COM7"});
        QVERIFY(sim.Ready());
        TSerialPort com3("COM3"), com5("COM5"), com7("COM7");
        std::vector<std::string> told, ran;
        for (TSerialPort* port : {&com3, &com5}) {
            connect(port->findChild<QSerialPort*>(), &QSerialPort::readyRead, this, [&told, port] {
                if (std::find(told.begin(), told.end(), port->Name()) == told.end())
                    told.push_back(port->Name());
            });
            port->OnRxChar = [&ran, port](int count) {
                port->Read(count);
                ran.push_back(port->Name());
            };
        }
        bool asked = false;
        com7.OnRxChar = [&](int count) {
            com7.Read(count);
            if (asked) return;
            asked = true;
            com3.TransmitChar(ParameterRequest);
            com5.TransmitChar(ParameterRequest);
            // Both replies are on their lines before Qt looks at either.
            QVERIFY(sim.WaitOutsideEventLoop("COM3", "sent", 1));
            QVERIFY(sim.WaitOutsideEventLoop("COM5", "sent", 1));
            QVERIFY(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
        };
        for (TSerialPort* port : {&com3, &com5, &com7}) port->Open();
        com7.TransmitChar(ParameterRequest);
        QVERIFY(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
        QCOMPARE(told.size(), size_t(2));
        QCOMPARE(ran, told);
    }

    // The handler runs the event loop (as a dialog would) until Qt holds every
    // piece that came after its own: they wait for the handler to return and then
    // come as one event. COM3's events run from the queue, inside a handler of
    // COM5, where Qt's own notification does not hold them back. The handler's own
    // bytes may be more than the first piece when the machine is busy; the pieces
    // are far enough apart that they are never the whole reply.
    void noSecondEventOfAPortWhileItsHandlerRuns() {
        const int total = 1 + ReplyLength;
        TSimulator sim({"--split", "1,1,1,1", "--pause", "150", "COM3", "COM5"});
        QVERIFY(sim.Ready());
        TSerialPort port("COM3");
        TSerialPort other("COM5");
        auto* line = port.findChild<QSerialPort*>();
        QVERIFY(line);
        std::vector<int> counts;
        int received = 0;
        bool inside = false;
        bool overlapped = false;
        port.OnRxChar = [&](int count) {
            overlapped = overlapped || inside;
            inside = true;
            counts.push_back(count);
            received += count;
            port.Read(count);
            if (counts.size() == 1 && count < total) {
                QVERIFY(
                    QTest::qWaitFor([&] { return line->bytesAvailable() == total - count; }, 5000));
            }
            inside = false;
        };
        bool asked = false;
        other.OnRxChar = [&](int count) {
            other.Read(count);
            if (asked) return;
            asked = true;
            port.TransmitChar(ParameterRequest);
            QVERIFY(QTest::qWaitFor([&] { return received == total; }, 5000));
        };
        port.Open();
        other.Open();
        other.TransmitChar(ParameterRequest);
        QVERIFY(QTest::qWaitFor([&] { return received == total; }, 5000));
        QVERIFY(!overlapped);
        QCOMPARE(counts.size(), size_t(2));
        QCOMPARE(counts[0] + counts[1], total);
    }

    void portListIsTheMapFoldersEntriesWhoseDeviceExists() {
        const std::filesystem::path map = configHome_->Path() / "WinMorvenix" / "ports";
        std::filesystem::create_directories(map);
        const std::string device3 = *configHome_ / "device3";
        const std::string device10 = *configHome_ / "device10";
        WriteWholeFile(device3, "");
        WriteWholeFile(device10, "");
        std::filesystem::create_symlink(device3, map / "COM3");
        std::filesystem::create_symlink(device10, map / "COM10");
        std::filesystem::create_symlink(*configHome_ / "unplugged", map / "COM2");
        for (const char* other : {"COM0", "COM03", "notes", "COM3x"}) {
            std::filesystem::create_symlink(device3, map / other);
        }

        QCOMPARE(ListComPorts(), (std::vector<std::string>{"COM10", "COM3"}));
        QCOMPARE(ComDevicePath("COM3"), std::filesystem::canonical(device3).string());
        QCOMPARE(ComDevicePath("COM2"), std::string());
        QCOMPARE(ComDevicePath("COM4"), std::string());

        std::filesystem::remove_all(map);
        std::filesystem::create_directories(map);
        QVERIFY(ListComPorts().empty());  // an empty map means no ports, not the default map
    }

    void withoutMapFolderTheMachinesPortsAreNumberedFromCom1() {
        const std::vector<std::string> names = ListComPorts();
        std::vector<std::string> expected;
        for (size_t n = 1; n <= names.size(); ++n) expected.push_back("COM" + std::to_string(n));
        SortWithoutCase(expected);
        QCOMPARE(names, expected);
        QCOMPARE(ComDevicePath("COM" + std::to_string(names.size() + 1)), std::string());
    }

    void defaultMapOrder() {
        QCOMPARE(OrderDefaultPorts({"ttyUSB1", "ttyACM0", "ttyS10", "ttyS2", "ttyUSB0", "ttyS0",
                                    "ttyAMA0", "ttyS", "ttyUSBx", "rfcomm0"}),
                 (std::vector<std::string>{"ttyS0", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1",
                                           "ttyACM0"}));
        std::vector<std::string> names{"COM2", "com10", "COM1", "COM16", "COM9"};
        SortWithoutCase(names);
        QCOMPARE(names, (std::vector<std::string>{"COM1", "com10", "COM16", "COM2", "COM9"}));
    }

private:
    std::unique_ptr<TConfigHome> configHome_;
};

QTEST_MAIN(TSerialTests)
#include "serial_tests.moc"
