// The real program's instance channel from outside, as other processes of the
// machine meet it: a peer that floods it with connections that never speak, a
// second start while the running instance is stopped, and another user. The port
// map holds no port, so the program opens none.
#include <sys/socket.h>
#include <sys/un.h>
#include <cerrno>
#include <cstring>
#include <functional>

#include "programprocess.h"

namespace {

namespace fs = std::filesystem;

const std::string LastStartUpLine = "no port to probe";

// Waits for the condition, looking again every few milliseconds.
bool WaitUntil(const std::function<bool()>& condition, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

// A connection to the socket that does not wait: the descriptor, or -1 with errno
// saying why (EAGAIN: the listener's queue is full).
int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

size_t OpenDescriptors(pid_t pid) {
    std::error_code error;
    const fs::directory_iterator files("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<size_t>(std::distance(files, fs::directory_iterator()));
}

// The first instance, its window made and its channel listening.
struct TFirstInstance {
    TFirstInstance(const TPlace& place, const TStartOptions& options = {})
        : Socket(place / "runtime/WinMorvenix.socket"), Program(place, place / "runtime", options) {
        EXPECT_TRUE(Program.WaitFor(LastStartUpLine)) << Program.Err();
        EXPECT_TRUE(WaitUntil([this] { return fs::is_socket(Socket); })) << Program.Err();
    }
    std::string Socket;
    TProgramProcess Program;
};

}  // namespace

// A peer of the same user that opens connection after connection and never says
// a word: the program takes them all without running out of descriptors, lets
// the silent ones go, still brings its window to the front for a second start,
// and ends when asked.
TEST(ProgramChannel, AFloodOfSilentPeersLeavesTheWindowWorking) {
    TPlace place(nullptr);
    TStartOptions options;
    options.Descriptors = 128;  // fewer than the flood, as any limit is
    TFirstInstance first(place, options);
    const size_t before = OpenDescriptors(first.Program.Pid());
    ASSERT_GT(before, 0u);

    constexpr int Flood = 300;
    std::vector<int> peers;
    size_t most = before;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peers.size() < Flood && std::chrono::steady_clock::now() < until) {
        const int peer = ConnectTo(first.Socket);
        if (peer >= 0) {
            peers.push_back(peer);
            most = std::max(most, OpenDescriptors(first.Program.Pid()));
        } else {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            poll(nullptr, 0, 2);  // its queue is full: it takes them as it can
        }
    }
    EXPECT_EQ(peers.size(), static_cast<size_t>(Flood)) << "the program stopped taking connections";
    // The channel keeps 8 peers at most; the rest of the margin is what the window
    // may still open meanwhile (its port watch). Without a cap it is the limit, 128.
    EXPECT_LE(most, before + 16) << "descriptors held for silent peers";

    TProgramProcess second(place, place / "runtime");
    const TEnded asked = second.End(0);
    EXPECT_EQ(asked.Status, 0) << asked.Err;
    EXPECT_NE(asked.Err.find("its window was brought to the front"), std::string::npos)
        << asked.Err;

    const TEnded ended = first.Program.End();
    EXPECT_FALSE(ended.Hung);
    EXPECT_EQ(ended.Status, 0) << ended.Err;
    for (const int peer : peers) close(peer);
}

// With the running instance stopped and its queue of connections full, a second
// start does not wait for it for ever: it says another instance runs once its time
// is up, and a request to end ends it at once while it waits.
TEST(ProgramChannel, AStartWaitingForAStoppedInstanceEndsInTime) {
    TPlace place(nullptr);
    TFirstInstance first(place);
    ASSERT_EQ(kill(first.Program.Pid(), SIGSTOP), 0);
    std::vector<int> queued;
    for (int peer; queued.size() < 100 && (peer = ConnectTo(first.Socket)) >= 0;)
        queued.push_back(peer);
    ASSERT_EQ(errno, EAGAIN) << "the queue did not fill";

    const std::string running =
        "already running (process " + std::to_string(first.Program.Pid()) + ")";
    {
        TProgramProcess second(place, place / "runtime");
        EXPECT_TRUE(second.WaitFor(running, 60)) << second.Err();
        const TEnded ended = second.End();  // its error box is waiting for an answer
        EXPECT_FALSE(ended.Hung);
        EXPECT_EQ(ended.Status, 1) << ended.Err;
    }
    {
        TProgramProcess third(place, place / "runtime");
        ASSERT_TRUE(third.WaitForSignalHandlers());
        const TEnded ended = third.End(SIGTERM, 30);
        EXPECT_FALSE(ended.Hung);
        EXPECT_EQ(ended.Status, 1) << ended.Err;
        EXPECT_NE(ended.Err.find(running + "; asked to end while waiting for its answer, this one "
                                           "ends without opening a port\n"),
                  std::string::npos)
            << ended.Err;
    }
    kill(first.Program.Pid(), SIGCONT);
    for (const int peer : queued) close(peer);
    EXPECT_EQ(first.Program.End().Status, 0);
}

// The socket is the user's alone: its own, mode 0700, so that even where the
// folder around it lets others through, another user cannot ask for the window.
TEST(ProgramChannel, TheSocketIsTheUsersAlone) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        TFirstInstance first(place);
        struct stat st {};
        ASSERT_EQ(lstat(first.Socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_uid, place.Uid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        if (CanBecomeOthers()) {
            // Another ordinary user, or the usual one where the program runs as it.
            const TOrdinaryUser other = user ? TOrdinaryUser{12345, 12345, {}} : Nobody();
            ASSERT_EQ(chmod((place / "runtime").c_str(), 0711), 0);
            const std::string tried = InChild(
                [&] {
                    const int fd = ConnectTo(first.Socket);
                    if (fd >= 0) return std::string("connected");
                    return std::string(std::strerror(errno));
                },
                &other);
            EXPECT_EQ(tried, std::strerror(EACCES));
            ASSERT_EQ(chmod((place / "runtime").c_str(), 0700), 0);
        }
        EXPECT_EQ(first.Program.End().Status, 0);
    }
}
