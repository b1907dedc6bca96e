// What the window has beside its fixed layout, for the operator who tries what
// desktop programs answer: F1 for help, Ctrl+Q and Ctrl+W to leave, a line that
// says when "Reset" was sent, the lines that say a receiver has gone or is being
// read back, and the notes beside the boxes the output format decides.
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include "dialogs.h"
#include "layout.h"
#include "winmorvenixform.h"

namespace {

// Beside "Reset", below the groups, in the stretch of the settings group the
// layout leaves empty.
constexpr int NoteLeft = 392, NoteTop = 426, NoteWidth = 137, NoteHeight = 34;
// In the settings group, from the port selector's lower edge down to the presets
// and from the presets' left edge to theirs' right.
constexpr int StateLeft = 16, StateTop = 18, StateWidth = 225, StateHeight = 22;

// A note in the window's font, in its text colour even where its box is disabled.
QLabel* BoxNote(QWidget* parent, const char* name, const TLayoutScale& scale) {
    auto* note = new QLabel(parent);
    note->setObjectName(name);
    note->setTextFormat(Qt::PlainText);
    note->setFont(scale.Font(TFontKind::Window));
    note->setFocusPolicy(Qt::NoFocus);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setForegroundRole(QPalette::WindowText);  // not a box's button text
    QPalette palette = note->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     palette.color(QPalette::Active, QPalette::WindowText));
    note->setPalette(palette);
    note->setVisible(false);
    return note;
}

// Where a box's caption begins within the box.
int CaptionIndent(const QCheckBox* box) {
    const QStyle* style = box->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
}

}  // namespace

void TWinMorvenixForm::BuildAdditions(const TLayoutScale& scale) {
    ResetNote = new QLabel(SetupBox);
    ResetNote->setObjectName("ResetNote");
    ResetNote->setTextFormat(Qt::PlainText);
    ResetNote->setWordWrap(true);
    ResetNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ResetNote->setFocusPolicy(Qt::NoFocus);
    ResetNote->setGeometry(scale(NoteLeft), scale(NoteTop), scale(NoteWidth), scale(NoteHeight));
    ResetNote->setVisible(false);

    // Just beneath the port selector, in the settings group's stretch left of
    // "Restore Last Setup" and clear of its frame line, and beneath the progress
    // bar, hidden until they have something to say. A palette, not a style sheet:
    // one style sheet makes Qt style the whole window through it, at every start.
    PortStateLabel = new QLabel(SetupBox);
    PortStateLabel->setObjectName("PortStateLabel");
    QFont bold = scale.Font(TFontKind::Window);
    bold.setBold(true);
    PortStateLabel->setFont(bold);
    PortStateLabel->setGeometry(scale(StateLeft), scale(StateTop), scale(StateWidth),
                                scale(StateHeight));
    QPalette alarm = PortStateLabel->palette();
    alarm.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    PortStateLabel->setPalette(alarm);
    PortStateLabel->setVisible(false);
    // Why a box the output format decides is locked: beneath "Caller ID for all
    // events", the last box of its group, in line with its caption; right of the
    // short caption "Heartbeat", within the box, where the box holds nothing.
    CallerAllNote = BoxNote(CallerIdInfo, "CheckBoxCallerAllNote", scale);
    const QRect all = CheckBoxCallerAll->geometry();
    const int allIndent = all.x() + CaptionIndent(CheckBoxCallerAll);
    CallerAllNote->setGeometry(allIndent, all.bottom() + 1,
                               CallerIdInfo->width() - allIndent - all.x(),
                               QFontMetrics(CallerAllNote->font()).height());
    HeartbeatNote = BoxNote(CheckBoxHb, "CheckBoxHbNote", scale);
    const int afterCaption =
        CaptionIndent(CheckBoxHb) +
        QFontMetrics(CheckBoxHb->font()).horizontalAdvance(CheckBoxHb->text()) + scale(8);
    HeartbeatNote->setGeometry(afterCaption, 0, CheckBoxHb->width() - afterCaption,
                               CheckBoxHb->height());

    ReadBackLabel = new QLabel(client_);
    ReadBackLabel->setObjectName("ReadBackLabel");
    ReadBackLabel->setFont(scale.Font(TFontKind::Window));
    ReadBackLabel->setGeometry(scale(112), scale(284), scale(449), scale(20));
    ReadBackLabel->setVisible(false);

    // Only where the window itself has the keyboard: an open question or notice
    // takes its own keys.
    const auto key = [this](const char* name, const QKeySequence& sequence, auto reaction) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setObjectName(name);
        connect(shortcut, &QShortcut::activated, this, [this, reaction] {
            if (!saveRunning_ && !closed_) Guarded([this, reaction] { (this->*reaction)(); });
        });
    };
    key("HelpKey", QKeySequence(Qt::Key_F1), &TWinMorvenixForm::HelpKeyPress);
    key("QuitKey", QKeySequence(Qt::CTRL | Qt::Key_Q), &TWinMorvenixForm::NoSaveExitClick);
    key("CloseKey", QKeySequence(Qt::CTRL | Qt::Key_W), &TWinMorvenixForm::CloseKeyPress);
}

void TWinMorvenixForm::HelpKeyPress() {
    const QString text = QString::fromStdString(services_.HelpText ? services_.HelpText()
                                                                   : std::string("WinMorvenix"));
    const int heading = text.indexOf('\n');
    const QString first = heading < 0 ? text : text.left(heading);
    const QString rest = heading < 0 ? QString() : text.mid(heading + 1).trimmed();
    if (services_.AnswerDialog) {
        services_.AnswerDialog(
            {TDialogKind::Help, "WinMorvenix help", first.toStdString(), rest.toStdString()});
        return;
    }
    ShowMessageBox("WinMorvenix help", first, rest, false);
}

void TWinMorvenixForm::CloseKeyPress() {
    // As the desktop's close: asked only when edits would be lost, and Enter keeps
    // the window.
    if (AskBeforeDesktopClose()) close();
}
