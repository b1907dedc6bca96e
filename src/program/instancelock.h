// One running instance per user: a second one would share out the receivers
// with the first (each takes the ports the other has not opened yet) and
// overwrite the other's last setup with its own part.
#pragma once

#include <cstdint>
#include <string>

class TInstanceLock {
public:
    // Takes the lock, in the user's runtime folder. Without one of the session's
    // it is taken both in the user's folder in the temporary one and in a folder
    // of the user's own beside the run log: anyone may take the first name, or
    // free it at any time. Where no lock can be had at all, Unprotected.
    TInstanceLock();
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Another instance holds the lock.
    bool AnotherRunning() const { return holder_ != 0; }
    // No lock could be had anywhere: the program may not go on, since a second
    // instance would not be kept out. Note says why.
    bool Unprotected() const { return unprotected_; }
    // Its process number; -1 when the system does not say.
    long Holder() const { return holder_; }
    // The lock file; empty where there is none.
    const std::string& Path() const { return path_; }
    // For standard error: why XDG_RUNTIME_DIR or a place of the lock was passed
    // over, and why there is no lock at all; empty when neither.
    const std::string& Note() const { return note_; }

private:
    std::string path_;
    std::string note_;
    void Release();

    long holder_ = 0;
    bool unprotected_ = false;
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
    std::intptr_t second_ = -1;  // the lock's second place, where it has one
};

// The folder for the user's runtime files: $XDG_RUNTIME_DIR when it is a folder
// of the user's own with mode 0700, as the XDG rules ask of it, else the system's
// /run/user/<uid> when it is the user's, else a folder of the user's own in the
// temporary folder. *why, when given, says why a set XDG_RUNTIME_DIR was passed
// over ("XDG_RUNTIME_DIR /tmp has mode 1777, not 0700").
std::string RuntimeFolder(std::string* why = nullptr);

// Writes the lock's note, when it has one, to standard error.
void ReportLockNote(const TInstanceLock& lock);

// " (process 1234)" of the instance that holds the lock, or empty when not known.
std::string LockHolderText(const TInstanceLock& lock);

// Says on standard error that another instance is running, with its process
// (windowrun.h has the window's box for it).
void SayAnotherInstance(const TInstanceLock& lock);

// Says on standard error that a request to end came while the running instance was
// asked for its window; the exit status to end with.
int ReportEndedWhileAsking(const TInstanceLock& lock);
