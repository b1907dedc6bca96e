// What --list-ports tells: the device each of COM1..COM16 opens, and the serial
// adapters that no COM name opens, with the lines that give them one.
#pragma once

#include <string>
#include <vector>

#include "portlist.h"

struct TComNameEntry {
    std::string Name;     // "COM3"
    std::string Device;   // the device it opens; empty when none
    std::string Why;      // why none, where the port map says
    bool Free = false;    // no entry in the port map: a name to give an adapter
    std::string NotPort;  // what the device is when it is never opened ("a FIFO")
    // What is wrong with an entry that is a plain file but names no server.
    std::string EntryProblem;
};

struct TPortListing {
    std::string MapFolder;  // empty where there is no place for it
    bool MapExists = false;
    // The map names servers only, beside the system's own names (Windows): no
    // adapter gets a name from it.
    bool ServersOnly = false;
    std::vector<TComNameEntry> Names;  // COM1..COM16
    std::vector<TMachinePort> Adapters;
};

// The machine's ports as they are now. Opens none of them.
TPortListing ListPortsNow();

std::string PortListingText(const TPortListing& listing);
