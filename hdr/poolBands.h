#pragma once

#include <QFuture>
#include <QtConcurrent>

#include <algorithm>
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
        futures.push_back(QtConcurrent::run([&body, b, begin, end] { body(b, begin, end); }));
    }
    for (auto &future : futures)
        future.waitForFinished();
}
