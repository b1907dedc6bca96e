// The serial layer of the Windows build against the receiver simulator. Run under
// Wine by tests/wine/serial_under_wine.sh, which starts the simulator, gives its
// pseudo-terminals and /dev/null the COM names below and no device to any other
// name, and names the file of the simulator's JSON events in MORVENIX_SIM_EVENTS.
// Without it every case skips: there is no simulator.
//   COM4 /dev/null              COM7 bytes waiting at the first open
//   COM5 receiver 7             COM8 the reply in pieces 150 ms apart
//   COM6 gone after one byte    COM9 the reply 300 ms late
#include <windows.h>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <algorithm>

#include "messages.h"
#include "reception.h"
#include "serialerror.h"
#include "serialos.h"
#include "serialport.h"
#include "startuplog.h"

namespace {

// The simulator's events, read from the file its standard output goes to.
class TSimEvents {
public:
    bool Open(const QString& path) {
        file_.setFileName(path);
        return file_.open(QIODevice::ReadOnly);
    }

    // Events of one port (all when empty) and one kind (all when empty), from the
    // `since`th event on.
    QList<QJsonObject> Events(const QString& port, const QString& event = {}, qsizetype since = 0) {
        ReadEvents();
        QList<QJsonObject> out;
        for (qsizetype i = since; i < events_.size(); ++i) {
            const QJsonObject& e = events_[i];
            if ((port.isEmpty() || e["port"].toString() == port) &&
                (event.isEmpty() || e["event"].toString() == event))
                out.append(e);
        }
        return out;
    }
    qsizetype Count() {
        ReadEvents();
        return events_.size();
    }

    // Runs the event loop until the port has reported `count` events of the kind.
    bool WaitFor(const QString& port, const QString& event, qsizetype count, qsizetype since) {
        return QTest::qWaitFor([&] { return Events(port, event, since).size() >= count; }, 10000);
    }
    // The same without the event loop: no receive event runs meanwhile.
    bool WaitOutsideEventLoop(const QString& port, const QString& event, qsizetype count,
                              qsizetype since) {
        QElapsedTimer waited;
        waited.start();
        while (Events(port, event, since).size() < count) {
            if (waited.elapsed() > 10000) return false;
            QThread::msleep(2);
        }
        return true;
    }

    static QByteArray Bytes(const QJsonObject& event) {
        QByteArray bytes;
        for (const QJsonValue& b : event["bytes"].toArray()) bytes += static_cast<char>(b.toInt());
        return bytes;
    }

private:
    void ReadEvents() {
        buffer_ += file_.readAll();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            events_.append(QJsonDocument::fromJson(buffer_.left(end)).object());
            buffer_.remove(0, end + 1);
        }
    }

    QFile file_;
    QByteArray buffer_;
    QList<QJsonObject> events_;
};

// A port as the link uses it, holding after each probe byte and request until the
// simulator has read it: a pseudo-terminal keeps no line settings with the bytes,
// so the simulator reads them when a byte comes, and the next open must not change
// them before that, however busy the machine.
class TWatchedPort : public TComPort {
public:
    TWatchedPort(TSerialPort& port, TSimEvents& sim) : port_(port), sim_(sim) {}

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
                                                        : "";
        const qsizetype before = sim_.Events(name, kind).size();
        port_.TransmitChar(byte);
        if (!kind.isEmpty()) QVERIFY(sim_.WaitOutsideEventLoop(name, kind, before + 1, 0));
    }

private:
    TSerialPort& port_;
    TSimEvents& sim_;
};

// What a port's receiver saw from the `since`th event on: the line settings and
// the bytes, as "lines 2400 8N1 none, probe 2400, ...".
QString Seen(TSimEvents& sim, const QString& port, qsizetype since) {
    QStringList seen;
    for (const QJsonObject& e : sim.Events(port, {}, since)) {
        const QString kind = e["event"].toString();
        if (kind == "lines") {
            seen << QString("lines %1 %2%3%4 %5")
                        .arg(e["speed"].toInt())
                        .arg(e["data_bits"].toInt())
                        .arg(e["parity"].toString().left(1).toUpper())
                        .arg(e["stop_bits"].toInt())
                        .arg(e["flow_control"].toString());
        } else if (kind != "sent") {
            seen << kind + " " + QString::number(e["speed"].toInt());
        }
    }
    return seen.join(", ");
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

class TWindowsSerialTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString events = qEnvironmentVariable("MORVENIX_SIM_EVENTS");
        if (events.isEmpty()) QSKIP("no simulator: MORVENIX_SIM_EVENTS is not set");
        QVERIFY2(sim_.Open(events), qPrintable(events));
    }

    // Through the link, as the program probes: the close between the two opens
    // lets 0xF8 go at 2400 baud before the line is set to 1200.
    void probeSendsF8At2400ThenRequestsAt1200AndTheReplyRegisters() {
        const qsizetype since = sim_.Count();
        TSerialPort port("COM5");
        TWatchedPort watched(port, sim_);
        TReceiverLink link;
        link.ComPorts[4] = &watched;
        port.OnRxChar = [&](int count) { link.ComPortRxChar(5, count); };
        link.StartLink({"COM5"});
        link.Probe(watched);
        QVERIFY(QTest::qWaitFor([&] { return link.Current[5].Found == 1; }, 10000));

        QCOMPARE(Seen(sim_, "COM5", since),
                 "lines 2400 8N1 none, probe 2400, lines 1200 8N1 none, request 1200");
        QCOMPARE(char(link.Current[5].ReceiverDigit), '7');
        QVERIFY(link.ProbeErrors.empty());
        QVERIFY(port.Connected());
        port.Close();
    }

    // The receiver's bytes from before the open come as an event of their own; the
    // discard drops them, and the reply after it is read whole and alone.
    void bytesWaitingAtOpenComeFirstAndTheDiscardDropsThem() {
        const qsizetype since = sim_.Count();
        TSerialPort port("COM7");
        std::string got;
        int waitingEvent = 0;
        bool reading = false;
        port.OnRxChar = [&](int count) {
            if (reading) {
                got += port.Read(count);
            } else {
                waitingEvent = count;  // left unread
            }
        };
        port.Open();
        QVERIFY(QTest::qWaitFor([&] { return waitingEvent == 4; }, 5000));
        port.DiscardInput();
        reading = true;
        port.TransmitChar(ParameterRequest);
        QVERIFY(sim_.WaitFor("COM7", "sent", 1, since));
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= size_t{1 + ReplyLength}; }, 5000));
        const QByteArray replied = TSimEvents::Bytes(sim_.Events("COM7", "sent", since).front());
        QCOMPARE(QByteArray::fromStdString(got).toHex(' '), replied.toHex(' '));
        port.Close();
    }

    // The simulator closes its side: the port tells it once, closes itself and
    // does not spin on the dead line.
    void aLineThatGoesIsLostOnceAndLeftAlone() {
        TSerialPort port("COM6");
        int lost = 0;
        port.OnLineLost = [&] { ++lost; };
        port.Open();
        port.TransmitChar(ResetCommand);
        QVERIFY(QTest::qWaitFor([&] { return lost > 0 && !port.Connected(); }, 10000));

        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(500);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double seconds = static_cast<double>(wall.elapsed()) / 1000;
        QVERIFY2(cpu < 0.4 * seconds,
                 qPrintable(QString("%1 s of processor in %2 s").arg(cpu).arg(seconds)));
        QCOMPARE(lost, 1);
        QCOMPARE(SerialErrorOf([&] { port.TransmitChar(ResetCommand); }),
                 QString::fromStdString(
                     SerialErrorText(SerialOperation::Transmit, SerialOs::BadHandleCode)));
    }

    // The handler runs the event loop (as a dialog would) until the receiver has
    // sent every piece: those that come meanwhile wait for it to return.
    void noSecondEventOfAPortWhileItsHandlerRuns() {
        const qsizetype since = sim_.Count();
        const int total = 1 + ReplyLength;
        TSerialPort port("COM8");
        std::vector<int> counts;
        int received = 0;
        bool inside = false, overlapped = false;
        port.OnRxChar = [&](int count) {
            overlapped = overlapped || inside;
            inside = true;
            counts.push_back(count);
            received += static_cast<int>(port.Read(count).size());
            if (counts.size() == 1) QVERIFY(sim_.WaitFor("COM8", "sent", 5, since));
            inside = false;
        };
        port.Open();
        port.TransmitChar(ParameterRequest);
        QVERIFY(QTest::qWaitFor([&] { return received == total; }, 10000));
        QVERIFY(!overlapped);
        QVERIFY(counts.size() >= 2);
        QVERIFY(counts.front() < total);
        port.Close();
    }

    // Two replies that both came while no event loop ran are handled in the order
    // they came, across ports, whichever port was opened or asked first.
    void waitingEventsRunInTheOrderTheyCame() {
        const qsizetype since = sim_.Count();
        TSerialPort late("COM9"), early("COM5");
        std::vector<std::string> ran;
        for (TSerialPort* port : {&late, &early}) {
            port->OnRxChar = [&ran, port](int count) {
                port->Read(count);
                if (ran.empty() || ran.back() != port->Name()) ran.push_back(port->Name());
            };
            port->Open();
        }
        late.TransmitChar(ParameterRequest);
        early.TransmitChar(ParameterRequest);
        QVERIFY(sim_.WaitOutsideEventLoop("COM5", "sent", 1, since));
        QVERIFY(sim_.WaitOutsideEventLoop("COM9", "sent", 1, since));
        QVERIFY(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
        QCOMPARE(ran, (std::vector<std::string>{"COM5", "COM9"}));
        late.Close();
        early.Close();
    }

    // A device that is no communications port, and a name with no device, are
    // told in words: not as a bad handle.
    void anOpenThatFailsSaysWhy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");  // how its start-up line ends
        QTest::newRow("/dev/null behind the name")
            << "COM4" << SerialOs::NotSerialCode
            << "could not be opened: not a serial port (a device that is no communications port)";
        QTest::newRow("no device") << "MORVENIX0" << int{ERROR_FILE_NOT_FOUND} << "";
    }
    void anOpenThatFailsSaysWhy() {
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, says);
        TSerialPort port(name.toStdString());
        int thrown = 0;
        try {
            port.Open();
        } catch (const ESerialError& e) {
            thrown = e.Code();
        }
        QCOMPARE(thrown, code);
        QVERIFY(!port.Connected());
        if (says.isEmpty()) return;

        QStringList lines;
        TStartupLog log([&](const std::string& text, TStartupLineKind) {
            lines << QString::fromStdString(text);
        });
        TReceiverLink link;
        link.PortReport = [&](const std::string& text) { log.PortReport(text); };
        link.StartLink({name.toStdString()});
        link.Probe(port);
        const bool said = std::any_of(lines.begin(), lines.end(), [&](const QString& text) {
            return text.startsWith(name) && text.endsWith(": " + says);
        });
        QVERIFY2(said, qPrintable(lines.join('\n')));
    }

private:
    TSimEvents sim_;
};

QTEST_GUILESS_MAIN(TWindowsSerialTests)
#include "windows_serial_tests.moc"
