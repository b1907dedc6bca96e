// A receiver's settings on one line, with the settings page's names and values,
// for the run log.
#pragma once

#include <string>

#include "morvenix.h"

// "Receiver number 3, Line 1 number 1, ..., Output To PC format KOVA, checked:
// Heartbeat, Send year"; a value the page cannot show is given as its byte.
std::string ReportedSettings(const TMorvenix& record);
