// The program's run with its window: the not-found label's tooltip made from the
// start-up lines, the port-map watch once the start's probe is out, the requests
// from outside to end, a later start that asks for the window, and the boxes that
// say why no window comes.
#pragma once

class TInstanceLock;
class TProgramRun;
class TWinMorvenixForm;

class TWindowRun {
public:
    // From now on: the end of the search and every later start-up line update the
    // not-found label's tooltip, ports that come and go are probed or reported, and
    // SIGTERM, SIGINT and SIGHUP end the window as soon as it is safe (after the
    // save run under way).
    TWindowRun(TProgramRun& run, TWinMorvenixForm& form);
    ~TWindowRun();
    TWindowRun(const TWindowRun&) = delete;
    TWindowRun& operator=(const TWindowRun&) = delete;

    // The window shown, and the start's probe bytes out on every port as soon as
    // its map request has gone to the display: it is painted during their wire
    // time, and the requests follow.
    void Show();

    // A later start asked for the window: it comes to the front, with the question
    // that is open, if any, on top.
    void BringToFront();

private:
    void UpdateToolTip();
    void SetToolTip();

    TProgramRun& run_;
    TWinMorvenixForm& form_;
    bool toolTipDue_ = false;
};

// Says that another instance is running, with its process, on standard error and
// in an error box; the exit status to end with.
int ReportAnotherInstance(const TInstanceLock& lock);

// Says in an error box that no lock could be had (the note on standard error has
// said it already); the exit status to end with.
int ReportNoLock(const TInstanceLock& lock);
