/* The least an upload can take: a plain C loop that sends 0xFA, then one byte
 * of an 18-byte upload for each acknowledge, with poll, read and write on the
 * lines and nothing else; to several receivers side by side when given several
 * devices. The reference for the program's turnaround per byte and its save.
 * Usage: bench_bare_uploader DEVICE... */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#define MAX_DEVICES 16

int main(int argc, char** argv) {
    static const unsigned char upload[18] = {14, 7,    9,   3,   5,   9, 0xFE, 0x8C, 0x04,
                                             0,  0x00, '3', '1', '2', 2, 3,    'A',  4};
    struct pollfd pfd[MAX_DEVICES];
    size_t sent[MAX_DEVICES];
    const int count = argc - 1;
    if (count < 1 || count > MAX_DEVICES) {
        fprintf(stderr, "Usage: bench_bare_uploader DEVICE... (at most %d)\n", MAX_DEVICES);
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        const int fd = open(argv[i + 1], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            perror(argv[i + 1]);
            return 1;
        }
        struct termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&tio, B1200);
        tcsetattr(fd, TCSANOW, &tio);
        pfd[i].fd = fd;
        pfd[i].events = POLLIN;
        sent[i] = 0;
    }
    const unsigned char start = 0xFA;
    for (int i = 0; i < count; ++i)
        if (write(pfd[i].fd, &start, 1) != 1) return 1;
    int done = 0;
    while (done < count) {
        if (poll(pfd, (nfds_t)count, 5000) <= 0) return 1; /* a receiver stopped answering */
        for (int i = 0; i < count; ++i) {
            if (!(pfd[i].revents & POLLIN) || sent[i] == sizeof upload) continue;
            unsigned char buffer[64];
            const ssize_t n = read(pfd[i].fd, buffer, sizeof buffer);
            if (n > 0 && memchr(buffer, 0x06, (size_t)n)) {
                if (write(pfd[i].fd, &upload[sent[i]], 1) != 1) return 1;
                if (++sent[i] == sizeof upload) {
                    ++done;
                    pfd[i].events = 0;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) close(pfd[i].fd);
    return 0;
}
