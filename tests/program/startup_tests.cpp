// The real program started as an operator starts it, as root and as an ordinary
// user (root's rights would hide what modes and owners do): its run log behind a
// link or fed names from outside, an unusable runtime folder for its instance
// lock, a file-size limit, and a request to end before its window exists. Each
// run has a config, state and runtime folder of its own; the port map holds no
// port, so the program opens none and its start-up lines end at once.
#include <functional>
#include <memory>
#include <sstream>

#include "programprocess.h"

namespace {

namespace fs = std::filesystem;

const std::string LastStartUpLine = "no port to probe";

// A run to its start-up lines, ended by SIGTERM as "Exit without saving" ends it.
TEnded RunToStartUpLines(const TPlace& place, const std::string& runtime,
                         const std::function<void(pid_t)>& whileRunning = {}) {
    TProgramProcess program(place, runtime);
    EXPECT_TRUE(program.WaitFor(LastStartUpLine));
    if (whileRunning) whileRunning(program.Pid());
    return program.End();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// A log that is a link, to a file of the user's own or one only root may read, is
// neither followed nor replaced; and a name from the port map cannot start a line
// of its own, in the log or on standard error.
TEST(ProgramRunLog, NeverFollowsALinkAndEscapesNamesFromOutside) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        fs::create_directories(place / "state/WinMorvenix");
        place.Own(place / "state/WinMorvenix");
        const std::string victim = place / "victim";
        WriteWholeFile(victim, "kept\n");
        chmod(victim.c_str(), 0600);
        place.Own(victim);
        fs::create_symlink(victim, place.Log());
        place.Own(place.Log());
        const std::string forged = "x\n00:00:00 exit status 0: done";
        WriteWholeFile(place / ("config/WinMorvenix/ports/" + forged), "");

        const TEnded ended = RunToStartUpLines(place, place / "runtime");
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        EXPECT_EQ(ReadWholeFile(victim), "kept\n");
        EXPECT_TRUE(fs::is_symlink(place.Log()));
        EXPECT_NE(ended.Err.find("the port map entry x\\n00:00:00 exit status 0: done is ignored"),
                  std::string::npos)
            << ended.Err;
        for (const std::string& line : Lines(ended.Err)) EXPECT_NE(line.rfind("00:00:00", 0), 0u);

        // Without the link, the log is written, the name escaped in it too.
        fs::remove(place.Log());
        EXPECT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
        const std::string log = ReadWholeFile(place.Log());
        EXPECT_NE(log.find(" the port map entry x\\n00:00:00 exit status 0: done is ignored"),
                  std::string::npos)
            << log;
        for (const std::string& line : Lines(log)) EXPECT_NE(line.rfind("00:00:00 exit", 0), 0u);
        struct stat st {};
        ASSERT_EQ(stat(place.Log().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, place.Uid());
    }
}

// A log file of another user's (root, started with an operator's state folder as
// "sudo -E" starts it) is left alone.
TEST(ProgramRunLog, AnotherUsersLogIsLeftAlone) {
    if (!CanBecomeOthers()) GTEST_SKIP() << "needs root to make a file of another user's";
    const TOrdinaryUser nobody = Nobody();
    TPlace place(nullptr);
    fs::create_directories(place / "state/WinMorvenix");
    WriteWholeFile(place.Log(), "the operator's\n");
    ASSERT_EQ(chown(place.Log().c_str(), nobody.Uid, nobody.Gid), 0);
    EXPECT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
    EXPECT_EQ(ReadWholeFile(place.Log()), "the operator's\n");
}

// Writing past a file-size limit fails like a full disk: the program goes on and
// ends as asked, instead of dying of SIGXFSZ in the middle of a line.
TEST(ProgramRunLog, AFileSizeLimitDoesNotEndTheProgram) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        ASSERT_EQ(RunToStartUpLines(place, place / "runtime").Status, 0);
        const auto size = fs::file_size(place.Log());
        TStartOptions limited;
        limited.FileSize = size + 100;  // the heading fits
        TProgramProcess program(place, place / "runtime", limited);
        ASSERT_TRUE(program.WaitFor(LastStartUpLine));
        const TEnded ended = program.End();
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        EXPECT_LE(fs::file_size(place.Log()), size + 100);
    }
}

// XDG_RUNTIME_DIR holds the lock only when it is a folder of the user's own that
// nobody else may enter; otherwise the lock is in the user's own folder in the
// temporary one, and standard error says why.
TEST(ProgramInstanceLock, AnUnusableRuntimeFolderIsPassedOverAndSaidSo) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        const std::string shared = place / "shared";
        fs::create_directories(shared);
        chmod(shared.c_str(), 01777);
        const std::string open = place / "open";
        fs::create_directories(open);
        chmod(open.c_str(), 0755);
        place.Own(open);
        struct TCase {
            std::string folder, why;
        };
        std::vector<TCase> cases{
            {shared, user ? "belongs to root, not to this user" : "has mode 1777, not 0700"},
            {open, "has mode 0755, not 0700"},
            // (Qt makes a missing runtime folder itself, but not its parent.)
            {place / "missing/run", "cannot be used: No such file or directory"},
            {"relative", "is not an absolute path"},
        };
        if (CanBecomeOthers()) {
            // Another user's private folder: root's for the ordinary user, the
            // ordinary user's for root.
            const std::string foreign = place / "foreign";
            fs::create_directories(foreign);
            chmod(foreign.c_str(), 0700);
            const TOrdinaryUser nobody = Nobody();
            if (!user) {
                ASSERT_EQ(chown(foreign.c_str(), nobody.Uid, nobody.Gid), 0);
            }
            cases.push_back({foreign, std::string("belongs to ") + (user ? "root" : "nobody") +
                                          ", not to this user"});
        }
        const std::string lock = place.FallbackFolder() + "/WinMorvenix.lock";
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.folder);
            long holder = 0;
            const TEnded ended = RunToStartUpLines(
                place, c.folder, [&](pid_t pid) { holder = LockHolder(lock) == pid ? pid : 0; });
            EXPECT_EQ(ended.Status, 0);
            EXPECT_NE(holder, 0) << "the fallback lock is not held";
            EXPECT_NE(ended.Err.find("WinMorvenix: XDG_RUNTIME_DIR " + c.folder + " " + c.why +
                                     "; the instance lock is " + lock + "\n"),
                      std::string::npos)
                << ended.Err;
            EXPECT_FALSE(fs::exists(c.folder + "/WinMorvenix.lock"));
        }
        // A private one is used, and nothing is said.
        long holder = 0;
        const TEnded ended = RunToStartUpLines(place, place / "runtime", [&](pid_t pid) {
            holder = LockHolder(place / "runtime/WinMorvenix.lock") == pid ? pid : 0;
        });
        EXPECT_NE(holder, 0);
        EXPECT_EQ(ended.Err.find("instance lock"), std::string::npos) << ended.Err;
    }
}

// A request to end that comes while the toolkit starts, before the instance lock
// is taken, is kept and ends the window once it is there, as outside a save:
// status 0, said in the log.
TEST(ProgramSignals, ARequestToEndBeforeTheWindowExistsIsKept) {
    TPlace place(nullptr);
    // Stopped as soon as it catches the signal, it gets the request before it takes
    // the lock; a run that got as far as the lock first (a loaded machine) is tried
    // again.
    std::unique_ptr<TProgramProcess> program;
    for (int tries = 0; tries < 10; ++tries) {
        program = std::make_unique<TProgramProcess>(place, place / "runtime");
        ASSERT_TRUE(program->WaitForSignalHandlers());
        kill(program->Pid(), SIGSTOP);
        if (!fs::exists(place / "runtime/WinMorvenix.lock")) break;
        program.reset();
        for (const char* left : {"runtime/WinMorvenix.lock", "runtime/WinMorvenix.socket",
                                 "state/WinMorvenix/WinMorvenix.log"})
            fs::remove(place / left);
    }
    ASSERT_FALSE(fs::exists(place / "runtime/WinMorvenix.lock")) << "always too late";
    kill(program->Pid(), SIGTERM);  // kept while it is stopped
    kill(program->Pid(), SIGCONT);
    const TEnded ended = program->End(0);
    EXPECT_EQ(ended.Signal, 0);
    EXPECT_EQ(ended.Status, 0) << ended.Err;
    const std::string log = ReadWholeFile(place.Log());
    EXPECT_NE(log.find(" signal 15: asked to end\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" exit status 0"), std::string::npos) << log;
}

// Without XDG_RUNTIME_DIR the lock goes to a folder in the shared temporary
// folder, where another user may have put a link at its name first: the link is
// not followed, whichever folder it leads to (one of the user's own that passes
// every other check), and standard error says where the lock is instead.
TEST(ProgramInstanceLock, ALinkAtTheFallbackFolderIsNotFollowed) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        const std::string fallback = place.FallbackFolder();
        if (fallback.rfind("/run/user/", 0) == 0)
            GTEST_SKIP() << "the system gives the user " << fallback;
        const std::string chosen = place / "chosen";
        fs::create_directories(chosen);
        chmod(chosen.c_str(), 0700);
        place.Own(chosen);
        fs::create_symlink(chosen, fallback);
        // Another user's link: root's for the ordinary user, nobody's for root.
        if (CanBecomeOthers() && !user) {
            ASSERT_EQ(lchown(fallback.c_str(), Nobody().Uid, Nobody().Gid), 0);
        }

        const TEnded ended = RunToStartUpLines(place, "");
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        EXPECT_TRUE(fs::is_empty(chosen));
        EXPECT_TRUE(fs::is_symlink(fallback));
        // The lock is beside the run log instead.
        EXPECT_NE(ended.Err.find("WinMorvenix: " + fallback +
                                 " is a symbolic link; the lock needs a folder of this user's "
                                 "own with mode 0700; the instance lock is " +
                                 (place / "state/WinMorvenix/runtime-")),
                  std::string::npos)
            << ended.Err;

        // Where the folder is the user's own, the lock is there.
        fs::remove(fallback);
        long holder = 0;
        RunToStartUpLines(place, "", [&](pid_t pid) {
            holder = LockHolder(fallback + "/WinMorvenix.lock") == pid ? pid : 0;
        });
        EXPECT_NE(holder, 0);
    }
}

// The terminal the operator started the program from, the system console and the
// virtual consoles are never opened as ports, whatever name or link in the port map
// leads to them: the start-up lines and --list-ports say what each is, and not a
// byte of the probe reaches the terminal.
TEST(ProgramPorts, TheOperatorsTerminalAndTheConsolesAreNoPorts) {
    for (const TOrdinaryUser* user : Users()) {
        SCOPED_TRACE(Who(user));
        TPlace place(user);
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        if (user) {
            ASSERT_EQ(chown(terminal.c_str(), user->Uid, user->Gid), 0);
        }
        struct TCase {
            std::string com, device, what;
        };
        std::vector<TCase> cases{{"COM1", "/dev/tty", "the terminal the program runs in"},
                                 {"COM2", terminal, "the terminal the program runs in"},
                                 {"COM3", "/dev/console", "the system console"},
                                 {"COM4", "/dev/tty0", "a virtual console"},
                                 {"COM5", "/dev/tty1", "a virtual console"}};
        for (const TCase& c : cases) {
            if (!fs::exists(c.device)) continue;
            fs::create_symlink(c.device, place.Map(c.com));
            place.Own(place.Map(c.com));
        }

        TStartOptions options;
        options.Terminal = terminal;
        TProgramProcess program(place, place / "runtime", options);
        for (const TCase& c : cases) {
            if (!fs::exists(c.device)) continue;
            EXPECT_TRUE(program.WaitFor(c.com + " (" + c.device +
                                        "): could not be opened: not a serial port (" + c.what +
                                        ")\n"))
                << program.Err();
        }
        const TEnded ended = program.End();
        EXPECT_EQ(ended.Status, 0) << ended.Err;
        char byte;
        EXPECT_EQ(read(master, &byte, 1), -1) << "the probe reached the terminal";

        options.Arguments = {"--list-ports"};
        options.OutputToo = true;
        TProgramProcess listing(place, place / "runtime", options);
        const TEnded listed = listing.End(0);
        EXPECT_EQ(listed.Status, 0);
        for (const TCase& c : cases) {
            if (!fs::exists(c.device)) continue;
            EXPECT_NE(listed.Err.find(c.com + "   " + c.device + "\n       not a serial port (" +
                                      c.what + "): never opened\n"),
                      std::string::npos)
                << listed.Err;
        }
        close(master);
    }
}

// What was typed is quoted byte for byte where it is no UTF-8, as escapes, never
// copied raw to the terminal nor shown as characters it was not.
TEST(ProgramCommandLine, ArgumentsThatAreNoUtf8AreQuotedAsEscapes) {
    TPlace place(nullptr);
    const std::string usage = "; usage: WinMorvenix [OPTION]... (see WinMorvenix --help)\n";
    struct TCase {
        std::vector<std::string> arguments;
        std::string said;
    };
    // (In octal, so that no letter after an escape is taken into it.)
    const std::vector<TCase> cases{
        {{"\377\001COM3"}, "WinMorvenix: unexpected argument \"\\xFF\\x01COM3\"" + usage},
        {{"--\376bogus=\377"}, "WinMorvenix: unknown option \"--\\xFEbogus\"" + usage},
        {{"-platform", "no\377such"},
         "WinMorvenix: no window: the Qt platform plugin \"no\\xFFsuch\" is not available"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.said);
        TStartOptions options;
        options.Arguments = c.arguments;
        TProgramProcess program(place, place / "runtime", options);
        const TEnded ended = program.End(0);
        EXPECT_NE(ended.Status, 0);
        EXPECT_EQ(ended.Err.find(c.said), 0u) << ended.Err;
    }
}
