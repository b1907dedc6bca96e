// Faults around the ports and the last-setup file, with the whole program:
// ports the system refuses, a bad last-setup file, and nonsense values restored
// from one.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QtTest>
#include <random>

#include "bytes.h"
#include "faultrig.h"
#include "formfixture.h"
#include "modesbindroot.h"
#include "tempdir.h"

namespace {

// Another program holding a device open, as long as this lives.
class TPortHolder {
public:
    explicit TPortHolder(const QString& device) {
        process_.start(PORT_HOLDER, {device});
        holding_ = process_.waitForStarted(5000) &&
                   QTest::qWaitFor([&] { return process_.canReadLine(); }, 5000) &&
                   process_.readLine().trimmed() == "holding";
    }
    ~TPortHolder() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    bool Holding() const { return holding_; }

private:
    QProcess process_;
    bool holding_ = false;
};

QString Device(TSimulator& sim, const QString& port) {
    const QList<QJsonObject> ready = sim.Events(port, "ready");
    return ready.isEmpty() ? QString() : ready.front()["device"].toString();
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

class SetupFaultTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;

    QString Home() const { return QString::fromStdString(home->Path().string()); }

private slots:
    // The simulator must see each byte before the line settings change again, as a
    // device on a real line would; let it have the processor first.
    void initTestCase() { setpriority(PRIO_PROCESS, 0, 10); }

    void init() { home = std::make_unique<TConfigHome>(); }
    void cleanup() { home.reset(); }

    void portsTheSystemRefusesAreSkippedSilentlyAndNamedInTheStartUpLines() {
        TSimulator sim({"--listen-in", "5", "COM2", "COM3", "COM4"});
        QVERIFY(sim.Ready());
        // COM2 is held by another program, COM4 may not be opened, COM5 is no
        // terminal, and COM6's device is gone.
        TPortHolder holder(Device(sim, "COM2"));
        QVERIFY(holder.Holding());
        QCOMPARE(chmod(Device(sim, "COM4").toLocal8Bit().constData(), 0), 0);
        const QString ports = QString::fromStdString(PortMapFolder());
        WriteWholeFile(*home / "notes.txt", "not a terminal");
        QVERIFY(QFile::link(Home() + "/notes.txt", ports + "/COM5"));
        QVERIFY(QFile::link(Home() + "/unplugged", ports + "/COM6"));

        std::unique_ptr<TProgram> program;
        {
            TModesBindRoot modes;
            program = std::make_unique<TProgram>();
            // The ports are opened by the start's probe, with these rights.
            QVERIFY(QTest::qWaitFor([&] { return program->Form->ProbedAtStart(); }, 10000));
        }
        QVERIFY(program->WaitForDevices(1));
        QTest::qWait(300);  // a reply from anywhere else would have come by now
        QCOMPARE(program->Devices(), 1);
        QVERIFY(program->Dialogs.empty());

        const std::string lines = Lines(program->PortLines);
        const auto refused = [](int n, int code) {
            return "COM" + std::to_string(n) +
                   ": could not be opened: " + SerialErrorText(SerialOperation::Open, code) + "\n";
        };
        const std::vector<std::string> expectedLines{
            refused(2, EBUSY),    "COM3: probed, waiting for a reply\n",
            "COM3: registered\n", refused(4, EACCES),
            refused(5, ENOTTY),   "COM6: not in the port list\n"};
        for (const std::string& expected : expectedLines)
            QVERIFY2(lines.find(expected) != std::string::npos, (expected + lines).c_str());

        program->SaveAndExit();
        QCOMPARE(UploadReceived(sim, "COM3"), UnchangedUpload(sim, "COM3"));
        QCOMPARE(program->Texts(TDialogKind::Confirm),
                 std::vector<std::string>{"Save settings and exit"});
        QCOMPARE(program->Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
    }

    void aBadLastSetupFileBreaksNeitherTheProgramNorTheUploads_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("restorable");
        QTest::newRow("2159 bytes") << "short" << false;
        QTest::newRow("random bytes") << "random" << true;
        QTest::newRow("a folder in its place") << "folder" << false;
        QTest::newRow("read-only") << "read-only" << true;
        QTest::newRow("a FIFO in its place") << "fifo" << false;
    }
    void aBadLastSetupFileBreaksNeitherTheProgramNorTheUploads() {
        QFETCH(QString, file);
        QFETCH(bool, restorable);
        TSimulator sim({"--listen-in", "5", "--receiver", "3", "COM3"});
        QVERIFY(sim.Ready());

        const std::string path = LastSetupPath();
        TMorvenixTable saved;
        InitCurrentTable(saved);
        saved[3].ReceiverDigit = 'C';
        std::string old = WriteTable(saved);
        if (file == "short") {
            old.pop_back();
        } else if (file == "random") {
            std::mt19937 random(6);
            for (char& c : old) c = static_cast<char>(random());
        } else if (file == "folder") {
            std::filesystem::create_directory(path);
        } else if (file == "fifo") {
            QCOMPARE(mkfifo(path.c_str(), 0644), 0);
        }
        if (file != "folder" && file != "fifo") WriteWholeFile(path, old);
        if (file == "read-only") chmod(path.c_str(), 0444);

        // Nothing may block the start: not even a FIFO that nobody writes.
        TProgram program;
        QVERIFY(program.WaitForDevices(1));
        auto* restore = program.Form->findChild<QPushButton*>("FileButton");
        QCOMPARE(restore->isEnabled(), restorable);
        const std::string notLoaded = "the last setup was not loaded: " + path;
        QCOMPARE(program.PortLines.front().compare(0, notLoaded.size(), notLoaded) == 0,
                 !restorable);
        if (restorable) QTest::mouseClick(restore, Qt::LeftButton);
        program.SaveAndExit();

        const QByteArray upload = UploadReceived(sim, "COM3");
        QCOMPARE(upload.size(), UploadLength);
        QVERIFY(upload.startsWith(UploadHead));
        if (!restorable) QCOMPARE(upload, UnchangedUpload(sim, "COM3"));
        QVERIFY(program.Form->Closed());
        // A file not written is said after the uploads, in an error box.
        const bool written = program.Form->SaveResult().FileWritten;
        QVERIFY(file != "folder" || !written);
        QCOMPARE(program.Texts(TDialogKind::Error),
                 written ? std::vector<std::string>{}
                         : std::vector<std::string>{"The last-setup file could not be written."});
        // The summary says the save worked only where the file was written.
        QCOMPARE(program.Texts(TDialogKind::Message),
                 written ? std::vector<std::string>{TWinMorvenixForm::SavedNotice}
                         : std::vector<std::string>{});

        // Replaced whole by this run's table where it can be; a read-only file stays as
        // it was, even for root, and so does anything that is no file.
        TMorvenixTable now;
        const bool loaded = LoadLastSetup(path, now);
        if (file == "folder" || file == "fifo") {
            QVERIFY(!QFileInfo(QString::fromStdString(path)).isFile());
            QVERIFY(!loaded);
        } else if (file == "read-only") {
            QVERIFY(ReadWholeFile(path) == old);
        } else {
            QCOMPARE(ReadWholeFile(path).size(), size_t{TableSize});
            QVERIFY(loaded);
            QCOMPARE(now[3].Found, uint8_t{1});
        }
    }

    // On fake ports: the values reach the page and the upload without a device.
    void nonsenseRestoredFromTheFileIsShownAsTheBindingSaysAndStillUploads18Bytes() {
        TMorvenixTable saved;
        InitCurrentTable(saved);
        TMorvenix& nonsense = saved[3];
        nonsense.ReceiverDigit = 'G';
        nonsense.Line1Digit = '/';
        nonsense.Line2Digit = 0xFF;
        nonsense.ListenInDigit = 'a';
        nonsense.HandshakeCode = 200;
        nonsense.AckDelayCode = 10;
        nonsense.RingCount = 0;
        TFixtureOptions options;
        options.LastSetup = WriteTable(saved);
        TFormFixture f(options);
        f.Register(3, KovaReply);
        f.Port(3).Acknowledges = true;

        QTest::mouseClick(f.Control<QPushButton>("FileButton"), Qt::LeftButton);
        // Values outside a list select nothing; listen-in takes upper-case digits only.
        for (const char* list : {"ReceiverNumber", "LineOneNumber", "LineTwoNumber",
                                 "ComboBoxHandShake", "AckDelay", "ComboNbRing"})
            QVERIFY2(f.Control<QComboBox>(list)->currentIndex() == -1, list);
        QCOMPARE(f.Control<QComboBox>("ComboBoxListenIn")->currentText(), QString("(None)"));

        f.Answers.push_back(TAnswer::Yes);
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
        const std::string upload = Upload(f.Port(3)).substr(1);
        QCOMPARE(upload.size(), size_t{UploadLength});
        // Lists with nothing selected keep their bytes, "(None)" gives a space.
        QCOMPARE(upload.substr(11), Bytes({'G', '/', 0xFF, 10, 200, ' ', 0}));
    }
};

QTEST_MAIN(SetupFaultTests)
#include "setup_tests.moc"
