// One running instance per user: a second one would share out the receivers
// with the first (each takes the ports the other has not opened yet) and
// overwrite the other's last setup with its own part.
#pragma once

#include <cstdint>
#include <string>

class TInstanceLock {
public:
    // Takes the lock, in the user's runtime folder. Where no lock can be had
    // there (no folder of the user's own, a read-only one), the program goes on
    // without: only an instance that holds it keeps another out.
    TInstanceLock();
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Another instance holds the lock.
    bool AnotherRunning() const { return holder_ != 0; }
    // Its process number; -1 when the system does not say.
    long Holder() const { return holder_; }
    // The lock file; empty where there is none.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    long holder_ = 0;
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

// The folder for the user's runtime files: $XDG_RUNTIME_DIR when it is an
// absolute path, else the system's /run/user/<uid> when it is the user's, else a
// folder of the user's own in the temporary folder.
std::string RuntimeFolder();

// Says that another instance is running, with its process, on standard error and
// in an error box; the exit status to end with.
int ReportAnotherInstance(const TInstanceLock& lock);
