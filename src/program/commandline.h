// The command line: the few questions a terminal may ask, answered before any port
// is opened or any window made, the program's switches, and Qt's own options,
// which are left for Qt. Read as Qt programs read theirs: "--" ends the options,
// long options may be written with one dash or two and take "=value".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "outcome.h"

const char* ProgramName();     // "WinMorvenix"
const char* ProgramVersion();  // "1.0.1"
// The desktop entry the window belongs to, without ".desktop".
const char* DesktopEntryName();

// The program's own options. An answer prints something and ends the start; a
// switch is looked up by the run with TCommandLine::Has, an option with a value
// with TCommandLine::Value. A new option is one line in the table of
// commandline.cpp.
struct TProgramOption {
    enum TKind { Answer, Switch, WithValue };
    std::vector<std::string> Names;  // {"help", "h"}: "--help", "-h"
    TKind Kind;
    std::string Help;            // for --help; lines after the first are indented to match
    std::string ValueName = {};  // "FILE", for an option with a value
};
const std::vector<TProgramOption>& ProgramOptions();

struct TCommandLine {
    // The exit status of a start that goes no further; -1 when the window is to run.
    int Status = -1;
    // The switches and options with a value given, by their first name
    // ("no-read-back" style).
    std::set<std::string> Switches;
    std::map<std::string, std::string> Values;
    // The values of Qt's -platform and -display options; empty without them.
    std::string Platform;
    std::string Display;

    bool Has(const std::string& name) const {
        return Switches.count(name) != 0 || Values.count(name) != 0;
    }
    std::string Value(const std::string& name) const {
        const auto found = Values.find(name);
        return found == Values.end() ? std::string() : found->second;
    }
    // --read or --write: the receivers without a window, and without a display.
    bool WithoutWindow() const { return Has("read") || Has("write"); }
};

// Reads the arguments (without the program's own name). --help, --version and
// --list-ports are answered on standard output (when several are given, the first
// of these three in this order); a usage error gets one line on standard error.
// Then, unless the receivers are to be read or written without a window, whether
// a window can be shown at all.
TCommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// Names the running application after its desktop entry and version.
void NameTheApplication();

std::string UsageLine(const std::string& why);
