// The program around its window, over pseudo-terminals with simulated receivers:
// the not-found label's tooltip, the run log, the exit status, the last-setup file
// that cannot be written and a close command during the save run.
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include <QLabel>
#include <QTextDocumentFragment>
#include <QtTest>

#include "../faults/faultrig.h"
#include "programrun.h"
#include "settingsoption.h"
#include "settingstext.h"
#include "station.h"
#include "tempdir.h"
#include "windowrun.h"

namespace {

std::string Hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper().toStdString();
}

// The program's own services and records around the rig's window, with its
// standard error kept here and its run log in a folder of the test's.
struct TRecordedProgram {
    explicit TRecordedProgram(const std::string& logPath)
        : Run(logPath, [this](const std::string& line) { StandardError.push_back(line); }),
          Program(Verbose(Run).Services()),
          Window(Run, *Program.Form) {}

    // Every start-up line on standard error, as the run log and the tooltip have them.
    static TProgramRun& Verbose(TProgramRun& run) {
        run.SetVerbose(true);
        return run;
    }

    // The last line standard error got about a port.
    std::string LastLineOf(const std::string& port) const {
        for (auto line = StandardError.rbegin(); line != StandardError.rend(); ++line)
            if (line->rfind(port + ":", 0) == 0 || line->rfind(port + " (", 0) == 0) return *line;
        return {};
    }

    std::vector<std::string> StandardError;
    TProgramRun Run;
    TProgram Program;
    TWindowRun Window;
};

}  // namespace

class ProgramRunTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;

    std::string LogPath() const { return *home / "state/WinMorvenix.log"; }

private slots:
    void initTestCase() { setpriority(PRIO_PROCESS, 0, 10); }
    void init() { home = std::make_unique<TConfigHome>(); }
    void cleanup() { home.reset(); }

    void theNotFoundLabelsTooltipGivesEachPortsLastStartUpLine() {
        TSimulator sim({"--no-reply", "COM3"});
        QVERIFY(sim.Ready());
        const QString ports = QString::fromStdString(PortMapFolder());
        WriteWholeFile(*home / "notes.txt", "not a terminal");
        QVERIFY(QFile::link(QString::fromStdString(*home / "notes.txt"), ports + "/COM6"));
        QVERIFY(QFile::link(QString::fromStdString(*home / "unplugged"), ports + "/COM5"));
        WriteWholeFile(PortMapFolder() + "/COM7", "RFC2217://127.0.0.1:4001\n");

        TRecordedProgram p(LogPath());
        p.Program.Form->findChild<QTimer*>("NotFoundTimer")->start(300);
        auto* label = p.Program.Form->findChild<QLabel*>("NotFoundLabel");
        QTRY_VERIFY(!label->isHidden());

        const QStringList tip =
            QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText().split('\n');
        // Every port once, with its latest line: COM3 stopped waiting for its reply.
        // The names left out of the map give one reason, on one line.
        for (const char* port : {"COM3", "COM5", "COM6", "COM7"}) {
            const std::string last = p.LastLineOf(port);
            QVERIFY2(!last.empty(), port);
            QCOMPARE(tip.count(QString::fromStdString(last)), 1);
        }
        for (int n : {1, 2, 4, 8, 16}) {
            const std::string port = "COM" + std::to_string(n);
            QCOMPARE(p.LastLineOf(port), port + ": not in the port map");
        }
        QCOMPARE(tip.filter("not in the port map").size(), 1);
        QVERIFY(tip.contains("COM1, COM2, COM4, COM8-COM16: not in the port map"));
        QCOMPARE(p.LastLineOf("COM3"), std::string("COM3: no reply"));
        // A mistyped server entry: what is wrong with it, not "no serial port".
        QCOMPARE(p.LastLineOf("COM7"),
                 "COM7 (" + PortMapFolder() +
                     "/COM7): could not be opened: not a server address: "
                     "\"RFC2217://127.0.0.1:4001\" writes rfc2217:// in capitals; a server is "
                     "named by a first line rfc2217://HOST:PORT");
        for (const std::string& line : p.StandardError)
            if (line.rfind("COM", 0) != 0) QVERIFY(tip.contains(QString::fromStdString(line)));
        // One line superseded, twelve on one.
        QCOMPARE(tip.size(), static_cast<qsizetype>(p.StandardError.size() - 1 - 11));
    }

    // Ports that give one reason are named as runs of numbers, in the order of
    // their numbers, at the place of the first; a line that names its port's
    // device, or no port, stays as it is.
    void likeReasonsAreOneLine() {
        const struct {
            std::vector<std::string> Lines;
            std::vector<std::string> Grouped;
        } cases[] = {
            {{"COM1: no reply"}, {"COM1: no reply"}},
            {{"COM4: no reply", "COM2: no reply"}, {"COM2, COM4: no reply"}},
            {{"COM1: x", "COM2: x", "COM3: x", "COM5: y", "COM6: x", "COM7: x"},
             {"COM1-COM3, COM6, COM7: x", "COM5: y"}},
            {{"ports from the port map /m", "COM10: x", "COM9: x", "COM11: x", "COM1: x"},
             {"ports from the port map /m", "COM1, COM9-COM11: x"}},
            {{"COM3 (/dev/a): no reply", "COM4 (/dev/b): no reply", "COM5: no reply"},
             {"COM3 (/dev/a): no reply", "COM4 (/dev/b): no reply", "COM5: no reply"}},
            {{"COM1..COM16: no port to probe: none", "COM1: x"},
             {"COM1..COM16: no port to probe: none", "COM1: x"}},
        };
        for (const auto& c : cases) QCOMPARE(GroupLikeReasons(c.Lines), c.Grouped);
    }

    // Once a receiver is found the ports mapped but unusable are on the window, in
    // the start-up lines' words with what to do, and those that are fine are not:
    // a device missing, /dev/null, a map entry that is no server's address.
    void thePortsMappedButUnusableAreListedBesideThePage() {
        TSimulator sim({"--receiver", "B", "COM11"});
        QVERIFY(sim.Ready());
        const QString ports = QString::fromStdString(PortMapFolder());
        QVERIFY(QFile::link(QString::fromStdString(*home / "unplugged"), ports + "/COM3"));
        QVERIFY(QFile::link("/dev/null", ports + "/COM4"));
        WriteWholeFile(PortMapFolder() + "/COM9", "the station's adapter\n");

        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        auto* list = p.Program.Form->findChild<QLabel*>("UnusablePorts");
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QVERIFY(QTextDocumentFragment::fromHtml(list->text())
                    .toPlainText()
                    .startsWith("3 ports not used (why?)"));
        QCOMPARE(list->toolTip(), QString("COM3, COM4, COM9"));
        // Clear of the selector, the port's state and the buttons and groups beside it.
        const QRect place = list->geometry();
        for (const char* name :
             {"GroupBoxPreset", "FileButton", "ResetButton", "GroupBoxMisc", "PortStateLabel"})
            QVERIFY2(!place.intersects(p.Program.Form->findChild<QWidget*>(name)->geometry()),
                     name);
        QVERIFY(place.top() + list->parentWidget()->y() >=
                p.Program.Form->findChild<QWidget*>("ComBox")->geometry().bottom());

        emit list->linkActivated("ports");
        QCOMPARE(p.Program.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::UnusablePortsNotice});
        const QStringList shown =
            QString::fromStdString(p.Program.Dialogs.back().Request.Details).split("\n\n");
        QCOMPARE(shown.size(), 3);
        const char* whatToDo[] = {
            "plug its adapter in (it is probed as soon as it appears), or correct the port map "
            "entry",
            "link the entry to the receiver's serial adapter: WinMorvenix --list-ports shows the "
            "adapters",
            "make the entry's first line the server's address, rfc2217://HOST:PORT, or remove the "
            "entry"};
        int i = 0;
        for (const char* port : {"COM3", "COM4", "COM9"}) {
            // As standard error said it.
            QCOMPARE(shown[i],
                     QString::fromStdString(p.LastLineOf(port) + ". What to do: " + whatToDo[i]));
            ++i;
        }
        QVERIFY(shown[0].startsWith("COM3: in the port map, but its device "));
        QVERIFY(shown[1].startsWith("COM4 (/dev/null): could not be opened: not a serial port"));
    }

    // The ports are watched from the first turn of the event loop, after the start
    // listed them: one mapped in between is probed all the same.
    void aPortMappedWhileTheWindowIsShownIsProbed() {
        TSimulator sim({"--receiver", "3", "COM3", "--receiver", "6", "COM6"});
        QVERIFY(sim.Ready());
        const QString entry = QString::fromStdString(PortMapFolder()) + "/COM6";
        const QString device = QFile::symLinkTarget(entry);
        QVERIFY(QFile::remove(entry));
        TRecordedProgram p(LogPath());
        QVERIFY(QTest::qWaitFor([&] { return p.Program.Form->ProbedAtStart(); }, 10000));
        QVERIFY(QFile::link(device, entry));
        QVERIFY(p.Program.WaitForDevices(2));
    }

    // A folder of stable names where one is the start of another: COM1 beside
    // COM10 and COM11. Each comes and goes on its own.
    void aPortWhoseNameStartsAnothersComesAndGoesOnItsOwn() {
        TSimulator sim(
            {"--receiver", "1", "COM1", "--receiver", "A", "COM10", "--receiver", "B", "COM11"});
        QVERIFY(sim.Ready());
        const QString entry = QString::fromStdString(PortMapFolder()) + "/COM1";
        const QString device = QFile::symLinkTarget(entry);
        QVERIFY(QFile::remove(entry));
        TRecordedProgram p(LogPath());
        QVERIFY(QFile::link(device, entry));  // mapped before the start's probe lists the ports
        QVERIFY(p.Program.WaitForDevices(3));

        QVERIFY(QFile::remove(entry));
        QTRY_VERIFY_WITH_TIMEOUT(p.Program.Form->Station().Link.Gone[1], 10000);
        QVERIFY(QFile::link(device, entry));
        QTRY_VERIFY_WITH_TIMEOUT(!p.Program.Form->Station().Link.Gone[1], 10000);
        QCOMPARE(sim.Events("COM1", "request").size(), qsizetype{2});
        for (const char* port : {"COM10", "COM11"}) {
            QCOMPARE(sim.Events(port, "request").size(), qsizetype{1});
            QVERIFY(!p.Program.Form->Station().Link.Gone[std::stoi(port + 3)]);
            QVERIFY2(p.LastLineOf(port).find("registered") != std::string::npos,
                     p.LastLineOf(port).c_str());
        }
        QCOMPARE(p.LastLineOf("COM1"),
                 "COM1 (" + device.toStdString() +
                     "): registered again: the receiver that left, reporting the same settings");
    }

    // A receiver that comes back is asked again and answers: the end of that search
    // does not call it silent. COM5, silent throughout, marks the end.
    void aReceiverAskedAgainIsNotSaidToGiveNoReply() {
        const QStringList receivers{"--receiver", "3", "COM3", "--no-reply", "COM5"};
        auto sim = std::make_unique<TSimulator>(receivers);
        QVERIFY(sim->Ready());
        TRecordedProgram p(LogPath());
        p.Program.Form->findChild<QTimer*>("NotFoundTimer")->start(300);
        QVERIFY(p.Program.WaitForDevices(1));
        const auto said = [&p](const std::string& line) {
            return std::count(p.StandardError.begin(), p.StandardError.end(), line);
        };
        QTRY_COMPARE_WITH_TIMEOUT(said("COM5: no reply"), 1l, 10000);
        sim.reset();
        sim = std::make_unique<TSimulator>(receivers);
        QVERIFY(sim->Ready());
        QTRY_VERIFY_WITH_TIMEOUT(p.LastLineOf("COM3").find("registered again") != std::string::npos,
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(said("COM5: no reply"), 2l, 15000);
        QCOMPARE(said("COM3: no reply"), 0l);
    }

    // A new user's first run: no configuration folder at all. The port map made
    // while the window is open is seen, and the switch from the default map says
    // only what changed.
    void aPortMapMadeAfterTheStartIsSeen() {
        const std::string config = *home / "new/config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        TRecordedProgram p(LogPath());
        // The watch stands once the start's probe has gone out.
        QVERIFY(QTest::qWaitFor([&] { return p.Program.Form->ProbedAtStart(); }, 10000));
        TSimulator sim({"--receiver", "3", "COM3"});
        QVERIFY(sim.Ready());
        QVERIFY(p.Program.WaitForDevices(1));
        const std::string map = "ports from the port map " + config + "/WinMorvenix/ports";
        QVERIFY(std::find(p.StandardError.begin(), p.StandardError.end(), map) !=
                p.StandardError.end());
        // A device left out by the map is not gone.
        for (const std::string& line : p.StandardError) {
            const size_t gone = line.find(": its device ");
            if (gone == std::string::npos) continue;
            const std::string device = line.substr(gone + 13, line.rfind(" is gone") - gone - 13);
            QVERIFY2(!QFile::exists(QString::fromStdString(device)), line.c_str());
        }
    }

    // A port map there at the start is the only source of ports for the run: when
    // it goes, no port is left, and the machine's own are not taken instead.
    void aPortMapRemovedDuringTheRunLeavesNoPorts() {
        TSimulator sim({"--receiver", "3", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        const std::string map = PortMapFolder();
        std::filesystem::remove_all(map);
        QTRY_VERIFY_WITH_TIMEOUT(p.Program.Form->Station().Link.Gone[3], 10000);
        QCOMPARE(ListComPorts(), std::vector<std::string>{});
        QCOMPARE(ComDevicePath("COM1"), std::string());
        QVERIFY2(p.LastLineOf("COM3").find("no longer mapped to /dev/pts/") != std::string::npos,
                 p.LastLineOf("COM3").c_str());
        QTRY_VERIFY(std::find_if(p.StandardError.begin(), p.StandardError.end(),
                                 [&](const std::string& line) {
                                     return line.rfind("the port map " + map + " cannot be read",
                                                       0) == 0;
                                 }) != p.StandardError.end());
        for (const std::string& line : p.StandardError)
            QVERIFY2(line.find("default map") == std::string::npos, line.c_str());
    }

    // An entry added during the run that cannot be used gets its line, as at the start.
    void aLinkLoopAddedDuringTheRunIsSaid() {
        TSimulator sim({"--receiver", "3", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        const std::string map = PortMapFolder();
        std::filesystem::create_symlink(map + "/COM7b", map + "/COM7");
        std::filesystem::create_symlink(map + "/COM7", map + "/COM7b");
        QTRY_VERIFY_WITH_TIMEOUT(
            p.LastLineOf("COM7").find("leads round in a loop") != std::string::npos, 10000);
        QVERIFY2(p.LastLineOf("COM7").rfind("COM7: in the port map, but its link " + map + "/COM7",
                                            0) == 0,
                 p.LastLineOf("COM7").c_str());
    }

    void aSaveRunIsLoggedWithWhatEachReceiverTookAndTheExitStatus() {
        TSimulator sim({"--listen-in", "5", "--receiver", "2", "COM2", "--receiver", "3",
                        "--ack-limit", "8", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(2));
        p.Program.Form->findChild<QTimer*>("ExitTimer")
            ->setInterval(2000);  // COM3 stops long before
        // The log is written as things happen: by the notice, what each receiver
        // took and what COM2 reported back are in it, and the file's line.
        std::string logAtTheNotice;
        p.Program.WhileAsked = [&](const TDialogRequest& request) {
            if (request.Text == "Some Morvenix Not Found")
                logAtTheNotice = ReadWholeFile(LogPath());
        };
        p.Program.SaveAndExit();
        for (const std::string& line :
             {"COM2: upload " + Hex(UnchangedUpload(sim, "COM2")) + ": took all 18 bytes\n",
              "COM2: read back " + Hex(UnchangedUpload(sim, "COM2").mid(7)) + ": verified\n",
              "COM3: upload " + Hex(UnchangedUpload(sim, "COM3")) + ": took 8 of its 18 bytes\n",
              "the last-setup file " + LastSetupPath() + " was written\n"}) {
            QVERIFY2(logAtTheNotice.find(line) != std::string::npos,
                     (line + "not in the log at the notice:\n" + logAtTheNotice).c_str());
            const std::string log = ReadWholeFile(LogPath());
            QCOMPARE(log.find(line), log.rfind(line));  // and only once
        }
        QCOMPARE(UploadReceived(sim, "COM3").size(), 8);
        QCOMPARE(int(p.Run.Finish(p.Program.Form->SaveResult())),
                 3);  // the operator's scripts see the number

        QCOMPARE(p.Program.Dialogs.back().Request.Details,
                 std::string("COM2: took all 18 bytes\nCOM3: took 8 of its 18 bytes; it holds a "
                             "partial setup; check its line and save again"));
        const std::string log = ReadWholeFile(LogPath());
        std::vector<std::string> expected;
        for (const std::string& line : p.StandardError) expected.push_back(" " + line + "\n");
        for (const char* port : {"COM2", "COM3"}) {
            const std::string upload = Hex(UnchangedUpload(sim, port));
            const std::string digit(1, port[3]);
            expected.push_back(" " + std::string(port) + ": reported settings: Receiver number " +
                               digit + "; Line 1 number 1");
            expected.push_back(" " + std::string(port) + ": changes confirmed: no change\n");
            expected.push_back(" " + std::string(port) + ": upload " + upload +
                               ": about to be sent\n");
            expected.push_back(" " + std::string(port) + ": upload " + upload + ": took ");
        }
        expected.push_back(": took all 18 bytes\n");
        expected.push_back(": took 8 of its 18 bytes\n");
        expected.push_back(" COM2: read back " + Hex(UnchangedUpload(sim, "COM2").mid(7)) +
                           ": verified\n");
        expected.push_back(" the last-setup file " + LastSetupPath() + " was written\n");
        expected.push_back(" exit status 3: not every receiver took its whole upload\n");
        for (const std::string& line : expected)
            QVERIFY2(log.find(line) != std::string::npos, (line + "\nnot in\n" + log).c_str());
        QVERIFY(log.find("==== ") < log.find(expected.front()));
        QVERIFY(log.find("COM3: read back") == std::string::npos);  // it never took it all
    }

    void aReceiverThatReportsOtherSettingsEndsInItsOwnStatus() {
        TSimulator sim({"--listen-in", "5", "--store-wrong", "5", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        p.Program.SaveAndExit();
        QCOMPARE(p.Run.Finish(p.Program.Form->SaveResult()), ExitNotConfirmed);
        const std::string log = ReadWholeFile(LogPath());
        const std::string line =
            "COM3: read back 84 04 00 00 32 31 32 01 01 35 01: differs: "
            "Receiver number 1 \u2192 reports 2\n";
        QVERIFY2(log.find(line) != std::string::npos, log.c_str());
        QVERIFY(log.find("exit status 5: ") != std::string::npos);
    }

    // COM3's acknowledge of its last byte comes late, ahead of its reply: both
    // replies are logged, and it is verified. COM5 trickles its reply a byte at a
    // time, past the bound on a reply: what it sent is said.
    void bothRepliesOfAReceiverAskedAgainAndAShortReplyAreLogged() {
        TSimulator sim({"--late-ack", "COM3", "--defaults", "--split", "1,1,1,1,1,1,1,1,1,1,1",
                        "--pause", "600", "COM5"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(2, 30000));
        p.Program.SaveAndExit();
        QCOMPARE(p.Run.Finish(p.Program.Form->SaveResult()), ExitNotConfirmed);

        const std::string values =
            HexBytes(p.Program.Form->SaveResult().Uploads.at(0).Bytes.substr(7));
        const std::string log = ReadWholeFile(LogPath());
        for (const std::string& line :
             {" COM3: read back 06 " + values.substr(0, values.size() - 3) +
                  ": not what was sent, asked again\n",
              " COM3: read back " + values + ": verified\n",
              std::string(" COM5: read back: no answer to the read-back: short reply 06 84 04 ")})
            QVERIFY2(log.find(line) != std::string::npos, (line + "\nnot in\n" + log).c_str());
        const std::string& notice = p.Program.Dialogs.back().Request.Details;
        QVERIFY2(notice.rfind("COM5: no answer to the read-back: short reply 06 84 04 ", 0) == 0,
                 notice.c_str());
        QVERIFY(notice.find("COM3") == std::string::npos);
    }

    void aLastSetupFileNotWrittenIsSaidInABoxOnStandardErrorAndInTheLog() {
        TSimulator sim({"--listen-in", "5", "COM3"});
        QVERIFY(sim.Ready());
        std::filesystem::create_directory(LastSetupPath());  // nothing can replace it
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        p.Program.SaveAndExit();
        QCOMPARE(UploadReceived(sim, "COM3"), UnchangedUpload(sim, "COM3"));
        QCOMPARE(int(p.Run.Finish(p.Program.Form->SaveResult())), 4);

        QCOMPARE(p.Program.Texts(TDialogKind::Error),
                 std::vector<std::string>{"The last-setup file could not be written."});
        const std::string why = p.Program.Dialogs.back().Request.Details;
        QVERIFY2(why.find(LastSetupPath()) != std::string::npos, why.c_str());
        const std::string line = "the last-setup file was not written: " + why;
        QCOMPARE(p.StandardError.back(), line);
        QVERIFY(ReadWholeFile(LogPath()).find(" " + line + "\n") != std::string::npos);
    }

    // A close command from the desktop waits for the run; and the search giving up
    // meanwhile does not draw its label over "Saving".
    void aCloseCommandDuringASlowSaveWaitsForTheUploads() {
        TSimulator sim({"--listen-in", "5", "--ack-wait", "150", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(1));
        TWinMorvenixForm& form = *p.Program.Form;
        form.findChild<QTimer*>("NotFoundTimer")->start(1000);
        bool closedAtOnce = true;
        QTimer::singleShot(500, &form, [&] {
            form.close();
            closedAtOnce = form.Closed();
        });
        p.Program.SaveAndExit();

        QVERIFY(!closedAtOnce);
        QVERIFY(form.Closed());
        QCOMPARE(UploadReceived(sim, "COM3"), UnchangedUpload(sim, "COM3"));
        // The summary that it worked, and its lines on standard error.
        QCOMPARE(p.Program.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
        const auto& said = p.StandardError;
        for (const std::string line :
             {std::string(TWinMorvenixForm::SavedNotice),
              std::string("COM3: took all 18 bytes and reported them back")})
            QVERIFY2(std::find(said.begin(), said.end(), line) != said.end(), line.c_str());
        QVERIFY(form.findChild<QLabel*>("NotFoundLabel")->isHidden());
        QCOMPARE(int(p.Run.Finish(form.SaveResult())), 0);
    }

    void aSettingsFileMakesItsEditsOnThePagesItNames() {
        // COM5 answers late, so COM3's page is the one shown.
        TSimulator sim({"--receiver", "3", "COM3", "--format", "ademco", "--delay", "700", "COM5"});
        QVERIFY(sim.Ready());
        auto file = std::make_shared<TSettingsFile>();
        std::string error;
        QVERIFY(ParseSettingsFile("s.ini", "[all]\nNumber of ring = 3\n[COM5]\nHeartbeat = yes\n",
                                  *file, error));
        TFormServices services = TProgram::MachineServices();
        EditFromSettingsFile(services, file);
        TProgram program(services);
        QVERIFY(program.WaitForDevices(2));
        TWinMorvenixForm& form = *program.Form;
        auto* rings = form.findChild<QComboBox*>("ComboNbRing");
        QCOMPARE(form.CurrentSlot(), uint8_t{3});
        QCOMPARE(rings->currentText(), QString("3"));
        // COM5's page cannot hold a heartbeat with ADEMCO 685: it keeps what it
        // reported, and a box says why.
        QTRY_VERIFY(!program.Dialogs.empty());
        QCOMPARE(program.Dialogs.front().Request.Kind, TDialogKind::Error);
        QVERIFY(QString::fromStdString(program.Dialogs.front().Request.Text)
                    .startsWith("s.ini:4: COM5: \"Heartbeat = yes\" cannot be"));
        const auto changes = form.PendingChanges();
        QCOMPARE(changes.size(), size_t{2});
        QCOMPARE(changes[0].Changes, std::string("Number of ring 1 \u2192 3"));
        QCOMPARE(changes[1].Changes, std::string(NoChange));

        QTest::mouseClick(form.findChild<QPushButton*>("UndoButton"), Qt::LeftButton);
        QCOMPARE(rings->currentText(), QString("1"));
        QCOMPARE(form.PendingChanges()[0].Changes, std::string(NoChange));
    }
};

QTEST_MAIN(ProgramRunTests)
#include "programrun_tests.moc"
