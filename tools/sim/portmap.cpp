/*
 * Keeps a folder of symbolic links from port names to terminal devices. PublishEntry puts a link
 * in place, and UnpublishEntry compares its target before removing it. CheckFree only looks, so it
 * has to run before PublishEntry, whose rename replaces an existing link without asking.
 */
#include "portmap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "simfailure.h"

namespace Sim {

namespace {

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the length comes from n; a missing entry or one that
    // is no link gives an empty string.
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

}  // namespace

std::string DefaultMapFolder() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset.
    std::string home =
        xdg && *xdg ? xdg : std::string(getenv("HOME") ? getenv("HOME") : "") + "/.config";
    return home + "/WinMorvenix/ports";
}

bool MakeFolders(const std::string& folder, bool& createdLast) {
    struct stat st {};
    // An existing folder leaves createdLast untouched, so the caller must set it beforehand.
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/');
    // The recursion ends at the root: for "/a" the slash is at 0 and only mkdir runs.
    if (slash != std::string::npos && slash > 0) {
        bool ignored = false;
        if (!MakeFolders(folder.substr(0, slash), ignored)) return false;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    createdLast = true;
    return true;
}

// A link whose device is gone is left over from a simulator that was killed and
// may be replaced.
void CheckFree(const std::string& entry, const std::string& name) {
    struct stat st {};
    // lstat sees the link itself, so a dangling one is still found here.
    if (lstat(entry.c_str(), &st) != 0) return;
    struct stat target {};
    if (S_ISLNK(st.st_mode) && stat(entry.c_str(), &target) != 0) return;
    throw ESimFailure(name + " is in the port map already (" + entry +
                      (S_ISLNK(st.st_mode) ? " -> " + LinkTarget(entry) : "") +
                      "); remove it or use another name");
}

void PublishEntry(const std::string& entry, const std::string& device) {
    // Under another name first and renamed: the program never sees a half-made entry.
    const std::string temp = entry + ".sim-" + std::to_string(getpid());
    // A leftover of the same name would make symlink fail.
    unlink(temp.c_str());
    if (symlink(device.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), entry.c_str()) != 0) {
        unlink(temp.c_str());
        throw ESimFailure("cannot publish " + entry + ": " + strerror(errno));
    }
}

void UnpublishEntry(const std::string& entry, const std::string& device) {
    if (LinkTarget(entry) == device) unlink(entry.c_str());
}

}  // namespace Sim
