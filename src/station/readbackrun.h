// The read-back of the save run: once a receiver has taken its whole upload, it is
// given time to store its settings, then asked for its parameters again on its open
// port. All receivers are read back side by side, each within a bounded time.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <functional>

#include "reception.h"
#include "saveresult.h"

class QTimer;

class TReadBackRun : public QObject {
public:
    // A receiver acknowledges nothing after the last upload byte, which is on the
    // wire a byte time (8.3 ms at 1200 baud) after it is sent, and up to a USB
    // adapter's latency (16 ms) later; then it stores its settings. Asked sooner, it
    // could still be busy, or answer with what it held before.
    static constexpr int SettleMs = 250;
    // The reply takes 100 ms on the wire at 1200 baud; a receiver that has not begun
    // it within this time is asked once more, then given up. A reply that does not
    // match is asked for once more too, SettleMs after it and with a second chance
    // of its own: an acknowledge or noise ahead of a reply shifts every byte of it.
    static constexpr int AnswerMs = 1000;
    static constexpr int Requests = 2;
    // A reply under way may pause this long between its pieces, within a bound for
    // the whole reply: a receiver that trickles bytes cannot hold the run.
    static constexpr int PieceGapMs = 2000;
    static constexpr int ReplyLimitMs = 5000;

    explicit TReadBackRun(TReceiverLink& link, QObject* parent = nullptr);

    // The record's upload has just sent its last byte.
    void Start(TMorvenix& record);
    // The record's reply to the read-back has begun or grown; it is complete.
    void Grew(TMorvenix& record);
    void Answered(TMorvenix& record);
    // The slot's line was lost: a read-back under way ends now, unanswered.
    void LineLost(int slot);
    // Some receiver is still to be asked or is still to answer; this slot's.
    bool Pending() const;
    bool Pending(int slot) const { return slots_.at(slot).Pending; }

    // A slot's read-back has ended: answered, or given up.
    std::function<void()> Ended;

    // The read-back of a slot's upload: what its receiver reports against what the
    // upload carried.
    void Fill(TUploadResult& upload, int slot) const;

private:
    struct TSlot {
        QTimer* Timer = nullptr;
        bool Pending = false;
        bool Rechecked = false;  // asked again after a reply that did not match
        std::string Failure;     // why it could not be asked
        QElapsedTimer Request;   // since the latest request
    };

    void Ask(int slot);
    void TimedOut(int slot);
    void Wait(int slot, int ms);
    void End(int slot);

    TReceiverLink& link_;
    std::array<TSlot, SlotCount + 1> slots_{};
};
