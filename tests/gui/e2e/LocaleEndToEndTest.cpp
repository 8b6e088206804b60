// The real program on a desktop whose locale writes numbers with a decimal comma (German),
// as a user there runs it (see StudioSession for the fixture): the 3D view draws the live
// cloud, and the CSV files it converts are, byte for byte, those the same conversion writes
// in the C locale.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <orbel/emulator/PointCloudGenerator.h>

#include "gui/e2e/StudioSession.h"
#include "sessions/Converters.h"
#include "support/DecimalCommaLocale.h"

namespace {

namespace fs = std::filesystem;
namespace emu = orbel::emulator;
using orbel::testing::CountDifferences;
using orbel::testing::Describe;
using orbel::testing::Eventually;
using orbel::testing::FindButtons;
using orbel::testing::FindRects;
using orbel::testing::kLayout;
using orbel::testing::Rect;
using orbel::testing::Rgb;
namespace theme = orbel::testing::theme;

constexpr int kCloudPixels = 5000;  // pixels of the 3D view that a frame changes, at the least
constexpr Rgb kPopup{20, 20, 23};   // the background of an open combo's list

// A recorded session of two frames as the recorder lays it out: each QPC file the emulator's
// 56 line payloads of one frame, back to back.
void WriteSession(const fs::path& session) {
    const emu::PointCloudGenerator generator(192, emu::PointType::Extended);
    fs::create_directories(session / "frames_qpc");
    for (const uint32_t frame : {41u, 42u}) {
        std::ofstream out(session / "frames_qpc" / ("frame_000000" + std::to_string(frame) + ".qpc"),
                          std::ios::binary);
        for (uint8_t line = 0; line < emu::kLinesPerFrame; ++line) {
            const std::vector<uint8_t> payload = generator.MakeLine({frame, line});
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        }
    }
}

// The first line in which two texts differ, as "expected | written"; empty when they are equal.
std::string FirstDifference(const std::string& expected, const std::string& written) {
    std::istringstream a(expected);
    std::istringstream b(written);
    std::string lineA;
    std::string lineB;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) return "";
        if (moreA != moreB || lineA != lineB) {
            return "line " + std::to_string(line) + ": " + (moreA ? lineA : "(end)") + " | " +
                   (moreB ? lineB : "(end)");
        }
    }
}

class LocaleEndToEndTest : public orbel::testing::StudioSession {};

TEST_F(LocaleEndToEndTest, ADecimalCommaDesktopDrawsTheCloudAndConvertsAsTheCLocaleDoes) {
    ORBEL_DECIMAL_COMMA_LOCALE_OR_SKIP(german);
    const fs::path session = scratch / "session";
    const fs::path converted = scratch / "converted";
    const fs::path reference = scratch / "reference";
    WriteSession(session);
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "the reference is the C locale's";
    ASSERT_EQ(orbel::studio::ConvertFolder(std::make_shared<std::atomic<bool>>(false), session, reference,
                                           orbel::studio::FileType::Csv, {})
                  .converted,
              2u);

    WriteSettings();
    StartStudio({"LOCPATH=" + german.folder.string(), "LC_ALL=" + german.name, "LANG=" + german.name});
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    const orbel::testing::Screenshot empty = Capture("00-empty");
    ASSERT_TRUE(StartStreaming("01"));
    EXPECT_TRUE(Eventually(
        [&] { return CountDifferences(empty, Capture("02-streaming"), kLayout.view3D) > kCloudPixels; }))
        << "the 3D view shows no cloud\n" << Log();
    EXPECT_FALSE(LogHas("Shader")) << Log();

    // Converter tab: the session in, a folder out, "CSV" (the third format) from the combo
    // below the two fields, then "Start conversion".
    const std::vector<Rect> fields = FindRects(Capture("03-converter"), kLayout.toolboxPanel, theme::kFrame, 200);
    ASSERT_EQ(fields.size(), 2u) << Describe(fields);
    for (const auto& [field, text] : {std::pair{fields[0], session}, std::pair{fields[1], converted}}) {
        Click(field);
        Type(text.string());
        MoveAway();
    }
    const Rect& toolbox = kLayout.toolboxPanel;
    const Rect below{toolbox.left, fields[1].bottom, toolbox.right, toolbox.bottom};
    std::vector<Rect> combo = FindRects(Capture("04-folders-typed"), below, theme::kFrame, 60);
    ASSERT_FALSE(combo.empty());
    Click(combo.front());
    std::vector<Rect> list;
    ASSERT_TRUE(Eventually([&] {
        list = FindRects(Capture("05-formats"), kLayout.toolboxPanel, kPopup, 60);
        return !list.empty() && list.front().Height() > 40;
    })) << Describe(list);
    // Three rows of equal height within the list's padding: "PLY", "PCD", "CSV".
    const Rect& rows = list.front();
    Click(rows.left + 20, rows.top + (rows.Height() * 5) / 6);
    MoveAway();
    std::vector<Rect> buttons;
    ASSERT_TRUE(Eventually([&] {
        return (buttons = FindButtons(Capture("06-csv-chosen"), kLayout.toolboxPanel, 40)).size() == 3;
    })) << Describe(buttons);
    Click(buttons.back());
    MoveAway();
    ASSERT_TRUE(WaitForLog("Conversion completed")) << Log();

    const fs::path written = converted / "frames_csv";
    std::size_t compared = 0;
    for (const fs::directory_entry& expected : fs::directory_iterator(reference / "frames_csv")) {
        const fs::path file = written / expected.path().filename();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(FirstDifference(orbel::testing::ReadFile(expected.path()), orbel::testing::ReadFile(file)), "")
            << file;
        ++compared;
    }
    EXPECT_EQ(compared, 2u);
    EXPECT_EQ(CloseStudio(), 0);
}

}  // namespace
