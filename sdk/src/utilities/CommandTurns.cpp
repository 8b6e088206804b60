#include "utilities/CommandTurns.h"

namespace orbel::utilities {

CommandTurns::Held::~Held() {
    if (!taken_) return;
    {
        std::lock_guard lock(turns_.mutex_);
        turns_.taken_ = false;
        turns_.holder_ = {};
    }
    turns_.free_.notify_one();
}

std::unique_ptr<CommandTurns::Held> CommandTurns::Take(Clock::time_point deadline) {
    // Made before the turn is taken, so that nothing can fail between the two.
    std::unique_ptr<Held> held(new Held(*this));
    std::unique_lock lock(mutex_);
    if (!WaitUntil(free_, lock, deadline, [this] { return !taken_; })) return nullptr;
    taken_ = true;
    holder_ = std::this_thread::get_id();
    held->taken_ = true;
    return held;
}

bool CommandTurns::HeldByThisThread() {
    std::lock_guard lock(mutex_);
    return taken_ && holder_ == std::this_thread::get_id();
}

}  // namespace orbel::utilities
