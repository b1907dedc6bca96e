// The hot-plug's reading of the ports, on the window's fake ports, with the
// machine's port listing and devices played by the test: what it says when the
// ports change, and which ports it probes and marks gone.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <map>

#include "formfixture.h"
#include "hotplug.h"
#include "station.h"

namespace {

// The machine as the hot-plug sees it: COM name -> device, and where the names
// come from.
struct TMachine {
    std::map<std::string, std::string> Ports;
    std::string Source = "no port map; the default map numbers the machine's serial ports";
    std::vector<std::string> Lines;   // what the hot-plug reported
    const TComPort* Stale = nullptr;  // a port no longer of the kind its entry calls for

    THotplug::TServices Services() {
        THotplug::TServices services;
        services.ListPorts = [this] {
            std::vector<std::string> names;
            for (const auto& port : Ports) names.push_back(port.first);
            return names;  // sorted as a std::map is: "COM10" before "COM2"
        };
        services.Device = [this](const std::string& name) {
            const auto port = Ports.find(name);
            return port == Ports.end() ? std::string() : port->second;
        };
        services.Report = [this](const std::string& line) { Lines.push_back(line); };
        services.Source = [this] { return Source; };
        services.Fits = [this](const TComPort& port, const std::string&) { return &port != Stale; };
        return services;
    }
};

// The part of what a port was sent after its start-up probe.
std::string SentSince(TDevicePort& port, size_t before) {
    return port.Sent.substr(before);
}

}  // namespace

class HotplugTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;  // the port map watched is the test's own

private slots:
    void init() { home = std::make_unique<TConfigHome>(); }
    void cleanup() { home.reset(); }

    // The default map giving way to a port map: one line for the change of source,
    // and for each port only what happened to it. A device the map leaves out is
    // still there; one that went is gone; one kept as it was is not mentioned.
    void theSwitchToAPortMapSaysOnlyWhatChanged() {
        const std::string kept = *home / "ttyS0", leftOut = *home / "ttyS1",
                          unplugged = *home / "ttyUSB0", mapped = *home / "pts-3";
        for (const std::string& device : {kept, leftOut, unplugged, mapped})
            WriteWholeFile(device, "");
        TFixtureOptions options;
        options.PortList = {"COM1", "COM2", "COM5"};
        TFormFixture f(options);
        f.Register(5, KovaReply);
        TMachine machine;
        machine.Ports = {{"COM1", kept}, {"COM2", leftOut}, {"COM5", unplugged}};
        auto* hotplug = f.Form->WatchPorts(machine.Services());

        std::filesystem::remove(unplugged);
        machine.Ports = {{"COM1", kept}, {"COM3", mapped}};
        machine.Source = "ports from the port map " + *home / "WinMorvenix/ports";
        const size_t sentToCom1 = f.Port(1).Sent.size();
        hotplug->Changed();
        QTRY_COMPARE_WITH_TIMEOUT(machine.Lines.size(), size_t{3}, 10000);
        QCOMPARE(machine.Lines,
                 (std::vector<std::string>{machine.Source, "COM2: no longer mapped to " + leftOut,
                                           "COM5: its device " + unplugged + " is gone"}));
        QVERIFY(f.Form->Station().Link.Gone[5]);
        QCOMPARE(f.Control<QComboBox>("ComBox")->itemText(0), QString("COM5 gone"));
        QCOMPARE(SentSince(f.Port(3), 0), std::string("\xF8\xFD"));
        QCOMPARE(SentSince(f.Port(1), sentToCom1), std::string());
    }

    // A map where one name is the start of another: COM1 beside COM10 and COM11.
    // COM1, mapped between the start's listing and the watch, is probed alone; its
    // going and coming back touch no other port.
    void aNameThatStartsAnotherIsAPortOfItsOwn() {
        TFixtureOptions options;
        options.PortList = {"COM10", "COM11"};
        TFormFixture f(options);
        f.Register(10, KovaReply);
        f.Register(11, SurGardReply);
        TMachine machine;
        // Devices that do not exist: what went is gone.
        const std::string pts = *home / "pts/";
        machine.Ports = {{"COM1", pts + "1"}, {"COM10", pts + "10"}, {"COM11", pts + "11"}};
        // The start's probe sends to a COM1 that the fake ports let open: the port
        // list is searched for the name as a plain substring.
        const size_t sentTo1 = f.Port(1).Sent.size(), sentTo10 = f.Port(10).Sent.size(),
                     sentTo11 = f.Port(11).Sent.size();
        auto* hotplug = f.Form->WatchPorts(machine.Services());
        QTRY_COMPARE_WITH_TIMEOUT(SentSince(f.Port(1), sentTo1), std::string("\xF8\xFD"), 10000);
        f.Register(1, KovaReply);

        machine.Ports.erase("COM1");
        hotplug->Changed();
        QTRY_COMPARE_WITH_TIMEOUT(machine.Lines,
                                  std::vector<std::string>{"COM1: its device " + pts + "1 is gone"},
                                  10000);
        QVERIFY(f.Form->Station().Link.Gone[1]);
        machine.Ports["COM1"] = pts + "1";
        hotplug->Changed();
        QTRY_COMPARE_WITH_TIMEOUT(SentSince(f.Port(1), sentTo1), std::string("\xF8\xFD\xF8\xFD"),
                                  10000);
        f.Port(1).Deliver(KovaReply);
        QVERIFY(!f.Form->Station().Link.Gone[1]);

        QCOMPARE(machine.Lines.size(), size_t{1});
        for (int n : {10, 11}) QVERIFY(!f.Form->Station().Link.Gone[n]);
        QCOMPARE(SentSince(f.Port(10), sentTo10), std::string());
        QCOMPARE(SentSince(f.Port(11), sentTo11), std::string());
        auto* ports = f.Control<QComboBox>("ComBox");
        QCOMPARE(ports->count(), 3);
        for (int i = 0; i < ports->count(); ++i)
            QVERIFY2(!ports->itemText(i).endsWith("gone"), qPrintable(ports->itemText(i)));
    }

    // A line that hangs up as its entry goes is a device gone, even where the
    // device's name is taken again meanwhile (a terminal's number soon is).
    void aLineLostWithItsEntryIsADeviceGoneWhoeverHasItsNameNow() {
        const std::string device = *home / "pts-15";
        WriteWholeFile(device, "");
        TFixtureOptions options;
        options.PortList = {"COM3"};
        TFormFixture f(options);
        f.Register(3, KovaReply);
        TMachine machine;
        machine.Ports = {{"COM3", device}};
        f.Form->WatchPorts(machine.Services());
        machine.Ports.clear();
        f.Port(3).OnLineLost();
        // At once, before the ports are looked at: a question open meanwhile is
        // asked again with the receiver gone.
        QVERIFY(f.Form->Station().Link.Gone[3]);
        QTRY_COMPARE_WITH_TIMEOUT(
            machine.Lines, std::vector<std::string>{"COM3: its device " + device + " is gone"},
            10000);
        QVERIFY(f.Form->Station().Link.Gone[3]);
    }

    // An entry that changes kind (a server's address becomes a link to a device)
    // gets a port made anew: the old one is closed and never used again, the
    // receiver there is gone until the new port's probe is answered, and is told
    // apart from the one that left as on a device plugged in in its place. Its
    // upload goes out on the new port, whichever receiver answered.
    void aPortOfTheWrongKindIsMadeAnew_data() {
        QTest::addColumn<bool>("same");
        QTest::newRow("the same receiver") << true;
        QTest::newRow("another receiver") << false;
    }
    void aPortOfTheWrongKindIsMadeAnew() {
        QFETCH(bool, same);
        TFixtureOptions options;
        options.PortList = {"COM5"};
        TFormFixture f(options);
        f.Register(5, KovaReply);
        TMachine machine;
        machine.Ports = {{"COM5", "rfc2217://127.0.0.1:4001"}};
        auto* hotplug = f.Form->WatchPorts(machine.Services());
        TDevicePort* old = &f.Port(5);
        QVERIFY(old->Connected());

        machine.Ports["COM5"] = *home / "pts-7";
        machine.Stale = old;
        hotplug->Changed();
        QTRY_VERIFY_WITH_TIMEOUT(&f.Port(5) != old, 10000);
        TDevicePort& now = f.Port(5);
        QCOMPARE(now.Sent, std::string("\xF8\xFD"));
        QCOMPARE(machine.Lines,
                 std::vector<std::string>{"COM5: no longer mapped to rfc2217://127.0.0.1:4001"});
        QVERIFY(f.Form->Station().Link.Gone[5]);
        QCOMPARE(f.Form->Station().Port(5), static_cast<TComPort*>(&now));
        QCOMPARE(f.Form->Station().Link.ComPorts[4], static_cast<TComPort*>(&now));

        now.Deliver(same ? KovaReply : SurGardReply);
        QVERIFY(!f.Form->Station().Link.Gone[5]);
        QCOMPARE(f.Form->Station().Link.Current[5].Port, static_cast<TComPort*>(&now));
        QCOMPARE(f.Control<QLabel>("PortStateLabel")->text(),
                 same ? QString() : QString("another receiver: shown as it reports"));
        // "Undo" puts back the record as reported, on the port it is reached by.
        f.Control<QPushButton>("UndoButton")->click();
        QCOMPARE(f.Form->Station().Link.Current[5].Port, static_cast<TComPort*>(&now));

        now.Context = f.Form.get();
        now.Acknowledges = true;
        f.Answers.push_back(TAnswer::Yes);
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.Form->SaveResult().Saved, 20000);
        QCOMPARE(Upload(now).size(), size_t{1 + UploadLength});
        // The receiver number byte: what the one answering reported.
        QCOMPARE(Upload(now)[12], same ? '3' : '7');
    }

    // A port made for an entry that changed kind between the window's ports and
    // the watch is made anew and probed at once, with nothing said of a device gone.
    void aPortOfTheWrongKindAtTheWatchIsMadeAnew() {
        TFixtureOptions options;
        options.PortList = {"COM10"};
        TFormFixture f(options);
        TMachine machine;
        machine.Ports = {{"COM10", "rfc2217://127.0.0.1:4001"}};
        TDevicePort* old = &f.Port(10);
        machine.Stale = old;
        f.Form->WatchPorts(machine.Services());
        QTRY_VERIFY_WITH_TIMEOUT(&f.Port(10) != old, 10000);
        QCOMPARE(f.Port(10).Sent, std::string("\xF8\xFD"));
        QCOMPARE(machine.Lines, std::vector<std::string>{});
    }
};

QTEST_MAIN(HotplugTests)
#include "hotplug_tests.moc"
