// Keys tapped between two frames, shown to ImGui as pressed for one frame, with the modifiers
// held when they were pressed, and text typed after them in its order.
//
// ImGui's GLFW backend marks a key down on its press and up on its release, as they come, and
// reads Ctrl, Shift, Alt and Super from the same key states: a press and its release that
// reach the program between two frames (a quick tap of Enter or an arrow while a frame takes
// long) leave no frame that saw the key down, and the key is lost. Here the release of a key
// that no frame has seen down yet is held back until one has. A modifier's release is held as
// well while a key pressed since the last frame began is not yet seen (Ctrl+A let go within
// one frame must reach it as Ctrl+A, not as A), and Ctrl, Alt or Super changing after text
// that the coming frame takes is held too (ImGui drops the text of a frame that sees Ctrl
// down). Once a modifier's change waits, every key and character after it waits behind it in
// its order. Each frame passes on what waits in order, up to the next release of a key it is
// the first to see down.
//
// A key that typed a character (one pressed without Ctrl, Alt or Super, which GLFW follows
// with the character at once) is carried by its character, which text fields take from
// ImGui's character queue: no frame needs to see it down, and its release passes with it, so
// text typed after a shortcut reaches one frame whole. So does a Shift pressed and let go
// around typed text. Keys that act as keys (Enter, Backspace, arrows, shortcuts) type nothing
// and keep their hold.
//
// Input that came after a button change still queued for the frames to come (PointerTrickle)
// waits behind it (`behind`), and a frame passes no held input stamped later than the change
// the pointer queue has next (see InputOrder).
//
// Contract: plain values on the GUI thread (GLFW's callbacks run there too).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "app/InputOrder.h"

namespace orbel::studio::gui {

class KeyTapHold {
public:
    // GLFW's actions, its modifier keys (left Shift to right Super; the Shifts) and the mods
    // bits of Ctrl, Alt and Super (the scheduler checks that they agree).
    static constexpr int kRelease = 0;
    static constexpr int kPress = 1;
    static constexpr int kFirstModifier = 340;
    static constexpr int kLastModifier = 347;
    static constexpr int kLeftShift = 340;
    static constexpr int kRightShift = 344;
    static constexpr int kShortcutMods = 0x2 | 0x4 | 0x8;
    static constexpr bool IsModifier(int key) { return key >= kFirstModifier && key <= kLastModifier; }

    // A key event in GLFW's terms.
    struct Event {
        int key = 0;
        int scancode = 0;
        int action = 0;
        int mods = 0;
        bool Released() const { return action == kRelease; }
        bool Modifier() const { return IsModifier(key); }
        // Ctrl, Alt or Super: what they change is whether keys act as shortcuts.
        bool ShortcutModifier() const { return Modifier() && key != kLeftShift && key != kRightShift; }
        bool operator==(const Event&) const = default;
    };
    // A character typed, as GLFW's character callback gives it.
    struct Character {
        unsigned int codepoint = 0;
        bool operator==(const Character&) const = default;
    };
    using Input = std::variant<Event, Character>;

    // `order` stamps what is held; it outlives this.
    explicit KeyTapHold(InputOrder& order) : order_(order) {}

    // True: pass the input on now; false: it is held (see StartFrame). `behind`: input that
    // came before it is still held elsewhere.
    bool Take(const Event& event, bool behind);
    bool Take(const Character& character, bool behind);
    // At a frame's start, before ImGui's: the held input to pass on now, in its order, none of
    // it stamped after `before`.
    std::vector<Input> StartFrame(InputOrder::Stamp before);
    // The frame begun last takes key input (passed at once before it, or by its StartFrame).
    bool FrameTookInput() const { return frameTookInput_; }
    // The stamp of the oldest input held; kAfterAll when none is.
    InputOrder::Stamp Oldest() const { return held_.empty() ? InputOrder::kAfterAll : held_.front().stamp; }
    // Input is still held: frames are owed until it has passed.
    bool Pending() const { return !held_.empty(); }

private:
    struct Held {
        Input input;
        InputOrder::Stamp stamp = InputOrder::kBeforeAll;
    };
    // What has reached one frame: the one to begin next (between frames), or the one being
    // begun (in StartFrame).
    struct Share {
        uint64_t frame = 0;
        bool input = false;
        bool text = false;
    };
    // The event may not reach the share's frame yet.
    bool Waits(const Event& event, const Share& share) const;
    // Bookkeeping for input that reaches the share's frame.
    void Pass(const Input& input, Share& share);

    InputOrder& order_;
    uint64_t frames_ = 0;  // frames begun
    // Keys down that a frame must see down before their release: the first frame that does.
    std::map<int, uint64_t> firstSeen_;
    std::optional<int> typing_;  // the key pressed last, if it may type: a character now is its
    Share next_{1};              // what has passed at once since the last frame began
    std::deque<Held> held_;
    bool inOrder_ = false;  // all that follows keeps its order
    bool frameTookInput_ = false;
};

}  // namespace orbel::studio::gui
