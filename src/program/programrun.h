// The program around its window: where the start-up lines go (standard error, the
// run log, the not-found label's tooltip), the run log, the requests from outside
// to end, the release of the ports at any exit, and the exit status.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "endsignals.h"
#include "formservices.h"
#include "outcome.h"
#include "platform.h"
#include "runlog.h"
#include "startuplog.h"

class TWinMorvenixForm;

class TProgramRun {
public:
    // Writes the run's heading into the log at logPath; `standardError` is where the
    // start-up lines go, without the program's name in front.
    explicit TProgramRun(const std::string& logPath = RunLogPath(),
                         std::function<void(const std::string& line)> standardError = {});
    ~TProgramRun();
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    // The window's services on the machine's ports, with this run's records tied in.
    TFormServices Services();

    // Whether each receiver is asked for its settings again after its upload.
    void SetReadBack(bool on) { readBack_ = on; }

    // From now on: the end of the search and every later start-up line update the
    // not-found label's tooltip, ports that come and go are probed or reported, and
    // SIGTERM, SIGINT and SIGHUP end the window as
    // soon as it is safe (after the save run under way).
    void Watch(TWinMorvenixForm& form);

    // A later start asked for the window: it comes to the front, with the question
    // that is open, if any, on top.
    void BringToFront();

    // The exit status for what the run did, written to the log.
    TExitStatus Finish(const TSaveResult& result);
    // A status the run ends with otherwise, written to the log with its meaning,
    // or with `meaning` where the status means something else in this mode.
    int Finish(int status, const std::string& meaning = {});

    // The search for receivers is over without a window: every port asked that
    // has not replied says so.
    void SearchEnded() { startup_.SearchEnded(); }

private:
    void Line(const std::string& line);
    void Registered(const TMorvenix& reported);
    void UploadsStarting(const TSaveResult& result);
    void UploadsEnded(const TSaveResult& result, bool last);
    void SaveRunEnded(const TSaveResult& result);
    void UpdateToolTip();
    void SetToolTip();
    static void AtExit();

    TRunLog log_;
    std::function<void(const std::string& line)> standardError_;
    TStartupLog startup_;
    TEndSignals signals_;
    TWinMorvenixForm* form_ = nullptr;
    bool finished_ = false;
    bool readBack_ = true;
    bool toolTipDue_ = false;
    // The start-up lines about no port in particular, then each port's latest line,
    // in the order the ports first came up.
    std::vector<std::string> generalLines_;
    std::vector<std::pair<std::string, std::string>> portLines_;
    // What the save run's records say so far: whether the file's line is written,
    // and per port its latest upload and read-back lines.
    bool fileLogged_ = false;
    std::map<std::string, std::pair<std::string, std::string>> outcomesLogged_;
};
