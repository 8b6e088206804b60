// The SDK's log as a caller configures it: a callback that changes the settings from
// inside, severities beyond DEBUG, and log folders that cannot be used. Tests that must
// be the process's first SDK call run in a fresh child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <orbel/sdk/Orbel.h>

#include "support/FreshProcess.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using orbel::sdk::Exception;
using orbel::sdk::SensorError;
using orbel::sdk::Severity;

// A callback that keeps INFO and itself while a window of the caller's is open: both
// setters write a record, which reaches the callback again on the same thread.
TEST(LogCallback, MayCallTheLogSettersWithoutBeingReentered) {
    std::atomic<bool> active{true};
    int depth = 0;
    int deepest = 0;
    std::vector<std::wstring> heard;
    orbel::sdk::LogCallback keepInfo;
    keepInfo = [&](const Severity&, const std::wstring& text) {
        if (!active) return;
        deepest = std::max(deepest, ++depth);
        heard.push_back(text);
        orbel::sdk::SetLogSeverity(Severity::INFO);
        orbel::sdk::SetLogCallBack(keepInfo);
        --depth;
    };
    orbel::sdk::SetLogSeverity(Severity::INFO);
    orbel::sdk::SetLogCallBack(keepInfo);
    orbel::sdk::Log(Severity::INFO, L"window opened", __FILE__, __LINE__, "test::Window");
    active = false;
    orbel::sdk::SetLogCallBack(nullptr);

    EXPECT_EQ(heard, std::vector<std::wstring>{L"window opened"});
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(orbel::sdk::GetLogSeverity(), Severity::INFO);
}

// A larger value is less severe: beyond DEBUG everything is kept, as DEBUG keeps it.
TEST(LogSeverity, BeyondDebugIsTakenAsDebugAndSaidSo) {
    for (const uint32_t value : {4u, 99u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        orbel::sdk::SetLogSeverity(Severity::ERROR);
        orbel::testing::LogCapture log(Severity::WARNING);
        orbel::sdk::SetLogSeverity(static_cast<Severity>(value));
        EXPECT_EQ(orbel::sdk::GetLogSeverity(), Severity::DEBUG);
        EXPECT_EQ(log.Count(L"Minimal log severity " + std::to_wstring(value) +
                            L" is not ERROR (0), WARNING (1), INFO (2) or DEBUG (3): DEBUG is used"),
                  1u);
    }
}

using orbel::testing::FreshProcess;

// Each failure is an orbel::sdk::Exception with the system's reason, and leaves the
// choice of output open for a later call.
void TryUnusableLogFolders() {
    const fs::path scratch = fs::temp_directory_path() / ("orbel-log-folders-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const fs::path file = scratch / "a-file";
    std::ofstream(file) << "not a folder";
    const struct {
        fs::path folder;
        const char* reason;
    } cases[] = {
        {file, "Not a directory"},
        {file / "below", "Not a directory"},
        {"/proc/orbel-none/logs", "No such file or directory"},
        // The folder exists, but no file can be made in it.
        {"/proc/self", "Failed opening file /proc/self/vr_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        try {
            orbel::sdk::SetLogOutputFolder(c.folder.wstring());
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
            const std::string text = e.what();
            const std::string start = "Extra information: Cannot log to the folder \"" + c.folder.string() + "\": ";
            EXPECT_NE(text.find(start), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an orbel::sdk::Exception: " << e.what();
        }
    }
    const fs::path usable = scratch / "logs";
    orbel::sdk::SetLogOutputFolder(usable.wstring());
    EXPECT_FALSE(fs::is_empty(usable));
    fs::remove_all(scratch);
}

TEST_F(FreshProcess, UnusableLogFoldersAreSdkExceptions) { IN_FRESH_PROCESS(TryUnusableLogFolders()); }

}  // namespace
