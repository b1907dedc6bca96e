// The start of Qt's window system, guarded: where a display is named but no
// server answers there (a stale DISPLAY, WAYLAND_DISPLAY without a compositor),
// Qt's platform plugin ends the process with abort(), status 134 and advice to
// reinstall. Under the guard the program says so in one line of its own and ends
// with status 1 instead.
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>

class TDisplayStart {
public:
    // From here until Started(), Qt's messages are held back and a fatal one ends
    // the process with the program's own line.
    TDisplayStart();
    // The application object exists: Qt's messages go their usual way again, the
    // held ones first.
    void Started();
    ~TDisplayStart();
    TDisplayStart(const TDisplayStart&) = delete;
    TDisplayStart& operator=(const TDisplayStart&) = delete;

private:
    QtMessageHandler previous_;
    bool started_ = false;
};

// "no display: no display server answers at DISPLAY=:99; ...", from the environment.
std::string NoAnsweringDisplay();
