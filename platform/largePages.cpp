#include "platform/largePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void adviseLargePages(void *buffer, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the whole large pages inside the buffer: the advice applies to full pages.
    constexpr uintptr_t large = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + large - 1) & ~(large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(large - 1);
    if (buffer && end > first)
        madvise(reinterpret_cast<void *>(first), size_t(end - first), MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}
