// Simulated receivers published on pseudo-terminals: each device gets a terminal
// of its own, linked into the port map under its COM name, and is paced as a
// real line would pace it (1200-baud wire time, a USB adapter's latency timer).
// The devices themselves are device.h's; this only carries their bytes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "simfailure.h"

namespace Sim {

// One byte on a 1200-baud line: start bit, 8 data bits, stop bit.
constexpr Micros WireByteTime{8333};
// What an FTDI-type adapter hands over at once, however its timer stands: one
// USB packet of 64 bytes less its two status bytes.
constexpr size_t AdapterPacketBytes = 62;
// How often the modem lines of an adapter are looked at.
constexpr Micros ModemPoll{5000};

// The latency timer of an FTDI-type USB serial adapter: it hands what it has
// received to the host when its timer runs out, or at once when a packet is
// full. The timer runs freely from the adapter's start; its period is the
// adapter's own, or 1 ms while the driver has been asked for low latency.
class TAdapterTimer {
public:
    TAdapterTimer(Clock::time_point start, Micros period) : start_(start), period_(period) {}

    // When bytes that are whole on the wire at `onWire` reach the host. A full
    // packet goes at once, and with it the bytes gathered before.
    Clock::time_point Delivered(Clock::time_point onWire, size_t bytes, bool lowLatency);

private:
    Clock::time_point start_;
    Micros period_;
    Clock::time_point batchAt_{};  // the tick the bytes gathered so far go with
    size_t batchBytes_ = 0;
};

// How the line of one device behaves.
struct TLineSetup {
    bool pace = false;        // 8.33 ms a byte both ways
    int latencyMs = 0;        // a USB adapter's latency timer; 0: bytes pass at once
    bool refuseLow = false;   // its driver has no low-latency switch
    bool modemLines = false;  // behind an adapter whose modem lines are reported
    std::string waiting;      // bytes waiting, unread, when the program first opens it
};

struct TPortSetup {
    std::string name;  // COMn
    TDeviceSettings device;
    TLineSetup line;
};

// The line's part of the ready line's words.
std::string DescribeLine(const TLineSetup& line);

class TTerminals {
public:
    // `stored` hears of every whole upload a device stored.
    TTerminals(std::string mapFolder,
               std::function<void(const std::string& name, const std::string& reply)> stored);
    ~TTerminals();
    TTerminals(const TTerminals&) = delete;
    TTerminals& operator=(const TTerminals&) = delete;

    // Opens a terminal for the device and publishes it; says "ready".
    void Add(const TPortSetup& setup);
    // Carries bytes until stopFd becomes readable.
    void Run(int stopFd);
    // Takes every device out of the port map.
    void UnpublishAll();

    struct TPort;

private:
    void ReadWatches();
    void ReleaseTogether();

    std::string mapFolder_;
    std::function<void(const std::string&, const std::string&)> stored_;
    int watches_ = -1;
    std::vector<std::unique_ptr<TPort>> ports_;
};

}  // namespace Sim
