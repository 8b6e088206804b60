#include "app/KeyTapHold.h"

#include <algorithm>
#include <utility>

namespace orbel::studio::gui {

bool KeyTapHold::Waits(const Input& input, bool typed, const Share& share) const {
    if (share.acted) return true;
    const Event* event = std::get_if<Event>(&input);
    if (event == nullptr) return share.settling;
    if (share.settling && !event->Released()) return true;
    // The share's frame would be the first to see Ctrl, Alt or Super changed, and its text
    // would take their meaning.
    if (event->ShortcutModifier() && share.text) return true;
    // A key that types is carried by its character: its state is nobody's concern.
    if (event->Pressed()) return !typed && share.released.contains(event->key);
    if (!event->Released()) return false;
    const auto seen = firstSeen_.find(event->key);
    if (seen != firstSeen_.end() && seen->second >= share.frame) return true;
    // The keys pressed with the modifier would reach a frame without it.
    return event->Modifier() && std::any_of(firstSeen_.begin(), firstSeen_.end(), [&share](const auto& key) {
               return key.second >= share.frame;
           });
}

void KeyTapHold::Pass(const Input& input, bool typed, Share& share) {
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
        // Only a key a frame must see down is one a frame must see up before its next press.
        if (firstSeen_.erase(event.key) > 0) share.released.insert(event.key);
        typing_.reset();
        return;
    }
    if (event.Pressed()) {
        firstSeen_[event.key] = share.frame;
        tabbed_ = tabbed_ || event.key == kTab;
        // GLFW repeats a held key as it is held; ImGui repeats it on its own.
        share.acted = !event.Modifier() && !typed;
    }
    // GLFW types nothing with Ctrl or Alt held; Super is kept for shortcuts as well.
    typing_ = !event.Modifier() && (event.mods & kShortcutMods) == 0 ? std::optional<int>(event.key) : std::nullopt;
}

void KeyTapHold::Take(const Input& input) { held_.push_back({input, order_.Next()}); }

std::vector<KeyTapHold::Input> KeyTapHold::StartFrame(InputOrder::Stamp before) {
    Share share;
    share.frame = ++frames_;
    share.settling = std::exchange(tabbed_, false);
    std::vector<Input> now;
    while (!held_.empty() && held_.front().stamp < before) {
        const bool typed = held_.size() > 1 && std::holds_alternative<Character>(held_[1].input);
        if (Waits(held_.front().input, typed, share)) break;
        Pass(held_.front().input, typed, share);
        now.push_back(held_.front().input);
        held_.pop_front();
    }
    frameTookInput_ = share.input;
    return now;
}

}  // namespace orbel::studio::gui
