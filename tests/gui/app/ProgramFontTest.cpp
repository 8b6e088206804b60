// The program's font in a headless ImGui frame: a path in Greek and Cyrillic letters shows in
// a field as written, not as "?", while every ASCII letter keeps the built-in font's look;
// without a usable system font the built-in font alone is there.
#include "app/ProgramFont.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "platform/SystemFonts.h"
#include "sessions/ConverterPanel.h"
#include "support/HeadlessImGui.h"

namespace orbel::studio::gui {
namespace {

namespace fs = std::filesystem;

// "/data/Δοκιμή/Проверка": Greek and Cyrillic folder names, six and eight letters.
constexpr const char* kPath =
    "/data/\u0394\u03BF\u03BA\u03B9\u03BC\u03AE/\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430";
constexpr int kForeignLetters = 14;

// The glyphs drawn as the fallback "?" in the frame's draw data: quads whose top-left corner
// samples the atlas where the "?" glyph starts.
int FallbacksDrawn() {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImFontGlyph* question = font->FindGlyph('?');
    int count = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            count += v.uv.x == question->U0 && v.uv.y == question->V0;
        }
    }
    return count;
}

// One frame of the converter panel with the path in its input field.
int FallbacksInTheInputField() {
    ConverterPanel panel;
    panel.SetInputFolder(kPath);
    auto state = std::make_shared<AppState>();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Test");
    panel.DrawConverterPanel(state);
    ImGui::End();
    ImGui::Render();
    return FallbacksDrawn();
}

TEST(ProgramFont, GreekAndCyrillicLettersShowInAFieldAndAsciiKeepsItsLook) {
    const fs::path letters = platform::GreekCyrillicFontFile();
    ASSERT_FALSE(letters.empty()) << "no system font with Greek and Cyrillic letters (scripts/setup installs "
                                     "fonts-dejavu-core)";
    orbel::testing::HeadlessImGui gui;
    ASSERT_EQ(FallbacksInTheInputField(), kForeignLetters) << "the built-in font alone has no such letters";
    const ImFont* plain = ImGui::GetIO().Fonts->Fonts[0];
    const float plainSize = plain->FontSize;
    std::vector<ImFontGlyph> ascii;
    for (ImWchar c = 0x20; c < 0x7F; ++c) ascii.push_back(*plain->FindGlyph(c));

    std::string why;
    ASSERT_TRUE(SetUpProgramFont(*ImGui::GetIO().Fonts, letters, why)) << why;
    EXPECT_EQ(FallbacksInTheInputField(), 0);
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_NE(font->FindGlyphNoFallback(0x0394), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0x0416), nullptr);
    EXPECT_EQ(font->FontSize, plainSize);
    for (const ImFontGlyph& theirs : ascii) {
        const ImFontGlyph* mine = font->FindGlyphNoFallback(static_cast<ImWchar>(theirs.Codepoint));
        ASSERT_NE(mine, nullptr) << theirs.Codepoint;
        EXPECT_EQ(mine->AdvanceX, theirs.AdvanceX) << theirs.Codepoint;
        EXPECT_EQ(mine->X0, theirs.X0) << theirs.Codepoint;
        EXPECT_EQ(mine->Y0, theirs.Y0) << theirs.Codepoint;
        EXPECT_EQ(mine->X1, theirs.X1) << theirs.Codepoint;
        EXPECT_EQ(mine->Y1, theirs.Y1) << theirs.Codepoint;
    }
}

TEST(ProgramFont, WithoutAUsableFontTheBuiltInOneStaysAlone) {
    const fs::path folder = fs::temp_directory_path() / ("orbel-font-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    const struct {
        const char* name;
        fs::path file;
    } cases[] = {
        {"no font found", {}},
        {"a file that is not there", folder / "missing.ttf"},
        {"an empty file", write("empty.ttf", "")},
        {"a picture named .ttf", write("picture.ttf", "\x89PNG\r\n\x1a\n0000000000000000")},
        {"a folder", folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orbel::testing::HeadlessImGui gui;
        std::string why;
        EXPECT_FALSE(SetUpProgramFont(*ImGui::GetIO().Fonts, c.file, why));
        EXPECT_FALSE(why.empty());
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ASSERT_TRUE(atlas.IsBuilt());
        ASSERT_EQ(atlas.Fonts.Size, 1);
        EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback('A'), nullptr);
        EXPECT_EQ(FallbacksInTheInputField(), kForeignLetters);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace orbel::studio::gui
