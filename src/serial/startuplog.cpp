#include "startuplog.h"

#include <algorithm>
#include <cstdlib>

#include "portlist.h"
#include "serialos.h"

namespace {

const std::string NotListed = "not in the port list";
const std::string OpenFailed = "could not be opened: ";
const std::string Probed = "probed, waiting for a reply";
const std::string Registered = "registered";
const std::string CodeMark = "(win error code: ";

// The system's words for the code at the end of a serial error's text.
std::string WithSystemText(const std::string& error) {
    const size_t mark = error.rfind(CodeMark);
    if (mark == std::string::npos || error.back() != ')') return error;
    const std::string digits = error.substr(mark + CodeMark.size());
    char* end = nullptr;
    const long code = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str() || *end != ')' || code == 0) return error;
    return error + ": " + SerialOs::ErrorText(static_cast<int>(code));
}

}  // namespace

TStartupLog::TStartupLog(std::function<void(const std::string& line)> write)
    : write_(std::move(write)) {}

void TStartupLog::PortReport(const std::string& line) {
    if (!described_) {
        write_(PortMapSummary());
        described_ = true;
    }
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) {
        write_(line);
        return;
    }
    const std::string port = line.substr(0, colon);
    const std::string what = line.substr(colon + 2);
    // Where COM names are mapped to devices, the device is what the operator checks.
    std::string name = port;
    if (!PortMapFolder().empty() && what != NotListed) {
        const std::string device = ComDevicePath(port);
        if (!device.empty()) name += " (" + device + ")";
    }

    if (what == NotListed) {
        write_(port + ": " + UnlistedReason(port));
    } else if (what.compare(0, OpenFailed.size(), OpenFailed) == 0) {
        write_(name + ": " + OpenFailed + WithSystemText(what.substr(OpenFailed.size())));
    } else {
        write_(name + ": " + what);
    }
    if (what == Probed) waiting_.push_back(port);
    if (what == Registered)
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), port), waiting_.end());
}

void TStartupLog::SearchEnded() {
    for (const std::string& port : waiting_) write_(port + ": no reply");
    waiting_.clear();
}
