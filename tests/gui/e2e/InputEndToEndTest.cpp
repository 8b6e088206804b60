// The real program takes input as it happened when it all arrives between two frames, as on
// a busy machine: a click followed at once by a move away still presses its button, and a
// key tapped at once still acts, with the modifiers held when it was pressed (see
// StudioSession for the fixture).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/e2e/StudioSession.h"

namespace {

using orbel::testing::Describe;
using orbel::testing::FindButtons;
using orbel::testing::Eventually;
using orbel::testing::FindRects;
using orbel::testing::kLayout;
using orbel::testing::PointSizePlus;
using orbel::testing::Rect;
using orbel::testing::Screenshot;
namespace theme = orbel::testing::theme;

class InputEndToEndTest : public orbel::testing::StudioSession {
protected:
    // The sensor panel's wide fields, "Sensor IP" and "Sensor Port" first.
    std::vector<Rect> SensorFields() {
        std::vector<Rect> fields;
        for (const Rect& r : FindRects(Capture("01-fields"), kLayout.sensorPanel, theme::kFrame, 8)) {
            if (r.Width() >= 100 && r.Height() >= 10) fields.push_back(r);
        }
        return fields;
    }
};

TEST_F(InputEndToEndTest, AClickFollowedAtOnceByAMoveAwayStillPressesItsButton) {
    WriteSettings();  // point size 2
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    ASSERT_TRUE(StartStreaming("01"));

    // The first frame adds the histogram above the button: it is taken once it holds still.
    std::optional<Rect> plus;
    ASSERT_TRUE(Eventually([&] {
        plus = PointSizePlus(Capture("02-viewer"));
        const std::optional<Rect> again = PointSizePlus(Capture("02-viewer-again"));
        return plus && again && plus->left == again->left && plus->top == again->top;
    })) << "no point-size buttons in the viewer panel";
    constexpr int kClicks = 4;
    for (int i = 0; i < kClicks; ++i) ClickAndMoveAway(*plus);

    EXPECT_TRUE(Eventually([&] { return SavedPointSize() == 2 + kClicks; }))
        << "saved point size " << SavedPointSize().value_or(-1) << "; " << Log();
}

TEST_F(InputEndToEndTest, KeysTappedAtOnceStillActAsPressed) {
    WriteSettings();
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    std::vector<Rect> fields;
    ASSERT_TRUE(Eventually([&] { return (fields = SensorFields()).size() >= 2; })) << Describe(fields);

    // The click selects the field's text, which the typing replaces; a Backspace tapped at
    // once then takes its last digit.
    Click(fields[1]);
    Type("4199");
    SendAtOnce({"key", "BackSpace"});
    Type("8");
    Key("Tab");

    // A click in a text field only places the cursor. Ctrl is held down long enough for a
    // frame to see it; A, Ctrl's release and the new address then come at once: Ctrl+A must
    // select the old address for the typing to replace.
    Click(fields[0]);
    SendAtOnce({"keydown", "ctrl"});
    SendAtOnce({"key", "a", "keyup", "ctrl", "type", "127.0.0.9"});
    Key("Tab");
    MoveAway();
    EXPECT_TRUE(Eventually([&] {
        const std::optional<orbel::studio::gui::ViewerConfigProto> saved = SavedSettings();
        return saved && saved->sensor_port() == 4198 && saved->sensor_ip() == "127.0.0.9";
    })) << "saved port " << (SavedSettings() ? SavedSettings()->sensor_port() : 0) << ", address \""
        << (SavedSettings() ? SavedSettings()->sensor_ip() : "") << "\"; " << Log();
}

// Editing keys typed at once between characters act where they came: after the text typed
// before them, before the text typed after them, each of them, however many reach the
// program between two frames.
TEST_F(InputEndToEndTest, EditingKeysTypedAtOnceActWhereTheyCameBetweenTheCharacters) {
    WriteSettings();
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    std::vector<Rect> fields;
    ASSERT_TRUE(Eventually([&] { return (fields = SensorFields()).size() >= 2; })) << Describe(fields);

    // "127.0.0.1" selected and cleared, then "127.0.0.59" typed and mended to "127.0.0.4"; a
    // key that acted out of its place leaves another address ("27.0.0.59", "127.0.0.54",
    // "1127.0.0.4", "127.0.0.41"). Tab then takes the port field, all of it selected, for
    // the digits typed after it.
    // (xdotool's "type" takes all that follows as its text: the characters go as keys.)
    Click(fields[0]);
    SendAtOnce({"keydown", "ctrl"});
    SendAtOnce({"key", "a", "keyup", "ctrl", "key", "BackSpace", "1", "2", "7", "period", "0", "period", "0", "period",
                "5", "9", "BackSpace", "End", "BackSpace", "4", "Home", "Delete", "1", "Tab", "4", "1", "9", "8",
                "Tab"});
    MoveAway();
    EXPECT_TRUE(Eventually([&] {
        const std::optional<orbel::studio::gui::ViewerConfigProto> saved = SavedSettings();
        return saved && saved->sensor_ip() == "127.0.0.4" && saved->sensor_port() == 4198;
    })) << "saved address \"" << (SavedSettings() ? SavedSettings()->sensor_ip() : "") << "\", port "
        << (SavedSettings() ? SavedSettings()->sensor_port() : 0) << "; " << Log();
}

// A recording folder typed with Polish letters, a CJK one and an emoji: the emoji is refused
// with a word (a field would hold it as U+FFFD), and the folder is made with every other
// letter as typed; the log names the CJK letter, which no font has, and no other.
TEST_F(InputEndToEndTest, AFolderIsMadeUnderTheNameTypedWithoutTheEmojiAFieldCannotHold) {
    WriteSettings();
    ASSERT_TRUE(AddLetterKeys(U"\u00F3\u0141\u0142\u017A\u4E2D\U0001F600"));
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    ASSERT_TRUE(StartStreaming("01"));
    const Screenshot before = Capture("02-recorder");
    const std::vector<Rect> fields = FindRects(before, kLayout.sessionPanel, theme::kFrame, 200);
    ASSERT_EQ(fields.size(), 1u) << Describe(fields);
    const std::string typed = (scratch / "Micha\u0142_\u0141\u00F3d\u017A_\u4E2D_\U0001F600x").string();
    const std::filesystem::path made = scratch / "Micha\u0142_\u0141\u00F3d\u017A_\u4E2D_x";
    Click(fields.front());
    Type(typed);
    // The refusal's toast, at the window's top right over the viewer panel's first rows.
    const Rect toast{1580, 50, 1860, 110};
    EXPECT_TRUE(Eventually([&] { return orbel::testing::CountDifferences(before, Capture("03-toast"), toast) > 1000; }))
        << "no toast";
    MoveAway();
    std::vector<Rect> buttons;
    ASSERT_TRUE(Eventually([&] {
        return (buttons = FindButtons(Capture("03-typed"), kLayout.sessionPanel)).size() == 2;
    })) << Describe(buttons);
    Click(buttons.back());  // "Start recording"
    ASSERT_TRUE(WaitForLog("Sensor recording started")) << Log();
    Click(buttons.back());  // "Stop recording"
    ASSERT_TRUE(WaitForLog("Recording stopped")) << Log();

    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) folders.push_back(entry.path().string());
    EXPECT_EQ(folders, std::vector<std::string>{made.string()});
    const std::string log = Log();
    EXPECT_NE(log.find("U+1F600 was not typed: the text fields hold no emoji or other character beyond U+FFFF"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("which show as \"?\": \u4E2D (U+4E2D)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("(U+0142)"), std::string::npos) << "a Polish letter has no glyph: " << log;
    EXPECT_EQ(log.find("shown as \"?\""), std::string::npos) << "no system font: " << log;
}

}  // namespace
