// A serial line opened for the start's probe byte on a thread of its own, with
// none of Qt's objects: the same line settings, locks and restore on close as an
// open of a TSerialPort, so that a receiver, and every other program, sees what
// it sees when the window's thread sends the byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TProbeLine {
public:
    // Whether this system's lines can be opened so: where not, the window's
    // thread sends every probe byte itself.
    static bool Supported();
    // Whether a line opened here keeps other programs out as a TSerialPort's
    // open does (its lock file can be found); a device that cannot is left to the
    // window's thread.
    static bool Takes(const std::string& device);

    TProbeLine();
    ~TProbeLine();
    TProbeLine(const TProbeLine&) = delete;
    TProbeLine& operator=(const TProbeLine&) = delete;

    // Opens the device with the fixed line settings at `baud` (8 data bits, no
    // parity, 1 stop bit, DTR on, RTS off, no flow control), behind the lock file
    // Qt's serial port takes, the terminal's exclusive mode and the lock on the
    // device, with the driver's low latency on. 0, or the code a TSerialPort's
    // open reports for why not; the line is then closed.
    int Open(const std::string& device, int baud);
    // One byte handed to the driver: 0, or the system's code.
    int Write(uint8_t byte);
    // Lets the bytes written leave the line, a few byte times more at most, as a
    // port's close does; then puts the line settings and the driver's latency
    // back as they were before the open, and releases the device and its locks.
    // Nothing on a closed line.
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
