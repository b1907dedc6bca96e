#include "rxqueue.h"

#include <QObject>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// The ports and the receive events waiting to run, shared by all ports of the
// thread that drives them.
struct TRxQueue {
    std::vector<void (*)()> fetchTogether;  // of the kinds fetched all at once
    std::vector<TQueuedPort*> joined;       // open ports that fetch their own lines
    std::deque<TQueuedPort*> waiting;       // oldest first; each port at most once
    QObject* poster = nullptr;              // context of the queued delivery
    bool posted = false;
    int ports = 0;
    int running = 0;  // receive handlers under way, of any port

    void Forget(TQueuedPort* port) {
        waiting.erase(std::remove(waiting.begin(), waiting.end(), port), waiting.end());
        joined.erase(std::remove(joined.begin(), joined.end(), port), joined.end());
    }

    bool Joined(TQueuedPort* port) const {
        return std::find(joined.begin(), joined.end(), port) != joined.end();
    }
};

TRxQueue& Queue() {
    static TRxQueue queue;
    return queue;
}

}  // namespace

TQueuedPort::TQueuedPort() {
    TRxQueue& queue = Queue();
    if (queue.ports++ == 0) queue.poster = new QObject;
}

TQueuedPort::~TQueuedPort() {
    TRxQueue& queue = Queue();
    queue.Forget(this);
    if (--queue.ports == 0) {
        delete queue.poster;  // drops a delivery still queued
        queue.poster = nullptr;
        queue.posted = false;
    }
}

void TQueuedPort::FetchTogether(void (*fetchAll)()) {
    std::vector<void (*)()>& kinds = Queue().fetchTogether;
    if (std::find(kinds.begin(), kinds.end(), fetchAll) == kinds.end()) kinds.push_back(fetchAll);
}

void TQueuedPort::Joined() {
    TRxQueue& queue = Queue();
    if (!queue.Joined(this)) queue.joined.push_back(this);
}

void TQueuedPort::Left() {
    Queue().Forget(this);
    queued_ = false;
}

void TQueuedPort::Enqueue() {
    if (queued_) return;
    queued_ = true;
    Queue().waiting.push_back(this);
    Post();
}

bool TQueuedPort::Idle() {
    const TRxQueue& queue = Queue();
    return queue.waiting.empty() && queue.running == 0;
}

bool TQueuedPort::RunHandler(TComPort& port, long long count, const std::function<void()>& drop) {
    bool ran = true;
    ++Queue().running;
    try {
        if (port.OnRxChar) {
            port.OnRxChar(static_cast<int>(std::min<long long>(count, INT32_MAX)));
        } else {
            drop();
        }
    } catch (...) {
        ran = false;
    }
    --Queue().running;
    return ran;
}

void TQueuedPort::RunOldest() {
    TRxQueue& queue = Queue();
    TQueuedPort* port = queue.waiting.front();
    queue.waiting.pop_front();
    port->queued_ = false;
    port->RunEvent(false);
}

void TQueuedPort::Post() {
    TRxQueue& queue = Queue();
    if (queue.posted || !queue.poster) return;
    queue.posted = true;
    QMetaObject::invokeMethod(queue.poster, &TQueuedPort::DeliverNext, Qt::QueuedConnection);
}

// One event per turn of the event loop, so that timers and painting keep pace.
void TQueuedPort::DeliverNext() {
    TRxQueue& queue = Queue();
    queue.posted = false;
    if (!queue.waiting.empty()) RunOldest();
    if (!queue.waiting.empty()) Post();
}

void TQueuedPort::RunWaitingEvents() {
    TRxQueue& queue = Queue();
    // A port's event loop reads its line only when it gets round to it: fetch
    // what the lines hold now, so that those bytes count as waiting too.
    for (void (*fetchAll)() : std::vector<void (*)()>(queue.fetchTogether)) fetchAll();
    // One may leave while another fetches.
    const std::vector<TQueuedPort*> joined = queue.joined;
    for (TQueuedPort* port : joined)
        if (queue.Joined(port)) port->FetchNow();
    // Only the events waiting now: a port that keeps sending cannot hold us here.
    for (size_t n = queue.waiting.size(); n > 0 && !queue.waiting.empty(); --n) RunOldest();
}
