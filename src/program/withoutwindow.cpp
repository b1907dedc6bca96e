#include "withoutwindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commandline.h"
#include "endsignals.h"
#include "lastsetup.h"
#include "messages.h"
#include "outcome.h"
#include "platform.h"
#include "portlist.h"
#include "printable.h"
#include "programrun.h"
#include "reception.h"
#include "serialport.h"
#include "settingsfile.h"
#include "settingstext.h"
#include "station.h"
#include "upload.h"
#include "uploadrun.h"

namespace {

void Say(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(), Printable(line).c_str());
}

// The receivers on the machine's ports, found as the window finds them.
class TSearch {
public:
    // A line that came while the start's probe was half done is looked at again
    // after this.
    static constexpr int LineRetryMs = 100;

    TSearch(TProgramRun& run, const TFormServices& services)
        : Station(services.MakePort, services.PortReport), run_(run) {
        QObject::connect(&Station, &TStation::Registered, &Station,
                         [services](TMorvenix& record, bool) {
                             if (services.Registered) services.Registered(record);
                         });
        QObject::connect(&Station, &TStation::LineCame, &Station, [this](int n) { LineCame(n); });
        Station.Link.StartLink(services.ListPorts());
    }
    ~TSearch() {
        Station.Detach();
        Close();
    }
    TSearch(const TSearch&) = delete;
    TSearch& operator=(const TSearch&) = delete;

    // Probes every port and waits until each one that was asked has answered, or
    // the search's time is up; false when asked to end meanwhile.
    bool Run(int searchMs, const bool& interrupted) {
        searching_ = true;
        Station.Link.ProbeAll();
        // A receiver answers in a tenth of a second; a port asked that stays silent
        // holds the search to its end, as the window's does, and so does a listed
        // port that is not open yet: a server may still answer within the time.
        QTimer end;
        end.setSingleShot(true);
        end.start(searchMs);
        while (!interrupted && !AllAnswered() && end.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        searching_ = false;
        run_.SearchEnded();
        return !interrupted;
    }

    // The ports, closed; what they still had queued is run first.
    void Close() { Station.ClosePorts(); }

    std::vector<int> Registered() const {
        std::vector<int> found;
        for (int slot = 1; slot <= PortCount; ++slot)
            if (Station.Link.Current[slot].Found == 1) found.push_back(slot);
        return found;
    }

    TStation Station;

private:
    // A port whose line comes by itself (a server that answers after the start)
    // is probed as the others were, while the search lasts.
    void LineCame(int n) {
        if (!searching_) return;
        if (Station.Link.ProbeBytesSent()) {  // the start's probe is half done
            Station.LineCameAgain(n, LineRetryMs);
            return;
        }
        try {
            Station.Link.Probe(*Station.Port(n));
        } catch (const std::exception&) {
            // Said in the start-up lines by the probe itself.
        }
    }

    bool AllAnswered() const {
        const std::string listed = "\n" + Station.Link.PortInfo;
        for (int n = 1; n <= PortCount; ++n) {
            const std::string name = "COM" + std::to_string(n);
            if (listed.find("\n" + name + "\n") == std::string::npos) continue;
            if (!Station.Port(n) || !Station.Port(n)->Connected()) return false;
        }
        return Asked() <= Station.Link.RegistrationCounter;
    }

    int Asked() const {
        int open = 0;
        for (int n = 1; n <= PortCount; ++n)
            if (Station.Port(n) && Station.Port(n)->Connected()) ++open;
        return open;
    }

    TProgramRun& run_;
    bool searching_ = false;
};

std::string Now() {
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

// Why --output may not go to the file it names: the program's own files, whatever
// name or link leads to them, are no place for the settings text (the saved setup
// would be lost, the log cut short). Empty when it may.
std::string OutputProblem(const std::string& output, const std::string& lastSetup) {
    if (SameFile(output, lastSetup)) return output + " is the last-setup file " + lastSetup;
    const std::string log = RunLogPath();
    for (const std::string& file : {log, log + ".1"})
        if (!log.empty() && SameFile(output, file)) return output + " is the run log " + file;
    return {};
}

int Read(const TWithoutWindow& mode, TProgramRun& run, TSearch& search,
         const std::string& lastSetup, const bool& interrupted) {
    if (!search.Run(mode.SearchMs, interrupted)) return run.Finish(ExitCannotStart);
    const std::vector<int> found = search.Registered();
    if (found.empty()) {
        Say("no receiver answered; see the lines above for each port");
        return run.Finish(ExitNoReceiver);
    }
    const std::string name = ProgramName();
    std::string text = "# The receivers' settings as " + name +
                       " read them. Give this file to\n# " + name +
                       " --write to bring receivers to them; a setting left out stays as\n" +
                       "# the receiver has it.\n";
    for (const int slot : found) {
        const TMorvenix& record = search.Station.Link.Current[slot];
        const std::string port = record.Port->Name();
        text += "\n# " + port + " on " + ComDevicePath(port) + ", read " + Now() + "\n[" + port +
                "]\n" + SettingsFileLines(record);
    }
    std::string why;
    if (mode.Output.empty()) {
        errno = 0;
        std::fputs(text.c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            why = std::string("standard output: ") + std::strerror(errno ? errno : EIO);
    } else if (const std::string problem = OutputProblem(mode.Output, lastSetup);
               !problem.empty()) {
        why = problem;
    } else if (!ReplaceFileContents(mode.Output, text, &why)) {
        why = mode.Output + ": " + why;
    }
    if (!why.empty()) {
        Say("the settings were not written: " + why);
        return run.Finish(ExitCannotStart);
    }
    return run.Finish(ExitDone);
}

// What the receiver ended with, in one word first: verified, differs, no answer,
// gone, not found.
std::string Outcome(const TUploadResult& upload) {
    if (upload.Lost) return UploadOutcome(upload);  // it was found, and went
    if (!upload.Complete()) return "not found: " + UploadOutcome(upload);
    return ReadBackOutcome(upload);
}

// "Uploading: 20 of 36 bytes", rewritten in place on a terminal.
class TProgress {
public:
    explicit TProgress(int total) : total_(total), shown_(StandardErrorIsTerminal()) { Show(); }
    void Step() {
        ++sent_;
        Show();
    }
    void End() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    // A line of its own in the middle of the uploads, the progress shown again beneath.
    void Interrupt(const std::string& line) {
        End();
        Say(line);
        Show();
    }

private:
    void Show() {
        if (!shown_) return;
        std::fprintf(stderr, "\r%s: uploading: %d of %d bytes", ProgramName(), sent_, total_);
        std::fflush(stderr);
    }
    int total_;
    int sent_ = 0;
    bool shown_;
};

int Write(const TWithoutWindow& mode, TProgramRun& run, TFormServices services, TSearch& search,
          const TSettingsFile& file, const bool& interrupted) {
    const int cannotStart = mode.DryRun ? ExitDryRunCannotStart : ExitCannotStart;
    if (!search.Run(mode.SearchMs, interrupted)) return run.Finish(cannotStart);
    TReceiverLink& link = search.Station.Link;
    if (search.Registered().empty()) {
        Say("no receiver answered; nothing was sent");
        return run.Finish(ExitNoReceiver);
    }
    // Every receiver the file names is checked before anything is sent.
    std::vector<std::string> errors;
    for (const TSettingsFile::TSection& section : file.Sections)
        if (section.Port != "all" && link.Current[std::stoi(section.Port.substr(3))].Found != 1)
            errors.push_back(file.Path + ":" + std::to_string(section.Line) + ": [" + section.Port +
                             "]: no receiver answered on " + section.Port);
    std::vector<int> named;
    std::vector<TMorvenix> edited;
    for (const int slot : search.Registered()) {
        const std::string port = link.Current[slot].Port->Name();
        if (!file.Names(port)) continue;
        TMorvenix record = link.Current[slot];
        std::string error;
        if (!ApplySettingsFile(file, port, record, error)) errors.push_back(error);
        named.push_back(slot);
        edited.push_back(record);
    }
    if (!errors.empty()) {
        for (const std::string& error : errors) Say(error);
        Say("nothing was sent");
        return run.Finish(ExitBadSettings);
    }
    // What each receiver would get, in the save question's words.
    bool anyChange = false;
    std::vector<std::string> changes;
    for (size_t i = 0; i < named.size(); ++i) {
        const TMorvenix sent = SettingsAsSent(edited[i]);
        anyChange = anyChange || DescribeChanges(link.Undo[named[i]], sent) != NoChange;
        changes.push_back(DescribeUpload(link.Undo[named[i]], sent));
        Say(link.Current[named[i]].Port->Name() + ": " + changes.back());
    }
    if (mode.DryRun) {
        Say(anyChange ? "--dry-run: nothing was sent" : "--dry-run: nothing would change");
        return anyChange ? run.Finish(ExitWouldChange, "--dry-run: something would change")
                         : run.Finish(ExitDone);
    }

    for (size_t i = 0; i < named.size(); ++i) link.Current[named[i]] = edited[i];
    TUploadRun uploads(search.Station);
    uploads.Clock = services.Clock;
    uploads.ReadBackAfterUpload = mode.ReadBack;
    const auto chosen = [&named](int slot) {
        return std::find(named.begin(), named.end(), slot) != named.end();
    };
    uploads.WriteFile(services.LastSetupPath, chosen);
    uploads.Build(chosen, [&](const std::string& port) {
        for (size_t i = 0; i < named.size(); ++i)
            if (link.Current[named[i]].Port->Name() == port) return changes[i];
        return std::string();
    });
    if (services.UploadsStarting) services.UploadsStarting(uploads.Result());
    TProgress progress(static_cast<int>(named.size()) * UploadLength);
    QObject::connect(&search.Station, &TStation::UploadByteSent, &uploads,
                     [&progress] { progress.Step(); });
    // An unplugged receiver is said when its line goes, not when the others are done.
    QObject::connect(&uploads, &TUploadRun::UploadLost, &uploads, [&](int index) {
        const TUploadResult& upload = uploads.Result().Uploads[static_cast<size_t>(index)];
        progress.Interrupt(upload.Port + ": " + UploadOutcome(upload));
    });
    for (const std::string& failure : uploads.Start()) Say(failure);
    uploads.Wait();
    progress.End();
    search.Close();  // the acknowledges still queued are counted too
    TSaveResult& result = uploads.Result();
    uploads.Tally();
    result.Saved = true;
    for (const TUploadResult& upload : result.Uploads)
        std::printf("%s: %s\n", upload.Port.c_str(), Printable(Outcome(upload)).c_str());
    std::fflush(stdout);
    if (services.SaveRunEnded) services.SaveRunEnded(result);
    return run.Finish(result);
}

}  // namespace

int RunWithoutWindow(const TWithoutWindow& mode, TEndSignals& endSignals) {
    // The file is read and checked before any port is opened: a file that cannot
    // be used sends nothing at all.
    TSettingsFile file;
    if (!mode.Write.empty()) {
        std::string error;
        if (!ReadSettingsFile(mode.Write, file, error)) {
            Say(error);
            Say("nothing was sent");
            return ExitBadSettings;
        }
    }
    bool interrupted = false;
    TProgramRun run;
    run.SetReadBack(mode.ReadBack);
    run.SetVerbose(mode.Verbose);
    const TFormServices services = run.Services();
    // Before any port is opened, as for a settings file that cannot be used.
    if (mode.Read && !mode.Output.empty()) {
        const std::string problem = OutputProblem(mode.Output, services.LastSetupPath);
        if (!problem.empty()) {
            Say("the settings would not be written: " + problem);
            return run.Finish(ExitCannotStart);
        }
    }
    TSearch search(run, services);
    // Asked to end while receivers are looked for: nothing has been sent yet. The
    // uploads, once begun, end by themselves within their bounds.
    endSignals.Deliver([&interrupted](int) { interrupted = true; });
    if (mode.Read) return Read(mode, run, search, services.LastSetupPath, interrupted);
    return Write(mode, run, services, search, file, interrupted);
}
