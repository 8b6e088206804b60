// The shared GUI pieces: image decoding and textures, the theme, the custom widgets, and the
// small file-name helpers (Dear ImGui 1.86, OpenGL through libepoxy, stb_image).
#include "app/GuiUtilities.h"

#include <epoxy/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "app/AppState.h"
#include "app/FieldLetters.h"
#include "app/Logging.h"
#include "platform/ExecutablePath.h"

namespace orbel::studio::gui {
// Leaves the image empty and invalid when there are no bytes or more than stb_image's int length
// can count. Asking for 4 channels makes stb return RGBA whatever the source holds, so `channels`
// only receives the source's own count and is not read afterwards.
DecodedImage::DecodedImage(PngBytes png) {
    if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return;
    }
    int channels = 0;
    pixels_ = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width_, &height_, &channels, 4);
    // A failed decode resets the sizes, so an invalid image always reports 0 by 0 whatever stb
    // wrote into them.
    if (pixels_ == nullptr) {
        width_ = 0;
        height_ = 0;
    }
}

// stbi_image_free is the release matching stb's loader; a moved-from or invalid image holds null
// and frees nothing.
DecodedImage::~DecodedImage() {
    if (pixels_ != nullptr) {
        stbi_image_free(pixels_);
    }
}

// The source is left as a default, invalid image, so its destructor frees nothing and only this
// object owns the pixels.
DecodedImage::DecodedImage(DecodedImage&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::exchange(other.pixels_, nullptr)) {}

// The self-check matters: on self-move the pixels would be freed and then the freed pointer taken
// back. The old pixels are freed before the new ones are taken.
DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
    if (this != &other) {
        if (pixels_ != nullptr) {
            stbi_image_free(pixels_);
        }
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        pixels_ = std::exchange(other.pixels_, nullptr);
    }
    return *this;
}

// The new texture is left bound to GL_TEXTURE_2D, which LoadTextureFromMemory relies on when it
// builds mipmaps.
unsigned CreateTexture(const DecodedImage& image) {
    if (!image.Valid()) {
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The rows are tightly packed RGBA. An alignment of 1 reads them byte for byte, and the
    // setting stays in the context after the call.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.Width(), image.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.Pixels());
    return texture;
}

// A null pointer becomes empty bytes, so it yields an invalid image and texture 0.
unsigned LoadTextureFromMemory(const unsigned char* bytes, std::size_t length) {
    const DecodedImage image(bytes == nullptr ? PngBytes{} : PngBytes{bytes, length});
    const unsigned texture = CreateTexture(image);
    // glGenerateMipmap acts on the texture CreateTexture left bound. It runs only when a texture
    // was made, so a failed decode never touches OpenGL.
    if (texture != 0) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    return texture;
}

// A function-local static, built on first use and destroyed at exit, after the context is gone;
// hence DeleteTextures.
Resources& Resources::Instance() {
    static Resources instance;
    return instance;
}

// The load factor is checked before being set, so it is only changed when it differs from 1.0.
unsigned Resources::CachedTexture(std::unordered_map<int, unsigned>& cache, int key, PngBytes png) {
    if (cache.max_load_factor() != 1.0f) {
        cache.max_load_factor(1.0f);
    }
    // A cached 0 counts as found, so an image that failed to decode is not retried until
    // DeleteTextures empties the cache.
    if (const auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    // A key without a picture is remembered too, so it is not looked for on every frame.
    const unsigned texture = LoadTextureFromMemory(png.data(), png.size());
    cache.emplace(key, texture);
    return texture;
}

// The id itself is the cache key, so each id holds one entry however often it is drawn.
unsigned Resources::ButtonIcon(int id) { return CachedTexture(buttonIcons_, id, ButtonIconPng(id)); }

unsigned Resources::ToastIcon(int level) { return CachedTexture(toastIcons_, level, ToastIconPng(level)); }

// The flag records that decoding was tried, not that it worked, so an undecodable icon is decoded
// once and then returns null pixels. The returned pointer belongs to windowIcon_ and lives as long
// as the instance.
Resources::IconPixels Resources::WindowIcon() {
    if (!windowIconDecoded_) {
        windowIcon_ = DecodedImage(WindowIconPng());
        windowIconDecoded_ = true;
    }
    return {windowIcon_.Width(), windowIcon_.Height(), windowIcon_.Pixels()};
}

// Entries of 0 name no texture and are skipped. Clearing both maps brings TextureCount back to 0
// and makes later icon calls upload anew.
void Resources::DeleteTextures() {
    for (auto* cache : {&toastIcons_, &buttonIcons_}) {
        for (const auto& [key, texture] : *cache) {
            if (texture != 0) {
                glDeleteTextures(1, &texture);
            }
        }
        cache->clear();
    }
}

// Only the listed fields change; every other style value and colour keeps what the style already
// had.
ImGuiStyle& ApplyTheme() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(8.0f, 8.0f);
    style.WindowRounding = 4.0f;
    style.WindowBorderSize = 1.0f;
    style.FramePadding = ImVec2(6.0f, 4.0f);
    style.FrameRounding = 3.0f;
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.ScrollbarRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.TabRounding = 3.0f;

    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = ImVec4(0.9f, 0.9f, 0.9f, 1.0f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.5f, 0.5f, 0.5f, 1.0f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.1f, 0.11f, 0.12f, 1.0f);
    colors[ImGuiCol_ChildBg] = ImVec4(0.12f, 0.13f, 0.14f, 1.0f);
    colors[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.08f, 0.09f, 1.0f);
    colors[ImGuiCol_Border] = ImVec4(0.3f, 0.3f, 0.3f, 1.0f);
    colors[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.16f, 0.18f, 0.2f, 1.0f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.25f, 0.3f, 0.35f, 1.0f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.3f, 0.35f, 0.4f, 1.0f);
    colors[ImGuiCol_TitleBg] = ImVec4(0.08f, 0.09f, 0.1f, 1.0f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.15f, 0.18f, 0.22f, 1.0f);
    colors[ImGuiCol_ScrollbarBg] = ImVec4(0.05f, 0.05f, 0.05f, 1.0f);
    colors[ImGuiCol_ScrollbarGrab] = ImVec4(0.3f, 0.3f, 0.3f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.2f, 0.25f, 0.3f, 1.0f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.3f, 0.4f, 0.5f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.25f, 0.35f, 0.45f, 1.0f);
    colors[ImGuiCol_Header] = ImVec4(0.2f, 0.25f, 0.3f, 1.0f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.3f, 0.4f, 0.5f, 1.0f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.25f, 0.35f, 0.45f, 1.0f);
    colors[ImGuiCol_ResizeGrip] = ImVec4(0.26f, 0.59f, 0.98f, 0.25f);
    colors[ImGuiCol_TabHovered] = ImVec4(0.38f, 0.5f, 0.65f, 1.0f);
    colors[ImGuiCol_Tab] = ImVec4(0.15f, 0.18f, 0.22f, 1.0f);
    colors[ImGuiCol_TabActive] = ImVec4(0.28f, 0.4f, 0.55f, 1.0f);  // the selected tab
    colors[ImGuiCol_PlotHistogram] = ImVec4(0.4f, 0.6f, 0.8f, 1.0f);
    return style;
}

void SectionHeader(const std::string& title, float gap) {
    // ImGui 1.86 has no separator with text: the title leads, the line fills the rest of
    // the row at the text's middle, both in the accent colour.
    ImGui::PushStyleColor(ImGuiCol_Separator, kAccentColor);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 textSize = ImGui::CalcTextSize(title.c_str());
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleColor(ImGuiCol_Text, kAccentColor);
    ImGui::TextUnformatted(title.c_str());
    ImGui::PopStyleColor();
    // An empty title adds no spacing, so the line starts at the cursor.
    const float lineStart = start.x + textSize.x + (title.empty() ? 0.0f : ImGui::GetStyle().ItemInnerSpacing.x);
    if (right > lineStart) {
        // Flooring and adding 0.5 puts the one-pixel line on a pixel centre, so it draws sharp
        // rather than blurred over two rows.
        const float y = std::floor(start.y + textSize.y * 0.5f) + 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(lineStart, y), ImVec2(right, y),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    // The Dummy adds `gap` below the title line; the line itself is drawn without taking layout
    // space.
    ImGui::Dummy(ImVec2(0.0f, gap));
    // This pops the separator colour pushed first, which only the GetColorU32 call above reads.
    ImGui::PopStyleColor();
}

ImVec4 StateColor(bool on) { return on ? ImVec4(1.0f, 1.0f, 1.0f, 1.0f) : kAccentColor; }

// InvisibleButton gives the click, hover and ID; everything visible is drawn by hand on the
// window's draw list.
bool DrawIconButton(const std::string& id, ImTextureID texture, bool* toggled, bool toggle, ImVec2 size) {
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    // The flip happens before drawing, so the frame of the click already shows the new state.
    if (clicked && toggle && toggled != nullptr) {
        *toggled = !*toggled;
    }
    const bool on = toggle && toggled != nullptr && *toggled;

    const ImVec2 bottomRight(topLeft.x + size.x, topLeft.y + size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 fill = on ? ImGui::GetColorU32(kAccentColor)
                          : (hovered ? IM_COL32(67, 72, 84, 214) : IM_COL32(42, 46, 56, 192));
    const ImU32 border = on ? IM_COL32(176, 205, 255, 255) : IM_COL32(102, 110, 126, 188);
    draw->AddRectFilled(topLeft, bottomRight, fill, 9.0f);
    draw->AddRect(topLeft, bottomRight, border, 9.0f, 0, 1.6f);
    if (texture != ImTextureID{}) {
        // The icon is 56% of the width and is centred. For example a width of 40 gives a side of
        // 22.4 and an inset of 8.8, one pixel lower than centre.
        const float side = 0.56f * size.x;
        const ImVec2 iconMin(topLeft.x + (size.x - side) * 0.5f, topLeft.y + (size.y - side) * 0.5f + 1.0f);
        draw->AddImage(texture, iconMin, ImVec2(iconMin.x + side, iconMin.y + side), ImVec2(0.0f, 0.0f),
                       ImVec2(1.0f, 1.0f));
    }
    return clicked;
}

// Texture 0 becomes a null ImTextureID, so an icon without an image draws as an empty frame.
bool IconButton(const std::string& id, int iconId, ImVec2 size) {
    return DrawIconButton(id, ToTextureId(Resources::Instance().ButtonIcon(iconId)), nullptr, false, size);
}

bool IconToggleButton(const std::string& id, int iconId, bool* value, ImVec2 size) {
    return DrawIconButton(id, ToTextureId(Resources::Instance().ButtonIcon(iconId)), value, true, size);
}

// Text after "##" is not measured, so "Run##a" is sized as "Run". For example, text 30x13 with
// padding 6x4 gives 42x21 when both sizes are 0.
ImVec2 BusyButtonSize(const char* label, ImVec2 size) {
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    if (size.x == 0.0f) {
        size.x = text.x + padding.x * 2.0f;
    }
    if (size.y == 0.0f) {
        size.y = text.y + padding.y * 2.0f;
    }
    return size;
}

bool BusyButton(const char* label, bool busy, ImVec2 size) {
    if (!busy) {
        return ImGui::Button(label, size);
    }
    const ImVec2 busySize = BusyButtonSize(label, size);
    const ImVec4 grey(0.25f, 0.25f, 0.25f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, grey);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, grey);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, grey);
    // The "##" prefix hides the label, and this button's ID differs from the idle button's. A
    // click on it is ignored, since the function returns false.
    ImGui::Button((std::string("##") + label).c_str(), busySize);
    ImGui::PopStyleColor(3);

    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const float radius = 0.28f * ImGui::GetFontSize();
    // The arc's start turns at 4 radians a second of ImGui time, and the arc spans 4.396 radians,
    // less than a full circle.
    const float start = 4.0f * static_cast<float>(ImGui::GetTime());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.396f, 16);
    draw->PathStroke(IM_COL32(255, 255, 255, 220), 0, 2.5f);
    return false;
}

std::filesystem::path ExecutableDirectory() {
    const std::filesystem::path executable = platform::ExecutablePath();
    // An empty path stays empty, since it has no parent to take.
    return executable.empty() ? executable : executable.parent_path();
}

std::string TimestampedFileName(const std::string& name, const std::string& extension, std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char stamp[32] = {};
    // The format gives 17 characters, inside the 32-byte buffer. If strftime returned 0, the stamp
    // would be empty and the name would begin with "_".
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%y-%m-%d-%H-%M-%S", &local);
    return std::string(stamp, length) + "_" + name + "." + extension;
}

std::string TimestampedFileName(const std::string& name, const std::string& extension) {
    return TimestampedFileName(name, extension, std::time(nullptr));
}

namespace {

// A chosen path a field cannot take, told once in the log and, when asked, in a toast.
bool RefuseChosenPath(const std::string& why, AppState* toasts) {
    // Returns false so that callers can return its result directly.
    Log(why, 3);
    if (toasts != nullptr) toasts->SetToast(why, 2);
    return false;
}

std::optional<std::string> UnheldPath(const std::string& text) {
    if (std::optional<std::string> why = FieldLetters::WhyNotHeld(text)) {
        return "The chosen path was not taken: " + *why + ": " + text;
    }
    return std::nullopt;
}

}  // namespace

bool CopyDialogResult(platform::DialogResult result, const std::filesystem::path& chosen, char* buffer,
                      std::size_t size, AppState* toasts) {
    // These cases are refused silently and leave the buffer untouched; only the two refusals below
    // are logged.
    if (result != platform::DialogResult::Okay || chosen.empty() || buffer == nullptr || size == 0) {
        return false;
    }
    const std::string text = chosen.string();
    // One byte is kept for the NUL. For example, with size 8, a path of 8 characters is refused
    // and one of 7 fits.
    if (text.size() > size - 1) {
        return RefuseChosenPath(
            "The chosen path is longer than " + std::to_string(size - 1) + " characters and was not taken: " + text,
            toasts);
    }
    // Length is checked before the characters, so an overlong path is told as too long even if it
    // also holds an unheld character.
    if (std::optional<std::string> why = UnheldPath(text)) return RefuseChosenPath(*why, toasts);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

bool PickFolderIntoField(std::string& text, AppState* toasts) {
    std::filesystem::path chosen;
    // The dialog opens at the field's current text. A cancel or an empty choice leaves `text` as
    // it was, without a log.
    if (platform::FileDialogs().PickFolder(std::filesystem::path(text), chosen) != platform::DialogResult::Okay ||
        chosen.empty()) {
        return false;
    }
    const std::string picked = chosen.string();
    // A std::string has no length limit, so only the character check applies here.
    if (std::optional<std::string> why = UnheldPath(picked)) return RefuseChosenPath(*why, toasts);
    text = picked;
    return true;
}

}  // namespace orbel::studio::gui
