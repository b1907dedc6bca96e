// What the window has beside its fixed layout, for the operator who tries what
// desktop programs answer: F1 for help, Ctrl+Q and Ctrl+W to leave, a line that
// says when "Reset" was sent, and the lines that say a receiver has gone or is
// being read back.
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>

#include "dialogs.h"
#include "layout.h"
#include "winmorvenixform.h"

namespace {

// Beside "Reset", below the groups, in the stretch of the settings group the
// layout leaves empty.
constexpr int NoteLeft = 392, NoteTop = 426, NoteWidth = 137, NoteHeight = 34;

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

    // On the frame line right of the port selector, and beneath the progress bar,
    // hidden until they have something to say. A palette, not a style sheet: one
    // style sheet makes Qt style the whole window through it, at every start.
    PortStateLabel = new QLabel(client_);
    PortStateLabel->setObjectName("PortStateLabel");
    QFont bold = scale.Font(TFontKind::Window);
    bold.setBold(true);
    PortStateLabel->setFont(bold);
    PortStateLabel->setGeometry(scale(245), scale(8), scale(312), scale(22));
    PortStateLabel->setAutoFillBackground(true);  // over the group's frame line
    QPalette alarm = PortStateLabel->palette();
    alarm.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    PortStateLabel->setPalette(alarm);
    PortStateLabel->setVisible(false);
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
    ShowHelpBox("WinMorvenix help", first, rest);
}

void TWinMorvenixForm::CloseKeyPress() {
    // As the desktop's close: asked only when edits would be lost, and Enter keeps
    // the window.
    if (AskBeforeDesktopClose()) close();
}
