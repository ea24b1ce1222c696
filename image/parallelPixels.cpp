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
    fixedThreadCount = std::clamp(threads, 0, 64);
}

void parallelBands(int64_t count, int bands, const std::function<void(int band, int64_t begin, int64_t end)> &body)
{
    if (count <= 0 || bands <= 0)
        return;
    std::vector<QFuture<void>> others;
    others.reserve(size_t(bands));
    for (int k = 1; k < bands; ++k) {
        const int64_t begin = count * k / bands, end = count * (k + 1) / bands;
        if (begin < end)
            others.push_back(runInPool(&others, [&body, k, begin, end] { body(k, begin, end); }));
    }
    const int64_t firstEnd = count / bands;
    if (firstEnd > 0)
        body(0, 0, firstEnd);
    for (auto &band : others)
        waitFromPool(&others, band);
}
