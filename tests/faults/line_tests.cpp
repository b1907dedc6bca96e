// Faults on the line, with the whole program over pseudo-terminals: receivers
// that vanish or fall silent during the upload, a port that floods noise, and
// replies in pieces from sixteen receivers at once.
#include <sys/resource.h>

#include <QtTest>

#include "faultrig.h"
#include "station.h"
#include "tempdir.h"
#include "uploadrun.h"

// The sanitizer holds freed memory back for a while to catch its use; the flood
// test would count that as growth.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1";
}

namespace {

QString Com(int n) {
    return QString("COM%1").arg(n);
}

QString HexDigit(int value) {
    return QString::number(value, 16).toUpper();
}

}  // namespace

class LineFaultTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;

    // The run ended at the 10-second limit with the notice, which says what each
    // receiver took, and closed cleanly.
    static void EndedWithTheNotice(TProgram& program, double clicked, const std::string& details) {
        QCOMPARE(program.Texts(TDialogKind::Confirm),
                 std::vector<std::string>{"Save settings and exit"});
        QCOMPARE(program.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QCOMPARE(program.Dialogs.back().Request.Details, details);
        QVERIFY(program.Texts(TDialogKind::Error).empty());
        // Coarse timers may fire a little early; never at the fault itself.
        QVERIFY(program.Dialogs.back().At - clicked > 9.0);
        QVERIFY(program.Form->Closed());
        for (int n = 1; n <= PortCount; ++n) {
            const TComPort* port = program.Form->Station().Port(n);
            QVERIFY(!port || !port->Connected());
        }
    }

private slots:
    // The simulator must see each byte before the line settings change again, as a
    // device on a real line would; let it have the processor first.
    void initTestCase() { setpriority(PRIO_PROCESS, 0, 10); }

    void init() { home = std::make_unique<TConfigHome>(); }
    void cleanup() { home.reset(); }

    // Unplugged mid-upload: its upload ends when its line goes, with the notice at
    // once, not at the limit; the others take theirs meanwhile.
    void aReceiverThatVanishesMidUploadIsToldAtOnceAndStopsNoOther() {
        // COM3 takes the probe, the request, the upload start and 7 upload bytes.
        TSimulator sim({"--listen-in", "5", "--receiver", "2", "COM2", "--receiver", "5", "COM5",
                        "--receiver", "3", "--vanish-after", "10", "COM3"});
        QVERIFY(sim.Ready());
        TProgram program;
        QVERIFY(program.WaitForDevices(3));

        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = TSteady::now();
        const double clicked = program.SaveAndExit();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall = SecondsSince(wallBefore);
        QVERIFY2(cpu < 0.25 * wall,
                 qPrintable(QString("%1 s of processor in %2 s").arg(cpu).arg(wall)));

        QCOMPARE(sim.Events("COM3", "vanish").size(), 1);
        QCOMPARE(UploadReceived(sim, "COM3"), UnchangedUpload(sim, "COM3").left(7));
        for (const QString port : {"COM2", "COM5"})
            QCOMPARE(UploadReceived(sim, port), UnchangedUpload(sim, port));
        QCOMPARE(program.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        const TDialogRequest& notice = program.Dialogs.back().Request;
        // Shown as the line went; its lines follow the others' uploads to their end.
        QVERIFY(program.Dialogs.back().At - clicked < TUploadRun::LimitMs / 1000.0);
        QVERIFY(wall < TUploadRun::LimitMs / 1000.0);
        QVERIFY(notice.Details.find("COM3: gone during the upload after 7 of 18 bytes: it holds "
                                    "a partial setup; plug it in and save again") !=
                std::string::npos);
        QVERIFY(notice.DetailsNow);
        QCOMPARE(notice.DetailsNow(),
                 std::string("COM2: took all 18 bytes\n"
                             "COM3: gone during the upload after 7 of 18 bytes: it holds a "
                             "partial setup; plug it in and save again\n"
                             "COM5: took all 18 bytes"));
        QVERIFY(program.Form->Closed());
        QVERIFY(!program.Form->SaveResult().Uploads[1].Complete());
    }

    void receiversThatStopAcknowledgingAfterAnyByteEndTheRunAtTheLimit_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // A receiver per count of upload bytes it acknowledges, from the upload start
        // alone up to all but the last; sixteen ports run in one save.
        QTest::newRow("0..15") << 0 << 15;
        QTest::newRow("16..17") << 16 << 17;
    }
    void receiversThatStopAcknowledgingAfterAnyByteEndTheRunAtTheLimit() {
        QFETCH(int, first);
        QFETCH(int, last);
        QStringList args{"--listen-in", "5"};
        for (int count = first; count <= last; ++count)
            args << "--ack-limit" << QString::number(count) << Com(count - first + 1);
        TSimulator sim(args);
        QVERIFY(sim.Ready());
        TProgram program;
        QVERIFY(program.WaitForDevices(last - first + 1));

        const double clicked = program.SaveAndExit();

        std::string details;
        for (int count = first; count <= last; ++count) {
            const QString port = Com(count - first + 1);
            // Each acknowledge brought exactly one more byte, and nothing came after.
            QVERIFY(sim.WaitFor(port, "upload-incomplete"));
            QCOMPARE(UploadReceived(sim, port), UnchangedUpload(sim, port).left(count));
            QVERIFY(sim.Events(port, "byte").isEmpty());
            details += (details.empty() ? "" : "\n") + port.toStdString() + ": took " +
                       std::to_string(count) + " of its 18 bytes; it holds " +
                       (count == 0 ? "its old settings" : "a partial setup") +
                       "; check its line and save again";
        }
        EndedWithTheNotice(program, clicked, details);
    }

    void aPortFloodingNoiseKeepsMemoryFlatAndStopsNoOther() {
        constexpr long Flood = 64 << 20;
        // The flood starts once the window is up; COM5 replies while it lasts.
        TSimulator sim({"--listen-in", "5", "--receiver", "2", "COM2", "--delay", "1100",
                        "--receiver", "5", "COM5", "--delay", "1000", "--flood",
                        QString::number(Flood), "COM3"});
        QVERIFY(sim.Ready());
        TProgram program;
        QVERIFY(program.WaitForDevices(1));
        QVERIFY(QTest::qWaitForWindowExposed(program.Form.get()));
        QVERIFY(sim.Events("COM3", "flooded").isEmpty());
        const long before = ResidentBytes();

        long peak = before;
        QVERIFY(RunUntil(
            [&] {
                peak = std::max(peak, ResidentBytes());
                return !sim.Events("COM3", "flooded").isEmpty() && program.Devices() == 2;
            },
            60000));
        QTest::qWait(200);  // what the terminal still held
        peak = std::max(peak, ResidentBytes());
        QVERIFY2(peak - before < Flood / 8,
                 qPrintable(QString("grew by %1 kB").arg((peak - before) / 1024)));
        QCOMPARE(program.Form->Station().Link.Current[3].Found, uint8_t{0});

        program.SaveAndExit();
        for (const QString port : {"COM2", "COM5"})
            QCOMPARE(UploadReceived(sim, port), UnchangedUpload(sim, port));
        // The confirmation and the summary: nothing else.
        QCOMPARE(program.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
        QCOMPARE(program.Dialogs.size(), size_t{2});
        QVERIFY(program.Form->Closed());
    }

    void sixteenRepliesAtOnceEachSplitElsewhereAfterNoise() {
        // COMn replies in two pieces split after its n-th byte (from COM12 on, whole),
        // behind 7n bytes of noise; all at the same moment.
        QStringList args{"--listen-in", "5", "--reply-together", "--pause", "1000"};
        for (int n = 1; n <= PortCount; ++n)
            args << "--receiver" << HexDigit(n - 1) << "--noise" << QString::number(7 * n)
                 << "--split" << QString::number(std::min(n, 12)) << Com(n);
        TSimulator sim(args);
        QVERIFY(sim.Ready());
        // Without the read-back: a reply whose pieces come a second apart comes as
        // late after the upload, at the end of the read-back's time to answer, and
        // whether it counts would depend on the machine's load.
        TFormServices services = TProgram::MachineServices();
        services.ReadBackAfterUpload = false;
        TProgram program(services);

        // First pieces in, noise dropped: nobody registers on part of a reply.
        TReceiverLink& link = program.Form->Station().Link;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int n = 1; n <= 11; ++n) {
                    const QByteArray reply =
                        static_cast<char>(Acknowledge) + ReplyValues(sim, Com(n));
                    if (link.Current[n].LinkBuffer != reply.left(n).toStdString()) return false;
                }
                return true;
            },
            10000));
        for (int n = 1; n <= 11; ++n) QCOMPARE(link.Current[n].Found, uint8_t{0});

        QVERIFY(program.WaitForDevices(PortCount));
        program.SaveAndExit();
        for (int n = 1; n <= PortCount; ++n) {
            QCOMPARE(ReplyValues(sim, Com(n)).mid(4, 1), HexDigit(n - 1).toLatin1());
            QCOMPARE(UploadReceived(sim, Com(n)), UnchangedUpload(sim, Com(n)));
        }
        QCOMPARE(program.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedUncheckedNotice});
        QCOMPARE(program.Dialogs.size(), size_t{2});
        QVERIFY(program.Form->Closed());
    }
};

QTEST_MAIN(LineFaultTests)
#include "line_tests.moc"
