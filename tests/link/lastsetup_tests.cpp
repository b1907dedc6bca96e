/*
 * Checks how the settings table survives between runs: saving it, loading it, copying one slot's
 * settings into a live record, and choosing the default path. The file is an image of 45-byte
 * records, slot 1 first, 2160 bytes in all, so the tests build images by hand and compare bytes at
 * computed offsets. A load fills a separate table, and RestoreSettings then moves one slot at a
 * time into the current one. The path test works on the process environment instead of a temporary
 * folder and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "lastsetup.h"
#include "tempdir.h"

namespace {

// A file image whose every byte says where it is, so a misplaced read shows.
std::string PatternImage(size_t size) {
    std::string image(size, '\0');
    // The factor 7 is odd, so the values repeat only after 256 bytes. The same offset in the next
    // record differs by 45 * 7 = 315, which is 59 modulo 256, so a read from the wrong slot shows.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
    return image;
}

}  // namespace

TEST(LastSetup, LoadsOnlyFilesOfAtLeastOneTable) {
    TTempDir dir;
    struct Case {
        size_t size;
        bool loads;
    } cases[] = {{0, false}, {2159, false}, {2160, true}, {2161, true}, {4000, true}};
    for (const Case& c : cases) {
        const std::string image = PatternImage(c.size);
        WriteWholeFile(dir / "Morvenix.cfg", image);
        TMorvenixTable table;
        EXPECT_EQ(LoadLastSetup(dir / "Morvenix.cfg", table), c.loads) << c.size;
        if (c.loads) {
            // Byte 50 is offset 5 of the second record, since 45 + 5 = 50. Writing the table out
            // again compares the bytes without naming the fields.
            EXPECT_EQ(WriteTable(table).substr(50, 12), image.substr(50, 12));  // slot 2
        }
    }
    TMorvenixTable table;
    EXPECT_FALSE(LoadLastSetup(dir / "missing.cfg", table));
    // On POSIX systems a folder can be opened for reading and only the read itself fails, so a
    // successful open is not enough to go by.
    EXPECT_FALSE(LoadLastSetup(dir.Path().string(), table));  // a folder
}

TEST(LastSetup, ReadOnlyFileLoads) {
    TTempDir dir;
    TMorvenixTable saved;
    InitCurrentTable(saved);
    saved[2].ReceiverDigit = 'E';
    ASSERT_TRUE(SaveLastSetup(dir / "Morvenix.cfg", saved));
    chmod((dir / "Morvenix.cfg").c_str(), 0444);
    TMorvenixTable loaded;
    ASSERT_TRUE(LoadLastSetup(dir / "Morvenix.cfg", loaded));
    EXPECT_EQ(loaded[2].ReceiverDigit, 'E');
}

TEST(LastSetup, SaveCreatesTheFolderAndWritesTheTable) {
    TTempDir dir;
    const std::string path = dir / "config/WinMorvenix/Morvenix.cfg";
    TMorvenixTable current;
    InitCurrentTable(current);
    current[1].LinkBuffer = "never written";
    ASSERT_TRUE(SaveLastSetup(path, current));
    const std::string file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 2160u);
    EXPECT_EQ(file, WriteTable(current));
    // The Slot byte is the last of its record, at offset 44, which puts slot 2's at 45 + 44 = 89.
    EXPECT_EQ(file.substr(44, 1), "\x01");  // slot 1's Slot byte
    EXPECT_EQ(file.substr(89, 1), "\x02");  // slot 2's
    EXPECT_EQ(file.substr(1, 4), std::string(4, '\0'));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "config/WinMorvenix"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(LastSetup, ASaveThatRunsOutOfSpaceLeavesTheOldFileWhole) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    const std::string old = PatternImage(2160);
    WriteWholeFile(path, old);
    // A file size limit below one table makes the write fail halfway, as a full
    // disk would, whoever runs the test.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. While it is
    // ignored, the write fails with EFBIG instead and the save can return false.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down, so the old value can be put back without special rights.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    TMorvenixTable current;
    InitCurrentTable(current);
    const bool saved_ok = SaveLastSetup(path, current);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(LastSetup, ASaveOverAFolderFailsAndLeavesItAlone) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    std::filesystem::create_directory(path);
    WriteWholeFile(path + "/keep", "x");
    TMorvenixTable current;
    InitCurrentTable(current);
    EXPECT_FALSE(SaveLastSetup(path, current));
    EXPECT_EQ(ReadWholeFile(path + "/keep"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(LastSetup, RestoreOfSlotThreeReadsBytes90To134) {
    TTempDir dir;
    const std::string image = PatternImage(2160);
    WriteWholeFile(dir / "Morvenix.cfg", image);
    TMorvenixTable lastSetup;
    ASSERT_TRUE(LoadLastSetup(dir / "Morvenix.cfg", lastSetup));

    TMorvenixTable current;
    InitCurrentTable(current);
    TMorvenix& record = current[3];
    record.Found = 1;
    record.DiscoveryOrder = 4;
    record.LinkBuffer = "kept";
    auto* port = reinterpret_cast<TComPort*>(&dir);  // only compared
    record.Port = port;
    RestoreSettings(lastSetup, current, 3);

    std::string written(RecordSize, '\0');
    WriteRecord(record, reinterpret_cast<uint8_t*>(written.data()));
    const std::string saved = image.substr(90, 45);
    // Settings bytes come from the file's third record ...
    for (int offset : {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22,
                       23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}) {
        // Offset 5 is file byte 95, for example, with the pattern value 95 * 7 + 3 = 668, or 156
        // as a byte. Offsets missing from the list are not compared.
        EXPECT_EQ(written[static_cast<size_t>(offset)], saved[static_cast<size_t>(offset)])
            << offset;
    }
    // ... the link fields stay as they were.
    EXPECT_EQ(record.Found, 1);
    EXPECT_EQ(record.DiscoveryOrder, 4);
    EXPECT_EQ(record.LinkBuffer, "kept");
    EXPECT_EQ(record.Port, port);
    // The file's Slot byte for this record is byte 134, which holds 173 in the pattern, so a 3
    // shows that the slot number is not taken from the file.
    EXPECT_EQ(record.Slot, 3);
    EXPECT_EQ(record.Uploading, 0);
}

TEST(LastSetup, WhatOneRunSavesTheNextRestores) {
    TTempDir dir;
    const std::string path = dir / "Morvenix.cfg";
    {
        TMorvenixTable current;
        InitCurrentTable(current);
        ApplyPresets(current[5], true, false);  // Sur-Gard
        current[5].SendDateTime = 0;
        current[5].ReceiverDigit = 'C';
        ASSERT_TRUE(SaveLastSetup(path, current));
    }
    // New tables stand for the next run, so what the block above set can reach them only through
    // the file.
    TMorvenixTable current, lastSetup;
    InitCurrentTable(current);
    ASSERT_TRUE(LoadLastSetup(path, lastSetup));
    RestoreSettings(lastSetup, current, 5);
    EXPECT_EQ(current[5].SurGard, 1);
    EXPECT_EQ(current[5].SendDateTime, 0);
    EXPECT_EQ(current[5].ReceiverDigit, 'C');
    EXPECT_EQ(current[5].HandshakeCode, 3);
}

TEST(LastSetup, DefaultPathFollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // The text is copied at once, because setenv and unsetenv may change what the getenv pointers
    // refer to.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    const std::string databaseHome = getpwuid(getuid())->pw_dir;
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::string path;
    } cases[] = {
        {"/somewhere", "/home/op", "/somewhere/WinMorvenix/Morvenix.cfg"},
        {nullptr, "/home/op", "/home/op/.config/WinMorvenix/Morvenix.cfg"},
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
        {"relative/config", "/home/op", "/home/op/.config/WinMorvenix/Morvenix.cfg"},
        {"", "/home/op", "/home/op/.config/WinMorvenix/Morvenix.cfg"},
        // Without a usable HOME, the home is the password database's.
        {nullptr, nullptr, databaseHome + "/.config/WinMorvenix/Morvenix.cfg"},
        {"relative", "", databaseHome + "/.config/WinMorvenix/Morvenix.cfg"},
    };
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(LastSetupPath(), c.path)
            << (c.xdg ? c.xdg : "unset") << ", " << (c.home ? c.home : "unset");
    }
    // The old pointers only tell set from unset here, and the values come from the copies. A
    // variable that was unset is removed again, not left empty.
    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}
