// The operating-system part of the serial port beside its line (serialline.h):
// the system's own error codes, the state of the driver's queues and its latency.
#pragma once

#include <QtGlobal>
#include <string>

namespace SerialOs {

// errno, or GetLastError on Windows.
int LastError();

// Codes for the failures the port detects itself.
extern const int NotFoundCode;   // no device behind the name
extern const int BusyCode;       // the device is open already
extern const int BadHandleCode;  // the port is not open
extern const int NotSerialCode;  // the device is no serial port (a file, a FIFO, /dev/null)

// The code to report for a refused open (device in use, no permission):
// `captured` when it says so, otherwise the system's code for a busy device.
int RefusedCode(int captured);

// The system's words for an error code.
std::string ErrorText(int code);

// False for what cannot be a serial port at all (a plain file, a FIFO, a
// socket), and for the terminals of the system and of the operator: it is not
// opened. A device that is missing is left to the open.
bool MayBeSerialPort(const std::string& device);

// What the device is when it is a terminal no receiver hangs on: the terminal the
// program runs in ("/dev/tty" or its own name), the system console, a virtual
// console. Told by the device itself, whatever name or link leads to it: opened as
// a port, the probe would write to the operator's screen and take the terminal
// away from the shell. Empty for every other device.
std::string ConsoleKind(const std::string& device);

// Takes the device for this open alone, with the lock that serial programs take
// on it besides the lock file; false when another program holds that lock.
bool LockDevice(qintptr handle);

// Bytes the driver still holds for sending; -1 when it cannot tell.
int QueuedOutput(qintptr handle);

// The driver's low-latency switch. With it off, a USB serial adapter hands what
// it received to the system only when its latency timer runs out (16 ms on many
// systems), which holds back every acknowledge of an upload; with it on, the
// timer is 1 ms. Both calls return false when the driver has no such switch or
// refuses it (pseudo-terminals do). Tests put a driver of their own here.
struct TLatencySwitch {
    bool (*Read)(qintptr handle, bool& low);
    bool (*Write)(qintptr handle, bool low);
};
extern TLatencySwitch LatencySwitch;

// The modem lines a receiver sees: DTR on and RTS off after every open. False when
// the port has no modem lines (pseudo-terminals), which is no failure. Tests put
// a recorder here.
struct TModemLines {
    bool (*Set)(qintptr handle, bool dtr, bool rts);
};
extern TModemLines ModemLines;

}  // namespace SerialOs
