// The order in which the window's input came, shared by the queues that hold input back for
// frames to come (KeyTapHold, PointerTrickle): each stamps what it takes, so that held input
// leaves both in the order it came. ImGui 1.86 sees a frame's input as states, not as a
// sequence: text and a click that reach one frame go to whichever field is active when it is
// drawn, so what came before a click in the other queue must reach a frame of its own first.
//
// Contract: plain values on the GUI thread (GLFW's callbacks run there too).
#pragma once

#include <cstdint>
#include <limits>

namespace orbel::studio::gui {

class InputOrder {
public:
    using Stamp = uint64_t;
    static constexpr Stamp kBeforeAll = 0;                                   // earlier than any input
    static constexpr Stamp kAfterAll = std::numeric_limits<Stamp>::max();  // later than any input

    Stamp Next() { return ++last_; }

private:
    Stamp last_ = kBeforeAll;
};

}  // namespace orbel::studio::gui
