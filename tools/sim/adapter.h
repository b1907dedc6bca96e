// The driver of a simulated USB serial adapter, shared between morvenix-sim and
// the programs it serves: one byte of shared memory per pseudo-terminal, named
// after the user and the terminal's number. A program reaches it through
// morvenix-sim-adapter.so (preloaded), which answers the driver's serial ioctls
// on the simulator's terminals from it; a test can read and write it directly.
// A second byte holds the modem lines the program has set (DTR, RTS), which the
// driver's modem ioctls read and set.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace SimAdapter {

// The byte's values.
constexpr char Refuses = 'r';  // a driver without a low-latency switch
constexpr char Normal = '0';   // the adapter's own latency timer
constexpr char Low = '1';      // low latency asked for: a 1 ms timer

// The modem lines' byte: the bits of the lines that are on.
constexpr int ModemByte = 1;
constexpr char DtrBit = 1;
constexpr char RtsBit = 2;
constexpr int Size = 2;

inline std::string ShmName(int terminal) {
    return "/morvenix-sim-adapter." + std::to_string(getuid()) + "." + std::to_string(terminal);
}

// The number N of /dev/pts/N that fd is open on; -1 for anything else.
inline int TerminalNumber(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return -1;
    const unsigned int major = ::major(st.st_rdev);
    if (major < 136 || major > 143) return -1;  // the Unix98 pseudo-terminal slaves
    return static_cast<int>((major - 136) * 256 + ::minor(st.st_rdev));
}
inline int TerminalNumber(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? TerminalNumber(st) : -1;
}
// Of a terminal by its path, without opening it: one a program holds exclusively
// opens for nobody else but root.
inline int TerminalNumber(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? TerminalNumber(st) : -1;
}

// The adapter's byte for a terminal, mapped; nullptr when the terminal has no
// simulated adapter. `create` makes one (the simulator's side).
inline volatile char* Map(int terminal, bool create) {
    if (terminal < 0) return nullptr;
    const std::string name = ShmName(terminal);
    const int fd = shm_open(name.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0600);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, Size) != 0) {
        close(fd);
        return nullptr;
    }
    void* at = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<volatile char*>(at);
}

inline void Unmap(volatile char* byte) {
    if (byte) munmap(const_cast<char*>(byte), Size);
}

// The driver's low-latency switch on a terminal open as fd, as the serial
// ioctls give it: false when the terminal has no simulated adapter (errno
// ENOTTY, as a pseudo-terminal's own driver says) or its driver refuses the
// switch (EINVAL).
inline bool ReadLow(int fd, bool& low) {
    volatile char* state = Map(TerminalNumber(fd), false);
    if (!state) {
        errno = ENOTTY;
        return false;
    }
    low = *state == Low;
    Unmap(state);
    return true;
}

inline bool WriteLow(int fd, bool low) {
    volatile char* state = Map(TerminalNumber(fd), false);
    if (!state) {
        errno = ENOTTY;
        return false;
    }
    const bool refused = *state == Refuses;
    if (!refused) *state = low ? Low : Normal;
    Unmap(state);
    if (refused) errno = EINVAL;
    return !refused;
}

// The modem lines on a terminal open as fd, as DtrBit and RtsBit: `set` and
// `clear` change them first (TIOCMSET clears both and sets what it gives). False
// with errno ENOTTY when the terminal has no simulated adapter.
inline bool ChangeModem(int fd, char set, char clear, char& now) {
    volatile char* state = Map(TerminalNumber(fd), false);
    if (!state) {
        errno = ENOTTY;
        return false;
    }
    now = static_cast<char>((state[ModemByte] & ~clear) | set);
    state[ModemByte] = now;
    Unmap(state);
    return true;
}

}  // namespace SimAdapter
