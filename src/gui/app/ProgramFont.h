// The program's font: ImGui's built-in one, in which every screen of the program is drawn,
// with the Latin Extended-A and -B, Greek and Cyrillic letters of a system font merged in at
// its size (those it has), so that paths and names in Polish, Czech, Turkish, Hungarian,
// Greek or Russian show as written rather than as "?". The built-in font has Latin-1 alone
// and keeps every letter it has; the atlas grows by some 700 letters.
//
// Contract: GUI thread, before the renderer uploads the atlas (its first frame).
#pragma once

#include <imgui.h>

#include <filesystem>
#include <string>

namespace orbel::studio::gui {

// Fills the atlas anew and builds it: the built-in font, merged with the letters of `letters`
// (a TrueType or OpenType file; empty for none). False, with the reason in `why`, when no
// letters were merged (no file, one that cannot be read or is no font ImGui can use): the
// built-in font is there alone.
bool SetUpProgramFont(ImFontAtlas& atlas, const std::filesystem::path& letters, std::string& why);

// The program's font (the first of the current ImGui context's atlas) has a glyph for the
// letter: it shows as written, not as "?". False without a context or a loaded font.
bool ProgramFontShows(unsigned codepoint);

}  // namespace orbel::studio::gui
