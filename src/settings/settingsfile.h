// The settings file: receivers' settings as text that an operator reads, edits and
// diffs. One section per port ("[COM3]"), or "[all]" for every receiver, and one
// "Name = value" line per setting, with the names and values of the settings page:
//
//   # COM3: receiver 3, read 2026-12-15 22:40:05
//   [COM3]
//   Number of ring = 3
//   Start handshake with = Contact Id
//   Caller ID to PC = yes
//
// Names and values are matched without regard to case; "#" starts a comment line.
// A setting left out stays as the receiver has it. The file is applied as the
// operator would click the page: the output format first, then "Send Date & Time",
// with the page's reactions, so a combination the page cannot hold is refused, and
// so is a value the upload would not send (a box the output format decides).
// Plain C++: the names and values come from the catalogue of the settings, the
// clicks are made on the page's model.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"
#include "morvenix.h"

struct TSettingsFile {
    struct TEntry {
        int Setting;  // index into SettingNames()
        int Value;    // index into SettingValues(Setting)
        int Line;     // 1-based
    };
    struct TSection {
        std::string Port;  // "COM3", or "all"
        int Line;
        std::vector<TEntry> Entries;
    };
    std::string Path;  // as the errors name it
    std::vector<TSection> Sections;

    // The section of a port, or null; "all" for the [all] section.
    const TSection* Section(const std::string& port) const;
    // Whether the file sets anything for the port: its own section or [all].
    bool Names(const std::string& port) const;
};

// Reads a settings file's text. On a fault, false and *error says
// "FILE:LINE: what is wrong", with the names or values allowed where that helps.
bool ParseSettingsFile(const std::string& path, const std::string& text, TSettingsFile& file,
                       std::string& error);

// The largest settings file read: a file of all sixteen ports with every
// setting and comments is a few kilobytes.
constexpr size_t MostSettingsBytes = 1 << 20;

// Reads and parses the file at path, as ParseSettingsFile; a file that cannot be
// read, no regular file or one larger than MostSettingsBytes says why. Nothing is
// opened in a way that could block.
bool ReadSettingsFile(const std::string& path, TSettingsFile& file, std::string& error);

// The record a receiver holds after the file's settings for its port ([all] first,
// its own section over it) have been made on its page: record is what it reported
// and becomes what the page would then collect. False, record unchanged and *error
// "FILE:LINE: COM3: why" when the page cannot hold what the file asks.
bool ApplySettingsFile(const TSettingsFile& file, const std::string& port, TMorvenix& record,
                       std::string& error);

// A receiver's settings as the page shows them, one "Name = value" line each, in
// the page's order; a value the page cannot show is written as a comment, so the
// file leaves it as it is, and a box the output format decides has a comment
// before its line that says so.
std::string SettingsFileLines(const TMorvenix& record);
