#include "dialogs.h"

#include <algorithm>

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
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

class TConfirmDialog : public QDialog {
public:
    TConfirmDialog(const QString& question, const QString& details) {
        setWindowTitle("Confirm");
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);

        auto* icon = new QLabel(this);
        const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSize));
        icon->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(question, this);
        text->setWordWrap(true);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            text->setMaximumWidth(screen->geometry().width() / 2);

        auto* yes = new QPushButton("&Yes", this);
        auto* no = new QPushButton("&No", this);
        yes->setObjectName("Yes");
        no->setObjectName("No");
        yes->setDefault(true);
        no->setAutoDefault(false);
        connect(yes, &QPushButton::clicked, this, [this] { done(YesCode); });
        connect(no, &QPushButton::clicked, this, [this] { done(NoCode); });

        auto* texts = new QVBoxLayout;
        texts->addWidget(text);
        if (!details.isEmpty()) {
            auto* more = new QLabel(details, this);
            more->setObjectName("Details");
            more->setMaximumWidth(text->maximumWidth());
            texts->addWidget(more);
        }
        auto* top = new QHBoxLayout;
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
        yes->setFocus();
    }

protected:
    // Esc is "&No"; only the close box (QDialog's reject) gives the third answer.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            done(NoCode);
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

void CentreOnScreen(QWidget& dialog) {
    dialog.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        dialog.move(area.center() - dialog.rect().center());
    }
}

}  // namespace

TAnswer ShowConfirmDialog(const QString& question, const QString& details) {
    TConfirmDialog dialog(question, details);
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

void ShowMessageBox(const QString& title, const QString& text, const QString& details,
                    bool errorIcon) {
    // A box with one button takes it for both Enter and Esc.
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok);
    if (!details.isEmpty()) box.setInformativeText(details);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    CentreOnScreen(box);
    box.exec();
}
