// The receive events of every port of the program, of whatever kind: one at a
// time, oldest first, on the thread that drives the ports. A port joins by
// deriving from TQueuedPort; the queue reaches it only through this interface.
#pragma once

#include <functional>

#include "comport.h"

class TQueuedPort {
public:
    TQueuedPort();
    virtual ~TQueuedPort();
    TQueuedPort(const TQueuedPort&) = delete;
    TQueuedPort& operator=(const TQueuedPort&) = delete;

    // Runs the receive events waiting on every open port now, as a close does,
    // after each port has fetched what its line holds.
    static void RunWaitingEvents();

protected:
    // Runs this port's receive event; inNotification when called from inside the
    // notification of its own line.
    virtual void RunEvent(bool inNotification) = 0;
    // Fetches what the line holds now, so that it waits as an event too. Called
    // by RunWaitingEvents for each port that has Joined.
    virtual void FetchNow() = 0;

    // For a kind of port whose lines are best looked at all at once (one system
    // call for all the machine's serial lines): RunWaitingEvents calls `fetchAll`
    // first, before the ports that fetch their own. Given once or more, it runs once.
    static void FetchTogether(void (*fetchAll)());

    // The port is open: RunWaitingEvents fetches its line.
    void Joined();
    // No event of the port waits any more, and its line is not fetched.
    void Left();
    // Its event goes to the end of the queue, unless one waits already.
    void Enqueue();
    // No event waits and no handler runs: the port's event may run at once.
    static bool Idle();
    // Runs the port's receive handler for `count` bytes waiting, or `drop` when
    // it has none, as a handler under way; false when it threw (shown to nobody:
    // the port's events end).
    static bool RunHandler(TComPort& port, long long count, const std::function<void()>& drop);

private:
    // Takes the oldest event off the queue and runs it.
    static void RunOldest();
    static void DeliverNext();
    static void Post();

    bool queued_ = false;
};
