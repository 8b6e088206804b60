// The check of the allocator's free memory and its return to the system.
#include "app/FreeMemoryReturn.h"

#include <algorithm>
#include <utility>

#include "platform/HeapMemory.h"

namespace orbel::studio::gui {

FreeMemoryReturn::FreeMemoryReturn() : FreeMemoryReturn(platform::HeapFreeBytes, platform::ReturnFreeHeapMemory) {}

FreeMemoryReturn::FreeMemoryReturn(FreeBytes freeBytes, GiveBack giveBack)
    : freeBytes_(std::move(freeBytes)), giveBack_(std::move(giveBack)) {}

bool FreeMemoryReturn::Check() {
    const std::size_t free = freeBytes_();
    // Free memory taken up again was mapped afresh; what is freed after it counts anew.
    floor_bytes_ = std::min(floor_bytes_, free);
    if (free - floor_bytes_ < kThreshold_bytes) {
        return false;
    }
    giveBack_();
    // Given back, the blocks stay in the allocator's free lists: the count does not fall.
    floor_bytes_ = free;
    return true;
}

}  // namespace orbel::studio::gui
