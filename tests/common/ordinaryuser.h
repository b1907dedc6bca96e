// Parts of a test run as an ordinary user: root's rights hide what file and device
// modes do to the operator. Each part runs in a child process of its own, so the
// test itself keeps its rights. Only for test programs that have started no
// threads (GoogleTest's, not Qt's).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

struct TOrdinaryUser {
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;  // the process's supplementary groups
};

// "nobody" in its own group, with no supplementary groups.
inline TOrdinaryUser Nobody() {
    const passwd* user = getpwnam("nobody");
    return user ? TOrdinaryUser{user->pw_uid, user->pw_gid, {}} : TOrdinaryUser{65534, 65534, {}};
}

// Only root can become another user; an ordinary user runs the parts as itself.
inline bool CanBecomeOthers() {
    return geteuid() == 0;
}

// Runs `part` in a child process, as `user` when given, and returns what it
// returned. A child that crashes, fails to change its user or is still busy after
// `seconds` (a blocked open) answers with a text that says so.
inline std::string InChild(const std::function<std::string()>& part,
                           const TOrdinaryUser* user = nullptr, unsigned seconds = 20) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no child process";
    if (child == 0) {
        close(out[0]);
        alarm(seconds);
        std::string result;
        if (user && (setgroups(user->Groups.size(), user->Groups.data()) != 0 ||
                     setgid(user->Gid) != 0 || setuid(user->Uid) != 0)) {
            result = "could not become the ordinary user";
        } else {
            result = part();
        }
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = write(out[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "the child ended by signal " + std::to_string(WTERMSIG(status)) +
               " after: " + result;
    return result;
}
