// The few controls whose behaviour the standard Qt ones do not give as the window
// needs it.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTimer>

// A group with an etched frame whose top line runs at half the caption's height,
// the caption 8 pixels from the left on the group's background, trailing spaces
// included (the port selector lies on that blank stretch of the line).
class TGroupFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down list the user can only pick from, at most 8 entries open, with rows
// of a fixed height. Typing selects the first entry that begins with the characters
// typed so far; a pause of 500 ms starts a new search.
class TDropDownList : public QComboBox {
    Q_OBJECT
public:
    // rowHeight in pixels; framedRows draws each row from its left edge plus 2 pixels
    // with a dotted focus rectangle (the port selector).
    TDropDownList(QWidget* parent, int rowHeight, bool framedRows);

    static constexpr int TypeAheadPauseMs = 500;
    // An entry's text for the closed list, where its whole text is longer than
    // the list is wide: the port selector shows "COM5" of "COM5 gone", and the
    // open list the whole entry.
    static constexpr int ClosedTextRole = Qt::UserRole + 1;

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void initStyleOption(QStyleOptionComboBox* option) const override;

private:
    int rowHeight_;
    bool framedRows_;
    bool popupReady_ = false;
    QString typed_;
    QElapsedTimer lastKey_;
};

// Shows a widget's tooltip after the pointer has rested on it for 500 ms and hides
// it 2500 ms later, whatever the style's own delays.
class THintTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;
    static constexpr int HideAfterMs = 2500;

    explicit THintTimer(QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    QTimer wakeUp_;
};

// Paints a widget that changes often at most once per interval, in a turn of the
// event loop of its own: a progress bar stepped for every upload byte would
// otherwise paint each step at once, and every paint waits for the display.
// What it shows lags by an interval at most; Flush paints the last change now,
// as before the window closes.
class TPacedPaint : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 35;

    explicit TPacedPaint(QWidget* target, int intervalMs = DefaultIntervalMs);

    void SetInterval(int ms) { interval_ = ms; }
    // Runs the change with the target's own painting held back until the last
    // paint is an interval old.
    template <class F>
    void Change(F&& change) {
        target_->setUpdatesEnabled(false);
        change();
        Changed();
    }
    void Flush();

private:
    void Changed();
    void Paint();

    QWidget* target_;
    int interval_;
    QTimer due_;
    QElapsedTimer sincePaint_;
    bool pending_ = false;
};
