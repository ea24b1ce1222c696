/*
 * Converts a photo to gray inside its own RGB buffer, measures the median, writes 8-bit values to
 * level 0 of the pyramid and has the smaller levels rebuilt from there. The base photo must go
 * first: its call stores the median that each later photo call reads, and yields the gain that is
 * meant to come back as gainIn.
 */
#include "engine/align/alignImagePreparation.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/debugLog.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
// Median estimate of a 16-bit gray image: the mean of the 47.5 %, 50 % and 52.5 % points,
// which steadies it on images with a few large flat areas.
double grayMedian(const uint16_t *gray, int64_t count, int idx)
{
    std::unique_ptr<int64_t[]> histogram(new (std::nothrow) int64_t[65536]());
    int p95 = 1, p100 = 1, p105 = 1;
    if (histogram) {
        for (int64_t i = 0; i < count; ++i)
            ++histogram[gray[i]];
        // With 1000 pixels half is 500 and the limits are 475, 500 and 525; each point is the
        // first bin whose running count exceeds its limit.
        const int64_t half = count / 2;
        int found[3] = {-1, -1, -1};
        const double limits[3] = {0.95 * double(half), double(half), 1.05 * double(half)};
        int64_t running = 0;
        for (int bin = 0; bin < 65536 && found[2] < 0; ++bin) {
            running += histogram[bin];
            for (int k = 0; k < 3; ++k)
                if (found[k] < 0 && double(running) > limits[k])
                    found[k] = bin;
        }
        // Bin 0 is raised to 1 so that the median, later used as a divisor, cannot be zero. An
        // empty image exceeds no limit and ends at 65535.
        for (int &value : found)
            value = value < 0 ? 65535 : std::max(value, 1);
        p95 = found[0];
        p100 = found[1];
        p105 = found[2];
    } else {
        // The histogram is a quarter megabyte; without it the median falls back to mid-scale.
        p95 = p100 = p105 = 32768;
    }
    logMessage("middle[%d]=%d,%d,%d\n", idx, p95, p100, p105);
    int mid = (p95 + p100 + p105) / 3;
    if (mid == 0)
        mid = 1;
    return double(mid) / 65536.0;
}
} // namespace

uint8_t alignBaseValue(int gray, double gain)
{
    // Maps 65535 to 255 and, at gain 1, 32768 to 127, since the fraction is dropped; a larger gain
    // saturates at 255.
    const double v = std::floor(double(gray) * gain * 255.0 / 65535.0);
    return uint8_t(std::min(255.0, v));
}

uint8_t alignPhotoValue(int gray, double baseMedian, double median, double gain)
{
    const double v = double(gray);
    // The cuts, 95 % and 5 % of 65536, test the matched value before any scaling, so neither the
    // medians nor the gain move them.
    if (v >= 62259.2)
        return 255;
    if (v <= 3276.8)
        return 0;
    // With a base median of 0.5 and a photo median of 0.25, gray 20000 becomes 40000 and, at gain
    // 1, ends as 155.
    const double t = std::floor(v * baseMedian / median);
    return uint8_t(std::min(255.0, std::floor(t * gain * 255.0 / 65535.0)));
}

bool prepareAlignImage(alignmentWorker *worker, int idx, int ref, double maxEvDiff, double gainIn, double *gainOut,
                       uint16_t *rgb16, pyramid *out, double *baseMedian)
{
    const int width = out->levels[0].width;
    const int height = out->levels[0].height;
    const int64_t count = int64_t(width) * int64_t(height);
    const bool isBase = idx == ref;
    if (!isBase) {
        // Fills the worker's match tables for this pair of photos; they are read just below, so
        // the call must precede the pixel loop.
        if (!worker || !worker->project ||
            !worker->project->prepareHistogramMatch(ref, idx, worker->histMatchDen, worker->histMatchNum, nullptr))
            return false;
    }
    const double *num = isBase ? nullptr : worker->histMatchNum[3];
    const double *den = isBase ? nullptr : worker->histMatchDen[3];
    // In place: pixel i's three samples lie at or after index i, so writing index i is safe.
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t *p = rgb16 + i * 3;
        int gray = int((double(p[0]) + double(p[1]) + double(p[2])) * 0.3333333333333333);
        if (!isBase) {
            gray = std::min(gray, 65535);
            // One table entry serves 16 neighbouring gray values: gray 1000 uses entry 62, and
            // 65535 uses entry 4095. The clamp before it keeps the index in that range.
            gray = std::min(65535, int(double(gray) * num[gray >> 4] / den[gray >> 4]));
        }
        rgb16[i] = uint16_t(gray);
    }
    const double median = grayMedian(rgb16, count, idx);
    double gain = gainIn;
    if (gainOut) {
        // A median of 0.1 with maxEvDiff 2 aims at 0.3, a gain of 3; a median of 0.3 is held to
        // the 0.5 ceiling, a gain of about 1.67. A base already at or above its target keeps gain
        // 1, so it is not darkened.
        const double targetMedian = std::min(0.5, median * (1.0 + maxEvDiff));
        logMessage("targetMedian=%lf, maxEvDiff=%lf\n", targetMedian, maxEvDiff);
        gain = median >= targetMedian ? 1.0 : targetMedian / median;
        *gainOut = gain;
    }
    uint8_t *level0 = out->levels[0].ucData;
    if (isBase) {
        for (int64_t i = 0; i < count; ++i)
            level0[i] = alignBaseValue(rgb16[i], gain);
        *baseMedian = median;
        logMessage("Base (%d) median = %lf\n", ref, median);
    } else {
        logMessage("ToAlign (%d) median = %lf\n", idx, median);
        const double toBase = *baseMedian;
        for (int64_t i = 0; i < count; ++i)
            level0[i] = alignPhotoValue(rgb16[i], toBase, median, gain);
    }
    // Level 0 has just been overwritten, so the smaller levels no longer match it and are marked
    // for rebuilding.
    for (int L = 1; L < out->levelCnt; ++L)
        out->levels[L].valid = false;
    out->updateLevels(0, false, -1, QRect());
    // Zero stays free for "no data" in the later stages.
    for (int L = 0; L < out->levelCnt; ++L) {
        uint8_t *data = out->levels[L].ucData;
        const int64_t n = int64_t(out->levels[L].width) * int64_t(out->levels[L].height);
        for (int64_t i = 0; i < n; ++i)
            if (data[i] == 0)
                data[i] = 1;
    }
    return true;
}
