// The whole program in one process: the window on the real serial layer, over
// pseudo-terminals, with simulated receivers on the other side.
#include <deque>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "bytes.h"
#include "lastsetup.h"
#include "portlist.h"
#include "serialport.h"
#include "simulator.h"
#include "station.h"
#include "tempdir.h"
#include "winmorvenixform.h"

namespace {

// Checks complete runs by what arrives at the far end of the line: the bytes of each upload, the
// events the simulator noted, the last-setup file and the boxes shown. A test starts its simulator
// first, then the window through StartProgram, waits until the port selector holds the expected
// number of devices, and only then edits and leaves. The tests share the dialogs, the queue of
// answers and the hook onDialog, which init resets, so an answer has to be queued before the click
// that asks for it. The clock is fixed so that uploads can be compared byte for byte.
void FixedDate(TClockDate& d) {
    d = {2024, 11, 30, 6};
}
// Together with the fixed date this makes the compared uploads open with 9, 41, 5, 11, 30, 24:
// hour, minute, second, month, day and the year cut to two digits. The 0xFE separator follows.
void FixedTime(TClockTime& t) {
    t = {9, 41, 5, 0};
}

}  // namespace

class EndToEndTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TConfigHome> home;
    // Kept in the order shown, so after a save back() is the last box of the run, the summary or
    // the notice.
    std::vector<TDialogRequest> dialogs;
    std::deque<TAnswer> answers;
    // Called with each dialog as it is shown, before it is answered.
    std::function<void(const TDialogRequest&)> onDialog;

    // The window as the program's entry makes it, with a fixed clock and the
    // dialogs answered here.
    std::unique_ptr<TWinMorvenixForm> StartProgram(bool readBack = true) {
        TFormServices services;
        services.MakePort = [](const std::string& name) -> std::unique_ptr<TComPort> {
            return std::make_unique<TSerialPort>(name);
        };
        services.ListPorts = ListComPorts;
        services.LastSetupPath = LastSetupPath();
        services.Clock = TClock{FixedDate, FixedTime};
        services.ReadBackAfterUpload = readBack;
        services.AnswerDialog = [this](const TDialogRequest& request) {
            dialogs.push_back(request);
            if (onDialog) onDialog(request);
            // Only a question takes an answer from the queue. Error boxes and summaries get Ok and
            // leave the queue alone, so a box that comes up in between cannot use up the answer
            // meant for the next question.
            if (request.Kind != TDialogKind::Confirm || answers.empty()) return TAnswer::Ok;
            const TAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        };
        auto form = std::make_unique<TWinMorvenixForm>(std::move(services));
        form->show();
        return form;
    }

    static void WaitForDevices(TWinMorvenixForm& form, int count) {
        auto* ports = form.findChild<QComboBox*>("ComBox");
        // Polls with the event loop running, which the window needs to read the replies. A device
        // appears in the selector once it has registered, so the count tells when all of them can
        // be edited and saved.
        QTRY_COMPARE_WITH_TIMEOUT(ports->count(), count, 8000);
    }

    static void Click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    // The click returns after the whole save run, question and final box included, so Closed can
    // be checked at once. The Yes goes to the back of the queue, behind answers a test has queued
    // before.
    void SaveAndExit(TWinMorvenixForm& form) {
        answers.push_back(TAnswer::Yes);
        QTest::mouseClick(form.findChild<QPushButton*>("ExitSaveButton"), Qt::LeftButton);
        QVERIFY(form.Closed());
    }

private slots:
    void init() {
        home = std::make_unique<TConfigHome>();
        dialogs.clear();
        answers.clear();
        onDialog = nullptr;
        // Without this, Qt would ask the application to quit when a test closes its only window,
        // although more tests are to run.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanup() { home.reset(); }

    void startRegisterEditSave() {
        TSimulator sim({"--receiver", "3", "--handshake", "3", "COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 1);
        QCOMPARE(form->CurrentSlot(), uint8_t{3});
        QCOMPARE(form->findChild<QComboBox*>("ComboBoxHandShake")->currentText(),
                 QString("Contact Id"));

        Click(form->findChild<QCheckBox*>("ActiveBuzzer"));
        QTest::keyClick(form->findChild<QComboBox*>("ReceiverNumber"), Qt::Key_A);
        Click(form->findChild<QRadioButton*>("RadioButtonA685"));
        SaveAndExit(*form);

        // Clock, separator, ADEMCO 685 without heartbeat but with the buzzer, the
        // values; "(None)" goes back as a space.
        QCOMPARE(sim.Upload("COM3"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0x08, 0x04, 0x00, 0x00, 'A',
                                            '1', '2', 1, 3, ' ', 1}));
        // The question, then the summary that the save worked.
        QCOMPARE(dialogs.size(), size_t{2});
        QCOMPARE(dialogs.back().Text, std::string(TWinMorvenixForm::SavedNotice));

        // Begins with the initial values for all slots and changes slot 3 alone, so the comparison
        // of the whole file also shows that the other slots were written with their initial
        // values.
        TMorvenixTable expected;
        InitCurrentTable(expected);
        TMorvenix& saved = expected[3];
        saved.Found = 1;
        saved.DiscoveryOrder = 0;
        // The file keeps the option bytes as the receiver reported them, 0x84 and 0x04. The upload
        // above has 0x08 in the first place instead, because that byte is built anew from the
        // edited page.
        saved.OptionByte1 = 0x84;
        saved.OptionByte2 = 0x04;
        saved.ReceiverDigit = 'A';
        saved.HandshakeCode = 3;
        saved.ListenInDigit = ' ';
        saved.BuzzerActive = 1;
        saved.Heartbeat = 0;
        saved.SendDateTime = 0;
        QCOMPARE(ReadWholeFile(LastSetupPath()), WriteTable(expected));
    }

    void twoDevicesAndTheOneNeverShownSendsWhatItReported() {
        // COM5 answers late, so COM3 is the one shown.
        TSimulator sim({"--receiver", "3", "COM3", "--format", "surgard-datetime", "--receiver",
                        "5", "--rings", "4", "--delay", "700", "COM5"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        // Both have to be registered before the save, or COM5 would get no upload. Its page is
        // never opened, so its record is sent without passing through the controls, which is what
        // keeps the 0x00 near the end of its upload from becoming a space.
        WaitForDevices(*form, 2);
        QCOMPARE(form->findChild<QComboBox*>("ComBox")->itemText(0), QString("COM3"));
        SaveAndExit(*form);

        // Shown and collected: "(None)" is now a space.
        QCOMPARE(sim.Upload("COM3"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0x84, 0x04, 0x00, 0x00, '3',
                                            '1', '2', 1, 1, ' ', 1}));
        // Never shown: exactly what it reported.
        QCOMPARE(sim.Upload("COM5"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0x85, 0x04, 0x00, 0x00, '5',
                                            '1', '2', 1, 1, 0x00, 4}));
        QCOMPARE(sim.Events("COM3", "start").size(), qsizetype{1});
        QCOMPARE(sim.Events("COM5", "start").size(), qsizetype{1});
    }

    void theSaveQuestionShowsWhatEachReceiverGetsAndNoKeepsItAll() {
        TSimulator sim({"--receiver", "3", "COM3", "--receiver", "5", "--delay", "700", "COM5"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 2);
        QTest::mouseClick(form->findChild<QPushButton*>("CWSettingButton"), Qt::LeftButton);
        // The first click takes the No and must leave the window open and the receivers untouched.
        // SaveAndExit adds another Yes, but its question takes the one queued here.
        answers = {TAnswer::No, TAnswer::Yes};
        QTest::mouseClick(form->findChild<QPushButton*>("ExitSaveButton"), Qt::LeftButton);
        QVERIFY(!form->Closed());
        QCOMPARE(sim.Events({}, "start").size(), qsizetype{0});
        SaveAndExit(*form);

        // The preset changes the shown device, COM3, and leaves COM5 alone. The upload below
        // carries the same changes: receiver '3' to '1', acknowledge delay 1 to 4, handshake 1 to
        // 3 and the option bytes 0x84 and 0x04 to 0xB5 and 0x34. The listen-in digit also goes
        // from 0x00 to a space, which is not listed as a change, since both stand for "(None)".
        const std::string expected =
            "COM3: Receiver number 3 → 1; Caller ID to PC off → on; Caller ID for all events off "
            "→ on; Start handshake with 1400 Hz → Contact Id; Acknowledge delay 1 → 4; Output To "
            "PC format KOVA → Sur-Gard (Radionics 6500) + Send Date & Time; Send year off → on; "
            "Compress Extended off → on\nCOM5: no change";
        QCOMPARE(dialogs.size(), size_t{3});  // No, Yes, and the summary
        QCOMPARE(dialogs[0].Details, expected);
        QCOMPARE(dialogs[1].Details, expected);
        QCOMPARE(dialogs[2].Text, std::string(TWinMorvenixForm::SavedNotice));
        // What the first answer left alone goes out as it stood.
        QCOMPARE(sim.Upload("COM3"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0xB5, 0x34, 0x00, 0x00, '1',
                                            '1', '2', 4, 3, ' ', 1}));
        QCOMPARE(sim.Upload("COM5"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0x84, 0x04, 0x00, 0x00, '5',
                                            '1', '2', 1, 1, 0x00, 1}));
    }

    void restoreBringsBackTheLastRunsSettings() {
        {
            // The first run has its own scope, so its window and simulator are gone before the
            // second run uses COM3 again. The home directory stays, and with it the file that
            // Restore reads.
            TSimulator sim({"--receiver", "3", "COM3"});
            QVERIFY(sim.Ready());
            auto form = StartProgram();
            WaitForDevices(*form, 1);
            QVERIFY(!form->findChild<QPushButton*>("FileButton")->isEnabled());
            Click(form->findChild<QRadioButton*>("RadioButtonRad6500"));
            QTest::keyClick(form->findChild<QComboBox*>("ReceiverNumber"), Qt::Key_C);
            SaveAndExit(*form);
            sim.Upload("COM3");
        }
        TSimulator sim({"--receiver", "3", "COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 1);
        auto* restore = form->findChild<QPushButton*>("FileButton");
        QVERIFY(restore->isEnabled());
        // The new simulator reports the KOVA format again, so the change to Radionics 6500 and to
        // C after the click can come only from the file.
        QVERIFY(form->findChild<QRadioButton*>("RadioButtonKova")->isChecked());
        QTest::mouseClick(restore, Qt::LeftButton);
        QVERIFY(form->findChild<QRadioButton*>("RadioButtonRad6500")->isChecked());
        QCOMPARE(form->findChild<QComboBox*>("ReceiverNumber")->currentText(), QString("C"));
        QCOMPARE(form->Station().Link.Current[3].SurGard, uint8_t{1});
        QCOMPARE(form->Station().Link.Current[3].Found, uint8_t{1});
    }

    void exitWithoutSavingSendsAndWritesNothing() {
        TSimulator sim({"COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 1);
        answers.push_back(TAnswer::Yes);
        QTest::mouseClick(form->findChild<QPushButton*>("NoSaveExit"), Qt::LeftButton);
        QVERIFY(form->Closed());
        // Destroys the window before the wait, so that anything its destruction might send is
        // counted as well.
        form.reset();
        QTest::qWait(300);  // anything sent would have reached the simulator by now
        for (const char* kind : {"start", "byte", "upload", "reset"})
            QVERIFY2(sim.Events({}, kind).isEmpty(), kind);
        QVERIFY(!QFile::exists(QString::fromStdString(LastSetupPath())));
    }

    void aDeviceThatStopsAcknowledgingGivesTheNoticeAfterTenSeconds() {
        // Four bytes are acknowledged and then no more, so the upload of 18 bytes cannot finish.
        // The save run gives up by itself and still closes the window, which SaveAndExit checks.
        TSimulator sim({"--ack-limit", "4", "COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 1);
        SaveAndExit(*form);
        QCOMPARE(dialogs.back().Kind, TDialogKind::Message);
        QCOMPARE(dialogs.back().Text, std::string("Some Morvenix Not Found"));
        QVERIFY(sim.Events("COM3", "upload").isEmpty());
    }

    void aLateAcknowledgeWaitingOnTheLineIsNotReadAsTheReply() {
        TSimulator sim({"--waiting", "06", "--receiver", "3", "--line1", "5", "COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 1);
        // Had the waiting 06 been taken for the start of the reply, the values after it would be
        // out of place. Three fields of the reply are compared for that reason, and the upload
        // then has to carry the same 3 and 5.
        QCOMPARE(form->findChild<QComboBox*>("ReceiverNumber")->currentText(), QString("3"));
        QCOMPARE(form->findChild<QComboBox*>("LineOneNumber")->currentText(), QString("5"));
        QCOMPARE(form->Station().Link.Current[3].OptionByte1, uint8_t{0x84});
        SaveAndExit(*form);
        QCOMPARE(sim.Upload("COM3"), Bytes({9, 41, 5, 11, 30, 24, 0xFE, 0x84, 0x04, 0x00, 0x00, '3',
                                            '5', '2', 1, 1, ' ', 1}));
    }

    // After its upload each receiver is asked again; what it reports decides. A
    // reply that does not match is asked for once more before it counts.
    void theReadBackTellsWhatEachReceiverHolds_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<TReadBackOutcome>("outcome");
        // The probe makes one request and the read-back at least one more, so a match at the first
        // try gives 2. A mismatch or silence leads to a second try and gives 3; with the read-back
        // turned off it stays at 1.
        QTest::addColumn<qsizetype>("requests");  // the probe's included
        QTest::addColumn<QString>("notice");      // the details of the box after the run
        // Not the same as a third request: a silent or busy receiver is asked twice too, but no
        // reply came that could fail to match, so the value is false there.
        QTest::addColumn<bool>("askedAgain");     // a reply came that did not match
        using O = TReadBackOutcome;
        QTest::newRow("holds it") << QStringList{"--rings", "3"} << true << O::Verified
                                  << qsizetype{2} << QString() << false;
        // The simulator counts the values after the 0xFE separator from 1 and stores the chosen
        // one too high by one. The number of rings is the eleventh, so 3 comes back as 4; option
        // byte 2 is the second, so 0x04 comes back as 0x05.
        QTest::newRow("one field wrong")
            << QStringList{"--rings", "3", "--store-wrong", "11"} << true << O::Differs
            << qsizetype{3}
            << "COM3: differs: Number of ring 3 \u2192 reports 4; save again; if it keeps "
               "differing, check the receiver"
            << true;
        // A bit the page does not show: P2 0x04 stored as 0x05.
        QTest::newRow("the unused bit of option byte 2 set")
            << QStringList{"--store-wrong", "2"} << true << O::Differs << qsizetype{3}
            << "COM3: differs: Option byte 2 bit 0x01 0 \u2192 reports 1; save again; if it keeps "
               "differing, check the receiver"
            << true;
        // The first reply is spoilt by the byte ahead of it and counts as a mismatch; the second
        // matches, so the outcome is Verified and no notice appears.
        QTest::newRow("a late acknowledge ahead of the reply")
            << QStringList{"--late-ack"} << true << O::Verified << qsizetype{3} << QString()
            << true;
        // The settle time of a quarter of a second is longer than the 100 ms, so the first request
        // is already answered.
        QTest::newRow("needs 100 ms to store") << QStringList{"--store-time", "100"} << true
                                               << O::Verified << qsizetype{2} << QString() << false;
        // The first request comes well within its store time (the settle time is a
        // quarter of a second), the second well past it: a busy machine moves neither.
        QTest::newRow("busy storing at first") << QStringList{"--store-time", "700"} << true
                                               << O::Verified << qsizetype{3} << QString() << false;
        // Well within the bounds on the pauses and on the whole reply.
        QTest::newRow("a reply in pieces 1.2 s apart")
            << QStringList{"--split", "4,4", "--pause", "1200"} << true << O::Verified
            << qsizetype{2} << QString() << false;
        QTest::newRow("silent after its upload")
            << QStringList{"--silent-after-upload"} << true << O::NoAnswer << qsizetype{3}
            << "COM3: no answer to the read-back; check its line and save again; a receiver that "
               "cannot answer right after an upload is saved with --no-read-back"
            << false;
        // The receiver would not answer, but nobody asks, so the silence goes unnoticed and the
        // outcome is Off instead of NoAnswer.
        QTest::newRow("turned off") << QStringList{"--silent-after-upload"} << false << O::Off
                                    << qsizetype{1} << QString() << false;
    }
    void theReadBackTellsWhatEachReceiverHolds() {
        QFETCH(QStringList, options);
        QFETCH(bool, readBack);
        QFETCH(TReadBackOutcome, outcome);
        QFETCH(qsizetype, requests);
        QFETCH(QString, notice);
        QFETCH(bool, askedAgain);
        TSimulator sim(options + QStringList{"COM3"});
        QVERIFY(sim.Ready());
        auto form = StartProgram(readBack);
        WaitForDevices(*form, 1);
        SaveAndExit(*form);
        QCOMPARE(form->SaveResult().Uploads.size(), size_t{1});
        const TUploadResult& upload = form->SaveResult().Uploads.front();
        // Complete speaks of the bytes taken, not of the read-back, so it holds even in the rows
        // that end in Differs or NoAnswer.
        QVERIFY(upload.Complete());
        QCOMPARE(upload.ReadBack, outcome);
        QCOMPARE(upload.ReadBackEarlier.empty(), !askedAgain);
        QTest::qWait(200);  // a request sent would have reached the simulator by now
        QCOMPARE(sim.Events("COM3", "request").size(), requests);
        // The notice where it does not hold what it was sent; else the summary.
        QVERIFY(!dialogs.empty() && dialogs.back().Kind == TDialogKind::Message);
        if (!notice.isEmpty()) {
            QCOMPARE(dialogs.back().Text,
                     std::string("Some Morvenix did not report back the settings sent"));
            QCOMPARE(QString::fromStdString(dialogs.back().Details), notice);
        } else {
            QCOMPARE(dialogs.back().Text,
                     std::string(readBack ? TWinMorvenixForm::SavedNotice
                                          : TWinMorvenixForm::SavedUncheckedNotice));
            QCOMPARE(dialogs.back().Details,
                     std::string(readBack ? "COM3: took all 18 bytes and reported them back"
                                          : "COM3: took all 18 bytes; not read back (turned off)"));
        }
    }

    // A receiver gone before the save fails its upload start; the others have
    // started theirs before the box is shown, and the notice names every receiver.
    void aFailedUploadStartHoldsNoOtherUploadBack() {
        // Two simulators instead of one with two ports, so that COM3's can be stopped while COM5's
        // goes on answering.
        TSimulator gone({"--receiver", "3", "COM3"});
        TSimulator kept({"--receiver", "5", "--delay", "500", "COM5"});
        QVERIFY(gone.Ready() && kept.Ready());
        auto form = StartProgram();
        WaitForDevices(*form, 2);
        gone.Stop();
        QTest::qWait(100);
        // Stays at -1 if no error box comes. The hook writes it at the first such box only, so the
        // 1 expected below means that COM5's upload was already under way while that box was open.
        int uploadingAtTheBox = -1;
        onDialog = [&](const TDialogRequest& request) {
            if (request.Kind == TDialogKind::Error && uploadingAtTheBox < 0)
                uploadingAtTheBox = form->Station().Link.Current[5].Uploading;
        };
        SaveAndExit(*form);
        QCOMPARE(uploadingAtTheBox, 1);
        QCOMPARE(
            std::count_if(dialogs.begin(), dialogs.end(),
                          [](const TDialogRequest& d) { return d.Kind == TDialogKind::Error; }),
            1l);
        QCOMPARE(kept.Upload("COM5").size(), size_t{18});
        QCOMPARE(dialogs.back().Text, std::string("Some Morvenix Not Found"));
        // The dot does not match a line break, so COM3's reason has to fit on one line and COM5's
        // line has to follow directly. The closing $ lets nothing come after "took all 18 bytes",
        // so the read-back is not mentioned there.
        QVERIFY2(QString::fromStdString(dialogs.back().Details)
                     .contains(QRegularExpression("^COM3: could not be reached: .*\nCOM5: took "
                                                  "all 18 bytes$")),
                 dialogs.back().Details.c_str());
    }
};

QTEST_MAIN(EndToEndTests)
#include "e2e_tests.moc"
