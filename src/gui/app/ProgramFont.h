// The program's font: ImGui's built-in one, in which every screen of the program is drawn,
// with the Greek and Cyrillic letters of a system font merged in at its size, so that paths
// and names in those scripts show as written rather than as "?". The built-in font has
// Latin-1 alone and keeps every letter it has; the atlas grows by some 400 letters.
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

}  // namespace orbel::studio::gui
