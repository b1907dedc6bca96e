// Where the window stands and how far its page scrolls: sizes worked out from the
// screen and the controls, apart from what the window does.
#pragma once

class QScrollArea;
class QWidget;

// At a large scale (QT_SCALE_FACTOR=2 on a small screen) the designed size may be
// taller or wider than the screen: the window then takes what the screen has, and
// the scroll area scrolls over the rest, so that every control can still be reached.
void FitToScreen(QWidget& window, const QScrollArea& area);
// Centred on the whole desktop, never off its top or left edge.
void CentreOnDesktop(QWidget& window);
// Scroll bars appear when the client area is smaller than its visible controls
// reach, and cover that range.
void UpdateScrollRange(QWidget& client);
