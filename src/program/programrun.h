// The program's run, with its window or without: where the start-up lines go
// (standard error, the run log, and whoever follows them), the run log, the
// requests from outside to end, the release of the ports at any exit, and the
// exit status. The window's part is TWindowRun's (windowrun.h).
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

// Lines "COMn: reason" that give one reason made one line, at the place of the
// first: "COM1-COM4, COM6, COM8-COM16: not in the port map". Other lines, and a
// port's line that names its device, stay as they are.
std::vector<std::string> GroupLikeReasons(const std::vector<std::string>& lines);

class TEarlyProbe;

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
    // The start's probe bytes went out on a thread of their own before the window
    // was made (`probe` outlives the window): the window's services take them from
    // it. Before Services.
    void SetEarlyProbe(TEarlyProbe* probe) { earlyProbe_ = probe; }

    // Whether each receiver is asked for its settings again after its upload.
    void SetReadBack(bool on) { readBack_ = on; }
    // Whether every start-up line goes to standard error, or only those that say
    // what is wrong (each preceded, once, by where the COM names come from). The
    // run log and StartupLines have all of them either way.
    void SetVerbose(bool on) { verbose_ = on; }

    // A line for the run log alone.
    void Log(const std::string& line) { log_.Write(line); }
    // A start-up line, from the port-map watch among others.
    void PortReport(const std::string& line) { startup_.PortReport(line); }
    // The start-up lines about no port in particular, then each port's latest line,
    // in the order the ports first came up; StartupLinesChanged, when set, is
    // called whenever they change.
    std::vector<std::string> StartupLines() const;
    std::function<void()> StartupLinesChanged;
    // The ports mapped but not usable, as the start-up lines leave them.
    std::vector<TUnusablePort> UnusablePorts() const { return startup_.Unusable(); }

    // SIGTERM, SIGINT and SIGHUP from now on: logged, then `end` is called.
    void OnEndSignal(std::function<void()> end);
    // Where the program ends from outside (Qt does so when the display connection
    // is lost): whether a save run was under way, and what it had done so far.
    std::function<bool(TSaveResult& soFar)> SaveRunUnderWay;

    // The exit status for what the run did, written to the log.
    TExitStatus Finish(const TSaveResult& result);
    // A status the run ends with otherwise, written to the log with its meaning,
    // or with `meaning` where the status means something else in this mode.
    int Finish(int status, const std::string& meaning = {});

    // The search for receivers is over without a window: every port asked that
    // has not replied says so.
    void SearchEnded() { startup_.SearchEnded(); }

private:
    void Line(const std::string& line, TStartupLineKind kind);
    void Registered(const TMorvenix& reported);
    void UploadsStarting(const TSaveResult& result);
    void UploadsEnded(const TSaveResult& result, bool last);
    void SaveRunEnded(const TSaveResult& result);
    static void AtExit();

    TRunLog log_;
    std::function<void(const std::string& line)> standardError_;
    TStartupLog startup_;
    TEarlyProbe* earlyProbe_ = nullptr;
    TEndSignals signals_;
    bool finished_ = false;
    bool readBack_ = true;
    bool verbose_ = false;
    // Where the COM names come from, while it has not gone to standard error.
    std::string sourceUnsaid_;
    // The start-up lines about no port in particular, then each port's latest line,
    // in the order the ports first came up.
    std::vector<std::string> generalLines_;
    std::vector<std::pair<std::string, std::string>> portLines_;
    // What the save run's records say so far: whether the file's line is written,
    // and per port its latest upload and read-back lines.
    bool fileLogged_ = false;
    std::map<std::string, std::pair<std::string, std::string>> outcomesLogged_;
};
