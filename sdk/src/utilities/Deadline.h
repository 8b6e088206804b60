// Deadlines of the commands that wait: how one is made from a caller's time-out, and how a
// condition is waited for up to one. The longest time-out ends at the clock's last moment,
// which then means "without end".
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orbel::utilities {

using Clock = std::chrono::steady_clock;

// The moment `timeout` from now; a time-out too long for the clock ends at its last
// moment instead of overflowing into the past.
inline Clock::time_point DeadlineAfter(const std::chrono::milliseconds& timeout) {
    const auto now = Clock::now();
    if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + timeout;
}

// Waits on `changed` until `done` holds or `deadline` passes; true when it holds. The clock's
// last moment waits without end: wait_until would overflow turning it into the system clock.
template <typename Predicate>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
               Predicate done) {
    if (deadline == Clock::time_point::max()) {
        changed.wait(lock, done);
        return true;
    }
    return changed.wait_until(lock, deadline, done);
}

}  // namespace orbel::utilities
