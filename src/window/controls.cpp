#include "controls.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

void TGroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
    // Etched: a light rectangle one pixel down and right of a dark one.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    if (title().isEmpty()) return;
    const QRect caption(8, 0, metrics.horizontalAdvance(title()), metrics.height());
    painter.fillRect(caption, palette().color(backgroundRole()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

namespace {

class TRowDelegate : public QStyledItemDelegate {
public:
    TRowDelegate(QObject* parent, int rowHeight, bool framedRows)
        : QStyledItemDelegate(parent), rowHeight_(rowHeight), framedRows_(framedRows) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!framedRows_) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect,
                          palette.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            QPen dotted(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            dotted.setStyle(Qt::DotLine);
            painter->setPen(dotted);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }

private:
    int rowHeight_;
    bool framedRows_;
};

// Styles that open the list as a menu ignore the limit of visible entries: this
// one opens it as a list. One for all lists, made once: a style sheet per list
// would cost a style of its own each.
class TListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* ListPopupStyle() {
    static QPointer<TListPopupStyle> style;
    if (!style) {
        style = new TListPopupStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// Screen readers know a list by its name, its label's text, and the entry shown is
// its value. Qt's own interface names a list by that entry on Linux, and by its
// group's caption while it shows none.
class TListAccessible : public QAccessibleWidget {
public:
    explicit TListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return List()->currentText();
        return QAccessibleWidget::text(kind);  // the name: the accessible name, or the buddy's
    }

    // The open list, as Qt's own interface has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == List()->view() ? 0 : -1;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = List()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
        } else if (List()->view()->isVisible()) {
            List()->hidePopup();
        } else {
            List()->showPopup();
        }
    }

private:
    QComboBox* List() const { return static_cast<QComboBox*>(object()); }
};

QAccessibleInterface* ListAccessible(const QString&, QObject* object) {
    auto* list = qobject_cast<TDropDownList*>(object);
    return list ? new TListAccessible(list) : nullptr;
}

}  // namespace

TDropDownList::TDropDownList(QWidget* parent, int rowHeight, bool framedRows)
    : QComboBox(parent), rowHeight_(rowHeight), framedRows_(framedRows) {
    static const bool accessible = (QAccessible::installFactory(ListAccessible), true);
    (void)accessible;
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
}

// The list's style and its rows' delegate come with the first popup: either, set
// at once, would make every list's popup and its view at start-up, most of them
// never opened. The style decides only how the popup opens.
void TDropDownList::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    const QVariant closed = itemData(currentIndex(), ClosedTextRole);
    if (closed.isValid()) option->currentText = closed.toString();
}

void TDropDownList::showPopup() {
    if (!popupReady_) {
        setStyle(ListPopupStyle());
        setItemDelegate(new TRowDelegate(this, rowHeight_, framedRows_));
        popupReady_ = true;
    }
    QComboBox::showPopup();
}

void TDropDownList::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint() && text != " " &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!typing) {
        QComboBox::keyPressEvent(event);
        return;
    }
    if (!lastKey_.isValid() || lastKey_.elapsed() >= TypeAheadPauseMs) typed_.clear();
    lastKey_.start();
    typed_ += text;
    for (int i = 0; i < count(); ++i) {
        if (!itemText(i).startsWith(typed_, Qt::CaseInsensitive)) continue;
        if (i != currentIndex()) {
            setCurrentIndex(i);
            emit activated(i);
        }
        break;
    }
    event->accept();
}

THintTimer::THintTimer(QWidget* target) : QObject(target), target_(target) {
    wakeUp_.setSingleShot(true);
    // Qt's default timer may wake up to 5 % early, before the pointer has rested.
    wakeUp_.setTimerType(Qt::PreciseTimer);
    wakeUp_.setInterval(ShowAfterMs);
    connect(&wakeUp_, &QTimer::timeout, this, [this] {
        QToolTip::showText(QCursor::pos(), target_->toolTip(), target_, {}, HideAfterMs);
    });
    target->setToolTipDuration(HideAfterMs);
    target->installEventFilter(this);
}

bool THintTimer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
        case QEvent::Enter:
            wakeUp_.start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
            wakeUp_.stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip:
            return true;  // the style's own delay would show it a second time
        default:
            break;
    }
    return false;
}

TPacedPaint::TPacedPaint(QWidget* target, int intervalMs)
    : QObject(target), target_(target), interval_(intervalMs) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &TPacedPaint::Paint);
}

void TPacedPaint::Changed() {
    pending_ = true;
    if (due_.isActive()) return;
    // Never from inside the change: it runs in a receive handler, whose next
    // acknowledge would wait for the paint.
    const qint64 sincePaint = sincePaint_.isValid() ? sincePaint_.elapsed() : 0;
    due_.start(static_cast<int>(std::max<qint64>(0, interval_ - sincePaint)));
}

void TPacedPaint::Flush() {
    due_.stop();
    if (pending_) Paint();
}

// At once: a paint left for later would find the painting held back again by
// the next change.
void TPacedPaint::Paint() {
    pending_ = false;
    sincePaint_.start();
    target_->setUpdatesEnabled(true);
    target_->repaint();
}
