// The program's exit status: what the run left the receivers and the last-setup
// file in, for the script or installer that started it.
#pragma once

#include <string>

#include "saveresult.h"

// The statuses of a run that showed its window; those of a start that went no
// further (1 and 2) are the command line's.
enum TExitStatus : int {
    ExitDone = 0,            // left without saving, or every upload taken and the file written
    ExitUploadsShort = 3,    // a receiver did not take its whole upload
    ExitFileNotWritten = 4,  // every upload taken, the last-setup file not written
    ExitNotConfirmed = 5,    // every upload taken, a receiver did not report what it was sent
};

// A short upload outweighs an unconfirmed one, which outweighs an unwritten file:
// the receivers are what an operator must go back to.
TExitStatus ExitStatus(const TSaveResult& result);

// "exit status 3: not every receiver took its whole upload", for the run log.
std::string ExitStatusLine(TExitStatus status);
