// The simulator's entries in the program's port map: a link under each COM name
// to the device's terminal.
#pragma once

#include <string>

namespace Sim {

std::string DefaultMapFolder();
// Creates the folder and those above it; `createdLast` tells whether the folder
// itself was made here.
bool MakeFolders(const std::string& folder, bool& createdLast);
// Throws when another device holds the name in the port map.
void CheckFree(const std::string& entry, const std::string& name);

// Links `entry` to `device` at once, replacing a stale link; throws when it cannot.
void PublishEntry(const std::string& entry, const std::string& device);
// Removes the entry if it still links to `device`: one that another has taken
// since is left.
void UnpublishEntry(const std::string& entry, const std::string& device);

}  // namespace Sim
