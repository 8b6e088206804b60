#include "app/KeyTapHold.h"

#include <algorithm>
#include <utility>

namespace orbel::studio::gui {

bool KeyTapHold::Waits(const Event& event, const Share& share) const {
    // The share's frame would be the first to see Ctrl, Alt or Super changed, and its text
    // would take their meaning.
    if (event.ShortcutModifier() && share.text) return true;
    if (!event.Released()) return false;
    const auto seen = firstSeen_.find(event.key);
    if (seen != firstSeen_.end() && seen->second >= share.frame) return true;
    // The keys pressed with the modifier would reach a frame without it.
    return event.Modifier() && std::any_of(firstSeen_.begin(), firstSeen_.end(), [&share](const auto& key) {
               return key.second >= share.frame;
           });
}

void KeyTapHold::Pass(const Input& input, Share& share) {
    share.input = true;
    if (std::holds_alternative<Character>(input)) {
        share.text = true;
        if (typing_) {
            // The character carries its key, and the Shift that went with it.
            firstSeen_.erase(*typing_);
            std::erase_if(firstSeen_, [](const auto& key) { return IsModifier(key.first); });
        }
        typing_.reset();
        return;
    }
    const Event& event = std::get<Event>(input);
    if (event.Released()) {
        firstSeen_.erase(event.key);
        typing_.reset();
        return;
    }
    if (event.action == kPress) firstSeen_[event.key] = share.frame;
    // GLFW types nothing with Ctrl or Alt held; Super is kept for shortcuts as well.
    typing_ = !event.Modifier() && (event.mods & kShortcutMods) == 0 ? std::optional<int>(event.key) : std::nullopt;
}

bool KeyTapHold::Take(const Event& event, bool behind) {
    // A modifier that changed while input waits would change the meaning of the keys that
    // wait for the frame that sees them down; after a modifier's change, the order is the
    // meaning.
    if (behind || inOrder_ || (event.Modifier() && !held_.empty()) || Waits(event, next_)) {
        inOrder_ = inOrder_ || behind || event.Modifier();
        held_.push_back({event, order_.Next()});
        return false;
    }
    if (!event.Released()) {
        // Down again before its tap's release passed: the release is moot, and passing it
        // later would show a key held down as up.
        std::erase_if(held_, [&event](const Held& held) {
            const Event* waiting = std::get_if<Event>(&held.input);
            return waiting != nullptr && waiting->key == event.key;
        });
    }
    Pass(event, next_);
    return true;
}

bool KeyTapHold::Take(const Character& character, bool behind) {
    if (behind || inOrder_) {
        inOrder_ = true;
        held_.push_back({character, order_.Next()});
        return false;
    }
    Pass(character, next_);
    return true;
}

std::vector<KeyTapHold::Input> KeyTapHold::StartFrame(InputOrder::Stamp before) {
    ++frames_;
    Share share = std::exchange(next_, Share{frames_ + 1});
    std::vector<Input> now;
    while (!held_.empty() && held_.front().stamp < before) {
        const Held& next = held_.front();
        if (const Event* event = std::get_if<Event>(&next.input); event != nullptr && Waits(*event, share)) break;
        Pass(next.input, share);
        now.push_back(next.input);
        held_.pop_front();
    }
    inOrder_ = inOrder_ && !held_.empty();
    frameTookInput_ = share.input;
    return now;
}

}  // namespace orbel::studio::gui
