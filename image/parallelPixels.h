#pragma once

#include <cstdint>
#include <omp.h>

// Thread count and block division of the OpenMP pixel loops. Every primitive computes each
// output element from its inputs alone, so any division gives the same bytes; the division
// is still fixed (one contiguous block per thread) so that memory traffic stays sequential.

/// Threads of the pixel loops: the count fixed by setPixelThreadCount, else workerThreadCount().
int pixelThreadCount();

/// Fixes the pixel-loop thread count (1..64); 0 returns to workerThreadCount(). For tests and benchmarks.
void setPixelThreadCount(int threads);

/// Pixel loops below this many elements run on the calling thread.
constexpr int64_t parallelPixelThreshold = 65536;

/// Runs body(begin, end) over [0, count) cut into one contiguous block per thread, on
/// pixelThreadCount() threads; on the calling thread alone when count < minParallel.
template <class Body>
void parallelBlocks(int64_t count, int64_t minParallel, Body body)
{
    if (count <= 0)
        return;
    const int threads = count >= minParallel ? pixelThreadCount() : 1;
    if (threads <= 1 || count < 2) {
        body(int64_t(0), count);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const int64_t n = omp_get_num_threads();
        const int64_t t = omp_get_thread_num();
        const int64_t begin = count * t / n;
        const int64_t end = count * (t + 1) / n;
        if (begin < end)
            body(begin, end);
    }
}
