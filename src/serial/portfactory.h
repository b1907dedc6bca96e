// The port a COM name stands for, of the kind its port map entry calls for.
#pragma once

#include <memory>
#include <string>

#include "comport.h"

// The port a COM name stands for: a port on the server its port map entry names,
// or one of the machine's serial ports.
std::unique_ptr<TComPort> MakeComPort(const std::string& comName);

// Whether a port made for a COM name is still of the kind its port map entry
// calls for: a port on the very server the entry names, or a machine's port where
// it names none. A port that does not fit is made anew: it would go on talking to
// what the entry named before.
bool PortFits(const TComPort& port, const std::string& comName);
