#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "instancelock.h"
#include "platform.h"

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

namespace {

// Where the lock goes when the temporary folder's name is taken: a folder of the
// user's own beside the run log, which nobody else can put anything at. Named for
// the machine, so a home shared between machines does not keep out an instance on
// another machine, with other ports.
std::string HomeLockFolder() {
    const std::string log = RunLogPath();
    if (log.empty()) return {};
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
    std::string name = host;
    for (char& c : name)
        if (c == '/') c = '_';
    return log.substr(0, log.find_last_of('/')) + "/runtime-" + name;
}

enum class TLockResult { Taken, Held, Unusable };

// Takes the lock in one folder: Taken with *fd holding it, Held with *holder the
// process that holds it, or Unusable with *problem saying why.
TLockResult TakeLock(const std::string& folder, bool mayBeLink, int& fd, long& holder,
                     std::string& problem) {
    fd = -1;
    const int dir = OpenLockFolder(folder, mayBeLink, problem);
    if (dir < 0) {
        problem =
            folder + " " + problem + "; the lock needs a folder of this user's own with mode 0700";
        return TLockResult::Unusable;
    }
    const int file =
        openat(dir, "WinMorvenix.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (file < 0) {
        problem = folder + "/WinMorvenix.lock cannot be opened: " + std::strerror(errno);
        return TLockResult::Unusable;
    }
    // A record lock goes with the process, however it ends, and the system names
    // the process that holds it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fcntl(file, F_SETLK, &whole) == 0) {
            const std::string pid = std::to_string(getpid()) + "\n";
            if (ftruncate(file, 0) != 0 || pwrite(file, pid.data(), pid.size(), 0) < 0) {
                // The number in the file is for people to read; the lock is what counts.
            }
            fd = file;
            return TLockResult::Taken;
        }
        if (errno != EACCES && errno != EAGAIN) break;  // no record locks here
        struct flock held = whole;
        if (fcntl(file, F_GETLK, &held) != 0) break;
        if (held.l_type == F_UNLCK) continue;  // the holder ended meanwhile
        holder = held.l_pid > 0 ? held.l_pid : PidInFile(file);
        close(file);
        return TLockResult::Held;
    }
    problem = folder + "/WinMorvenix.lock takes no record lock: " + std::strerror(errno);
    close(file);
    return TLockResult::Unusable;
}

}  // namespace

TInstanceLock::TInstanceLock() {
    std::string passedOver;
    const std::string runtime = RuntimeFolder(&passedOver);
    struct TPlace {
        std::string folder;
        bool mayBeLink;
    };
    std::vector<TPlace> places;
    if (runtime != FallbackFolder()) {
        places.push_back({runtime, true});
    } else {
        // In the temporary folder anyone may have taken the name first, and may
        // free it at any time: an instance that had to go elsewhere would then not
        // be found there. So each instance without a runtime folder of the
        // session's takes the lock in both places, and one held in either keeps
        // it out.
        mkdir(runtime.c_str(), 0700);
        places.push_back({runtime, false});
        const std::string home = HomeLockFolder();
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(home).parent_path(), ignored);
            mkdir(home.c_str(), 0700);
            places.push_back({home, false});
        }
    }
    std::string problems;
    for (const TPlace& place : places) {
        int fd = -1;
        std::string problem;
        switch (TakeLock(place.folder, place.mayBeLink, fd, holder_, problem)) {
            case TLockResult::Taken:
                if (path_.empty()) {
                    path_ = place.folder + "/WinMorvenix.lock";
                    handle_ = fd;
                } else {
                    second_ = fd;
                }
                break;
            case TLockResult::Held:
                path_ = place.folder + "/WinMorvenix.lock";
                Release();
                return;
            case TLockResult::Unusable:
                problems += (problems.empty() ? "" : "; ") + problem;
                break;
        }
    }
    const std::string before = passedOver.empty() ? "" : passedOver + "; ";
    if (path_.empty()) {
        // Without a lock a second instance would take the ports this one has
        // not opened yet: none goes on.
        unprotected_ = true;
        note_ = before +
                "no instance lock could be had, so this one ends without opening a port (a "
                "second instance would not be kept out): " +
                problems;
    } else if (!passedOver.empty() || !problems.empty()) {
        note_ =
            before + (problems.empty() ? "" : problems + "; ") + "the instance lock is " + path_;
    }
}

void TInstanceLock::Release() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    if (second_ >= 0) close(static_cast<int>(second_));
    handle_ = second_ = -1;
}

TInstanceLock::~TInstanceLock() {
    Release();
}
