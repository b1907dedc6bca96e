/*
 * Answers, on a Unix system, what the program asks of its surroundings: whether a display can be
 * reached, where the run log goes, whether standard error is a terminal. It also prepares the
 * process: closed standard descriptors are filled, the file-size signal is ignored and the font
 * configuration is read on a separate thread. The display and log checks rest on environment
 * variables, and one set to nothing counts as unset. An empty string means no display is missing,
 * or that there is no log path.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A Wayland compositor: named by WAYLAND_DISPLAY, or at its default socket.
bool HasWayland() {
    if (IsSet("WAYLAND_DISPLAY")) return true;
    struct stat st {};
    // Without the first test an unset variable would make the path "/wayland-0", in the root
    // folder.
    return IsSet("XDG_RUNTIME_DIR") &&
           stat((Variable("XDG_RUNTIME_DIR") + "/wayland-0").c_str(), &st) == 0;
}

// The platform names of QT_QPA_PLATFORM ("wayland;xcb", "vnc:size=800x600"),
// without their options.
std::vector<std::string> Platforms(const std::string& setting) {
    std::vector<std::string> names;
    size_t start = 0;
    // For "wayland;xcb", of size 11, start goes 0, 8, 12 and the loop ends; an empty piece, as
    // after a last ';', is dropped.
    while (start <= setting.size()) {
        size_t end = setting.find(';', start);
        if (end == std::string::npos) end = setting.size();
        const std::string name = setting.substr(start, end - start);
        if (!name.empty()) names.push_back(name.substr(0, name.find(':')));
        start = end + 1;
    }
    return names;
}

}  // namespace

std::string MissingDisplay(const std::string& platform, const std::string& display) {
    const std::string setting = platform.empty() ? Variable("QT_QPA_PLATFORM") : platform;
    const std::vector<std::string> platforms = Platforms(setting);
    const bool x11Named = !display.empty() || IsSet("DISPLAY");
    if (platforms.empty()) {  // Qt's default: X11 or Wayland
        if (x11Named || HasWayland()) return {};
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it in a desktop "
               "session, or with QT_QPA_PLATFORM=offscreen to run without a window on screen";
    }
    bool x11 = false, wayland = false;
    // One usable platform is enough: with only DISPLAY set, "wayland;xcb" notes the missing
    // Wayland, then returns empty at "xcb".
    for (const std::string& name : platforms) {
        if (name == "xcb") {
            if (x11Named) return {};
            x11 = true;
        } else if (name.compare(0, 7, "wayland") == 0) {
            if (HasWayland()) return {};
            wayland = true;
        } else {
            return {};  // offscreen, vnc, eglfs, ...: no desktop session needed
        }
    }
    // Every name was "xcb" or began with "wayland" to get here, so at least one flag is set and
    // the last case is Wayland alone.
    const std::string unset = x11 && wayland ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                              : x11          ? "DISPLAY is not set"
                                             : "WAYLAND_DISPLAY is not set";
    return "no display for " + std::string(platform.empty() ? "QT_QPA_PLATFORM=" : "-platform ") +
           setting + ": " + unset +
           "; start it in a desktop session, or with QT_QPA_PLATFORM=offscreen to run without a "
           "window on screen";
}

std::string RunLogPath() {
    const auto absolute = [](const std::string& path) { return !path.empty() && path[0] == '/'; };
    std::string home = Variable("HOME");
    if (!absolute(home)) {
        // HOME may be unset or relative; the user database then gives the folder.
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir ? user->pw_dir : "";
    }
    std::string state = Variable("XDG_STATE_HOME");
    if (!absolute(state)) state = absolute(home) ? home + "/.local/state" : "";
    return state.empty() ? state : state + "/WinMorvenix/WinMorvenix.log";
}

long ProcessNumber() {
    return static_cast<long>(getpid());
}

// A closed descriptor 2 would go to the next file opened, and error messages would be written into
// that file.
void OpenMissingStandardFiles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, since those below are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The signal's default action ends the process; ignored, a write past the limit fails with an
// error instead.
void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

TFontSetUp::TFontSetUp() {
    // Only a fontconfig that Qt's own libraries loaded: nothing new is brought in.
    void* fontconfig = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!fontconfig) return;
    using TInit = int (*)();
    const auto init = reinterpret_cast<TInit>(dlsym(fontconfig, "FcInit"));
    if (!init) {
        dlclose(fontconfig);
        return;
    }
    try {
        // Qt's own call later finds the configuration read and shares it.
        thread_ = std::thread([fontconfig, init] {
            init();
            // Released only after the call returns, so the library stays loaded while its code
            // runs.
            dlclose(fontconfig);
        });
    } catch (const std::system_error&) {
        // The thread did not start, so its own release never runs.
        dlclose(fontconfig);
    }
}
