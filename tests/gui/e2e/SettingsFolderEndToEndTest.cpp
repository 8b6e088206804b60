// The real program on an application-data folder it cannot write (see StudioSession for the
// fixture): a read-only mount, which root meets as any user does, with the settings there and
// no log file yet. The window opens, for a second program on the folder too; what cannot be
// written is said once (the log goes to standard error, crash reports are off with a warning,
// a changed setting that cannot be saved brings the settings' toast), and nothing else changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/e2e/StudioSession.h"
#include "support/ReadOnlyMount.h"

namespace {

namespace fs = std::filesystem;
using orbel::testing::CountDifferences;
using orbel::testing::Eventually;
using orbel::testing::kLayout;
using orbel::testing::kStartDeadline;
using orbel::testing::PointSizePlus;
using orbel::testing::ReadFile;
using orbel::testing::Rect;
using orbel::testing::Screenshot;

// How often a text stands in another.
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class SettingsFolderEndToEndTest : public orbel::testing::StudioSession {};

TEST_F(SettingsFolderEndToEndTest, AReadOnlySettingsFolderStopsNothingAndIsSaidOnce) {
    WriteSettings();  // the emulator on loopback, before the folder turns read-only
    const std::string settings = ReadFile(appData / "settings.bin");
    orbel::testing::ReadOnlyMount readOnly(appData);
    if (!readOnly.Mounted()) {
        if (std::getenv("ORBEL_REQUIRE_DISPLAY") != nullptr) FAIL() << readOnly.Failure();
        GTEST_SKIP() << readOnly.Failure();
    }
    ReadLogFromOutput();
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();

    const std::string noLogFile = "[warning] Logging to standard error: Failed opening file " +
                                  (appData / "orbelstudio.log").string() + " for writing: Read-only file system";
    const std::string noCrashReports = "[warning] [CrashHandler] Initialization of the crash report database failed: "
                                       "cannot create " +
                                       (appData / "dumps").string() +
                                       ": Read-only file system; crash reports are off";
    EXPECT_EQ(Occurrences(Log(), noLogFile), 1) << Log();
    EXPECT_EQ(Occurrences(Log(), noCrashReports), 1) << Log();

    // A second program on the same folder opens its window as well, and ends as asked.
    const pid_t second = StartAnotherStudio("second");
    ASSERT_GT(second, 0);
    const auto secondLog = [&] { return ReadFile(artefacts / "second" / "orbelstudio.out"); };
    const bool ready = Eventually(
        [&] { return secondLog().find("Main window ready") != std::string::npos || waitpid(second, nullptr, WNOHANG); },
        kStartDeadline);
    EXPECT_TRUE(ready && secondLog().find("Main window ready") != std::string::npos) << secondLog();
    EXPECT_EQ(Occurrences(secondLog(), noLogFile), 1) << secondLog();
    kill(second, SIGTERM);
    int status = -1;
    EXPECT_TRUE(Eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << secondLog();

    // A changed setting cannot be saved: the toast says so, a second later, at the top right.
    const Screenshot before = Capture("01-before-the-change");
    std::optional<Rect> plus;
    ASSERT_TRUE(Eventually([&] { return (plus = PointSizePlus(Capture("02-viewer"))).has_value(); }))
        << "no point-size buttons in the viewer panel";
    Click(*plus);
    MoveAway();
    const std::string saveFailed = "ConfigHandler::Save: Failed to open file for writing: " +
                                   (appData / "settings.bin.tmp").string() + " (Read-only file system)";
    ASSERT_TRUE(WaitForLog(saveFailed)) << Log();
    const Rect toast{1920 - 360, 40, 1920 - 40, 120};
    EXPECT_TRUE(Eventually([&] { return CountDifferences(before, Capture("03-toast"), toast) > 2000; }))
        << "no toast";

    EXPECT_EQ(CloseStudio(), 0) << Log();
    EXPECT_EQ(ReadFile(appData / "settings.bin"), settings);
    EXPECT_FALSE(fs::exists(appData / "orbelstudio.log"));
    const std::string log = Log();
    EXPECT_EQ(log.find("Start-up failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Orbel Studio - 1.1.1 closed"), std::string::npos) << log;
}

}  // namespace
