#include "image/parallelPixels.h"

#include "core/workerThreads.h"

#include <algorithm>
#include <atomic>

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
