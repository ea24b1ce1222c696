#pragma once

#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/pyramid.h"
#include "engine/view/screenCaches.h"
#include "tests/image/projectTestFixture.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

/// Runs body with every band and pixel loop limited to threads workers.
template <class Body> void withWorkerThreads(int threads, Body body)
{
    setIdealThreadCountFunction([threads] { return threads; });
    setPixelThreadCount(threads);
    body();
    setPixelThreadCount(0);
    setIdealThreadCountFunction(nullptr);
}

/// A project fixture whose settings allow 64 worker threads, with the view's screen caches, which
/// it frees.
class viewProjectFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        store->performance.coreCount = 64;
        store->performance.coreCountBatch = 64;
        makeProject();
    }
    void TearDown() override
    {
        freeScreenCaches(&caches);
        projectFixture::TearDown();
    }
    screenCaches_t caches;
};

/// Makes every level of p valid and fills it with value(level, x, y, channel): a synthetic
/// pyramid whose every level is known exactly.
template <class T, class F> void fillLevels(pyramid &p, F value)
{
    for (int L = 0; L < p.levelCnt; ++L) {
        pyramidLevel_t &lv = p.levels[L];
        T *data = reinterpret_cast<T *>(lv.ucData);
        for (int y = 0; y < lv.height; ++y)
            for (int x = 0; x < lv.width; ++x)
                for (int c = 0; c < p.channels; ++c)
                    data[(int64_t(y) * lv.width + x) * p.channels + c] = value(L, x, y, c);
        lv.valid = true;
    }
}
