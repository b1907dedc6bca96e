// Why the system refused a port, in words that point at the remedy: the group the
// user lacks, the device's owner, group and mode, a lock file left behind, or the
// program that holds the device.
#pragma once

#include <string>

// What stands in the way of the device after its open failed with `code` (one of
// the serial layer's codes: permission denied, busy). Empty when there is
// nothing to add to the system's own words.
std::string RefusalReason(const std::string& device, int code);

// What the device is, when it is no serial port: "a FIFO", "a plain file", "a
// character device that is no terminal", "the system console", ...
std::string NotSerialKind(const std::string& device);

// The lock file Qt's serial port takes for the device, found as Qt finds it;
// empty where there is none to be found (and on systems where Qt takes none).
std::string SerialLockFile(const std::string& device);
