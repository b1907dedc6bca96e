#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>

#include <QSocketNotifier>

#include "endsignals.h"

namespace {

constexpr std::array<int, 3> EndSignals{SIGTERM, SIGINT, SIGHUP};

// The handler writes the signal's number here; the event loop reads it from the
// other end. One pair for the process, as there is one set of handlers.
int wake[2] = {-1, -1};
struct sigaction previous[EndSignals.size()];
bool caught[EndSignals.size()];
int users = 0;  // the handlers stay while any TEndSignals lives

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t ignored = write(wake[1], &number, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

TEndSignals::TEndSignals() {
    if (users++ > 0) return;
    if (wake[0] < 0 &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wake) != 0)
        return;  // the default actions stay: better than signals that are lost
    for (size_t i = 0; i < EndSignals.size(); ++i) {
        struct sigaction now {};
        sigaction(EndSignals[i], nullptr, &now);
        caught[i] = now.sa_handler != SIG_IGN;
        if (!caught[i]) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(EndSignals[i], &action, &previous[i]);
    }
}

TEndSignals::~TEndSignals() {
    if (--users > 0) return;
    for (size_t i = 0; i < EndSignals.size(); ++i)
        if (caught[i]) sigaction(EndSignals[i], &previous[i], nullptr);
}

void TEndSignals::Deliver(std::function<void(int signal)> handler) {
    if (wake[0] < 0) return;
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(wake[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char number = 0;
        while (read(wake[0], &number, 1) == 1) handler_(number);
    });
}

std::intptr_t TEndSignals::Waiting() {
    return wake[0];
}
