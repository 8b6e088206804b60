// The program's font in a headless ImGui frame: a path in Latin Extended, Greek and Cyrillic
// letters shows in a field as written, not as "?", while every ASCII letter keeps the built-in
// font's look; without a usable system font the built-in font alone is there.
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

// "/data/Δοκιμή/Проверка/Michał_Łódź_Dvořák_İş_ő": Greek and Cyrillic folder names, six and
// eight letters, and a Polish, Czech, Turkish and Hungarian one with seven letters of Latin
// Extended-A (ó and á are Latin-1's).
constexpr const char* kPath =
    "/data/\u0394\u03BF\u03BA\u03B9\u03BC\u03AE/\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430/"
    "Micha\u0142_\u0141\u00F3d\u017A_Dvo\u0159\u00E1k_\u0130\u015F_\u0151";
constexpr int kForeignLetters = 21;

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

TEST(ProgramFont, LatinExtendedGreekAndCyrillicLettersShowInAFieldAndAsciiKeepsItsLook) {
    const fs::path letters = platform::ExtraLettersFontFile();
    ASSERT_FALSE(letters.empty()) << "no system font with such letters (scripts/setup installs fonts-dejavu-core)";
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
    for (const unsigned shown : {0x0142u, 0x0130u, 0x0394u, 0x0416u}) {
        EXPECT_TRUE(ProgramFontShows(shown)) << shown;
    }
    EXPECT_FALSE(ProgramFontShows(0x4E2D));  // no CJK letters in such a font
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
