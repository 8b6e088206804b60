// The built-in font with a system font's Latin Extended, Greek and Cyrillic letters merged in
// (ImFontConfig's MergeMode). The file is read and checked here: ImGui asserts on data that is not a font.
#include "app/ProgramFont.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/WholeFile.h"

namespace orbel::studio::gui {
namespace {

// Latin Extended-A and -B, Greek and Coptic, Cyrillic and its supplement; the atlas takes of
// them what the font has. Read by the atlas whenever it builds.
constexpr ImWchar kExtraLetters[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0};

uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A TrueType or OpenType file whose table directory and tables lie within it: the font
// reader behind ImGui trusts both and would read beyond a file cut short.
bool LooksLikeAFont(std::string_view bytes) {
    if (bytes.size() < 12) {
        return false;
    }
    const std::string_view tag = bytes.substr(0, 4);
    if (tag != std::string_view("\0\1\0\0", 4) && tag != "true" && tag != "OTTO") {
        return false;
    }
    const std::size_t tables = BigEndian(bytes, 4, 2);
    if (tables == 0 || 12 + 16 * tables > bytes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        const uint64_t offset = BigEndian(bytes, record + 8, 4);
        const uint64_t length = BigEndian(bytes, record + 12, 4);
        if (offset + length > bytes.size()) {
            return false;
        }
    }
    return true;
}

bool BuiltInAlone(ImFontAtlas& atlas, std::string& why, std::string reason) {
    atlas.Clear();
    atlas.AddFontDefault();
    atlas.Build();
    why = std::move(reason);
    return false;
}

}  // namespace

bool SetUpProgramFont(ImFontAtlas& atlas, const std::filesystem::path& letters, std::string& why) {
    if (letters.empty()) {
        return BuiltInAlone(atlas, why, "no system font with such letters was found");
    }
    std::string failure;
    const std::optional<std::string> bytes = platform::ReadRegularFile(letters, failure);
    if (!bytes) {
        return BuiltInAlone(atlas, why, "the font " + letters.string() + " cannot be read: " + failure);
    }
    if (!LooksLikeAFont(*bytes)) {
        return BuiltInAlone(atlas, why, letters.string() + " is not a font");
    }

    atlas.Clear();
    atlas.AddFontDefault();
    const float size = atlas.ConfigData.back().SizePixels;
    ImFontConfig merged;
    merged.MergeMode = true;
    // Whole pixels and no oversampling, as the built-in font is drawn: sharp at its small size,
    // and a small atlas.
    merged.PixelSnapH = true;
    merged.OversampleH = 1;
    merged.OversampleV = 1;
    // The atlas owns what it is given and frees it with ImGui's allocator.
    void* data = ImGui::MemAlloc(bytes->size());
    std::memcpy(data, bytes->data(), bytes->size());
    atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()), size, &merged, kExtraLetters);
    if (!atlas.Build()) {
        return BuiltInAlone(atlas, why, letters.string() + " is not a font ImGui can read");
    }
    return true;
}

bool ProgramFontShows(unsigned codepoint) {
    if (ImGui::GetCurrentContext() == nullptr || codepoint > IM_UNICODE_CODEPOINT_MAX) {
        return false;
    }
    // Not IsBuilt: a renderer may drop the atlas's pixels once it has them; the glyphs stay.
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || atlas->Fonts.Size == 0 || !atlas->Fonts[0]->IsLoaded()) {
        return false;
    }
    return atlas->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr;
}

}  // namespace orbel::studio::gui
