// The start-up log over pseudo-terminals: what discovery did with each port, told
// so that the operator can see why a receiver was not found.
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "portlist.h"
#include "reception.h"
#include "serialport.h"
#include "simulator.h"
#include "startuplog.h"
#include "tempdir.h"

namespace {

// The lines of one port ("COM3: ..." or "COM3 (/dev/pts/4): ..."), in order.
QStringList LinesOf(const QStringList& lines, const QString& port) {
    return lines.filter(QRegularExpression("^" + port + "[ :]"));
}

}  // namespace

class TStartupLogTests : public QObject {
    Q_OBJECT

private slots:
    void init() { configHome_ = std::make_unique<TConfigHome>(); }
    void cleanup() { configHome_.reset(); }

    // One port of each fate: a map entry whose adapter is unplugged, a name not in
    // the map, a receiver that answers, one that stays silent, and one that another
    // program holds.
    void tellsWhatHappenedToEachPort() {
        TSimulator sim({"COM3", "COM7", "--no-reply", "COM5"});
        QVERIFY(sim.Ready());
        const std::string folder = PortMapFolder();
        const std::string unplugged = *configHome_ / "ttyUSB9";
        std::filesystem::create_symlink(unplugged, folder + "/COM1");
        TSerialPort holder("COM7");
        holder.Open();

        QStringList lines;
        TStartupLog log(
            [&lines](const std::string& line) { lines << QString::fromStdString(line); });
        TReceiverLink link;
        std::vector<std::unique_ptr<TSerialPort>> ports;
        for (int n = 1; n <= PortCount; ++n) {
            ports.push_back(std::make_unique<TSerialPort>("COM" + std::to_string(n)));
            link.ComPorts[static_cast<size_t>(n - 1)] = ports.back().get();
            ports.back()->OnRxChar = [&link, n](int count) { link.ComPortRxChar(n, count); };
        }
        link.PortReport = [&log](const std::string& line) { log.PortReport(line); };
        link.StartLink(ListComPorts());
        link.ProbeAll();
        QVERIFY(QTest::qWaitFor([&] { return link.Current[3].Found == 1; }, 10000));
        log.SearchEnded();
        for (auto& port : ports) port->Close();

        const auto device = [](const char* com) {
            return QString::fromStdString(ComDevicePath(com));
        };
        QCOMPARE(lines.first(), "ports from the port map " + QString::fromStdString(folder));
        QCOMPARE(LinesOf(lines, "COM1"),
                 QStringList{"COM1: in the port map, but its device " +
                             QString::fromStdString(unplugged) + " is missing"});
        QCOMPARE(LinesOf(lines, "COM2"), QStringList{"COM2: not in the port map"});
        QCOMPARE(LinesOf(lines, "COM3"),
                 (QStringList{"COM3 (" + device("COM3") + "): probed, waiting for a reply",
                              "COM3 (" + device("COM3") + "): registered"}));
        QCOMPARE(LinesOf(lines, "COM5"),
                 (QStringList{"COM5 (" + device("COM5") + "): probed, waiting for a reply",
                              "COM5: no reply"}));
        QCOMPARE(LinesOf(lines, "COM7"),
                 QStringList{"COM7 (" + device("COM7") +
                             "): could not be opened: Unable to open com port (win error code: " +
                             QString::number(EBUSY) + "): " + std::strerror(EBUSY) +
                             ": another program has it open"});
        QCOMPARE(LinesOf(lines, "COM16"), QStringList{"COM16: not in the port map"});
        // A port that answered late is not reported silent a second time.
        lines.clear();
        log.SearchEnded();
        QVERIFY(lines.isEmpty());
    }

    // Without a map folder the machine's own ports are numbered; the log says so,
    // and a COM name beyond them says how many there are.
    void namesTheDefaultMap() {
        QStringList lines;
        TStartupLog log(
            [&lines](const std::string& line) { lines << QString::fromStdString(line); });
        log.PortReport("COM16: not in the port list");
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("no port map " + QString::fromStdString(PortMapFolder()) +
                                     "; the default map numbers the machine's serial ports: "),
                 qPrintable(lines[0]));
        QVERIFY2(QRegularExpression("^COM16: no port map, and the default map numbers only "
                                    "\\d+ serial ports?$")
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
    }

private:
    std::unique_ptr<TConfigHome> configHome_;
};

QTEST_MAIN(TStartupLogTests)
#include "startuplog_tests.moc"
