// The last-setup file: the current table as saved by the last save run.
#pragma once

#include <string>

#include "morvenix.h"

// The folder that stands for C:\ on other systems: $XDG_CONFIG_HOME/WinMorvenix,
// with XDG_CONFIG_HOME defaulting to ~/.config. The port map lives there too.
std::string ProgramConfigFolder();

// C:\Morvenix.cfg on Windows; elsewhere Morvenix.cfg in ProgramConfigFolder().
std::string LastSetupPath();

// Reads the first TableSize bytes of the file into the table; false (and the table
// untouched) when the file is missing, unreadable or shorter, with the reason in
// *why when it is given.
bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup, std::string* why = nullptr);

// Writes the table through a temporary file that replaces the old one only once it
// is complete on disk, so a failed save leaves the previous file whole. Creates
// the folder when it is missing. On failure *why, when given, says what went wrong
// in words for the operator.
bool SaveLastSetup(const std::string& path, const TMorvenixTable& current,
                   std::string* why = nullptr);

// Copies the saved settings of one slot into its current record.
void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot);

// Operating-system part: make the folder, replace the file atomically.
// *why as for SaveLastSetup.
bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why);
