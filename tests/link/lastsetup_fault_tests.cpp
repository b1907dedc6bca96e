// The last-setup file under faults: bad contents, an unwritable place, a full disk at
// every point of the write, and the program killed while it saves. Whatever happens,
// the file afterwards is the old one or the new one, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <random>

#include "lastsetup.h"
#include "tempdir.h"
#include "upload.h"

namespace {

void FixedDate(TClockDate& d) {
    d = {2010, 6, 30, 3};
}
void FixedTime(TClockTime& t) {
    t = {9, 41, 0, 0};
}
const TClock Fixed{FixedDate, FixedTime};

std::string RandomBytes(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A table whose every settings byte differs from the other's, so that a file made
// of parts of both shows.
TMorvenixTable RandomTable(unsigned seed) {
    std::mt19937 random(seed);
    TMorvenixTable table;
    ReadTable(RandomBytes(random, TableSize), table);
    return table;
}

size_t FilesIn(const TTempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                             std::filesystem::directory_iterator()));
}

// Saves with the file size limited as a full disk would limit it.
bool SaveWithSpaceFor(size_t bytes, const std::string& path, const TMorvenixTable& table) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = SaveLastSetup(path, table);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    return ok;
}

}  // namespace

TEST(LastSetupFault, RandomBytesNeverBreakTheLoaderNorTheUpload) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    std::mt19937 random(2160);
    for (int round = 0; round < 200; ++round) {
        const size_t size = random() % 4500;
        const std::string file = RandomBytes(random, size);
        WriteWholeFile(path, file);

        TMorvenixTable lastSetup;
        InitCurrentTable(lastSetup);
        const std::string before = WriteTable(lastSetup);
        const bool loaded = LoadLastSetup(path, lastSetup);
        ASSERT_EQ(loaded, size >= static_cast<size_t>(TableSize)) << size;
        if (!loaded) {
            // A failed load leaves the table as it was: the program goes on with its
            // own presets.
            ASSERT_EQ(WriteTable(lastSetup), before) << size;
            continue;
        }
        // Restoring nonsense on a registered device keeps it registered, and its
        // upload is still a whole one.
        TMorvenixTable current;
        InitCurrentTable(current);
        for (int slot = 1; slot <= PortCount; ++slot) {
            TMorvenix& record = current[slot];
            record.Found = 1;
            RestoreSettings(lastSetup, current, slot);
            ASSERT_EQ(record.Found, 1);
            ASSERT_EQ(record.Slot, slot);
            EncodeUpload(record, Fixed);
            ASSERT_EQ(record.LinkBuffer.size(), 18u) << "size " << size << " slot " << slot;
        }
    }
}

TEST(LastSetupFault, ADiskThatFillsAtAnyPointOfTheWriteLeavesTheOldFileOrNone) {
    const TMorvenixTable next = RandomTable(2);
    struct Case {
        size_t space;
        bool oldFile;
    } cases[] = {
        {0, true},  {1, true},     {2159, true},  // nothing, one byte, all but the last
        {0, false}, {2159, false},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        const std::string old = WriteTable(RandomTable(1));
        if (c.oldFile) WriteWholeFile(path, old);
        EXPECT_FALSE(SaveWithSpaceFor(c.space, path, next)) << c.space;
        if (c.oldFile) {
            EXPECT_EQ(ReadWholeFile(path), old) << c.space;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.space;
        }
        EXPECT_EQ(FilesIn(dir), c.oldFile ? 1u : 0u) << c.space;  // no temporary left
        // Once there is room again, the save goes through.
        EXPECT_TRUE(SaveLastSetup(path, next));
        EXPECT_EQ(ReadWholeFile(path), WriteTable(next));
    }
}

// Where the save may or may not be refused, depending on who runs it (root writes
// through permissions): its answer must match what is on disk.
TEST(LastSetupFault, ASaveInAnUnwritablePlaceTellsTheTruth) {
    const std::string old = WriteTable(RandomTable(1));
    const TMorvenixTable next = RandomTable(2);
    struct Case {
        const char* what;
        void (*prepare)(const TTempDir& dir, const std::string& path);
    } cases[] = {
        {"read-only file",
         [](const TTempDir&, const std::string& path) { chmod(path.c_str(), 0444); }},
        {"read-only folder",
         [](const TTempDir& dir, const std::string&) { chmod(dir.Path().c_str(), 0555); }},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        const std::string path = dir / "Morvenix.cfg";
        WriteWholeFile(path, old);
        c.prepare(dir, path);
        const bool saved = SaveLastSetup(path, next);
        chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(ReadWholeFile(path), saved ? WriteTable(next) : old) << c.what;
        EXPECT_EQ(FilesIn(dir), 1u) << c.what;
    }

    // A file standing where the folder should be cannot be worked around by anyone.
    TTempDir dir;
    WriteWholeFile(dir / "WinMorvenix", "in the way");
    EXPECT_FALSE(SaveLastSetup(dir / "WinMorvenix/Morvenix.cfg", next));
    EXPECT_EQ(ReadWholeFile(dir / "WinMorvenix"), "in the way");
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(LastSetupFault, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    const TMorvenixTable tables[] = {RandomTable(1), RandomTable(2)};
    const std::string images[] = {WriteTable(tables[0]), WriteTable(tables[1])};
    ASSERT_TRUE(SaveLastSetup(path, tables[0]));

    for (int round = 0; round < 150; ++round) {
        int saves[2];
        ASSERT_EQ(pipe(saves), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Save the two tables in turn until killed, reporting each finished save.
            close(saves[0]);
            for (unsigned i = 1;; ++i) {
                SaveLastSetup(path, tables[i % 2]);
                if (write(saves[1], "s", 1) != 1) _exit(1);
            }
        }
        close(saves[1]);
        // Let a varied number of saves finish, then kill at a varied moment of the
        // next ones.
        char c;
        for (int done = 0; done < round % 3; ++done) {
            if (read(saves[0], &c, 1) != 1) break;
        }
        usleep(static_cast<useconds_t>(round * 53 % 2000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(saves[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

        const std::string file = ReadWholeFile(path);
        ASSERT_TRUE(file == images[0] || file == images[1])
            << "round " << round << ": " << file.size() << " bytes, neither table";
        TMorvenixTable loaded;
        ASSERT_TRUE(LoadLastSetup(path, loaded)) << "round " << round;
        // At most the temporary file of the save just killed: every save removes
        // what the ones before it left.
        ASSERT_LE(FilesIn(dir), 2u) << "round " << round;
    }

    // What a killed save leaves behind does not stand in the way of the next one,
    // and goes with it.
    ASSERT_TRUE(SaveLastSetup(path, tables[1]));
    EXPECT_EQ(ReadWholeFile(path), images[1]);
    EXPECT_EQ(FilesIn(dir), 1u);
}

// The temporary files beside the last-setup file: one whose process has ended is
// a killed save's and goes; one of a running process, or whose lock is held, may
// be another instance's save in progress and stays.
TEST(LastSetupFault, ASaveRemovesTheTemporaryFilesOfEndedProcessesOnly) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    const std::string prefix = path + ".tmp-";
    const std::string killed = prefix + std::to_string(ended) + "-a1B2c3";
    const std::string busy = prefix + std::to_string(running) + "-d4E5f6";
    const std::string locked = prefix + std::to_string(ended) + "-g7H8i9";
    const std::string other = path + ".tmp-notes";
    for (const std::string& name : {killed, busy, locked, other}) WriteWholeFile(name, "part");
    const int lock = open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    EXPECT_TRUE(SaveLastSetup(path, RandomTable(1)));
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(busy));
    EXPECT_TRUE(std::filesystem::exists(locked));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(FilesIn(dir), 4u);
    close(lock);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}
