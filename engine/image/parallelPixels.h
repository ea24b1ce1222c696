#pragma once

#include "engine/platform/vectorState.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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

/// Runs body(block, begin, end) over [0, count) cut into one contiguous block per thread, on
/// `threads` threads (at least 1, at most count); block is the thread's index, for loops that
/// gather into per-thread records and add them up afterwards. For loops whose caller fixes the
/// thread count.
template <class Body> void parallelBlocksOn(int threads, int64_t count, Body body)
{
    if (count <= 0)
        return;
    threads = int(std::clamp<int64_t>(threads, 1, count));
    if (threads == 1) {
        body(0, int64_t(0), count);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        clearUpperVectorState();
        const int64_t n = omp_get_num_threads();
        const int64_t t = omp_get_thread_num();
        const int64_t begin = count * t / n;
        const int64_t end = count * (t + 1) / n;
        if (begin < end)
            body(int(t), begin, end);
    }
}

/// Runs body(begin, end) over [0, count) cut into one contiguous block per thread, on
/// pixelThreadCount() threads; on the calling thread alone when count < minParallel.
template <class Body> void parallelBlocks(int64_t count, int64_t minParallel, Body body)
{
    parallelBlocksOn(count >= minParallel ? pixelThreadCount() : 1, count,
                     [&body](int, int64_t begin, int64_t end) { body(begin, end); });
}

/// Runs body(begin, end) over [0, count) cut into chunks of chunkSize, handed to
/// pixelThreadCount() threads as each becomes free; on the calling thread alone when count <
/// minParallel. For loops whose elements are computed independently: the bytes do not depend
/// on which thread takes a chunk, and on a busy machine a thread that gets less processor
/// time takes fewer chunks instead of holding up the others.
template <class Body> void parallelChunks(int64_t count, int64_t minParallel, int64_t chunkSize, Body body)
{
    if (count <= 0)
        return;
    chunkSize = std::max<int64_t>(chunkSize, 1);
    const int64_t chunks = (count + chunkSize - 1) / chunkSize;
    const int threads = count >= minParallel ? pixelThreadCount() : 1;
    if (threads <= 1 || chunks < 2) {
        body(int64_t(0), count);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(int(std::min <int64_t>(threads, chunks)))
    for (int64_t k = 0; k < chunks; ++k) {
        clearUpperVectorState();
        body(k * chunkSize, std::min(count, (k + 1) * chunkSize));
    }
}

/// Runs band(k) for k in [0, count) and returns when every band has ended: the program's one launcher
/// for work on the toolkit's global thread pool. Band 0 runs on the calling thread; the calling thread
/// and at most workerThreadCount() - 1 pool threads take the other bands as each becomes free, so on a
/// busy machine a thread that gets less processor time takes fewer bands. Bands may launch bands.
/// For the workers' band loops that must not run on an OpenMP team: one that just ended would still
/// be spinning.
void runBandsOnPool(int count, const std::function<void(int)> &band);

/// Runs body(band, begin, end) over [0, count) cut into `bands` bands (at least 1, at most count)
/// of count / bands elements, the last band taking the rest, and returns when every band has
/// ended, through runBandsOnPool. Callers pass workerThreadCount() for the band count, or the count
/// their result depends on.
void parallelBands(int64_t count, int bands, const std::function<void(int band, int64_t begin, int64_t end)> &body);

/// Runs body(worker, begin, end) over [0, count) cut into chunks of chunkSize, on `threads` workers
/// (worker 0 on the calling thread, the others through runBandsOnPool) that each take the next chunk
/// as they become free: on a busy machine a thread that gets less processor time takes fewer chunks
/// instead of holding up the others. A worker runs its chunks one after another, so it may keep
/// buffers of its own from chunk to chunk. For loops whose elements are computed independently, so
/// the division never changes the bytes.
void parallelWorkerChunks(int64_t count, int threads, int64_t chunkSize,
                          const std::function<void(int worker, int64_t begin, int64_t end)> &body);
