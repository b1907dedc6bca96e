// The last-setup file: the current table as saved by the last save run.
#pragma once

#include <string>

#include "morvenix.h"

// The folder of the user's own files of the program: on Windows the user's
// application-data folder, %APPDATA%\WinMorvenix; elsewhere, where it also stands
// for C:\, $XDG_CONFIG_HOME/WinMorvenix, with XDG_CONFIG_HOME defaulting to
// ~/.config (a relative one is ignored, and without HOME the home comes from the
// password database). The port map lives there.
std::string ProgramConfigFolder();

// The last-setup file, read at the start and written by the save. On Windows
// C:\Morvenix.cfg, unless a save has once gone to the user's own Morvenix.cfg in
// ProgramConfigFolder() (see LastSetupRefuge): while that file exists it is the
// one. Elsewhere Morvenix.cfg in ProgramConfigFolder().
std::string LastSetupPath();

// Where a setup goes that the system does not let this user write at path: on
// Windows, for C:\Morvenix.cfg, which an ordinary user may not make in the root
// of the drive, Morvenix.cfg in ProgramConfigFolder(). Empty for any other path,
// and on other systems.
std::string LastSetupRefuge(const std::string& path);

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
// Where the system refuses this user the path and it has a refuge
// (LastSetupRefuge), the table is written there: *savedAt, when given, is then
// the refuge and *why says why the path was refused; otherwise *savedAt is path.
bool SaveLastSetup(const std::string& path, const TMorvenixTable& current,
                   std::string* why = nullptr, std::string* savedAt = nullptr);

// Copies the saved settings of one slot into its current record.
void RestoreSettings(const TMorvenixTable& lastSetup, TMorvenixTable& current, int slot);

// Operating-system part: make the folder, replace the file atomically; read at
// most `size` bytes of a regular file. *why as for SaveLastSetup; *refused, when
// given, tells a failure because the system does not let this user write there
// (Windows only: elsewhere it stays false).
bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why,
                         bool* refused = nullptr);
bool ReadFileStart(const std::string& path, size_t size, std::string& contents, std::string* why);
// Whether both paths lead to one file, as the system tells files apart (not by
// name: a link or another name of it counts); false where either is missing.
bool SameFile(const std::string& a, const std::string& b);
