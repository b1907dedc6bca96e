// "Save settings and exit" on fake devices that acknowledge like real ones.
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "bytes.h"
#include "controls.h"
#include "formfixture.h"
#include "lastsetup.h"
#include "readbackrun.h"
#include "station.h"

namespace {

// What a port was sent from the upload start on.
// Calls back for every event of one type that reaches an object.
class TEventRecorder : public QObject {
public:
    TEventRecorder(QObject* target, QEvent::Type type, std::function<void()> seen)
        : type_(type), seen_(std::move(seen)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) seen_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

}  // namespace

class SaveRunTests : public QObject {
    Q_OBJECT

    static void Save(TFormFixture& f) {
        f.Answers.push_back(TAnswer::Yes);
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
    }

private slots:
    void oneDeviceGetsItsUploadAndTheWindowCloses() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        ClickBox(f.Control<QCheckBox>("ActiveBuzzer"));

        // What the window shows while the run is under way.
        QStringList shownWhileSaving;
        QTimer::singleShot(0, f.Form.get(), [&] {
            for (QWidget* w : f.Form->findChildren<QWidget*>())
                if (w->parentWidget()->objectName() == "Client" && !w->isHidden())
                    shownWhileSaving << w->objectName();
        });
        Save(f);

        QCOMPARE(f.Texts(TDialogKind::Confirm), std::vector<std::string>{"Save settings and exit"});
        // No notice but the summary, which closes itself.
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
        QCOMPARE(f.Dialogs.back().Details,
                 std::string("COM5: took all 18 bytes and reported them back"));
        QCOMPARE(f.Dialogs.back().ClosesAfterMs, TWinMorvenixForm::SavedNoticeMs);
        QVERIFY(f.Form->Closed());
        shownWhileSaving.sort();
        QCOMPARE(shownWhileSaving, (QStringList{"DownLoadFirmwateProgress", "SavingLabel"}));
        QCOMPARE(Upload(f.Port(5)), Bytes({0xFA, 14, 7, 9, 3, 5, 9, 0xFE, 0x8C, 0x04, 0x00, 0x00,
                                           '3', '1', '2', 2, 3, 'A', 4}));
        auto* bar = f.Control<QProgressBar>("DownLoadFirmwateProgress");
        QCOMPARE(bar->maximum(), 18);
        QCOMPARE(bar->value(), 18);
        QVERIFY(!f.Port(5).Connected());

        // The file holds the collected page, before the upload's rewrites.
        TMorvenixTable expected;
        InitCurrentTable(expected);
        expected[5] = f.Form->Station().Link.Undo[5];
        expected[5].BuzzerActive = 1;
        QCOMPARE(ReadWholeFile(f.dir / "Morvenix.cfg"), WriteTable(expected));
    }

    // The bar's value follows every byte; its painting waits for its interval, and
    // the last paint before the window closes shows the whole upload.
    void theBarCountsEveryByteAndEndsPaintedFull_data() {
        QTest::addColumn<int>("intervalMs");  // -1: as the window sets it
        QTest::newRow("no interval") << 0;
        QTest::newRow("the window's interval") << -1;
        QTest::newRow("an interval longer than the run") << 600000;
    }
    void theBarCountsEveryByteAndEndsPaintedFull() {
        QFETCH(int, intervalMs);
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        auto* bar = f.Control<QProgressBar>("DownLoadFirmwateProgress");
        if (intervalMs >= 0)
            f.Form->findChild<TPacedPaint*>("ProgressPainting")->SetInterval(intervalMs);
        // The saving display holds the bar's paints until it is painted itself.
        if (intervalMs == 0) f.Form->findChild<TPacedPaint*>("SavingDisplay")->SetInterval(0);
        QList<int> values, painted;
        const std::function<void()> step = f.Form->Station().Link.UploadByteSent;
        f.Form->Station().Link.UploadByteSent = [&] {
            step();
            values << bar->value();
        };
        TEventRecorder paints(bar, QEvent::Paint, [&] { painted << bar->value(); });
        Save(f);

        QVERIFY(f.Form->Closed());
        QList<int> everyByte;
        for (int n = 1; n <= UploadLength; ++n) everyByte << n;
        QCOMPARE(values, everyByte);
        QVERIFY(!painted.isEmpty());
        QCOMPARE(painted.back(), UploadLength);
        // Without an interval the bar is painted while the run goes on; under one
        // longer than the run, hardly before its end.
        if (intervalMs == 0) QVERIFY(painted.front() < UploadLength);
        if (intervalMs > 60000) QVERIFY(painted.size() <= 2);
    }

    // The upload start and the first upload byte go out before the saving display
    // is painted: a receiver that answers at once must not wait for the paint.
    void theFirstBytesGoOutBeforeTheSavingDisplayIsPainted() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        f.Port(5).Sent.clear();
        std::string sentAtFirstPaint;
        bool painted = false;
        TEventRecorder paints(f.Control<QLabel>("SavingLabel"), QEvent::Paint, [&] {
            if (!painted) sentAtFirstPaint = f.Port(5).Sent;
            painted = true;
        });
        Save(f);
        QVERIFY(f.Form->Closed());
        QVERIFY(painted);
        QVERIFY2(sentAtFirstPaint.size() >= 2 && sentAtFirstPaint[0] == '\xFA',
                 QByteArray::fromStdString(sentAtFirstPaint).toHex().constData());
    }

    void twoDevicesStartTogetherAndTheOneNeverShownSendsWhatItReported() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, SurGardReply);
        f.Port(2).Acknowledges = true;
        f.Port(5).Acknowledges = true;
        f.SentLog.clear();
        Save(f);

        QVERIFY(f.Form->Closed());
        QCOMPARE(f.SentLog.substr(0, 20), std::string("COM2:250 COM5:250 CO"));
        QCOMPARE(Upload(f.Port(2)).size(), size_t{19});
        // Sur-Gard with caller ID to PC goes out as bits 0x30 of the second option byte.
        QCOMPARE(Upload(f.Port(5)), Bytes({0xFA, 14, 7, 9, 3, 5, 9, 0xFE, 0x0D, 0x34, 0x01, 0x00,
                                           '7', '5', '6', 9, 6, ' ', 5}));
        auto* bar = f.Control<QProgressBar>("DownLoadFirmwateProgress");
        QCOMPARE(bar->maximum(), 2 * UploadLength);
        QCOMPARE(bar->value(), 2 * UploadLength);
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::SavedNotice});
    }

    // The bar counts what the receivers acknowledged, all of them: one that stops
    // part-way keeps it short of full, however far the others got.
    void theBarIsFullOnlyWhenEveryReceiverHasAcknowledgedItAll() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, KovaReply);
        f.Port(2).Acknowledges = true;
        f.Port(5).Acknowledges = true;
        Sim::TDeviceSettings stuck = Sim::FactoryDevice();
        stuck.ackLimit = 6;  // the upload start and U1..U5
        f.Port(5).SetDevice(stuck);
        f.Form->findChild<QTimer*>("ExitTimer")->setInterval(1000);  // COM2 is done long before
        auto* bar = f.Control<QProgressBar>("DownLoadFirmwateProgress");
        int atTheLimit = -1, maximum = -1;
        f.WhileAsked = [&](const TDialogRequest& request) {
            if (request.Text != "Some Morvenix Not Found") return;
            atTheLimit = bar->value();
            maximum = bar->maximum();
        };
        Save(f);
        QCOMPARE(maximum, 2 * UploadLength);
        QCOMPARE(atTheLimit, UploadLength + 6);
    }

    // Past the last acknowledge the run still waits for the read-back: the window
    // says for which receivers, beneath the full bar, until it ends.
    void theReadBackIsShownUntilItEnds() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        Sim::TDeviceSettings silent = Sim::FactoryDevice();
        silent.silentAfterUpload = true;
        f.Port(5).SetDevice(silent);
        auto* bar = f.Control<QProgressBar>("DownLoadFirmwateProgress");
        auto* label = f.Control<QLabel>("ReadBackLabel");
        QStringList seen;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            if (!label->isHidden() && !seen.contains(label->text())) seen << label->text();
            QVERIFY(label->isHidden() || bar->value() == bar->maximum());
        });
        look.start(5);
        Save(f);
        QVERIFY(f.Form->Closed());
        QCOMPARE(seen, QStringList{"Reading the settings back: waiting for COM5"});
        QVERIFY(label->isHidden());
    }

    // A receiver whose device went before the save is listed as gone and sent
    // nothing; with changes made for it, the run says it did not get them.
    void aGoneReceiverIsListedAndSentNothing_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("no change") << false;
        QTest::newRow("a change on its page") << true;
    }
    void aGoneReceiverIsListedAndSentNothing() {
        QFETCH(bool, changed);
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        if (changed) ClickBox(f.Control<QCheckBox>("ActiveBuzzer"));
        QVERIFY(f.Form->ReceiverGone(2));
        QCOMPARE(f.Control<QComboBox>("ComBox")->itemText(0), QString("COM2 gone"));
        auto* state = f.Control<QLabel>("PortStateLabel");
        QVERIFY(!state->isHidden());
        QCOMPARE(state->text(), QString("gone: nothing is sent to it"));
        const std::string sentBefore = f.Port(2).Sent;
        Save(f);

        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Dialogs.front().Details,
                 std::string("COM2: gone, nothing is sent to it") +
                     (changed ? "; its changes are not sent: Active buzzer off → on" : "") +
                     "\nCOM5: no change");
        QCOMPARE(f.Port(2).Sent, sentBefore);
        QCOMPARE(Upload(f.Port(5)).size(), size_t{19});
        const TUploadResult& gone = f.Form->SaveResult().Uploads.front();
        QVERIFY(gone.Gone && !gone.Started);
        QCOMPARE(gone.Short(), changed);
        // Without changes it holds what it reported: the save worked all the same.
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{changed ? "Some Morvenix Not Found"
                                                  : TWinMorvenixForm::SavedNotice});
        QCOMPARE(f.Dialogs.back().Details,
                 changed ? std::string("COM2: gone before the save: nothing was sent to it; plug "
                                       "it in and save again to give it its changes\n"
                                       "COM5: took all 18 bytes")
                         : std::string("COM2: gone before the save: nothing was sent to it; it "
                                       "keeps what it reported\n"
                                       "COM5: took all 18 bytes and reported them back"));
    }

    // A receiver that answers on a gone one's port is known by its reply: the same
    // one keeps its page and the edits made on it; another is shown as it reports,
    // with nothing of the one before, and "Undo" goes back to what it reported.
    void aReceiverBackOnAGonePortIsToldApartByItsReply_data() {
        QTest::addColumn<bool>("same");
        QTest::newRow("the one that left") << true;
        QTest::newRow("another") << false;
    }
    void aReceiverBackOnAGonePortIsToldApartByItsReply() {
        QFETCH(bool, same);
        TFormFixture f;
        f.Register(5, KovaReply);
        ClickBox(f.Control<QCheckBox>("ActiveBuzzer"));
        QVERIFY(f.Form->ReceiverGone(5));
        f.Form->Station().Link.Probe(f.Port(5));
        // Receiver 9 with two rings, where the one that left was receiver 3 with four.
        const std::string other = Reply(0x84, 0x04, 0x00, '9', '1', '2', 2, 3, 'A', 2);
        f.Port(5).Deliver(same ? KovaReply : other);

        QVERIFY(!f.Form->Station().Link.Gone[5]);
        QCOMPARE(f.Control<QComboBox>("ComBox")->itemText(0), QString("COM5"));
        QCOMPARE(f.Control<QComboBox>("ComBox")->count(), 1);
        auto* state = f.Control<QLabel>("PortStateLabel");
        QCOMPARE(state->isHidden(), same);
        const std::vector<TWinMorvenixForm::TReceiverChanges> changes = f.Form->PendingChanges();
        QCOMPARE(changes.size(), size_t{1});
        if (same) {
            QVERIFY(f.Control<QCheckBox>("ActiveBuzzer")->isChecked());
            QCOMPARE(changes[0].Changes, std::string("Active buzzer off → on"));
        } else {
            QCOMPARE(state->text(), QString("another receiver: shown as it reports"));
            QVERIFY(!f.Control<QCheckBox>("ActiveBuzzer")->isChecked());
            QCOMPARE(f.Control<QComboBox>("ReceiverNumber")->currentText(), QString("9"));
            QCOMPARE(f.Control<QComboBox>("ComboNbRing")->currentText(), QString("2"));
            QCOMPARE(changes[0].Changes, std::string("no change"));
            QTest::mouseClick(f.Control<QPushButton>("CWSettingButton"), Qt::LeftButton);
            QTest::mouseClick(f.Control<QPushButton>("UndoButton"), Qt::LeftButton);
            QCOMPARE(f.Control<QComboBox>("ReceiverNumber")->currentText(), QString("9"));
            QCOMPARE(f.Form->PendingChanges()[0].Changes, std::string("no change"));
        }
    }

    void onlyYesSaves_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(TAnswer::No);
        QTest::newRow("close box") << int(TAnswer::Closed);
    }
    void onlyYesSaves() {
        QFETCH(int, answer);
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        ClickBox(f.Control<QCheckBox>("ActiveBuzzer"));
        f.Answers.push_back(static_cast<TAnswer>(answer));
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);

        QVERIFY(!f.Form->Closed());
        QVERIFY(!f.Form->SaveRunning());
        QCOMPARE(Upload(f.Port(5)), std::string());
        QVERIFY(!QFile::exists(QString::fromStdString(f.dir / "Morvenix.cfg")));
        // Not even collected: the edit is on the page only.
        QCOMPARE(f.Form->Station().Link.Current[5].BuzzerActive, uint8_t{0});
        QVERIFY(f.Control<QCheckBox>("ActiveBuzzer")->isChecked());
        QVERIFY(!f.Control<QWidget>("ExitSaveButton")->isHidden());
    }

    void aSilentDeviceEndsTheRunWithTheNotice() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Form->findChild<QTimer*>("ExitTimer")
            ->setInterval(20);  // the 10 s limit is waited for end to end
        Save(f);
        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QCOMPARE(f.Dialogs.back().Title, std::string("Winmorvenix"));
        QCOMPARE(Upload(f.Port(5)), std::string("\xFA"));
        QVERIFY(!f.Form->findChild<QTimer*>("ExitTimer")->isActive());
    }

    // The limit is for the uploads: a read-back under way when it runs out has a
    // limit of its own, and nothing was "not found".
    void theTenSecondLimitDuringTheReadBackShowsNoNotice() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        Sim::TDeviceSettings silent = Sim::FactoryDevice();
        silent.silentAfterUpload = true;
        f.Port(5).SetDevice(silent);
        f.Form->findChild<QTimer*>("ExitTimer")->setInterval(TReadBackRun::SettleMs + 100);
        Save(f);
        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{TWinMorvenixForm::NotConfirmedNotice});
        QCOMPARE(f.Dialogs.back().Details,
                 std::string("COM5: no answer to the read-back; check its line and save again; a "
                             "receiver that cannot answer right after an upload is saved with "
                             "--no-read-back"));
        QCOMPARE(f.Port(5).Sent.substr(Upload(f.Port(5)).size() + f.Port(5).Sent.find('\xFA')),
                 std::string("\xFD\xFD"));
    }

    void aDeviceThatCannotStartItsUploadIsSkipped() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, KovaReply);
        f.Port(2).FailTransmit = true;
        f.Port(5).Acknowledges = true;
        Save(f);

        QVERIFY(f.Form->Closed());
        std::vector<TDialogKind> kinds;
        for (const TDialogRequest& d : f.Dialogs) kinds.push_back(d.Kind);
        QCOMPARE(kinds, (std::vector<TDialogKind>{TDialogKind::Confirm, TDialogKind::Error,
                                                  TDialogKind::Message}));
        QCOMPARE(f.Texts(TDialogKind::Error),
                 std::vector<std::string>{Shown(SerialErrorText(SerialOperation::Transmit, 31))});
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QCOMPARE(Upload(f.Port(5)).size(), size_t{19});
        QCOMPARE(f.Form->Station().Link.Current[2].Uploading, uint8_t{0});
        QCOMPARE(f.Form->Station().Link.PendingUploads, int8_t{0});
    }

    void aReplyDuringTheRunRegistersNothingAndNoSecondRunStarts() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        QTimer::singleShot(0, f.Form.get(), [&] {
            f.Port(7).Deliver(SurGardReply);
            f.Form->ExitSaveButtonClick();
        });
        Save(f);

        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Texts(TDialogKind::Confirm).size(), size_t{1});
        QCOMPARE(f.Form->Station().Link.Current[7].Found, uint8_t{0});
        QCOMPARE(f.Control<QComboBox>("ComBox")->count(), 1);
        QVERIFY(f.Control<QWidget>("SetupBox")->isHidden());
        QCOMPARE(Upload(f.Port(7)), std::string());
        QCOMPARE(Upload(f.Port(5)).size(), size_t{19});
    }

    // A close command, or a request to end from outside (a signal), waits for the
    // run to end by itself; after the request no box waits for an answer.
    void anEndDuringTheRunWaitsForIt_data() {
        QTest::addColumn<bool>("fromOutside");
        QTest::addColumn<bool>("acknowledges");
        QTest::addColumn<int>("notices");
        QTest::newRow("close, uploads finish") << false << true << 1;  // the summary
        QTest::newRow("close, the 10-second limit") << false << false << 1;
        QTest::newRow("signal, the 10-second limit") << true << false << 0;
    }
    void anEndDuringTheRunWaitsForIt() {
        QFETCH(bool, fromOutside);
        QFETCH(bool, acknowledges);
        QFETCH(int, notices);
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = acknowledges;
        if (!acknowledges) f.Form->findChild<QTimer*>("ExitTimer")->setInterval(20);
        bool closedAtOnce = true;
        QTimer::singleShot(0, f.Form.get(), [&] {
            fromOutside ? f.Form->EndWhenSafe() : void(f.Form->close());
            closedAtOnce = f.Form->Closed();
        });
        Save(f);
        QVERIFY(!closedAtOnce);
        QVERIFY(f.Form->Closed());
        QCOMPARE(Upload(f.Port(5)).size(), acknowledges ? size_t{19} : size_t{1});
        QCOMPARE(f.Texts(TDialogKind::Message).size(), size_t(notices));
        QVERIFY(f.Form->SaveResult().Saved);
    }

    // The search giving up while the run has hidden the settings: the label is for
    // "no device registered", and one is.
    void theSearchTimerDuringTheRunShowsNothing() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Form->findChild<QTimer*>("ExitTimer")->setInterval(20);
        QTimer::singleShot(0, f.Form.get(), [&] { f.Form->NotFoundTimerTimer(); });
        Save(f);
        QVERIFY(f.Form->Closed());
        QVERIFY(f.Control<QLabel>("NotFoundLabel")->isHidden());
    }

    // Past the limit the uploads go on behind the notice: its lines follow them, so
    // that what the operator last reads is what the receivers hold.
    void theLimitsNoticeFollowsUploadsThatEndBehindIt() {
        TFormFixture f;
        Sim::TDeviceSettings slow = Sim::FactoryDevice();
        slow.ackWaitMs = 60;  // 18 acknowledges: far past the limit below
        for (int n : {2, 5}) {
            f.Register(n, KovaReply);
            f.Port(n).Acknowledges = true;
            f.Port(n).SetDevice(slow);
        }
        f.Form->findChild<QTimer*>("ExitTimer")->setInterval(300);
        std::string atTheLimit, later;
        f.WhileAsked = [&](const TDialogRequest& request) {
            if (request.Text != "Some Morvenix Not Found") return;
            QVERIFY(request.DetailsNow);
            atTheLimit = request.DetailsNow();
            QVERIFY(QTest::qWaitFor(
                [&] { return request.DetailsNow().find("of its") == std::string::npos; }, 20000));
            later = request.DetailsNow();
        };
        Save(f);
        QVERIFY2(atTheLimit.find("COM2: took ") == 0 &&
                     atTheLimit.find(" of its 18 bytes; it holds a partial setup; check its line "
                                     "and save again\nCOM5: took ") != std::string::npos,
                 atTheLimit.c_str());
        QCOMPARE(later, std::string("Every receiver has taken its whole upload since the time ran "
                                    "out.\nCOM2: took all 18 bytes\nCOM5: took all 18 bytes"));
        for (const TUploadResult& upload : f.Form->SaveResult().Uploads)
            QVERIFY(upload.Complete() && upload.ReadBack == TReadBackOutcome::Verified);
    }

    // With every receiver gone a save sends nothing: the question says so first,
    // the last-setup file keeps the setup last sent, and the run does not read as
    // a save that went through.
    void aSaveWithEveryReceiverGoneSendsNothingAndSaysSo() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, KovaReply);
        QVERIFY(f.Form->ReceiverGone(2));
        QVERIFY(f.Form->ReceiverGone(5));
        QVERIFY(!std::filesystem::exists(f.dir / "Morvenix.cfg"));
        Save(f);
        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Dialogs.front().Details,
                 std::string(TWinMorvenixForm::NothingToSendLine) +
                     "\nCOM2: gone, nothing is sent to it\nCOM5: gone, nothing is sent to it");
        QVERIFY(!std::filesystem::exists(f.dir / "Morvenix.cfg"));
        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QCOMPARE(f.Texts(TDialogKind::Error), std::vector<std::string>{});
        const TSaveResult& result = f.Form->SaveResult();
        QVERIFY(result.FileKept && !result.FileWritten && result.NothingToSend());
    }

    // A value the page has no entry for is sent back as the receiver reported it,
    // and the question says it is kept.
    void aByteThePageCannotShowGoesBackAsReported() {
        TFormFixture f;
        f.Register(5, Reply(0x84, 0x04, 0x00, '3', '1', '2', 10, 9, 'A', 7));
        f.Port(5).Acknowledges = true;
        QCOMPARE(f.Control<QComboBox>("ComboNbRing")->currentIndex(), -1);
        ClickBox(f.Control<QCheckBox>("ActiveBuzzer"));
        Save(f);
        QVERIFY(f.Form->Closed());
        QCOMPARE(f.Dialogs.front().Details,
                 std::string("COM5: Active buzzer off \u2192 on; Start handshake with not shown "
                             "by the page: kept as 0x09; Acknowledge delay not shown by the "
                             "page: kept as 0x0A; Number of ring not shown by the page: kept as "
                             "0x07"));
        QCOMPARE(Upload(f.Port(5)).substr(12), Bytes({'3', '1', '2', 10, 9, 'A', 7}));
    }

    // What each receiver took, beneath the notice's fixed text, and the facts the
    // program's exit status is made from.
    void theNoticeSaysWhatEachReceiverTook() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(3, KovaReply);
        f.Register(5, SurGardReply);
        f.Port(2).FailTransmit = true;
        f.Port(5).Acknowledges = true;
        f.Form->findChild<QTimer*>("ExitTimer")
            ->setInterval(1000);  // COM5's upload is done long before
        Save(f);

        QCOMPARE(f.Texts(TDialogKind::Message),
                 std::vector<std::string>{"Some Morvenix Not Found"});
        QCOMPARE(f.Dialogs.back().Details,
                 "COM2: could not be reached: " + SerialErrorText(SerialOperation::Transmit, 31) +
                     "; check its line and save again\nCOM3: took 0 of its 18 bytes; it holds its "
                     "old settings; check its line and save again\nCOM5: took all 18 bytes");
        const TSaveResult& result = f.Form->SaveResult();
        QVERIFY(result.Saved && result.FileWritten);
        QCOMPARE(result.Uploads.size(), size_t{3});
        QCOMPARE(result.Uploads[2].Bytes, Upload(f.Port(5)).substr(1));
    }

    void aLastSetupFileNotWrittenIsSaidOnceTheUploadsAreDone() {
        TFormFixture f;
        std::filesystem::create_directory(f.dir / "Morvenix.cfg");
        f.Register(5, KovaReply);
        f.Port(5).Acknowledges = true;
        Save(f);

        QCOMPARE(Upload(f.Port(5)).size(), size_t{19});
        QCOMPARE(f.Dialogs.back().Kind, TDialogKind::Error);
        QCOMPARE(f.Dialogs.back().Text, std::string("The last-setup file could not be written."));
        QVERIFY2(f.Dialogs.back().Details.find("Morvenix.cfg") != std::string::npos,
                 f.Dialogs.back().Details.c_str());
        QVERIFY(!f.Form->SaveResult().FileWritten);
        QVERIFY(f.Form->SaveResult().Uploads.front().Complete());
    }
};

QTEST_MAIN(SaveRunTests)
#include "saverun_tests.moc"
