#include "programrun.h"

#include <algorithm>
#include <cstdlib>

#include "commandline.h"
#include "earlyprobe.h"
#include "helptext.h"
#include "lastsetup.h"
#include "morvenix.h"
#include "portfactory.h"
#include "portlist.h"
#include "printable.h"
#include "serialport.h"
#include "settingstext.h"

namespace {

TProgramRun* current = nullptr;  // the run the exit hook reports to

// "COM3" of "COM3 (/dev/ttyUSB1): registered" or "COM3: no reply"; empty for a line
// about no port in particular.
std::string PortOf(const std::string& line) {
    if (line.compare(0, 3, "COM") != 0) return {};
    size_t end = 3;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == 3 || end == line.size() || (line[end] != ':' && line[end] != ' ')) return {};
    return line.substr(0, end);
}

// "COM1-COM4, COM6" of the port numbers, in ascending order; a run of two is
// named port by port.
std::string PortRanges(const std::vector<int>& numbers) {
    std::string text;
    for (size_t first = 0; first < numbers.size();) {
        size_t last = first;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (!text.empty()) text += ", ";
        text += "COM" + std::to_string(numbers[first]);
        if (last == first + 1) text += ", COM" + std::to_string(numbers[last]);
        if (last > first + 1) text += "-COM" + std::to_string(numbers[last]);
        first = last + 1;
    }
    return text;
}

}  // namespace

std::vector<std::string> GroupLikeReasons(const std::vector<std::string>& lines) {
    // Each line, or for "COMn: reason" the reason and the ports that give it.
    struct TEntry {
        std::string Text;
        std::vector<int> Ports;
    };
    std::vector<TEntry> entries;
    for (const std::string& line : lines) {
        const std::string port = PortOf(line);
        if (port.empty() || line.compare(port.size(), 2, ": ") != 0) {
            entries.push_back({line, {}});
            continue;
        }
        const std::string reason = line.substr(port.size() + 2);
        const int number = std::atoi(port.c_str() + 3);
        auto same = std::find_if(entries.begin(), entries.end(), [&](const TEntry& entry) {
            return !entry.Ports.empty() && entry.Text == reason;
        });
        if (same == entries.end())
            entries.push_back({reason, {number}});
        else
            same->Ports.push_back(number);
    }
    std::vector<std::string> grouped;
    for (TEntry& entry : entries) {
        if (entry.Ports.empty()) {
            grouped.push_back(entry.Text);
            continue;
        }
        std::sort(entry.Ports.begin(), entry.Ports.end());
        entry.Ports.erase(std::unique(entry.Ports.begin(), entry.Ports.end()), entry.Ports.end());
        grouped.push_back(PortRanges(entry.Ports) + ": " + entry.Text);
    }
    return grouped;
}

TProgramRun::TProgramRun(const std::string& logPath,
                         std::function<void(const std::string& line)> standardError)
    : log_(logPath),
      standardError_(standardError ? std::move(standardError)
                                   : [](const std::string& line) {
                                         // Directly: Qt's logging may send it to the
                                         // system journal instead.
                                         std::fprintf(stderr, "WinMorvenix: %s\n",
                                                      Printable(line).c_str());
                                     }),
      startup_([this](const std::string& line, TStartupLineKind kind) { Line(line, kind); }) {
    log_.Header(std::string(ProgramName()) + " " + ProgramVersion());
    current = this;
    // Qt ends the program by itself when the display connection is lost; the ports'
    // lock files must not stay behind, or a later run is refused its ports.
    static const bool hooked = std::atexit(AtExit) == 0;
    (void)hooked;
}

TProgramRun::~TProgramRun() {
    current = nullptr;
}

void TProgramRun::AtExit() {
    TSerialPort::ReleaseAll();
    if (!current || current->finished_) return;
    TSaveResult result;
    if (!current->SaveRunUnderWay || !current->SaveRunUnderWay(result)) {
        current->log_.Write("ended from outside before its window closed");
        return;
    }
    // Qt ends the program this way when the display connection is lost: the uploads
    // were under way, so the status is what they left, not "could not start".
    current->log_.Write("ended from outside during the save run");
    result.Saved = true;
    current->UploadsEnded(result, true);
    const TExitStatus status = ExitStatus(result);
    current->log_.Write(ExitStatusLine(status));
    current->finished_ = true;
    std::fflush(nullptr);
    std::_Exit(status);
}

TFormServices TProgramRun::Services() {
    TFormServices services;
    services.MakePort = [](const std::string& name) { return MakeComPort(name); };
    services.ListPorts = [this] {
        std::vector<std::string> names = ListComPorts();
        startup_.PortsListed(names);  // with no port at all, one line stands for sixteen
        return names;
    };
    if (TEarlyProbe* probe = earlyProbe_) {
        services.ProbeBytesOut = [probe] { return probe->Done(); };
        services.ProbeBytesSent = [this, probe] {
            std::optional<TProbeBytesSent> sent = probe->Take();
            if (sent) startup_.PortsListed(sent->PortNames);
            return sent;
        };
    }
    services.LastSetupPath = LastSetupPath();
    services.PortReport = [this](const std::string& line) { startup_.PortReport(line); };
    services.Registered = [this](const TMorvenix& reported) { Registered(reported); };
    services.UploadsStarting = [this](const TSaveResult& result) { UploadsStarting(result); };
    services.SaveRunProgress = [this](const TSaveResult& result) { UploadsEnded(result, false); };
    services.SaveRunEnded = [this](const TSaveResult& result) { SaveRunEnded(result); };
    services.ReadBackAfterUpload = readBack_;
    services.ResetSent = [this](const std::string& port) {
        log_.Write(port + ": sent a reset (F9) from \"Reset\"");
    };
    services.HelpText = [] { return WindowHelpText(); };
    services.Say = [this](const std::string& line) { standardError_(line); };
    return services;
}

void TProgramRun::OnEndSignal(std::function<void()> end) {
    signals_.Deliver([this, end](int signal) {
        log_.Write("signal " + std::to_string(signal) + ": asked to end");
        end();
    });
}

std::vector<std::string> TProgramRun::StartupLines() const {
    std::vector<std::string> lines = generalLines_;
    for (const auto& port : portLines_) lines.push_back(port.second);
    return lines;
}

TExitStatus TProgramRun::Finish(const TSaveResult& result) {
    const TExitStatus status = ExitStatus(result);
    log_.Write(ExitStatusLine(status));
    finished_ = true;
    return status;
}

int TProgramRun::Finish(int status, const std::string& meaning) {
    log_.Write(meaning.empty() ? ExitStatusLine(static_cast<TExitStatus>(status))
                               : "exit status " + std::to_string(status) + ": " + meaning);
    finished_ = true;
    return status;
}

void TProgramRun::Line(const std::string& line, TStartupLineKind kind) {
    if (verbose_) {
        standardError_(line);
    } else if (kind == TStartupLineKind::Source) {
        sourceUnsaid_ = line;
    } else if (kind == TStartupLineKind::Problem) {
        // Which map a port's trouble comes from is what the operator checks first.
        if (!sourceUnsaid_.empty()) standardError_(sourceUnsaid_);
        sourceUnsaid_.clear();
        standardError_(line);
    }
    log_.Write(line);
    const std::string port = PortOf(line);
    if (port.empty()) {
        generalLines_.push_back(line);
    } else {
        auto known = portLines_.begin();
        while (known != portLines_.end() && known->first != port) ++known;
        if (known == portLines_.end())
            portLines_.emplace_back(port, line);
        else
            known->second = line;
    }
    if (StartupLinesChanged) StartupLinesChanged();
}

void TProgramRun::Registered(const TMorvenix& reported) {
    log_.Write(reported.Port->Name() + ": reported settings: " + DescribeSettings(reported));
}

void TProgramRun::UploadsStarting(const TSaveResult& result) {
    for (const TUploadResult& upload : result.Uploads) {
        log_.Write(upload.Port + ": changes confirmed: " + upload.Changes);
        if (upload.Gone)
            log_.Write(upload.Port + ": " + UploadOutcome(upload));
        else
            log_.Write(upload.Port + ": upload " + HexBytes(upload.Bytes) + ": about to be sent");
    }
}

// Each receiver's outcome is written when it is known, stamped with that time, and
// again only when it changes (an upload that finishes behind the notice); the
// last call of the run writes what is still open as it stands.
void TProgramRun::UploadsEnded(const TSaveResult& result, bool last) {
    if (!fileLogged_) {
        fileLogged_ = true;
        // A file not written, or written elsewhere than it was read from, is said
        // like a start-up line, where the operator looks for what went wrong.
        if (!result.FileWritten || !result.FileElsewhere.empty()) standardError_(FileLine(result));
        log_.Write(FileLine(result));
    }
    for (const TUploadResult& upload : result.Uploads) {
        if (upload.Gone) continue;  // said as the uploads started
        std::pair<std::string, std::string>& logged = outcomesLogged_[upload.Port];
        if (upload.Complete() || !upload.Started || upload.Lost || result.UploadsOver || last) {
            const std::string line =
                upload.Port + ": upload " + HexBytes(upload.Bytes) + ": " + UploadOutcome(upload);
            if (line != logged.first) log_.Write(logged.first = line);
        }
        if (!upload.Complete()) continue;
        if (upload.ReadBack == TReadBackOutcome::NotRead && !last) continue;
        const std::string reply =
            upload.ReadBackReply.empty() ? "" : " " + HexBytes(upload.ReadBackReply);
        const std::string line =
            upload.Port + ": read back" + reply + ": " + ReadBackOutcome(upload);
        if (line == logged.second) continue;
        if (logged.second.empty() && !upload.ReadBackEarlier.empty())
            log_.Write(upload.Port + ": read back " + HexBytes(upload.ReadBackEarlier) +
                       ": not what was sent, asked again");
        log_.Write(logged.second = line);
    }
}

void TProgramRun::SaveRunEnded(const TSaveResult& result) {
    UploadsEnded(result, true);
}
