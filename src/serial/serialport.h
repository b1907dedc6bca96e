// A serial port of the machine; its line is each system's own (serialline.h).
#pragma once

#include <QObject>
#include <chrono>
#include <string>

#include "comport.h"
#include "rxqueue.h"
#include "serialline.h"

// One port under its COM name ("COM3"), with the fixed line settings: the chosen
// baud rate, 8 data bits, no parity, 1 stop bit, DTR on, RTS off, no flow control.
//
// Receive events (OnRxChar) run on the thread that created the ports, from its
// event loop: one at a time, oldest first across all ports, and never a second
// one of a port while its handler runs. Closing any port first runs the events
// waiting on every open port; after it, no event of the closed port runs. An
// exception that leaves a handler, or a line that fails, closes that port; a line
// that hangs up or fails is told through OnLineLost.
//
// Where the driver has a low-latency switch (USB adapters), an open turns it on
// and the close puts it back as it was.
//
// A port must not be deleted from inside its own receive handler.
class TSerialPort : public QObject, public TComPort, public TQueuedPort {
    Q_OBJECT
public:
    explicit TSerialPort(std::string name, QObject* parent = nullptr);
    ~TSerialPort() override;

    std::string Name() const override { return name_; }
    void Open() override;
    void Close() override;
    bool Connected() const override;
    void SetBaudRate(TBaudRate rate) override { baud_ = rate; }
    void TransmitChar(uint8_t byte) override;
    std::string Read(int count) override;
    void DiscardInput() override;

    // The device the last open went to ("/dev/pts/3", "\\.\COM3"); empty before.
    std::string DevicePath() const { return device_; }

    // Gives every open port back to the system at once, its lock file and line
    // settings included, without running its events: for an exit that bypasses the
    // window's close, such as Qt's own when the display connection is lost.
    static void ReleaseAll();

private:
    static void FetchOpenLines();
    void OnReadyRead();
    void RunEvent(bool inNotification) override;
    void FetchNow() override {}  // all serial lines at once, in FetchOpenLines
    void EndEventsLater(bool lineLost = false);
    void TellLineLost();
    void CloseNow();
    void RestoreLatency();
    void DrainLine();
    std::chrono::microseconds ByteTime() const;

    std::string name_;
    std::string device_;
    TBaudRate baud_ = TBaudRate::br1200;
    TSerialLine line_;
    bool eventsEnded_ = false;  // the line failed or a handler threw: closing
    bool inHandler_ = false;
    long long takenInHandler_ = 0;  // read by the handler under way
    bool latencyLowered_ = false;   // the open turned the driver's low latency on
    std::chrono::steady_clock::time_point lineFreeAt_{};
};
