#include "earlyprobe.h"

#include <array>
#include <memory>
#include <set>
#include <system_error>

#include "portlist.h"
#include "probeline.h"
#include "serialos.h"

namespace {

// What the thread is to do with a port, decided before it starts.
struct TPlan {
    bool Probe = false;  // listed and no server; otherwise left to the window
    std::string Device;  // empty: the COM name leads to no device
};

std::string CouldNotOpen(int code) {
    return std::string("could not be opened: ") + ESerialError(SerialOperation::Open, code).what();
}

std::string FailedWith(const char* operation, int code) {
    return ESerialError(operation, code).what();
}

// The link's probe byte on each planned port, in COM order, with the checks a
// TSerialPort's open makes before the system's open; then every line closed,
// in the same order, each once its byte has left it.
std::optional<TProbeBytesSent> SendAll(std::future<bool> go, std::vector<std::string> portNames,
                                       std::array<TPlan, PortCount> plans,
                                       std::function<void()> beforeClosing) {
    if (!go.get()) return std::nullopt;
    TProbeBytesSent sent;
    sent.PortNames = std::move(portNames);
    std::array<std::unique_ptr<TProbeLine>, PortCount> open;
    std::set<std::string> held;  // the devices this program has open, as its ports see it
    for (size_t i = 0; i < plans.size(); ++i) {
        const TPlan& plan = plans[i];
        // A device whose lock file cannot be found is left to the window's port.
        if (!plan.Probe || (!plan.Device.empty() && !TProbeLine::Takes(plan.Device))) continue;
        TProbeStart& start = sent.Ports[i].emplace();
        if (plan.Device.empty()) {
            start = {TProbeStart::Skipped, CouldNotOpen(SerialOs::NotFoundCode)};
            continue;
        }
        if (held.count(plan.Device)) {
            start = {TProbeStart::Skipped, CouldNotOpen(SerialOs::BusyCode)};
            continue;
        }
        if (!SerialOs::MayBeSerialPort(plan.Device)) {
            start = {TProbeStart::Skipped, CouldNotOpen(SerialOs::NotSerialCode)};
            continue;
        }
        auto line = std::make_unique<TProbeLine>();
        if (const int code = line->Open(plan.Device, 1200)) {
            start = {TProbeStart::Skipped, CouldNotOpen(code)};
            continue;
        }
        line->Close();
        if (line->Open(plan.Device, 2400)) {
            // Refused just after this thread's own open went through (a lock on
            // a terminal that has not let go yet): the window's port does the
            // whole sequence again, and reports whatever it meets then.
            sent.Ports[i].reset();
            continue;
        }
        if (const int code = line->Write(ProbeByte)) {
            start = {TProbeStart::Failed, FailedWith(SerialOperation::Transmit, code)};
            continue;  // closed at once: no other port waits for it
        }
        start = {TProbeStart::ProbeSent, {}};
        held.insert(plan.Device);
        open[i] = std::move(line);
    }
    if (beforeClosing) beforeClosing();
    // The first close waits for what is left of its byte's wire time; the
    // others' bytes have gone meanwhile.
    for (auto& line : open)
        if (line) line->Close();
    sent.WireEnd = std::chrono::steady_clock::now();
    return sent;
}

}  // namespace

TEarlyProbe::~TEarlyProbe() {
    Cancel();
}

void TEarlyProbe::Tell(bool go) {
    if (!sent_.valid() || told_) return;
    told_ = true;
    go_.set_value(go);
}

void TEarlyProbe::Go() {
    Tell(true);
}

void TEarlyProbe::Cancel() {
    Tell(false);
    if (sent_.valid()) sent_.wait();
}

void TEarlyProbe::Start(const std::vector<std::string>& portNames) {
    if (sent_.valid() || !TProbeLine::Supported()) return;
    // The link's own test of the port list: a plain substring, so that "COM1"
    // passes where only "COM10" exists.
    std::string listed;
    for (const std::string& name : portNames) listed += name + "\n";
    std::array<TPlan, PortCount> plans;
    for (int n = 1; n <= PortCount; ++n) {
        const std::string name = "COM" + std::to_string(n);
        TServerAddress server;
        if (listed.find(name) == std::string::npos || ServerOf(name, server)) continue;
        TPlan& plan = plans[static_cast<size_t>(n - 1)];
        plan.Device = ComDevicePath(name);
        plan.Probe = true;
    }
    try {
        sent_ = std::async(std::launch::async, SendAll, go_.get_future(), portNames, plans,
                           BeforeClosing);
    } catch (const std::system_error&) {
        // No thread: the window sends them all.
    }
}

bool TEarlyProbe::Done() const {
    return !sent_.valid() || sent_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<TProbeBytesSent> TEarlyProbe::Take() {
    if (!sent_.valid() || !told_) return std::nullopt;
    try {
        return sent_.get();
    } catch (const std::exception&) {
        // What was sent is not known: the window sends every byte again.
        return std::nullopt;
    }
}
