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
// In the settings group, beside "Reset", below "Misc": a stretch the layout
// leaves empty, clear of the port's state beneath the selector.
constexpr int UnusableLeft = 392, UnusableTop = 434, UnusableWidth = 137, UnusableHeight = 20;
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
    ShowHelpBox("WinMorvenix help", first, rest);
}

void TWinMorvenixForm::SetUnusablePorts(const QStringList& ports, const QStringList& lines) {
    unusableLines_ = lines;
    UnusablePorts->setVisible(!ports.isEmpty());
    if (ports.isEmpty()) return;
    // The names as far as they fit, cut short at a name's end; the tooltip and the
    // box have them all.
    const QFontMetrics metrics(UnusablePorts->font());
    const int room = UnusablePorts->width() - 2 * metrics.averageCharWidth();
    QString text =
        QString("%1 port%2 not used (why?)").arg(ports.size()).arg(ports.size() == 1 ? "" : "s");
    for (int i = 0; i < ports.size(); ++i) {
        const QString longer = text + (i == 0 ? ": " : ", ") + ports[i];
        const QString rest = i + 1 < ports.size() ? QStringLiteral(", \u2026") : QString();
        if (metrics.horizontalAdvance(longer + rest) > room) {
            if (i > 0) text += QStringLiteral(", \u2026");
            break;
        }
        text = longer;
    }
    UnusablePorts->setToolTip(ports.join(", "));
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
