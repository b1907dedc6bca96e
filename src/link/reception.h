// Port discovery, reception of every byte, and the upload byte pump.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comport.h"
#include "messages.h"
#include "morvenix.h"
#include "upload.h"

// Asking a receiver that took its upload for its parameters again, to prove it
// holds what it was sent.
struct TReadBack {
    enum TState { NotAsked, Waiting, Answered } State = NotAsked;
    int Requests = 0;    // parameter requests sent for it
    std::string Sent;    // P1..P11 as its upload carried them
    std::string Buffer;  // received since the latest request
    std::string Reply;   // P1..P11 as the receiver reported them, once Answered
    // The reply before the latest request, which asked again; empty when none.
    std::string Earlier;
    // What came of a reply that was never whole, the latest such.
    std::string Short;

    // It reports every bit its upload carried, option bytes and values alike.
    bool Matches() const { return State == Answered && SameValues(Sent, Reply); }
};

// How far a port's probe got before its parameter request, and what to report
// when the request's turn comes if it got no further: not opened (Skipped, with
// "could not be opened: ..." or why it was passed over), failed past the first
// open (Failed, with the error), or its probe byte sent (ProbeSent).
struct TProbeStart {
    enum { Skipped, Failed, ProbeSent } State = Skipped;
    std::string Outcome;
};

// The start's probe bytes as they were sent before the ports were the link's:
// on a thread of their own while the window is made. Each port that was done
// has its outcome, its line closed again once the byte had left it; the others
// are still to be sent.
struct TProbeBytesSent {
    std::vector<std::string> PortNames;                         // the port list they went out on
    std::array<std::optional<TProbeStart>, PortCount> Ports{};  // COM1 at index 0
    // When the last of them has left the line.
    std::chrono::steady_clock::time_point WireEnd{};
};

class TReceiverLink {
public:
    TMorvenixTable Current;    // the working records
    TMorvenixTable Undo;       // each registered record as its device reported it
    TMorvenixTable LastSetup;  // as read from the last-setup file; zero if none

    uint8_t RegistrationCounter = 0;
    int8_t PendingUploads = 0;

    // The machine's serial port names, one per line.
    std::string PortInfo;

    // COM1..COM16 at index 0..15; not owned. A null entry is a port that cannot exist.
    std::array<TComPort*, PortCount> ComPorts{};

    // While set (during the save run), replies that complete are ignored: no device
    // registers, so nothing new is shown or uploaded.
    bool IgnoreReplies = false;

    // The read-back of each slot's upload.
    std::array<TReadBack, SlotCount + 1> ReadBacks{};

    // A registered receiver whose device went away: nothing is sent to it, and the
    // next parameter reply on its port (the port's probe when a device is back)
    // decides whether the receiver that answers is the one that left.
    std::array<bool, SlotCount + 1> Gone{};
    // P1..P11 as each registered receiver reported them, to know it again.
    std::array<std::string, SlotCount + 1> Reported{};

    // Errors of probes that got past the first open; the window shows them.
    std::vector<std::string> ProbeErrors;

    // Notifications to the window; inert until it sets them.
    std::function<void(TMorvenix& record, bool first)> DeviceRegistered;
    // A receiver answered on the port of a gone one: `same` when it reports exactly
    // what the one that left reported (the record is as it was, edits and all);
    // otherwise it is another receiver and the record now holds what it reports.
    std::function<void(TMorvenix& record, bool same)> DeviceReturned;
    std::function<void()> UploadByteSent;
    // A record's upload has sent its last byte; its read-back's reply has begun and
    // grown; it is complete.
    std::function<void(TMorvenix& record)> UploadFinished;
    std::function<void(TMorvenix& record)> ReadBackGrew;
    std::function<void(TMorvenix& record)> ReadBackAnswered;
    std::function<void()> Beep;
    // One line per port and step of discovery ("COM3: probed"), for the operator
    // who asks why a receiver was not found.
    std::function<void(const std::string& line)> PortReport;

    // Fills the port list, zeroes the registration counter, initialises the current table.
    void StartLink(const std::vector<std::string>& portNames);
    // Probes COM1..COM16: each port as Probe does, but side by side.
    void ProbeAll();
    // ProbeAll in its two halves: every port's probe byte, then, once their wire
    // time has gone by (the window is made and painted meanwhile), the parameter
    // requests. What a port receives before its own request is dropped. A port
    // with an outcome in `sentBefore` is not touched: its probe byte went out
    // already, and its request follows as for the others. True when a probe byte
    // went out now, whose wire time is still to go by.
    bool SendProbeBytes(const std::array<std::optional<TProbeStart>, PortCount>& sentBefore = {});
    void RequestAllParameters();
    // Between the two halves: a port probed now would be reported out of turn.
    bool ProbeBytesSent() const { return probeBytesSent_; }
    // Opens at 1200 baud; closes; opens at 2400 and sends 0xF8; closes; opens at
    // 1200 and sends the parameter request. The port stays open.
    void Probe(TComPort& port);

    // The receive handler of every port. True only for the first device registered.
    bool ComPortRxSetup(TComPort& port, TMorvenix& record, int count);
    // The receive handler of port n (1..16): true when slot n became the current slot.
    bool ComPortRxChar(int n, int count);

    // Starts the upload of one registered record: encodes it and sends the upload
    // start. When the send fails the error propagates and the record is neither
    // uploading nor counted as pending.
    void StartUpload(TMorvenix& record, const TClock& clock = TClock{});
    // The sending half of StartUpload, for a record already encoded.
    void SendUploadStart(TMorvenix& record);

    // Asks the receiver of a record that took its upload for its parameters again,
    // on its open port; what was received before is dropped, a reply already
    // whole is kept as the earlier one. A failed send propagates.
    void RequestReadBack(TMorvenix& record);

private:
    std::array<TProbeStart, PortCount> probeStarts_;
    bool probeBytesSent_ = false;
    TProbeStart SendProbeByte(TComPort& port);
    void RequestParameters(TComPort& port, const TProbeStart& start);
    TMorvenix* RecordOf(const TComPort& port);
    void Register(TComPort& port, TMorvenix& record, bool& first);
    void Returned(TComPort& port, TMorvenix& record);
    void Report(const TComPort& port, const std::string& what);
};
