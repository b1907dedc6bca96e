#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "runlog.h"

namespace {

// Only a plain file of this user's own, with no other name, is the log: one that
// another name or a link leads to may be anybody's file (root, run with another
// user's state folder, would add lines to it).
bool IsOwnLog(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// Another instance rolls the log over only while it holds this lock; a holder that
// keeps it longer than this is not waited for.
void LockForRollOver(int fd) {
    for (int tries = 0; tries < 50; ++tries) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
        usleep(10000);
    }
}

// The log opened to add to, locked; -1 when it is not this user's plain file.
int OpenLog(const std::string& path, struct stat& st) {
    for (int tries = 0; tries < 3; ++tries) {
        // No final symbolic link is followed, and a FIFO in the log's place does not
        // wait for a reader.
        const int fd = open(
            path.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        if (fstat(fd, &st) != 0 || !IsOwnLog(st)) {
            close(fd);
            return -1;
        }
        LockForRollOver(fd);
        // Another instance may have rolled the log over meanwhile: the name leads to
        // its new file then, which is the one to write.
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino && fstat(fd, &st) == 0)
            return fd;
        close(fd);
    }
    return -1;
}

// Renames the full log to the old one's name. What stands there is replaced: a
// file, a link (not what it leads to), an empty folder. In the place of anything
// else the full log cannot be kept; it goes all the same, so that the log stays
// bounded, and the returned note says why.
std::string RollOver(const std::string& path) {
    const std::string old = path + ".1";
    if (rename(path.c_str(), old.c_str()) == 0) return {};
    if ((errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) && rmdir(old.c_str()) == 0 &&
        rename(path.c_str(), old.c_str()) == 0)
        return {};
    struct stat st {};
    if (lstat(old.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0)
        return {};  // the full log stays: nothing else can be done with it
    return "; the full log before it was dropped: a folder that is not empty stands in the "
           "place of " +
           old;
}

void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk, a file-size limit: the line is lost
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void TRunLog::Append(const std::string& text) {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // Opened for each line: a run that is killed keeps every line written so far.
    struct stat st {};
    int fd = OpenLog(path_, st);
    if (fd < 0) return;
    std::string note;
    if (static_cast<std::uintmax_t>(st.st_size) >= limit_ && st.st_size > 0) {
        // Still full with the lock held: no other instance rolled it over first.
        note = RollOver(path_);
        close(fd);
        fd = OpenLog(path_, st);
        if (fd < 0) return;
    }
    std::string all = text;
    const bool otherFile = static_cast<std::uint64_t>(st.st_ino) != fileId_ || st.st_size == 0;
    if (otherFile && !program_.empty())
        all = Heading((fileId_ == 0 ? "" : ", continued") + note) + text;
    fileId_ = static_cast<std::uint64_t>(st.st_ino);
    WriteAll(fd, all);
    close(fd);
}
