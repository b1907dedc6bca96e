// The last-setup file among the user's other files: its mode, group and links
// are kept, a file nobody may write stays as it is, and only a regular file is
// read. Run as root and as an ordinary user, since root writes through modes.
#include <gtest/gtest.h>

#include <grp.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "lastsetup.h"
#include "ordinaryuser.h"
#include "tempdir.h"

namespace {

// A group number that no test user has as its own.
const gid_t Operators = 4242;
// Stands for root as the owner in a table where 0 means the saver.
const uid_t RootUid = static_cast<uid_t>(-2);

// The group's name as the system names it: its number when the group database
// has none.
std::string OperatorsName() {
    const group* entry = getgrgid(Operators);
    return entry ? entry->gr_name : std::to_string(Operators);
}

TMorvenixTable TableWithReceiver(char digit) {
    TMorvenixTable table;
    InitCurrentTable(table);
    table[1].ReceiverDigit = static_cast<uint8_t>(digit);
    return table;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

std::string Describe(const struct stat& st) {
    char text[64];
    std::snprintf(text, sizeof text, "uid %u gid %u mode %04o", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// What the save answered and why, in one text.
std::string Save(const std::string& path, const TMorvenixTable& table) {
    std::string why;
    return SaveLastSetup(path, table, &why) ? "saved" : "refused: " + why;
}

}  // namespace

TEST(LastSetupAccess, ASaveKeepsOwnerGroupAndModeAndANewFileFollowsTheUmask) {
    const TOrdinaryUser member{Nobody().Uid, Nobody().Gid, {Operators}};
    struct Case {
        const char* what;
        bool ordinary;  // saved by `member` instead of root
        bool oldFile;
        uid_t oldOwner;  // 0: the saver
        gid_t oldGroup;  // 0: the saver's
        mode_t oldMode;
        mode_t umask;
        mode_t mode;  // afterwards
        gid_t group;  // afterwards; 0: the saver's
        uid_t owner;  // afterwards; 0: the saver
    } cases[] = {
        {"a private file", false, true, 0, 0, 0600, 022, 0600, 0, 0},
        {"an operator's file saved by root", false, true, 1234, Operators, 0640, 022, 0640,
         Operators, 1234},
        {"a group-shared file", true, true, 0, Operators, 0664, 022, 0664, Operators, 0},
        {"a new file, umask 022", false, false, 0, 0, 0, 022, 0644, 0, 0},
        {"a new file, umask 077", false, false, 0, 0, 0, 077, 0600, 0, 0},
        {"a new file, umask 002", true, false, 0, 0, 0, 002, 0664, 0, 0},
    };
    for (const Case& c : cases) {
        // As an ordinary user already, only what needs no other user is tried.
        if (!CanBecomeOthers() && (c.ordinary || c.oldOwner || c.oldGroup)) continue;
        TTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        const TOrdinaryUser* saver = c.ordinary ? &member : nullptr;
        const uid_t saverUid = saver ? saver->Uid : geteuid();
        const gid_t saverGid = saver ? saver->Gid : getegid();
        if (saver) {
            ASSERT_EQ(chown(dir.Path().c_str(), saver->Uid, saver->Gid), 0);
        }
        if (c.oldFile) {
            WriteWholeFile(path, WriteTable(TableWithReceiver('1')));
            ASSERT_EQ(chown(path.c_str(), c.oldOwner ? c.oldOwner : saverUid,
                            c.oldGroup ? c.oldGroup : saverGid),
                      0);
            ASSERT_EQ(chmod(path.c_str(), c.oldMode), 0);
        }
        const std::string result = InChild(
            [&] {
                umask(c.umask);
                return Save(path, TableWithReceiver('2'));
            },
            saver);
        EXPECT_EQ(result, "saved") << c.what;
        EXPECT_TRUE(ReadWholeFile(path) == WriteTable(TableWithReceiver('2'))) << c.what;
        struct stat expected {};
        expected.st_uid = c.owner ? c.owner : saverUid;
        expected.st_gid = c.group ? c.group : saverGid;
        expected.st_mode = c.mode;
        EXPECT_EQ(Describe(StatOf(path)), Describe(expected)) << c.what;
    }
}

TEST(LastSetupAccess, ALinkStaysAndTheFileItLeadsToIsWrittenBesideItsTarget) {
    TTempDir dir;
    std::filesystem::create_directories(dir.Path() / "config");
    std::filesystem::create_directories(dir.Path() / "shared/setups");
    const std::string path = dir / "config/Morvenix.cfg";
    const TMorvenixTable next = TableWithReceiver('7');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, where it leads
        std::string file;                                        // the file written
    } cases[] = {
        {"a relative link", {{path, "../shared/setups/site.cfg"}}, dir / "shared/setups/site.cfg"},
        {"a link to a link",
         {{path, dir / "shared/current.cfg"}, {dir / "shared/current.cfg", "setups/b.cfg"}},
         dir / "shared/setups/b.cfg"},
        {"a link to a file not yet there",
         {{path, dir / "shared/new.cfg"}},
         dir / "shared/new.cfg"},
    };
    for (const Case& c : cases) {
        for (const auto& [link, target] : c.links) {
            std::filesystem::remove(link);
            std::filesystem::create_symlink(target, link);
        }
        WriteWholeFile(c.file, WriteTable(TableWithReceiver('1')));
        if (std::string(c.what).find("not yet") != std::string::npos)
            std::filesystem::remove(c.file);
        ASSERT_EQ(Save(path, next), "saved") << c.what;
        for (const auto& [link, target] : c.links)
            EXPECT_EQ(std::filesystem::read_symlink(link).string(), target) << c.what;
        EXPECT_TRUE(ReadWholeFile(c.file) == WriteTable(next)) << c.what;
        TMorvenixTable loaded;
        EXPECT_TRUE(LoadLastSetup(path, loaded)) << c.what;
        // Nothing is left beside the link or the file.
        for (const char* folder : {"config", "shared", "shared/setups"})
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / folder))
                EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }

    // A loop is refused and left as it is.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("Morvenix2.cfg", path);
    std::filesystem::create_symlink("Morvenix.cfg", dir / "config/Morvenix2.cfg");
    const std::string result = Save(path, next);
    EXPECT_NE(result.find("refused: " + path + " is a symbolic link in a loop"), std::string::npos)
        << result;
    EXPECT_TRUE(std::filesystem::is_symlink(path));

    // A chain longer than the system follows is no loop, and is not called one.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("chain-1", path);
    for (int n = 1; n <= 40; ++n)
        std::filesystem::create_symlink("chain-" + std::to_string(n + 1),
                                        dir / ("config/chain-" + std::to_string(n)));
    EXPECT_EQ(Save(path, next),
              "refused: " + path + " leads through too many links: more than 40 symbolic links");
}

// Root's save is refused like anyone's: the operator made the file read-only on
// purpose. Loading it still works.
TEST(LastSetupAccess, AFileThatNobodyMayWriteIsLeftAloneEvenByRoot) {
    const TOrdinaryUser member{Nobody().Uid, Nobody().Gid, {Operators}};
    struct Case {
        const char* what;
        bool ordinary;
        uid_t owner;  // 0: the saver
        gid_t group;  // 0: the saver's
        mode_t mode;
        bool saved;
        std::string refusal;  // after the path; empty: "is read-only (mode ...)"
    } cases[] = {
        {"0444, by its owner", false, 0, 0, 0444, false, ""},
        {"0444, by an ordinary owner", true, 0, 0, 0444, false, ""},
        {"0644, by an ordinary owner", true, 0, 0, 0644, true, ""},
        {"0464, by a member of its group", true, 1234, Operators, 0464, true, ""},
        // Writable, but by its owner alone: who that is, not "read-only".
        {"0644, by a member of its group", true, 1234, Operators, 0644, false,
         " may not be written by this user: it belongs to 1234, group " + OperatorsName() +
             ", mode 0644"},
        {"0644 of root's, in the folder of an ordinary user", true, RootUid, RootUid, 0644, false,
         " may not be written by this user: it belongs to root, group root, mode 0644"},
    };
    for (const Case& c : cases) {
        if (!CanBecomeOthers() && (c.ordinary || c.owner || c.group)) continue;
        TTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        const TOrdinaryUser* saver = c.ordinary ? &member : nullptr;
        const std::string old = WriteTable(TableWithReceiver('1'));
        WriteWholeFile(path, old);
        if (saver) {
            ASSERT_EQ(chown(dir.Path().c_str(), saver->Uid, saver->Gid), 0);
            const uid_t owner = c.owner == RootUid ? 0 : c.owner ? c.owner : saver->Uid;
            const gid_t group = c.group == RootUid ? 0 : c.group ? c.group : saver->Gid;
            ASSERT_EQ(chown(path.c_str(), owner, group), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const std::string result = InChild(
            [&] {
                std::string answer = Save(path, TableWithReceiver('2'));
                TMorvenixTable loaded;
                if (!LoadLastSetup(path, loaded)) answer += "; not loaded";
                return answer;
            },
            saver);
        if (c.saved) {
            EXPECT_EQ(result, "saved") << c.what;
        } else {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            const std::string why =
                c.refusal.empty() ? " is read-only (mode " + std::string(mode) + ")" : c.refusal;
            EXPECT_EQ(result, "refused: " + path + why) << c.what;
            EXPECT_TRUE(ReadWholeFile(path) == old) << c.what;
        }
    }
}

// A FIFO or a device in the file's place must not block the start, nor be
// replaced by a save.
TEST(LastSetupAccess, OnlyARegularFileIsReadAndReplaced) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string kind;
    } cases[] = {
        {"a FIFO", [&] { mkfifo(path.c_str(), 0644); }, "a FIFO"},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "a character device"},
        {"a socket",
         [&] {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             close(fd);
         },
         "a socket"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        c.make();
        const std::string result = InChild(
            [&] {
                TMorvenixTable table;
                std::string why;
                const bool loaded = LoadLastSetup(path, table, &why);
                return (loaded ? "loaded " : "not loaded: ") + why + "; save " +
                       Save(path, TableWithReceiver('2'));
            },
            nullptr, 5);
        const std::string target = c.kind == "a character device" ? "/dev/zero" : path;
        EXPECT_EQ(result, "not loaded: " + path + " is " + c.kind + ", not a file; save refused: " +
                              target + " is " + c.kind + ", not a file: it is left as it is")
            << c.what;
        EXPECT_EQ(
            std::filesystem::symlink_status(path).type() == std::filesystem::file_type::regular,
            false)
            << c.what;
    }
}

// A link is followed to write only where it is the saver's own and not in a
// sticky folder that everyone may write, each link of a chain: otherwise another
// user chooses the file that is replaced (root's own, in a folder only root may
// write, or a third user's), as the system's protected links would not allow.
// A link of one's own to a shared file is still followed. As root and as an
// ordinary user, each case with another user's links where the test may make them.
TEST(LastSetupAccess, OnlyTheSaversOwnLinksOutsideStickySharedFoldersAreFollowed) {
    const TOrdinaryUser nobody = Nobody();
    std::vector<const TOrdinaryUser*> savers{nullptr};
    if (CanBecomeOthers()) savers.push_back(&nobody);
    for (const TOrdinaryUser* saver : savers) {
        SCOPED_TRACE(saver ? "saved by nobody" : "saved by the test's user");
        const uid_t self = saver ? saver->Uid : geteuid();
        const uid_t other = saver ? 0 : nobody.Uid;  // the other user, where there is one
        TTempDir dir;
        chmod(dir.Path().c_str(), 0755);
        const std::string sticky = dir / "tmp", shared = dir / "shared", mine = dir / "mine";
        const std::string guarded = dir / "guarded";  // only its owner (root) may write
        for (const std::string& folder : {sticky, shared, mine, guarded})
            mkdir(folder.c_str(), 0755);
        chmod(sticky.c_str(), 01777);
        chmod(shared.c_str(), 0777);
        if (saver) {
            ASSERT_EQ(chown(mine.c_str(), saver->Uid, saver->Gid), 0);
        }
        const std::string victim = guarded + "/victim.cfg";
        const std::string before = WriteTable(TableWithReceiver('1'));
        struct Case {
            const char* what;
            bool needsOther;
            std::vector<std::pair<std::string, uid_t>>
                links;  // each leads to the next, the last to the target
            std::string target;
            std::string refusal;  // empty: saved through the links
        } cases[] = {
            {"the saver's own link in a sticky folder",
             false,
             {{sticky + "/out", self}},
             victim,
             sticky + "/out is a symbolic link in " + sticky +
                 ", a folder that everyone may write: it is not followed"},
            {"another user's link in a sticky folder",
             true,
             {{sticky + "/out", other}},
             victim,
             sticky + "/out is a symbolic link of " + (saver ? "root" : "nobody")},
            {"another user's link in a folder others may write",
             true,
             {{shared + "/out", other}},
             victim,
             shared + "/out is a symbolic link of " + (saver ? "root" : "nobody")},
            {"the saver's link to a shared file that another user made a link",
             true,
             {{mine + "/Morvenix.cfg", self}, {shared + "/site.cfg", other}},
             victim,
             shared + "/site.cfg is a symbolic link of " + (saver ? "root" : "nobody")},
            {"the saver's link to a shared file",
             false,
             {{mine + "/Morvenix.cfg", self}},
             shared + "/site.cfg",
             ""},
        };
        for (const Case& c : cases) {
            if (c.needsOther && !CanBecomeOthers()) continue;
            SCOPED_TRACE(c.what);
            WriteWholeFile(victim, before);
            chmod(victim.c_str(), 0644);
            std::filesystem::remove(shared + "/site.cfg");
            for (size_t i = 0; i < c.links.size(); ++i) {
                const auto& [link, owner] = c.links[i];
                std::filesystem::remove(link);
                std::filesystem::create_symlink(
                    i + 1 < c.links.size() ? c.links[i + 1].first : c.target, link);
                // The group of the link's owner: an ordinary user may give a link
                // of its own no other.
                const gid_t group = owner == 0      ? 0
                                    : owner == self ? (saver ? saver->Gid : getegid())
                                                    : nobody.Gid;
                ASSERT_EQ(lchown(link.c_str(), owner, group), 0);
            }
            const std::string path = c.links.front().first;
            const std::string result =
                InChild([&] { return Save(path, TableWithReceiver('9')); }, saver);
            if (c.refusal.empty()) {
                EXPECT_EQ(result, "saved");
                EXPECT_TRUE(ReadWholeFile(c.target) == WriteTable(TableWithReceiver('9')));
            } else {
                EXPECT_EQ(result.rfind("refused: " + c.refusal, 0), 0u) << result;
            }
            EXPECT_TRUE(ReadWholeFile(victim) == before);
            for (const auto& link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(link.first));
        }
    }
}
