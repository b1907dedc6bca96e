// The receivers read and written without a window, and without a display: a
// QCoreApplication, the receiver link on the machine's ports, the save run's
// uploads and read-backs, the run log and the window's exit statuses.
//
// --read finds the receivers as the window does and prints each one's settings as
// a settings file. --write finds them, shows on standard error what a settings
// file changes on each receiver it names, writes the last-setup file, uploads to
// those receivers only, reads each back and prints each one's outcome.
#pragma once

#include <string>

struct TWithoutWindow {
    bool Read = false;
    std::string Output;    // --read's file; standard output when empty
    std::string Write;     // --write's settings file
    bool DryRun = false;   // --write shows the changes and sends nothing
    bool ReadBack = true;  // each receiver is asked for its settings after its upload
    bool Verbose = false;  // every start-up line on standard error, not only what is wrong
    int SearchMs = 5000;   // how long receivers are waited for, as the window's search
};

class TEndSignals;

// Runs one mode to its end, under a QCoreApplication and the instance lock; the
// exit status (outcome.h). A request to end (endSignals) ends the search for
// receivers; uploads under way end by themselves within their bounds.
int RunWithoutWindow(const TWithoutWindow& mode, TEndSignals& endSignals);
