#include "startuplog.h"

#include <algorithm>
#include <cstdlib>

#include "morvenix.h"
#include "netsocket.h"
#include "networkport.h"
#include "portaccess.h"
#include "portlist.h"
#include "serialos.h"

namespace {

const std::string NotListed = "not in the port list";
const std::string OpenFailed = "could not be opened: ";
const std::string Probed = "probed, waiting for a reply";
const std::string Registered = "registered";
// The code at the end of a serial error's text; 0 when there is none.
int CodeOf(const std::string& error) {
    return SerialErrorCode(error);
}

// A text that ends in a serial error, with the system's words for its code.
std::string WithSystemText(const std::string& text) {
    const int code = CodeOf(text);
    if (code == 0) return text;
    // Where the error's text says it in the system's words already, once is enough.
    const std::string words = SerialOs::ErrorText(code);
    if (text.size() >= words.size() &&
        text.compare(text.size() - words.size(), words.size(), words) == 0)
        return text;
    return text + ": " + words;
}

// What a failed open of a port on a serial device server means for the operator.
std::string ServerReason(int code) {
    if (code == NetSocket::InProgressCode)
        return "connecting to the server; the port is probed once the server answers";
    if (code == NetSocket::RefusedOptionCode)
        return "the server does not take the COM-PORT-OPTION (RFC 2217), so the program cannot "
               "set the line speed: the port is not probed";
    if (code == NetSocket::TimedOutCode)
        return "the server did not answer within " +
               std::to_string(TNetworkPort::ConnectMs / 1000) + " seconds";
    if (code == NetSocket::NoNameCode) return "the server's name is not known";
    return {};
}

bool IsServer(const std::string& device) {
    return device.compare(0, 10, "rfc2217://") == 0;
}

bool IsPortName(const std::string& name) {
    return ComNumber(name) > 0;
}

// A reason that only says the COM name is not mapped, which the line for all
// sixteen says already: a name the operator left free, nothing to act on.
bool SaysOnlyUnmapped(const std::string& reason) {
    return reason == "not in the port map" || reason.compare(0, 12, "no port map,") == 0 ||
           reason == "not among the system's serial ports";
}

// What a port's line says when all goes as it should: probed, registered (again,
// or another receiver in the place of one that left), its server answering.
bool IsRoutine(const std::string& what) {
    return what == Probed || what.compare(0, Registered.size(), Registered) == 0 ||
           what == "the server answers";
}

}  // namespace

TStartupLog::TStartupLog(TWrite write) : write_(std::move(write)) {}

void TStartupLog::PortsListed(const std::vector<std::string>& names) {
    noPort_ = std::none_of(names.begin(), names.end(), [](const std::string& name) {
        const int number = ComNumber(name);
        return number >= 1 && number <= PortCount;
    });
}

void TStartupLog::Describe() {
    described_ = true;
    write_(PortMapSummary(), TStartupLineKind::Source);
    for (const std::string& line : IgnoredMapEntries()) write_(line, TStartupLineKind::Problem);
    if (noPort_)
        write_("COM1..COM" + std::to_string(PortCount) + ": no port to probe: " + NoPortReason(),
               TStartupLineKind::Problem);
}

void TStartupLog::PortReport(const std::string& line) {
    const size_t colon = line.find(": ");
    const std::string port = colon == std::string::npos ? std::string() : line.substr(0, colon);
    if (!IsPortName(port)) {
        write_(line, TStartupLineKind::Problem);
        return;
    }
    if (!described_) Describe();
    const std::string what = line.substr(colon + 2);
    // Where COM names are mapped to devices, the device is what the operator checks.
    const std::string device = what == NotListed ? std::string() : ComDevicePath(port);
    const std::string name =
        PortMapFolder().empty() || device.empty() ? port : port + " (" + device + ")";

    // A COM name that maps to no device, listed or not ("COM1" is taken for listed
    // where "COM10" is), is not in the port map.
    const bool unmapped = what == NotListed ||
                          (what.compare(0, OpenFailed.size(), OpenFailed) == 0 && device.empty());
    if (unmapped) {
        const std::string reason = UnlistedReason(port);
        const bool onlyUnmapped = SaysOnlyUnmapped(reason);
        if (!noPort_ || !onlyUnmapped)
            write_(port + ": " + reason,
                   onlyUnmapped ? TStartupLineKind::Routine : TStartupLineKind::Problem);
    } else if (what.compare(0, OpenFailed.size(), OpenFailed) == 0) {
        const std::string error = what.substr(OpenFailed.size());
        // A server still being connected to is probed once it answers.
        const bool connecting = IsServer(device) && CodeOf(error) == NetSocket::InProgressCode;
        write_(name + ": " + OpenFailure(port, device, error),
               connecting ? TStartupLineKind::Routine : TStartupLineKind::Problem);
    } else {
        write_(name + ": " + WithSystemText(what),
               IsRoutine(what) ? TStartupLineKind::Routine : TStartupLineKind::Problem);
    }
    if (what == Probed) {
        waiting_.push_back(port);
        openDevices_.emplace(device, port);
    }
    // "registered", and "registered again" for a receiver back on its port.
    if (what.compare(0, Registered.size(), Registered) == 0)
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), port), waiting_.end());
}

std::string TStartupLog::OpenFailure(const std::string& port, const std::string& device,
                                     const std::string& error) const {
    const int code = CodeOf(error);
    if (IsServer(device)) {
        // A connection under way is no failure: the port is probed once it stands.
        if (code == NetSocket::InProgressCode) return ServerReason(code);
        const std::string reason = ServerReason(code);
        return OpenFailed + WithSystemText(error) + (reason.empty() ? "" : ": " + reason);
    }
    if (code == SerialOs::NotSerialCode) {
        // A plain file in the port map is meant to name a server.
        if (const std::string problem = MapEntryProblem(port); !problem.empty())
            return OpenFailed + problem;
        return OpenFailed + "not a serial port (" + NotSerialKind(device) + ")";
    }
    const auto sharer = openDevices_.find(device);
    if (code == SerialOs::BusyCode && sharer != openDevices_.end() && sharer->second != port)
        return OpenFailed + "the same device as " + sharer->second +
               ", which this program has open";
    const std::string reason = code == 0 ? std::string() : RefusalReason(device, code);
    return OpenFailed + WithSystemText(error) + (reason.empty() ? "" : ": " + reason);
}

void TStartupLog::SearchEnded() {
    for (const std::string& port : waiting_) write_(port + ": no reply", TStartupLineKind::Problem);
    waiting_.clear();
}
