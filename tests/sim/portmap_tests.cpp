// The simulator's entries in the port map, on a folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "portmap.h"
#include "simfailure.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using namespace Sim;

namespace {

std::string Target(const std::string& entry) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry, error);
    return error ? std::string() : target.string();
}

}  // namespace

// An entry is made whole in one step, replaces a stale one, and goes only while it
// still leads to the simulator's own terminal: one that another has taken since
// stays.
TEST(SimPortMap, AnEntryGoesOnlyWhileItIsTheSimulatorsOwn) {
    TTempDir folder;
    const std::string device = folder / "pts-1", entry = folder / "COM3";
    WriteWholeFile(device, "");
    ASSERT_EQ(symlink((folder / "gone").c_str(), entry.c_str()), 0);
    PublishEntry(entry, device);
    EXPECT_EQ(Target(entry), device);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);

    ASSERT_EQ(unlink(entry.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", entry.c_str()), 0);
    UnpublishEntry(entry, device);
    EXPECT_EQ(Target(entry), "/dev/null");
    PublishEntry(entry, device);
    UnpublishEntry(entry, device);
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
}

// A name is free when nothing holds it or only a link whose device is gone, left
// by a simulator that was killed.
TEST(SimPortMap, ANameHeldByAnotherIsRefused) {
    TTempDir folder;
    const std::string entry = folder / "COM3";
    EXPECT_NO_THROW(CheckFree(entry, "COM3"));
    ASSERT_EQ(symlink((folder / "gone").c_str(), entry.c_str()), 0);
    EXPECT_NO_THROW(CheckFree(entry, "COM3"));
    ASSERT_EQ(unlink(entry.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", entry.c_str()), 0);
    EXPECT_THROW(CheckFree(entry, "COM3"), ESimFailure);
    ASSERT_EQ(unlink(entry.c_str()), 0);
    WriteWholeFile(entry, "rfc2217://127.0.0.1:4001\n");
    EXPECT_THROW(CheckFree(entry, "COM3"), ESimFailure);
}

TEST(SimPortMap, FoldersAreMadeWithThoseAbove) {
    TTempDir folder;
    bool created = false;
    EXPECT_TRUE(MakeFolders(folder / "a/b/ports", created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_directory(folder / "a/b/ports"));
    created = false;
    EXPECT_TRUE(MakeFolders(folder / "a/b/ports", created));
    EXPECT_FALSE(created);
    WriteWholeFile(folder / "file", "");
    EXPECT_FALSE(MakeFolders(folder / "file", created));
}
