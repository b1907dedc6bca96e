#include "hotplug.h"

#include <QFileInfo>

#include "portlist.h"
#include "station.h"

THotplug::THotplug(TStation& station, TServices services)
    : QObject(&station), station_(station), services_(std::move(services)) {
    // The watch stands now: a port listed since the start's own listing was never
    // probed, and a rescan sees to it.
    const std::string probed = "\n" + station_.Link.PortInfo;
    bool unprobed = false;
    std::array<bool, PortCount> listed{};
    for (const std::string& name : services_.ListPorts()) {
        const int n = ComNumber(name);
        if (n < 1 || n > PortCount) continue;
        listed[static_cast<size_t>(n - 1)] = true;
        if (probed.find("\n" + name + "\n") == std::string::npos)
            unprobed = true;
        else
            devices_[static_cast<size_t>(n - 1)] = services_.Device(name);
    }
    if (services_.Source) source_ = services_.Source();
    for (size_t i = 0; i < devices_.size(); ++i) {
        // What the start said of the ports it did not list.
        if (!listed[i]) ReportUnlisted(i, "COM" + std::to_string(i + 1), true);
        // An entry that changed kind since the station made its ports.
        if (Misfit(i)) unprobed = true;
    }
    // Links, rights and by-id names settle within a few hundred milliseconds of
    // the device itself.
    settle_.setSingleShot(true);
    settle_.setInterval(300);
    noReply_.setSingleShot(true);
    noReply_.setInterval(5000);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (Busy())
            settle_.start();  // again once the box has its answer
        else
            Rescan();
    });
    connect(&noReply_, &QTimer::timeout, this, [this] {
        if (services_.SearchEnded) services_.SearchEnded();
    });
    connect(&watch_, &TPortWatch::Changed, this, &THotplug::Changed);
    connect(&station_, &TStation::LineLost, this,
            [this](int n) { LineLost(static_cast<size_t>(n - 1)); });
    if (unprobed) settle_.start();
}

void THotplug::Changed() {
    settle_.start();
}

// A line that hangs up is a device gone, even one back on the same terminal before
// anything else is seen: its receiver is marked gone at once (a question open
// meanwhile is asked again), and probed once the port is looked at.
void THotplug::LineLost(size_t index) {
    lost_[index] = true;
    emit Gone(static_cast<int>(index) + 1);
    Changed();
}

// A mapped entry that cannot be used gets its line when that changes; other names
// not listed are not worth one each time.
void THotplug::ReportUnlisted(size_t index, const std::string& name, bool quietly) {
    if (!services_.Unlisted) return;
    const std::string reason = services_.Unlisted(name);
    if (reason == unlisted_[index]) return;
    unlisted_[index] = reason;
    if (!quietly && reason.rfind("in the port map, but", 0) == 0)
        services_.Report(name + ": " + reason);
}

bool THotplug::Misfit(size_t index) const {
    const TComPort* port = station_.Port(static_cast<int>(index) + 1);
    return port && services_.Fits && !services_.Fits(*port, "COM" + std::to_string(index + 1));
}

bool THotplug::Busy() const {
    return services_.Busy && services_.Busy();
}

void THotplug::Rescan() {
    if (station_.Ended()) return;
    const std::vector<std::string> names = services_.ListPorts();
    std::array<std::string, PortCount> now;
    for (const std::string& name : names)
        if (const int n = ComNumber(name); n >= 1 && n <= PortCount)
            now[static_cast<size_t>(n - 1)] = services_.Device(name);
    // The probe's "is it listed" test reads the port list.
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    station_.Link.PortInfo = list;
    emit Listed(list);

    // The default map giving way to a port map, or the default map numbering
    // other devices: said once, before what it changes.
    if (services_.Source) {
        if (std::string source = services_.Source(); source != source_) {
            source_ = source;
            services_.Report(source);
        }
    }

    bool probed = false;
    const size_t errorsBefore = station_.Link.ProbeErrors.size();
    for (size_t i = 0; i < now.size(); ++i) {
        const std::string name = "COM" + std::to_string(i + 1);
        const bool lost = lost_[i];
        lost_[i] = false;
        if (now[i].empty()) ReportUnlisted(i, name, !devices_[i].empty());
        const bool changed = now[i] != devices_[i] || lost;
        const bool misfit = Misfit(i);
        if (!changed && !misfit) continue;
        TComPort* port = station_.Port(static_cast<int>(i) + 1);
        if (changed && !devices_[i].empty()) {
            // A line that hung up went with its device, even where another device
            // has taken its name since (a terminal's number is soon used again).
            if (lost && now[i] == devices_[i])
                services_.Report(name + ": its line to " + devices_[i] + " was lost");
            else if (!lost && (devices_[i].rfind("rfc2217://", 0) == 0 ||
                               QFileInfo::exists(QString::fromStdString(devices_[i]))))
                services_.Report(name + ": no longer mapped to " + devices_[i]);
            else
                services_.Report(name + ": its device " + devices_[i] + " is gone");
            try {
                if (port) port->Close();
            } catch (...) {
                // The device has gone: closing it cannot fail in a way that matters.
            }
            emit Gone(static_cast<int>(i) + 1);
        }
        devices_[i] = now[i];
        if (misfit) {
            // The old port would go on talking to what the entry named before: a
            // receiver on it answers through the new one, told apart as on a
            // device plugged in in its place.
            emit Gone(static_cast<int>(i) + 1);
            port = station_.ReplacePort(static_cast<int>(i) + 1);
        }
        if (now[i].empty() || !port) continue;
        // The same sequence as at the start; a receiver that answers registers as
        // any other, and one on the port of a gone receiver is told apart from it
        // by its reply.
        try {
            station_.Link.Probe(*port);
        } catch (const std::exception& e) {
            emit ProbeFailed(e.what());
        }
        probed = true;
    }
    for (size_t e = errorsBefore; e < station_.Link.ProbeErrors.size(); ++e)
        emit ProbeFailed(station_.Link.ProbeErrors[e]);
    if (probed) noReply_.start();
}
