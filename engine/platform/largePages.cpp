#include "engine/platform/largePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
constexpr uintptr_t largePage = uintptr_t(2) << 20;

// Read once: the system's setting does not change under a running program in any way we rely on.
bool adviceWanted()
{
    static const bool wanted = [] {
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/defrag");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return largePageAdviceIsSafe(text);
    }();
    return wanted;
}
} // namespace

bool largePageAdviceIsSafe(const std::string &defragSetting)
{
    // The chosen mode is the bracketed word. "defer" only wakes the background compaction and takes
    // a large page when one is free; "never" ignores the advice. Every other mode (and a setting we
    // cannot read) compacts memory in the page fault of an advised buffer: on a fragmented host that
    // took 1.2 to 3.7 s to fill 200 MB, against 0.13 s in small pages.
    const size_t open = defragSetting.find('['), close = defragSetting.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    const std::string mode = defragSetting.substr(open + 1, close - open - 1);
    return mode == "defer" || mode == "never";
}

void adviseLargePages(void *buffer, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the whole large pages inside the buffer: the advice applies to full pages.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + largePage - 1) & ~(largePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(largePage - 1);
    if (buffer && end > first && adviceWanted())
        madvise(reinterpret_cast<void *>(first), size_t(end - first), MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// A mapping one large page longer than the rounded size, so that an aligned start fits in it; the
// unused head and tail are unmapped again.
void *largePageMemory(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * largePage)
        return nullptr;
    const size_t rounded = (bytes + largePage - 1) & ~size_t(largePage - 1);
    const size_t mapped = rounded + largePage;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + largePage - 1) & ~(largePage - 1);
    if (aligned > start)
        munmap(p, size_t(aligned - start));
    const uintptr_t tail = aligned + rounded, end = start + mapped;
    if (end > tail)
        munmap(reinterpret_cast<void *>(tail), size_t(end - tail));
    adviseLargePages(reinterpret_cast<void *>(aligned), rounded);
    return reinterpret_cast<void *>(aligned);
}

void releaseLargePageMemory(void *memory, size_t bytes)
{
    if (memory)
        munmap(memory, (bytes + largePage - 1) & ~size_t(largePage - 1));
}
#else
void *largePageMemory(size_t bytes)
{
    return bytes ? std::calloc(1, bytes) : nullptr;
}

void releaseLargePageMemory(void *memory, size_t)
{
    std::free(memory);
}
#endif

void releaseFreedHeapPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseScratchPages(void *buffer, size_t bytes)
{
    if (!buffer)
        return;
#if defined(__linux__)
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer), stop = begin + bytes;
    // Pages the buffer shares with a neighbour (or the allocator's record) stay: their part of the
    // buffer is zeroed in place, so that the whole buffer reads as zeros.
    const uintptr_t first = std::min((begin + page - 1) & ~(page - 1), stop);
    const uintptr_t end = std::max(stop & ~(page - 1), first);
    std::memset(buffer, 0, size_t(first - begin));
    std::memset(reinterpret_cast<void *>(end), 0, size_t(stop - end));
    if (end > first)
        madvise(reinterpret_cast<void *>(first), size_t(end - first), MADV_DONTNEED);
#else
    std::memset(buffer, 0, bytes);
#endif
}

void *largePageAlignedMalloc(size_t bytes)
{
    if (bytes < largePage)
        return std::malloc(bytes);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (bytes + largePage - 1) & ~size_t(largePage - 1);
    if (rounded < bytes)
        return nullptr;
    void *p = std::aligned_alloc(largePage, rounded);
    adviseLargePages(p, bytes);
    return p;
}

void populatePages(void *first, size_t bytes)
{
#if defined(__linux__)
    constexpr uintptr_t page = 4096;
    constexpr uintptr_t piece = uintptr_t(64) << 10;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(first) + bytes) & ~(page - 1);
    for (uintptr_t a = begin; a < end; a += piece) {
        const uintptr_t m = std::min(piece, end - a);
#if defined(MADV_POPULATE_WRITE)
        // An older system without it: the reads alone take the faults.
        madvise(reinterpret_cast<void *>(a), size_t(m), MADV_POPULATE_WRITE);
#endif
        for (uintptr_t p = a; p < a + m; p += page) {
            // The value is never used. On x86-64 the read is a plain load instruction outside the
            // language's memory model, so it is no data race with another thread's stores into
            // the same page (as a C++ read, even a relaxed atomic one, it would be one); elsewhere
            // the relaxed atomic read is the nearest form.
#if defined(__x86_64__)
            asm volatile("movb (%0), %%al" : : "r"(p) : "al");
#else
            (void)__atomic_load_n(reinterpret_cast<const char *>(p), __ATOMIC_RELAXED);
#endif
        }
    }
#else
    (void)first;
    (void)bytes;
#endif
}
