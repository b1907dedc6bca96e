/* The least an upload can take: a plain C loop that sends 0xFA, then one byte
 * of an 18-byte upload for each acknowledge, with poll, read and write on the
 * line and nothing else. The reference for the program's turnaround per byte.
 * Usage: bench_bare_uploader DEVICE */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static const unsigned char upload[18] = {14, 7,    9,   3,   5,   9, 0xFE, 0x8C, 0x04,
                                             0,  0x00, '3', '1', '2', 2, 3,    'A',  4};
    if (argc != 2) {
        fprintf(stderr, "Usage: bench_bare_uploader DEVICE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&tio, B1200);
    tcsetattr(fd, TCSANOW, &tio);

    const unsigned char start = 0xFA;
    if (write(fd, &start, 1) != 1) return 1;
    size_t sent = 0;
    while (sent < sizeof upload) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) != 1) return 1; /* the receiver stopped answering */
        unsigned char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && memchr(buffer, 0x06, (size_t)n)) {
            if (write(fd, &upload[sent], 1) != 1) return 1;
            ++sent;
        }
    }
    close(fd);
    return 0;
}
