#include <QSocketNotifier>

#include "endsignals.h"

// A Windows program of the window subsystem is asked to end by its window's close
// command and the session's end, which reach the window as a close: nothing to
// catch here.
TEndSignals::TEndSignals() = default;
TEndSignals::~TEndSignals() = default;

void TEndSignals::Deliver(std::function<void(int signal)> handler) {
    handler_ = std::move(handler);
}

std::intptr_t TEndSignals::Waiting() {
    return -1;
}
