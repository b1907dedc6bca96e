// Windows' own list of serial ports: the values under HKEY_LOCAL_MACHINE
// HARDWARE\DEVICEMAP\SERIALCOMM, one per port, named after the driver's device
// ("\Device\Serial0") and holding the port's COM name ("COM3"). Windows only.
#pragma once

#include <string>
#include <vector>

// The COM names held by the text values under the key, sorted without regard to
// case ("COM10" before "COM2"); values of other types are passed over. Empty when
// the key cannot be opened.
std::vector<std::string> ReadSerialCommPorts();
