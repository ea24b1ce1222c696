#pragma once

#include "core/poolHandOver.h"

#include <QFuture>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

/// Runs body(band, begin, end) over [0, count) in bands of count / bands elements (the last band
/// takes the rest) on the global thread pool and waits for all of them. One band, or a count
/// smaller than the band count, runs on the calling thread.
template <class Body> void runPoolBands(int64_t count, int bands, Body body)
{
    if (count <= 0)
        return;
    bands = int(std::clamp<int64_t>(bands, 1, count));
    if (bands == 1) {
        body(0, int64_t(0), count);
        return;
    }
    const int64_t size = count / bands;
    std::vector<QFuture<void>> futures;
    futures.reserve(size_t(bands));
    for (int b = 0; b < bands; ++b) {
        const int64_t begin = b * size;
        const int64_t end = b == bands - 1 ? count : begin + size;
        futures.push_back(runInPool(&futures, [&body, b, begin, end] { body(b, begin, end); }));
    }
    for (auto &future : futures)
        waitFromPool(&futures, future);
}

/// Runs body(worker, begin, end) over [0, count) cut into chunks of chunkSize, on `threads` pool
/// threads (the calling thread among them, worker 0; the others 1..threads-1) that each take the
/// next chunk as they become free: on a busy machine a thread that gets less processor time takes
/// fewer chunks instead of holding up the others. A worker runs its chunks one after another, so
/// it may keep buffers of its own from chunk to chunk. For loops whose elements are computed
/// independently, so the division never changes the bytes.
template <class Body> void runPoolWorkerChunks(int64_t count, int threads, int64_t chunkSize, Body body)
{
    if (count <= 0)
        return;
    chunkSize = std::max<int64_t>(chunkSize, 1);
    const int64_t chunks = (count + chunkSize - 1) / chunkSize;
    std::atomic<int64_t> next{0};
    auto take = [&](int worker) {
        for (int64_t k = next++; k < chunks; k = next++)
            body(worker, k * chunkSize, std::min(count, (k + 1) * chunkSize));
    };
    const int workers = int(std::clamp<int64_t>(threads, 1, chunks));
    if (workers == 1) {
        take(0);
        return;
    }
    std::vector<QFuture<void>> futures;
    futures.reserve(size_t(workers - 1));
    for (int b = 1; b < workers; ++b)
        futures.push_back(runInPool(&futures, [&take, b] { take(b); }));
    take(0);
    for (auto &future : futures)
        waitFromPool(&futures, future);
}

/// runPoolWorkerChunks for a body(begin, end) that needs no buffers of its own.
template <class Body> void runPoolChunks(int64_t count, int threads, int64_t chunkSize, Body body)
{
    runPoolWorkerChunks(count, threads, chunkSize, [&body](int, int64_t begin, int64_t end) { body(begin, end); });
}
