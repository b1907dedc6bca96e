// A refused port, seen by an operator's account: the start-up line says what
// stands in the way (the group the user lacks, a session older than the group,
// the device's owner and mode, a stale lock file, the program that holds the
// device). Root would open the device regardless, so each open runs in a child
// process as an ordinary user, on a pseudo-terminal set up as the case needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include "earlyprobe.h"
#include "ordinaryuser.h"
#include "portlist.h"
#include "serialport.h"
#include "startuplog.h"
#include "tempdir.h"

namespace {

// The start-up line of COM1 when the start's probe byte goes on a thread of its
// own, before the window has its ports.
std::string ProbeComOneEarly() {
    TEarlyProbe probe;
    probe.Start({"COM1"});
    probe.Go();
    const std::optional<TProbeBytesSent> sent = probe.Take();
    if (!sent || !sent->Ports[0]) return "left to the window";
    if (sent->Ports[0]->State == TProbeStart::ProbeSent) return "opened";
    std::string line;
    TStartupLog log([&line](const std::string& written, TStartupLineKind) { line = written; });
    log.PortReport("COM1: " + sent->Ports[0]->Outcome);
    return line;
}

// The start-up line of COM1 after an open by the current user; the same whether
// the port opens it or the probe byte's thread does.
std::string OpenComOne() {
    int argc = 1;
    char name[] = "serial_access_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string early = ProbeComOneEarly();
    std::string line = "opened";
    TStartupLog log([&line](const std::string& written, TStartupLineKind) { line = written; });
    TSerialPort port("COM1");
    try {
        port.Open();
    } catch (const ESerialError& e) {
        log.PortReport(std::string("COM1: could not be opened: ") + e.what());
    }
    return early == line ? line : "the port: " + line + "; the probe byte's thread: " + early;
}

std::string ProcessName() {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name;
}

gid_t GroupNumber(const char* name) {
    const group* entry = getgrnam(name);
    return entry ? entry->gr_gid : static_cast<gid_t>(-1);
}

// One pseudo-terminal for each case, mapped as COM1 in a port map the ordinary
// user can reach.
class PortAccess : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(home_.Path().c_str(), 0755);
        std::filesystem::create_directories(PortMapFolder());
        for (std::filesystem::path p = PortMapFolder(); p != home_.Path(); p = p.parent_path())
            chmod(p.c_str(), 0755);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        device_ = ptsname(master_);
        std::filesystem::create_symlink(device_, PortMapFolder() + "/COM1");
    }
    void TearDown() override {
        if (holder_ >= 0) close(holder_);
        close(master_);
        if (!lockFile_.empty()) unlink(lockFile_.c_str());
    }

    // The device held open by this process, as another program holds it.
    void Hold() {
        holder_ = open(device_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(holder_, 0);
    }

    std::string Refused(int code, const std::string& reason) const {
        return "COM1 (" + device_ +
               "): could not be opened: " + SerialErrorText(SerialOperation::Open, code) + ": " +
               reason;
    }

    TConfigHome home_;
    int master_ = -1;
    int holder_ = -1;
    std::string device_;
    std::string lockFile_;
};

// Whether the device's mode lets the user in, and what joining a group would do.
TEST_F(PortAccess, PermissionDeniedSaysWhatTheUserLacks) {
    if (!CanBecomeOthers()) GTEST_SKIP() << "needs root to hand the device to other users";
    const gid_t dialout = GroupNumber("dialout");
    if (dialout == static_cast<gid_t>(-1)) GTEST_SKIP() << "no group dialout";
    const TOrdinaryUser nobody = Nobody();
    struct Case {
        const char* what;
        gid_t group;
        mode_t mode;
        TOrdinaryUser user;
        std::string reason;
    } cases[] = {
        {"the group dialout, the user not in it", dialout, 0660, nobody,
         "is the user in the group dialout?"},
        // The database gives nobody its own group; this session runs without it.
        {"a group the database gives the user, this session lacks",
         nobody.Gid,
         0660,
         {nobody.Uid, 4242, {}},
         "the user is in the group " + std::string(getgrgid(nobody.Gid)->gr_name) +
             ", but this session started before: log out and in again"},
        {"the owner's alone", 0, 0600, nobody,
         device_ + " belongs to root, group root, mode 0600 (crw-------)"},
        {"the group dialout, which may only read",
         dialout,
         0640,
         {nobody.Uid, nobody.Gid, {dialout}},
         device_ + " belongs to root, group dialout, mode 0640 (crw-r-----)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chown(device_.c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(device_.c_str(), c.mode), 0);
        EXPECT_EQ(InChild(OpenComOne, &c.user), Refused(EACCES, c.reason)) << c.what;
    }
}

// A lock file whose process has ended, in the sticky lock folder, belongs to
// someone else: Qt cannot clear it, and only root can.
TEST_F(PortAccess, AStaleLockFileIsNamedWithItsPath) {
    if (!CanBecomeOthers()) GTEST_SKIP() << "needs root to leave a lock file others cannot remove";
    ASSERT_EQ(chmod(device_.c_str(), 0666), 0);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // Where the serial layer takes the device's lock file.
    std::string name = device_.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/run/lock"}) {
        if (access(folder, W_OK) != 0) continue;
        lockFile_ = std::string(folder) + "/LCK.." + name;
        break;
    }
    ASSERT_FALSE(lockFile_.empty());
    std::ofstream(lockFile_) << ended << "\nminiterm\n" << host << "\n";
    const TOrdinaryUser nobody = Nobody();
    const std::string line = InChild(OpenComOne, &nobody);
    EXPECT_TRUE(std::regex_search(
        line, std::regex(": a stale lock file " + lockFile_ + " stands in the way: its process " +
                         std::to_string(ended) +
                         " has ended, and this user may not remove the file \\(remove it as "
                         "root\\)$")))
        << line;
}

// Another program that has the device: by a lock on it, or by the terminal's
// exclusive mode (which root would not even notice).
TEST_F(PortAccess, ABusyDeviceNamesWhatHoldsIt) {
    const TOrdinaryUser nobody = Nobody();
    const TOrdinaryUser* user = CanBecomeOthers() ? &nobody : nullptr;
    if (user) {
        ASSERT_EQ(chmod(device_.c_str(), 0666), 0);
    }
    Hold();
    ASSERT_EQ(flock(holder_, LOCK_EX), 0);
    EXPECT_EQ(InChild(OpenComOne, user),
              Refused(EBUSY, "another program has it open: process " + std::to_string(getpid()) +
                                 " (" + ProcessName() + ") holds a lock on it"));
    flock(holder_, LOCK_UN);

    // Exclusive mode without a lock: what was found, and who has it open where the
    // user may see (an ordinary user may not look into root's processes).
    ASSERT_EQ(ioctl(holder_, TIOCEXCL), 0);
    const std::string found =
        "the terminal is in exclusive mode, and no program holds its lock file or a lock on it; ";
    EXPECT_EQ(InChild(OpenComOne, user),
              Refused(EBUSY, found + (user ? "no process this user may see has it open"
                                           : "open in process " + std::to_string(getpid()) + " (" +
                                                 ProcessName() + ")")));
    ioctl(holder_, TIOCNXCL);
    EXPECT_EQ(InChild(OpenComOne, user), "opened");
}

// A client of the simulator's terminal that is killed, as a crash or SIGKILL
// ends the program, leaves no chance to clear the terminal's exclusive mode: the
// simulator clears it once the last client is gone, so that an ordinary user can
// open the port again without restarting it.
TEST(SimulatorPort, AKilledClientsExclusiveModeIsCleared) {
    TTempDir map;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t sim = fork();
    if (sim == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const char* program = std::getenv("MORVENIX_SIM");
        execl(program, program, "--json", "--map", map.Path().c_str(), "COM3", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string events;
    char buffer[1024];
    for (ssize_t n; events.find("\"ready\"") == std::string::npos &&
                    (n = read(out[0], buffer, sizeof buffer)) > 0;)
        events.append(buffer, static_cast<size_t>(n));
    std::smatch device;
    ASSERT_TRUE(std::regex_search(events, device, std::regex("\"device\":\"([^\"]+)\""))) << events;
    const std::string path = device[1];
    const TOrdinaryUser nobody = Nobody();
    const TOrdinaryUser* user = CanBecomeOthers() ? &nobody : nullptr;
    if (user) {
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    }
    const auto openAsUser = [&] {
        return InChild(
            [&] {
                const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                const std::string answer = fd >= 0 ? "opened" : std::strerror(errno);
                if (fd >= 0) close(fd);
                return answer;
            },
            user);
    };

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t client = fork();
    if (client == 0) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        const char held = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(openAsUser(), std::strerror(EBUSY));  // exclusive while the client lives
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    std::string after;
    for (int tries = 0; tries < 50 && (after = openAsUser()) != "opened"; ++tries) usleep(20000);
    EXPECT_EQ(after, "opened");

    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    close(out[0]);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
