/*
 * Words for standard error what a TInstanceLock found when it was made; the lock is only read
 * here, and paths and notes go through Printable before they are written.
 */
#include "instancelock.h"

#include <cstdio>

#include "printable.h"

void ReportLockNote(const TInstanceLock& lock) {
    if (!lock.Note().empty())
        std::fprintf(stderr, "WinMorvenix: %s\n", Printable(lock.Note()).c_str());
}

std::string LockHolderText(const TInstanceLock& lock) {
    // Holder() is 0 with no other instance and -1 when its process is unknown: both give empty
    // text, so callers can insert it unconditionally.
    return lock.Holder() > 0 ? " (process " + std::to_string(lock.Holder()) + ")" : "";
}

void SayAnotherInstance(const TInstanceLock& lock) {
    std::fprintf(stderr,
                 "WinMorvenix: already running%s, lock %s; this one ends without opening a port\n",
                 LockHolderText(lock).c_str(), Printable(lock.Path()).c_str());
}

int ReportEndedWhileAsking(const TInstanceLock& lock) {
    std::fprintf(stderr,
                 "WinMorvenix: already running%s; asked to end while waiting for its answer, "
                 "this one ends without opening a port\n",
                 LockHolderText(lock).c_str());
    // The same number as ExitCannotStart in outcome.h.
    return 1;
}
