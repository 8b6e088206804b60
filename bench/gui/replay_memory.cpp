// What the real orbelstudio keeps in memory after it has shown one very large frame. A folder of
// three PLY frames (10,000 points, 4,000,000 points, 10,000 points, with signal, ambient and
// time stamps) is loaded in the Replay tab and stepped through with "<" and ">" as a user
// does; the program's resident memory is read (/proc/<pid>/status) once it has settled after
// each step:
//  - at start, the main window idle;
//  - the first small frame shown: the baseline, what the program needs before the big frame;
//  - the big frame shown;
//  - the next small frame shown;
//  - the small frame again after eight more trips to the big frame and back;
//  - after "Unload session", and 20 s later.
// Each figure is printed beside its difference to the baseline; the aim is that once the big
// frame is no longer shown the program is back within about 100 MB of it. Nothing is asserted:
// resident memory depends on the allocator, the GL driver and the machine.
//
// Run it inside a private network namespace with a display (scripts/bench bench_replay_memory).
// It drives the program as the end-to-end tests do (StudioSession), so it is a one-test gtest
// program; ORBEL_BENCH_BIG_POINTS sets the big frame's point count (default 4,000,000).
// ORBEL_BENCH_HEAPTRACK=<file> runs the program under heaptrack's preload library, writing its
// raw record to <file>, and ends it with SIGKILL after the last step, so that what it still
// held then counts as "leaked":
//   /usr/lib/heaptrack/libexec/heaptrack_interpret < <file> | gzip > held.gz
//   heaptrack_print -f held.gz --print-leaks 1
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/FrameData.h"
#include "gui/e2e/StudioSession.h"
#include "sessions/PlyFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orbel::testing::Eventually;
using orbel::testing::FindButtons;
using orbel::testing::FindRects;
using orbel::testing::kLayout;
using orbel::testing::Rect;
namespace theme = orbel::testing::theme;

constexpr uint32_t kSmallPoints = 10'000;

uint32_t BigPoints() {
    const char* text = std::getenv("ORBEL_BENCH_BIG_POINTS");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 4'000'000;
}

// A frame of points spread over a box 40 m deep, with the per-point channels a converted
// recording carries.
void WriteFrame(const fs::path& path, int32_t number, uint32_t points) {
    orbel::studio::FrameData frame;
    frame.frameNumber = number;
    std::mt19937 random(static_cast<unsigned>(number));
    std::uniform_real_distribution<float> across(-20000.0f, 20000.0f);
    std::uniform_real_distribution<float> depth(1000.0f, 40000.0f);
    frame.xyz.resize(3 * static_cast<size_t>(points));
    frame.signal.resize(points);
    frame.ambient.resize(points);
    frame.timestamps.resize(points);
    for (uint32_t i = 0; i < points; ++i) {
        frame.xyz[3 * i] = depth(random);
        frame.xyz[3 * i + 1] = across(random);
        frame.xyz[3 * i + 2] = across(random) / 8.0f;
        frame.signal[i] = static_cast<float>(i % 4000);
        frame.ambient[i] = static_cast<float>(i % 1000);
        frame.timestamps[i] = 1'000'000u + i;
    }
    orbel::studio::WritePly(path, frame);
}

struct Memory {
    long rssKiB = 0;
    long anonKiB = 0;
};

Memory ReadMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Memory memory;
    for (std::string line; std::getline(status, line);) {
        std::istringstream words(line);
        std::string name;
        long value = 0;
        words >> name >> value;
        if (name == "VmRSS:") memory.rssKiB = value;
        if (name == "RssAnon:") memory.anonKiB = value;
    }
    return memory;
}

class ReplayMemory : public orbel::testing::StudioSession {
protected:
    // The resident memory once it has stopped changing: no move of more than 1 MB for 2 s
    // (a load, an upload and the allocator's own work all end within that), or after 60 s.
    Memory Settled() {
        Memory last = ReadMemory(pid);
        auto stableSince = std::chrono::steady_clock::now();
        const auto deadline = stableSince + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(250ms);
            WaitForFrames(1, 2s);
            const Memory now = ReadMemory(pid);
            if (std::abs(now.rssKiB - last.rssKiB) > 1024) {
                stableSince = std::chrono::steady_clock::now();
            }
            last = now;
            if (std::chrono::steady_clock::now() - stableSince >= 2s) break;
        }
        return last;
    }

    // The replay panel's buttons: "Load session" (and "Unload session" beside it) first, the
    // row "<", "Play", "Reset", ">" last.
    std::vector<Rect> ReplayButtons(const std::string& shotName) {
        std::vector<Rect> buttons;
        Eventually([&] {
            buttons = FindButtons(Capture(shotName), kLayout.sessionPanel, 12);
            return buttons.size() >= 5;
        });
        return buttons;
    }

    void Row(const char* what, const Memory& memory, const std::optional<Memory>& baseline) {
        std::printf("%-46s %9.1f MB %9.1f MB", what, memory.rssKiB / 1024.0, memory.anonKiB / 1024.0);
        if (baseline) {
            std::printf(" %+10.1f MB", (memory.rssKiB - baseline->rssKiB) / 1024.0);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
};

TEST_F(ReplayMemory, StepsThroughAVeryLargeFrame) {
    const fs::path session = scratch / "ply-session";
    fs::create_directories(session);
    const uint32_t big = BigPoints();
    WriteFrame(session / "frame_00000001.ply", 1, kSmallPoints);
    WriteFrame(session / "frame_00000002.ply", 2, big);
    WriteFrame(session / "frame_00000003.ply", 3, kSmallPoints);

    WriteSettings();
    const char* heaptrack = std::getenv("ORBEL_BENCH_HEAPTRACK");
    if (heaptrack != nullptr) {
        StartStudio({"LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so",
                     std::string("DUMP_HEAPTRACK_OUTPUT=") + heaptrack});
    } else {
        StartStudio();
    }
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    std::printf("\nResident memory of orbelstudio (frames of %u and %u points)\n", kSmallPoints, big);
    std::printf("%-46s %12s %12s %13s\n", "", "VmRSS", "RssAnon", "VmRSS - base");
    Row("at start", Settled(), std::nullopt);

    std::vector<Rect> tabs;
    ASSERT_TRUE(Eventually([&] {
        return (tabs = FindRects(Capture("01-start"), kLayout.sessionPanel, theme::kTab, 20)).size() == 2;
    }));
    Click(tabs.front());  // "Replay"
    MoveAway();
    std::vector<Rect> buttons = ReplayButtons("02-replay");
    ASSERT_GE(buttons.size(), 5u);
    const std::vector<Rect> fields = FindRects(Capture("02-replay"), kLayout.sessionPanel, theme::kFrame, 200);
    ASSERT_FALSE(fields.empty());
    Click(fields.front());
    Type(session.string());
    MoveAway();
    ClickOpeningDialog(buttons.front());
    const std::optional<unsigned long> chooser = WaitForWindow("Select Folder");
    ASSERT_TRUE(chooser) << "no file chooser";
    KeyIn(*chooser, "ctrl+l");
    TypeIn(*chooser, session.string());
    KeyIn(*chooser, "alt+s");
    ASSERT_TRUE(Eventually([&] { return !FindWindow("Select Folder"); })) << "the file chooser stayed open";
    MoveAway();
    ASSERT_TRUE(WaitForLog("Frames arriving: frame 1")) << Log();
    const Memory baseline = Settled();
    Row("first small frame shown (baseline)", baseline, baseline);

    // "Load session" and "Unload session" share the first row; the step buttons are the last.
    buttons = ReplayButtons("03-loaded");
    ASSERT_GE(buttons.size(), 6u);
    const Rect unload = buttons[1];
    std::vector<Rect> row(buttons.end() - 4, buttons.end());
    std::sort(row.begin(), row.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
    const Rect previous = row.front();
    const Rect next = row.back();

    Click(next);
    MoveAway();
    Row("big frame shown", Settled(), baseline);
    Click(next);
    MoveAway();
    Row("next small frame shown", Settled(), baseline);
    for (int trip = 0; trip < 8; ++trip) {
        Click(previous);
        MoveAway();
        Settled();
        Click(next);
        MoveAway();
        Settled();
    }
    Row("small frame after 8 more trips to the big one", Settled(), baseline);
    Click(unload);
    MoveAway();
    Row("after \"Unload session\"", Settled(), baseline);
    std::this_thread::sleep_for(20s);
    Row("20 s later", Settled(), baseline);
    Capture("04-end");
    if (heaptrack != nullptr) {
        kill(pid, SIGKILL);
        return;
    }
    EXPECT_EQ(CloseStudio(), 0);
}

}  // namespace
