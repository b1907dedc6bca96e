#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lastsetup.h"
#include "portlist.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;  // follows the link: a dangling one does not exist
}

// realpath allocates the result when it gets no buffer, so it is freed here once copied. A
// dangling link or a missing folder on the way gives an empty string, which callers take as "no
// device".
std::string Resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

// The machine's real serial ports in default COM order. Qt leaves out the ttyS
// nodes that have no hardware behind them.
std::vector<std::string> DefaultMap() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names.push_back(info.portName().toStdString());
    }
    return OrderDefaultPorts(names);
}

// The default map as the last port listing saw it. The COM names the program was
// given keep their devices while it probes them, and the machine's ports are not
// listed again for every open (each listing walks the whole device tree).
std::optional<std::vector<std::string>>& ListedDefaultMap() {
    // No value means that nothing was listed yet, which differs from an empty list: a machine
    // without ports is not searched again at each call.
    static std::optional<std::vector<std::string>> devices;
    return devices;
}

const std::vector<std::string>& DefaultMapAsListed() {
    // Lists the ports itself when no listing came before. The reference is to the kept map, whose
    // contents the next ListComPorts replaces.
    if (!ListedDefaultMap()) ListedDefaultMap() = DefaultMap();
    return *ListedDefaultMap();
}

// A port map seen once stays the only source of this run's ports: a map removed
// meanwhile means no ports, never the machine's others. Tied to the folder, so
// that another configuration folder starts afresh.
bool MapInUse(const std::string& folder) {
    static std::string seen;
    if (IsFolder(folder)) {
        seen = folder;
        return true;
    }
    // The folder is not there now. The answer is still true when an earlier call saw this same
    // folder; a different path compares unequal and falls back to the default map.
    return seen == folder;
}

}  // namespace

std::string PortMapFolder() {
    // Only builds the path. Whether the folder exists is asked at each use, and that decides
    // between the map and the default numbering.
    return ProgramConfigFolder() + "/ports";
}

bool PortMapNamesDevices() {
    return true;
}

std::vector<std::string> ListComPorts() {
    std::vector<std::string> names;
    const std::string folder = PortMapFolder();
    if (MapInUse(folder)) {
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // The name test comes first, so ".", ".." and foreign files are not looked up. A
                // link whose device is unplugged fails Exists and drops out of the list. The upper
                // limit is not applied here: COM17 passes when its device exists.
                if (ComNumber(name) > 0 && Exists(folder + "/" + name)) names.push_back(name);
            }
            closedir(dir);
        }
    } else {
        // Replaces the kept map, so that a later open of COM2 gets the second device of this very
        // listing.
        ListedDefaultMap() = DefaultMap();
        const size_t count = ListedDefaultMap()->size();
        for (size_t n = 1; n <= count; ++n) names.push_back("COM" + std::to_string(n));
    }
    SortWithoutCase(names);
    return names;
}

bool ServerOf(const std::string& comName, TServerAddress& server) {
    const std::string folder = PortMapFolder();
    if (ComNumber(comName) == 0 || !IsFolder(folder)) return false;
    const std::string entry = folder + "/" + comName;
    struct stat st {};
    // Checked before the open, so that a device node is not opened just to look for an address,
    // which could already change its modem lines. stat follows links, so a link to a plain file
    // counts as a server entry.
    if (stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* file = std::fopen(entry.c_str(), "r");
    if (!file) return false;
    // Takes up to 511 characters of the first line, with its line end if it fits. An empty file
    // makes fgets return null and so names no server.
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && ParseServerAddress(line, server);
}

std::string MapEntryProblem(const std::string& comName) {
    const std::string folder = PortMapFolder();
    if (ComNumber(comName) == 0 || !IsFolder(folder)) return {};
    const std::string entry = folder + "/" + comName;
    // A link to a plain file was meant to lead to a device: it is no serial port.
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::FILE* file = std::fopen(entry.c_str(), "r");
    if (!file)
        return "not a server address: a plain file that cannot be read: " +
               std::string(std::strerror(errno)) +
               "; a server is named by a first line rfc2217://HOST:PORT";
    // The first line and a little beyond: enough to tell a blank first line.
    char contents[1024];
    const size_t got = std::fread(contents, 1, sizeof contents, file);
    std::fclose(file);
    return ServerEntryProblem(std::string(contents, got));
}

std::string ComDevicePath(const std::string& comName) {
    const int number = ComNumber(comName);
    if (number == 0) return {};
    const std::string folder = PortMapFolder();
    // Must come before the map lookup: a server's entry is a plain file that exists, and Resolved
    // would return its path as if it were a device.
    if (TServerAddress server; ServerOf(comName, server)) return server.Text();
    if (MapInUse(folder)) return Resolved(folder + "/" + comName);
    const std::vector<std::string>& devices = DefaultMapAsListed();
    // COM numbers start at 1 and the list at 0. With ttyS0 and ttyUSB0 listed, COM2 takes
    // devices[1], /dev/ttyUSB0, and COM3 has no device.
    if (static_cast<size_t>(number) > devices.size()) return {};
    return Resolved("/dev/" + devices[static_cast<size_t>(number - 1)]);
}

namespace {

std::string SystemText(int code) {
    return std::strerror(code);
}

// Why the port map folder cannot be listed; empty when it can.
std::string FolderProblem(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return "cannot be read: " + SystemText(errno);
    closedir(dir);
    struct stat st {};
    // Reading a folder's names and reaching its entries are separate permissions. opendir needs
    // the first; looking up "." inside the folder needs the second, without which each entry would
    // seem to be missing.
    if (stat((folder + "/.").c_str(), &st) != 0) return "cannot be searched: " + SystemText(errno);
    return {};
}

std::string FolderOf(const std::string& path) {
    // What stands before the last slash: the place from which a relative link target counts.
    return path.substr(0, path.find_last_of('/'));
}

// Where a chain of symbolic links breaks off: the first name on the way that is
// missing.
std::string MissingEnd(const std::string& entry) {
    std::string path = entry;
    // Linux itself gives up after 40 links, so a longer walk would pass the point where the open
    // failed.
    for (int hops = 0; hops < 40; ++hops) {
        char target[4096];
        // readlink fails on a name that is missing or is no link, and that ends the walk. It
        // writes no closing zero, so the string below is built from the length.
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return path;
        const std::string next(target, static_cast<size_t>(length));
        // A relative target starts at the folder of the link: "../usb0" read from /m/ports/COM3
        // becomes /m/ports/../usb0.
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    return path;
}

// Whether a chain of symbolic links comes back to a name it passed: a loop, where
// otherwise the chain is only longer than the system follows.
bool LinksLoop(const std::string& entry) {
    std::vector<std::string> seen{entry};
    std::string path = entry;
    for (int hops = 0; hops < 100; ++hops) {
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return false;
        const std::string next(target, static_cast<size_t>(length));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
        // With COM1 linked to COM2 and COM2 back to COM1, the second hop yields the starting
        // entry, which is in the list from the outset.
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) return true;
        seen.push_back(path);
    }
    return false;
}

}  // namespace

std::string UnlistedReason(const std::string& comName) {
    const std::string folder = PortMapFolder();
    if (!MapInUse(folder)) {
        const size_t count = DefaultMapAsListed().size();
        return "no port map, and the default map numbers only " + std::to_string(count) +
               " serial port" + (count == 1 ? "" : "s");
    }
    // An unreadable folder is said once, with where the COM names come from.
    const std::string entry = folder + "/" + comName;
    struct stat st {};
    // lstat looks at the link itself, so an entry whose device is gone still counts as being in
    // the map and gets a fuller reason below.
    if (!FolderProblem(folder).empty() || lstat(entry.c_str(), &st) != 0)
        return "not in the port map";
    if (Exists(entry)) return "in the port map";  // listed after all: it appeared meanwhile
    // The code left by the failed stat in Exists. It is kept at once because the readlink calls in
    // LinksLoop and MissingEnd can overwrite errno.
    const int code = errno;
    // The system reports ELOOP both for links that go round and for a chain that is merely too
    // long, so the links are walked to tell the two apart.
    if (code == ELOOP && LinksLoop(entry))
        return "in the port map, but its link " + entry +
               " leads round in a loop: " + SystemText(code);
    if (code == ELOOP)
        return "in the port map, but its link " + entry +
               " leads through too many links: more than 40 symbolic links";
    if (code == ENOENT)
        return "in the port map, but its device " + MissingEnd(entry) + " is missing";
    return "in the port map, but its device " + MissingEnd(entry) +
           " cannot be reached: " + SystemText(code);
}

namespace {

// The link in a folder of stable names (/dev/serial/by-id) that leads to the device.
std::string LinkTo(const std::string& folder, const std::string& device) {
    // Stays empty when the folder is missing, as it can be with no USB adapter plugged in. The
    // device must come in with its links resolved, since it is compared with resolved paths.
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string path = folder + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && Resolved(path) == device) {
                found = path;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

std::string Describe(const QSerialPortInfo& info) {
    std::vector<std::string> parts;
    // Parts that the system does not know are left out together with their comma, so a port
    // without any details gets an empty text.
    for (const QString& part : {info.description(), info.manufacturer()})
        if (!part.isEmpty()) parts.push_back(part.toStdString());
    if (!info.serialNumber().isEmpty())
        parts.push_back("serial " + info.serialNumber().toStdString());
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
        char ids[32];
        // Four digits with leading zeros, the way USB numbers are usually written: 0x403 prints as
        // 0403.
        std::snprintf(ids, sizeof ids, "USB %04x:%04x", info.vendorIdentifier(),
                      info.productIdentifier());
        parts.push_back(ids);
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

std::vector<TMachinePort> MachinePorts() {
    std::vector<TMachinePort> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : infos) names.push_back(info.portName().toStdString());
    // The ordering works on names alone, so each name is matched back to its Qt entry. Ports
    // outside the three groups of OrderDefaultPorts do not appear.
    for (const std::string& name : OrderDefaultPorts(names)) {
        for (const QSerialPortInfo& info : infos) {
            if (info.portName().toStdString() != name) continue;
            TMachinePort port;
            port.Device = Resolved(info.systemLocation().toStdString());
            // When the path cannot be resolved, the port is still shown, under the location Qt
            // gave.
            if (port.Device.empty()) port.Device = info.systemLocation().toStdString();
            port.ById = LinkTo("/dev/serial/by-id", port.Device);
            port.ByPath = LinkTo("/dev/serial/by-path", port.Device);
            port.Description = Describe(info);
            ports.push_back(port);
            break;
        }
    }
    return ports;
}

std::string PortMapSummary() {
    const std::string folder = PortMapFolder();
    if (MapInUse(folder)) {
        const std::string problem = FolderProblem(folder);
        return problem.empty() ? "ports from the port map " + folder
                               : "the port map " + folder + " " + problem;
    }
    std::string summary =
        "no port map " + folder + "; the default map numbers the machine's serial ports:";
    const std::vector<std::string>& devices = DefaultMapAsListed();
    // Gives " COM1 = /dev/ttyS0, COM2 = /dev/ttyUSB0" for two devices.
    for (size_t n = 0; n < devices.size(); ++n)
        summary += (n ? ", COM" : " COM") + std::to_string(n + 1) + " = /dev/" + devices[n];
    if (devices.empty()) summary += " none found";
    return summary;
}

std::vector<std::string> IgnoredMapEntries() {
    std::vector<std::string> names;
    const std::string folder = PortMapFolder();
    if (!MapInUse(folder)) return {};
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const int number = ComNumber(name);
            // ComNumber gives 0 for "com8" and 17 for "COM17", and both lie outside the range.
            // Hidden names, "." and ".." among them, are passed over silently. An entry in range
            // whose device is missing is left to UnlistedReason.
            if (name.front() != '.' && (number < 1 || number > PortCount)) names.push_back(name);
        }
        closedir(dir);
    }
    SortWithoutCase(names);
    std::vector<std::string> lines;
    for (const std::string& name : names)
        lines.push_back("the port map entry " + name + " is ignored: " + IgnoredBecause(name));
    return lines;
}

std::string NoPortReason() {
    const std::string folder = PortMapFolder();
    if (!MapInUse(folder)) return "the default map found no serial port on this machine";
    // Asked before blaming the entries, because a folder that cannot be read gives the same empty
    // list as one without usable entries.
    const std::string problem = FolderProblem(folder);
    if (!problem.empty()) return "the port map " + problem;
    return "the port map has no entry COM1 to COM" + std::to_string(PortCount) +
           " whose device is present";
}
