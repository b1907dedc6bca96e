// What the command line and the start need to know of the system the program
// runs on.
#pragma once

#include <string>

// Why no window can be shown ("no display: neither DISPLAY nor ..."), empty when
// one can. Decided from the environment alone, before Qt is started: without a
// display Qt's platform plugin aborts the process.
std::string MissingDisplay();

// Where the run log is written.
std::string RunLogPath();
