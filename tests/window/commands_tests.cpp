// Start-up, registration, the port selector, the page's buttons, the timers and
// leaving without saving, on fake ports.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <QtTest>

#include "formfixture.h"
#include "lastsetup.h"
#include "station.h"

namespace {

// Drives the main window through its widgets, timer handlers and key events, and checks what
// reaches the ports, the page and the user. Each test builds its own TFormFixture, whose
// construction already runs the start's probe, so anything that shapes the probe goes into
// TFixtureOptions beforehand. Register then makes a port's device known, and results are read from
// a port's Log or Sent, from the Station records and from Dialogs. Answers must be filled before
// the click or event that asks, because that call returns only after the question is over.
const char* const Title = "Winmorvenix";

// The names of the window's own controls that are not hidden.
QStringList Shown(const TFormFixture& f) {
    QStringList shown;
    // isHidden tells a control's own state, whatever its parents are, so it also works in a window
    // that was never shown. The names come out in this fixed order, which the expected lists below
    // have to follow.
    for (const char* name :
         {"NotFoundLabel", "LoadingLabel", "SavingLabel", "SetupBox", "DownLoadFirmwateProgress",
          "PortInfo", "NoSaveExit", "ExitSaveButton", "ComBox"})
        if (!f.Control<QWidget>(name)->isHidden()) shown << name;
    return shown;
}

// Whether the first paint of any widget came before any port was used.
class TFirstPaint : public QObject {
public:
    // Filters the whole application, so no particular widget has to be known in advance. The
    // object has to exist before the window does, or the first paint may pass unseen.
    explicit TFirstPaint(std::function<bool()> portsUntouched)
        : untouched_(std::move(portsUntouched)) {
        qApp->installEventFilter(this);
    }
    bool Painted = false;
    bool BeforeThePorts = false;

protected:
    // Keeps the verdict of the first paint only; without the test of Painted, a later repaint,
    // when the probe has used the ports, would overwrite it with false. Returning false lets the
    // event go on to its widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !Painted) {
            Painted = true;
            BeforeThePorts = untouched_();
        }
        return false;
    }

private:
    std::function<bool()> untouched_;
};

}  // namespace

// Qt Test runs the private slots without parameters as tests and takes a test's rows from the slot
// of the same name ending in _data. CloseFromDesktop stands among them but has a parameter, so it
// is not run as a test.
class CommandTests : public QObject {
    Q_OBJECT

private slots:
    // Compares whole logs, so an extra byte, a missing close or another order fails too. COM3 is
    // opened at 1200 and closed, opened at 2400 to send F8 and closed, then opened at 1200,
    // flushed and sent FD; no close follows, so the port is left open.
    void startProbesTheListedPortsAndSearches() {
        TFormFixture f;
        TWinMorvenixForm& form = *f.Form;
        QCOMPARE(f.Port(3).Log,
                 std::string("open@1200 close open@2400 txF8 close open@1200 flush txFD "));
        QCOMPARE(f.Port(4).Log, std::string());
        QCOMPARE(f.Control<QLabel>("PortInfo")->text(), QString("COM2\nCOM3\nCOM5\nCOM7\n"));
        QCOMPARE(Shown(f), (QStringList{"LoadingLabel", "NoSaveExit"}));
        QVERIFY(form.findChild<QTimer*>("NotFoundTimer")->isActive());
        QCOMPARE(form.findChild<QTimer*>("NotFoundTimer")->interval(), 5000);
        QVERIFY(!form.findChild<QTimer*>("ExitTimer")->isActive());
        QCOMPARE(form.findChild<QTimer*>("ExitTimer")->interval(), 10000);
        QCOMPARE(form.focusWidget(), f.Control<QWidget>("NoSaveExit"));
        QCOMPARE(form.CurrentSlot(), uint8_t{0});
        QVERIFY(f.Dialogs.empty());
    }

    // The page is on the screen before any port is opened; a window never
    // exposed probes all the same.
    void theStartsProbeFollowsTheFirstPaint_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("never shown") << false;
    }
    void theStartsProbeFollowsTheFirstPaint() {
        QFETCH(bool, shown);
        std::vector<TDevicePort*> ports;
        TFixtureOptions options;
        options.Show = shown;
        options.Prepare = [&ports](TDevicePort& port) { ports.push_back(&port); };
        // Holds as long as no port has logged a call. It is also true while the vector is empty,
        // so a paint before the ports are even made counts as before their use.
        const TFirstPaint paint([&ports] {
            return std::all_of(ports.begin(), ports.end(),
                               [](const TDevicePort* port) { return port->Log.empty(); });
        });
        // Built after paint, so that the filter is in place when the window first appears. The
        // probe has run by the end of this constructor, which is why the checks need no wait.
        TFormFixture f(options);
        QVERIFY(f.Form->ProbedAtStart());
        QCOMPARE(f.Port(3).Log,
                 std::string("open@1200 close open@2400 txF8 close open@1200 flush txFD "));
        QCOMPARE(paint.Painted, shown);
        QCOMPARE(paint.BeforeThePorts, shown);
    }

    void theLastSetupFileEnablesRestore_data() {
        QTest::addColumn<int>("fileSize");  // 0: no file
        QTest::addColumn<bool>("enabled");
        // The boundary is the length of one whole table: TableSize bytes or more enable the
        // button, one byte fewer leaves it disabled.
        QTest::newRow("whole") << TableSize << true;
        QTest::newRow("longer") << TableSize + 1 << true;
        QTest::newRow("short") << TableSize - 1 << false;
        QTest::newRow("none") << 0 << false;
    }
    void theLastSetupFileEnablesRestore() {
        QFETCH(int, fileSize);
        QFETCH(bool, enabled);
        TFixtureOptions options;
        options.LastSetup = std::string(static_cast<size_t>(fileSize), '\0');
        TFormFixture f(options);
        QCOMPARE(f.Control<QPushButton>("FileButton")->isEnabled(), enabled);
    }

    // COM5 registers first and COM3 second, so a selector sorted by port number would list them
    // the other way round and fail.
    void registrationsFillThePortSelectorInTheirOrder() {
        TFormFixture f;
        f.Register(5, KovaReply);
        QCOMPARE(Shown(f), (QStringList{"LoadingLabel", "SetupBox", "NoSaveExit", "ExitSaveButton",
                                        "ComBox"}));
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{5});
        f.Register(3, SurGardReply);
        auto* ports = f.Control<QComboBox>("ComBox");
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(0), QString("COM5"));
        QCOMPARE(ports->itemText(1), QString("COM3"));
        QCOMPARE(ports->currentIndex(), 0);
        // The page keeps showing the first device.
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{5});
        QVERIFY(f.Control<QRadioButton>("RadioButtonKova")->isChecked());
        QCOMPARE(f.Control<QComboBox>("ReceiverNumber")->currentText(), QString("3"));
    }

    void theSearchTimerShowsNotFoundOnlyWithoutADevice() {
        TFormFixture f;
        f.Form->NotFoundTimerTimer();
        QVERIFY(!f.Form->findChild<QTimer*>("NotFoundTimer")->isActive());
        QCOMPARE(Shown(f), (QStringList{"NotFoundLabel", "NoSaveExit"}));
        // A late device (plugged in after the start) brings the page up, and "not
        // found" goes.
        f.Register(7, KovaReply);
        QCOMPARE(Shown(f), (QStringList{"SetupBox", "NoSaveExit", "ExitSaveButton", "ComBox"}));

        // A second window for the opposite order, the device before the timer: the handler then
        // takes LoadingLabel away without bringing up NotFoundLabel.
        TFormFixture found;
        found.Register(2, KovaReply);
        found.Form->NotFoundTimerTimer();
        QCOMPARE(Shown(found), (QStringList{"SetupBox", "NoSaveExit", "ExitSaveButton", "ComBox"}));
    }

    // A switch stores the page in the record of the port being left and then loads the record of
    // the port chosen. The tick set for COM2 is therefore in its record while COM5 is shown, and
    // back on the page after the return.
    void switchingPortsKeepsTheEdits() {
        TFormFixture f;
        f.Register(2, KovaReply);
        f.Register(5, SurGardReply);
        auto* buzzer = f.Control<QCheckBox>("ActiveBuzzer");
        QVERIFY(!buzzer->isChecked());
        // Clicks near the left edge, on the box itself; the middle of a wide check box can lie
        // beyond its text, where a click does nothing.
        QTest::mouseClick(buzzer, Qt::LeftButton, {}, QPoint(6, buzzer->height() / 2));
        auto* ports = f.Control<QComboBox>("ComBox");

        // Choosing from the program switches nothing.
        ports->setCurrentIndex(1);
        // setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps for the
        // user's choice, so the page stays on COM2. The index has to be put back before the key
        // press below, or Down would have no further entry to reach.
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{2});
        ports->setCurrentIndex(0);

        QTest::keyClick(ports, Qt::Key_Down);
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{5});
        QVERIFY(f.Control<QRadioButton>("RadioButtonRad6500")->isChecked());
        QCOMPARE(f.Form->Station().Link.Current[2].BuzzerActive, uint8_t{1});
        QCOMPARE(f.Form->Station().Link.Current[2].LinkBuffer, std::string());

        QTest::keyClick(ports, Qt::Key_Up);
        QCOMPARE(f.Form->CurrentSlot(), uint8_t{2});
        QVERIFY(buzzer->isChecked());
        QVERIFY(f.Control<QRadioButton>("RadioButtonKova")->isChecked());
    }

    void presetsUndoAndRestoreReplaceTheEditsWithoutCollecting_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("receiver");  // the receiver number shown afterwards
        QTest::addColumn<int>("surGard");
        // No two rows share the same pair of receiver and surGard: 1 and 0, 1 and 1, 3 and 0, D
        // and 1. A button that did another one's work would therefore fail its row. The 3 is what
        // the device reported, the D comes from the saved file.
        QTest::newRow("factory") << "DefaultSettingButton"
                                 << "1" << 0;
        QTest::newRow("central works") << "CWSettingButton"
                                       << "1" << 1;
        QTest::newRow("undo") << "UndoButton"
                              << "3" << 0;
        QTest::newRow("restore") << "FileButton"
                                 << "D" << 1;
    }
    void presetsUndoAndRestoreReplaceTheEditsWithoutCollecting() {
        QFETCH(QString, button);
        QFETCH(QString, receiver);
        QFETCH(int, surGard);
        TMorvenixTable saved;
        InitCurrentTable(saved);
        saved[5].ReceiverDigit = 'D';
        saved[5].SurGard = 1;
        saved[5].WaitAfterOffHook = 0;
        // The file says that slot 5 had no device, which must not carry over: after Restore the
        // record still has to show Found as 1 and its present port.
        saved[5].Found = 0;
        TFixtureOptions options;
        options.LastSetup = WriteTable(saved);
        TFormFixture f(options);
        f.Register(5, KovaReply);
        TWinMorvenixForm& form = *f.Form;

        // Edits on the page that none of the four must collect.
        auto* wait = f.Control<QCheckBox>("WaitAfter");
        // Ticks WaitAfter, which was off. If a button stored the page over its new values, the
        // tick would turn up as 1 in record.WaitAfterOffHook below.
        QTest::mouseClick(wait, Qt::LeftButton, {}, QPoint(6, wait->height() / 2));
        f.Control<QComboBox>("ReceiverNumber")->setCurrentIndex(15);
        form.Station().Link.Current[5].LinkBuffer = "kept";

        QTest::mouseClick(f.Control<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        const TMorvenix& record = form.Station().Link.Current[5];
        QCOMPARE(f.Control<QComboBox>("ReceiverNumber")->currentText(), receiver);
        QCOMPARE(QString(QChar(record.ReceiverDigit)), receiver);
        QCOMPARE(int(record.SurGard), surGard);
        QCOMPARE(f.Control<QRadioButton>("RadioButtonRad6500")->isChecked(), surGard == 1);
        QVERIFY(!wait->isChecked());
        QCOMPARE(record.WaitAfterOffHook, uint8_t{0});
        // Still the registered device on its port.
        QCOMPARE(record.Found, uint8_t{1});
        QCOMPARE(record.Port, static_cast<TComPort*>(&f.Port(5)));
        if (button != "UndoButton") QCOMPARE(record.LinkBuffer, std::string("kept"));
    }

    void resetSendsTheResetCommandToTheCurrentPort() {
        TFormFixture f;
        f.Register(3, KovaReply);
        f.Register(5, KovaReply);
        f.Port(3).Sent.clear();
        f.Port(5).Sent.clear();
        auto* note = f.Control<QLabel>("ResetNote");
        QVERIFY(note->isHidden());
        QTest::mouseClick(f.Control<QPushButton>("ResetButton"), Qt::LeftButton);
        // COM3 registered first and is therefore the current port: it gets the single byte F9, and
        // COM5 gets nothing. What the probe sent was cleared above.
        QCOMPARE(f.Port(3).Sent, std::string("\xF9"));
        QCOMPARE(f.Port(5).Sent, std::string());
        // Without a question, but said on the page and for the run log, with the time.
        QVERIFY(f.Dialogs.empty());
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), QString("COM3 was sent a reset at 14:07:09"));
        QCOMPARE(f.Resets, std::vector<std::string>{"COM3"});
    }

    void anErrorLeavingAHandlerIsShownAndTheWindowCarriesOn() {
        TFormFixture f;
        f.Register(5, KovaReply);
        // Set after the registration, so that the probe goes through and the failure strikes
        // inside the button's handler.
        f.Port(5).FailTransmit = true;
        QTest::mouseClick(f.Control<QPushButton>("ResetButton"), Qt::LeftButton);
        QCOMPARE(f.Dialogs.size(), size_t{1});
        QCOMPARE(f.Dialogs[0].Kind, TDialogKind::Error);
        QCOMPARE(f.Dialogs[0].Title, std::string(Title));
        QCOMPARE(f.Dialogs[0].Text, Shown(SerialErrorText(SerialOperation::Transmit, 31)));
        QVERIFY(!f.Form->Closed());
        QVERIFY(!f.Control<QWidget>("SetupBox")->isHidden());
    }

    void probeErrorsAreShownOneBoxEach() {
        TFixtureOptions options;
        // Prepare sees each port before the probe, which runs while the fixture is being built, so
        // the failure is armed in time. The two ports give equal texts, so it is the count of two
        // that shows one box for each.
        options.Prepare = [](TDevicePort& port) {
            if (port.Name() == "COM3" || port.Name() == "COM5") port.FailOpen = 1;
        };
        TFormFixture f(options);
        const std::string error = Shown(SerialErrorText(SerialOperation::Open, 5));
        QCOMPARE(f.Texts(TDialogKind::Error), (std::vector<std::string>{error, error}));
        QCOMPARE(f.Dialogs[0].Title, std::string(Title));
        // The ports after them were probed all the same.
        QVERIFY(f.Port(7).Connected());
    }

    void exitWithoutSavingClosesOnlyOnYes_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Yes") << int(TAnswer::Yes) << true;
        QTest::newRow("No") << int(TAnswer::No) << false;
        QTest::newRow("close box") << int(TAnswer::Closed) << false;
    }
    void exitWithoutSavingClosesOnlyOnYes() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Port(5).Sent.clear();
        f.Answers.push_back(static_cast<TAnswer>(answer));
        QTest::mouseClick(f.Control<QPushButton>("NoSaveExit"), Qt::LeftButton);
        QCOMPARE(f.Dialogs.size(), size_t{1});
        QCOMPARE(f.Dialogs[0].Kind, TDialogKind::Confirm);
        QCOMPARE(f.Dialogs[0].Title, std::string("Confirm"));
        QCOMPARE(f.Dialogs[0].Text, std::string("Exit Without Saving"));
        QVERIFY(!f.Dialogs[0].NoByDefault);  // asked for: Enter answers Yes
        QCOMPARE(f.Form->Closed(), closes);
        QCOMPARE(f.Port(5).Connected(), !closes);
        // Sent was cleared after the registration, so a byte found here would come from the exit.
        // No answer may send one, nor write the file checked next.
        QCOMPARE(f.Port(5).Sent, std::string());
        QVERIFY(!QFile::exists(QString::fromStdString(f.dir / "Morvenix.cfg")));
    }

    // A close command from the desktop reaches the widget through its window, as
    // the window manager's close does.
    static void CloseFromDesktop(QWidget& window) {
        // windowHandle is null until the widget has a native window, so the form has to have been
        // shown. sendEvent handles the event before it returns, question included, so callers can
        // check the outcome at once.
        QCloseEvent close;
        QCoreApplication::sendEvent(window.windowHandle(), &close);
    }

    void aCloseFromTheDesktopAsksOnlyWhenEditsWouldBeLost_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("closes");
        // Rows that expect no question still queue a No: were one asked, the window would stay
        // open and the row would fail on closes as well as on the count of dialogs.
        QTest::newRow("no receiver") << false << false << int(TAnswer::No) << false << true;
        QTest::newRow("no edit") << true << false << int(TAnswer::No) << false << true;
        QTest::newRow("edit, Yes") << true << true << int(TAnswer::Yes) << true << true;
        QTest::newRow("edit, No") << true << true << int(TAnswer::No) << true << false;
        QTest::newRow("edit, close box") << true << true << int(TAnswer::Closed) << true << false;
    }
    void aCloseFromTheDesktopAsksOnlyWhenEditsWouldBeLost() {
        QFETCH(bool, registered);
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(bool, asks);
        QFETCH(bool, closes);
        TFormFixture f;
        if (registered) f.Register(5, KovaReply);
        if (edited) f.Control<QRadioButton>("RadioButtonA685")->click();
        f.Answers.push_back(static_cast<TAnswer>(answer));
        CloseFromDesktop(*f.Form);
        QCOMPARE(f.Dialogs.size(), size_t{asks ? 1u : 0u});
        if (asks) {
            QCOMPARE(f.Dialogs[0].Text, std::string("Exit Without Saving"));
            QVERIFY(f.Dialogs[0].Details.rfind("COM5: ", 0) == 0);
            QVERIFY(f.Dialogs[0].NoByDefault);  // not asked for: Enter keeps the window
        }
        QCOMPARE(f.Form->Closed(), closes);
        QCOMPARE(f.Form->isVisible(), !closes);
        // COM5 stays connected in the two edited rows not answered Yes. In the first row no device
        // registered on it, yet the close still has to shut the port.
        QCOMPARE(f.Port(5).Connected(), registered && !closes);
    }

    // The keys desktop users try first, through the window as the keyboard gives
    // them: F1 the help box, Ctrl+Q "Exit without saving" with its question,
    // Ctrl+W the desktop's close. None acts during the save run.
    void theKeysPeopleTry_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("asked");  // the dialog's kind and text, if any
        QTest::addColumn<bool>("noByDefault");
        QTest::addColumn<bool>("closes");  // the question answered Yes
        QTest::newRow("F1") << "F1" << false << false << "help: WinMorvenix 9.9" << false << false;
        QTest::newRow("Ctrl+Q") << "Ctrl+Q" << false << false << "confirm: Exit Without Saving"
                                << false << true;
        QTest::newRow("Ctrl+W, no edit") << "Ctrl+W" << false << false << "" << false << true;
        QTest::newRow("Ctrl+W, edited")
            << "Ctrl+W" << true << false << "confirm: Exit Without Saving" << true << true;
        QTest::newRow("Ctrl+Q, saving") << "Ctrl+Q" << true << true << "" << false << false;
        QTest::newRow("F1, saving") << "F1" << false << true << "" << false << false;
    }
    void theKeysPeopleTry() {
        QFETCH(QString, keys);
        QFETCH(bool, edited);
        QFETCH(bool, saving);
        QFETCH(QString, asked);
        QFETCH(bool, noByDefault);
        QFETCH(bool, closes);
        TFormFixture f;
        f.Register(5, KovaReply);
        if (edited) f.Control<QRadioButton>("RadioButtonA685")->click();
        f.Form->activateWindow();
        // Shortcuts act only in an active window, so a key sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(f.Form.get()));
        if (saving) {
            // The keys pressed while the receiver is still taking its upload.
            f.Answers.push_back(TAnswer::Yes);
            f.Port(5).Acknowledges = true;
            // The zero timer set while the save question is open fires when the event loop next
            // runs, which is after the answer, within the save run. A key pressed straight away
            // would meet the question instead of the run.
            f.WhileAsked = [&](const TDialogRequest& request) {
                if (request.Text == "Save settings and exit")
                    QTimer::singleShot(0, f.Form.get(), [&] {
                        // Drops the save question itself, so that the Confirm list checked below
                        // can hold just what the key brought up.
                        f.Dialogs.clear();
                        const QKeySequence sequence(keys);
                        QTest::keyClick(f.Form->windowHandle(), sequence[0].key(),
                                        sequence[0].keyboardModifiers());
                    });
            };
            QTest::mouseClick(f.Control<QPushButton>("ExitSaveButton"), Qt::LeftButton);
            QVERIFY(f.Form->SaveResult().Saved);
            QVERIFY(f.Texts(TDialogKind::Confirm).empty());
            QVERIFY(f.Texts(TDialogKind::Help).empty());
            return;
        }
        f.Answers.push_back(TAnswer::Yes);
        const QKeySequence sequence(keys);
        QTest::keyClick(f.Form->windowHandle(), sequence[0].key(), sequence[0].keyboardModifiers());
        QStringList shown;
        for (const TDialogRequest& d : f.Dialogs)
            shown << QString(d.Kind == TDialogKind::Help ? "help: " : "confirm: ") +
                         QString::fromStdString(d.Text);
        QCOMPARE(shown, asked.isEmpty() ? QStringList{} : QStringList{asked});
        // Ctrl+Q asks with Yes as the default, while Ctrl+W on an edited page asks with No, as the
        // desktop's close does.
        if (!f.Dialogs.empty()) QCOMPARE(f.Dialogs[0].NoByDefault, noByDefault);
        if (asked.startsWith("help")) QCOMPARE(f.Dialogs[0].Details, std::string("the help"));
        QCOMPARE(f.Form->Closed(), closes);
    }

    void aSignalWhileTheCloseQuestionIsOpenEndsTheWindow() {
        TFormFixture f;
        f.Register(5, KovaReply);
        f.Control<QRadioButton>("RadioButtonA685")->click();
        // Asks for the end from inside the open question, with no answer queued by this test. The
        // single dialog shows that the window ends without asking a second time.
        f.WhileAsked = [&f](const TDialogRequest&) { f.Form->EndWhenSafe(); };
        CloseFromDesktop(*f.Form);
        QCOMPARE(f.Dialogs.size(), size_t{1});
        QVERIFY(f.Form->Closed());
    }

    void aCloseCommandClosesThePortsWithoutAsking() {
        TFormFixture f;
        f.Form->NotFoundTimerTimer();
        f.Form->close();
        QVERIFY(f.Form->Closed());
        QVERIFY(f.Dialogs.empty());
        // These are the four listed ports. No device registered on them, but the probe left them
        // open, so the close has to shut each one.
        for (int n : {2, 3, 5, 7}) QVERIFY(!f.Port(n).Connected());
    }
};

// Makes the QApplication that widgets need and runs the tests. The .moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CommandTests)
#include "commands_tests.moc"
