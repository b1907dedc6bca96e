// The real program with its port map naming serial device servers that
// misbehave, servers of the test's own on the loopback interface: one that
// floods, one whose name never resolves. Measured from outside: how soon the
// window answers a second start's request on its instance channel, and the
// process's memory and threads as the system counts them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstring>
#include <random>

#include "hostileserver.h"
#include "programprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status in kB or as a count ("VmRSS", "Threads"); -1 when
// the process is gone.
long StatusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

bool WaitUntil(const std::function<bool()>& condition, int seconds = 30) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (Clock::now() > until) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

// One request to bring the window to the front, as a second start sends it: the
// milliseconds until it was answered, or -1 when it was not within 10 seconds.
double RaiseRoundTrip(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto start = Clock::now();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        write(fd, "raise\n", 6) != 6) {
        close(fd);
        return -1;
    }
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (answer != "raised\n") return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Freed memory is given back at once, as in the program's own build: the
// sanitizers' quarantine would hold it and hide whether the program does.
void GiveFreedMemoryBack() {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string joined = std::string(options ? options : "") + ":quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", joined.c_str(), 1);
}

}  // namespace

// A server that takes the option and then sends without pause, in data bytes, in
// a subnegotiation it never ends, or in commands that mean nothing: the window
// still answers within 100 ms while it runs, the memory stays within 64 MB of
// what it was when the flood began, and the program ends when asked.
TEST(ProgramServer, AFloodingServerLeavesTheWindowAnswering) {
    GiveFreedMemoryBack();
    const struct {
        THostileServer::TKind kind;
        const char* name;
    } cases[] = {
        {THostileServer::DataFlood, "data bytes"},
        {THostileServer::EndlessSub, "an endless subnegotiation"},
        {THostileServer::NopFlood, "IAC NOP"},
    };
    constexpr double AnswerBoundMs = 100;
    constexpr long MemoryBoundKb = 64 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THostileServer server(c.kind);
        ASSERT_NE(server.Port(), 0);
        TPlace place(nullptr);
        std::ofstream(place.Map("COM3")) << server.Address() << "\n";
        TProgramProcess program(place, place / "runtime");
        const std::string channel = place / "runtime/WinMorvenix.socket";
        ASSERT_TRUE(server.WaitConnected()) << program.Err();
        ASSERT_TRUE(WaitUntil([&] { return fs::is_socket(channel); })) << program.Err();
        ASSERT_GT(RaiseRoundTrip(channel), 0) << program.Err();

        const long startKb = StatusField(program.Pid(), "VmRSS");
        double slowest = 0, total = 0;
        long mostKb = startKb;
        constexpr int Probes = 40;  // a few seconds of flood
        for (int i = 0; i < Probes; ++i) {
            const double ms = RaiseRoundTrip(channel);
            if (ms < 0) {
                ADD_FAILURE() << "no answer to request " << i;
                slowest = 10000;
                break;
            }
            slowest = std::max(slowest, ms);
            total += ms;
            mostKb = std::max(mostKb, StatusField(program.Pid(), "VmRSS"));
            poll(nullptr, 0, 50);
        }
        std::printf(
            "%s: answers in %.1f ms on average, %.1f ms at the slowest; memory %ld MB "
            "at the flood's start, %ld MB at the most\n",
            c.name, total / Probes, slowest, startKb / 1024, mostKb / 1024);
        EXPECT_LT(slowest, AnswerBoundMs);
        EXPECT_LT(mostKb - startKb, MemoryBoundKb);
        const TEnded ended = program.End();
        EXPECT_FALSE(ended.Hung);
        EXPECT_EQ(ended.Status, 0) << ended.Err;
    }
}

// Sixteen entries whose server's name never resolves (a name server of the test's
// own that takes every question and answers none): each port waits for its one
// lookup instead of starting another at every attempt, so the threads stay as
// many as when the lookups began, over two rounds of attempts.
TEST(ProgramServer, NamesThatNeverResolvePileUpNoThreads) {
    if (geteuid() != 0) GTEST_SKIP() << "the resolver is replaced for the program as root only";
    // A loopback address of its own for the name server: tests side by side each take one.
    std::mt19937 random(std::random_device{}());
    const int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::string host;
    for (int tries = 0; tries < 50 && host.empty(); ++tries) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        const std::string candidate = "127.53." + std::to_string(random() % 250 + 1) + "." +
                                      std::to_string(random() % 250 + 1);
        inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
        if (bind(dns, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            host = candidate;
    }
    ASSERT_FALSE(host.empty()) << std::strerror(errno);
    TPlace place(nullptr);
    const std::string resolver = place / "resolv.conf";
    std::ofstream(resolver) << "nameserver " << host << "\noptions timeout:30 attempts:5\n";
    for (int n = 1; n <= 16; ++n)
        std::ofstream(place.Map("COM" + std::to_string(n)))
            << "rfc2217://receiver-" << n << ".never-resolves.example:4001\n";
    TStartOptions options;
    options.Resolver = resolver;
    TProgramProcess program(place, place / "runtime", options);

    int questions = 0;
    const auto take = [&] {
        char buffer[512];
        while (recv(dns, buffer, sizeof buffer, 0) > 0) ++questions;
    };
    // Every port's lookup has asked.
    ASSERT_TRUE(WaitUntil([&] {
        take();
        return questions >= 16;
    })) << program.Err();
    poll(nullptr, 0, 500);  // the lookups still starting have started
    const long begun = StatusField(program.Pid(), "Threads");
    ASSERT_GT(begun, 16);
    // Two rounds of attempts: each gives up after its bound and tries again later.
    long most = begun;
    const auto until =
        Clock::now() + 2 * std::chrono::milliseconds(3000 + 5000) + std::chrono::seconds(2);
    while (Clock::now() < until) {
        take();
        most = std::max(most, StatusField(program.Pid(), "Threads"));
        poll(nullptr, 0, 100);
    }
    std::printf(
        "threads: %ld as the lookups began, %ld at the most over two rounds of "
        "attempts; %d questions to the name server\n",
        begun, most, questions);
    EXPECT_LE(most, begun + 4);
    const TEnded ended = program.End();
    EXPECT_FALSE(ended.Hung);
    EXPECT_EQ(ended.Status, 0) << ended.Err;
    close(dns);
}
