// The command line: the few questions a terminal may ask, answered before any port
// is opened or any window made. The program takes no other arguments.
#pragma once

#include <string>
#include <vector>

// Exit statuses of a start that goes no further.
constexpr int ExitCannotStart = 1;  // no display
constexpr int ExitUsage = 2;        // an argument the program does not take

const char* ProgramName();     // "WinMorvenix"
const char* ProgramVersion();  // "1.0.1"
// The desktop entry the window belongs to, without ".desktop".
const char* DesktopEntryName();

// How the window is to run.
struct TRunOptions {
    bool ReadBack = true;  // each receiver is asked for its settings again after its upload
};

// Answers the arguments (without the program's own name): --help, --version and
// --list-ports on standard output, anything else with a usage line on standard
// error; then whether a window can be shown at all. Returns the exit status, or
// -1 when the window is to run, as `options` say.
int AnswerBeforeStart(const std::vector<std::string>& arguments, TRunOptions* options = nullptr);

// Names the running application after its desktop entry and version.
void NameTheApplication();

std::string HelpText();
std::string UsageLine(const std::string& why);
