// The machine's serial ports under the names the program uses, "COM1".."COM16".
#pragma once

#include <string>
#include <vector>

#include "stringh.h"        // SortWithoutCase
#include "telnetcomport.h"  // TServerAddress

// The COM names of the ports that exist, sorted without regard to case
// ("COM10" before "COM2"). Empty when there are none or they cannot be listed.
std::vector<std::string> ListComPorts();

// The device that a COM name opens, with symbolic links followed, so that every
// program that locks the device sees the same name; for a port on a server, the
// server's address ("rfc2217://HOST:PORT"). Empty when the name maps to no device.
std::string ComDevicePath(const std::string& comName);

// The serial device server a COM name's port map entry names: a plain file whose
// first line is "rfc2217://HOST:PORT" (on Windows a line of the port map file).
// False for an entry that is a device.
bool ServerOf(const std::string& comName, TServerAddress& server);

// What is wrong with a port map entry that is a plain file, from its contents:
// its first line is not a server address as ServerOf takes it. Says what is amiss
// ("\"rfc2217://10.0.0.5\" has no port") and the form that is meant. Empty for
// a server address.
std::string ServerEntryProblem(const std::string& contents);

// ServerEntryProblem of a COM name's entry, where the entry itself is a plain
// file (a link to one was meant to lead to a device); empty for any other entry,
// and where there is no port map.
std::string MapEntryProblem(const std::string& comName);

// Where COM names are mapped: the folder $XDG_CONFIG_HOME/WinMorvenix/ports, an
// entry a name; on Windows, which names its own ports, the file
// %APPDATA%\WinMorvenix\ports.txt, a line a name ("COM7 rfc2217://HOST:PORT"),
// where only servers are named. Empty where there is no place for it.
std::string PortMapFolder();

// Whether the port map gives COM names to the machine's devices (a folder of
// links), as against naming servers beside the system's own names (Windows).
bool PortMapNamesDevices();

// The default map used while there is no map folder: the given device names
// ("ttyUSB0") in the order they take COM1, COM2, ...: built-in ttyS* first, then
// ttyUSB*, then ttyACM*, each group in numeric order. Other names are left out.
std::vector<std::string> OrderDefaultPorts(const std::vector<std::string>& deviceNames);

// "COM" followed by a number from 1 on, without leading zeros; 0 for other names.
int ComNumber(const std::string& name);

// Why a COM name is not among the ports listed, for the start-up log: "not in
// the port map", "in the port map, but its device /dev/ttyUSB0 is missing", ...
std::string UnlistedReason(const std::string& comName);

// Where the COM names come from, in one line for the start-up log: the port map
// folder (or why it cannot be read), or the default map with the devices it
// numbered.
std::string PortMapSummary();

// A serial port of the machine as the system describes it, for telling the
// operator which adapter is which.
struct TMachinePort {
    std::string Device;       // "/dev/ttyUSB0"; the COM name on Windows
    std::string ById;         // "/dev/serial/by-id/usb-FTDI_..."; empty when there is none
    std::string ByPath;       // "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
    std::string Description;  // "FT232R USB UART, FTDI, serial A1B2C3D4, USB 0403:6001"
};

// The machine's serial ports, in default map order. Lists them without opening any.
std::vector<TMachinePort> MachinePorts();

// The entries of the port map that name no port the program probes ("com8",
// "COM09", "COM17"), one line each saying why; empty without a port map.
std::vector<std::string> IgnoredMapEntries();

// Why a port map entry's name is none of COM1..COM16 ("COM numbers have no
// leading zero: COM9"), in the same words on every system.
std::string IgnoredBecause(const std::string& name);

// Why none of COM1..COM16 is listed, for the one line that stands for all sixteen.
std::string NoPortReason();
