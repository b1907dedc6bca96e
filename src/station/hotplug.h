// Receivers plugged in after the start: the port map and the machine's serial
// devices are watched, a port that appears is probed as the ports were at the
// start, and one that goes is reported and closed. Nothing is done while the
// owner is busy (the save run, a box that waits for an answer): the change waits
// until then.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "morvenix.h"

class QFileSystemWatcher;
class TStation;

// Tells when the machine's serial ports may have changed: an entry of the port map
// (or the folder itself) came or went, or a serial device was added or removed.
// One implementation per system.
class TPortWatch : public QObject {
    Q_OBJECT
public:
    explicit TPortWatch(QObject* parent = nullptr);
    ~TPortWatch() override;

signals:
    void Changed();

private:
    void WatchMap();
    struct TDevices;
    TDevices* devices_ = nullptr;
    QFileSystemWatcher* map_ = nullptr;
};

class THotplug : public QObject {
    Q_OBJECT
public:
    struct TServices {
        std::function<std::vector<std::string>()> ListPorts;    // the COM names listed now
        std::function<std::string(const std::string&)> Device;  // the device a COM name opens
        std::function<void(const std::string& line)> Report;    // a line of the start-up log
        std::function<void()> SearchEnded;                      // 5 s after a late probe
        // Why a COM name is not listed ("in the port map, but its link ... leads
        // round in a loop"); where the COM names come from, as the start said it.
        std::function<std::string(const std::string&)> Unlisted;
        std::function<std::string()> Source;
        // Whether a port is still of the kind its COM name's entry calls for (a
        // port on a server, or a machine's port); one that is not is made anew.
        // Unset: every port fits.
        std::function<bool(const TComPort& port, const std::string& name)> Fits;
        // Whether a change must wait: the save run is under way, or a box waits
        // for its answer. Unset: it never waits.
        std::function<bool()> Busy;
    };
    // Takes the station's ports as its start found them; goes with the station.
    THotplug(TStation& station, TServices services);

    // Looks at the ports now (or as soon as the owner is no longer busy).
    void Changed();

signals:
    // The receiver registered on COMn (slot n), if any, has lost its device.
    void Gone(int slot);
    // The machine's COM names, one a line, as the station's probe now reads them.
    void Listed(const std::string& portInfo);
    // A probe of a port that came failed: why, for the operator.
    void ProbeFailed(const std::string& error);

private:
    void Rescan();
    bool Busy() const;
    void LineLost(size_t index);
    void ReportUnlisted(size_t index, const std::string& name, bool quietly);
    bool Misfit(size_t index) const;

    TStation& station_;
    TServices services_;
    TPortWatch watch_;
    QTimer settle_;   // lets a burst of changes end before the ports are looked at
    QTimer noReply_;  // the search of a late probe ends as the first one did
    std::array<std::string, PortCount> devices_;   // what each COM name opened when last looked
    std::array<bool, PortCount> lost_{};           // its line hung up since
    std::array<std::string, PortCount> unlisted_;  // why it was not listed when last looked
    std::string source_;
};
