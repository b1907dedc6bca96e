// What each receiver is about to get, shown with the save and exit questions, on
// fake ports.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "formfixture.h"
#include "lastsetup.h"
#include "station.h"
#include "upload.h"

namespace {

const char* const Arrow = "\u2192";

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

QString Details(const TDialogRequest& dialog) {
    return QString::fromStdString(dialog.Details);
}

// Every control of the page as the operator sees it: checks, enabled states, entries.
QStringList PageState(const TFormFixture& f) {
    QStringList state;
    for (const QWidget* w : f.Form->findChildren<QWidget*>()) {
        if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable())
            state
                << QString("%1 %2 %3").arg(b->objectName()).arg(b->isChecked()).arg(b->isEnabled());
        else if (const auto* l = qobject_cast<const QComboBox*>(w))
            state << QString("%1 %2").arg(l->objectName()).arg(l->currentIndex());
    }
    return state;
}

// Every record of a table, link buffers and ports included.
std::string TableState(const TMorvenixTable& table) {
    std::string state = WriteTable(table);
    for (int slot = 1; slot <= SlotCount; ++slot)
        state += table[slot].LinkBuffer +
                 std::to_string(reinterpret_cast<uintptr_t>(table[slot].Port)) +
                 std::to_string(table[slot].Uploading);
    return state;
}

// What the save run records of the question it was started by, a line per upload.
QString Confirmed(const TFormFixture& f) {
    QStringList lines;
    for (const TUploadResult& upload : f.Form->SaveResult().Uploads)
        lines << QString::fromStdString(upload.Port + ": " + upload.Changes);
    return lines.join('\n');
}

// What a port was sent from the upload start on.
}  // namespace

class SavePreviewTests : public QObject {
    Q_OBJECT

    // Asks "Save settings and exit" and answers it; the question's details.
    static QString AskToSave(TFormFixture& f, TAnswer answer) {
        f.Answers.push_back(answer);
        const size_t before = f.Dialogs.size();
        QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
        if (f.Dialogs.size() <= before) return "no question";
        const TDialogRequest& asked = f.Dialogs[before];
        if (asked.Kind != TDialogKind::Confirm || asked.Title != "Confirm" ||
            asked.Text != "Save settings and exit")
            return "another question";
        return Details(asked);
    }

    static QString AskToExit(TFormFixture& f, TAnswer answer) {
        f.Answers.push_back(answer);
        const size_t before = f.Dialogs.size();
        QTest::mouseClick(f.Control<QPushButton>("NoSaveExit"), Qt::LeftButton);
        if (f.Dialogs.size() <= before || f.Dialogs[before].Text != "Exit Without Saving")
            return "no question";
        return Details(f.Dialogs[before]);
    }

private slots:
    void noChange() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Register(3, KovaReply);
        QCOMPARE(AskToSave(f, TAnswer::No), QString("COM3: no change\nCOM5: no change"));
        // Nothing unsaved: the exit question stays as it is.
        QCOMPARE(AskToExit(f, TAnswer::No), QString());
    }

    void oneFieldOnTheShownReceiver() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Register(3, KovaReply);
        QTest::keyClick(f.Control<QComboBox>("ComboNbRing"), Qt::Key_2);
        const QString expected = QString("COM3: no change\nCOM5: Number of ring 4 %1 2").arg(Arrow);
        QCOMPARE(AskToSave(f, TAnswer::No), expected);
        QCOMPARE(AskToExit(f, TAnswer::No), QString("COM5: Number of ring 4 %1 2").arg(Arrow));
        // The page is collected only by the save itself, which shows the same.
        f.Port(3).Acknowledges = f.Port(5).Acknowledges = true;
        QCOMPARE(AskToSave(f, TAnswer::Yes), expected);
        QVERIFY(f.Form->Closed());
        QCOMPARE(Confirmed(f), expected);
    }

    void aPresetOnOneReceiverAndNothingOnAnother() {
        TFormFixture f;
        f.Register(3, KovaReply);
        f.Register(5, KovaReply);
        // The preset goes on COM5's page; COM3's is shown again afterwards.
        QTest::keyClick(f.Control<QComboBox>("ComBox"), Qt::Key_Down);
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{5});
        Click(f.Control<QPushButton>("CWSettingButton"));
        QTest::keyClick(f.Control<QComboBox>("ComBox"), Qt::Key_Up);
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{3});
        // Caller ID to PC in the Sur-Gard format reaches the receiver as caller ID
        // for all events too.
        const QString com5 = QString(
            "COM5: Receiver number 3 → 1; Caller ID to PC off → on; Caller ID for all events "
            "off → on; Listen-in code A → (None); Acknowledge delay 2 → 4; Number of ring 4 → "
            "1; Output To PC format KOVA → Sur-Gard (Radionics 6500) + Send Date & Time; Send "
            "year off → on; Compress Extended off → on");
        QCOMPARE(AskToSave(f, TAnswer::No), "COM3: no change\n" + com5);
        QCOMPARE(AskToExit(f, TAnswer::No), com5);
    }

    void aRestoredLastSetup() {
        TMorvenixTable saved;
        InitCurrentTable(saved);
        saved[5].ReceiverDigit = 'D';
        saved[5].RingCount = 2;
        saved[5].SendDateTime = 0;  // ADEMCO 685
        TFixtureOptions options;
        options.LastSetup = WriteTable(saved);
        TFormFixture f(options);
        f.Register(5, KovaReply);
        Click(f.Control<QPushButton>("FileButton"));
        QCOMPARE(AskToSave(f, TAnswer::No),
                 QString("COM5: Receiver number 3 → D; Heartbeat on → off; Start handshake with "
                         "Contact Id → 1400 Hz; Listen-in code A → (None); Acknowledge delay 2 → "
                         "1; Number of ring 4 → 2; Output To PC format KOVA → ADEMCO 685"));
    }

    // What the upload itself makes of the settings counts: the operator sees what
    // the receiver will hold.
    void theUploadsOwnRewritesCount_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("details");
        QTest::newRow("Sur-Gard caller ID to PC")
            << QByteArray::fromStdString(SurGardReply) << "COM5: Caller ID for all events off → on";
        QTest::newRow("ADEMCO 685 heartbeat")
            << QByteArray::fromStdString(Reply(0x80, 0x04, 0x00, '3', '1', '2', 2, 3, 'A', 4))
            << "COM5: Heartbeat on → off";
        // Written back as this program writes it, the receiver reports no change.
        QTest::newRow("Sur-Gard as written")
            << QByteArray::fromStdString(Reply(0x0D, 0x34, 0x01, '7', '5', '6', 9, 6, ' ', 5))
            << "COM5: no change";
    }
    void theUploadsOwnRewritesCount() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, details);
        TFormFixture f;
        f.Register(5, reply.toStdString());
        QCOMPARE(AskToSave(f, TAnswer::No), details);
    }

    // A box the output format decides cannot be unticked: it shows what the
    // receiver gets, follows what decides it at once, and the question and the
    // upload say the same.
    void aBoxTheFormatDecidesIsSentAsShown() {
        TFormFixture f;
        // Sur-Gard with caller ID to PC as this program writes it: both caller-ID bits.
        f.Register(5, Reply(0x0D, 0x34, 0x01, '7', '5', '6', 9, 6, ' ', 5));
        auto* all = f.Control<QCheckBox>("CheckBoxCallerAll");
        QVERIFY(all->isChecked() && !all->isEnabled());
        Click(all);
        QVERIFY(all->isChecked());
        QCOMPARE(AskToSave(f, TAnswer::No), QString("COM5: no change"));

        Click(f.Control<QCheckBox>("CheckBoxCallerPc"));
        QVERIFY(!all->isChecked() && !all->isEnabled());
        const QString expected =
            QString("COM5: Caller ID to PC on %1 off; Caller ID for all events on %1 off")
                .arg(Arrow);
        QCOMPARE(AskToSave(f, TAnswer::No), expected);
        f.Port(5).Acknowledges = true;
        QCOMPARE(AskToSave(f, TAnswer::Yes), expected);
        QVERIFY(f.Form->Closed());
        QCOMPARE(Confirmed(f), expected);
        const std::string upload = Upload(f.Port(5));
        QCOMPARE(upload.size(), size_t{19});
        // Option byte 2 (after 0xFA, the clock and the separator): no caller-ID bit.
        QCOMPARE(uint8_t(upload[9]) & 0x70, 0);
    }

    // "Restore Last Setup" of the Central Works preset as it was saved (caller ID to
    // PC, not for all events) shows what the receiver holds since it was sent it.
    void aRestoredPresetShowsWhatIsSent() {
        TMorvenixTable saved;
        InitCurrentTable(saved);
        ApplyPresets(saved[5], true, false);
        QCOMPARE(saved[5].CallerIdAll, uint8_t{0});
        TFixtureOptions options;
        options.LastSetup = WriteTable(saved);
        TFormFixture f(options);
        TMorvenix sent = saved[5];
        EncodeUpload(sent);
        f.Register(5, std::string(1, char(Acknowledge)) + UploadValues(sent.LinkBuffer));
        auto* all = f.Control<QCheckBox>("CheckBoxCallerAll");
        QVERIFY(all->isChecked());
        Click(f.Control<QPushButton>("DefaultSettingButton"));
        QVERIFY(!all->isChecked() && all->isEnabled());
        Click(f.Control<QPushButton>("FileButton"));
        QVERIFY(all->isChecked() && !all->isEnabled());
        auto* note = f.Control<QLabel>("CheckBoxCallerAllNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("Sur-Gard: follows Caller ID to PC"));
        QCOMPARE(AskToSave(f, TAnswer::No), QString("COM5: no change"));
    }

    void answeringNoChangesNothing() {
        // The same edits in two windows; only the first is asked and answered No
        // (and the exit question too) before saving.
        const auto edit = [](TFormFixture& f) {
            f.Register(3, KovaReply);
            f.Register(5, SurGardReply);
            Click(f.Control<QCheckBox>("ActiveBuzzer"));
            QTest::keyClick(f.Control<QComboBox>("ComboNbRing"), Qt::Key_1);
            Click(f.Control<QRadioButton>("RadioButtonA685"));
            f.Port(3).Acknowledges = f.Port(5).Acknowledges = true;
        };
        TFormFixture asked;
        edit(asked);
        const QStringList page = PageState(asked);
        const std::string current = TableState(asked.Form->Station().Link.Current);
        const std::string undo = TableState(asked.Form->Station().Link.Undo);
        const std::string sentBefore = asked.Port(3).Sent + asked.Port(5).Sent;
        for (TAnswer answer : {TAnswer::No, TAnswer::Closed}) {
            QVERIFY(!AskToSave(asked, answer).isEmpty());
            QVERIFY(!AskToExit(asked, answer).isEmpty());
        }
        QCOMPARE(PageState(asked), page);
        QCOMPARE(TableState(asked.Form->Station().Link.Current), current);
        QCOMPARE(TableState(asked.Form->Station().Link.Undo), undo);
        QCOMPARE(asked.Port(3).Sent + asked.Port(5).Sent, sentBefore);
        QVERIFY(!asked.Form->Closed());
        QVERIFY(asked.Form->SaveResult().Uploads.empty());

        TFormFixture direct;
        edit(direct);
        AskToSave(asked, TAnswer::Yes);
        AskToSave(direct, TAnswer::Yes);
        QVERIFY(asked.Form->Closed() && direct.Form->Closed());
        QCOMPARE(Upload(asked.Port(3)).size(), size_t{19});
        QCOMPARE(Upload(asked.Port(3)), Upload(direct.Port(3)));
        QCOMPARE(Upload(asked.Port(5)), Upload(direct.Port(5)));
        QCOMPARE(ReadWholeFile(asked.dir / "Morvenix.cfg"),
                 ReadWholeFile(direct.dir / "Morvenix.cfg"));
    }

    // A receiver that registers while the question is open would get an upload the
    // operator was not shown: the question is asked again with it.
    void aReceiverRegisteringDuringTheQuestionIsShownBeforeSaving() {
        TFormFixture f;
        f.Register(3, KovaReply);
        f.Port(3).Acknowledges = f.Port(7).Acknowledges = true;
        f.WhileAsked = [&f](const TDialogRequest&) {
            if (f.Form->Station().Link.Current[7].Found == 0) f.Register(7, KovaReply);
        };
        f.Answers.push_back(TAnswer::Yes);
        QCOMPARE(AskToSave(f, TAnswer::Yes), QString("COM3: no change"));
        QCOMPARE(f.Texts(TDialogKind::Confirm).size(), size_t{2});
        QCOMPARE(Details(f.Dialogs[1]), QString("COM3: no change\nCOM7: no change"));
        QVERIFY(f.Form->Closed());
        QCOMPARE(Upload(f.Port(7)).size(), size_t{19});
        QCOMPARE(Confirmed(f), Details(f.Dialogs[1]));
    }
};

QTEST_MAIN(SavePreviewTests)
#include "savepreview_tests.moc"
