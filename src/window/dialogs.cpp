#include "dialogs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

QString ApplicationTitle(const QString& programPath) {
    const int slash = std::max(programPath.lastIndexOf('/'), programPath.lastIndexOf('\\'));
    QString name = programPath.mid(slash + 1);
    const int stop = name.indexOf('.');
    if (stop >= 0) name.truncate(stop);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& text) {
    if (!text.isEmpty() && text.back().unicode() > u'.') return text + '.';
    return text;
}

namespace {

enum { YesCode = 1, NoCode = 2 };  // 0, QDialog::Rejected, is the close box

QRect ScreenArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// A text on one line where it fits the room, else word-wrapped to exactly that
// width: left to itself, a wrapped label breaks a short question in two.
void FitToWidth(QLabel& label, int room) {
    label.setWordWrap(false);
    label.setMinimumWidth(0);
    label.setMaximumWidth(QWIDGETSIZE_MAX);
    if (label.sizeHint().width() <= room) return;
    label.setWordWrap(true);
    label.setFixedWidth(room);
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The details beneath a question, one entry a line. An entry "COM3: what changes"
// has its name in a column of its own, so that a wrapped entry reads as one and the
// next name stands out.
class TDetailsList : public QWidget {
public:
    TDetailsList(const QString& details, QWidget* parent) : QWidget(parent) {
        setObjectName("Details");
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(fontMetrics().averageCharWidth());
        grid_->setVerticalSpacing(fontMetrics().lineSpacing() / 3);
        const QStringList lines = details.split('\n');
        for (int row = 0; row < lines.size(); ++row) {
            const QString& line = lines[row];
            const int colon = line.indexOf(": ");
            if (colon > 0 && !line.left(colon).contains(' ')) {
                auto* name = PlainLabel(line.left(colon + 1), this);
                names_.push_back(name);
                grid_->addWidget(name, row, 0);
                texts_.push_back({PlainLabel(line.mid(colon + 2), this), false});
                grid_->addWidget(texts_.back().first, row, 1);
            } else {
                texts_.push_back({PlainLabel(line, this), true});
                grid_->addWidget(texts_.back().first, row, 0, 1, 2);
            }
        }
    }

    void FitToWidth(int room) {
        int names = 0;
        for (const QLabel* name : names_) names = std::max(names, name->sizeHint().width());
        const int spacing = grid_->horizontalSpacing();
        for (auto& [text, wide] : texts_) ::FitToWidth(*text, wide ? room : room - names - spacing);
        adjustSize();
    }

private:
    QGridLayout* grid_;
    std::vector<QLabel*> names_;
    std::vector<std::pair<QLabel*, bool>> texts_;  // a text, and whether it spans both columns
};

class TConfirmDialog : public QDialog {
public:
    TConfirmDialog(const QString& question, const QString& details, bool noByDefault) {
        setWindowTitle("Confirm");
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);

        auto* icon = new QLabel(this);
        const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSize));
        icon->setAlignment(Qt::AlignTop);
        auto* text = PlainLabel(question, this);
        text->setObjectName("Question");

        auto* texts = new QVBoxLayout;
        texts->addWidget(text);
        TDetailsList* more = nullptr;
        if (!details.isEmpty()) {
            more = new TDetailsList(details, this);
            texts->addSpacing(fontMetrics().lineSpacing() / 2);
            texts->addWidget(more);
        }

        auto* yes = new QPushButton("&Yes", this);
        auto* no = new QPushButton("&No", this);
        yes->setObjectName("Yes");
        no->setObjectName("No");
        // Enter presses the button that has the focus; "&Yes" has it at first, or
        // "&No" where Enter must not throw anything away.
        QPushButton* first = noByDefault ? no : yes;
        yes->setAutoDefault(true);
        no->setAutoDefault(true);
        first->setDefault(true);
        connect(yes, &QPushButton::clicked, this, [this] { done(YesCode); });
        connect(no, &QPushButton::clicked, this, [this] { done(NoCode); });

        const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        auto* top = new QHBoxLayout;
        top->setSpacing(std::max(spacing, 6));
        top->addWidget(icon);
        top->addLayout(texts, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(yes);
        buttons->addWidget(no);
        buttons->addStretch();
        auto* all = new QVBoxLayout(this);
        all->addLayout(top);
        all->addLayout(buttons);
        all->setSizeConstraint(QLayout::SetFixedSize);

        // The whole dialog keeps within half the screen's width; the texts wrap
        // only where they would make it wider.
        const QRect area = ScreenArea();
        const QMargins margins = all->contentsMargins();
        const int room = area.width() / 2 - margins.left() - margins.right() -
                         icon->sizeHint().width() - top->spacing();
        FitToWidth(*text, room);
        if (more) {
            more->FitToWidth(room);
            // A long list scrolls within half the screen's height, so the buttons
            // stay on the screen.
            const int highest = area.height() / 2;
            if (more->sizeHint().height() > highest) {
                details_ = new QScrollArea(this);
                details_->setObjectName("DetailsArea");
                details_->setFrameShape(QFrame::NoFrame);
                details_->setFocusPolicy(Qt::NoFocus);  // the buttons stay the only stops
                details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
                texts->removeWidget(more);
                more->FitToWidth(room - bar);
                details_->setWidget(more);
                details_->setFixedSize(more->width() + bar, highest);
                texts->addWidget(details_);
            }
        }
        first->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // The letters of the access keys answer on their own too, as in the
        // platform's message box; Alt with them works through the buttons' own keys.
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            if (event->key() == Qt::Key_Y) return done(YesCode);
            if (event->key() == Qt::Key_N) return done(NoCode);
        }
        if (modifiers == Qt::NoModifier) {
            // Esc is "&No"; only the close box (QDialog's reject) gives the third answer.
            if (event->key() == Qt::Key_Escape) return done(NoCode);
            if (details_ && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
                details_->verticalScrollBar()->triggerAction(
                    event->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderPageStepAdd);
                return;
            }
        }
        QDialog::keyPressEvent(event);
    }

private:
    QScrollArea* details_ = nullptr;
};

// A line of the help text that is a row of its table: "  run log    /home/...".
bool IsTableRow(const QString& line, QString& name, QString& value) {
    if (!line.startsWith("  ") || line.size() < 3 || line[2] == ' ') return false;
    const int gap = line.indexOf("  ", 2);
    if (gap < 0) return false;
    name = line.mid(2, gap - 2);
    value = line.mid(gap).trimmed();
    return !value.isEmpty();
}

class THelpBox : public QDialog {
public:
    THelpBox(const QString& title, const QString& heading, const QString& text) {
        setWindowTitle(title);
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        auto* all = new QVBoxLayout(this);
        all->setSizeConstraint(QLayout::SetFixedSize);
        auto* first = PlainLabel(heading, this);
        first->setObjectName("HelpHeading");
        all->addWidget(first);
        all->addSpacing(fontMetrics().lineSpacing() / 2);

        // The text as blocks: the lines of prose between two tables are one label,
        // each table a grid.
        std::vector<QLabel*> prose;
        QStringList lines;
        QGridLayout* table = nullptr;
        const auto endProse = [&] {
            if (lines.isEmpty()) return;
            prose.push_back(PlainLabel(lines.join('\n'), this));
            all->addWidget(prose.back());
            lines.clear();
        };
        for (const QString& line : text.split('\n')) {
            QString name, value;
            if (!IsTableRow(line, name, value)) {
                table = nullptr;
                lines << line;
                continue;
            }
            endProse();
            if (!table) {
                auto* grid = new QWidget(this);
                grid->setObjectName("HelpTable");
                table = new QGridLayout(grid);
                table->setContentsMargins(fontMetrics().averageCharWidth() * 2, 0, 0, 0);
                table->setHorizontalSpacing(fontMetrics().averageCharWidth() * 2);
                table->setVerticalSpacing(0);
                all->addWidget(grid);
            }
            const int row = table->rowCount();
            auto* nameLabel = PlainLabel(name, this);
            nameLabel->setObjectName("HelpName");
            auto* valueLabel = PlainLabel(value, this);
            valueLabel->setObjectName("HelpValue");
            table->addWidget(nameLabel, row, 0);
            table->addWidget(valueLabel, row, 1);
            names_.push_back(nameLabel);
            values_.push_back({valueLabel, value});
        }
        endProse();

        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("OK");
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        all->addLayout(buttons);

        // As wide as the prose, which is broken by hand, within two thirds of the
        // screen; a value that would make the table wider is broken in its column.
        const QMargins margins = all->contentsMargins();
        int room = ScreenArea().width() * 2 / 3 - margins.left() - margins.right();
        int widest = first->sizeHint().width();
        for (const QLabel* label : prose) widest = std::max(widest, label->sizeHint().width());
        room = std::min(room, widest);
        for (QLabel* label : prose) FitToWidth(*label, room);
        int names = 0;
        for (const QLabel* label : names_) names = std::max(names, label->sizeHint().width());
        const int column = std::max(room - names - fontMetrics().averageCharWidth() * 4,
                                    fontMetrics().averageCharWidth() * 16);
        for (auto& [label, value] : values_) {
            label->setText(BrokenToWidth(value, label->fontMetrics(), column));
            // The whole value on one line, for a path broken in its column.
            if (label->text() != value) label->setToolTip(value);
        }
        ok->setFocus();
    }

private:
    std::vector<QLabel*> names_;
    std::vector<std::pair<QLabel*, QString>> values_;
};

void CentreOnScreen(QWidget& dialog) {
    dialog.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        dialog.move(area.center() - dialog.rect().center());
    }
}

}  // namespace

TAnswer ShowConfirmDialog(const QString& question, const QString& details, bool noByDefault) {
    TConfirmDialog dialog(question, details, noByDefault);
    CentreOnScreen(dialog);
    switch (dialog.exec()) {
        case YesCode:
            return TAnswer::Yes;
        case NoCode:
            return TAnswer::No;
        default:
            return TAnswer::Closed;
    }
}

QString BrokenToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString rest = text;
    while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
        qsizetype fits = 1;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
            ++fits;
        qsizetype cut = fits;
        for (qsizetype at = fits; at > fits / 2; --at)
            if (rest[at - 1] == '/' || rest[at - 1] == ' ') {
                cut = at;
                break;
            }
        lines << rest.left(cut);
        rest = rest.mid(cut);
    }
    lines << rest;
    return lines.join('\n');
}

void ShowHelpBox(const QString& title, const QString& heading, const QString& text) {
    THelpBox box(title, heading, text);
    CentreOnScreen(box);
    box.exec();
}

void ShowMessageBox(const QString& title, const QString& text, const QString& details,
                    bool errorIcon, const std::function<QString()>& follow,
                    std::function<void()>* refresh, int closeAfterMs) {
    // A box with one button takes it for both Enter and Esc.
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok);
    if (!details.isEmpty()) box.setInformativeText(details);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // No dialog button of the program carries an icon, whatever the desktop's style.
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
    CentreOnScreen(box);
    if (follow && refresh)
        *refresh = [&box, follow] {
            const QString now = follow();
            if (now != box.informativeText()) box.setInformativeText(now);
        };
    QTimer closer;
    if (closeAfterMs > 0) {
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, &box, [&box] { box.accept(); });
        closer.start(closeAfterMs);
    }
    box.exec();
    if (refresh) *refresh = nullptr;
}
