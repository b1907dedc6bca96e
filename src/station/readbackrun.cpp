/*
 * Runs one read-back per slot on a single timer that serves in turn as the wait before asking, the
 * limit for an answer and the limit between pieces of a reply. Start arms it; TimedOut then either
 * sends a request through Ask or gives the slot up. Replies come in through Grew, which moves the
 * deadline, and Answered, which ends the slot or arms one more request. Each way out passes
 * through End, and Fill turns what the link and the slot hold into the upload's outcome.
 */
#include "readbackrun.h"

#include <QTimer>
#include <algorithm>

#include "settingstext.h"

TReadBackRun::TReadBackRun(TReceiverLink& link, QObject* parent) : QObject(parent), link_(link) {}

void TReadBackRun::Start(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    slot.Pending = true;
    slot.Rechecked = false;
    slot.Failure.clear();
    Wait(record.Slot, SettleMs);
}

void TReadBackRun::Grew(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    if (!slot.Pending) return;
    // The pause allowed shrinks as the reply's own limit nears: 4000 ms after the request 1000 ms
    // are left, not 2000, and past 5000 ms the clamp gives 0, so the timer fires on the next turn
    // of the event loop.
    const qint64 left = ReplyLimitMs - slot.Request.elapsed();
    Wait(record.Slot, static_cast<int>(std::clamp<qint64>(left, 0, PieceGapMs)));
}

void TReadBackRun::Answered(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    if (slot.Timer) slot.Timer->stop();
    if (!slot.Pending) return;
    // A late acknowledge of the upload's last byte, or noise with an acknowledge
    // in it, ahead of the reply shifts every byte of it: what the receiver holds
    // is only known from a reply that comes alone.
    if (!link_.ReadBacks.at(record.Slot).Matches() && !slot.Rechecked) {
        slot.Rechecked = true;
        Wait(record.Slot, SettleMs);
        return;
    }
    End(record.Slot);
}

void TReadBackRun::LineLost(int n) {
    TSlot& slot = slots_.at(n);
    if (!slot.Pending) return;
    if (slot.Timer) slot.Timer->stop();
    // Set before End, since the Ended callback may already call Fill, which reads it.
    slot.Failure = "its line was lost";
    End(n);
}

void TReadBackRun::End(int n) {
    if (!slots_.at(n).Pending) return;
    // Cleared before the callback, so that Pending() asked from inside it no longer counts this
    // slot; the test above keeps a slot from ending twice.
    slots_.at(n).Pending = false;
    if (Ended) Ended();
}

bool TReadBackRun::Pending() const {
    for (const TSlot& slot : slots_)
        if (slot.Pending) return true;
    return false;
}

void TReadBackRun::Wait(int n, int ms) {
    TSlot& slot = slots_.at(n);
    if (!slot.Timer) {
        slot.Timer = new QTimer(this);
        slot.Timer->setSingleShot(true);
        slot.Timer->setTimerType(Qt::PreciseTimer);
        connect(slot.Timer, &QTimer::timeout, this, [this, n] { TimedOut(n); });
    }
    // Starting a running timer replaces its deadline, so a slot never has two waits open.
    slot.Timer->start(ms);
}

void TReadBackRun::TimedOut(int n) {
    TSlot& slot = slots_.at(n);
    if (!slot.Pending) return;
    // A silent receiver is given up once the link counts 2 requests; after a mismatch the bound is
    // 3.
    if (link_.ReadBacks.at(n).Requests < Requests + (slot.Rechecked ? 1 : 0)) {
        Ask(n);
    } else {
        End(n);
    }
}

void TReadBackRun::Ask(int n) {
    TMorvenix& record = link_.Current[n];
    slots_.at(n).Request.start();
    try {
        link_.RequestReadBack(record);
    } catch (const std::exception& e) {
        // A line that fails now will not answer a second request either.
        slots_.at(n).Failure = e.what();
        End(n);
        return;
    }
    Wait(n, AnswerMs);
}

void TReadBackRun::Fill(TUploadResult& upload, int n) const {
    const TReadBack& readBack = link_.ReadBacks.at(n);
    const TSlot& slot = slots_.at(n);
    const bool answered = readBack.State == TReadBack::Answered;
    // With the second request unanswered, the earlier reply still stands as the result, but only
    // once the slot has ended; until then the outcome is NotRead.
    upload.ReadBackReply = answered ? readBack.Reply : readBack.Earlier;
    upload.ReadBackEarlier = answered ? readBack.Earlier : std::string();
    upload.ReadBackDetails.clear();
    if (!upload.ReadBackReply.empty() && (answered || !slot.Pending)) {
        // Every bit the upload carried counts, not only what the page shows.
        if (answered && readBack.Matches()) {
            upload.ReadBack = TReadBackOutcome::Verified;
        } else {
            upload.ReadBack = TReadBackOutcome::Differs;
            upload.ReadBackDetails =
                DescribeReadBack(link_.Current[n], readBack.Sent, upload.ReadBackReply);
            if (!answered)
                upload.ReadBackDetails +=
                    "; asked again: " + (slot.Failure.empty() ? "no answer" : slot.Failure);
        }
    } else if ((readBack.Requests > 0 || !slot.Failure.empty()) && !slot.Pending) {
        upload.ReadBack = TReadBackOutcome::NoAnswer;
        const std::string& partial = readBack.Buffer.empty() ? readBack.Short : readBack.Buffer;
        upload.ReadBackDetails = !slot.Failure.empty() ? slot.Failure
                                 : partial.empty()     ? std::string()
                                                       : "short reply " + HexBytes(partial);
    } else {
        upload.ReadBack = TReadBackOutcome::NotRead;
    }
}
