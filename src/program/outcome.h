// The program's exit statuses, all in one table, and the one a run ends with: what
// the run left the receivers and the last-setup file in, for the script or
// installer that started it.
#pragma once

#include <string>
#include <vector>

#include "saveresult.h"

enum TExitStatus : int {
    ExitDone = 0,               // left without saving, or every upload taken and the file written
    ExitCannotStart = 1,        // no display, another instance, the output not written
    ExitUsage = 2,              // an option or argument the program does not take
    ExitUploadsShort = 3,       // a receiver did not take its whole upload
    ExitFileNotWritten = 4,     // every upload taken, the last-setup file not written
    ExitNotConfirmed = 5,       // every upload taken, a receiver did not report what it was sent
    ExitNoReceiver = 6,         // --read, --write: no receiver answered
    ExitBadSettings = 7,        // the settings file cannot be used; nothing was sent
    ExitDryRunCannotStart = 8,  // --dry-run could not start (its 1 says "would change")
};
// --dry-run ends as diff does: 0 nothing would change, 1 something would, and any
// other status for trouble.
constexpr int ExitWouldChange = 1;

struct TExitStatusInfo {
    TExitStatus Status;
    const char* Help;  // for --help, wrapped at 72 columns
    const char* Log;   // for the run log's last line
};

// Every status, in order: the help text and the run log are made from this table.
const std::vector<TExitStatusInfo>& ExitStatuses();

// A short upload outweighs an unconfirmed one, which outweighs an unwritten file:
// the receivers are what an operator must go back to.
TExitStatus ExitStatus(const TSaveResult& result);

// "exit status 3: not every receiver took its whole upload", for the run log.
std::string ExitStatusLine(TExitStatus status);
