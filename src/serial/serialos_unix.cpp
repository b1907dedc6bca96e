#include <poll.h>
#include <sys/ioctl.h>
#include <cerrno>

#include "serialos.h"

namespace SerialOs {

const int NotFoundCode = ENOENT;
const int BusyCode = EBUSY;
const int BadHandleCode = EBADF;

int LastError() {
    return errno;
}

int RefusedCode(int captured) {
    return captured == EACCES || captured == EPERM || captured == EBUSY ? captured : EBUSY;
}

int QueuedOutput(qintptr handle) {
    int queued = 0;
    if (ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

bool LineHungUp(qintptr handle) {
    pollfd pfd{static_cast<int>(handle), POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return false;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace SerialOs
