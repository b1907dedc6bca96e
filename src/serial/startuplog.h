// The start-up log: what discovery did with each port, one plain line each, so
// that an operator can tell why a receiver was not found.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TStartupLog {
public:
    explicit TStartupLog(std::function<void(const std::string& line)> write);

    // A line of the receiver link ("COM3: probed, waiting for a reply"), passed on
    // with what the operator needs to act on it: why a port is not listed, which
    // device a COM name opened, what the system said to a refused open. The first
    // line is preceded by where the COM names come from: the port map, or the
    // default map and its devices, as the port listing just saw them.
    void PortReport(const std::string& line);

    // The end of the search: every port probed that has not replied says so.
    void SearchEnded();

private:
    std::function<void(const std::string& line)> write_;
    std::vector<std::string> waiting_;  // probed, no reply yet, in probe order
    bool described_ = false;
};
