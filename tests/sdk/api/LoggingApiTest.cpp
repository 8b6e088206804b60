// The SDK's log as a caller configures it: a callback that changes the settings from
// inside, severities beyond DEBUG, and log folders that cannot be used. Tests that must
// be the process's first SDK call run in a fresh child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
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

// A folder's name is taken whole, whatever its characters: one that is not ASCII is made
// under that name (UTF-8 on the disk) whatever the program's locale, and one holding a NUL,
// which no file system can hold, is refused before anything is made, the message naming
// all of it.
void TryFolderNamesTakenWhole() {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::locale::global(std::locale("C.UTF-8"));
    const fs::path scratch = fs::temp_directory_path() / ("orbel-log-names-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::wstring cut = scratch.wstring() + L"/cut";
    try {
        orbel::sdk::SetLogOutputFolder(cut + std::wstring(1, L'\0') + L"tail");
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
        EXPECT_NE(std::string(e.what()).find("Cannot log to the folder \"" + scratch.string() +
                                             "/cut\\0tail\": the name holds a NUL character"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(scratch / "cut")) << "a folder was made under the name cut at its NUL";

    try {
        orbel::sdk::SetLogOutputFolder(scratch.wstring() + L"/logs_\u03b1\u03b2\u03b3");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const fs::path made = scratch / "logs_\xce\xb1\xce\xb2\xce\xb3";
    EXPECT_TRUE(fs::is_directory(made) && !fs::is_empty(made)) << "no log file in " << made;
    fs::remove_all(scratch);
}

TEST_F(FreshProcess, LogFolderNamesAreTakenWhole) { IN_FRESH_PROCESS(TryFolderNamesTakenWhole()); }

// The folder holds 25 files at most across runs, not per run: each process writes a set of
// its own (its process id in the names, so two started in the same second never share
// one), and the oldest files of earlier sets go as the new set starts and grows.
void TryFolderKeepsItsLimitAcrossRuns() {
    const fs::path folder = fs::temp_directory_path() / ("orbel-log-limit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> earlier;  // oldest first
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "vr_2020-01-01_00-00-%02d_%d.log", i, 1000 + i);
        std::ofstream(folder / name) << "an earlier run\n";
        fs::last_write_time(folder / name, now - std::chrono::hours(100 - i));
        earlier.push_back(name);
    }
    const auto inFolder = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto expected = [&](size_t keptEarlier, std::vector<std::string> ours) {
        std::vector<std::string> names(earlier.end() - static_cast<std::ptrdiff_t>(keptEarlier), earlier.end());
        names.insert(names.end(), ours.begin(), ours.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    orbel::sdk::SetLogOutputFolder(folder.wstring());
    std::string current;
    for (const std::string& name : inFolder())
        if (name.find("_" + std::to_string(::getpid()) + ".log") != std::string::npos) current = name;
    ASSERT_EQ(current.size(), std::string("vr_2026-03-01_14-05-09_").size() + std::to_string(::getpid()).size() + 4)
        << "no file of this process's own: " << ::testing::PrintToString(inFolder());
    EXPECT_EQ(inFolder(), expected(24, {current}));

    // Past 1 MB the set rolls over to a second file, and one more earlier file goes.
    for (int i = 0; i < 1000; ++i)
        orbel::sdk::Log(Severity::INFO, std::wstring(1100, L'x'), __FILE__, __LINE__, "test::Fill");
    std::string rolled = current;
    rolled.replace(rolled.size() - 4, 4, ".1.log");
    EXPECT_EQ(inFolder(), expected(23, {current, rolled}));
    fs::remove_all(folder);
}

TEST_F(FreshProcess, LogFolderKeepsItsLimitAcrossRuns) { IN_FRESH_PROCESS(TryFolderKeepsItsLimitAcrossRuns()); }

}  // namespace
