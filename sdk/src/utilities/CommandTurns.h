// The turn that the waiting commands of one handle (a sensor, a camera) take, one at a
// time, whichever threads issue them: a command holds it from its checks to its end, and
// one that waits for it waits up to its own deadline.
//
// A flag and its holder under a mutex, waited for on a condition variable. Any thread; the
// holder is known, so a command can refuse to wait for a turn its own thread already holds.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "utilities/Deadline.h"

namespace orbel::utilities {

class CommandTurns {
public:
    // The turn while it lives, given back when it goes.
    class Held {
    public:
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        friend class CommandTurns;
        explicit Held(CommandTurns& turns) : turns_(turns) {}
        CommandTurns& turns_;
        bool taken_ = false;
    };

    // Waits until `deadline` for the turn (the clock's last moment: without end); null
    // when the deadline came first.
    std::unique_ptr<Held> Take(Clock::time_point deadline);
    // Whether the calling thread holds the turn.
    bool HeldByThisThread();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
    std::thread::id holder_;
};

}  // namespace orbel::utilities
