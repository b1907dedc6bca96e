// The program around its window, over pseudo-terminals with simulated receivers:
// the not-found label's tooltip, the run log, the exit status, the last-setup file
// that cannot be written and a close command during the save run.
#include <sys/resource.h>

#include <QLabel>
#include <QTextDocumentFragment>
#include <QtTest>

#include "../faults/faultrig.h"
#include "programrun.h"
#include "tempdir.h"

namespace {

std::string Hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper().toStdString();
}

// The program's own services and records around the rig's window, with its
// standard error kept here and its run log in a folder of the test's.
struct TRecordedProgram {
    explicit TRecordedProgram(const std::string& logPath)
        : Run(logPath, [this](const std::string& line) { StandardError.push_back(line); }),
          Program(Run.Services()) {
        Run.Watch(*Program.Form);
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

        TRecordedProgram p(LogPath());
        p.Program.Form->NotFoundTimer.start(300);
        auto* label = p.Program.Form->findChild<QLabel*>("NotFoundLabel");
        QTRY_VERIFY(!label->isHidden());

        const QStringList tip =
            QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText().split('\n');
        // Every port once, with its latest line: COM3 stopped waiting for its reply.
        for (int n = 1; n <= 16; ++n) {
            const std::string port = "COM" + std::to_string(n);
            const std::string last = p.LastLineOf(port);
            QVERIFY2(!last.empty(), port.c_str());
            QCOMPARE(tip.count(QString::fromStdString(last)), 1);
        }
        QCOMPARE(p.LastLineOf("COM3"), std::string("COM3: no reply"));
        for (const std::string& line : p.StandardError)
            if (line.rfind("COM", 0) != 0) QVERIFY(tip.contains(QString::fromStdString(line)));
        QCOMPARE(tip.size(), static_cast<qsizetype>(p.StandardError.size() - 1));  // one superseded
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
        QVERIFY(QFile::link(device, entry));
        QVERIFY(p.Program.WaitForDevices(2));
    }

    void aSaveRunIsLoggedWithWhatEachReceiverTookAndTheExitStatus() {
        TSimulator sim({"--listen-in", "5", "--receiver", "2", "COM2", "--receiver", "3",
                        "--ack-limit", "8", "COM3"});
        QVERIFY(sim.Ready());
        TRecordedProgram p(LogPath());
        QVERIFY(p.Program.WaitForDevices(2));
        p.Program.Form->ExitTimer.setInterval(2000);  // COM3 stops long before
        p.Program.SaveAndExit();
        QCOMPARE(UploadReceived(sim, "COM3").size(), 8);
        QCOMPARE(int(p.Run.Finish(p.Program.Form->SaveResult())),
                 3);  // the operator's scripts see the number

        QCOMPARE(p.Program.Dialogs.back().Request.Details,
                 std::string("COM2: took all 18 bytes\nCOM3: took 8 of its 18 bytes"));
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
        form.NotFoundTimer.start(1000);
        bool closedAtOnce = true;
        QTimer::singleShot(500, &form, [&] {
            form.close();
            closedAtOnce = form.Closed();
        });
        p.Program.SaveAndExit();

        QVERIFY(!closedAtOnce);
        QVERIFY(form.Closed());
        QCOMPARE(UploadReceived(sim, "COM3"), UnchangedUpload(sim, "COM3"));
        QCOMPARE(p.Program.Dialogs.size(), size_t{1});
        QVERIFY(form.findChild<QLabel*>("NotFoundLabel")->isHidden());
        QCOMPARE(int(p.Run.Finish(form.SaveResult())), 0);
    }
};

QTEST_MAIN(ProgramRunTests)
#include "programrun_tests.moc"
