// The start of Qt's window system, guarded: where a display is named but no
// server answers there (a stale DISPLAY, WAYLAND_DISPLAY without a compositor),
// Qt's platform plugin ends the process with abort(), status 134 and advice to
// reinstall. Under the guard the program says so in one line of its own and ends
// with status 1 instead.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <string>
#include <vector>

class TDisplayStart {
public:
    // From here until Started(), Qt's messages are held back and a fatal one ends
    // the process with the program's own line, which names the platform and the
    // display given on the command line (empty when none was), as they were given.
    TDisplayStart(const std::string& platform, const std::string& display);
    // The application object exists: Qt's messages go their usual way again, the
    // held ones first.
    void Started();
    // Until Started(): what to do before that fatal end (tell the probe bytes'
    // thread that no window comes, and wait for it).
    void WaitBeforeExit(std::function<void()> wait);
    ~TDisplayStart();
    TDisplayStart(const TDisplayStart&) = delete;
    TDisplayStart& operator=(const TDisplayStart&) = delete;

private:
    QtMessageHandler previous_;
    bool started_ = false;
};

// "no display: no display server answers at DISPLAY=:99; ...", from the display
// given on the command line ("-display :99"), or else the environment.
std::string NoAnsweringDisplay(const std::string& display = {});

// Why Qt could not start its platform, from the messages it gave before its fatal
// one: a platform plugin that is not there, or else no display server answering.
std::string PlatformFailure(const std::vector<std::string>& messages, const std::string& platform,
                            const std::string& display);
