#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "lastsetup.h"

namespace {

bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

// $HOME when it names a folder; otherwise the home the password database gives
// the user, as a login would.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return home;
    const passwd* user = getpwuid(getuid());
    return user && IsAbsolute(user->pw_dir) ? user->pw_dir : "";
}

// A relative XDG_CONFIG_HOME is not to be used: it would depend on the folder the
// program was started in.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(xdg)) return xdg;
    return HomeFolder() + "/.config";
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SystemText(int code) {
    return std::strerror(code);
}

bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;  // the umask decides
}

// The system's limit on the links a path may lead through.
constexpr int MaxLinks = 40;

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

// Why a symbolic link may not be followed to write a file; empty when it may. A
// link of another user's would let that user choose which file this one
// replaces (root's own, or a third user's), and in a sticky folder that
// everyone may write, such as /tmp, even a link of one's own may have been put
// there for one: the rule the system's protected links apply to opening a
// file, which a rename into the link's target would otherwise pass by.
std::string LinkProblem(const std::string& link) {
    struct stat st {
    }, folder{};
    if (lstat(link.c_str(), &st) != 0) return link + " cannot be examined: " + SystemText(errno);
    if (st.st_uid != geteuid())
        return link + " is a symbolic link of " + UserName(st.st_uid) +
               "'s, not of this user's: it is not followed";
    const std::string where = FolderOf(link);
    if (stat(where.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        (folder.st_mode & S_IWOTH))
        return link + " is a symbolic link in " + where +
               ", a folder that everyone may write: it is not followed";
    return {};
}

// The file a path finally names, its symbolic links followed, so that a shared
// setup behind a link is written where it is and the link stays; only links that
// LinkProblem lets pass are followed, each of a chain. The file itself need not
// exist. Empty, with *problem saying why, for a link that may not be followed, a
// loop or a chain longer than the system follows.
std::string FollowLinks(const std::string& path, std::string& problem) {
    std::string current = path;
    std::vector<std::string> seen;
    for (int hops = 0; hops < MaxLinks; ++hops) {
        std::vector<char> target(PATH_MAX);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;  // not a link (or not there): the file itself
        problem = LinkProblem(current);
        if (!problem.empty()) return {};
        const std::string next(target.data(), static_cast<size_t>(length));
        seen.push_back(current);
        current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) {
            problem = path + " is a symbolic link in a loop: " + SystemText(ELOOP);
            return {};
        }
    }
    problem = path + " leads through too many links: more than " + std::to_string(MaxLinks) +
              " symbolic links";
    return {};
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool InGroup(gid_t group) {
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == group) return true;
    return false;
}

// Whether the file's mode lets this user change it. Decided by the mode bits, not
// by what the system would allow: root may write anything, yet a file that
// nobody may write is one the operator protected on purpose.
bool ModeAllowsWriting(const struct stat& st) {
    const uid_t user = geteuid();
    if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
    if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// Why the mode keeps this user from replacing the file: nobody may write it, or
// only others may (a file root left in the user's folder, for one).
std::string NotWritable(const std::string& file, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return file + " is read-only (mode " + ModeText(st.st_mode) + ")";
    const passwd* owner = getpwuid(st.st_uid);
    const group* group = getgrgid(st.st_gid);
    return file + " may not be written by this user: it belongs to " +
           (owner ? owner->pw_name : std::to_string(st.st_uid)) + ", group " +
           (group ? group->gr_name : std::to_string(st.st_gid)) + ", mode " + ModeText(st.st_mode);
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temporary files are named "<file>.tmp-<process>-<random>" beside the file. The
// process that writes one holds a lock on it until it has been renamed into place,
// so a name that is still there, of a process that is gone and with nobody
// holding its lock, is what a killed save left behind.
std::string TemporaryPrefix(const std::string& file) {
    return NameOf(file) + ".tmp-";
}

std::string TemporaryName(const std::string& file) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random(std::random_device{}());
    std::string name =
        FolderOf(file) + "/" + TemporaryPrefix(file) + std::to_string(getpid()) + "-";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

// The process a temporary file name belongs to; 0 for other names.
pid_t WriterOf(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = name.substr(prefix.size());
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

bool Running(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the temporary files that killed saves of this file left behind. One of
// a running process, or one whose lock is held, may be another instance's save in
// progress: it stays.
void RemoveLeftovers(const std::string& file) {
    DIR* dir = opendir(FolderOf(file).c_str());
    if (!dir) return;
    const std::string prefix = TemporaryPrefix(file);
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name, prefix);
        if (writer == 0 || writer == getpid() || Running(writer)) continue;
        const int fd = openat(dirfd(dir), entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        // Still the same file under that name once locked: it was not renamed into
        // place meanwhile.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
            fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(named.st_mode) && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

// A file being written beside the target. Where the system has unnamed files it
// gets its name only once complete, so a save killed before that leaves nothing.
struct TTemporary {
    int fd = -1;
    std::string name;  // empty while unnamed
};

bool MakeTemporary(const std::string& file, TTemporary& temp) {
#ifdef O_TMPFILE
    temp.fd = open(FolderOf(file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (temp.fd >= 0) {
        flock(temp.fd, LOCK_EX);
        return true;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.name = TemporaryName(file);
        temp.fd =
            open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temp.fd >= 0) {
            flock(temp.fd, LOCK_EX);
            return true;
        }
        if (errno != EEXIST) break;
    }
    temp.name.clear();
    return false;
}

// Gives an unnamed temporary file its name, for the rename that follows.
bool NameTemporary(const std::string& file, TTemporary& temp) {
    if (!temp.name.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(file);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && linkat(temp.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
            temp.name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The replaced file's owner (where this user may give files away, that is as
// root), group and mode, so a save changes nobody's access to it.
void KeepAccess(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not a member of the file's group: the new file has this user's group.
    }
    fchmod(fd, old.st_mode & 07777);
}

}  // namespace

std::string ProgramConfigFolder() {
    return ConfigHome() + "/WinMorvenix";
}

std::string LastSetupRefuge(const std::string&) {
    return {};  // the configuration folder is the user's own already
}

std::string LastSetupPath() {
    return ProgramConfigFolder() + "/Morvenix.cfg";
}

bool ReadFileStart(const std::string& path, size_t size, std::string& contents, std::string* why) {
    const auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // Only a regular file is read: a FIFO or a device there would block the start
    // for ever or take bytes meant for someone else.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return fail(path + " does not exist");
        return fail(path + " could not be opened: " + SystemText(errno));
    }
    if (!S_ISREG(st.st_mode)) return fail(path + " is " + KindOf(st.st_mode) + ", not a file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(path + " could not be opened: " + SystemText(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(path + " is " + KindOf(st.st_mode) + ", not a file");
    }
    contents.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, contents.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            close(fd);
            return fail(path + " could not be read: " + SystemText(code));
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    contents.resize(done);
    return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why,
                         bool*) {
    const auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const auto failWith = [&fail](const std::string& step, int code) {
        return fail(step + ": " + SystemText(code));
    };
    const std::string linkFolder = FolderOf(path);
    if (!MakeFolders(linkFolder))
        return failWith("the folder " + linkFolder + " could not be made", errno);
    std::string problem;
    const std::string file = FollowLinks(path, problem);
    if (file.empty()) return fail(problem);
    const std::string folder = FolderOf(file);

    struct stat old {};
    const bool replacing = lstat(file.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return fail(file + " is " + KindOf(old.st_mode) + ", not a file: it is left as it is");
    if (replacing && !ModeAllowsWriting(old)) return fail(NotWritable(file, old));

    RemoveLeftovers(file);
    TTemporary temp;
    if (!MakeTemporary(file, temp)) return failWith("no file could be made in " + folder, errno);
    if (replacing) KeepAccess(temp.fd, old);
    bool done = WriteAll(temp.fd, contents) && fsync(temp.fd) == 0;
    int code = errno;
    std::string step = file + " could not be written";
    if (done) {
        done = NameTemporary(file, temp);
        code = errno;
    }
    if (done) {
        done = rename(temp.name.c_str(), file.c_str()) == 0;
        code = errno;
        step = file + " could not be replaced";
    }
    if (!done && !temp.name.empty()) unlink(temp.name.c_str());
    // Closed only now: the lock tells other saves that the name is in use until
    // the rename. What was written is on disk already.
    close(temp.fd);
    if (!done) return failWith(step, code);
    // The rename is durable only once the folder itself is on disk.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
