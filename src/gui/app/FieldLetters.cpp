/*
 * Checks each typed character and each clipboard paste against what ImGui's text fields can hold,
 * which is code points up to U+FFFF outside the private use area. A refusal is logged and stored
 * as the single pending notice that TakeNotice hands out. Accepted letters go to NoteUnshown,
 * which logs each letter from U+0100 up, once, when the Shown callback reports no glyph for it.
 * GuardClipboard replaces ImGui's clipboard reader with one that runs Pasted, and keeps the
 * backend's functions to forward to.
 */
#include "app/FieldLetters.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <utf8.h>

#include "app/Logging.h"

namespace orbel::studio::gui {
namespace {

constexpr unsigned kLastHeld = 0xFFFF;  // ImGui's 16-bit letters
constexpr unsigned kFirstPrivate = 0xE000;
constexpr unsigned kLastPrivate = 0xF8FF;
// The built-in font's own letters (Latin-1) need no looking up.
constexpr unsigned kFirstLookedUp = 0x0100;

// The width 4 is a minimum: 0x4E2D gives "U+4E2D" and 0x1F600 gives "U+1F600".
std::string CodePoint(unsigned codepoint) { return fmt::format("U+{:04X}", codepoint); }

// Why a field cannot hold the character.
std::string NotHeld(unsigned codepoint) {
    if (codepoint > kLastHeld) {
        return "the text fields hold no emoji or other character beyond U+FFFF";
    }
    return "the text fields hold no character of the private use area (U+E000 to U+F8FF)";
}

}  // namespace

FieldLetters::FieldLetters(Shown shown) : shown_(std::move(shown)) {}

bool FieldLetters::Holds(unsigned codepoint) {
    // For example, U+1F600 fails the first test, U+E001 fails the second, and U+00E9 passes both.
    return codepoint <= kLastHeld && (codepoint < kFirstPrivate || codepoint > kLastPrivate);
}

bool FieldLetters::Typed(unsigned codepoint) {
    if (!Holds(codepoint)) {
        Refuse(CodePoint(codepoint) + " was not typed: " + NotHeld(codepoint));
        return false;
    }
    // Only held characters reach the glyph check, so a refused character is never also logged as
    // unshown.
    NoteUnshown(std::u32string(1, static_cast<char32_t>(codepoint)));
    return true;
}

std::optional<std::string> FieldLetters::WhyNotHeld(std::string_view text) {
    std::u32string letters;
    return WhyNotHeld(text, letters);
}

std::optional<std::string> FieldLetters::WhyNotHeld(std::string_view text, std::u32string& letters) {
    // Validity is checked first because utf8cpp's utf8to32 throws on invalid sequences.
    if (!utf8::is_valid(text.begin(), text.end())) return std::string("it is not UTF-8");
    utf8::utf8to32(text.begin(), text.end(), std::back_inserter(letters));
    for (const char32_t letter : letters) {
        const auto codepoint = static_cast<unsigned>(letter);
        // The first letter that is not held sets the reason, and the letters after it are not
        // examined.
        if (!Holds(codepoint)) return "it holds " + CodePoint(codepoint) + ", and " + NotHeld(codepoint);
    }
    return std::nullopt;
}

bool FieldLetters::Pasted(std::string_view text) {
    std::u32string letters;
    // The two-argument overload decodes the text once, and the result serves both the check and
    // NoteUnshown.
    if (std::optional<std::string> why = WhyNotHeld(text, letters)) {
        Refuse("The clipboard's text was not pasted: " + *why);
        return false;
    }
    NoteUnshown(letters);
    return true;
}

// exchange empties notice_, so each notice is given once; a second refusal before the take
// overwrites the first.
std::optional<std::string> FieldLetters::TakeNotice() { return std::exchange(notice_, std::nullopt); }

void FieldLetters::Refuse(const std::string& what) {
    Log(what, 3);
    notice_ = what;
}

void FieldLetters::NoteUnshown(std::u32string_view letters) {
    std::string named;
    for (const char32_t letter : letters) {
        const auto codepoint = static_cast<unsigned>(letter);
        // Letters below U+0100 skip the callback. An empty shown_ counts as showing nothing.
        if (codepoint < kFirstLookedUp || unshownLogged_.contains(codepoint) || (shown_ && shown_(codepoint))) {
            continue;
        }
        // Marking the letter here also keeps a letter repeated within one text from being named
        // twice.
        unshownLogged_.insert(codepoint);
        std::string utf8Letter;
        utf8::append(letter, std::back_inserter(utf8Letter));
        named += (named.empty() ? "" : ", ") + utf8Letter + " (" + CodePoint(codepoint) + ")";
    }
    if (!named.empty()) {
        Log("No font of the program has these letters, which show as \"?\": " + named, 2);
    }
}

void FieldLetters::GuardClipboard(ImGuiIO& io, FieldLetters& letters) {
    // The backend's functions and data are saved before ClipboardUserData is overwritten, because
    // the lambdas get this object as their data and reach the backend through it.
    letters.backendClipboard_ = io.GetClipboardTextFn;
    letters.backendSetClipboard_ = io.SetClipboardTextFn;
    letters.backendClipboardData_ = io.ClipboardUserData;
    io.ClipboardUserData = &letters;
    io.GetClipboardTextFn = [](void* data) -> const char* {
        auto* self = static_cast<FieldLetters*>(data);
        const char* text =
            self->backendClipboard_ != nullptr ? self->backendClipboard_(self->backendClipboardData_) : nullptr;
        // A null from the backend passes through unchanged. Refused text becomes a string literal,
        // which stays valid after return, so ImGui pastes nothing.
        return text == nullptr || self->Pasted(text) ? text : "";
    };
    // Writes to the clipboard are forwarded without a check.
    io.SetClipboardTextFn = [](void* data, const char* text) {
        const auto* self = static_cast<const FieldLetters*>(data);
        if (self->backendSetClipboard_ != nullptr) self->backendSetClipboard_(self->backendClipboardData_, text);
    };
}

}  // namespace orbel::studio::gui
