/*
 * Sizes the waves of photo loaders and splits the worker threads between them.
 */
#include "image/loaderWaves.h"

#include <algorithm>

int loaderWaveSize(int pending, int threadCount, int64_t width, int64_t height)
{
    if (pending < 1)
        return 0;
    // Whole megapixels: 40.9 counts as 40 and still gets the full thread count.
    const int64_t megapixels = width > 0 && height > 0 ? width * height / 1000000 : 0;
    int limit = megapixels <= 40 ? threadCount : threadCount / 2;
    limit = std::max(limit, 1);
    limit = std::min(limit, std::max(threadCount, 1));
    limit = std::min(limit, maxLoadersPerWave);
    return std::min(pending, limit);
}

int loaderThreadsEach(int threadCount, int waveSize)
{
    return std::max(1, waveSize > 0 ? threadCount / waveSize : threadCount);
}
