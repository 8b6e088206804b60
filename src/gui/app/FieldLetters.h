// What the program's text fields can hold and show, checked where text enters them from the
// user: the characters GLFW types and the text pasted from the clipboard.
//
// ImGui 1.86, as Debian builds it, keeps the text being edited as 16-bit letters: a
// character beyond U+FFFF (an emoji, a historic script) becomes U+FFFD, the replacement
// character, and a folder typed with one would be made with U+FFFD in its place; a letter of
// the private use area (U+E000 to U+F8FF) is dropped. Such a character is refused here before
// ImGui sees it: the log says so, and a notice waits for the user (a toast). Letters that the
// program's font has no glyph for show as "?": the log names each once.
//
// Contract: GUI thread (GLFW's callbacks and ImGui's clipboard calls run there).
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orbel::studio::gui {

class FieldLetters {
public:
    // Whether the font has a glyph for a letter (ProgramFontShows in the program).
    using Shown = std::function<bool(unsigned codepoint)>;

    explicit FieldLetters(Shown shown);

    // A field holds the character as it is.
    static bool Holds(unsigned codepoint);
    // Why a field cannot hold `text` (UTF-8) as it is ("it holds U+1F600, and the text fields
    // hold no emoji …"); none when it can.
    static std::optional<std::string> WhyNotHeld(std::string_view text);

    // A typed character: true to pass it on, false when it is refused.
    bool Typed(unsigned codepoint);
    // Text from the clipboard (UTF-8): true to paste it, false when it is refused whole.
    bool Pasted(std::string_view text);
    // What the user is to be told of the last refusal since the last call; none when nothing
    // was refused.
    std::optional<std::string> TakeNotice();

    // Puts itself between ImGui's reading of the clipboard and the backend's, which it takes
    // from `io`: refused text is pasted as nothing. Call once the backend has installed its
    // own; `letters` outlives the ImGui context.
    static void GuardClipboard(ImGuiIO& io, FieldLetters& letters);

private:
    // WhyNotHeld, leaving the text's letters in `letters` when it is UTF-8.
    static std::optional<std::string> WhyNotHeld(std::string_view text, std::u32string& letters);
    void Refuse(const std::string& what);
    // Logs the letters of the text not logged yet that the font cannot show.
    void NoteUnshown(std::u32string_view letters);

    Shown shown_;
    std::set<unsigned> unshownLogged_;
    std::optional<std::string> notice_;
    // The backend's clipboard calls and their data, once GuardClipboard has taken their place.
    const char* (*backendClipboard_)(void*) = nullptr;
    void (*backendSetClipboard_)(void*, const char*) = nullptr;
    void* backendClipboardData_ = nullptr;
};

}  // namespace orbel::studio::gui
