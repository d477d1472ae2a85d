/*
 * Checks FileSystem::claimPrivateFolder and FileSystem::removeFolderTree against missing paths,
 * the user's own folders, folders open to others, and things the support code plants. The fixture
 * gives a temporary folder holding two paths: spot, at which every call is aimed, and victim, a
 * folder that planted links may point to. expectRefused passes the things, spot and victim to
 * forEachPlanted. For each thing, it requires the call on spot to fail with that thing's code and
 * an error message naming spot. PathSnapshot compares paths before and after.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/FileSystem.h"
#include "support/PlantedPaths.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
using test::PathSnapshot;
namespace fs = std::filesystem;

namespace {

class PrivateFolderTest : public ::testing::Test {
protected:
    // An empty path means the temporary folder was not made.
    void SetUp() override { ASSERT_FALSE(m_folder.path().empty()); }

    // Each thing is refused with its own code, in an error that names the
    // spot, and left as it is.
    void expectRefused(const std::vector<test::PlantedThing>& things, const std::function<ErrorOr<void>(const std::string&)>& call)
    {
        test::forEachPlanted(things, spot, victim, [&](const test::PlantedThing& thing) {
            // The call sees only spot; victim goes to forEachPlanted alone.
            auto result = call(spot.string());
            ASSERT_TRUE(result.isError());
            EXPECT_EQ(result.error().code, thing.code) << result.error().message;
            EXPECT_NE(result.error().message.find(spot.string()), std::string::npos) << result.error().message;
        });
    }

    test::TemporaryFolder m_folder { "montrelle-private" };
    fs::path folder = m_folder.fsPath();
    fs::path spot = folder / "spot";
    fs::path victim = folder / "victim";
};

TEST_F(PrivateFolderTest, AFolderIsClaimedOnlyWhenItIsTheUsersAloneAndNothingFoundIsChanged)
{
    // Made when missing, closed to others, whatever the umask leaves.
    mode_t umask = ::umask(0777);
    auto made = FileSystem::claimPrivateFolder(spot.string());
    ::umask(umask);
    ASSERT_FALSE(made.isError()) << made.error().message;
    EXPECT_EQ(PathSnapshot::of(spot).mode, 0700u);
    EXPECT_FALSE(FileSystem::claimPrivateFolder(spot.string()).isError()) << "one of the user's alone is taken as it is";
    // Removed so that each planted case below starts with nothing at spot.
    fs::remove(spot);

    auto claim = [](const std::string& path) { return FileSystem::claimPrivateFolder(path); };
    // The user's own but open: refused, and its mode not "mended".
    expectRefused({ { "an open folder of the user's",
                      [](const fs::path& at, const fs::path&) {
                          fs::create_directory(at);
                          // The planting function reports whether it succeeded. Mode 0755 lets
                          // others read and enter the folder, so the claim must fail with
                          // kOpenToOthers.
                          return ::chmod(at.c_str(), 0755) == 0;
                      },
                      FileSystem::kOpenToOthers } },
        claim);
    expectRefused(test::plantedThings(), claim);

    // A relative path is refused, with a message saying so.
    auto relative = FileSystem::claimPrivateFolder("montrelle-1000");
    ASSERT_TRUE(relative.isError());
    EXPECT_NE(relative.error().message.find("not an absolute path"), std::string::npos);
}

TEST_F(PrivateFolderTest, ATreeIsRemovedWholeWithoutFollowingTheLinksInIt)
{
    // The victim is snapshotted after it is made, so any change made through the links below would
    // show.
    test::makeVictimFolder(victim, 0755);
    auto victimBefore = PathSnapshot::of(victim);
    fs::create_directories(spot / "deeper" / "deepest");
    std::ofstream(spot / "Untitled.jpg") << "scratch";
    std::ofstream(spot / "deeper" / "deepest" / "x.tiff") << "scratch";
    // Links inside, to a folder and to a file of the user's: each goes as a
    // link, and what it points at stays.
    fs::create_directory_symlink(victim, spot / "deeper" / "to-folder");
    fs::create_symlink(victim / "index.html", spot / "to-file");

    auto removed = FileSystem::removeFolderTree(spot.string());
    ASSERT_FALSE(removed.isError()) << removed.error().message;
    EXPECT_FALSE(PathSnapshot::of(spot).exists);
    // Equal snapshots mean the links went and their targets stayed.
    EXPECT_EQ(PathSnapshot::of(victim), victimBefore);

    // Removing a path that is already gone succeeds.
    EXPECT_FALSE(FileSystem::removeFolderTree(spot.string()).isError()) << "nothing there is nothing to remove";
    // A relative path is refused.
    EXPECT_TRUE(FileSystem::removeFolderTree("relative/tempimage").isError());
}

TEST_F(PrivateFolderTest, ATreeIsNotRemovedThroughALinkNorWhenOthersMayHavePutThingsInIt)
{
    auto remove = [](const std::string& path) { return FileSystem::removeFolderTree(path); };
    expectRefused(test::plantedThings(), remove);
    expectRefused({ { "a folder of the user's that anyone may write in",
                      [](const fs::path& at, const fs::path&) {
                          fs::create_directory(at);
                          std::ofstream(at / "someone's.txt") << "put there by another user";
                          // With mode 0777 any user may add entries, as the file placed inside
                          // stands for, so removal must fail with kOpenToOthers.
                          return ::chmod(at.c_str(), 0777) == 0;
                      },
                      FileSystem::kOpenToOthers } },
        remove);
}

}
