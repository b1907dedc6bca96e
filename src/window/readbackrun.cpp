/*
 * Runs the read-back of a receiver's settings on one timer per slot. Start lets the line settle,
 * then each timeout sends a request until the limit is reached. Grew and Answered report what
 * arrives meanwhile, and End tells the owner through Ended. Fill then turns the slot's state and
 * the link's reply into the upload's outcome.
 */
#include "readbackrun.h"

#include <QTimer>
#include <algorithm>

#include "messages.h"
#include "settingstext.h"
#include "upload.h"

TReadBackRun::TReadBackRun(TReceiverLink& link, QObject* parent) : QObject(parent), link_(link) {}

void TReadBackRun::Start(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    slot.Pending = true;
    slot.Failure.clear();
    // An earlier reply must not be compared with this upload, and its request count would use up
    // this run's requests.
    link_.ReadBacks.at(record.Slot) = {};
    Wait(record.Slot, SettleMs);
}

void TReadBackRun::Grew(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    if (!slot.Pending) return;
    // The wait for the next piece never runs past the request's own limit: once that has passed it
    // is 0, and the timeout follows at once.
    const qint64 left = ReplyLimitMs - slot.Request.elapsed();
    Wait(record.Slot, static_cast<int>(std::clamp<qint64>(left, 0, PieceGapMs)));
}

void TReadBackRun::Answered(TMorvenix& record) {
    TSlot& slot = slots_.at(record.Slot);
    if (slot.Timer) slot.Timer->stop();
    End(record.Slot);
}

void TReadBackRun::End(int n) {
    if (!slots_.at(n).Pending) return;
    // Cleared before the call, so that Ended sees this slot as finished in Pending(), and a second
    // End does not report again.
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
    // Starting a running timer restarts it, so a slot has one deadline at a time.
    slot.Timer->start(ms);
}

void TReadBackRun::TimedOut(int n) {
    if (!slots_.at(n).Pending) return;
    if (link_.ReadBacks.at(n).Requests < Requests) {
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
    upload.ReadBackReply = readBack.Reply;
    upload.ReadBackDetails.clear();
    if (readBack.State == TReadBack::Answered) {
        // Both read as a reply is read at registration, so that what the page would
        // show is compared, not bits that no setting holds.
        const TMorvenix base = link_.Current[n];
        const std::string differences =
            DescribeReadBack(SettingsOfReply(base, UploadValues(upload.Bytes)),
                             SettingsOfReply(base, readBack.Reply));
        upload.ReadBack =
            differences == NoChange ? TReadBackOutcome::Verified : TReadBackOutcome::Differs;
        if (upload.ReadBack == TReadBackOutcome::Differs) upload.ReadBackDetails = differences;
    } else if ((readBack.Requests > 0 || !slots_.at(n).Failure.empty()) && !slots_.at(n).Pending) {
        // A request that threw counts as unanswered even if the link had not counted it; a slot
        // still pending falls through to NotRead.
        upload.ReadBack = TReadBackOutcome::NoAnswer;
        upload.ReadBackDetails = slots_.at(n).Failure;
    } else {
        upload.ReadBack = TReadBackOutcome::NotRead;
    }
}
