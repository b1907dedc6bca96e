// The line under a port of the machine, the part of TSerialPort that each system
// does its own way: the device opened with the fixed line settings, what it
// received read ahead of the port's handler, the bytes handed to it, and what it
// tells the port.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comport.h"

class QObject;

// What one look at a line finds: nothing, bytes waiting to be read, or the line
// gone for good (device unplugged, other end of a pseudo-terminal closed), which
// reading again would only repeat.
enum class TLineState { Quiet, Waiting, HungUp };

class TSerialLine {
public:
    // What the line tells its port, on the thread that created it, from its event
    // loop or from inside Fetch.
    struct TListener {
        std::function<void()> BytesIn;  // bytes were read ahead since the last time
        std::function<void()> Lost;     // the line hung up or failed
    };

    // `owner` lives on the thread that drives the ports; the line's own objects
    // are its children.
    TSerialLine(QObject* owner, TListener listener);
    ~TSerialLine();
    TSerialLine(const TSerialLine&) = delete;
    TSerialLine& operator=(const TSerialLine&) = delete;

    // Opens the device at `baud`, 8 data bits, no parity, one stop bit, no flow
    // control. Throws ESerialError (SerialOperation::Open) with the system's code
    // and stays closed on failure.
    void Open(const std::string& device, TBaudRate baud);
    // Gives the device back; what was read ahead or not yet sent is gone.
    void Close();
    bool IsOpen() const;
    // The system's handle of the open device, for SerialOs.
    qintptr Handle() const;

    // Tells nothing more until the next open: the port is closing it.
    void Mute();

    // Hands one byte to the system at once, behind those before it, without
    // waiting for the line. Throws ESerialError (SerialOperation::Transmit).
    void Write(uint8_t byte);
    // Bytes Write took that the driver does not hold yet.
    long long Unsent() const;
    // Waits at most `bound` until the driver holds them all.
    void Flush(std::chrono::milliseconds bound);

    // Bytes read ahead, not yet taken.
    long long Available() const;
    std::string Read(long long count);
    // Drops what was read ahead.
    void Drop();
    // Drops what was read ahead and what waits in the driver.
    void DiscardInput();

    // One look at all the lines at once, in one system call where the system
    // allows: a close that runs the events waiting on every open port must not
    // cost a call per port, or opening and closing n ports costs n * n.
    static std::vector<TLineState> LookAt(const std::vector<TSerialLine*>& lines);
    // Reads ahead what the line holds now; BytesIn is told before it returns when
    // that is anything new.
    void Fetch();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
