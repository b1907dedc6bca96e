// The requests from outside to end the program (SIGTERM, SIGINT, SIGHUP), taken
// out of the signal handler and handed to the event loop, where the window can
// end as it does by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

class TEndSignals {
public:
    // Catches the signals from now on; until Deliver, one that comes is kept. A
    // signal that was ignored when the program started (nohup) stays ignored. The
    // handling is the process's: while one TEndSignals lives, another shares it.
    TEndSignals();
    ~TEndSignals();  // the signals' previous handling back
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

    // From the event loop's next turn on, each signal caught, and any kept, calls
    // this with its number.
    void Deliver(std::function<void(int signal)> handler);

    // A descriptor that is readable once a signal has come and until Deliver's
    // handler has taken it, for a wait outside the event loop; -1 where there is
    // none (Windows).
    static std::intptr_t Waiting();

private:
    std::function<void(int signal)> handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
