// What a start makes of the lock on its settings folder. Only a lock that another holds means
// another Orbel Studio, with a log of its own and a notice; a lock file that cannot be opened
// (a folder in its place, a folder that takes no files) says nothing of other programs: the
// run keeps the shared log, shows nothing and logs why it cannot tell.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/SettingsFolderClaim.h"

namespace {

namespace fs = std::filesystem;
using orbel::studio::gui::ClaimSettingsFolder;

TEST(SettingsFolderClaimTest, OnlyALockHeldByAnotherMeansAnotherOrbelStudio) {
    char pattern[] = "/tmp/orbel-claim-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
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
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
