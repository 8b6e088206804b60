// The heap calls on the GNU C library (mallinfo2, malloc_trim); elsewhere they do nothing.
#include "platform/HeapMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbel::studio::platform {

std::size_t HeapFreeBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return mallinfo2().fordblks;
#else
    return 0;
#endif
}

void ReturnFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace orbel::studio::platform
