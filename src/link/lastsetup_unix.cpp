#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lastsetup.h"

namespace {

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string ProgramConfigFolder() {
    return ConfigHome() + "/WinMorvenix";
}

std::string LastSetupPath() {
    return ProgramConfigFolder() + "/Morvenix.cfg";
}

bool ReplaceFileContents(const std::string& path, const std::string& contents, std::string* why) {
    const auto fail = [why](const std::string& step) {
        if (why) *why = step + ": " + std::strerror(errno);
        return false;
    };
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return fail("the folder " + folder + " could not be made");
    // A file the operator made read-only stays as it is, as it would on Windows.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
        return fail(path + " is read-only");
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail("no file could be made in " + folder);
    fchmod(fd, 0644);
    const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        const int failErrno = written ? errno : writeErrno;
        unlink(temp.c_str());
        errno = failErrno;
        return fail(written && closed ? path + " could not be replaced" : path + " could not be written");
    }
    // The rename is durable only once the folder itself is on disk.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}
