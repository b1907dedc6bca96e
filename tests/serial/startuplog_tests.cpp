// The start-up log over pseudo-terminals: what discovery did with each port, told
// so that the operator can see why a receiver was not found.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "modesbindroot.h"
#include "netsocket.h"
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

// Discovery on COM1..COM16 as the program runs it, its lines kept.
struct TDiscovery {
    QStringList Lines;
    QList<TStartupLineKind> Kinds;  // of each line
    TStartupLog Log{[this](const std::string& line, TStartupLineKind kind) {
        Lines << QString::fromStdString(line);
        Kinds << kind;
    }};
    TReceiverLink Link;
    std::vector<std::unique_ptr<TSerialPort>> Ports;

    TDiscovery() {
        for (int n = 1; n <= PortCount; ++n) {
            Ports.push_back(std::make_unique<TSerialPort>("COM" + std::to_string(n)));
            Link.ComPorts[static_cast<size_t>(n - 1)] = Ports.back().get();
            Ports.back()->OnRxChar = [this, n](int count) { Link.ComPortRxChar(n, count); };
        }
        Link.PortReport = [this](const std::string& line) { Log.PortReport(line); };
        const std::vector<std::string> names = ListComPorts();
        Log.PortsListed(names);
        Link.StartLink(names);
        Link.ProbeAll();
    }
    ~TDiscovery() {
        for (auto& port : Ports) port->Close();
    }
};

// A port map entry: a symbolic link to `target`.
void Map(const std::string& com, const std::string& target) {
    std::filesystem::create_symlink(target, PortMapFolder() + "/" + com);
}

}  // namespace

class TStartupLogTests : public QObject {
    Q_OBJECT

private slots:
    void init() { configHome_ = std::make_unique<TConfigHome>(); }
    void cleanup() { configHome_.reset(); }

    // One port of each fate: map entries whose adapter is unplugged, or that lead
    // round in a loop or through too many links, to a device this program has open under another
    // COM name, or to something that is no serial port; a name not in the map, a receiver that
    // answers, one that stays silent, and one that this program holds already. Entries that name no
    // port to probe are said once each.
    void tellsWhatHappenedToEachPort() {
        TSimulator sim({"COM3", "COM7", "--no-reply", "COM5"});
        QVERIFY(sim.Ready());
        const std::string folder = PortMapFolder();
        const std::string unplugged = *configHome_ / "ttyUSB9";
        Map("COM1", unplugged);
        Map("COM9", ComDevicePath("COM5"));
        Map("COM10", "COM10");
        Map("COM11", "/dev/null");
        const std::string fifo = *configHome_ / "fifo";
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
        Map("COM12", fifo);
        const std::string file = *configHome_ / "notes.txt";
        WriteWholeFile(file, "not a terminal");
        Map("COM13", file);
        const std::string socketPath = *configHome_ / "socket";
        const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        QCOMPARE(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        Map("COM14", socketPath);
        // A chain of 41 links, one more than the system follows: long, not a loop.
        Map("COM15", *configHome_ / "chain-1");
        for (int n = 1; n <= 40; ++n)
            std::filesystem::create_symlink(*configHome_ / ("chain-" + std::to_string(n + 1)),
                                            *configHome_ / ("chain-" + std::to_string(n)));
        for (const char* ignored : {"com4", "COM09", "COM17", "README"})
            WriteWholeFile(folder + "/" + ignored, "");
        TSerialPort holder("COM7");
        holder.Open();

        TDiscovery discovery;
        QVERIFY(QTest::qWaitFor([&] { return discovery.Link.Current[3].Found == 1; }, 10000));
        discovery.Log.SearchEnded();
        close(socketFd);
        const QStringList& lines = discovery.Lines;

        const auto device = [](const char* com) {
            return QString::fromStdString(ComDevicePath(com));
        };
        const auto q = [](const std::string& text) { return QString::fromStdString(text); };
        QCOMPARE(lines.mid(0, 5),
                 (QStringList{"ports from the port map " + q(folder),
                              "the port map entry COM09 is ignored: COM numbers have no leading "
                              "zero: COM9",
                              "the port map entry COM17 is ignored: only COM1 to COM16 are probed",
                              "the port map entry com4 is ignored: COM names are written in "
                              "capitals: COM4",
                              "the port map entry README is ignored: not a COM name"}));
        QCOMPARE(LinesOf(lines, "COM1"), QStringList{"COM1: in the port map, but its device " +
                                                     q(unplugged) + " is missing"});
        QCOMPARE(LinesOf(lines, "COM2"), QStringList{"COM2: not in the port map"});
        QCOMPARE(LinesOf(lines, "COM3"),
                 (QStringList{"COM3 (" + device("COM3") + "): probed, waiting for a reply",
                              "COM3 (" + device("COM3") + "): registered"}));
        QCOMPARE(LinesOf(lines, "COM5"),
                 (QStringList{"COM5 (" + device("COM5") + "): probed, waiting for a reply",
                              "COM5: no reply"}));
        const QString busy = "could not be opened: " +
                             QString::fromStdString(SerialErrorText(SerialOperation::Open, EBUSY));
        QCOMPARE(LinesOf(lines, "COM7"), QStringList{"COM7 (" + device("COM7") + "): " + busy +
                                                     ": this program has it open already"});
        QCOMPARE(LinesOf(lines, "COM9"),
                 QStringList{"COM9 (" + device("COM5") +
                             "): could not be opened: the same device as COM5, which this "
                             "program has open"});
        QCOMPARE(LinesOf(lines, "COM10"),
                 QStringList{"COM10: in the port map, but its link " + q(folder) +
                             "/COM10 leads round in a loop: " + std::strerror(ELOOP)});
        QCOMPARE(LinesOf(lines, "COM15"),
                 QStringList{"COM15: in the port map, but its link " + q(folder) +
                             "/COM15 leads through too many links: more than 40 symbolic "
                             "links"});
        const QStringList notSerial{
            "COM11 (/dev/null): could not be opened: not a serial port "
            "(a character device that is no terminal)",
            "COM12 (" + q(fifo) + "): could not be opened: not a serial port (a FIFO)",
            "COM13 (" + q(file) + "): could not be opened: not a serial port (a plain file)",
            "COM14 (" + q(socketPath) + "): could not be opened: not a serial port (a socket)"};
        for (const QString& expected : notSerial)
            QVERIFY2(lines.contains(expected), qPrintable(expected));
        QCOMPARE(LinesOf(lines, "COM16"), QStringList{"COM16: not in the port map"});
        // The entries that lead to nothing usable, each with its last line; not the
        // names left out of the map, nor the ports probed, silent or not.
        QStringList unusable;
        for (const TUnusablePort& port : discovery.Log.Unusable()) {
            QCOMPARE(LinesOf(lines, q(port.Port)).last(), q(port.Line));
            QVERIFY2(!port.WhatToDo.empty(), port.Port.c_str());
            unusable << q(port.Port);
        }
        QCOMPARE(unusable, (QStringList{"COM1", "COM7", "COM9", "COM10", "COM11", "COM12", "COM13",
                                        "COM14", "COM15"}));
        // What is wrong wants acting on; a name left free, a probe and a
        // registration went as they should; the first line says where the names
        // come from.
        const QStringList routine{"COM3 (" + device("COM3") + "): probed, waiting for a reply",
                                  "COM3 (" + device("COM3") + "): registered",
                                  "COM5 (" + device("COM5") + "): probed, waiting for a reply"};
        const auto kindOf = [&](qsizetype i) {
            if (i == 0) return TStartupLineKind::Source;
            if (routine.contains(lines[i]) || lines[i].endsWith(": not in the port map"))
                return TStartupLineKind::Routine;
            return TStartupLineKind::Problem;
        };
        QCOMPARE(discovery.Kinds.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(discovery.Kinds[i] == kindOf(i), qPrintable(lines[i]));
        // A port that answered late is not reported silent a second time.
        const qsizetype count = lines.size();
        discovery.Log.SearchEnded();
        QCOMPARE(lines.size(), count);
    }

    // "COM1" is taken for listed where only "COM10" is (the port list is searched
    // as text); its open then fails for want of a device, which is no fault of one.
    void aComNameThatOnlyLooksListedIsNotInThePortMap() {
        std::filesystem::create_directories(PortMapFolder());
        Map("COM10", "/dev/null");
        TDiscovery discovery;
        QCOMPARE(LinesOf(discovery.Lines, "COM1"), QStringList{"COM1: not in the port map"});
    }

    // With none of COM1..COM16 to probe, one line stands for all sixteen, beside
    // where the names come from and what is wrong with the map entries there are.
    // An unreadable map is said there once.
    void saysOnceWhenThereIsNoPortAtAll_data() {
        QTest::addColumn<int>("mode");  // of the port map folder
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<QString>("problem");    // with the folder
        QTest::addColumn<QStringList>("lines");  // after the summary
        const QString none = "COM1..COM16: no port to probe: the port map ";
        const QString empty = none + "has no entry COM1 to COM16 whose device is present";
        const QString unread = QString("cannot be read: ") + std::strerror(EACCES);
        const QString unsearched = QString("cannot be searched: ") + std::strerror(EACCES);
        QTest::newRow("an empty map") << 0755 << false << QString() << QStringList{empty};
        QTest::newRow("an unplugged adapter")
            << 0755 << true << QString()
            << QStringList{empty, "COM3: in the port map, but its device /dev/ttyUSB98 is missing"};
        QTest::newRow("mode 000") << 0000 << true << unread << QStringList{none + unread};
        QTest::newRow("mode 444") << 0444 << true << unsearched << QStringList{none + unsearched};
        QTest::newRow("mode 311") << 0311 << true << unread << QStringList{none + unread};
    }
    void saysOnceWhenThereIsNoPortAtAll() {
        QFETCH(int, mode);
        QFETCH(bool, unplugged);
        QFETCH(QString, problem);
        QFETCH(QStringList, lines);
        const std::string folder = PortMapFolder();
        std::filesystem::create_directories(folder);
        if (unplugged) Map("COM3", "/dev/ttyUSB98");
        chmod(folder.c_str(), static_cast<mode_t>(mode));
        QStringList seen;
        {
            TModesBindRoot modes;
            TDiscovery discovery;
            seen = discovery.Lines;
        }
        chmod(folder.c_str(), 0755);
        const QString map = QString::fromStdString(folder);
        QCOMPARE(seen, QStringList{problem.isEmpty() ? "ports from the port map " + map
                                                     : "the port map " + map + " " + problem} +
                           lines);
    }

    // Without a map folder the machine's own ports are numbered; the log says so,
    // and a COM name beyond them says how many there are.
    void namesTheDefaultMap() {
        QStringList lines;
        TStartupLog log([&lines](const std::string& line, TStartupLineKind) {
            lines << QString::fromStdString(line);
        });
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

    // A port whose server connection is still under way has not failed: the log
    // says it is connecting, not that it could not be opened. A server that
    // refuses is a failure, with the reason.
    void aConnectionUnderWayIsNoFailure() {
        std::filesystem::create_directories(PortMapFolder());
        std::ofstream(PortMapFolder() + "/COM3") << "rfc2217://127.0.0.1:4001\n";
        QStringList lines;
        QList<TStartupLineKind> kinds;
        TStartupLog log([&lines, &kinds](const std::string& line, TStartupLineKind kind) {
            lines << QString::fromStdString(line);
            kinds << kind;
        });
        const auto failed = [](int code) {
            return "COM3: could not be opened: " + SerialErrorText(SerialOperation::Open, code);
        };
        log.PortReport(failed(NetSocket::InProgressCode));
        QCOMPARE(lines.last(), QString("COM3 (rfc2217://127.0.0.1:4001): connecting to the "
                                       "server; the port is probed once the server answers"));
        QCOMPARE(kinds.last(), TStartupLineKind::Routine);
        QVERIFY(log.Unusable().empty());
        log.PortReport("COM3: the server answers");
        QCOMPARE(kinds.last(), TStartupLineKind::Routine);
        log.PortReport(failed(ECONNREFUSED));
        QCOMPARE(lines.last(), QString::fromStdString("COM3 (rfc2217://127.0.0.1:4001): " +
                                                      failed(ECONNREFUSED).substr(6)));
        QCOMPARE(kinds.last(), TStartupLineKind::Problem);
        // Not usable until it is probed: then it is no more.
        QCOMPARE(log.Unusable().size(), size_t{1});
        QCOMPARE(log.Unusable().front().Line, lines.last().toStdString());
        QVERIFY(log.Unusable().front().WhatToDo.find("server") != std::string::npos);
        log.PortReport("COM3: probed, waiting for a reply");
        QVERIFY(log.Unusable().empty());
    }

    // A plain file in the port map names a server; one that does not, mistyped,
    // is told what is wrong with its address and what form is meant, not that it
    // is no serial port.
    void aMistypedServerEntrySaysWhatIsWrong_data() {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<int>("mode");  // of the entry
        QTest::addColumn<QString>("problem");
        const auto row = [](const char* name, const char* contents, const char* problem) {
            QTest::newRow(name) << QString(contents) << 0644 << QString(problem);
        };
        row("no port", "rfc2217://127.0.0.1\n", "\"rfc2217://127.0.0.1\" has no port");
        row("nothing after the colon", "rfc2217://127.0.0.1:\n",
            "\"rfc2217://127.0.0.1:\" has no port after the colon");
        row("capitals", "RFC2217://127.0.0.1:4001\n",
            "\"RFC2217://127.0.0.1:4001\" writes rfc2217:// in capitals");
        row("one slash", "rfc2217:/127.0.0.1:4001\n",
            "\"rfc2217:/127.0.0.1:4001\" lacks the // after rfc2217:");
        row("telnet", "telnet://127.0.0.1:4001\n",
            "\"telnet://127.0.0.1:4001\" names a telnet:// address, and only a server that "
            "takes the COM-PORT-OPTION (rfc2217://) can set the line speed");
        row("no scheme", "127.0.0.1:27001\n", "\"127.0.0.1:27001\" does not begin with rfc2217://");
        row("port too high", "rfc2217://127.0.0.1:65536\n",
            "\"rfc2217://127.0.0.1:65536\" has a port 65536 outside 1 to 65535");
        row("port 0", "rfc2217://127.0.0.1:0\n",
            "\"rfc2217://127.0.0.1:0\" has a port 0 outside 1 to 65535");
        row("a path after the port", "rfc2217://127.0.0.1:4001/x\n",
            "\"rfc2217://127.0.0.1:4001/x\" has a port \"4001/x\" that is not a number");
        row("no host", "rfc2217://:4001", "\"rfc2217://:4001\" has no host");
        row("IPv6 without brackets", "rfc2217://::1:4001",
            "\"rfc2217://::1:4001\" has an IPv6 address outside brackets: "
            "rfc2217://[ADDRESS]:PORT");
        row("IPv6 without its port", "rfc2217://[::1]", "\"rfc2217://[::1]\" has no port");
        row("a blank in the host", "rfc2217://my host:4001",
            "\"rfc2217://my host:4001\" has a host with a blank in it");
        row("a leading blank line", "\nrfc2217://127.0.0.1:4001\n",
            "its first line is blank, where the address belongs");
        row("empty", "", "the file is empty");
        // Root reads it all the same: the mode binds as for an operator.
        QTest::newRow("unreadable")
            << QString("rfc2217://127.0.0.1:4001\n") << 0000
            << QString("a plain file that cannot be read: ") + std::strerror(EACCES);
    }
    void aMistypedServerEntrySaysWhatIsWrong() {
        QFETCH(QString, contents);
        QFETCH(int, mode);
        QFETCH(QString, problem);
        const std::string entry = PortMapFolder() + "/COM3";
        std::filesystem::create_directories(PortMapFolder());
        WriteWholeFile(entry, contents.toStdString());
        chmod(entry.c_str(), static_cast<mode_t>(mode));
        QStringList lines;
        {
            TModesBindRoot modes;
            TDiscovery discovery;
            lines = discovery.Lines;
        }
        QCOMPARE(LinesOf(lines, "COM3"),
                 QStringList{"COM3 (" + QString::fromStdString(entry) +
                             "): could not be opened: not a server address: " + problem +
                             "; a server is named by a first line rfc2217://HOST:PORT"});
    }

    // An error code is never left without the system's words for it.
    void everyErrorCodeComesWithTheSystemsText() {
        std::filesystem::create_directories(PortMapFolder());
        QStringList lines;
        TStartupLog log([&lines](const std::string& line, TStartupLineKind) {
            lines << QString::fromStdString(line);
        });
        // Said in the system's words once, the text of any code (an EIO is none
        // the log knows a reason for).
        const std::string error = SerialErrorText(SerialOperation::Transmit, EIO);
        log.PortReport("COM3: probe failed: " + error);
        QCOMPARE(lines.last(), QString::fromStdString("COM3: probe failed: " + error));
        QVERIFY(lines.last().endsWith(std::strerror(EIO)));
        QCOMPARE(lines.last().count(std::strerror(EIO)), 1);
    }

private:
    std::unique_ptr<TConfigHome> configHome_;
};

QTEST_MAIN(TStartupLogTests)
#include "startuplog_tests.moc"
