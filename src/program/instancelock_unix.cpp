#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instancelock.h"

namespace {

bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

// A folder this user alone may use: its own, no link, no rights for others.
bool Private(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a runtime folder named from outside may not hold the lock; empty when it
// may. A folder others may enter or another user's would let them hold the lock
// for this user, or hide it.
std::string RuntimeFolderProblem(const char* folder) {
    if (!IsAbsolute(folder)) return "is not an absolute path";
    struct stat st {};
    if (stat(folder, &st) != 0) return "cannot be used: " + std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != geteuid()) return "belongs to " + UserName(st.st_uid) + ", not to this user";
    if ((st.st_mode & 07777) != 0700) return "has mode " + OctalMode(st.st_mode) + ", not 0700";
    if (access(folder, W_OK | X_OK) != 0) return "cannot be written";
    return {};
}

// The process number written in the lock file, for a holder the system does not
// name.
long PidInFile(int fd) {
    char text[32] = {};
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    const long pid = length > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? pid : -1;
}

// The user's folder in the temporary folder, for a system without a runtime
// folder of the user's (root under sudo has none).
std::string FallbackFolder() {
    const char* temp = std::getenv("TMPDIR");
    return std::string(IsAbsolute(temp) ? temp : "/tmp") + "/WinMorvenix-" +
           std::to_string(getuid());
}

// Opens the folder for the lock, and says why it may not hold it: a folder that
// others may write or enter, or another user's, would let them hold the lock for
// this user, or hide it. In the temporary folder anyone may have put a link at
// its name, to a place of their choosing: the name itself must be the folder.
int OpenLockFolder(const std::string& folder, bool mayBeLink, std::string& problem) {
    const int fd =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (mayBeLink ? 0 : O_NOFOLLOW));
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        if (!mayBeLink && lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            problem = "is a symbolic link";
        else if (error == ENOTDIR)
            problem = "is not a folder";
        else
            problem = "cannot be opened: " + std::string(std::strerror(error));
    } else if (fstat(fd, &st) != 0) {
        problem = "cannot be examined: " + std::string(std::strerror(errno));
    } else if (st.st_uid != geteuid()) {
        problem = "belongs to " + UserName(st.st_uid) + ", not to this user";
    } else if ((st.st_mode & 07777) != 0700) {
        problem = "has mode " + OctalMode(st.st_mode) + ", not 0700";
    }
    if (problem.empty()) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

std::string RuntimeFolder(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string problem = RuntimeFolderProblem(runtime);
        if (problem.empty()) return runtime;
        if (why) *why = "XDG_RUNTIME_DIR " + std::string(runtime) + " " + problem;
    }
    const std::string system = "/run/user/" + std::to_string(getuid());
    if (Private(system)) return system;
    return FallbackFolder();
}

TInstanceLock::TInstanceLock() {
    std::string passedOver;
    const std::string folder = RuntimeFolder(&passedOver);
    const bool fallback = folder == FallbackFolder();
    if (fallback) mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/WinMorvenix.lock";
    std::string none;
    const int dir = OpenLockFolder(folder, !fallback, none);
    if (!none.empty())
        none = folder + " " + none + "; the lock needs a folder of this user's own with mode 0700";
    const int fd =
        dir < 0 ? -1
                : openat(dir, "WinMorvenix.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dir >= 0 && fd < 0) none = path + " cannot be opened: " + std::strerror(errno);
    if (dir >= 0) close(dir);
    if (!none.empty()) {
        note_ = (passedOver.empty() ? "" : passedOver + "; ") +
                "no instance lock, so a second instance would not be kept out: " + none;
    } else if (!passedOver.empty()) {
        note_ = passedOver + "; the instance lock is " + path;
    }
    if (fd < 0) return;
    path_ = path;
    // A record lock goes with the process, however it ends, and the system names
    // the process that holds it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fcntl(fd, F_SETLK, &whole) == 0) {
            const std::string pid = std::to_string(getpid()) + "\n";
            if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // The number in the file is for people to read; the lock is what counts.
            }
            handle_ = fd;
            return;
        }
        if (errno != EACCES && errno != EAGAIN) break;  // no record locks here: go on without
        struct flock holder = whole;
        if (fcntl(fd, F_GETLK, &holder) != 0) break;
        if (holder.l_type == F_UNLCK) continue;  // the holder ended meanwhile
        holder_ = holder.l_pid > 0 ? holder.l_pid : PidInFile(fd);
        break;
    }
    close(fd);
}

TInstanceLock::~TInstanceLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}
