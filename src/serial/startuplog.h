// The start-up log: what discovery did with each port, one plain line each, so
// that an operator can tell why a receiver was not found.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// What a start-up line is to the operator: where the COM names come from, what
// went as it should (a port probed, a receiver registered, a name left unmapped),
// or what is wrong and wants acting on.
enum class TStartupLineKind { Source, Routine, Problem };

// A port that is mapped but cannot be used: its latest line, as it was written,
// and what the operator does about it.
struct TUnusablePort {
    std::string Port;      // "COM3"
    std::string Line;      // "COM3: in the port map, but its device /dev/ttyUSB9 is missing"
    std::string WhatToDo;  // "plug its adapter in: ..."
};

class TStartupLog {
public:
    using TWrite = std::function<void(const std::string& line, TStartupLineKind kind)>;
    explicit TStartupLog(TWrite write);

    // The port list as discovery got it. Optional; with it, when none of
    // COM1..COM16 is listed, one line says so instead of one per port.
    void PortsListed(const std::vector<std::string>& names);

    // A line of the receiver link ("COM3: probed, waiting for a reply"), passed on
    // with what the operator needs to act on it: why a port is not listed, which
    // device a COM name opened, what stands in the way of a refused open. The
    // first port's line is preceded by where the COM names come from: the port
    // map (and the entries of it that are ignored), or the default map and its
    // devices, as the port listing just saw them. Lines of no port are passed on
    // as they are.
    void PortReport(const std::string& line);

    // The end of the search: every port probed that has not replied says so.
    void SearchEnded();

    // The ports mapped but not usable as their latest lines leave them (a device
    // missing or refused, a map entry that is no serial port nor server), in COM
    // order; a port probed since is usable again.
    std::vector<TUnusablePort> Unusable() const;

private:
    void Unusable(const std::string& port, const std::string& line, const std::string& whatToDo);
    std::string OpenWhatToDo(const std::string& port, const std::string& device,
                             const std::string& error) const;
    void Describe();
    std::string OpenFailure(const std::string& port, const std::string& device,
                            const std::string& error) const;

    TWrite write_;
    std::vector<std::string> waiting_;                // probed, no reply yet, in probe order
    std::map<std::string, std::string> openDevices_;  // device -> the COM name that has it
    bool described_ = false;
    bool noPort_ = false;                    // none of COM1..COM16 is listed
    std::map<int, TUnusablePort> unusable_;  // by COM number
};
