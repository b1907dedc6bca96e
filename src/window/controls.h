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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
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
