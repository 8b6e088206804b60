// What reaches a text field from the keyboard and the clipboard: a character the field would
// keep as U+FFFD or drop (beyond U+FFFF, the private use area) is refused with a notice and a
// warning, whatever else is typed goes on as it is, and letters without a glyph are named in
// the log once. Through the converter panel's output field (the folder a conversion makes),
// typed and pasted as the program's GLFW and clipboard layers pass them to ImGui.
#include "app/FieldLetters.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "gui/app/ProgramLogCapture.h"
#include "sessions/ConverterPanel.h"
#include "support/HeadlessImGui.h"

namespace orbel::studio::gui {
namespace {

using Level = spdlog::level::level_enum;

// A font with every letter but these CJK ones.
bool ShownButCjk(unsigned codepoint) { return codepoint < 0x4E00 || codepoint > 0x9FFF; }

TEST(FieldLettersTest, WhatAFieldCannotHoldIsRefusedWithANotice) {
    struct Case {
        const char* what;
        unsigned typed;
        bool passes;
        const char* notice;  // none when null
    };
    const Case cases[] = {
        {"a letter", 'a', true, nullptr},
        {"a Latin Extended letter", 0x0142, true, nullptr},
        {"the last of the 16-bit letters", 0xFFFF, true, nullptr},
        {"an emoji", 0x1F600,
         false, "U+1F600 was not typed: the text fields hold no emoji or other character beyond U+FFFF"},
        {"the first beyond U+FFFF", 0x10000, false,
         "U+10000 was not typed: the text fields hold no emoji or other character beyond U+FFFF"},
        {"a private use letter", 0xE000, false,
         "U+E000 was not typed: the text fields hold no character of the private use area (U+E000 to U+F8FF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orbel::testing::ProgramLogCapture log;
        FieldLetters letters(ShownButCjk);
        EXPECT_EQ(letters.Typed(c.typed), c.passes);
        const std::optional<std::string> notice = letters.TakeNotice();
        EXPECT_EQ(notice.value_or("(none)"), c.notice != nullptr ? c.notice : "(none)");
        EXPECT_FALSE(letters.TakeNotice()) << "a notice is given once";
        if (c.notice != nullptr) {
            EXPECT_TRUE(log.Contains(c.notice, Level::warn));
        }
    }
}

TEST(FieldLettersTest, PastedTextIsTakenWholeOrRefusedWhole) {
    orbel::testing::ProgramLogCapture log;
    FieldLetters letters(ShownButCjk);
    EXPECT_TRUE(letters.Pasted("/data/Micha\u0142"));
    EXPECT_FALSE(letters.TakeNotice());
    EXPECT_FALSE(letters.Pasted("/data/x\U0001F600"));
    EXPECT_EQ(letters.TakeNotice().value_or(""),
              "The clipboard's text was not pasted: it holds U+1F600, and the text fields hold no emoji or other "
              "character beyond U+FFFF");
    EXPECT_FALSE(letters.Pasted("/data/\xFF"));
    EXPECT_EQ(letters.TakeNotice().value_or(""), "The clipboard's text was not pasted: it is not UTF-8");
}

// Each letter no font has is named once, whether typed or pasted, and no other letter is.
TEST(FieldLettersTest, TheLogNamesEachLetterWithoutAGlyphOnce) {
    orbel::testing::ProgramLogCapture log;
    FieldLetters letters(ShownButCjk);
    for (const unsigned c : {0x4E2Du, unsigned{'a'}, 0x0142u, 0x4E2Du}) EXPECT_TRUE(letters.Typed(c));
    EXPECT_TRUE(letters.Pasted("\u4E2D\u6587\u0394"));
    std::vector<std::string> named;
    for (const auto& record : log.Records()) {
        if (record.text.find("show as") != std::string::npos) named.push_back(record.text);
    }
    EXPECT_EQ(named, (std::vector<std::string>{
                         "No font of the program has these letters, which show as \"?\": \u4E2D (U+4E2D)",
                         "No font of the program has these letters, which show as \"?\": \u6587 (U+6587)"}));
    EXPECT_FALSE(letters.TakeNotice());
}

// The clipboard the GLFW backend would give: a text of the test's.
struct Clipboard {
    std::string text;
    std::string copied;
};

TEST(FieldLettersTest, AFolderTypedAndPastedWithAnEmojiKeepsEveryOtherLetterAndNoReplacement) {
    orbel::testing::ProgramLogCapture log;
    orbel::testing::HeadlessImGui gui;
    ImGuiIO& io = ImGui::GetIO();
    constexpr int kV = 1;
    io.KeyMap[ImGuiKey_V] = kV;
    Clipboard clipboard{"/b\U0001F600", ""};
    io.ClipboardUserData = &clipboard;
    io.GetClipboardTextFn = [](void* data) {
        return static_cast<const char*>(static_cast<Clipboard*>(data)->text.c_str());
    };
    io.SetClipboardTextFn = [](void* data, const char* text) { static_cast<Clipboard*>(data)->copied = text; };
    FieldLetters letters(ShownButCjk);
    FieldLetters::GuardClipboard(io, letters);

    ConverterPanel panel;
    auto state = std::make_shared<AppState>();
    ImGuiID field = 0;
    const auto draw = [&] {
        ImGui::PushID(&panel);
        field = ImGui::GetID("##output");
        ImGui::PopID();
        panel.DrawConverterPanel(state);
    };
    // The output field, found down the panel; a click gives it the keyboard.
    float y = 0.0f;
    for (; y < 400.0f; y += 2.0f) {
        gui.MoveMouse(ImVec2(100.0f, y));
        gui.Frame(draw);
        if (GImGui->HoveredId == field) break;
    }
    ASSERT_LT(y, 400.0f) << "no output field";
    gui.Click(ImVec2(100.0f, y), draw);

    const auto type = [&](const std::u32string& text) {
        for (const char32_t c : text) {
            if (letters.Typed(static_cast<unsigned>(c))) io.AddInputCharacter(static_cast<unsigned>(c));
            gui.Frame(draw);
        }
    };
    const auto paste = [&] {  // Ctrl+V
        io.KeyCtrl = true;
        io.KeysDown[kV] = true;
        gui.Frame(draw);
        io.KeysDown[kV] = false;
        io.KeyCtrl = false;
        gui.Frame(draw);
    };
    type(U"/data/Micha\u0142_\U0001F600x");
    EXPECT_TRUE(letters.TakeNotice());
    paste();  // refused whole, the field as it was
    EXPECT_TRUE(letters.TakeNotice());
    clipboard.text = "/c";
    paste();
    EXPECT_EQ(panel.OutputFolder(), "/data/Micha\u0142_x/c");
}

}  // namespace
}  // namespace orbel::studio::gui
