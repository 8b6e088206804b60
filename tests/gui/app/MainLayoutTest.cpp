// The main layout's plain geometry: the splitters' clamps, and the timing of the progress bar and
// the toasts. The layout drawn for real is in MainLayoutGlTest.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "app/MainLayout.h"

namespace {

using orbel::studio::gui::AppState;
using orbel::studio::gui::MainLayout;
using orbel::studio::gui::FrameDemand;
using orbel::studio::gui::kNever;

// Each flag that is true leaves one 350-pixel column out of the subtraction, and 48 comes off in
// every case: 1904 − 350 − 350 − 48 = 1156 with both false, 1904 − 48 = 1856 with both true.
TEST(LayoutGeometryTest, ColumnsAndCentreShareTheWidth) {
    EXPECT_FLOAT_EQ(orbel::studio::gui::CentreWidth(1904.0f, false, false), 1904.0f - 350.0f - 350.0f - 48.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::CentreWidth(1904.0f, true, true), 1904.0f - 48.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::CentreWidth(1904.0f, true, false), 1904.0f - 350.0f - 48.0f);

    // The panel's height follows the screen height with a floor of 300: 1064 gives 440, while 700
    // would give less and is raised to 300. The spacer stays 0 at these heights and is 340 only at
    // the taller 1264.
    EXPECT_FLOAT_EQ(orbel::studio::gui::ProcessingPanelHeight(1064.0f), 440.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ProcessingPanelHeight(700.0f), 300.0f) << "never below 300";
    EXPECT_FLOAT_EQ(orbel::studio::gui::LeftColumnSpacer(1064.0f, 440.0f), 0.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::LeftColumnSpacer(700.0f, 300.0f), 0.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::LeftColumnSpacer(1264.0f, 300.0f), 340.0f);
}

// The column's height is the screen's less the root window's padding (16); the panels take
// 310 + 6 + 250 + 6 + the toolbox, the progress bar 6 + 35 below them (the theme's spacing).
TEST(LayoutGeometryTest, TheLeftColumnScrollsOnlyWhereItsPanelsDoNotFit) {
    // One screen per case: the column height handed in, the height the shown tab asks for, and the
    // toolbox height, panels height and scroll flag expected back.
    struct Case {
        const char* screen;
        float column;
        float toolboxNeeded;  // the shown tab's content, as measured
        float toolbox;
        float panels;
        bool scrolls;
    };
    for (const Case& c : {
             // As it always was: the toolbox takes the rest, nothing scrolls, whatever the tab needs.
             Case{"1920 x 1080", 1064.0f, 0.0f, 440.0f, 1012.0f, false},
             Case{"1920 x 1080, a tab of 430", 1064.0f, 430.0f, 440.0f, 1012.0f, false},
             Case{"1920 x 1200, a tab of 430", 1184.0f, 430.0f, 560.0f, 1132.0f, false},
             // A tab longer than the toolbox's share gets its length; the panels scroll.
             Case{"1280 x 720", 704.0f, 0.0f, 300.0f, 663.0f, true},
             Case{"1280 x 720, a tab of 430", 704.0f, 430.0f, 430.0f, 663.0f, true},
             Case{"1366 x 768, a tab of 250", 752.0f, 250.0f, 300.0f, 711.0f, true},
             Case{"1280 x 1024, a tab of 430", 1008.0f, 430.0f, 430.0f, 967.0f, true},
         }) {
        // Spacing is 6 in every case. For 1920 x 1080 the panels take 310 + 6 + 250 + 6 + 440 =
        // 1012, and with the bar's 41 below they fit in 1064. At 704 the toolbox's 300-pixel floor
        // already makes 572 + 300 + 41 = 913 > 704, so the panels get 704 − 41 = 663 and scroll.
        // At 1008 the tab's 430 exceeds the 384 share, so it gets 430, and 1043 > 1008 scrolls.
        const auto plan = orbel::studio::gui::PlanLeftColumn(c.column, c.toolboxNeeded, 6.0f);
        EXPECT_FLOAT_EQ(plan.toolboxHeight, c.toolbox) << c.screen;
        EXPECT_FLOAT_EQ(plan.panelsHeight, c.panels) << c.screen;
        EXPECT_EQ(plan.scrolls, c.scrolls) << c.screen;
    }
}

// The text width is 320 less 32 of padding, and with the icon less its 64 and the gap passed in:
// 216 with the icon, 288 without. A window height is the text height handed in, a flag for the
// icon, and the largest height allowed.
TEST(LayoutGeometryTest, AToastIsAsHighAsItsText) {
    using orbel::studio::gui::ToastWindowHeight;
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastTextWidth(true, 8.0f), 320.0f - 32.0f - 64.0f - 8.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastTextWidth(false, 8.0f), 320.0f - 32.0f);
    // Up to the window's foot the toast is as it always was: 80 high.
    EXPECT_FLOAT_EQ(ToastWindowHeight(26.0f, true, 1000.0f), 80.0f) << "two lines beside the icon";
    // Text up to 64 high keeps the fixed 80, with or without the icon. Above 64 the height becomes
    // text + 32, so 65 jumps to 97. The third argument caps it, as 5000 shows against 600.
    EXPECT_FLOAT_EQ(ToastWindowHeight(13.0f, false, 1000.0f), 80.0f);
    EXPECT_FLOAT_EQ(ToastWindowHeight(52.0f, false, 1000.0f), 80.0f) << "four lines";
    EXPECT_FLOAT_EQ(ToastWindowHeight(64.0f, true, 1000.0f), 80.0f) << "the icon's own height";
    // Beyond it, the text and the padding above and below it.
    EXPECT_FLOAT_EQ(ToastWindowHeight(65.0f, true, 1000.0f), 65.0f + 32.0f) << "five lines";
    EXPECT_FLOAT_EQ(ToastWindowHeight(91.0f, false, 1000.0f), 91.0f + 32.0f) << "seven lines";
    EXPECT_FLOAT_EQ(ToastWindowHeight(5000.0f, true, 600.0f), 600.0f) << "never beyond the screen";
}

// The arguments are show2D, showCamera, cameraAbove, the scale factor 4, the split ratio 0.6, then
// the centre's width and height. With both views shown, the 6-pixel splitter comes out of the
// width before the ratio applies: 0.6 × (1006 − 6) = 600 for the 3D view and 400 for the camera.
// The 3D view keeps 1000 − 224 − 6 − 4 = 766 of the height.
TEST(LayoutGeometryTest, CentreSplitsBetweenTheViews) {
    const auto both = orbel::studio::gui::ComputeCentre(true, true, false, 4.0f, 0.6f, 1006.0f, 1000.0f);
    EXPECT_FLOAT_EQ(both.view2DHeight, 224.0f);
    EXPECT_FLOAT_EQ(both.view3DHeight, 1000.0f - 224.0f - 6.0f - 4.0f);
    EXPECT_FLOAT_EQ(both.view3DWidth, 600.0f);
    EXPECT_FLOAT_EQ(both.cameraWidth, 400.0f);

    // With nothing beside it, the 3D view takes the full width and the height less only the
    // 4-pixel margin.
    const auto alone = orbel::studio::gui::ComputeCentre(false, false, false, 4.0f, 0.6f, 1006.0f, 1000.0f);
    EXPECT_FLOAT_EQ(alone.view2DHeight, 0.0f);
    EXPECT_FLOAT_EQ(alone.view3DHeight, 996.0f);
    EXPECT_FLOAT_EQ(alone.view3DWidth, 1006.0f);
    EXPECT_FLOAT_EQ(alone.cameraWidth, 0.0f);
}

// Each case is one placement of the 2D and camera views, with the row height and widths expected
// back.
TEST(LayoutGeometryTest, EveryPlacementFillsTheCentreAndTheCameraViewKeepsARegion) {
    struct Case {
        bool show2D;
        bool showCamera;
        bool cameraAbove;
        float row;          // the row below the 3D view
        float view3DWidth;  // also the 2D view's width beside a camera view
        float cameraWidth;
    };
    // The 3D view, the splitter (6) below it when there is a row, the row and 4 pixels fill the
    // height; a camera view below with the 2D view hidden takes the whole row.
    for (const Case& c : {Case{true, false, false, 224.0f, 1006.0f, 0.0f}, Case{false, false, false, 0.0f, 1006.0f, 0.0f},
                          Case{true, true, false, 224.0f, 600.0f, 400.0f}, Case{true, true, true, 224.0f, 600.0f, 400.0f},
                          Case{false, true, true, 0.0f, 600.0f, 400.0f}, Case{false, true, false, 224.0f, 1006.0f, 1006.0f}}) {
        // A camera view above with no 2D view sits beside the 3D view: there is no row, yet the
        // widths still split 600 / 400. A camera view below with no 2D view gets the whole row and
        // the full 1006.
        const auto g = orbel::studio::gui::ComputeCentre(c.show2D, c.showCamera, c.cameraAbove, 4.0f, 0.6f, 1006.0f, 1000.0f);
        // Builds a case label from the flags so a failure names the placement that broke.
        const std::string name = std::string(c.show2D ? "2D" : "no 2D") + (c.showCamera ? c.cameraAbove ? ", camera above" : ", camera below" : "");
        EXPECT_FLOAT_EQ(g.bottomRowHeight, c.row) << name;
        EXPECT_FLOAT_EQ(g.view2DHeight, c.show2D ? 224.0f : 0.0f) << name;
        // The splitter's 6 is counted only when a row exists, so every placement must add up to
        // the full 1000.
        EXPECT_FLOAT_EQ(g.view3DHeight + (c.row > 0.0f ? c.row + 6.0f : 0.0f) + 4.0f, 1000.0f) << name;
        EXPECT_FLOAT_EQ(g.view3DWidth, c.view3DWidth) << name;
        EXPECT_FLOAT_EQ(g.cameraWidth, c.cameraWidth) << name;
    }
}

// Each case gives a start value, a drag in pixels and the value expected after the clamp.
TEST(LayoutGeometryTest, SplitterDragsAreClamped) {
    struct Case {
        float start;
        float delta;
        float expected;
    };
    // Dragging down by 100 pixels lowers the scale factor by 1, within [1, 10].
    for (const Case& c : {Case{4.0f, 100.0f, 3.0f}, Case{4.0f, -250.0f, 6.5f}, Case{1.5f, 100.0f, 1.0f},
                          Case{9.5f, -100.0f, 10.0f}}) {
        // The factor is start − delta / 100 inside [1, 10]. So 4 − (−250)/100 = 6.5, while 1.5 − 1
        // = 0.5 is raised to 1 and 9.5 + 1 = 10.5 is cut to 10.
        EXPECT_FLOAT_EQ(orbel::studio::gui::DragScaleFactor(c.start, c.delta), c.expected) << c.start << " " << c.delta;
    }
    // Dragging right by a tenth of the width raises the ratio by 0.1, within [0.2, 0.8].
    for (const Case& c : {Case{0.6f, 100.0f, 0.7f}, Case{0.6f, -100.0f, 0.5f}, Case{0.75f, 100.0f, 0.8f},
                          Case{0.25f, -100.0f, 0.2f}}) {
        // The ratio is start + delta / width inside [0.2, 0.8], as in 0.75 + 0.1 = 0.85 → 0.8.
        // EXPECT_NEAR is used because sums like 0.6 + 0.1 are not exact in float.
        EXPECT_NEAR(orbel::studio::gui::DragSplitRatio(c.start, c.delta, 1000.0f), c.expected, 1e-6f)
            << c.start << " " << c.delta;
    }
    // A zero width returns the starting ratio unchanged.
    EXPECT_FLOAT_EQ(orbel::studio::gui::DragSplitRatio(0.6f, 50.0f, 0.0f), 0.6f) << "no width, no change";
}

TEST(ToastTimingTest, FadesInAndOutAndASecondReplacesTheFirst) {
    // ToastOpacity takes the elapsed time and the duration. It is 0 at the start, 0.5 at 0.15 s,
    // full in the middle, 0.5 again 0.25 s before the end, and 0 past the duration.
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastOpacity(0.0f, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastOpacity(0.15f, 5.0f), 0.5f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastOpacity(2.0f, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastOpacity(4.75f, 5.0f), 0.5f);
    EXPECT_FLOAT_EQ(orbel::studio::gui::ToastOpacity(5.2f, 5.0f), 0.0f);

    AppState state;
    state.SetToast("Sensor started", 1);
    // After 3 of its 5 seconds the first toast is still showing.
    ASSERT_TRUE(state.AdvanceToast(3.0f));
    // The second toast replaces the first, and its elapsed time starts again from 0 rather than
    // continuing from 3.0.
    state.SetToast("Sensor stopped", 0);
    auto second = state.AdvanceToast(0.1f);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "Sensor stopped");
    EXPECT_LT(orbel::studio::gui::ToastOpacity(second->elapsed, second->duration), 1.0f) << "its own fade-in";
    // 0.1 + 4.8 = 4.9 s is still under the 5 s duration. The next 0.2 s takes it to 5.1, past the
    // end, so nothing is returned.
    EXPECT_TRUE(state.AdvanceToast(4.8f)) << "and its full 5 s";
    EXPECT_FALSE(state.AdvanceToast(0.2f));
}

TEST(ProgressTimingTest, ShowsWhileATaskRunsAndHidesThreeSecondsAfter) {
    AppState state;
    bool before = false;
    // The same before variable is handed to every call below.
    const float dt = 0.125f;  // exact in binary: 24 steps make 3 s
    // One step of a running task makes the bar visible and raises its opacity by 1.5 × 0.125 =
    // 0.1875.
    orbel::studio::gui::AdvanceProgressDisplay(state, true, before, dt);
    EXPECT_TRUE(state.progressVisible);
    EXPECT_FLOAT_EQ(state.progressOpacity, 0.1875f) << "fading in at 1.5 per second";
    // Eleven steps in all would give 2.06; the opacity is clamped at 1.
    for (int i = 0; i < 10; ++i) orbel::studio::gui::AdvanceProgressDisplay(state, true, before, dt);
    EXPECT_FLOAT_EQ(state.progressOpacity, 1.0f);
    EXPECT_FALSE(state.progressComplete);

    int hiddenAfter = 0;
    // Counts the steps after the task ends until the call that reports hideNow. The loop stops as
    // soon as the bar is no longer visible, with 40 as an upper bound.
    for (int i = 1; i <= 40 && state.progressVisible; ++i) {
        if (orbel::studio::gui::AdvanceProgressDisplay(state, false, before, dt).hideNow) hiddenAfter = i;
    }
    EXPECT_EQ(hiddenAfter, 24) << "hidden 3 s after the task ended";
    EXPECT_TRUE(state.progressComplete);
    // Once hidden, half a second at 1.5 per second takes the opacity from 1.0 down to 0.25.
    orbel::studio::gui::AdvanceProgressDisplay(state, false, before, 0.5f);
    EXPECT_FLOAT_EQ(state.progressOpacity, 0.25f) << "fading out at 1.5 per second";

    // A progress update without a task shows the bar for a full 3 s again.
    state.progressVisible = true;
    // 23 steps are 2.875 s, still short of the 3 s, so the bar stays; the 24th step reaches 3 s
    // and hides it.
    for (int i = 0; i < 23; ++i) orbel::studio::gui::AdvanceProgressDisplay(state, false, before, dt);
    EXPECT_TRUE(state.progressVisible);
    EXPECT_TRUE(orbel::studio::gui::AdvanceProgressDisplay(state, false, before, dt).hideNow);
}

TEST(LayoutFrameDemandTest, WhatMovesByItselfAsksForFramesAndAStillLayoutForNone) {
    // Its future is never ready while the cases run, so the task slot it fills counts as a running
    // background task.
    std::promise<void> unfinished;
    // Returns a setter that shows a toast and ages it by the given seconds, so one case can check
    // each phase of its fade.
    const auto toastAged = [](float seconds) {
        return [seconds](AppState& s) {
            s.SetToast("Sensor started", 1);
            s.AdvanceToast(seconds);
        };
    };
    struct Case {
        const char* what;
        std::function<void(AppState&)> set;
        FrameDemand expected;
    };
    // The empty FrameDemand is what the first case expects: no animation and kNever as the next
    // change.
    const Case cases[] = {
        {"nothing moves", [](AppState&) {}, {}},
        {"the busy button's spinner", [](AppState& s) { s.busy = true; }, FrameDemand::Animation()},
        {"a toast fading in", toastAged(0.1f), FrameDemand::Animation()},
        {"a toast showing: its fade-out begins at 4.5 s", toastAged(2.0f), FrameDemand::ChangeIn(2.5)},
        {"a toast fading out", toastAged(4.75f), FrameDemand::Animation()},
        {"the progress bar sliding in",
         [](AppState& s) {
             // Visible with opacity below 1 is the bar still rising, so frames are needed every
             // tick.
             s.progressVisible = true;
             s.progressOpacity = 0.5f;
         },
         FrameDemand::Animation()},
        {"the progress bar fading out", [](AppState& s) { s.progressOpacity = 0.5f; }, FrameDemand::Animation()},
        {"the progress bar hides 3 s after its task",
         [](AppState& s) {
             // A completed bar with 1.0 s of its hide timer gone asks for one frame at 3 − 1 = 2.0
             // s.
             s.progressVisible = true;
             s.progressOpacity = 1.0f;
             s.progressComplete = true;
             s.progressHideTimer = 1.0f;
         },
         FrameDemand::ChangeIn(2.0)},
        {"the connection dot pulses", [](AppState& s) { s.connected = true; },
         FrameDemand::ChangeIn(orbel::studio::gui::kPulseStepSeconds)},
        {"a stream runs", [](AppState& s) { s.streaming = true; },
         FrameDemand::ChangeIn(orbel::studio::gui::kWorkerWatchSeconds)},
        {"a replay plays", [](AppState& s) { s.replaying = true; },
         FrameDemand::ChangeIn(orbel::studio::gui::kWorkerWatchSeconds)},
        {"a background task runs",
         [&](AppState& s) { s.tasks[AppState::kProcessingTaskSlot] = unfinished.get_future(); },
         FrameDemand::ChangeIn(orbel::studio::gui::kWorkerWatchSeconds)},
    };
    // Each case starts from a fresh AppState, so nothing carries over from the case before.
    for (const Case& c : cases) {
        AppState state;
        c.set(state);
        const FrameDemand demand = orbel::studio::gui::LayoutFrameDemand(state);
        EXPECT_EQ(demand.animating, c.expected.animating) << c.what;
        // kNever is compared exactly; finite times get a tolerance, since they come from float
        // arithmetic.
        if (c.expected.nextChangeSeconds == kNever) {
            EXPECT_EQ(demand.nextChangeSeconds, kNever) << c.what;
        } else {
            EXPECT_NEAR(demand.nextChangeSeconds, c.expected.nextChangeSeconds, 1e-6) << c.what;
        }
    }
    // Fulfils the promise whose future the last case placed in the task slot.
    unfinished.set_value();
}

}  // namespace
