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
const std::string ProbeFailed = "probe failed: ";
const std::string MappedBut = "in the port map, but";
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
           reason == "not among the system's serial ports" ||
           reason == "not among the system's serial ports, nor in the port map";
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
        const std::string text = port + ": " + reason;
        if (!noPort_ || !onlyUnmapped)
            write_(text, onlyUnmapped ? TStartupLineKind::Routine : TStartupLineKind::Problem);
        // An entry that leads nowhere, not a COM name left out of the map.
        if (reason.compare(0, MappedBut.size(), MappedBut) != 0)
            Unusable(port, {}, {});
        else if (reason.find(" is missing") != std::string::npos)
            Unusable(port, text,
                     "plug its adapter in (it is probed as soon as it appears), or correct the "
                     "port map entry");
        else
            Unusable(port, text, "correct the port map entry: WinMorvenix --list-ports shows it");
    } else if (what.compare(0, OpenFailed.size(), OpenFailed) == 0) {
        const std::string error = what.substr(OpenFailed.size());
        const std::string text = name + ": " + OpenFailure(port, device, error);
        // A server still being connected to is probed once it answers: no failure.
        const bool connecting = IsServer(device) && CodeOf(error) == NetSocket::InProgressCode;
        write_(text, connecting ? TStartupLineKind::Routine : TStartupLineKind::Problem);
        if (connecting)
            Unusable(port, {}, {});
        else
            Unusable(port, text, OpenWhatToDo(port, device, error));
    } else {
        const std::string text = name + ": " + WithSystemText(what);
        write_(text, IsRoutine(what) ? TStartupLineKind::Routine : TStartupLineKind::Problem);
        if (what.compare(0, ProbeFailed.size(), ProbeFailed) == 0)
            Unusable(port, text, "unplug its adapter and plug it in again");
        else
            Unusable(port, {}, {});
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

std::string TStartupLog::OpenWhatToDo(const std::string& port, const std::string& device,
                                      const std::string& error) const {
    const int code = CodeOf(error);
    if (IsServer(device))
        return "check the server's address in the port map entry, and that the server runs and "
               "can be reached";
    if (code == SerialOs::NotSerialCode) {
        if (!MapEntryProblem(port).empty())
            return "make the entry's first line the server's address, rfc2217://HOST:PORT, or "
                   "remove the entry";
        return "link the entry to the receiver's serial adapter: WinMorvenix --list-ports shows "
               "the adapters";
    }
    const auto sharer = openDevices_.find(device);
    if (code == SerialOs::BusyCode && sharer != openDevices_.end() && sharer->second != port)
        return "link the entry to another device: two COM names lead to this one";
    const std::string reason = code == 0 ? std::string() : RefusalReason(device, code);
    if (reason.find(" group ") != std::string::npos || reason.find(" mode ") != std::string::npos)
        return "give the user read and write access to it (join its group, then log out and in "
               "again)";
    if (!reason.empty()) return "end what holds it, then unplug its adapter and plug it in again";
    return "see the reason; then unplug its adapter and plug it in again";
}

void TStartupLog::Unusable(const std::string& port, const std::string& line,
                           const std::string& whatToDo) {
    const int n = ComNumber(port);
    if (line.empty())
        unusable_.erase(n);
    else
        unusable_[n] = {port, line, whatToDo};
}

std::vector<TUnusablePort> TStartupLog::Unusable() const {
    std::vector<TUnusablePort> ports;
    for (const auto& entry : unusable_) ports.push_back(entry.second);
    return ports;
}

void TStartupLog::SearchEnded() {
    for (const std::string& port : waiting_) write_(port + ": no reply", TStartupLineKind::Problem);
    waiting_.clear();
}
