#include "portreport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "portaccess.h"
#include "printable.h"
#include "serialos.h"

namespace {

constexpr int ComNames = 16;

// A path as a shell takes it: quoted when it holds anything but the usual
// characters of device and folder names.
std::string ShellWord(const std::string& path) {
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string("/._-+:,=@%").find(c) != std::string::npos;
    });
    if (plain) return path;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A name that shows only as escapes: pasted into a shell, it would not be the name.
bool HasControls(const std::string& text) {
    return Printable(text) != text;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.find_last_of("/\\") + 1);
}

// The name that leads to the adapter whichever socket or order it is plugged in
// by, where there is one.
std::string StableName(const TMachinePort& adapter) {
    if (!adapter.ById.empty()) return adapter.ById;
    if (!adapter.ByPath.empty()) return adapter.ByPath;
    return adapter.Device;
}

const TMachinePort* AdapterOf(const std::vector<TMachinePort>& adapters, const TComNameEntry& com) {
    for (const TMachinePort& adapter : adapters)
        if (!com.Device.empty() && (adapter.Device == com.Device || adapter.Device == com.Name))
            return &adapter;
    return nullptr;
}

std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

TPortListing ListPortsNow() {
    TPortListing listing;
    const std::vector<std::string> listed = ListComPorts();
    listing.MapFolder = PortMapFolder();
    std::error_code error;
    listing.ServersOnly = !PortMapNamesDevices();
    listing.MapExists =
        !listing.MapFolder.empty() &&
        (listing.ServersOnly
             ? std::filesystem::is_regular_file(std::filesystem::u8path(listing.MapFolder), error)
             : std::filesystem::is_directory(listing.MapFolder, error));
    for (int n = 1; n <= ComNames; ++n) {
        TComNameEntry com;
        com.Name = "COM" + std::to_string(n);
        if (std::find(listed.begin(), listed.end(), com.Name) != listed.end()) {
            com.Device = ComDevicePath(com.Name);
            if (!com.Device.empty() && !SerialOs::MayBeSerialPort(com.Device)) {
                com.NotPort = NotSerialKind(com.Device);
                com.EntryProblem = MapEntryProblem(com.Name);
            }
        } else if (listing.MapExists || listing.MapFolder.empty() || listing.ServersOnly) {
            com.Why = UnlistedReason(com.Name);
        }
        com.Free = listing.MapExists && !listing.ServersOnly &&
                   !std::filesystem::exists(
                       std::filesystem::symlink_status(listing.MapFolder + "/" + com.Name, error));
        listing.Names.push_back(com);
    }
    listing.Adapters = MachinePorts();
    return listing;
}

std::string PortListingText(const TPortListing& listing) {
    std::string text;
    if (listing.ServersOnly) {
        text += listing.MapExists ? "Port map " + Printable(listing.MapFolder) +
                                        " (servers only; the system names its own ports):\n"
                                  : "No port map (" + Printable(listing.MapFolder) +
                                        " does not exist): the system's own COM names.\n";
    } else if (listing.MapExists) {
        text += "Port map " + Printable(listing.MapFolder) + ":\n";
    } else if (!listing.MapFolder.empty()) {
        text += "No port map (" + Printable(listing.MapFolder) +
                " does not exist): the machine's serial ports are numbered in order.\n";
    }
    for (const TComNameEntry& com : listing.Names) {
        text += Padded(com.Name, 7);
        if (com.Device.empty()) {
            text += com.Why.empty() ? "none" : Printable(com.Why);
            text += "\n";
            continue;
        }
        text += Printable(com.Device) + "\n";
        // The same words as the start-up line's.
        if (!com.EntryProblem.empty())
            text += "       " + Printable(com.EntryProblem) + ": never opened\n";
        else if (!com.NotPort.empty())
            text += "       not a serial port (" + Printable(com.NotPort) + "): never opened\n";
        if (const TMachinePort* adapter = AdapterOf(listing.Adapters, com)) {
            const std::string stable = adapter->ById.empty() ? adapter->ByPath : adapter->ById;
            std::string about = stable.empty() ? "" : BaseName(stable);
            if (!adapter->Description.empty())
                about += (about.empty() ? "" : ": ") + adapter->Description;
            if (!about.empty()) text += "       " + Printable(about) + "\n";
        }
    }
    if (listing.MapFolder.empty() || listing.ServersOnly) return text;

    // The adapters without a COM name, each with the line that gives it the next free one.
    std::vector<const TMachinePort*> unnamed;
    for (const TMachinePort& adapter : listing.Adapters) {
        const bool named =
            std::any_of(listing.Names.begin(), listing.Names.end(), [&](const TComNameEntry& com) {
                return !com.Device.empty() && com.Device == adapter.Device;
            });
        if (!named || !listing.MapExists) unnamed.push_back(&adapter);
    }
    if (unnamed.empty()) {
        if (listing.Adapters.empty()) text += "No serial adapter found.\n";
        return text;
    }
    // Names are written as the shell takes them; one with control characters in it
    // gets no line, as the block is meant to be pasted whole.
    if (HasControls(listing.MapFolder)) {
        text += "\nNo lines to paste: the port map folder's name holds control characters.\n";
        return text;
    }
    const std::string folder = ShellWord(listing.MapFolder);
    if (listing.MapExists) {
        text += "\nSerial adapters without a COM name; paste a line to give one a name:\n";
    } else {
        text +=
            "\nTo keep these names whichever adapter is plugged in first, paste these lines"
            " to make a port map:\nmkdir -p " +
            folder + "\n";
    }
    size_t next = 0;
    for (const TMachinePort* adapter : unnamed) {
        text += "# " + Printable(adapter->Device) +
                (adapter->Description.empty() ? "" : ": " + Printable(adapter->Description)) + "\n";
        if (HasControls(StableName(*adapter))) {
            text += "# no line for it: its name holds control characters\n";
            continue;
        }
        // With a port map the next name free in it; without, the name the machine's
        // order gives the adapter now.
        const TComNameEntry* name = nullptr;
        if (listing.MapExists) {
            while (next < listing.Names.size() && !listing.Names[next].Free) ++next;
            if (next < listing.Names.size()) name = &listing.Names[next++];
        } else {
            for (const TComNameEntry& com : listing.Names)
                if (com.Device == adapter->Device) name = &com;
        }
        if (!name) {
            text += "# no COM name left for it\n";
            continue;
        }
        text += "ln -s " + ShellWord(StableName(*adapter)) + " " +
                ShellWord(listing.MapFolder + "/" + name->Name) + "\n";
    }
    return text;
}
