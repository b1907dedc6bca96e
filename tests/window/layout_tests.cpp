// The window's frame and layout, its lists and hint, and the platform's dialogs and
// texts built for it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QtTest>

#include "controls.h"
#include "dialogs.h"
#include "formfixture.h"
#include "layout.h"
#include "station.h"

namespace {

// Runs once the next modal dialog is up.
void WithDialog(std::function<void(QWidget&)> action) {
    // A zero timer fires when an event loop next runs, which is the loop the modal dialog starts
    // for itself. So each test calls WithDialog before the blocking call that opens the dialog;
    // the other way round, that call would wait for an answer nobody gives. The action is captured
    // by copy, because this function has long returned when the timer fires.
    QTimer::singleShot(0, [action] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failed check here or inside an action leaves only that lambda, not the test around it,
        // so the tests carry their findings out through captured variables and compare them after
        // the dialog has returned.
        QVERIFY(dialog);
        action(*dialog);
    });
}

// In a Qt caption "&&" stands for one drawn ampersand, so widths must be measured on the drawn
// form: "Send Date && Time" is measured as "Send Date & Time". The replacement works in place,
// hence the copy of the constant argument.
QString Shown(const QString& caption) {
    QString text = caption;
    return text.replace("&&", "&");
}

// The rows a widget's text is drawn on, in its parent's coordinates, found in its
// picture: the first and last row with a pixel in the text colour.
std::pair<int, int> InkRows(QWidget& widget, QRect within) {
    // Counts a row as inked as soon as one of its pixels is dark enough, then goes on to the next
    // row. The limit of 96 grey levels above the text colour lets in the softened edges of
    // letters: with black text, any pixel darker than 96 counts. This supposes dark text on a
    // lighter ground. With no ink at all both rows come back as one above the widget's top.
    const QImage image = widget.grab().toImage();
    const QRgb ink = widget.palette().color(widget.foregroundRole()).rgb();
    int first = -1, last = -1;
    // Clipped to the picture, since reading a pixel outside the image is invalid.
    within &= image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(ink) + 96) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    // Adding the widget's own y turns picture rows into rows of the parent, which is what lets a
    // label and a list in the same group be compared directly.
    return {widget.y() + first, widget.y() + last};
}

// The window as the operator must see it, written out here once and compared with
// the running window: never taken from the program's own layout table, which a
// test would then only repeat. Left and top are relative to the parent (the
// window's client area, or the group); a tab position of -1 never takes the focus.
// Labels take the width of their text, so only where they start is fixed.
enum class TKind { Label, Group, Progress, Memo, Button, List, Check, Radio };
// The values of TKind and TFace serve as array indexes in everyControlIsWhereTheOperatorKnowsIt,
// so their order must match the arrays there. TFace gives 11 pixels for Window, 16 for Bold16 and
// 13 for Bold13, and both faces other than Window are bold.
enum class TFace { Window, Bold16, Bold13 };
// One control of the window. Name is the widget's object name and Parent that of its group; an
// empty Parent stands for the client area, whose object name is "Client". Tab orders a control
// among the children of the same parent only, so the numbers start again at 0 in each group. The
// text of the Memo row stays empty because its content depends on the machine.
struct TExpected {
    TKind Kind;
    const char* Name;
    const char* Parent;
    int Left, Top, Width, Height;
    const char* Text;
    TFace Face;
    int Tab;
};
// clang-format off
const TExpected Window[] = {
    {TKind::Label,    "NotFoundLabel",            "",               120, 224, 314, 20,  "No Morvenix Found or no port available",          TFace::Bold16, -1},
    {TKind::Label,    "LoadingLabel",             "",               80,  224, 411, 20,  "Getting Morvenix parameters - One Moment Please", TFace::Bold16, -1},
    {TKind::Label,    "SavingLabel",              "",               48,  260, 55,  20,  "Saving",                                          TFace::Bold16, -1},
    {TKind::Group,    "SetupBox",                 "",               16,  12,  545, 465, " Settings for Morvenix on port:                         ", TFace::Window, 4},
    {TKind::Progress, "DownLoadFirmwateProgress", "",               112, 260, 335, 16,  "",                                                TFace::Window, -1},
    {TKind::Memo,     "PortInfo",                 "",               551, 534, 66,  16,  "",                                                TFace::Window, 0},
    {TKind::Button,   "NoSaveExit",               "",               296, 490, 265, 25,  "Exit without saving",                             TFace::Bold13, 1},
    {TKind::Button,   "ExitSaveButton",           "",               16,  490, 265, 25,  "Save settings and exit",                          TFace::Bold13, 2},
    {TKind::List,     "ComBox",                   "",               174, 8,   67,  22,  "",                                                TFace::Window, 3},
    {TKind::Group,    "GroupBoxPreset",           "SetupBox",       16,  40,  225, 80,  " Presets",                          TFace::Window, 0},
    {TKind::Group,    "ReceiverId",               "SetupBox",       16,  128, 225, 105, " Receiver ID",                      TFace::Window, 1},
    {TKind::Group,    "CallerIdInfo",             "SetupBox",       16,  240, 225, 105, " Caller ID",                        TFace::Window, 2},
    {TKind::Group,    "GroupBoxOption",           "SetupBox",       16,  352, 225, 102, " Receiver options",                 TFace::Window, 3},
    {TKind::Group,    "GroupBoxMisc",             "SetupBox",       256, 304, 273, 119, " Misc",                             TFace::Window, 4},
    {TKind::Group,    "GroupBoxPc",               "SetupBox",       256, 172, 273, 121, "Output To PC format",               TFace::Window, 5},
    {TKind::Group,    "GroupBoxFormat",           "SetupBox",       256, 40,  273, 121, " Formats settings",                 TFace::Window, 6},
    {TKind::Button,   "ResetButton",              "SetupBox",       256, 434, 129, 20,  "Reset",                             TFace::Window, 7},
    {TKind::Button,   "UndoButton",               "SetupBox",       400, 16,  129, 20,  "Undo",                              TFace::Window, 8},
    {TKind::Button,   "FileButton",               "SetupBox",       256, 16,  129, 20,  "Restore Last Setup",                TFace::Window, 9},
    {TKind::Button,   "DefaultSettingButton",     "GroupBoxPreset", 8,   21,  209, 20,  "PRAX + WinPRAX (Factory) settings", TFace::Window, 0},
    {TKind::Button,   "CWSettingButton",          "GroupBoxPreset", 8,   45,  209, 20,  "Central Works settings",            TFace::Window, 1},
    {TKind::Label,    "ReceiverNumberLabel",      "ReceiverId",     8,   26,  84,  13,  "Receiver number:",                  TFace::Window, -1},
    {TKind::Label,    "Line1NumberLabel",         "ReceiverId",     8,   50,  70,  13,  "Line 1 number:",                    TFace::Window, -1},
    {TKind::Label,    "Line2NumberLabel",         "ReceiverId",     8,   74,  70,  13,  "Line 2 number:",                    TFace::Window, -1},
    {TKind::List,     "ReceiverNumber",           "ReceiverId",     168, 24,  34,  21,  "",                                  TFace::Window, 0},
    {TKind::List,     "LineOneNumber",            "ReceiverId",     168, 48,  34,  21,  "",                                  TFace::Window, 1},
    {TKind::List,     "LineTwoNumber",            "ReceiverId",     168, 72,  34,  21,  "",                                  TFace::Window, 2},
    {TKind::Check,    "CheckBoxCallerPc",         "CallerIdInfo",   8,   24,  193, 17,  "Caller ID to PC",                   TFace::Window, 0},
    {TKind::Check,    "CheckBoxCallerPrinter",    "CallerIdInfo",   8,   48,  193, 17,  "Caller ID to printer",              TFace::Window, 1},
    {TKind::Check,    "CheckBoxCallerAll",        "CallerIdInfo",   8,   72,  193, 17,  "Caller ID for all events",          TFace::Window, 2},
    {TKind::Check,    "CheckBoxHb",               "GroupBoxOption", 8,   24,  193, 17,  "Heartbeat",                         TFace::Window, 0},
    {TKind::Check,    "ActiveBuzzer",             "GroupBoxOption", 8,   48,  193, 17,  "Active buzzer",                     TFace::Window, 1},
    {TKind::Check,    "WaitAfter",                "GroupBoxOption", 8,   72,  201, 17,  "Wait 5 seconds after off hook",     TFace::Window, 2},
    {TKind::Label,    "StartHandshakeLabel",      "GroupBoxMisc",   8,   21,  100, 13,  "Start handshake with",              TFace::Window, -1},
    {TKind::Label,    "ListenInLabel",            "GroupBoxMisc",   8,   45,  66,  13,  "Listen-in code",                    TFace::Window, -1},
    {TKind::Label,    "AckDelayLabel",            "GroupBoxMisc",   8,   69,  93,  13,  "Acknowledge delay",                 TFace::Window, -1},
    {TKind::Label,    "LabelNbRing",              "GroupBoxMisc",   8,   95,  69,  13,  "Number of ring",                    TFace::Window, -1},
    {TKind::List,     "ComboBoxHandShake",        "GroupBoxMisc",   160, 21,  97,  21,  "",                                  TFace::Window, 0},
    {TKind::List,     "ComboBoxListenIn",         "GroupBoxMisc",   160, 45,  97,  21,  "",                                  TFace::Window, 1},
    {TKind::List,     "AckDelay",                 "GroupBoxMisc",   160, 69,  97,  21,  "",                                  TFace::Window, 2},
    {TKind::List,     "ComboNbRing",              "GroupBoxMisc",   223, 93,  34,  21,  "",                                  TFace::Window, 3},
    {TKind::Radio,    "RadioButtonKova",          "GroupBoxPc",     8,   24,  257, 17,  "KOVA ",                             TFace::Window, 0},
    {TKind::Radio,    "RadioButtonA685",          "GroupBoxPc",     8,   85,  257, 17,  "ADEMCO 685",                        TFace::Window, 1},
    {TKind::Radio,    "RadioButtonRad6500",       "GroupBoxPc",     8,   45,  241, 17,  "Sur-Gard (Radionics 6500)",         TFace::Window, 2},
    {TKind::Check,    "CheckBoxYear",             "GroupBoxPc",     193, 98,  72,  17,  "Send year ",                        TFace::Window, 3},
    {TKind::Check,    "SgSendDate",               "GroupBoxPc",     24,  63,  145, 17,  "Send Date && Time",                 TFace::Window, 4},
    {TKind::Check,    "CheckBoxSescoaSS",         "GroupBoxFormat", 8,   24,  253, 17,  "Sescoa SS instead of 4x2 Check Sum", TFace::Window, 0},
    {TKind::Check,    "CheckBox3x2i4x1",          "GroupBoxFormat", 8,   48,  257, 17,  "3x2 instead of 4x1",                TFace::Window, 1},
    {TKind::Check,    "CheckBoxClearZero",        "GroupBoxFormat", 8,   72,  249, 17,  "Clear zero in accounts",            TFace::Window, 2},
    {TKind::Check,    "CheckBoxCompressEx",       "GroupBoxFormat", 8,   96,  249, 17,  "Compress Extended",                 TFace::Window, 3},
};
// clang-format on

const TExpected& Expected(const QString& name) {
    // A plain search through the table, good enough for its size; the names are unique, so the
    // first match is the only one.
    for (const TExpected& e : Window)
        if (name == e.Name) return e;
    // qFatal ends the program, so a misspelt name stops the whole run at once and no value has to
    // be returned here.
    qFatal("no such control");
}

// The focus chain the table gives: the parent's children by their tab positions,
// a group's own children where the group stands; less the controls passed over.
void AppendTabChain(const QString& parent, const QStringList& passedOver, QStringList& chain) {
    // Gathers pointers into the constant table, sorts them by tab position and walks them, calling
    // itself for each group. Called with an empty parent it meets PortInfo, NoSaveExit,
    // ExitSaveButton and ComBox at 0 to 3, then SetupBox at 4, in whose place come the children of
    // GroupBoxPreset, ReceiverId and so on.
    std::vector<const TExpected*> children;
    for (const TExpected& e : Window)
        if (parent == e.Parent && e.Tab >= 0) children.push_back(&e);
    // The table is not in tab order: SetupBox with position 4 stands before PortInfo with 0. The
    // stable sort would keep two equal positions in the order of the table.
    std::stable_sort(children.begin(), children.end(),
                     [](const TExpected* a, const TExpected* b) { return a->Tab < b->Tab; });
    for (const TExpected* e : children) {
        // A group takes no place of its own in the chain; only its contents do. For the same
        // reason passedOver is not consulted for groups: naming one there would not leave out its
        // children.
        if (e->Kind == TKind::Group)
            AppendTabChain(e->Name, passedOver, chain);
        else if (!passedOver.contains(e->Name))
            chain << e->Name;
    }
}

// Each list with the label that names it.
const std::pair<const char*, const char*> ListLabels[] = {
    {"ReceiverNumber", "ReceiverNumberLabel"},
    {"LineOneNumber", "Line1NumberLabel"},
    {"LineTwoNumber", "Line2NumberLabel"},
    {"ComboBoxHandShake", "StartHandshakeLabel"},
    {"ComboBoxListenIn", "ListenInLabel"},
    {"AckDelay", "AckDelayLabel"},
    {"ComboNbRing", "LabelNbRing"},
};

}  // namespace

// Qt Test calls each private slot as a test, and where a slot with the same name and "_data"
// exists, runs the test once for each row that slot adds. Tests that need the window build their
// own TFormFixture, so no receiver, port or setting carries over from one test or row to the next.
class LayoutTests : public QObject {
    Q_OBJECT

private slots:
    // The rows together give the rule: take what follows the last slash or backslash, cut it at
    // the first full stop, keep the first character as it is and put the rest in lower case.
    // "MORVENIX-Tool" becomes "Morvenix-tool", while "winMorvenix" keeps its small w.
    void applicationTitleComesFromTheProgramFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("build folder") << "build/WinMorvenix"
                                      << "Winmorvenix";
        QTest::newRow("renamed") << "/usr/bin/MORVENIX-Tool"
                                 << "Morvenix-tool";
        // Backslashes separate folders on every platform the test runs on, not just on Windows.
        QTest::newRow("extension") << "C:\\Tools\\WinMorvenix.exe"
                                   << "Winmorvenix";
        QTest::newRow("first full stop") << "/opt/Win.Morvenix.exe"
                                         << "Win";
        // The folder must be taken off before the name is cut at a full stop; the other way round,
        // "/opt/v1.0/winMorvenix" would be cut inside "v1.0".
        QTest::newRow("full stop in a folder") << "/opt/v1.0/winMorvenix"
                                               << "winmorvenix";
        // A name that begins with the full stop has nothing before it, so the title is empty
        // rather than the whole name.
        QTest::newRow("nothing before the stop") << "/opt/.WinMorvenix"
                                                 << "";
        QTest::newRow("beyond ASCII") << "/opt/ÄRGER"
                                      << "Ärger";
    }
    void applicationTitleComesFromTheProgramFile() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }

    // The deciding point is the character code of the last character against that of the full
    // stop, 46. A slash is 47, a digit 48 or more and a question mark 63, so each gets a full
    // stop, which gives "why?."; a hyphen is 45 and a closing bracket 41, so those texts stay as
    // they are, as does one that already ends in a full stop.
    void errorBoxTextGetsAFullStopAfterHigherCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Disk full"
                                << "Disk full.";
        QTest::newRow("full stop") << "Disk full."
                                   << "Disk full.";
        QTest::newRow("slash") << "in C:/"
                               << "in C:/.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("bracket") << "failed (win error code: 5)"
                                 << "failed (win error code: 5)";
        QTest::newRow("hyphen") << "half-"
                                << "half-";
        QTest::newRow("question mark") << "why?"
                                       << "why?.";
        QTest::newRow("beyond ASCII") << "Größe ä"
                                      << "Größe ä.";
        // An empty text has no last character to look at and must stay empty, not become a lone
        // full stop.
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxTextGetsAFullStopAfterHigherCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(text), shown);
    }

    // The close box has an answer of its own, apart from No, so a caller can tell a refusal from a
    // dialog that was merely closed. The answers are stored as int so that the test data needs no
    // registered type for TAnswer.
    void confirmationAnswers_data() {
        QTest::addColumn<int>("key");  // 0: the close box
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(TAnswer::Yes);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(TAnswer::No);
        QTest::newRow("close box") << 0 << int(TAnswer::Closed);
    }
    void confirmationAnswers() {
        QFETCH(int, key);
        QFETCH(int, answer);
        QString title;
        QStringList buttons;
        QString focused;
        bool hasIcon = false;
        // Everything about the dialog is copied out while it is up, because its widgets cannot be
        // relied on once ShowConfirmDialog has returned.
        WithDialog([&](QWidget& dialog) {
            title = dialog.windowTitle();
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                buttons << b->text();
                hasIcon = hasIcon || !b->icon().isNull();
            }
            focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            // Key 0 is no key press but the row for the close box, which is played by closing the
            // dialog from the program.
            if (key)
                QTest::keyClick(&dialog, Qt::Key(key));
            else
                dialog.close();
        });
        // Blocks until the action above has answered the dialog; the variables it fills are valid
        // only after this line.
        QCOMPARE(int(ShowConfirmDialog("Save settings and exit")), answer);
        QCOMPARE(title, QString("Confirm"));
        QCOMPARE(buttons, (QStringList{"&Yes", "&No"}));
        QVERIFY(!hasIcon);
        QCOMPARE(focused, QString("Yes"));
    }

    // Real key presses through the dialog's window, as the keyboard gives them. The
    // question of a close from the desktop has "&No" first: Enter keeps the window.
    void confirmationKeys_data() {
        // The keys are written as key sequence text, with a comma between presses. The dialog has
        // two stops for the focus, so one Tab goes from Yes to No and two come back to Yes, while
        // the letters Y and N answer wherever the focus is, with or without Shift or Alt.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("noByDefault");
        QTest::newRow("Enter") << "Return" << int(TAnswer::Yes) << false;
        QTest::newRow("keypad Enter") << "Num+Enter" << int(TAnswer::Yes) << false;
        QTest::newRow("Tab, Enter") << "Tab, Return" << int(TAnswer::No) << false;
        QTest::newRow("Tab, Tab, Enter") << "Tab, Tab, Return" << int(TAnswer::Yes) << false;
        QTest::newRow("Tab, Space") << "Tab, Space" << int(TAnswer::No) << false;
        QTest::newRow("Y") << "Y" << int(TAnswer::Yes) << false;
        QTest::newRow("N") << "N" << int(TAnswer::No) << false;
        QTest::newRow("Tab, Y") << "Tab, Y" << int(TAnswer::Yes) << false;
        QTest::newRow("Shift+N") << "Shift+N" << int(TAnswer::No) << false;
        QTest::newRow("Alt+Y") << "Alt+Y" << int(TAnswer::Yes) << false;
        QTest::newRow("Alt+N") << "Alt+N" << int(TAnswer::No) << false;
        QTest::newRow("Esc") << "Esc" << int(TAnswer::No) << false;
        QTest::newRow("Tab, Esc") << "Tab, Esc" << int(TAnswer::No) << false;
        // With noByDefault the first focus is on No, so both Enter and Space answer No and it
        // takes a step with Shift+Tab to reach Yes. Y and Esc keep their meaning whatever the
        // default is.
        QTest::newRow("close: Enter") << "Return" << int(TAnswer::No) << true;
        QTest::newRow("close: Space") << "Space" << int(TAnswer::No) << true;
        QTest::newRow("close: Shift+Tab, Enter")
            << "Shift+Tab, Return" << int(TAnswer::Yes) << true;
        QTest::newRow("close: Y") << "Y" << int(TAnswer::Yes) << true;
        QTest::newRow("close: Esc") << "Esc" << int(TAnswer::No) << true;
    }
    void confirmationKeys() {
#ifdef Q_OS_WIN
        // Windows' offscreen platform under Wine makes no window active, and keys
        // wait for one; the real program's keys are tested under Wine with a display.
        QSKIP("no window becomes active on this platform");
#endif
        QFETCH(QString, keys);
        QFETCH(int, answer);
        QFETCH(bool, noByDefault);
        WithDialog([keys](QWidget& dialog) {
            // The keys go to the window's handle, not to a chosen widget, so Qt passes them on to
            // whichever widget has the focus. That needs an active window; without the wait the
            // first keys could be lost.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // A key sequence holds at most four presses, which limits how long a row of the data
            // can be; the longest one here has three.
            const QKeySequence sequence(keys);
            // Stops as soon as an answer has hidden the dialog, so no further key is sent to a
            // window that is no longer up.
            for (int i = 0; i < sequence.count() && dialog.isVisible(); ++i)
                QTest::keyClick(dialog.windowHandle(), sequence[i].key(),
                                sequence[i].keyboardModifiers());
            // An access key presses its button as a click does, shown for a moment.
            if (!QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 1000))
                dialog.close();  // unanswered: the test fails below
        });
        // The third argument is the row's default button. The middle one is a short details text,
        // so the keys are tried on a dialog that also has a list beneath its question.
        QCOMPARE(int(ShowConfirmDialog("Save settings and exit", "COM3: no change", noByDefault)),
                 answer);
    }

    // The question wraps only where it would make the dialog wider than half the
    // screen; a list beneath it that is too long scrolls, and the buttons stay on
    // the screen.
    void confirmationKeepsWithinHalfTheScreen_data() {
        // Each row strains one part of the dialog: the repeated question must wrap, and sixteen
        // lines of details must scroll. The two short rows show that neither happens without need.
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("details");  // lines
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("save") << "Save settings and exit" << 0 << false << false;
        QTest::newRow("exit") << "Exit Without Saving" << 2 << false << false;
        QTest::newRow("long question")
            << QString("Save these settings and exit ").repeated(8) << 0 << true << false;
        QTest::newRow("sixteen receivers") << "Save settings and exit" << 16 << false << true;
    }
    void confirmationKeepsWithinHalfTheScreen() {
        QFETCH(QString, question);
        QFETCH(int, details);
        QFETCH(bool, wrapped);
        QFETCH(bool, scrolls);
        QStringList lines;
        // With 0 details the loop adds nothing and the joined text is empty, the case in which the
        // dialog must have no "Details" widget at all. The lines are long on purpose, with arrows
        // and several changes each, so that sixteen of them strain the width as well as the
        // height.
        for (int n = 1; n <= details; ++n)
            lines << QString(
                         "COM%1: Receiver number 3 → 1; Caller ID to PC off → on; Caller ID "
                         "for all events off → on; Listen-in code A → (None); Acknowledge "
                         "delay 2 → 4; Number of ring 4 → 1")
                         .arg(n);
        QRect dialogArea, yes, no;
        bool oneLine = false, scrolling = false, detailsShown = false;
        WithDialog([&](QWidget& dialog) {
            auto* text = dialog.findChild<QLabel*>("Question");
            QVERIFY(text);
            QCOMPARE(text->text(), question);
            // Measures the question as the label lays it out, in the width it was really given. A
            // height below two line spacings means that it stands on one line, so a label with
            // wrapping switched on but enough room still counts as not wrapped.
            const int flags = text->wordWrap() ? Qt::TextWordWrap : 0;
            oneLine =
                text->fontMetrics().boundingRect(text->contentsRect(), flags, question).height() <
                2 * text->fontMetrics().lineSpacing();
            detailsShown = dialog.findChild<QWidget*>("Details") != nullptr;
            // The area may be missing, as when there are no details; scrolling then keeps its
            // false, which is what those rows expect.
            if (auto* area = dialog.findChild<QScrollArea*>("DetailsArea")) {
                // Page Down scrolls the list; the focus stays on the buttons.
                QTest::keyClick(dialog.windowHandle(), Qt::Key_PageDown);
                // The value leaves 0 only if the list is longer than its area, so this shows both
                // that there is something to scroll and that Page Down reaches it. The dialog must
                // still be up afterwards, as the key must not answer the question.
                scrolling = area->verticalScrollBar()->value() > 0 && dialog.isVisible();
            }
            dialogArea = dialog.geometry();  // without the frame the window manager adds
            // Taken in screen coordinates, since the buttons are compared with the screen's free
            // area further down and may sit inside nested layouts.
            yes = QRect(dialog.findChild<QWidget*>("Yes")->mapToGlobal(QPoint()),
                        dialog.findChild<QWidget*>("Yes")->size());
            no = QRect(dialog.findChild<QWidget*>("No")->mapToGlobal(QPoint()),
                       dialog.findChild<QWidget*>("No")->size());
            dialog.close();
        });
        // The answer does not matter here; the call is made for the measurements the action takes.
        ShowConfirmDialog(question, lines.join('\n'));
        // The available geometry leaves out panels and task bars, so a button hidden behind one of
        // those would fail the test as well.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(oneLine, !wrapped);
        QCOMPARE(detailsShown, details > 0);
        QCOMPARE(scrolling, scrolls);
        QVERIFY2(dialogArea.width() <= screen.width() / 2,
                 qPrintable(QString::number(dialogArea.width())));
        QVERIFY(screen.contains(yes) && screen.contains(no));
    }

    // The help box's files stand in a table: the values in one column whatever
    // the length of a name, and a path wider than the box broken at its slashes
    // within that column, never back under the names.
    void helpBoxKeepsItsColumnsForLongPaths() {
        // The two paths strain different rules. This one has 222 characters with a slash every 23
        // or fewer, so it can be broken neatly; the other is "/srv/" and then 300 characters
        // without a slash, which has to be cut in the middle of a name.
        const QString deep = "/home/" + QString("station-operator-north/").repeated(8) +
                             ".config/WinMorvenix/Morvenix.cfg";
        const QString unbroken = "/srv/" + QString("x").repeated(300);
        // The four indented lines, each a name, a gap of spaces and a value, are the ones expected
        // as rows of the table. They come in the order port map, last-setup file, run log and
        // README, and the indexes 0 to 3 below rely on it.
        const QString text =
            "Sets up Morvenix alarm receivers on the serial ports COM1 to COM16.\n"
            "Keys: F1 this help. Ctrl+Q \"Exit without saving\", with its question.\n\n"
            "Files:\n"
            "  port map          /home/op/.config/WinMorvenix/ports\n"
            "  last-setup file   " +
            deep + "\n  run log           " + unbroken +
            "\n"
            "  README            README.md in the program's source folder\n\n"
            "Free software under the MIT licence.";
        QStringList values, tips;
        QList<QRect> names, cells;
        QRect box;
        int lineWidth = 0;
        bool escCloses = false;
        WithDialog([&](QWidget& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("WinMorvenix help"));
            QCOMPARE(dialog.findChild<QLabel*>("HelpHeading")->text(),
                     QString("WinMorvenix 1.0.1"));
            // Places are mapped to the dialog so that names, values and the dialog's own rectangle
            // can be compared in one system of coordinates, however deep the labels are nested.
            for (QLabel* label : dialog.findChildren<QLabel*>("HelpName"))
                names << QRect(label->mapTo(&dialog, QPoint()), label->size());
            for (QLabel* label : dialog.findChildren<QLabel*>("HelpValue")) {
                values << label->text();
                tips << label->toolTip();
                cells << QRect(label->mapTo(&dialog, QPoint()), label->size());
                // Keeps the largest amount by which a drawn line is wider than its label. It
                // starts at 0 and only grows, so it ends at 0 when all lines fit and above 0 when
                // even one sticks out. The lines are measured singly because a broken value
                // contains line breaks.
                for (const QString& line : label->text().split('\n'))
                    lineWidth = std::max(
                        lineWidth, label->fontMetrics().horizontalAdvance(line) - label->width());
            }
            box = dialog.rect();
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            escCloses = !dialog.isVisible();
            // If Esc did not work the box is closed here all the same; otherwise ShowHelpBox would
            // never return and the test would hang instead of failing.
            if (!escCloses) dialog.close();
        });
        ShowHelpBox("WinMorvenix help", "WinMorvenix 1.0.1", text);
        QVERIFY(escCloses);
        // The sizes are checked before the loop, as it reads the four entries by index.
        QCOMPARE(names.size(), 4);
        QCOMPARE(cells.size(), 4);
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(cells[row].left(), cells[0].left());
            QVERIFY(cells[row].left() > names[row].right());
            QVERIFY2(box.contains(cells[row]), qPrintable(values[row]));
            QCOMPARE(names[row].top(), cells[row].top());  // a name beside its value
        }
        QVERIFY(lineWidth <= 0);  // every line within its cell
        QVERIFY(box.width() <= QGuiApplication::primaryScreen()->availableGeometry().width());
        // Short values stand as they are; long ones are broken, after a slash where
        // they have one, and whole in their tooltip.
        QCOMPARE(values[0], QString("/home/op/.config/WinMorvenix/ports"));
        QVERIFY(tips[0].isEmpty());
        QVERIFY(values[1].count('\n') > 0);
        // A value with n breaks splits into n + 1 lines; taking the first n leaves out the last
        // one, which ends with the file name and not with a slash.
        for (const QString& line : values[1].split('\n').mid(0, values[1].count('\n')))
            QVERIFY2(line.endsWith('/'), qPrintable(line));
        // Taking the breaks out again must give the path exactly, so breaking adds line ends and
        // neither drops nor doubles a character. The copy is needed because remove changes the
        // string it is called on.
        QCOMPARE(QString(values[1]).remove('\n'), deep);
        QCOMPARE(tips[1], deep);
        // At least two breaks, so at least three lines: a name without slashes is cut again and
        // again, not just once after "/srv/".
        QVERIFY(values[2].count('\n') > 1);
        QCOMPARE(QString(values[2]).remove('\n'), unbroken);
    }

    // The limit is given in characters and the expected lines, put together, are always the whole
    // text. In "/aaaa/bbbb/cc" with 11, the eleventh character is a slash, so the first line ends
    // exactly at the limit. "README.md in the folder" with 14 would reach into "the", so it goes
    // back to the space and that line has 13, the space included.
    void brokenToWidthKeepsEveryCharacter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "/a/b" << 10 << QStringList{"/a/b"};
        QTest::newRow("at the slash") << "/aaaa/bbbb/cc" << 11 << QStringList{"/aaaa/bbbb/", "cc"};
        // The only slash is the very first character, and a break there would leave a line with
        // nothing but the slash. So the 13 characters are cut by width alone, into 5, 5 and 3.
        QTest::newRow("no slash late enough")
            << "/aaaaaaaaaaaa" << 5 << QStringList{"/aaaa", "aaaaa", "aaa"};
        QTest::newRow("at a space")
            << "README.md in the folder" << 14 << QStringList{"README.md in ", "the folder"};
        // Even with no room at all each line takes one character; a breaker that took none would
        // never come to an end.
        QTest::newRow("narrower than a character") << "ab" << 0 << QStringList{"a", "b"};
    }

    void brokenToWidthKeepsEveryCharacter() {
        QFETCH(QString, text);
        QFETCH(int, chars);
        QFETCH(QStringList, lines);
        // A fixed-pitch font: the widths are counts of characters.
        QFont font("DejaVu Sans Mono");
        // The hint makes Qt look for another fixed-pitch font where the named one is not
        // installed. With a proportional font, a limit of so many times the width of "a" would no
        // longer be a count of characters.
        font.setStyleHint(QFont::Monospace);
        const QFontMetrics metrics(font);
        QCOMPARE(BrokenToWidth(text, metrics, chars * metrics.horizontalAdvance('a')),
                 lines.join('\n'));
    }

    // Enter and Esc must do the same, since the box has a single button and nothing to choose.
    void messageBoxHasOneButtonForEnterAndEsc_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void messageBoxHasOneButtonForEnterAndEsc() {
        QFETCH(int, key);
        bool closed = false;
        WithDialog([&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QCOMPARE(box.windowTitle(), QString("Winmorvenix"));
            QCOMPARE(box.icon(), QMessageBox::NoIcon);
            // QCOMPARE wants the same type on both sides, and Qt's size() is a qsizetype, so a
            // plain 1 would not do.
            QCOMPARE(box.buttons().size(), qsizetype{1});
            // The style or the platform may put an access key mark into the standard text, so it
            // is taken out before comparing.
            QCOMPARE(box.buttons()[0]->text().remove('&'), QString("OK"));
            QTest::keyClick(&box, Qt::Key(key));
            closed = !box.isVisible();
        });
        ShowMessageBox("Winmorvenix", "Some Morvenix Not Found", {}, false);
        QVERIFY(closed);
    }

    // A notice whose details follow what happens while it is up shows each change
    // beneath its fixed text, and is no longer reached once it is closed.
    void aFollowingNoticeShowsItsDetailsAsTheyStandNow() {
        // Three parts work together: the variable holds the current details, the function given to
        // ShowMessageBox reads it afresh by reference, and refresh, which ShowMessageBox fills in,
        // makes the open box ask again.
        QString details = "COM3: took 16 of its 18 bytes";
        std::function<void()> refresh;
        QString shownAfterRefresh;
        WithDialog([&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QCOMPARE(box.text(), QString("Some Morvenix Not Found"));
            // refresh starts out empty, so finding it set here shows that the caller can reach the
            // box while it is up. Calling an empty function would throw.
            QVERIFY(refresh);
            // Changing the variable alone does nothing to the box; the new text appears through
            // the call of refresh on the next line.
            details = "COM3: took all 18 bytes";
            refresh();
            shownAfterRefresh = box.informativeText();
            box.close();
        });
        ShowMessageBox(
            "Winmorvenix", "Some Morvenix Not Found", details, false,
            [&details] { return details; }, &refresh);
        QCOMPARE(shownAfterRefresh, QString("COM3: took all 18 bytes"));
        // refresh must be empty again after the box has closed, so that code which tests it before
        // a call does not reach for a box that is gone.
        QVERIFY(!refresh);
    }

    // Desktop styles put icons on the standard buttons of dialogs; none of the
    // program's dialog buttons has one.
    void noDialogButtonHasAnIcon() {
        // Stands in for a desktop style that wants icons on dialog buttons: it answers 1 to that
        // one hint and passes all others on to the style it wraps. So the test does not depend on
        // the style of the machine it runs on.
        struct TIconStyle : QProxyStyle {
            using QProxyStyle::QProxyStyle;
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returned) const override {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
                return QProxyStyle::styleHint(hint, option, widget, returned);
            }
        };
        // Remembered by name and not by pointer, because the application owns its style and may
        // delete the old one when a new one is set.
        const QString before = QApplication::style()->name();
        QApplication::setStyle(new TIconStyle(QStyleFactory::create(before)));
        QStringList withIcons;
        // Shared by the three dialogs: adds the text of any button with an icon to one list and
        // closes the dialog so that the blocking call returns. Each dialog needs its own
        // WithDialog, as the timer fires once.
        const auto collect = [&withIcons](QWidget& dialog) {
            for (auto* button : dialog.findChildren<QAbstractButton*>())
                if (!button->icon().isNull()) withIcons << button->text();
            dialog.close();
        };
        WithDialog(collect);
        ShowMessageBox("Winmorvenix", "Some Morvenix Not Found", {}, false);
        WithDialog(collect);
        ShowMessageBox("Winmorvenix", "Unable to open com port.", "COM3: busy", true);
        WithDialog(collect);
        ShowConfirmDialog("Save settings and exit", "COM3: no change");
        // Put back before the comparison, because a failing QCOMPARE leaves the test at once and
        // the icon style would then stay on for the tests that follow.
        QApplication::setStyle(QStyleFactory::create(before));
        QCOMPARE(withIcons, QStringList());
    }

    // Every control has the kind, place, size, text and font the operator knows;
    // what is shown and enabled at start too.
    void everyControlIsWhereTheOperatorKnowsIt() {
        TFormFixture f;
        // Differences are collected and compared with an empty list at the end, so that a single
        // run names every control that is off instead of stopping at the first.
        QStringList wrong;
        for (const TExpected& e : Window) {
            auto* w = f.Control<QWidget>(e.Name);
            if (!w) {
                wrong << QString(e.Name) + " missing";
                continue;
            }
            const QString parent = w->parentWidget()->objectName();
            // An empty Parent in the table is translated to "Client", the object name of the
            // widget that holds the top level of the layout.
            if (parent != (*e.Parent ? e.Parent : "Client"))
                wrong << QString(e.Name) + " in " + parent;
            // Indexed by TKind, in its order: label, group, progress, memo, button, list, check,
            // radio. QLabel stands there twice because the memo is shown by a label too.
            const QMetaObject* kinds[] = {
                &QLabel::staticMetaObject,       &QGroupBox::staticMetaObject,
                &QProgressBar::staticMetaObject, &QLabel::staticMetaObject,
                &QPushButton::staticMetaObject,  &QComboBox::staticMetaObject,
                &QCheckBox::staticMetaObject,    &QRadioButton::staticMetaObject};
            // Asks for the class or one derived from it, so a control may be a specialised version
            // of the expected kind.
            if (!w->inherits(kinds[int(e.Kind)]->className()))
                wrong << QString(e.Name) + " is a " + w->metaObject()->className();
            // A label's real size depends on its text and font, so the table's own size is put in
            // for it; the comparison below then tests only its position. All other kinds are
            // compared with their full geometry.
            const QRect place =
                e.Kind == TKind::Label ? QRect(w->pos(), QSize(e.Width, e.Height)) : w->geometry();
            if (place != QRect(e.Left, e.Top, e.Width, e.Height))
                wrong << QString("%1 at %2,%3 %4x%5")
                             .arg(e.Name)
                             .arg(place.x())
                             .arg(place.y())
                             .arg(place.width())
                             .arg(place.height());
            // Stays empty for kinds without a caption, such as lists and the progress bar, and for
            // the memo, which matches their empty text in the table. Check boxes, radio buttons
            // and push buttons share QAbstractButton and so one line.
            QString text;
            // The port list's text is the machine's ports, not the layout's.
            if (auto* label = qobject_cast<QLabel*>(w); label && e.Kind != TKind::Memo)
                text = label->text();
            if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
            if (text != e.Text) wrong << QString(e.Name) + " says \"" + text + "\"";
            // Indexed by TFace, in the order Window, Bold16, Bold13.
            const int pixels[] = {11, 16, 13};
            if (w->font().pixelSize() != pixels[int(e.Face)] ||
                w->font().bold() != (e.Face != TFace::Window))
                wrong << QString(e.Name) + " in " + w->font().toString();
        }
        QCOMPARE(wrong, QStringList{});

        // At start: searching, with only the loading text and the exit button, and
        // nothing to restore without a last setup.
        QStringList shown;
        // Only the top level is looked at, as what is inside a hidden group is not seen anyway.
        // isHidden asks for the control's own state, whether or not the window itself is on the
        // screen.
        for (const TExpected& e : Window)
            if (!*e.Parent && !f.Control<QWidget>(e.Name)->isHidden()) shown << e.Name;
        QCOMPARE(shown, (QStringList{"LoadingLabel", "NoSaveExit"}));
        QStringList disabled;
        // isEnabled is also false for a control inside a disabled group, so this list shows as
        // well that no group is disabled at start.
        for (const TExpected& e : Window)
            if (!f.Control<QWidget>(e.Name)->isEnabled()) disabled << e.Name;
        QCOMPARE(disabled, QStringList{"FileButton"});
    }

    void theWindowFrameAndFirstShow() {
        TFormFixture f;
        TWinMorvenixForm& form = *f.Form;
        QVERIFY(form.windowTitle().startsWith("WinMorvenix Version 1.0.1b. "));
        const Qt::WindowFlags flags = form.windowFlags();
        // With this hint set the title bar gets only the buttons asked for by name, and the loop
        // below checks that none of the five is among them.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        for (Qt::WindowType button :
             {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowSystemMenuHint, Qt::WindowContextHelpButtonHint})
            QVERIFY(!(flags & button));
        // The size without the frame, which is what the places in the table are relative to.
        QCOMPARE(form.size(), QSize(566, 517));
        // The icon drawn from the program's own pixels is the picture of the icon file.
        const QImage icon = form.windowIcon().pixmap(16, 16).toImage();
        // Both pictures are brought to one format first, because images in different formats
        // compare as unequal even when they look the same.
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32),
                 QImage(WINDOW_ICON_FILE).convertToFormat(QImage::Format_ARGB32));
        // The window is centred with its frame on the whole virtual desktop, which may span
        // several screens. For example, a frame 566 wide on a desktop 1920 wide starts at (1920 -
        // 566) / 2 = 677. The lower limit of 0 keeps the top left corner in view on a desktop
        // smaller than the window.
        const QSize desktop = form.screen()->virtualSize();
        const QSize outer = form.frameGeometry().size();
        QCOMPARE(form.frameGeometry().topLeft(),
                 QPoint(std::max(0, (desktop.width() - outer.width()) / 2),
                        std::max(0, (desktop.height() - outer.height()) / 2)));
    }

    void otherResolutionsScaleFontsThenTheLayoutByTheFontsHeight() {
        // 96 dots per inch is the resolution of the design: the factor is exactly 1 and the fonts
        // have the pixel sizes of the table.
        const TLayoutScale designed = LayoutScaleFor(96);
        QCOMPARE(designed.Factor, 1.0);
        QCOMPARE(designed.Font(TFontKind::Window).pixelSize(), 11);
        QCOMPARE(designed.Font(TFontKind::Bold16).pixelSize(), 16);
        QVERIFY(designed.Font(TFontKind::Bold13).bold());

        // Fonts follow the resolution, so 11 pixels become 22 at 192. The layout follows the
        // height those fonts really get, which need not double exactly: heights of 13 and 25, say,
        // would give a factor of 25 / 13, about 1.92, and not 2.
        const TLayoutScale doubled = LayoutScaleFor(192);
        QCOMPARE(doubled.Font(TFontKind::Window).pixelSize(), 22);
        QCOMPARE(doubled.Factor, double(QFontMetrics(WindowFont(22)).height()) /
                                     QFontMetrics(WindowFont(11)).height());
        // Calling the scale with a length gives that length times the factor, rounded to the
        // nearest whole pixel.
        QCOMPARE(doubled(ClientWidth), qRound(ClientWidth * doubled.Factor));
    }

    void thePortSelectorLiesOnTheFrameLineAfterTheCaption() {
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* group = f.Control<QGroupBox>("SetupBox");
        auto* ports = f.Control<QComboBox>("ComBox");
        // 31 characters of caption, its leading space included, and 25 spaces after it. The spaces
        // are part of the layout: the title interrupts the group's frame line for its whole width,
        // and the selector lies in that gap.
        QCOMPARE(group->title().size(), 56);
        QVERIFY(group->title().endsWith(QString(25, ' ')));
        const QFontMetrics metrics(group->font());
        // The width of the words alone: both ends are trimmed and the one leading space is put
        // back, as it moves the words to the right.
        const int words = metrics.horizontalAdvance(group->title().trimmed().prepend(' '));
        // The frame's upper line runs through the middle of the title, half a text height below
        // the top of the group.
        const int frameLine = group->y() + metrics.height() / 2;
        QVERIFY2(group->x() + 8 + words <= ports->x(), "the selector covers the caption");
        // The padded title must reach at least to the selector's right edge, or a piece of the
        // frame line would show between the two. The 8 is the distance at which the title starts
        // within the group.
        QVERIFY(group->x() + 8 + metrics.horizontalAdvance(group->title()) >=
                ports->geometry().right());
        QVERIFY(ports->y() < frameLine && frameLine < ports->geometry().bottom());
        // Stacking: the labels beneath the group, the selector above it.
        const QObjectList order = group->parent()->children();
        QVERIFY(order.indexOf(f.Control<QLabel>("LoadingLabel")) < order.indexOf(group));
        QVERIFY(order.indexOf(group) < order.indexOf(ports));
    }

    // A gone receiver's state fits beside the fixed layout: the closed selector
    // shows its port in full and the open list the whole entry; the state label
    // lies in the settings group beneath the selector, clear of the group's frame
    // line and of every control, with its text whole.
    void theGoneStateFitsBesideTheSelector() {
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* client = f.Control<QWidget>("Client");
        auto* group = f.Control<QGroupBox>("SetupBox");
        auto* ports = f.Control<QComboBox>("ComBox");
        auto* state = f.Control<QLabel>("PortStateLabel");
        // The same place as in the test of the selector: half a text height below the top of the
        // group.
        const int frameLine = group->y() + QFontMetrics(group->font()).height() / 2;
        // The etched line is two rows: the dark one and the light one beneath.
        const auto frameRows = [&] {
            // Four rows from one above the line: the two rows of the line itself and one on either
            // side, over the full width of the group.
            return client->grab(QRect(group->x(), frameLine - 1, group->width(), 4)).toImage();
        };
        // Pictures from before the receiver goes, to be compared with those after. Anything that
        // shifts or covers a pixel in these places shows up as a difference.
        const QImage rowsThere = frameRows();
        const QImage selectorThere = ports->grab().toImage();

        QVERIFY(f.Form->ReceiverGone(5));
        QCOMPARE(ports->itemText(0), QString("COM5 gone"));
        QVERIFY(state->isVisible());
        QVERIFY2(frameRows() == rowsThere, "something is drawn over the frame line");
        // The entry's text is now longer, yet the closed selector must look exactly as before,
        // with the port alone and not a cut-off "COM5 gone".
        QVERIFY2(ports->grab().toImage() == selectorThere, "the closed selector cuts its port");

        // Used for both texts the label can show here, as each has its own width.
        const auto labelFits = [&] {
            QVERIFY(!state->text().isEmpty());
            QVERIFY2(QFontMetrics(state->font()).horizontalAdvance(state->text()) <=
                         state->contentsRect().width(),
                     qPrintable(state->text()));
            // Mapped to the client area, the system in which the frame line, the selector and the
            // group are measured too.
            const QRect place(state->mapTo(client, QPoint()), state->size());
            // Beneath both rows of the etched line, the second of which is at frameLine + 1.
            QVERIFY(place.top() > frameLine + 1);
            QVERIFY(place.top() > ports->geometry().bottom());
            QVERIFY(group->geometry().contains(place));
            // The direct children of the group share the label's coordinates, so their geometries
            // can be compared as they stand. Hidden ones are left out, since they cover nothing.
            for (QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (other != state && other->isVisible())
                    QVERIFY2(!other->geometry().intersects(state->geometry()),
                             qPrintable(other->objectName()));
        };
        labelFits();
        // Another receiver on the port says so in the same place.
        f.Form->Station().Link.Probe(f.Port(5));
        // The port's answer differs from the one it was registered with, which is what makes the
        // receiver count as another one.
        f.Port(5).Deliver(Reply(0x84, 0x04, 0x00, '9', '1', '2', 2, 3, 'A', 2));
        QCOMPARE(state->text(), QString("another receiver: shown as it reports"));
        labelFits();

        // The open list is as wide as its widest entry.
        QVERIFY(f.Form->ReceiverGone(5));
        ports->showPopup();
        // A popup may open with an animation or only after further events, so its view is waited
        // for, for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(ports->view()->isVisible(), 10000);
        // Measured on the viewport, the part that draws the entries, without the frame or a scroll
        // bar. The 2 is a small margin around the text.
        QVERIFY(ports->view()->viewport()->width() >=
                2 + QFontMetrics(ports->view()->font()).horizontalAdvance("COM5 gone"));
        ports->hidePopup();
        // Any port's name fits the closed selector.
        QStyleOptionComboBox option;
        // The option carries the selector's own size and state to the style, which then tells
        // where the text goes once the arrow and the frame have taken their room. "COM16" is the
        // longest name among COM1 to COM16.
        option.initFrom(ports);
        const QRect field = ports->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, ports);
        QVERIFY(QFontMetrics(ports->font()).horizontalAdvance("COM16") <= field.width());
    }

    // Why a box the output format decides is locked, beside the box: in its group,
    // clear of every control, its text whole and in the text colour, whatever the
    // box's state.
    void theNoteOfADecidedBoxFitsBesideIt_data() {
        // The replies are kept as byte arrays because they contain bytes that are no text, zeros
        // among them; the conversions to and from std::string go by length and keep them all.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("box");
        QTest::newRow("Sur-Gard, caller ID for all events")
            << QByteArray::fromStdString(SurGardReply) << "CheckBoxCallerAll";
        QTest::newRow("ADEMCO 685, heartbeat")
            << QByteArray::fromStdString(Reply(0x80, 0x04, 0x00, '3', '1', '2', 2, 3, 'A', 4))
            << "CheckBoxHb";
    }
    void theNoteOfADecidedBoxFitsBesideIt() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, box);
        TFormFixture f;
        f.Register(5, reply.toStdString());
        auto* check = f.Control<QCheckBox>(box.toLatin1().constData());
        // A note is found through the name of its box with "Note" added, such as "CheckBoxHbNote".
        auto* note = f.Control<QLabel>((box + "Note").toLatin1().constData());
        QVERIFY(!check->isEnabled());
        QVERIFY(note->isVisible());
        const QFontMetrics metrics(note->font());
        QVERIFY2(metrics.horizontalAdvance(note->text()) <= note->contentsRect().width(),
                 qPrintable(note->text()));
        QCOMPARE(note->font().pixelSize(), 11);
        // Within the group's frame, and over no control but its own box.
        QWidget* group = check->parentWidget();
        const QRect place(note->mapTo(group, QPoint()), note->size());
        // Two pixels less on each side, so that the note keeps off the group's border.
        QVERIFY(group->rect().adjusted(2, 2, -2, -2).contains(place));
        for (QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != note && other != check)
                QVERIFY2(!other->geometry().intersects(place), qPrintable(other->objectName()));
        // A note can be placed in two ways. As a child of its box it lies within the box's area
        // and must start after the caption; as a sibling it must not touch the box at all.
        if (note->parentWidget() == check) {
            // Right of the box's caption.
            const QStyle* style = check->style();
            // The caption ends after the indicator, the gap the style leaves beside it and the
            // width of the text; note->x() is counted from the same left edge because the note is
            // a child of the box.
            const int caption =
                style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check) +
                QFontMetrics(check->font()).horizontalAdvance(check->text());
            QVERIFY(note->x() > caption);
        } else {
            QVERIFY(!place.intersects(check->geometry()));
        }
        // Drawn in the text colour, not greyed with its disabled box.
        const QImage picture = note->grab().toImage();
        // Starts at white and falls to the darkest pixel found. Softened letter edges seldom reach
        // the full colour, so 48 grey levels are allowed; with black text the darkest pixel may be
        // at most 48. The Active colours are asked for by name because those of a disabled widget
        // are the greyed ones.
        int darkest = 255;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                darkest = std::min(darkest, qGray(picture.pixel(x, y)));
        QVERIFY2(
            darkest <=
                qGray(note->palette().color(QPalette::Active, QPalette::WindowText).rgb()) + 48,
            qPrintable(QString::number(darkest)));
    }

    void everyTextFitsItsControl() {
        TFormFixture f;
        f.Register(5, KovaReply);
        QStringList clipped;
        // Goes through the widgets as they are and not through the table, so controls the table
        // does not list are measured too.
        for (QWidget* w : f.Form->findChildren<QWidget*>()) {
            const QFontMetrics metrics(w->font());
            const QStyle* style = w->style();
            // Stays 0 for kinds without a rule of their own, such as lists, and 0 is never wider
            // than the control. The metrics are taken from each control's own font because bold
            // captions need more room.
            int needed = 0;
            if (auto* radio = qobject_cast<QRadioButton*>(w))
                needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) +
                         metrics.horizontalAdvance(Shown(radio->text()).trimmed());
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                needed = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) +
                         metrics.horizontalAdvance(Shown(box->text()).trimmed());
            else if (auto* button = qobject_cast<QPushButton*>(w))
                needed = 2 * style->pixelMetric(QStyle::PM_ButtonMargin) +
                         metrics.horizontalAdvance(button->text());
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                needed = 8 + metrics.horizontalAdvance(group->title().trimmed());
            else if (auto* label = qobject_cast<QLabel*>(w)) {
                // Sized to its text; it must not run under a neighbour.
                for (QObject* o : label->parent()->children()) {
                    // Two labels may meet, as only other kinds of control count as neighbours.
                    // Labels directly in the client area are exempt: the messages such as
                    // "LoadingLabel" share their place with SetupBox.
                    auto* other = qobject_cast<QWidget*>(o);
                    if (other && other != label && !qobject_cast<QLabel*>(other) &&
                        other->geometry().intersects(label->geometry()) &&
                        label->parent()->objectName() != "Client")
                        clipped << label->objectName() + " under " + other->objectName();
                }
            }
            if (needed > w->width()) clipped << w->objectName();
        }
        QCOMPARE(clipped, QStringList{});
    }

    // Tabbing visits what is shown and enabled in the order the operator knows;
    // of the output formats only the one chosen.
    void tabOrderFollowsTheLayout_data() {
        // A reply travels as Latin-1 text, in which each byte is one character, so turning it back
        // gives the same bytes. The length is passed along because a zero byte would otherwise end
        // the text.
        QTest::addColumn<QString>("reply");  // none: no receiver yet
        QTest::addColumn<bool>("lastSetup");
        QTest::addColumn<QStringList>("passedOver");
        QTest::newRow("searching") << QString() << false << QStringList{};
        QTest::newRow("KOVA, no last setup")
            << QString::fromLatin1(KovaReply.data(), qsizetype(KovaReply.size())) << false
            << QStringList{"PortInfo", "RadioButtonA685", "RadioButtonRad6500", "SgSendDate",
                           "FileButton"};
        // Every control that can take the focus can take it here, but the box the
        // format decides.
        QTest::newRow("Sur-Gard with date, last setup")
            << QString::fromLatin1(SurGardReply.data(), qsizetype(SurGardReply.size())) << true
            << QStringList{"PortInfo", "CheckBoxCallerAll", "RadioButtonKova", "RadioButtonA685"};
    }
    void tabOrderFollowsTheLayout() {
        QFETCH(QString, reply);
        QFETCH(bool, lastSetup);
        QFETCH(QStringList, passedOver);
        TFixtureOptions options;
        // Stands for a last setup that exists, which is what the row without "FileButton" among
        // the passed-over controls relies on.
        if (lastSetup) options.LastSetup = std::string(2160, '\0');
        TFormFixture f(options);
        if (!reply.isEmpty()) f.Register(5, reply.toLatin1().toStdString());
        TWinMorvenixForm& form = *f.Form;
        form.activateWindow();
        // Without an active window the application has no focus widget, and the next line would
        // use a null pointer.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList order{QApplication::focusWidget()->objectName()};
        // The table has 31 controls with a tab position outside the groups' own, so 40 presses are
        // more than a full round. The walk ends when it is back at its start; a chain that never
        // came back would give a list too long to match.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString name = QApplication::focusWidget()->objectName();
            if (name == order.first()) break;
            order << name;
        }
        QStringList expected;
        if (reply.isEmpty()) {
            expected << "NoSaveExit";  // nothing else is shown yet
        } else {
            // Starts from the client area. PortInfo would come first but is passed over in both
            // rows with a receiver, so the chain begins at NoSaveExit, where the focus is expected
            // at first.
            AppendTabChain("", passedOver, expected);
        }
        QCOMPARE(order, expected);
    }

    void scrollBarsOnlyWhenTheVisibleControlsDoNotFit_data() {
        // The visible controls end at 561 by 515: SetupBox and NoSaveExit reach 16 + 545 = 296 +
        // 265 = 561, and the buttons 490 + 25 = 515. One pixel less either way must bring the
        // bars. PortInfo, at 551 by 534, lies further out and must not count.
        QTest::addColumn<QSize>("client");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("designed") << QSize(566, 517) << false;
        QTest::newRow("just enough") << QSize(561, 515) << false;
        QTest::newRow("narrower") << QSize(560, 517) << true;
        QTest::newRow("lower") << QSize(566, 514) << true;
    }
    void scrollBarsOnlyWhenTheVisibleControlsDoNotFit() {
        QFETCH(QSize, client);
        QFETCH(bool, scrolls);
        TFormFixture f;
        f.Register(5, KovaReply);
        auto* area = f.Form->findChild<QScrollArea*>("ScrollArea");
        QWidget* setupBox = f.Control<QWidget>("SetupBox");
        // The layout is fixed, so resizing the window may only bring scroll bars and must not move
        // or stretch the group.
        const QRect before = setupBox->geometry();
        f.Form->resize(client);
        // Lets the pending layout work run, so that the bars are in their final state before they
        // are looked at.
        QCoreApplication::processEvents();
        // One bar takes room from the other direction, so both may come together.
        QCOMPARE(area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible(),
                 scrolls);
        QCOMPARE(setupBox->geometry(), before);
    }

    void onlyCallerIdForAllEventsHasAHint() {
        TFormFixture f;
        QStringList hinted;
        // All widgets of the window are asked, so a hint added to any other control makes the test
        // fail.
        for (QWidget* w : f.Form->findChildren<QWidget*>())
            if (!w->toolTip().isEmpty()) hinted << w->objectName();
        QCOMPARE(hinted, QStringList{"CheckBoxCallerAll"});
        auto* box = f.Control<QCheckBox>("CheckBoxCallerAll");
        QCOMPARE(box->toolTip(), QString("If Not Checked, Only On Bad Transmission"));
        // In milliseconds: the hint goes away after two and a half seconds.
        QCOMPARE(box->toolTipDuration(), 2500);
    }

    // Screen readers name a list by its label, whatever entry it shows; the entry is
    // its value.
    void everyListIsNamedByItsLabel() {
        TFormFixture f;
        f.Register(5, KovaReply);
        for (const auto& [listName, labelName] : ListLabels) {
            auto* combo = f.Control<QComboBox>(listName);
            // Asks for the same interface a screen reader is given, so the test covers what is
            // really announced.
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo);
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::ComboBox);
            QCOMPARE(list->text(QAccessible::Name), f.Control<QLabel>(labelName)->text());
            QCOMPARE(list->text(QAccessible::Value), combo->currentText());
            // Two empty texts would also be equal, so this makes sure that the comparison above
            // had something to compare.
            QVERIFY(!combo->currentText().isEmpty());
        }
        QAccessibleInterface* ports =
            QAccessible::queryAccessibleInterface(f.Control<QComboBox>("ComBox"));
        // The port selector has no label; its name is the caption of the group without the blanks
        // around it.
        QCOMPARE(ports->text(QAccessible::Name), QString("Settings for Morvenix on port:"));
    }

    // A label's text stands on the line of its list's text, at the places of the
    // layout: compared in the pictures, on capitals and digits of the same height.
    void labelTextLinesUpWithItsList() {
        TFormFixture f;
        f.Register(5, KovaReply);
        for (const auto& [listName, labelName] : ListLabels) {
            auto* list = f.Control<QComboBox>(listName);
            auto* label = f.Control<QLabel>(labelName);
            // The digit 1 has the full height of a capital and nothing below the line, so its rows
            // can be set against those of the label's first letter.
            list->setCurrentIndex(list->findText("1", Qt::MatchStartsWith));
            label->setText(label->text().left(1));  // a capital: no descender
            QStyleOptionComboBox option;
            option.initFrom(list);
            // Only the field with the entry's text, so that the arrow is not taken for ink; two
            // pixels less on each side, below, keep the frame out as well.
            const QRect entry = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            const auto [labelTop, labelBottom] = InkRows(*label, label->rect());
            const auto [listTop, listBottom] = InkRows(*list, entry.adjusted(2, 2, -2, -2));
            // One pixel of difference is allowed at the top and at the bottom, as rounding and
            // letter shapes can differ by that much.
            QVERIFY2(qAbs(labelBottom - listBottom) <= 1 && qAbs(labelTop - listTop) <= 1,
                     qPrintable(QString("%1 at %2..%3, %4 at %5..%6")
                                    .arg(labelName)
                                    .arg(labelTop)
                                    .arg(labelBottom)
                                    .arg(listName)
                                    .arg(listTop)
                                    .arg(listBottom)));
        }
        // Shows that the lines were not matched by moving the controls. StartHandshakeLabel and
        // its list both start at 21, though one is 13 high and the other 21. Only positions are
        // compared, since the label texts were cut to one letter above.
        for (const char* name : {"StartHandshakeLabel", "ListenInLabel", "AckDelayLabel",
                                 "LabelNbRing", "ComboBoxHandShake", "ComboNbRing"}) {
            const TExpected& e = Expected(name);
            QCOMPARE(f.Control<QWidget>(name)->pos(), QPoint(e.Left, e.Top));
        }
    }

    void listsAreNotEditableAndShowEightEntries() {
        TFormFixture f;
        // The seven lists of the settings and the port selector, which is every list in the table.
        for (const char* name :
             {"ReceiverNumber", "LineOneNumber", "LineTwoNumber", "ComboBoxHandShake",
              "ComboBoxListenIn", "AckDelay", "ComboNbRing", "ComBox"}) {
            auto* list = f.Control<QComboBox>(name);
            QVERIFY(!list->isEditable());
            QCOMPARE(list->maxVisibleItems(), 8);
        }
    }

    // Keys pressed shortly after one another are joined to one search text: S finds "SIA", and T
    // then searches for "st" and finds "Stratel". After a pause the search would start anew, so
    // the presses must follow without delay.
    void typingSelectsTheFirstEntryWithThatBeginning() {
        TFormFixture f;
        auto* list = f.Control<QComboBox>("ComboBoxHandShake");
        QTest::keyClick(list, Qt::Key_S);
        QCOMPARE(list->currentText(), QString("SIA"));
        QTest::keyClick(list, Qt::Key_T);
        QCOMPARE(list->currentText(), QString("Stratel"));
        QTest::keyClick(list, Qt::Key_X);  // "stx" begins nothing: the choice stays
        QCOMPARE(list->currentText(), QString("Stratel"));
    }
};

// Supplies main with a QApplication, which widgets need. The class is declared in a .cpp file, so
// the code Qt generates for its slots has to be included after it.
QTEST_MAIN(LayoutTests)
#include "layout_tests.moc"
