// What a start makes of its settings folder and the lock there. Only a lock that another holds
// means another Orbel Studio, with a log of its own and a notice; a lock file that cannot be
// opened (a folder in its place, a folder that takes no files) says nothing of other
// programs: the run keeps the shared log, shows nothing and logs why it cannot tell. A folder
// that cannot be made is said once and stops nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/SettingsFolderClaim.h"
#include "support/HeldToPermissionBits.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using orbel::studio::gui::ClaimSettingsFolder;

TEST(SettingsFolderClaimTest, OnlyALockHeldByAnotherMeansAnotherOrbelStudio) {
    const orbel::testing::TempFolder folder("orbel-claim");
    const fs::path& root = folder.path();
    fs::create_directories(root / "held");
    const auto other = orbel::studio::platform::LockInstanceFile(root / "held" / "orbelstudio.lock");
    fs::create_directories(root / "lock-is-a-folder" / "orbelstudio.lock");
    std::ofstream(root / "a-file") << "not a folder";
    const std::string cannotTell = "Cannot tell whether another Orbel Studio is using this settings folder: ";

    const struct {
        const char* name;
        fs::path folder;
        const char* logName;
        std::string logLine;
        bool notice;
    } cases[] = {
        {"a folder of its own", root, "orbelstudio.log", "", false},
        {"a folder another holds", root / "held", "orbelstudio-4242.log",
         "Another Orbel Studio is using this settings folder; this one logs to orbelstudio-4242.log (" +
             (root / "held").string() + ")",
         true},
        {"a folder in the lock file's place", root / "lock-is-a-folder", "orbelstudio.log",
         cannotTell + "Is a directory", false},
        {"a folder that takes no files", root / "a-file", "orbelstudio.log", cannotTell + "Not a directory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto claim = ClaimSettingsFolder(c.folder, 4242);
        EXPECT_EQ(claim.logFile, c.folder / c.logName);
        EXPECT_EQ(claim.logLine, c.logLine);
        EXPECT_EQ(claim.notice, c.notice ? "Another Orbel Studio is using this settings folder; this one logs to "
                                           "orbelstudio-4242.log"
                                         : "");
    }
}

// A settings folder that cannot be made (its parent takes no new folders) holds no lock and
// says so once, with the system's reason; the run keeps the folder's usual log file, whose
// failure to open then sends the log to standard error.
TEST(SettingsFolderClaimTest, AFolderThatCannotBeMadeIsSaidOnce) {
    const orbel::testing::TempFolder folder("orbel-claim");
    const fs::path& root = folder.path();
    fs::create_directories(root / "read-only");
    ::chmod((root / "read-only").c_str(), 0555);
    std::ofstream(root / "a-file") << "not a folder";
    const struct {
        const char* name;
        fs::path folder;
        const char* reason;
    } cases[] = {
        {"a parent without write permission", root / "read-only" / "Velmorant" / "OrbelStudio", "Permission denied"},
        {"a parent that is a file", root / "a-file" / "OrbelStudio", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<orbel::studio::gui::SettingsFolderClaim> claim;
        {
            // Root makes folders whatever the permission bits say, unless held to them.
            orbel::testing::HeldToPermissionBits held;
            claim.emplace(ClaimSettingsFolder(c.folder, 4242));
        }
        EXPECT_EQ(claim->lock, nullptr);
        EXPECT_EQ(claim->logFile, c.folder / "orbelstudio.log");
        EXPECT_EQ(claim->logLine, "The settings folder " + c.folder.string() + " cannot be created: " + c.reason);
        EXPECT_EQ(claim->notice, "");
        EXPECT_FALSE(fs::exists(c.folder));
    }
    ::chmod((root / "read-only").c_str(), 0755);
}

// A second program whose own log cannot be opened logs to standard error, and its notice
// says so rather than name a file that is not there.
TEST(SettingsFolderClaimTest, TheNoticeNamesStandardErrorWhenTheOwnLogCannotBeOpened) {
    const orbel::testing::TempFolder folder("orbel-claim");
    const fs::path& root = folder.path();
    const auto other = orbel::studio::platform::LockInstanceFile(root / "orbelstudio.lock");
    auto claim = ClaimSettingsFolder(root, 4242);
    orbel::studio::gui::LogOnStandardError(claim, root);
    EXPECT_EQ(claim.notice, "Another Orbel Studio is using this settings folder; this one logs to standard error");
    EXPECT_EQ(claim.logLine, claim.notice + " (" + root.string() + ")");

    auto alone = ClaimSettingsFolder(root / "alone", 4242);
    orbel::studio::gui::LogOnStandardError(alone, root / "alone");
    EXPECT_EQ(alone.notice, "") << "nothing to tell without another program";
    EXPECT_EQ(alone.logLine, "");
}

}  // namespace
