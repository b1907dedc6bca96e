#include <QSerialPortInfo>
#include <QString>

#include "portlist.h"
#include "serialcomm.h"

std::vector<std::string> ListComPorts() {
    return ReadSerialCommPorts();
}

std::string ComDevicePath(const std::string& comName) {
    return comName.empty() ? std::string() : "\\\\.\\" + comName;
}

// Windows names its COM ports itself, and there is no port map to name a server.
bool ServerOf(const std::string&, TServerAddress&) {
    return false;
}

std::string MapEntryProblem(const std::string&) {
    return {};
}

std::string PortMapFolder() {
    return {};
}

std::string UnlistedReason(const std::string&) {
    return "not among the system's serial ports";
}

std::string PortMapSummary() {
    return "ports from the system's list of serial ports";
}

std::vector<TMachinePort> MachinePorts() {
    std::vector<TMachinePort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        TMachinePort port;
        port.Device = info.portName().toStdString();
        for (const QString& part : {info.description(), info.manufacturer()}) {
            if (part.isEmpty()) continue;
            if (!port.Description.empty()) port.Description += ", ";
            port.Description += part.toStdString();
        }
        ports.push_back(port);
    }
    return ports;
}

std::vector<std::string> IgnoredMapEntries() {
    return {};
}

std::string NoPortReason() {
    return "the system lists none of them";
}
