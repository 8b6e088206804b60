// The window's keys and typed characters, handed to ImGui frame by frame in the order they
// came, each frame taking only what ImGui 1.86 can tell apart within one frame.
//
// ImGui 1.86 sees a frame's keys as states, not as a sequence, and a text field applies the
// frame's characters before its keys, and of the editing keys (Backspace, Delete, Home, End,
// arrows, Enter, Tab, shortcuts) only the first it looks for. Its GLFW backend marks a key
// down on its press and up on its release, as they come, and reads Ctrl, Shift, Alt and
// Super from the same key states. So all that reaches the program between two frames (a busy
// machine, a fast hand) waits here, and each frame takes from it, in order:
// - up to a key that acts (a press with no character after it: an editing key or a shortcut)
//   and that key, nothing after it: text typed after Backspace would otherwise be typed
//   before it, and End then Backspace would end as End alone;
// - no release of a key that no frame has seen down yet (a quick tap of Enter would leave no
//   frame that saw it), nor a press of a key that this frame sees let go (a second tap would
//   be one long press);
// - no release of a modifier while a key pressed in this frame is not carried (Ctrl+A let go
//   within one frame must reach it as Ctrl+A, not as A), and no change of Ctrl, Alt or Super
//   after text that this frame takes (ImGui drops the text of a frame that sees Ctrl down);
// - after a frame that saw Tab pressed, nothing but releases: the field Tab moves to takes
//   the keyboard a frame later, and what the frame between gets reaches no field.
// A key that typed a character (one pressed without Ctrl, Alt or Super, which GLFW follows
// with the character at once) is carried by its character, which text fields take from
// ImGui's character queue: no frame needs to see it down, and text typed after a shortcut
// reaches one frame whole, a letter typed twice included. So does a Shift pressed and let go
// around typed text.
//
// Everything is stamped in the order of all input (InputOrder): a frame takes nothing stamped
// later than the button change the pointer queue has next (PointerTrickle).
//
// Contract: plain values on the GUI thread (GLFW's callbacks run there too).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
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
    static constexpr int kTab = 258;
    static constexpr bool IsModifier(int key) { return key >= kFirstModifier && key <= kLastModifier; }

    // A key event in GLFW's terms.
    struct Event {
        int key = 0;
        int scancode = 0;
        int action = 0;
        int mods = 0;
        bool Released() const { return action == kRelease; }
        bool Pressed() const { return action == kPress; }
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

    // Holds the input for the frames to come (see StartFrame).
    void Take(const Input& input);
    // At a frame's start, before ImGui's: the input to pass on now, in its order, none of it
    // stamped after `before`.
    std::vector<Input> StartFrame(InputOrder::Stamp before);
    // The frame begun last takes key input.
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
    // What has reached the frame being begun.
    struct Share {
        uint64_t frame = 0;
        bool input = false;
        bool text = false;
        bool acted = false;      // a key that acts: nothing more reaches this frame
        bool settling = false;   // the frame after Tab: releases alone reach it
        std::set<int> released;  // keys this frame sees let go
    };
    // The input at the front of what is held may not reach the share's frame; `typed`: a
    // character comes right after it.
    bool Waits(const Input& input, bool typed, const Share& share) const;
    // Bookkeeping for the input at the front, which reaches the share's frame.
    void Pass(const Input& input, bool typed, Share& share);

    InputOrder& order_;
    uint64_t frames_ = 0;  // frames begun
    // Keys down that a frame must see down before their release: the first frame that does.
    std::map<int, uint64_t> firstSeen_;
    std::optional<int> typing_;  // the key pressed last, if it may type: a character now is its
    std::deque<Held> held_;
    bool tabbed_ = false;  // the frame begun last saw Tab pressed
    bool frameTookInput_ = false;
};

}  // namespace orbel::studio::gui
