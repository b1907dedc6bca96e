// --read, --write and --dry-run on the real program, with no display at all:
// simulated receivers on pseudo-terminals, what each one is sent checked at the
// simulator, and the bad settings files that must send nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "ser2net.h"
#include "simulator.h"
#include "tempdir.h"

namespace {

// The largest settings file the program reads.
constexpr size_t MostBytes = 1 << 20;

// The tests start a simulator, run the program as a child process and compare three things: the
// exit status and output collected in TEnded, the events the simulator counted, and the files left
// in the config folder. Run does the middle step with the environment built by Environment, and
// Section cuts one port out of what --read printed. The folder behind home exists only between
// init and cleanup, and the path helpers depend on it. A simulator has to be Ready before the
// program starts, and it is stopped before its final events are counted.
struct TEnded {
    // Stays -1 when the program hung or crashed, so a comparison with an expected exit code fails.
    int Status = -1;
    QString Out;
    QString Err;
};

}  // namespace

class SettingsFileRunTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;

    QString Path(const std::string& name) const { return QString::fromStdString(*home / name); }

    // The program's environment: no display of any kind, the test's own folders.
    QProcessEnvironment Environment() const {
        // Read anew on every call, so a change made with qputenv, such as the longer PATH of the
        // ser2net test, is passed on as well.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        env.insert("XDG_CONFIG_HOME", Path(""));
        env.insert("XDG_STATE_HOME", Path("state"));
        // Runs within one test share this folder, which is what lets a second instance meet the
        // lock of the first.
        env.insert("XDG_RUNTIME_DIR", Path("runtime"));
        return env;
    }

    // Blocks until the program ends, for 60 seconds at most. A command given in before is started
    // in its place and gets the program's path and arguments after its own.
    TEnded Run(const QStringList& arguments, const QStringList& before = {}) {
        QProcess program;
        program.setProcessEnvironment(Environment());
        if (before.isEmpty()) {
            program.start(MORVENIX_PROGRAM, arguments);
        } else {
            // With before as {"setpriv", "--reuid=nobody", ..., "--"}, setpriv is the executable
            // and the rest comes first among its arguments. The "--" ends setpriv's options, so
            // that --write after it reaches the program.
            program.start(before.front(),
                          before.mid(1) + QStringList{MORVENIX_PROGRAM} + arguments);
        }
        TEnded ended;
        // False also when the program could not be started, so "did not end" covers that case too.
        // The second wait after kill collects the child before QProcess is destroyed.
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            ended.Err = "did not end";
            return ended;
        }
        // exitCode means something only after a normal exit; a crash is turned into -1 here.
        ended.Status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        ended.Out = QString::fromUtf8(program.readAllStandardOutput());
        ended.Err = QString::fromUtf8(program.readAllStandardError());
        return ended;
    }

    void Write(const std::string& name, const std::string& text) {
        WriteWholeFile(*home / name, text);
    }

    // The settings lines of one port's section in --read's output.
    static QString Section(const QString& out, const QString& port) {
        // The result runs from the header to the blank line after the section, or to the end of
        // the output without one. The newline of the last setting is cut off, so a search for
        // "\nname = value\n" cannot match that last line. A port that is absent gives an empty
        // string.
        const qsizetype start = out.indexOf("[" + port + "]\n");
        if (start < 0) return {};
        const qsizetype end = out.indexOf("\n\n", start);
        return out.mid(start, end < 0 ? -1 : end - start);
    }

private slots:
    void init() {
        home = std::make_unique<TConfigHome>();
        // Lets another user into the folder, so that the run as nobody is refused by the mode of
        // locked.ini itself.
        chmod(home->Path().c_str(), 0755);
        QVERIFY(QDir().mkpath(Path("runtime")));
        // mkpath leaves the mode to the umask, and the program passes over a runtime folder whose
        // mode is not 0700, with a line about it on standard error.
        chmod((*home / "runtime").c_str(), 0700);
    }
    // Qt Test calls this after a failed or skipped test too.
    void cleanup() { home.reset(); }

    void readThenWriteItsOwnOutputChangesNothingAndAnEditIsUploadedExactly() {
        TSimulator sim({"--format", "surgard-datetime", "--handshake", "3", "--receiver", "3",
                        "COM3", "--receiver", "5", "--rings", "4", "COM5"});
        QVERIFY(sim.Ready());

        const TEnded read = Run({"--read"});
        QCOMPARE(read.Status, 0);
        QVERIFY2(
            QRegularExpression("\n# COM3 on .*, read \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                               "\\[COM3\\]\nReceiver number = 3\n")
                .match(read.Out)
                .hasMatch(),
            qPrintable(read.Out));
        QVERIFY(Section(read.Out, "COM3").contains("\nStart handshake with = Contact Id\n"));
        QVERIFY(Section(read.Out, "COM3")
                    .contains("\nOutput To PC format = Sur-Gard (Radionics 6500)\n"
                              "Send Date & Time = yes\nSend year = no\n"));
        QVERIFY(Section(read.Out, "COM5").contains("\nNumber of ring = 4\n"));
        Write("station.ini", read.Out.toStdString());

        const TEnded same = Run({"--write", Path("station.ini"), "--dry-run"});
        QCOMPARE(same.Status, 0);
        // Nothing went wrong, so the changes are all there is to read: the start-up
        // lines are the run log's.
        QCOMPARE(same.Err, QString("WinMorvenix: COM3: no change\nWinMorvenix: COM5: no change\n"
                                   "WinMorvenix: --dry-run: nothing would change\n"));

        // One setting edited on COM3; COM5 is left out of the file.
        QString edited = Section(read.Out, "COM3");
        edited.replace("Number of ring = 1", "Number of ring = 3");
        Write("edited.ini", "# one ring more\n" + edited.toStdString() + "\n");
        const TEnded dry = Run({"--write", Path("edited.ini"), "--dry-run"});
        QCOMPARE(dry.Status, 1);
        QCOMPARE(dry.Err, QString("WinMorvenix: COM3: Number of ring 1 \u2192 3\n"
                                  "WinMorvenix: --dry-run: nothing was sent\n"));

        const TEnded write = Run({"--write", Path("edited.ini")});
        QCOMPARE(write.Status, 0);
        QCOMPARE(write.Out, QString("COM3: verified\n"));
        QVERIFY(write.Err.contains("WinMorvenix: COM3: Number of ring 1 \u2192 3\n"));
        const std::string upload = sim.Upload("COM3");
        QCOMPARE(upload.size(), size_t{18});
        // As reported but for the rings; no listen-in code goes as a space, as the
        // page collects it.
        QCOMPARE(upload.substr(7), std::string("\x85\x04\x00\x00"
                                               "312\x01\x03 \x03",
                                               11));
        QVERIFY(QFile::exists(QString::fromStdString(*home / "WinMorvenix/Morvenix.cfg")));

        const TEnded again = Run({"--read"});
        QCOMPARE(again.Status, 0);
        QVERIFY(Section(again.Out, "COM3").contains("\nNumber of ring = 3\n"));
        QCOMPARE(Section(again.Out, "COM5"), Section(read.Out, "COM5"));
        // The one upload start of the whole test: none for the dry runs, none for
        // COM5, which the edited file does not name. Stopped, the simulator has
        // told everything.
        sim.Stop();
        QCOMPARE(sim.Events({}, "start").size(), qsizetype{1});
        QCOMPARE(sim.Events("COM3", "start").size(), qsizetype{1});
    }

    // Standard error gets the start-up lines that say what is wrong, after the one
    // that says which map the ports come from; --verbose gets every one, and the
    // run log has every one either way.
    void theStartUpLinesAreWhatIsWrongUnlessVerbose() {
        TSimulator sim({"--receiver", "3", "COM3", "--no-reply", "COM5"});
        QVERIFY(sim.Ready());
        const QString map = Path("WinMorvenix/ports");
        QVERIFY(QFile::link(Path("unplugged"), map + "/COM9"));
        const QString device = QFile::symLinkTarget(map + "/COM3");

        const TEnded quiet = Run({"--read"});
        QCOMPARE(quiet.Status, 0);
        // The map as the program names it, under XDG_CONFIG_HOME as given.
        QCOMPARE(quiet.Err, "WinMorvenix: ports from the port map " + Path("") +
                                "/WinMorvenix/ports" +
                                "\nWinMorvenix: COM9: in the port map, but its device " +
                                Path("unplugged") + " is missing\nWinMorvenix: COM5: no reply\n");
        const TEnded verbose = Run({"--read", "--verbose"});
        QCOMPARE(verbose.Status, 0);
        QFile log(Path("state/WinMorvenix/WinMorvenix.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        for (const QString& line :
             {QString("COM1: not in the port map"),
              "COM3 (" + device + "): probed, waiting for a reply",
              "COM3 (" + device + "): registered", QString("COM5: no reply"),
              "COM9: in the port map, but its device " + Path("unplugged") + " is missing"}) {
            QVERIFY2(verbose.Err.contains("WinMorvenix: " + line + "\n"), qPrintable(line));
            QCOMPARE(logged.count(" " + line + "\n"), 2);  // both runs
        }
        QCOMPARE(verbose.Err.count("\n"), 19);  // the map, sixteen ports, COM3 and COM5 again
    }

    // Bytes the page has no value for go back as the receiver reported them: a
    // file that sets the buzzer alone changes the buzzer alone, and says what it
    // keeps. A receiver that holds no listen-in code as 0x00 holds what was sent.
    void whatTheFileLeavesOutStaysAsTheReceiverHasIt() {
        // Handshake 0x09, acknowledge delay 0x0A, 7 rings: none of them on the page.
        TSimulator sim({"--reply", "84 04 00 00 31 31 32 0A 09 20 07", "--none-as-zero", "COM3"});
        QVERIFY(sim.Ready());
        const TEnded read = Run({"--read"});
        QVERIFY(Section(read.Out, "COM3").contains("\n# Number of ring = (byte 0x07: no value"));
        Write("buzzer.ini", "[COM3]\nActive buzzer = yes\n");
        const TEnded write = Run({"--write", Path("buzzer.ini")});
        QCOMPARE(write.Status, 0);
        QCOMPARE(write.Out, QString("COM3: verified\n"));
        QVERIFY2(
            write.Err.contains("WinMorvenix: COM3: Active buzzer off \u2192 on; Start handshake "
                               "with not shown by the page: kept as 0x09; Acknowledge delay "
                               "not shown by the page: kept as 0x0A; Number of ring not shown "
                               "by the page: kept as 0x07\n"),
            qPrintable(write.Err));
        QCOMPARE(sim.Upload("COM3").substr(7), std::string("\x8C\x04\x00\x00"
                                                           "112\x0A\x09 \x07",
                                                           11));
    }

    // The last port has its section as any other, and --no-read-back leaves the
    // receiver unasked after its upload: it sees one parameter request, the
    // search's, and takes what the file says.
    void theLastPortsSectionIsWrittenWithoutReadBack() {
        TSimulator sim({"--receiver", "2", "COM16"});
        QVERIFY(sim.Ready());
        Write("last.ini", "[COM16]\nNumber of ring = 3\n");
        const TEnded write = Run({"--write", Path("last.ini"), "--no-read-back"});
        QVERIFY2(write.Status == 0, qPrintable(write.Err));
        QCOMPARE(write.Out, QString("COM16: not read back (turned off)\n"));
        const std::string upload = sim.Upload("COM16");
        QCOMPARE(upload.size(), size_t{18});
        QCOMPARE(upload[17], '\x03');  // the rings
        sim.Stop();
        QCOMPARE(sim.Events("COM16", "request").size(), qsizetype{1});
    }

    // The receiver takes an upload asking for 2 rings and then reports 3. Only comparing the
    // settings reported afterwards shows this, and the single start event shows that the upload is
    // not repeated.
    void aReceiverThatStoresOtherSettingsDiffers() {
        TSimulator sim({"--store-wrong", "11", "COM3"});
        QVERIFY(sim.Ready());
        Write("all.ini", "[all]\nNumber of ring = 2\n");
        const TEnded lied = Run({"--write", Path("all.ini")});
        QCOMPARE(lied.Status, 5);
        QCOMPARE(lied.Out, QString("COM3: differs: Number of ring 2 \u2192 reports 3\n"));
        sim.Stop();
        QCOMPARE(sim.Events("COM3", "start").size(), qsizetype{1});
    }

    // Unplugged after 5 upload bytes: said when its line goes, as a receiver that was
    // found and went, not at the uploads' limit; the other takes its whole upload.
    void aReceiverUnpluggedMidUploadIsSaidGoneAtOnce() {
        // COM3 takes the probe, the request, the upload start and 5 upload bytes.
        TSimulator sim(
            {"--receiver", "5", "COM5", "--receiver", "3", "--vanish-after", "8", "COM3"});
        QVERIFY(sim.Ready());
        Write("all.ini", "[all]\nNumber of ring = 2\n");
        QElapsedTimer clock;
        clock.start();
        const TEnded write = Run({"--write", Path("all.ini")});
        const QString gone =
            "COM3: gone during the upload after 5 of 18 bytes: it holds a partial setup; plug it "
            "in and save again";
        QCOMPARE(write.Status, 3);
        QCOMPARE(write.Out, gone + "\nCOM5: verified\n");
        QVERIFY2(write.Err.contains(gone), qPrintable(write.Err));
        QVERIFY(clock.elapsed() < 10000);  // the uploads' limit never passed
        QVERIFY(sim.WaitFor("COM3", "vanish"));
    }

    // Acknowledges that keep coming after the upload, none of them asked for, are
    // no reply: a receiver that then answers no request has no answer, not
    // settings made of them.
    void acknowledgesAfterTheUploadAreNoReadBack() {
        TSimulator sim({"--double-ack", "--pace", "--silent-after-upload", "COM3"});
        QVERIFY(sim.Ready());
        Write("rings.ini", "[COM3]\nNumber of ring = 3\n");
        const TEnded write = Run({"--write", Path("rings.ini")});
        QCOMPARE(write.Status, 5);
        QCOMPARE(write.Out, QString("COM3: no answer to the read-back\n"));
        sim.Stop();
        QVERIFY(sim.Events("COM3", "sent").size() > 19);  // more acknowledges than bytes
    }

    void badFilesEachSayWhyAndSendNothing() {
        TSimulator sim({"--format", "ademco", "COM3"});
        QVERIFY(sim.Ready());
        Write("binary.ini", std::string("\x7f"
                                        "ELF\x02\x01\x01\x00",
                                        8));
        Write("empty.ini", "");
        Write("locked.ini", "[COM3]\nNumber of ring = 2\n");
        chmod((*home / "locked.ini").c_str(), 0);
        struct Case {
            const char* name;
            std::string text;  // empty: the file is there already
            QString file;
            QString error;
        };
        const Case cases[] = {
            {"unknown name", "[COM3]\nNumber of rings = 2\n", "name.ini",
             "name.ini:2: no setting is called \"Number of rings\"; the settings are "
             "\"Receiver number\""},
            {"bad value", "[all]\nStart handshake with = Contact ID 2\n", "value.ini",
             "value.ini:2: \"Contact ID 2\" is no value of \"Start handshake with\"; the values "
             "are \"1400 Hz\", \"SIA\", \"Contact Id\""},
            {"a port with no receiver", "[COM3]\n[COM4]\nNumber of ring = 2\n", "port.ini",
             "port.ini:2: [COM4]: no receiver answered on COM4"},
            {"a value the format decides", "[COM3]\nHeartbeat = yes\n", "combination.ini",
             "combination.ini:2: COM3: \"Heartbeat = yes\" cannot be: it is decided by the "
             "output format: ADEMCO 685 sends no heartbeat"},
            {"binary", "", "binary.ini", "binary.ini: not a settings file: it holds binary data"},
            {"empty", "", "empty.ini", "empty.ini: no settings in it"},
            {"missing", "", "missing.ini", "missing.ini does not exist"},
            {"a folder", "", "runtime", "runtime is a folder, not a file"},
        };
        for (const Case& c : cases) {
            if (!c.text.empty()) Write(c.file.toStdString(), c.text);
            const TEnded ended = Run({"--write", Path(c.file.toStdString())});
            QVERIFY2(ended.Status == 7, c.name);
            QVERIFY2(ended.Err.contains(Path("") + c.error),
                     qPrintable(c.name + (": " + ended.Err)));
            QVERIFY2(ended.Err.endsWith("WinMorvenix: nothing was sent\n"), c.name);
        }
        // Root reads any file: the rights are tried as an ordinary user.
        if (geteuid() == 0) {
            const TEnded ended =
                Run({"--write", Path("locked.ini")},
                    {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
            QCOMPARE(ended.Status, 7);
            QVERIFY2(ended.Err.contains("locked.ini could not be opened: Permission denied"),
                     qPrintable(ended.Err));
        }
        sim.Stop();
        QCOMPARE(sim.Events("COM3", "request").size(), qsizetype{2});  // probed twice only
        QVERIFY(sim.Events("COM3", "start").isEmpty());
        QVERIFY(!QFile::exists(QString::fromStdString(*home / "WinMorvenix/Morvenix.cfg")));
    }

    // Only a regular file of a bounded size is read as a settings file: a FIFO with
    // no writer, a device that never ends, a file of megabytes are refused at once;
    // a long line is quoted cut short. Nothing is sent, with a window or without.
    void aSettingsFileThatIsNoBoundedRegularFileIsRefusedAtOnce() {
        QVERIFY(mkfifo((*home / "fifo.ini").c_str(), 0644) == 0);
        Write("large.ini", "[all]\n" + std::string(MostBytes, '#') + "\n");
        Write("long.ini", "[all]\n" + std::string(100000, 'x') + "\n");
        struct Case {
            const char* what;
            QString file;
            QString error;
        };
        const Case cases[] = {
            {"a FIFO", Path("fifo.ini"), Path("fifo.ini") + " is a FIFO, not a file"},
            {"a device", "/dev/zero", "/dev/zero is a character device, not a file"},
            {"a large file", Path("large.ini"),
             Path("large.ini") + ": not a settings file: it holds more than 1048576 bytes"},
            {"a long line", Path("long.ini"),
             Path("long.ini") + ":2: \"" + QString(60, 'x') +
                 "\"... (100000 characters) is no setting: write \"Name = value\""},
        };
        for (const Case& c : cases)
            for (const QString& option : {QString("--write"), QString("--settings")}) {
                QStringList arguments{option, c.file};
                if (option == "--settings")
                    arguments << "-platform"
                              << "offscreen";
                const TEnded ended = Run(arguments);
                QVERIFY2(ended.Status == 7,
                         qPrintable(QString(c.what) + " " + option + ": " + ended.Err));
                QVERIFY2(ended.Err.contains("WinMorvenix: " + c.error + "\n"),
                         qPrintable(QString(c.what) + " " + option + ": " + ended.Err));
                QVERIFY2(ended.Err.size() < 1000, qPrintable(c.what));
            }
    }

    // --output never replaces the program's own files, by whatever name or link it
    // reaches them; it is refused before any port is opened.
    void theOutputIsNeverTheLastSetupFileNorTheRunLog() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        QVERIFY(QDir().mkpath(Path("WinMorvenix")));
        QVERIFY(QDir().mkpath(Path("state/WinMorvenix")));
        const std::string setup = *home / "WinMorvenix/Morvenix.cfg";
        const std::string log = *home / "state/WinMorvenix/WinMorvenix.log";
        WriteWholeFile(setup, std::string(2160, '\x01'));
        WriteWholeFile(log, "earlier runs\n");
        QVERIFY(link(setup.c_str(), (*home / "other-name.cfg").c_str()) == 0);
        QVERIFY(symlink(setup.c_str(), (*home / "setup-link.cfg").c_str()) == 0);
        QVERIFY(symlink(log.c_str(), (*home / "log-link").c_str()) == 0);
        struct Case {
            std::string output;
            QString error;
        };
        const Case cases[] = {
            {setup, "is the last-setup file"},
            {*home / "other-name.cfg", "is the last-setup file"},
            {*home / "setup-link.cfg", "is the last-setup file"},
            {log, "is the run log"},
            {*home / "log-link", "is the run log"},
        };
        for (const Case& c : cases) {
            const TEnded ended = Run({"--read", "--output", QString::fromStdString(c.output)});
            QVERIFY2(ended.Status == 1, qPrintable(ended.Err));
            QVERIFY2(ended.Err.contains("WinMorvenix: the settings would not be written: " +
                                        QString::fromStdString(c.output) + " " + c.error),
                     qPrintable(ended.Err));
        }
        QVERIFY(ReadWholeFile(setup) == std::string(2160, '\x01'));
        QVERIFY(ReadWholeFile(log).rfind("earlier runs\n", 0) == 0);
        sim.Stop();
        QVERIFY(sim.Events("COM3", "probe").isEmpty());

        // Another user's link in a sticky shared folder, to a file of root's in a
        // folder only root may write: not followed, the file stays.
        if (geteuid() != 0) return;
        TSimulator again({"COM3"});
        QVERIFY(again.Ready());
        const std::string tmp = *home / "tmp", guarded = *home / "guarded";
        QVERIFY(QDir().mkpath(QString::fromStdString(tmp)) &&
                QDir().mkpath(QString::fromStdString(guarded)));
        chmod(tmp.c_str(), 01777);
        WriteWholeFile(guarded + "/root.conf", "root's\n");
        chmod((guarded + "/root.conf").c_str(), 0644);
        QVERIFY(symlink((guarded + "/root.conf").c_str(), (tmp + "/settings.ini").c_str()) == 0);
        QVERIFY(lchown((tmp + "/settings.ini").c_str(), 65534, 65534) == 0);
        const TEnded ended =
            Run({"--read", "--output", QString::fromStdString(tmp + "/settings.ini")});
        QVERIFY2(ended.Status == 1, qPrintable(ended.Err));
        QVERIFY2(ended.Err.contains(" is a symbolic link of "), qPrintable(ended.Err));
        QCOMPARE(ReadWholeFile(guarded + "/root.conf"), std::string("root's\n"));
    }

    // A receiver behind a serial device server is found and read as a local one,
    // though its server answers only after the search has begun.
    void aReceiverBehindASerialDeviceServerIsReadToo() {
        // Given a list of folders, findExecutable looks in those alone and not in PATH.
        const QString ser2net = QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/sbin"});
        if (ser2net.isEmpty()) QSKIP("ser2net is not installed");
        qputenv("PATH", QFileInfo(ser2net).path().toUtf8() + ":" + qgetenv("PATH"));
        // The simulator's map is kept out of the program's config folder, so the receiver can be
        // reached only through the server, as COM4.
        TSimulator sim({"--map", Path("sim"), "--receiver", "7", "COM3"});
        QVERIFY(sim.Ready());
        const QList<QJsonObject> ready = sim.Events("COM3", "ready");
        QVERIFY(!ready.isEmpty());
        TSer2net server(Path(""), ready.front()["device"].toString());
        QVERIFY(server.Ready());
        // The program's own map names the server alone.
        QVERIFY(QDir().mkpath(Path("WinMorvenix/ports")));
        Write("WinMorvenix/ports/COM4", server.Address().toStdString() + "\n");

        const TEnded read = Run({"--read"});
        QVERIFY2(read.Status == 0, qPrintable(read.Err));
        QVERIFY2(Section(read.Out, "COM4").contains("\nReceiver number = 7\n"),
                 qPrintable(read.Out));
    }

    void noReceiverAndAnotherInstance() {
        const TEnded none = Run({"--read"});
        QCOMPARE(none.Status, 6);
        QVERIFY(none.Err.contains("WinMorvenix: no receiver answered"));

        // A window holds the lock: neither mode opens a port meanwhile.
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        QProcess window;
        QProcessEnvironment env = Environment();
        // Environment removed the platform, and the window needs one that works without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        window.start(MORVENIX_PROGRAM, {});
        // The window opens a port only once it holds the lock, so a first request shows that the
        // runs below will find it taken.
        QVERIFY(sim.WaitFor("COM3", "request"));
        const qsizetype requests = sim.Events("COM3", "request").size();
        Write("s.ini", "[all]\n");
        for (const QStringList& arguments :
             {QStringList{"--read"}, QStringList{"--write", Path("s.ini"), "--dry-run"}}) {
            const TEnded second = Run(arguments);
            // The dry run has a status of its own for this, 8, since its 1 already says that
            // something would change.
            QCOMPARE(second.Status, arguments.contains("--dry-run") ? 8 : 1);
            QVERIFY2(second.Err.contains("already running"), qPrintable(second.Err));
        }
        window.terminate();
        QVERIFY(window.waitForFinished(20000));
        sim.Stop();
        QCOMPARE(sim.Events("COM3", "probe").size(), qsizetype{1});  // the window's own
        // Neither refused run may have added a request to the count taken before them.
        QCOMPARE(sim.Events("COM3", "request").size(), requests);
    }
};

// Creates a QCoreApplication, so the test process itself needs no display either.
QTEST_GUILESS_MAIN(SettingsFileRunTests)
#include "settingsfile_run_tests.moc"
