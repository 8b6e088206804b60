#include "app/KeyTapHold.h"

namespace orbel::studio::gui {

bool KeyTapHold::Early(const Event& event) const {
    if (!event.Released()) return false;
    if (pressedSinceFrame_.count(event.key) != 0) return true;
    // The keys pressed with the modifier would reach a frame without it.
    return event.Modifier() && !pressedSinceFrame_.empty();
}

bool KeyTapHold::Take(const Event& event) {
    // A modifier that changed while releases wait would change the meaning of their keys for
    // the frame that sees them down; after a modifier's change, the order is the meaning.
    if (inOrder_ || (event.Modifier() && !held_.empty()) || Early(event)) {
        inOrder_ = inOrder_ || event.Modifier();
        held_.push_back({event, frames_});
        return false;
    }
    if (!event.Released()) {
        // Down again before its tap's release passed: the release is moot, and passing it
        // later would show a key held down as up.
        std::erase_if(held_, [&event](const Held& held) {
            const Event* waiting = std::get_if<Event>(&held.input);
            return waiting != nullptr && waiting->key == event.key;
        });
        pressedSinceFrame_.insert(event.key);
    }
    return true;
}

bool KeyTapHold::Take(const Character& character) {
    if (!inOrder_) return true;
    held_.push_back({character, frames_});
    return false;
}

std::vector<KeyTapHold::Input> KeyTapHold::StartFrame() {
    ++frames_;
    pressedSinceFrame_.clear();
    std::vector<Input> now;
    while (!held_.empty()) {
        const Held& next = held_.front();
        if (const Event* event = std::get_if<Event>(&next.input)) {
            // Held since before the frame that began last: that frame has seen its key down.
            if (event->Released() && next.frame + 1 >= frames_) break;
            if (Early(*event)) break;
            if (!event->Released()) pressedSinceFrame_.insert(event->key);
        }
        now.push_back(next.input);
        held_.pop_front();
    }
    inOrder_ = inOrder_ && !held_.empty();
    return now;
}

}  // namespace orbel::studio::gui
