// The last-setup file: the current table as saved by the last save run.
#pragma once

#include <string>

#include "morvenix.h"

// The folder that stands for C:\ on other systems: $XDG_CONFIG_HOME/WinMorvenix,
// with XDG_CONFIG_HOME defaulting to ~/.config (a relative one is ignored, and
// without HOME the home comes from the password database). The port map lives
// there too.
std::string ProgramConfigFolder();

// C:\Morvenix.cfg on Windows; elsewhere Morvenix.cfg in ProgramConfigFolder().
std::string LastSetupPath();

// Reads the first TableSize bytes of the file into the table; false (and the table
// untouched) when the file is missing, unreadable, shorter, or no regular file
// (a FIFO or a device there is not opened for reading in a way that could
// block), with the reason in *why when it is given. A read-only file loads.
bool LoadLastSetup(const std::string& path, TMorvenixTable& lastSetup, std::string* why = nullptr);

// Writes the table through a temporary file that replaces the old one only once it
// is complete on disk, so a failed save leaves the previous file whole. Creates
// the folder when it is missing. A symbolic link stays and the file it leads to
// is replaced, where the link is this user's own and not in a sticky folder that
// everyone may write (each link of a chain); the new file keeps the old one's mode and group (a
// first one gets the umask's); a file whose mode lets nobody write it is left alone, even by root.
// On failure *why, when given, says what went wrong in words for the operator.
bool SaveLastSetup(const std::string& path, const TMorvenixTable& current,
                   std::string* why = nullptr);

// Copies the saved settings of one slot into its current record.
void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot);

// Operating-system part: make the folder, replace the file atomically; read at
// most `size` bytes of a regular file. *why as for SaveLastSetup.
bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why);
bool ReadFileStart(const std::string& path, size_t size, std::string& contents, std::string* why);
// Whether both paths lead to one file, as the system tells files apart (not by
// name: a link or another name of it counts); false where either is missing.
bool SameFile(const std::string& a, const std::string& b);
