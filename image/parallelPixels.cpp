/*
 * Divides loops over a thread pool, either in fixed bands or in chunks taken on demand, with the
 * calling thread doing its share. Both functions wait for the pool tasks before returning, which
 * they must, since the tasks hold references to the body and to local variables. The body has to
 * cope with running on several threads at once.
 */
#include "image/parallelPixels.h"

#include "core/poolHandOver.h"
#include "core/workerThreads.h"

#include <QFuture>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{
std::atomic<int> fixedThreadCount{0};
}

int pixelThreadCount()
{
    const int fixed = fixedThreadCount.load(std::memory_order_relaxed);
    return fixed > 0 ? fixed : workerThreadCount();
}

void setPixelThreadCount(int threads)
{
    // A negative count becomes 0, which hands the choice back to workerThreadCount().
    fixedThreadCount = std::clamp(threads, 0, 64);
}

void parallelBands(int64_t count, int bands, const std::function<void(int band, int64_t begin, int64_t end)> &body)
{
    if (count <= 0)
        return;
    // Band 0 runs on this thread, perhaps a worker thread that began in that state.
    clearUpperVectorState();
    bands = int(std::clamp<int64_t>(bands, 1, count));
    if (bands == 1) {
        body(0, int64_t(0), count);
        return;
    }
    // Ten elements in 4 bands give 2, 2, 2 and 4, the last band taking the remainder.
    const int64_t size = count / bands;
    std::vector<QFuture<void>> others;
    others.reserve(size_t(bands - 1));
    for (int b = 1; b < bands; ++b) {
        const int64_t begin = b * size;
        const int64_t end = b == bands - 1 ? count : begin + size;
        others.push_back(runInPool(&others, [&body, b, begin, end] { body(b, begin, end); }));
    }
    body(0, int64_t(0), size);
    for (auto &band : others)
        waitFromPool(&others, band);
}

void parallelWorkerChunks(int64_t count, int threads, int64_t chunkSize,
                          const std::function<void(int worker, int64_t begin, int64_t end)> &body)
{
    if (count <= 0)
        return;
    // Worker 0 is this thread, perhaps a worker thread that began in that state.
    clearUpperVectorState();
    chunkSize = std::max<int64_t>(chunkSize, 1);
    const int64_t chunks = (count + chunkSize - 1) / chunkSize;
    std::atomic<int64_t> next{0};
    // The atomic counter gives out each chunk index once. Ten elements in chunks of 4 become 0..4,
    // 4..8 and 8..10, the last one cut at count.
    auto take = [&](int worker) {
        for (int64_t k = next++; k < chunks; k = next++)
            body(worker, k * chunkSize, std::min(count, (k + 1) * chunkSize));
    };
    const int workers = int(std::clamp<int64_t>(threads, 1, chunks));
    if (workers == 1) {
        take(0);
        return;
    }
    std::vector<QFuture<void>> others;
    others.reserve(size_t(workers - 1));
    for (int b = 1; b < workers; ++b)
        others.push_back(runInPool(&others, [&take, b] { take(b); }));
    take(0);
    for (auto &worker : others)
        waitFromPool(&others, worker);
}
