#include "hotplug.h"

#include <QApplication>
#include <QLabel>

#include "portlist.h"
#include "winmorvenixform.h"

THotplug::THotplug(TWinMorvenixForm& form, TServices services)
    : QObject(&form), form_(form), services_(std::move(services)) {
    // The watch stands now: a port listed since the start's own listing was never
    // probed, and a rescan sees to it.
    const std::string probed = "\n" + form_.Link.PortInfo;
    bool unprobed = false;
    for (const std::string& name : services_.ListPorts()) {
        const int n = ComNumber(name);
        if (n < 1 || n > PortCount) continue;
        if (probed.find("\n" + name + "\n") == std::string::npos)
            unprobed = true;
        else
            devices_[static_cast<size_t>(n - 1)] = services_.Device(name);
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
    if (unprobed) settle_.start();
}

void THotplug::Changed() {
    settle_.start();
}

bool THotplug::Busy() const {
    return form_.SaveRunning() || QApplication::activeModalWidget() != nullptr;
}

void THotplug::Rescan() {
    if (form_.Closed()) return;
    const std::vector<std::string> names = services_.ListPorts();
    std::array<std::string, PortCount> now;
    for (const std::string& name : names)
        if (const int n = ComNumber(name); n >= 1 && n <= PortCount)
            now[static_cast<size_t>(n - 1)] = services_.Device(name);
    // The probe's "is it listed" test reads the port list.
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    form_.Link.PortInfo = list;
    form_.PortInfo->setText(QString::fromStdString(list));

    bool probed = false;
    const size_t errorsBefore = form_.Link.ProbeErrors.size();
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == devices_[i]) continue;
        TComPort* port = form_.ComPorts[i].get();
        const std::string name = "COM" + std::to_string(i + 1);
        if (!devices_[i].empty()) {
            services_.Report(name + ": its device " + devices_[i] + " is gone");
            try {
                if (port) port->Close();
            } catch (...) {
                // The device has gone: closing it cannot fail in a way that matters.
            }
        }
        devices_[i] = now[i];
        if (now[i].empty() || !port) continue;
        // The same sequence as at the start; a receiver that answers registers as
        // any other. One already registered (plugged back in) only gets its port
        // opened again, for the save.
        form_.Guarded([&] { form_.Link.Probe(*port); });
        probed = true;
    }
    for (size_t e = errorsBefore; e < form_.Link.ProbeErrors.size(); ++e)
        form_.ShowError(QString::fromStdString(form_.Link.ProbeErrors[e]));
    if (probed) noReply_.start();
}
