// The C library's heap, as far as the program steers it. An allocator keeps the memory freed
// to it for the next allocation rather than hand it back to the system: after one very large
// frame (a PLY file of millions of points) it would go on holding hundreds of megabytes that
// nothing uses. These calls say how much it holds free and give that back.
//
// Contract: any thread; each call takes the allocator's own locks for as long as it walks its
// free lists (milliseconds when much is free). Where the platform's allocator offers neither
// (anything but the GNU C library here), the count is 0 and the return does nothing.
#pragma once

#include <cstddef>

namespace orbel::studio::platform {

// Bytes the allocator holds free in its heaps for reuse, whether or not their pages are still
// resident; 0 where it cannot be asked.
std::size_t HeapFreeBytes();

// Gives the pages of every free block of the allocator's heaps back to the system (they stay
// the allocator's to reuse, and are mapped afresh when they are).
void ReturnFreeHeapMemory();

}  // namespace orbel::studio::platform
