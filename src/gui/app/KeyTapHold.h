// Keys tapped between two frames, shown to ImGui as pressed for one frame, with the modifiers
// held when they were pressed.
//
// ImGui's GLFW backend marks a key down on its press and up on its release, as they come, and
// reads Ctrl, Shift, Alt and Super from the same key states: a press and its release that
// reach the program between two frames (a quick tap of Enter or an arrow while a frame takes
// long) leave no frame that saw the key down, and the key is lost. Here a release of a key
// pressed since the last frame began is held back until the frame after the next one has
// begun. A modifier's release is held as well while a key pressed since the last frame began
// is not yet seen (Ctrl+A let go within one frame must reach it as Ctrl+A, not as A), and once
// a modifier's change waits, every key and character after it waits behind it in its order:
// a frame that sees Ctrl down takes no text typed after Ctrl was let go (ImGui drops it) and
// no key pressed after it (X would cut, V paste). Each frame passes on what waits in order,
// up to the next release of a key it is the first to see down. Otherwise presses and
// characters pass at once, so that typing without modifiers reaches the next frame whole.
//
// Contract: plain values on the GUI thread (GLFW's callbacks run there too).
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <variant>
#include <vector>

namespace orbel::studio::gui {

class KeyTapHold {
public:
    // GLFW's GLFW_RELEASE and its modifier keys, left Shift to right Super (the scheduler
    // checks that they agree).
    static constexpr int kRelease = 0;
    static constexpr int kFirstModifier = 340;
    static constexpr int kLastModifier = 347;

    // A key event in GLFW's terms; only `key` and whether it is a release matter here.
    struct Event {
        int key = 0;
        int scancode = 0;
        int action = 0;
        int mods = 0;
        bool Released() const { return action == kRelease; }
        bool Modifier() const { return key >= kFirstModifier && key <= kLastModifier; }
        bool operator==(const Event&) const = default;
    };
    // A character typed, as GLFW's character callback gives it.
    struct Character {
        unsigned int codepoint = 0;
        bool operator==(const Character&) const = default;
    };
    using Input = std::variant<Event, Character>;

    // True: pass the input on now; false: it is held (see StartFrame).
    bool Take(const Event& event);
    bool Take(const Character& character);
    // At a frame's start, before ImGui's: the held input to pass on now, in its order.
    std::vector<Input> StartFrame();
    // Input is still held: frames are owed until it has passed.
    bool Pending() const { return !held_.empty(); }

private:
    struct Held {
        Input input;
        uint64_t frame = 0;  // frames begun before it came
    };
    // A release that the frame about to start (or under way) must not see yet.
    bool Early(const Event& event) const;

    uint64_t frames_ = 0;
    std::set<int> pressedSinceFrame_;  // passed down since the last frame began
    std::deque<Held> held_;
    bool inOrder_ = false;  // a modifier's change is held: all that follows keeps its order
};

}  // namespace orbel::studio::gui
