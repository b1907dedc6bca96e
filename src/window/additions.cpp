// What the window has beside its fixed layout, for the operator who tries what
// desktop programs answer: F1 for help, Ctrl+Q and Ctrl+W to leave, a line that
// says when "Reset" was sent, and the lines that say a receiver has gone or is
// being read back.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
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
// In the settings group, under its caption and the port selector, left of "Restore
// Last Setup" and above the presets: a stretch the layout leaves empty.
constexpr int UnusableLeft = 8, UnusableTop = 20, UnusableWidth = 240, UnusableHeight = 18;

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

    // A link, not a control of the tab order: the fixed layout's order stays as it is.
    UnusablePorts = new QLabel(SetupBox);
    UnusablePorts->setObjectName("UnusablePorts");
    UnusablePorts->setFont(scale.Font(TFontKind::Window));
    UnusablePorts->setTextFormat(Qt::RichText);
    UnusablePorts->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    UnusablePorts->setFocusPolicy(Qt::NoFocus);
    UnusablePorts->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UnusablePorts->setGeometry(scale(UnusableLeft), scale(UnusableTop), scale(UnusableWidth),
                               scale(UnusableHeight));
    UnusablePorts->setVisible(false);
    connect(UnusablePorts, &QLabel::linkActivated, this, [this] {
        if (!saveRunning_ && !closed_) Guarded([this] { UnusablePortsClick(); });
    });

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

void TWinMorvenixForm::SetUnusablePorts(const QStringList& ports, const QStringList& lines) {
    unusableLines_ = lines;
    UnusablePorts->setVisible(!ports.isEmpty());
    if (ports.isEmpty()) return;
    // The names as far as they fit, cut short at a name's end; the box has them all.
    const QFontMetrics metrics(UnusablePorts->font());
    const int room = UnusablePorts->width() - 2 * metrics.averageCharWidth();
    const QString lead =
        QString("%1 port%2 not used (why?): ").arg(ports.size()).arg(ports.size() == 1 ? "" : "s");
    QString text = lead + ports.front();
    for (int i = 1; i < ports.size(); ++i) {
        const QString longer = text + ", " + ports[i];
        const QString rest = i + 1 < ports.size() ? QStringLiteral(", \u2026") : QString();
        if (metrics.horizontalAdvance(longer + rest) > room) {
            text += QStringLiteral(", \u2026");
            break;
        }
        text = longer;
    }
    // In the alarm colour of the gone receiver's line.
    UnusablePorts->setText("<a href=\"ports\" style=\"color:#b00000\">" + text.toHtmlEscaped() +
                           "</a>");
}

void TWinMorvenixForm::UnusablePortsClick() {
    // A blank line between the ports: each one's words run over several lines.
    ShowMessage(UnusablePortsNotice, unusableLines_.join("\n\n"));
}

void TWinMorvenixForm::CloseKeyPress() {
    // As the desktop's close: asked only when edits would be lost, and Enter keeps
    // the window.
    if (AskBeforeDesktopClose()) close();
}
