// FreeMemoryReturn: hands the memory that the allocator holds free back to the system once a
// good deal of it has gathered, as after a very large frame that is no longer shown (its
// arrays, the views' copies and the GL driver's are freed, but the allocator keeps them for
// reuse). Memory that only comes and goes (live frames, camera images) is left alone: the
// return happens when the free memory has grown by kThreshold_bytes over the least it has
// been since the last return, so a steady stream never pays for pages mapped afresh.
//
// Contract: one owner thread (the GUI thread's chores, about once a second, idle or not);
// Check asks the allocator and may give memory back, which takes milliseconds.
#pragma once

#include <cstddef>
#include <functional>

namespace orbel::studio::gui {

class FreeMemoryReturn {
public:
    static constexpr std::size_t kThreshold_bytes = std::size_t{64} << 20;

    using FreeBytes = std::function<std::size_t()>;
    using GiveBack = std::function<void()>;

    // The platform's allocator (platform/HeapMemory.h).
    FreeMemoryReturn();
    FreeMemoryReturn(FreeBytes freeBytes, GiveBack giveBack);

    // True when it gave the free memory back.
    bool Check();

private:
    FreeBytes freeBytes_;
    GiveBack giveBack_;
    std::size_t floor_bytes_ = 0;  // the least free since the last return
};

}  // namespace orbel::studio::gui
