// Font files the system provides, for the letters ImGui's built-in font lacks.
//
// Stateless; any thread.
#pragma once

#include <filesystem>

namespace orbel::studio::platform {

// A font file with the Latin Extended, Greek and Cyrillic letters: the first there of, on
// Linux, DejaVu Sans (Debian's fonts-dejavu-core), Liberation Sans and FreeSans; on Windows,
// Segoe UI and Arial of the Fonts folder. Empty when none is there.
std::filesystem::path ExtraLettersFontFile();

}  // namespace orbel::studio::platform
