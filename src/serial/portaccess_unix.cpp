#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "portaccess.h"
#include "serialos.h"

namespace {

// The groups serial devices belong to on the common distributions.
bool IsSerialGroup(const std::string& name) {
    return name == "dialout" || name == "uucp";
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

bool ProcessHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(
        std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether the group database has the user in the group: so from the next login
// on, even while this session, started before, lacks it.
bool DatabaseHasUserInGroup(gid_t gid) {
    const passwd* entry = getpwuid(geteuid());
    if (!entry) return false;
    const std::string name = entry->pw_name;
    const gid_t primary = entry->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The permission bits that apply to this process: the owner's, the group's or
// everyone else's, as the system picks them.
mode_t BitsFor(const struct stat& st) {
    if (st.st_uid == geteuid()) return (st.st_mode >> 6) & 7;
    if (ProcessHasGroup(st.st_gid)) return (st.st_mode >> 3) & 7;
    return st.st_mode & 7;
}

bool ReadAndWrite(mode_t bits) {
    return (bits & 6) == 6;
}

std::string ModeText(mode_t mode) {
    const char* kinds = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISREG(mode) ? "-" : "?";
    std::string symbolic = kinds;
    const char letters[] = "rwx";
    for (int bit = 8; bit >= 0; --bit) symbolic += (mode >> bit) & 1 ? letters[(8 - bit) % 3] : '-';
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
    return std::string(octal) + " (" + symbolic + ")";
}

std::string PermissionReason(const std::string& device, const struct stat& st) {
    const std::string group = GroupName(st.st_gid);
    // Joining the group helps only where the group may use the device.
    if (ReadAndWrite((st.st_mode >> 3) & 7) && st.st_uid != geteuid() &&
        !ProcessHasGroup(st.st_gid)) {
        if (DatabaseHasUserInGroup(st.st_gid))
            return "the user is in the group " + group +
                   ", but this session started before: log out and in again";
        if (IsSerialGroup(group)) return "is the user in the group " + group + "?";
    }
    return device + " belongs to " + UserName(st.st_uid) + ", group " + group + ", mode " +
           ModeText(st.st_mode);
}

std::string ProcessName(long pid) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

std::string Holder(long pid) {
    const std::string name = ProcessName(pid);
    return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

bool Running(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether this user may delete the file: the folder lets it write, and where
// the folder is sticky (as the lock folders are) the file or the folder is its own.
bool MayRemove(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    struct stat dir {
    }, file{};
    if (stat(folder.c_str(), &dir) != 0 || lstat(path.c_str(), &file) != 0) return false;
    if (!(BitsFor(dir) & 2) && geteuid() != 0) return false;
    return !(dir.st_mode & S_ISVTX) || geteuid() == 0 || file.st_uid == geteuid() ||
           dir.st_uid == geteuid();
}

// What a lock file of the device says about the refusal: a program holds it, or
// it was left behind by one that has ended and cannot be cleared by this user.
std::string LockFileReason(const std::string& device) {
    const std::string path = SerialLockFile(device);
    std::ifstream file(path);
    long pid = 0;
    std::string program, host;
    if (!path.empty() && file >> pid) {
        std::getline(file, program);  // the rest of the first line
        std::getline(file, program);
        std::getline(file, host);
    }
    if (pid <= 0) return {};
    char here[256] = {};
    gethostname(here, sizeof here - 1);
    if (!host.empty() && host != here) return "its lock file " + path + " is held on " + host;
    if (pid == getpid()) return "this program has it open already";
    if (Running(pid))
        return "another program has it open: " + Holder(pid) + " holds its lock file " + path;
    if (MayRemove(path)) return {};
    return "a stale lock file " + path + " stands in the way: its process " + std::to_string(pid) +
           " has ended, and this user may not remove the file (remove it as root)";
}

// The process that holds a lock on the device itself (flock), from the system's
// table of locks; 0 when there is none.
long DeviceLockHolder(const struct stat& st) {
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // one waiting for the lock
        std::istringstream fields(line);
        std::string number, kind, advisory, access, place;
        long pid = 0;
        if (fields >> number >> kind >> advisory >> access >> pid >> place && place == where &&
            pid > 0)
            return pid;
    }
    return 0;
}

// The processes this user may look into that have the device open, as
// "process 4711 (morvenix-sim)"; this one left out.
std::vector<std::string> OpenedBy(const struct stat& device) {
    std::vector<std::string> holders;
    DIR* processes = opendir("/proc");
    if (!processes) return holders;
    while (const dirent* process = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        DIR* files = opendir(folder.c_str());
        if (!files) continue;  // another user's process, or one that has ended
        bool holds = false;
        while (const dirent* file = readdir(files)) {
            struct stat st {};
            if (!holds && file->d_name[0] != '.' &&
                stat((folder + "/" + file->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device.st_rdev)
                holds = true;
        }
        closedir(files);
        if (holds) holders.push_back(Holder(pid));
    }
    closedir(processes);
    return holders;
}

// What was found of a terminal that refuses a second open with no lock held on it:
// its exclusive mode is on, left by a program that has ended while another still
// has the terminal open, or set by one that takes no locks.
std::string ExclusiveWithoutLock(const struct stat& st) {
    const std::vector<std::string> holders = OpenedBy(st);
    std::string found =
        "the terminal is in exclusive mode, and no program holds its lock file or "
        "a lock on it; ";
    if (holders.empty()) return found + "no process this user may see has it open";
    found += "open in ";
    for (size_t i = 0; i < holders.size(); ++i) found += (i ? ", " : "") + holders[i];
    return found;
}

}  // namespace

// Found as Qt finds it: "LCK.." and the device's name below /dev, slashes made
// underscores, in the first lock folder that is readable and holds the file or
// may take it.
std::string SerialLockFile(const std::string& device) {
    static const char* const folders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                          "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                          "/var/lock/lockdev", "/run/lock"};
    if (device.empty()) return {};
    std::string name = device.front() == '/' && device.size() > 5 ? device.substr(5) : device;
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : folders) {
        if (access(folder, R_OK) != 0) continue;
        const std::string path = std::string(folder) + "/LCK.." + name;
        if (access(path.c_str(), F_OK) == 0 || access(folder, W_OK) == 0) return path;
    }
    return {};
}

std::string RefusalReason(const std::string& device, int code) {
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) return {};
    const bool denied = code == EACCES || code == EPERM;
    if (denied && !ReadAndWrite(BitsFor(st))) return PermissionReason(device, st);
    const std::string lockFile = LockFileReason(device);
    if (!lockFile.empty()) return lockFile;
    if (const long holder = DeviceLockHolder(st)) {
        if (holder == getpid()) return "this program has it open already";
        return "another program has it open: " + Holder(holder) + " holds a lock on it";
    }
    if (code == EBUSY) return ExclusiveWithoutLock(st);
    return denied ? PermissionReason(device, st) : std::string();
}

std::string NotSerialKind(const std::string& device) {
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) return "gone";
    const std::string console = SerialOs::ConsoleKind(device);
    if (!console.empty()) return console;
    if (S_ISREG(st.st_mode)) return "a plain file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISBLK(st.st_mode)) return "a block device";
    return "a character device that is no terminal";
}
