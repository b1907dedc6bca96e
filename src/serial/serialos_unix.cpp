#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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

std::string ErrorText(int code) {
    std::string text = std::strerror(code);
    if (code == EACCES || code == EPERM) text += ": is the user in the group dialout?";
    if (code == EBUSY) text += ": another program has it open";
    return text;
}

int WriteByte(qintptr handle, unsigned char byte) {
    for (;;) {
        const ssize_t written = write(static_cast<int>(handle), &byte, 1);
        if (written == 1) return 1;
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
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
