// A simulated Morvenix receiver as it speaks on its line: bytes in, bytes out,
// the settings it holds and the faults it is given. No I/O and no clock of its
// own: whoever runs it hands it each byte with the time it came, and sends what
// it asks to send (the pseudo-terminals of morvenix-sim, or a test directly).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "morvenix.h"

namespace Sim {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// An upload that stops for this long is reported as it stands and forgotten.
constexpr auto UploadGiveUp = std::chrono::seconds(2);

// What a receiver holds and how it misbehaves.
struct TDeviceSettings {
    TMorvenix record;   // the settings it reports
    std::string reply;  // P1..P11 given exactly; empty: from the record
    bool noReply = false;
    int delayMs = 0;
    std::vector<int> split;
    int pauseMs = 200;
    int noise = 0;
    long flood = 0;
    bool together = false;
    bool doubleAck = false;
    int ackLimit = -1;
    int ackWaitMs = 0;
    int vanishAfter = -1;
    int storeWrong = 0;       // 1..11: the byte of P1..P11 stored wrong; 0: none
    bool noneAsZero = false;  // an upload's blank listen-in code is stored as 0x00
    bool silentAfterUpload = false;
    int storeTimeMs = 0;
    // Acknowledges the last byte of an upload too, so late that the acknowledge
    // comes after the next parameter request, just ahead of its reply.
    bool lateAck = false;
};

// The factory settings without faults.
TDeviceSettings FactoryDevice();

// P1..P11 as a device holding these settings reports them: the option bytes and
// values of an upload of the same settings, or the reply given exactly.
std::string ReplyValues(const TDeviceSettings& settings);

// The settings in words, for the line that says a receiver is ready.
std::string Describe(const TDeviceSettings& settings);

// The line settings the program has set, which the device sees each byte at.
struct TLine {
    int speed = 0;
    int dataBits = 0;
    std::string parity;
    int stopBits = 0;
    std::string flow;
    bool operator!=(const TLine& o) const {
        return speed != o.speed || dataBits != o.dataBits || parity != o.parity ||
               stopBits != o.stopBits || flow != o.flow;
    }
};

// A 1200-baud line of 8 data bits, no parity, one stop bit: the device's own.
TLine DeviceLine(int speed = 1200);

// What the device does to the world around it.
class TDeviceOutput {
public:
    virtual ~TDeviceOutput() = default;
    // Bytes to go out `after` from now; `said` is told once the last has gone.
    virtual void Send(const std::string& bytes, Micros after, const std::string& said) = 0;
    // `count` bytes of noise (NoiseByte(0), NoiseByte(1), ...) as fast as the line
    // takes them, from `after` on.
    virtual void Flood(long count, Micros after) = 0;
    // One event: its kind, its JSON fields ("" or "\"a\":1,..."), and the words
    // for a person ("" for none).
    virtual void Event(const std::string& kind, const std::string& fields,
                       const std::string& human) = 0;
    // The device is unplugged: its side of the line goes.
    virtual void Unplug() = 0;
    // A whole upload stored these P1..P11, which it reports from now on.
    virtual void Stored(const std::string& /*reply*/) {}
};

// Byte n of the noise a receiver sends: never an acknowledge.
char NoiseByte(long n);

class TDevice {
public:
    TDevice(TDeviceSettings settings, TDeviceOutput& out);

    // One byte from the program, at the line settings it was sent at.
    void Receive(uint8_t byte, const TLine& line, Clock::time_point now);
    // Time passes: an upload that has stopped is given up.
    void Tick(Clock::time_point now);
    // When Tick has something to do; Clock::time_point::max() when nothing.
    Clock::time_point NextTick() const;

    // Replying together with others: whether it waits for them, and has been asked.
    bool WaitsForOthers() const { return settings_.together && !unplugged_; }
    bool ReplyHeld() const { return replyHeld_; }
    // The others have been asked too: it replies now, and later at once.
    void ReleaseReply();

    const TDeviceSettings& Settings() const { return settings_; }
    bool Unplugged() const { return unplugged_; }
    bool Uploading() const { return uploading_; }
    bool Uploaded() const { return uploaded_; }

private:
    void Acknowledge();
    void ScheduleReply();
    void ReportUpload(bool complete);
    void Vanish();

    TDeviceSettings settings_;
    TDeviceOutput& out_;
    TLine reported_;
    bool lineReported_ = false;
    bool replyHeld_ = false;
    bool unplugged_ = false;
    long received_ = 0;
    int acks_ = 0;
    int resets_ = 0;
    bool uploading_ = false;
    bool uploaded_ = false;
    bool lateAckOwed_ = false;
    std::string upload_;
    Clock::time_point lastUploadByte_{};
};

// Text helpers for the events.
std::string HexBytes(const std::string& bytes);
std::string JsonText(const std::string& s);
std::string JsonBytes(const std::string& bytes);

}  // namespace Sim
