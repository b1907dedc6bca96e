/*
 * Sizes and places the window from what its screen reports, and sets the page's minimum size from
 * its controls. Both window functions change nothing when the window has no screen.
 */
#include "geometry.h"

#include <algorithm>

#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

void FitToScreen(QWidget& window, const QScrollArea& area) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QSize room = screen->availableGeometry().size() -
                       (window.frameGeometry().size() - window.geometry().size());
    // An empty result, where the frame alone fills the screen, leaves the window as it was.
    QSize fitted = window.size().boundedTo(room);
    if (fitted == window.size() || fitted.isEmpty()) return;
    // A scroll bar in one direction takes room from the other: given back where the
    // screen has it, so that the page scrolls one way only.
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &area);
    // A 566 by 517 window with room for 800 by 480 and a 16 pixel bar becomes 582 by 480.
    if (fitted.height() < window.height())
        fitted.setWidth(std::min(window.width() + bar, room.width()));
    if (fitted.width() < window.width())
        fitted.setHeight(std::min(window.height() + bar, room.height()));
    window.resize(fitted);
}

void CentreOnDesktop(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QSize desktop = screen->virtualSize();
    const QSize outer = window.frameGeometry().size();
    window.move(std::max(0, (desktop.width() - outer.width()) / 2),
                std::max(0, (desktop.height() - outer.height()) / 2));
}

void UpdateScrollRange(QWidget& client) {
    QSize reach(0, 0);
    for (QObject* child : client.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // isHidden, unlike isVisible, still counts controls whose window is not shown yet.
        if (!control || control->isHidden()) continue;
        // QRect's right() is left + width - 1, hence the 1 added.
        reach =
            reach.expandedTo({control->geometry().right() + 1, control->geometry().bottom() + 1});
    }
    client.setMinimumSize(reach);
}
