// The real program on a laptop's screen (see StudioSession for the fixture), maximised there as
// a user has it: the left column does not fit, so the user turns the mouse wheel over it until
// it stops, fills in the Converter's fields and presses "Start conversion", then shows the
// Colorizer, scrolls again to its last field (the sync file) and presses "Start colorization".
// Both run to their end. One screen also runs in a desktop locale with a decimal comma.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gui/e2e/StudioSession.h"
#include "gui/sessions/ColorizationSession.h"
#include "support/DecimalCommaLocale.h"

namespace {

namespace fs = std::filesystem;
using orbel::testing::CountDifferences;
using orbel::testing::Describe;
using orbel::testing::Eventually;
using orbel::testing::FindButtons;
using orbel::testing::FindRects;
using orbel::testing::Rect;
using orbel::testing::ScreenSize;
using orbel::testing::Screenshot;
namespace theme = orbel::testing::theme;

struct Laptop {
    const char* name;
    ScreenSize screen;
    bool decimalComma;  // a German desktop
};
void PrintTo(const Laptop& laptop, std::ostream* os) { *os << laptop.name; }

class LaptopScreenEndToEndTest : public orbel::testing::StudioSession, public ::testing::WithParamInterface<Laptop> {
protected:
    LaptopScreenEndToEndTest() : StudioSession(GetParam().screen) {}

    int Width() const { return GetParam().screen.width; }
    int Height() const { return GetParam().screen.height; }
    // The left column from the root window's padding down; its panels end above the
    // progress bar (35 high, one spacing above it).
    Rect Column() const { return {8, 8, 358, Height() - 8}; }
    Rect Panels() const { return {8, 8, 358, Height() - 8 - 35 - 6}; }

    // The mouse wheel turned over the column, a notch at a time, until the column no longer
    // moves. The pointer rests away from the column between the notches, so that nothing in
    // it shows hovered.
    void ScrollColumnToItsEnd(const std::string& step) {
        Screenshot before = Capture(step + "-scroll");
        for (int notch = 0; notch < 30; ++notch) {
            MoveTo(Column().CentreX(), Panels().CentreY());
            const std::optional<uint64_t> mark = FrameMark();
            ASSERT_EQ(orbel::testing::RunTool({"xdotool", "click", "5"}), 0);
            ASSERT_TRUE(WaitForFramesAfter(mark));
            MoveTo(restPlace_.first, restPlace_.second);
            Screenshot after = Capture(step + "-scroll");
            if (CountDifferences(before, after, Column()) == 0) return;
            before = std::move(after);
        }
        FAIL() << "the column kept moving";
    }

    // The toolbox's tab bar: the lowest selected tab in the column (the session panel's,
    // higher up, may be in view too) and the row it stands on.
    std::optional<Rect> ToolboxTabRow(const Screenshot& shot) const {
        const std::vector<Rect> selected = FindRects(shot, Panels(), theme::kTabActive, 20);
        if (selected.empty()) return std::nullopt;
        const Rect& tab = selected.back();
        return Rect{Panels().left, tab.top, Panels().right, tab.bottom};
    }

    // Below the toolbox's tabs: its fields (wide, in the text fields' colour) and its
    // enabled buttons, top to bottom.
    struct Toolbox {
        Rect tabRow;
        std::vector<Rect> fields;
        std::vector<Rect> buttons;
    };
    std::optional<Toolbox> FindToolbox(const std::string& shotName) {
        const Screenshot shot = Capture(shotName);
        const std::optional<Rect> row = ToolboxTabRow(shot);
        if (!row) return std::nullopt;
        const Rect below{Panels().left, row->bottom, Panels().right, Panels().bottom};
        return Toolbox{*row, FindRects(shot, below, theme::kFrame, 200), FindButtons(shot, below, 40)};
    }

    std::pair<int, int> restPlace_;

    void TypeInto(const Rect& field, const std::string& text) {
        Click(field);
        Type(text);
        MoveAway();
    }
};

TEST_P(LaptopScreenEndToEndTest, EveryToolboxButtonCanBeReachedAndUsed) {
    std::vector<std::string> environment;
    std::optional<orbel::testing::CompiledLocale> german;
    if (GetParam().decimalComma) {
        std::string why;
        german = orbel::testing::DecimalCommaLocale(why);
        if (!german) GTEST_SKIP() << "no decimal-comma locale: " << why;
        environment = {"LOCPATH=" + german->folder.string(), "LC_ALL=" + german->name, "LANG=" + german->name};
    }
    // A recorded frame with its camera image, the alignment, and a sync file that pairs them.
    orbel::testing::ColorizationSession session(scratch / "session");
    session.AddFrame(1, 1'000'000);
    session.AddImage(1, 1'000'000, 60);
    const fs::path pairs = scratch / "pairs.txt";
    std::ofstream(pairs) << "frame image\n1 1\n";
    const fs::path converted = scratch / "converted";

    // Resting on the right column's separator: nothing of the left column shows hovered.
    restPlace_ = {Width() - 8 - 350 - 8 - 4, Height() / 2};
    RestAt(restPlace_.first, restPlace_.second);
    WriteSettings();
    StartStudio(environment);
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    ASSERT_TRUE(LogHas("Main window ready (" + std::to_string(Width()) + " x " + std::to_string(Height()) + ")"))
        << Log();
    MoveAway();

    // Converter (the toolbox's first tab): the session in, a folder out, "Start conversion".
    ScrollColumnToItsEnd("01-converter");
    if (HasFatalFailure()) return;
    std::optional<Toolbox> toolbox = FindToolbox("02-converter-at-the-end");
    ASSERT_TRUE(toolbox) << "no toolbox in view";
    ASSERT_EQ(toolbox->fields.size(), 2u) << Describe(toolbox->fields);
    TypeInto(toolbox->fields[0], session.clouds.parent_path().string());
    TypeInto(toolbox->fields[1], converted.string());
    ASSERT_TRUE(Eventually([&] {
        toolbox = FindToolbox("03-folders-typed");
        return toolbox && toolbox->buttons.size() == 3;
    })) << "\"Start conversion\" is not there to press: " << (toolbox ? Describe(toolbox->buttons) : "no toolbox");
    ASSERT_GT(toolbox->buttons.back().top, toolbox->fields.back().bottom);
    Click(toolbox->buttons.back());
    MoveAway();
    ASSERT_TRUE(WaitForLog("Conversion completed successfully")) << Log();
    EXPECT_TRUE(fs::exists(converted / "frames_ply" / "frame_00000001.ply"));

    // Colorizer: its tab (the other one on the toolbox's row), scrolled to its end again, and
    // every field filled, the sync file last.
    std::vector<Rect> tabs = FindRects(Capture("04-tabs"), toolbox->tabRow, theme::kTab, 20);
    ASSERT_EQ(tabs.size(), 1u) << Describe(tabs);
    Click(tabs.front());
    MoveAway();
    ScrollColumnToItsEnd("05-colorizer");
    if (HasFatalFailure()) return;
    toolbox = FindToolbox("06-colorizer-at-the-end");
    ASSERT_TRUE(toolbox) << "no toolbox in view";
    ASSERT_EQ(toolbox->fields.size(), 5u) << "point clouds, images, QEXT, output, sync: " << Describe(toolbox->fields);
    const std::string texts[] = {session.clouds.string(), session.images.string(), session.qext.string(),
                                 session.output.string(), pairs.string()};
    for (std::size_t i = 0; i < 5; ++i) TypeInto(toolbox->fields[i], texts[i]);
    ASSERT_TRUE(Eventually([&] {
        toolbox = FindToolbox("07-paths-typed");
        return toolbox && toolbox->buttons.size() == 6;
    })) << "\"Start colorization\" is not there to press: " << (toolbox ? Describe(toolbox->buttons) : "no toolbox");
    ASSERT_GT(toolbox->buttons.back().top, toolbox->fields.back().bottom);
    Click(toolbox->buttons.back());
    MoveAway();
    ASSERT_TRUE(WaitForLog("Sync colorization completed: 1 frame coloured")) << Log();

    EXPECT_EQ(CloseStudio(), 0);
    const std::string log = Log();
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Screens, LaptopScreenEndToEndTest,
                         ::testing::Values(Laptop{"1280x720", {1280, 720}, false},
                                           Laptop{"1366x768_German", {1366, 768}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
