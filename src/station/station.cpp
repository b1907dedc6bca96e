#include "station.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

TStation::TStation(TMakePort makePort, TReport report, QObject* parent)
    : QObject(parent), makePort_(std::move(makePort)), report_(std::move(report)) {
    Link.PortReport = report_;
    Link.DeviceRegistered = [this](TMorvenix& record, bool first) {
        emit Registered(record, first);
    };
    Link.DeviceReturned = [this](TMorvenix& record, bool same) { emit Returned(record, same); };
    Link.UploadByteSent = [this] { emit UploadByteSent(); };
    Link.UploadFinished = [this](TMorvenix& record) { emit UploadFinished(record); };
    Link.ReadBackGrew = [this](TMorvenix& record) { emit ReadBackGrew(record); };
    Link.ReadBackAnswered = [this](TMorvenix& record) { emit ReadBackAnswered(record); };
    Link.Beep = [this] { emit Beep(); };
    for (int n = 1; n <= PortCount; ++n) MakePort(n);
}

TStation::~TStation() {
    // Ports may still deliver queued events while they close: not to a half-gone station.
    Detach();
    Link.DeviceRegistered = nullptr;
    Link.DeviceReturned = nullptr;
    Link.UploadByteSent = nullptr;
    Link.UploadFinished = nullptr;
    Link.ReadBackGrew = nullptr;
    Link.ReadBackAnswered = nullptr;
    Link.Beep = nullptr;
    for (auto& port : ports_) port.reset();
}

void TStation::Detach() {
    for (auto& port : ports_)
        if (port) {
            port->OnRxChar = nullptr;
            port->OnLineLost = nullptr;
            port->OnLineChanged = nullptr;
        }
}

void TStation::MakePort(int n) {
    auto& port = ports_[static_cast<size_t>(n - 1)];
    if (makePort_) port = makePort_("COM" + std::to_string(n));
    Link.ComPorts[static_cast<size_t>(n - 1)] = port.get();
    // An exception leaving this ends the port's events; the serial layer sees to it.
    if (!port) return;
    port->OnRxChar = [this, n](int count) {
        if (Link.ComPortRxChar(n, count)) emit FirstRegistered(n);
    };
    port->OnLineChanged = [this, n](bool available, const std::string& what) {
        LineChanged(n, available, what);
    };
    port->OnLineLost = [this, n] {
        if (!ended_) emit LineLost(n);
    };
}

TComPort* TStation::ReplacePort(int n) {
    std::unique_ptr<TComPort> old = std::move(ports_[static_cast<size_t>(n - 1)]);
    if (old) {
        old->OnRxChar = nullptr;
        old->OnLineChanged = nullptr;
        old->OnLineLost = nullptr;
        try {
            old->Close();
        } catch (...) {
            // A port given up cannot fail in a way that matters.
        }
    }
    MakePort(n);
    TComPort* now = Port(n);
    // A receiver registered on the old port is reached through the new one; "Undo"
    // puts its record back, port and all.
    for (TMorvenixTable* table : {&Link.Current, &Link.Undo})
        if (old && (*table)[n].Port == old.get()) (*table)[n].Port = now;
    return now;
}

void TStation::ClosePorts() {
    for (auto& port : ports_) {
        try {
            if (port) port->Close();
        } catch (...) {
            // Closing a port that cannot be closed is nothing the operator can act on.
        }
    }
}

void TStation::End() {
    ended_ = true;
    ClosePorts();
}

// A line that goes is only reported: its receiver is gone as an unplugged one is.
void TStation::LineChanged(int n, bool available, const std::string& what) {
    TComPort* port = Port(n);
    if (ended_ || !port) return;
    if (!what.empty() && report_) report_(port->Name() + ": " + what);
    if (available) emit LineCame(n);
}

void TStation::LineCameAgain(int n, int ms) {
    QTimer::singleShot(ms, this, [this, n] { LineChanged(n, true, {}); });
}

void TStation::SendStartProbe(const std::vector<std::string>& portNames) {
    TProbeBytesSent none;
    none.PortNames = portNames;
    SendStartProbe(none);
}

void TStation::SendStartProbe(const TProbeBytesSent& sentBefore) {
    if (startProbeBegun_ || ended_) return;
    startProbeBegun_ = true;
    using namespace std::chrono;
    const steady_clock::time_point start = steady_clock::now();
    Link.StartLink(sentBefore.PortNames);
    // The wire time of a byte sent now counts from the first one; the earlier
    // bytes' from when they went.
    steady_clock::time_point due = sentBefore.WireEnd;
    if (Link.SendProbeBytes(sentBefore.Ports))
        due = std::max(due, start + milliseconds(ProbeByteWireMs));
    const steady_clock::duration left = due - steady_clock::now();
    const int ms = left > steady_clock::duration::zero()
                       ? static_cast<int>(ceil<milliseconds>(left).count())
                       : 0;
    // Due even when a port's probe fails: the requests' turn reports every port.
    // Bytes whose wire time is over already wait for nothing: the requests go
    // at once, before the window's first paint, which may then show the page.
    if (ms == 0) {
        emit StartProbeDue();
        return;
    }
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] {
        if (!ended_) emit StartProbeDue();
    });
}

void TStation::FinishStartProbe() {
    if (!ended_) Link.RequestAllParameters();
}
