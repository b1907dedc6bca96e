// Windows names its own COM ports (the registry's SERIALCOMM list); the port map
// only adds ports on serial device servers. It is one text file, a line per COM
// name, rather than a folder with a file per name as elsewhere: Windows keeps the
// names COM1 to COM9, with any extension, for its devices, so that no file can be
// made under them (Explorer refuses, and a program that opens one reaches the
// port itself).
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QString>
#include <algorithm>
#include <cctype>

#include "lastsetup.h"
#include "portlist.h"
#include "serialcomm.h"

namespace {

struct TMapLine {
    int Number = 0;       // its line in the file, from 1
    std::string Name;     // as written, in capitals: Windows does not tell com7 from COM7
    std::string Address;  // what follows the name
};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool MapExists() {
    return QFileInfo(QString::fromStdString(PortMapFolder())).isFile();
}

// The lines that name a port; blank lines and those that begin with # or ; are
// the operator's notes. Notepad may begin the file with a byte-order mark and end
// its lines with CR LF.
std::vector<TMapLine> MapLines(std::string* problem = nullptr) {
    std::vector<TMapLine> lines;
    QFile file(QString::fromStdString(PortMapFolder()));
    if (!file.exists()) return lines;
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) *problem = "cannot be read: " + file.errorString().toStdString();
        return lines;
    }
    std::string text = file.read(64 * 1024).toStdString();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';') continue;
        line = line.substr(first);
        const size_t nameEnd = std::min(line.find_first_of(" \t\r="), line.size());
        TMapLine entry;
        entry.Number = number;
        entry.Name = Upper(line.substr(0, nameEnd));
        const size_t address = line.find_first_not_of(" \t=", nameEnd);
        entry.Address = address == std::string::npos ? std::string() : line.substr(address);
        lines.push_back(entry);
    }
    return lines;
}

// The line that names a COM name: the first that does.
bool LineOf(const std::string& comName, TMapLine& found) {
    if (ComNumber(comName) == 0) return false;
    for (const TMapLine& line : MapLines())
        if (line.Name == comName) {
            found = line;
            return true;
        }
    return false;
}

std::string LineProblem(const TMapLine& line) {
    if (line.Address.find_first_not_of(" \t\r") == std::string::npos)
        return "not a server address: " + line.Name +
               " has none after it; a server is named by a line " + line.Name +
               " rfc2217://HOST:PORT";
    return ServerEntryProblem(line.Address);
}

std::string Where(const TMapLine& line) {
    return PortMapFolder() + " line " + std::to_string(line.Number);
}

}  // namespace

std::string PortMapFolder() {
    const std::string folder = ProgramConfigFolder();
    return folder.empty() ? std::string() : folder + "\\ports.txt";
}

bool PortMapNamesDevices() {
    return false;
}

// The system's names, less those the map takes over, and the map's servers.
std::vector<std::string> ListComPorts() {
    std::vector<std::string> names;
    const std::vector<TMapLine> lines = MapLines();
    for (const std::string& name : ReadSerialCommPorts()) {
        const bool mapped = std::any_of(lines.begin(), lines.end(), [&](const TMapLine& line) {
            return line.Name == Upper(name);
        });
        if (!mapped) names.push_back(name);
    }
    for (const TMapLine& line : lines) {
        TServerAddress server;
        if (ComNumber(line.Name) > 0 && ServerOf(line.Name, server) &&
            std::find(names.begin(), names.end(), line.Name) == names.end())
            names.push_back(line.Name);
    }
    SortWithoutCase(names);
    return names;
}

std::string ComDevicePath(const std::string& comName) {
    if (comName.empty()) return {};
    TMapLine line;
    if (LineOf(Upper(comName), line)) {
        TServerAddress server;
        return ParseServerAddress(line.Address, server) ? server.Text() : std::string();
    }
    return "\\\\.\\" + comName;
}

bool ServerOf(const std::string& comName, TServerAddress& server) {
    TMapLine line;
    return LineOf(comName, line) && ParseServerAddress(line.Address, server);
}

std::string MapEntryProblem(const std::string& comName) {
    TMapLine line;
    if (!LineOf(comName, line)) return {};
    TServerAddress server;
    return ParseServerAddress(line.Address, server) ? std::string() : LineProblem(line);
}

std::string UnlistedReason(const std::string& comName) {
    TMapLine line;
    if (LineOf(comName, line)) {
        const std::string problem = MapEntryProblem(comName);
        if (problem.empty()) return "in the port map";  // listed after all: it came meanwhile
        return "in the port map, but " + Where(line) + " is " + problem;
    }
    return MapExists() ? "not among the system's serial ports, nor in the port map"
                       : "not among the system's serial ports";
}

std::string PortMapSummary() {
    const std::string map = PortMapFolder();
    std::string problem;
    MapLines(&problem);
    if (!problem.empty())
        return "ports from the system's list of serial ports; the port map " + map + " " + problem;
    if (MapExists())
        return "ports from the system's list of serial ports and servers from the port map " + map;
    return "ports from the system's list of serial ports; no port map " + map;
}

std::vector<TMachinePort> MachinePorts() {
    std::vector<TMachinePort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        TMachinePort port;
        // ById and ByPath stay empty here, and the ports keep Qt's order.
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
    std::vector<std::string> ignored;
    std::vector<std::string> seen;
    for (const TMapLine& line : MapLines()) {
        const int number = ComNumber(line.Name);
        std::string why;
        if (number < 1 || number > PortCount)
            why = IgnoredBecause(line.Name);
        else if (std::find(seen.begin(), seen.end(), line.Name) != seen.end())
            why = line.Name + " is named on an earlier line, which counts";
        seen.push_back(line.Name);
        if (!why.empty())
            ignored.push_back("the port map's " + Where(line) + " is ignored: " + why);
    }
    return ignored;
}

std::string NoPortReason() {
    return MapExists() ? "the system lists none of them, and the port map names no server for them"
                       : "the system lists none of them";
}
