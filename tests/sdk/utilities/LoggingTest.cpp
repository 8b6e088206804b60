// The SDK's log: output chosen once, severities, the callback and its swaps,
// record text, and that logging never throws. Tests that depend on being the
// first SDK call run in a fresh child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <orbel/sdk/Logging.h>

#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "utilities/Logging.h"

namespace {

namespace fs = std::filesystem;
using orbel::sdk::Severity;

// Each call gives a new path under the temporary folder, but does not create it. The process id
// keeps parallel test processes apart, and the counter keeps calls within one process apart. For
// example, in process 4242 the third call with "file" gives orbel-log-4242-2-file.
fs::path FreshFolder(const std::string& name) {
    static std::atomic<int> counter{0};
    return fs::temp_directory_path() /
           ("orbel-log-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
}

// Returns an empty list when the folder does not exist, so a test can check that no log file was
// made without the directory iterator throwing. The order of the entries is whatever the iterator
// yields.
std::vector<fs::path> LogFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using orbel::testing::FreshProcess;

// The log file must already exist after SetLogOutputFolder alone, with the banner in it, and a
// missing nested folder is created. The expected length is the width of the sample name plus the
// digits of this process's id.
TEST_F(FreshProcess, FolderFirstGivesARollingFileStartingWithTheBanner) {
    // Removing the parent of "nested" also takes away the folder FreshFolder named.
    IN_FRESH_PROCESS({
        const fs::path folder = FreshFolder("file") / "nested";
        orbel::sdk::SetLogOutputFolder(folder.wstring());
        const auto files = LogFiles(folder);
        ASSERT_EQ(files.size(), 1u);
        const std::string name = files[0].filename().string();
        EXPECT_EQ(name.rfind("vr_", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("vr_2026-03-01_14-05-09_.log").size() + std::to_string(::getpid()).size())
            << name;
        const std::string text = ReadAll(files[0]);
        EXPECT_NE(text.find("Velmorant C++ SDK - 2.2.1"), std::string::npos) << text;
        fs::remove_all(folder.parent_path());
    });
}

// A folder asked for too late is said once, in the log; nothing else is printed.
void CallbackFirstThenFolders() {
    const fs::path folder = FreshFolder("console");
    const fs::path out = FreshFolder("stdout.txt");
    // Stdout goes to a file in this child only, so anything printed about the ignored folder can
    // be read back and checked.
    ASSERT_NE(std::freopen(out.c_str(), "w", stdout), nullptr);
    std::vector<std::pair<Severity, std::wstring>> heard;
    // The callback is the first SDK call, so the console is fixed as the output before any folder
    // is asked for.
    orbel::sdk::SetLogCallBack(
        [&heard](const Severity& severity, const std::wstring& text) { heard.emplace_back(severity, text); });
    // Three folder requests, two of them the same folder, must produce exactly one warning between
    // them.
    orbel::sdk::SetLogOutputFolder(folder.wstring());
    orbel::sdk::SetLogOutputFolder(folder.wstring());
    orbel::sdk::SetLogOutputFolder(FreshFolder("another").wstring());
    // The removed callback still hears its own removal, which is why the expected list ends with
    // that notice.
    orbel::sdk::SetLogCallBack(nullptr);
    std::fflush(stdout);
    const std::string printed = ReadAll(out);
    EXPECT_EQ(printed.find("logging instance"), std::string::npos) << printed;
    EXPECT_TRUE(LogFiles(folder).empty());
    const std::vector<std::pair<Severity, std::wstring>> expected{
        {Severity::WARNING,
         L"SetLogOutputFolder came after another SDK call and is ignored: the log output stays the console"},
        {Severity::INFO, L"Log callback function removed"}};
    EXPECT_EQ(heard, expected);
    fs::remove(out);
}

TEST_F(FreshProcess, CallbackFirstFixesTheConsole) { IN_FRESH_PROCESS(CallbackFirstThenFolders()); }

// The INFO record must reach neither the file nor the capture. The record with a detail is joined
// to "message | Detailed information: ..." in the file, but the callback gets only "message". The
// function signature is written as its qualified name plus "@" and the line.
TEST_F(FreshProcess, MinimalSeverityFiltersOutputAndCallback) {
    IN_FRESH_PROCESS({
        const fs::path folder = FreshFolder("severity");
        orbel::sdk::SetLogOutputFolder(folder.wstring());
        orbel::testing::LogCapture capture(Severity::ERROR);
        orbel::sdk::Log(Severity::INFO, L"an info record", __FILE__, __LINE__, "test::Info");
        orbel::sdk::Log(Severity::ERROR, L"an error record", __FILE__, __LINE__, "test::Error");
        orbel::utilities::Logging::Instance().Log(Severity::ERROR, L"message", L"the detail", __FILE__, 7,
                                                  "void test::WithDetail(int)");
        const std::string text = ReadAll(LogFiles(folder).at(0));
        EXPECT_EQ(text.find("an info record"), std::string::npos);
        EXPECT_NE(text.find("an error record"), std::string::npos);
        EXPECT_NE(text.find("message | Detailed information: the detail"), std::string::npos);
        EXPECT_NE(text.find("test::WithDetail@7"), std::string::npos) << text;
        EXPECT_EQ(capture.Texts(), (std::vector<std::wstring>{L"an error record", L"message"}));
        fs::remove_all(folder);
    });
}

TEST(Logging, SeverityNames) {
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::ERROR), L"ERROR");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::WARNING), L"WARNING");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::INFO), L"INFO");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::DEBUG), L"DEBUG");
    // A value outside the four severities gives an empty name.
    EXPECT_EQ(orbel::sdk::GetLogTypeString(static_cast<Severity>(7)), L"");
}

// The old callback hears the new one's registration, the new one hears its own removal, and
// neither hears anything else. Swapping callbacks leaves the severity as it was.
TEST(Logging, RemovedCallbackHearsItsRemovalAndTheNewOneNotItsRegistration) {
    orbel::sdk::SetLogSeverity(Severity::INFO);
    std::vector<std::wstring> first;
    std::vector<std::wstring> second;
    orbel::sdk::SetLogCallBack([&](const Severity&, const std::wstring& text) { first.push_back(text); });
    orbel::sdk::SetLogCallBack([&](const Severity&, const std::wstring& text) { second.push_back(text); });
    orbel::sdk::SetLogCallBack(nullptr);
    EXPECT_EQ(first, (std::vector<std::wstring>{L"Log callback function registered"}));
    EXPECT_EQ(second, (std::vector<std::wstring>{L"Log callback function removed"}));
    EXPECT_EQ(orbel::sdk::GetLogSeverity(), Severity::INFO);
}

TEST(Logging, NeverThrows) {
    orbel::sdk::SetLogSeverity(Severity::DEBUG);
    orbel::sdk::SetLogCallBack([](const Severity&, const std::wstring&) { throw std::runtime_error("callback"); });
    // A lone high surrogate has no UTF-8 form, so converting it for the output must fail inside
    // Log.
    const std::wstring unconvertible(1, static_cast<wchar_t>(0xD800));
    EXPECT_NO_THROW(orbel::sdk::Log(Severity::ERROR, L"bad " + unconvertible, __FILE__, __LINE__, ORBEL_FUNCTION));
    EXPECT_NO_THROW(orbel::sdk::Log(static_cast<Severity>(9), L"odd severity", __FILE__, __LINE__, "f"));
    // Removed so that later tests in this process do not meet the throwing callback.
    orbel::sdk::SetLogCallBack(nullptr);
}

TEST(Logging, CallbackCanBeSwappedWhileOtherThreadsLog) {
    orbel::sdk::SetLogSeverity(Severity::DEBUG);
    std::atomic<bool> stop{false};
    std::atomic<long> heard{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            while (!stop) ORBEL_LOG_DEBUG(L"tick");
        });
    }
    // Two hundred swaps race the four writer threads. The count of records heard is only reported,
    // since how many ticks land between a set and a removal varies.
    for (int i = 0; i < 200; ++i) {
        orbel::sdk::SetLogCallBack([&heard](const Severity&, const std::wstring&) { ++heard; });
        orbel::sdk::SetLogCallBack(nullptr);
    }
    // Set before the joins, or the writer threads would never leave their loops.
    stop = true;
    for (auto& w : writers) w.join();
    SUCCEED() << heard.load();
}

}  // namespace
