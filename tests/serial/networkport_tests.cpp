// A port on a serial device server: the program's link through Debian's ser2net
// on the loopback interface to the receiver simulator on a pseudo-terminal.
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <memory>

#include "comportserver.h"
#include "hostileserver.h"
#include "loopback.h"
#include "messages.h"
#include "netsocket.h"
#include "networkport.h"
#include "portfactory.h"
#include "reception.h"
#include "ser2net.h"
#include "serialport.h"
#include "simulator.h"
#include "tempdir.h"

namespace {

// P1..P11 with 0xFF in them: the Telnet escape byte, both ways.
const QString ReplyWithIac = "FFEBFF4241333405064303";

// What the receiver saw, in order, as "lines 2400 8N1 none, probe 2400, ...".
QStringList Seen(TSimulator& sim, const QString& port) {
    QStringList seen;
    for (const QJsonObject& e : sim.Events(port)) {
        const QString kind = e["event"].toString();
        const QString speed = QString::number(e["speed"].toInt());
        if (kind == "lines")
            seen << TSimulator::LinesText(e);
        else if (kind == "probe" || kind == "request" || kind == "start")
            seen << kind + " " + speed;
        else if (kind == "upload" || kind == "byte" || kind == "upload-incomplete")
            seen << kind;
    }
    return seen;
}

const QStringList ProbeSequence = {"lines 2400 8N1 none", "probe 2400", "lines 1200 8N1 none",
                                   "request 1200"};

// The simulator's device behind a COM name.
QString DeviceOf(TSimulator& sim, const QString& port) {
    const QList<QJsonObject> ready = sim.Events(port, "ready");
    return ready.isEmpty() ? QString() : ready.front()["device"].toString();
}

// A port on COM3 with what the tests watch: its line's news.
struct TServerRig {
    explicit TServerRig(quint16 port) {
        TServerAddress server;
        server.Host = "127.0.0.1";
        server.Port = port;
        Port = std::make_unique<TNetworkPort>("COM3", server);
        Port->OnLineLost = [this] { ++Lost; };
        Port->OnLineChanged = [this](bool available, const std::string& what) {
            News << QString("%1: %2").arg(available ? "up" : "down", QString::fromStdString(what));
        };
        Link.StartLink({"COM3"});
        Link.ComPorts[2] = Port.get();
        Port->OnRxChar = [this](int count) { Link.ComPortRxChar(3, count); };
    }
    ~TServerRig() { Port->Close(); }

    bool WaitNews(int count, int ms = 20000) {
        return QTest::qWaitFor([&] { return News.size() >= count; }, ms);
    }
    bool WaitRegistered() {
        return QTest::qWaitFor([&] { return Link.Current[3].Found == 1; }, 10000);
    }

    TReceiverLink Link;
    std::unique_ptr<TNetworkPort> Port;
    QStringList News;
    int Lost = 0;
};

// The text of the open's failure; empty when it opened.
QString OpenFailure(TComPort& port) {
    try {
        port.Open();
    } catch (const ESerialError& e) {
        return e.what();
    }
    return {};
}

// How an error's text ends for a code, in the system's words.
QString Code(int code) {
    return QString::fromStdString(SerialErrorText("", code));
}

// A loopback port whose listener takes no more connections: its queue is full,
// and a further one's first packet goes unanswered, as a server's that is off.
struct TFullListener {
    TFullListener() {
        listener = LoopbackListener(0, Port);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(Port);
        for (int& fd : queued) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~TFullListener() {
        for (const int fd : queued) close(fd);
        close(listener);
    }
    int listener = -1;
    int queued[2] = {-1, -1};
    quint16 Port = 0;
};

}  // namespace

class TNetworkPortTests : public QObject {
    Q_OBJECT
private slots:
    // The receiver sees its probe, its upload and the read-back as on a local
    // port; the upload is paced by its acknowledges; 0xFF passes both ways.
    void ProbeUploadAndReadBackAsOnALocalPort() {
        TTempDir folder;
        TSimulator sim({"--map", QString::fromStdString(folder / "sim"), "--reply", ReplyWithIac,
                        "--ack-limit", "100", "COM3"});
        QVERIFY(sim.Ready());
        TSer2net server(folder.Path().c_str(), DeviceOf(sim, "COM3"));
        QVERIFY(server.Ready());
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        QCOMPARE(rig.News, QStringList{"up: the server answers"});

        rig.Link.Probe(*rig.Port);
        QVERIFY(rig.WaitRegistered());
        QCOMPARE(Seen(sim, "COM3"), ProbeSequence);
        TMorvenix& record = rig.Link.Current[3];
        QCOMPARE(record.OptionByte1, uint8_t{0xFF});
        QCOMPARE(record.OptionByte3, uint8_t{0xFF});

        record.RingCount = 3;
        record.OptionByte1 = 0;
        EncodeUpload(record);
        const std::string upload = record.LinkBuffer;
        QVERIFY(upload.find('\xFF') != std::string::npos);
        rig.Link.SendUploadStart(record);
        QVERIFY(QTest::qWaitFor([&] { return rig.Link.PendingUploads == 0; }, 10000));
        QCOMPARE(sim.Upload("COM3"), upload);

        rig.Link.RequestReadBack(record);
        QVERIFY(QTest::qWaitFor([&] { return rig.Link.ReadBacks[3].State == TReadBack::Answered; },
                                10000));
        QCOMPARE(rig.Link.ReadBacks[3].Reply, upload.substr(upload.size() - ReplyLength));
        const QStringList saved = {"start 1200", "upload", "request 1200"};
        QCOMPARE(Seen(sim, "COM3"), ProbeSequence + saved);
    }

    // Behind a server whose adapter sets modem lines, the receiver sees DTR on
    // and RTS off at each byte of the probe, as on a local port, and both off
    // once the port is closed.
    void TheReceiverSeesDtrOnFromEachOpen() {
        TTempDir folder;
        TSimulator sim({"--map", QString::fromStdString(folder / "sim"), "--modem-lines", "COM3"});
        QVERIFY(sim.Ready());
        const QString driver = QFileInfo(qEnvironmentVariable("MORVENIX_SIM"))
                                   .dir()
                                   .filePath("morvenix-sim-adapter.so");
        TSer2net server(folder.Path().c_str(), DeviceOf(sim, "COM3"), 0, true, driver);
        QVERIFY(server.Ready());
        {
            TServerRig rig(server.Port());
            QVERIFY(rig.WaitNews(1));
            rig.Link.Probe(*rig.Port);
            QVERIFY(rig.WaitRegistered());
        }
        // Each byte with the lines as they stood when it came, then the lines
        // once the close has reached the receiver.
        const auto seen = [&] {
            QStringList out;
            QString lines = "DTR off, RTS off";
            for (const QJsonObject& e : sim.Events("COM3")) {
                const QString kind = e["event"].toString();
                if (kind == "modem")
                    lines = QString("DTR %1, RTS %2")
                                .arg(e["dtr"].toBool() ? "on" : "off",
                                     e["rts"].toBool() ? "on" : "off");
                else if (kind == "probe" || kind == "request")
                    out << kind + ": " + lines;
            }
            return out << "closed: " + lines;
        };
        const QStringList expected = {"probe: DTR on, RTS off", "request: DTR on, RTS off",
                                      "closed: DTR off, RTS off"};
        // Waited for, then compared, so that a failure shows what the receiver saw.
        if (!QTest::qWaitFor([&] { return seen() == expected; }, 10000)) QCOMPARE(seen(), expected);
    }

    // A server without the option cannot switch speeds: the port is not opened,
    // and says why.
    void AServerThatRefusesTheOptionIsNotProbed() {
        TTempDir folder;
        TSimulator sim({"--map", QString::fromStdString(folder / "sim"), "COM3"});
        QVERIFY(sim.Ready());
        TSer2net server(folder.Path().c_str(), DeviceOf(sim, "COM3"), 0, false);
        QVERIFY(server.Ready());
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        const QString refused = Code(NetSocket::RefusedOptionCode);
        QVERIFY2(rig.News.front().startsWith("down: could not be opened") &&
                     rig.News.front().endsWith(refused),
                 qPrintable(rig.News.front()));
        QVERIFY(OpenFailure(*rig.Port).endsWith(refused));
        rig.Link.Probe(*rig.Port);
        QCOMPARE(rig.Link.Current[3].Found, uint8_t{0});
        QVERIFY(sim.Events("COM3", "lines").isEmpty());
    }

    // A server that takes the connection but never agrees to the option, and one
    // that never takes it: each is told apart, for the operator checks different
    // things.
    void AServerThatNeverAnswersSaysWhichWay() {
        TComPortServer silent(false);
        TFullListener full;
        const struct {
            quint16 port;
            int code;
        } cases[] = {
            {silent.Port(), NetSocket::RefusedOptionCode},
            {full.Port, NetSocket::TimedOutCode},
        };
        for (const auto& c : cases) {
            TServerRig rig(c.port);
            QVERIFY(rig.WaitNews(1));
            QVERIFY2(rig.News.front().endsWith(Code(c.code)), qPrintable(rig.News.front()));
            QVERIFY(OpenFailure(*rig.Port).endsWith(Code(c.code)));
        }
    }

    // What the server sent before its answer to the purge was on its way before
    // the purge: dropped, even where it comes in the same piece of the stream as
    // the answer and what follows it. Bytes before another answer are the line's.
    void APurgeDropsWhatCameBeforeItsAnswer() {
        TComPortServer server(true, [](const TComPortServer::TCommand& command) {
            const std::string reply = TComPortServer::Reply(command);
            if (command.Code == Telnet::SetBaudRate) return "early" + reply;
            return command.Code == Telnet::PurgeData ? "stale" + reply + "fresh" : reply;
        });
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        std::string got;
        rig.Port->OnRxChar = [&](int count) { got += rig.Port->Read(count); };
        rig.Port->Open();
        QVERIFY(QTest::qWaitFor([&] { return !got.empty(); }, 10000));
        QCOMPARE(got, std::string("early"));
        rig.Port->DiscardInput();
        QVERIFY(QTest::qWaitFor([&] { return got.find("fresh") != std::string::npos; }, 10000));
        QCOMPARE(got, std::string("earlyfresh"));
    }

    // A port never opened has no line to close: a close sends the server nothing,
    // and the first command it has is the open's speed.
    void ClosingAPortNeverOpenedSendsNothing() {
        TComPortServer server;
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        rig.Port->Close();
        rig.Port->Open();
        QVERIFY(QTest::qWaitFor([&] { return !server.Commands().empty(); }, 10000));
        QCOMPARE(server.Commands().front().Code, uint8_t{Telnet::SetBaudRate});
    }

    // Nobody listens: the port says so without holding anything up, and once a
    // server takes connections there, it is available and its receiver registers.
    void AServerReachableLaterIsProbedThen() {
        TTempDir folder;
        TSimulator sim({"--map", QString::fromStdString(folder / "sim"), "COM3"});
        QVERIFY(sim.Ready());
        const quint16 port = TSer2net::FreePort();
        TServerRig rig(port);
        QVERIFY(OpenFailure(*rig.Port).endsWith(Code(NetSocket::InProgressCode)));
        QVERIFY(rig.WaitNews(1));
        QVERIFY2(rig.News.front().endsWith(Code(ECONNREFUSED)), qPrintable(rig.News.front()));
        QVERIFY(OpenFailure(*rig.Port).endsWith(Code(ECONNREFUSED)));

        TSer2net server(folder.Path().c_str(), DeviceOf(sim, "COM3"), port);
        QVERIFY(server.Ready());
        QVERIFY(rig.WaitNews(2, TNetworkPort::RetryMs + 20000));
        QCOMPARE(rig.News.back(), QString("up: the server answers"));
        rig.Link.Probe(*rig.Port);
        QVERIFY(rig.WaitRegistered());
        QCOMPARE(Seen(sim, "COM3"), ProbeSequence);
    }

    // A server that says it runs the line at another speed than asked, whether
    // it does or not, is not used: the probe bytes never reach its line, and the
    // port says why.
    void AServerThatSetsAnotherSpeedIsNotUsed() {
        THostileServer server(THostileServer::WrongSpeed);
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        QCOMPARE(rig.News, QStringList{"up: the server answers"});
        rig.Link.Probe(*rig.Port);
        QVERIFY(rig.WaitNews(2));
        QCOMPARE(rig.News.back(), QString("down: the server set the line to 9600 baud when 1200 "
                                          "was asked: the port is not used until the program "
                                          "starts again"));
        QVERIFY(!rig.Port->Connected());
        QCOMPARE(server.Data(), std::string());
        QCOMPARE(rig.Link.Current[3].Found, uint8_t{0});
    }

    // The server goes during an upload: as an adapter pulled out, the port's
    // events end and the upload stays unfinished.
    void AConnectionLostDuringAnUploadEndsThePort() {
        TTempDir folder;
        TSimulator sim(
            {"--map", QString::fromStdString(folder / "sim"), "--ack-wait", "200", "COM3"});
        QVERIFY(sim.Ready());
        TSer2net server(folder.Path().c_str(), DeviceOf(sim, "COM3"));
        QVERIFY(server.Ready());
        TServerRig rig(server.Port());
        QVERIFY(rig.WaitNews(1));
        rig.Link.Probe(*rig.Port);
        QVERIFY(rig.WaitRegistered());
        TMorvenix& record = rig.Link.Current[3];
        EncodeUpload(record);
        rig.Link.SendUploadStart(record);
        QVERIFY(sim.WaitFor("COM3", "start"));
        server.Stop();
        QVERIFY(rig.WaitNews(2));
        QVERIFY2(rig.News.back().startsWith("down: the connection to the server was lost"),
                 qPrintable(rig.News.back()));
        QVERIFY(!rig.Port->Connected());
        QVERIFY(QTest::qWaitFor([&] { return rig.Lost == 1; }, 10000));
        QCOMPARE(rig.Link.PendingUploads, int8_t{1});
        QCOMPARE(record.Uploading, uint8_t{1});
    }

    // A COM name's port is of the kind its entry names, and a port still fits its
    // name only while the entry names that kind and, for a server, that very one.
    void APortFitsTheKindAndTheServerOfItsEntry() {
        TConfigHome home;
        const std::string map = home / "WinMorvenix/ports";
        std::filesystem::create_directories(map);
        uint16_t port = 0;
        const int listener = LoopbackListener(1, port);
        QVERIFY(listener >= 0);
        const std::string server = "rfc2217://127.0.0.1:" + std::to_string(port);
        WriteWholeFile(map + "/COM3", server + "\n");
        const std::unique_ptr<TComPort> network = MakeComPort("COM3");
        const std::unique_ptr<TComPort> local = MakeComPort("COM4");
        const auto* made = dynamic_cast<const TNetworkPort*>(network.get());
        QVERIFY(made);
        QCOMPARE(made->Server().Text(), server);
        QVERIFY(dynamic_cast<const TSerialPort*>(local.get()));

        const struct {
            std::string entry;  // empty: none
            bool networkFits, localFits;
        } cases[] = {
            {server, true, false},
            {"rfc2217://127.0.0.1:" + std::to_string(port ^ 1), false, false},
            {"rfc2217://localhost:" + std::to_string(port), false, false},
            {"rfc2217//127.0.0.1:" + std::to_string(port), false, true},  // mistyped
            {"", false, true},
        };
        for (const auto& c : cases) {
            std::filesystem::remove(map + "/COM3");
            if (!c.entry.empty()) WriteWholeFile(map + "/COM3", c.entry + "\n");
            QVERIFY2(PortFits(*network, "COM3") == c.networkFits, c.entry.c_str());
            QVERIFY2(PortFits(*local, "COM3") == c.localFits, c.entry.c_str());
        }
        close(listener);
    }
};

QTEST_MAIN(TNetworkPortTests)
#include "networkport_tests.moc"
