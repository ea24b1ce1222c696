/*
 * Holds three pixel filters: a fast recursive smoothing of 16-bit images, a detail layer built on
 * it, and one pass of a bilateral filter. The detail layer is the gamma-encoded luminance minus
 * its smoothed copy, amplified, so it shows what the smoothing removed. The bilateral function
 * handles a range of rows or columns per call, counts finished lines in the shared progress
 * counter and stops early when a break is requested.
 */
#include "image/smoothing.h"

#include "image/parallelPixels.h"
#include "image/processGlobals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One step of the filter in 16-bit fixed point. For a up to 0xFFFF the XOR equals 65535 - a, so
// the weights sum to 65535 and the result, rounded down, never exceeds the larger input. The sum
// is at most 65535 * 65535 and fits 32 bits. With a = 32768, state 100 and sample 200 give 149.
inline uint32_t filterStep(uint32_t a, uint32_t state, uint32_t sample)
{
    return (a * state + (a ^ 0xFFFFu) * sample) >> 16;
}

constexpr int32_t columnBlock = 128;

} // namespace

void recursiveSmooth16(uint16_t *image, int32_t width, int32_t height, double sigma, bool wrap)
{
    if (!image || width < 2 || height < 1)
        return;
    // Zero, negative and NaN sigmas fail this test, as do sigmas so large that p rounds to 1; the
    // image then stays as it is.
    const double p = std::exp(-0.9802581434685472 / sigma);
    if (!(p > 0 && p < 1))
        return;
    const uint32_t a = static_cast<uint32_t>(std::exp(-1.9605162869370945 / sigma) * 65536.0);
    if (a == 0 || a > 0xFFFF)
        return;
    const int32_t c = width - 1;
    int32_t start = 0, end = c;
    // For a panorama the filter starts about 2.5 sigma before the left edge and ends as far past
    // the right one, at most one turn, so that both edges are smoothed with their neighbours
    // across the seam.
    if (wrap) {
        const int64_t margin = static_cast<int64_t>(2.5 * sigma);
        start = int32_t(std::max<int64_t>(-margin, -c));
        end = int32_t(std::min<int64_t>(int64_t(c) + margin, 2 * int64_t(c)));
    }
    // The period is width - 1, so the first and last columns count as the same place. At width 10,
    // -1 maps to column 8 and 10 to column 1.
    auto column = [c](int32_t j) { return j < 0 ? j + c : (j > c ? j - c : j); };

    // Row pass: the margin positions only prime the filter; columns 0 and width - 1 stay.
    parallelBlocks(height, 0, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t y = rowBegin; y < rowEnd; ++y) {
            uint16_t *row = image + y * width;
            uint32_t state = row[column(start)];
            for (int32_t j = start; j <= end; ++j) {
                state = filterStep(a, state, row[column(j)]);
                if (j >= 1 && j <= width - 2)
                    row[j] = uint16_t(state);
            }
            state = row[column(end)];
            for (int32_t j = end; j >= start; --j) {
                state = filterStep(a, state, row[column(j)]);
                if (j >= 1 && j <= width - 2)
                    row[j] = uint16_t(state);
            }
        }
    });

    // Column pass over columns 1..width-1, in blocks of adjacent columns walked row by row.
    const int32_t columns = width - 1;
    // Each thread carries the states of up to 128 columns at once and so reads memory along the
    // rows, not down single columns.
    const int64_t blocks = (columns + columnBlock - 1) / columnBlock;
    parallelBlocks(blocks, 0, [&](int64_t blockBegin, int64_t blockEnd) {
        uint32_t state[columnBlock];
        for (int64_t b = blockBegin; b < blockEnd; ++b) {
            const int32_t x0 = 1 + int32_t(b) * columnBlock;
            const int32_t n = std::min(columnBlock, width - x0);
            for (int32_t k = 0; k < n; ++k)
                state[k] = image[x0 + k];
            // The downward pass leaves out the last row and the upward pass the first, so each
            // starts from a row the other has not filtered. With a height of 1 neither runs.
            for (int32_t y = 0; y <= height - 2; ++y) {
                uint16_t *row = image + int64_t(y) * width + x0;
                for (int32_t k = 0; k < n; ++k) {
                    state[k] = filterStep(a, state[k], row[k]);
                    row[k] = uint16_t(state[k]);
                }
            }
            const uint16_t *last = image + int64_t(height - 1) * width + x0;
            for (int32_t k = 0; k < n; ++k)
                state[k] = last[k];
            for (int32_t y = height - 1; y >= 1; --y) {
                uint16_t *row = image + int64_t(y) * width + x0;
                for (int32_t k = 0; k < n; ++k) {
                    state[k] = filterStep(a, state[k], row[k]);
                    row[k] = uint16_t(state[k]);
                }
            }
        }
    });

    // Columns 0 and width - 1 were skipped by the row pass, so they take over their finished inner
    // neighbours; this has to come after the column pass.
    parallelBlocks(height, parallelPixelThreshold / std::max(width, 1), [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t y = rowBegin; y < rowEnd; ++y) {
            uint16_t *row = image + y * width;
            row[width - 1] = row[width - 2];
            row[0] = row[1];
        }
    });
}

namespace {

// Gamma-encoded luminance of one HDR pixel, scaled to 0..32767 for inputs in 0..1.
inline double detailLuminance(const float *px)
{
    const float mean = (px[1] + px[0] + px[2]) * 0.33333334f;
    if (!(mean > 0.0f))
        return 0.0; // zero, negative or NaN input: no light
    return std::pow(double(mean), 0.45454545454545453) * 32767.0;
}

// Truncates towards zero and saturates at both ends; NaN becomes 0.
inline int16_t clampToInt16(double v)
{
    if (!(v > -32768.0))
        return v != v ? 0 : -32768;
    if (v >= 32767.0)
        return 32767;
    return int16_t(int32_t(v));
}

} // namespace

// The detail buffer serves twice: first for the luminance that is smoothed in place, then for the
// result. The luminance is therefore computed again in the second loop.
void computeDetailLayer(int32_t width, int32_t height, const float *hdr, int16_t *detail, bool panoramaMode)
{
    if (!hdr || !detail || width <= 0 || height <= 0)
        return;
    const int64_t pixels = int64_t(width) * height;
    parallelBlocks(pixels, 0, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            detail[i] = clampToInt16(detailLuminance(hdr + i * 3));
    });
    // The factor is 1/600, so a shorter side of 2400 pixels gives a sigma of 2. At 18 pixels or
    // less, sigma is too small for the filter and no smoothing takes place.
    const double sigma = std::sqrt(std::min(width, height) * 0.0016666666666666668);
    // The cast is harmless: the values lie in 0..32767 and smoothing cannot raise them above that.
    recursiveSmooth16(reinterpret_cast<uint16_t *>(detail), width, height, sigma, panoramaMode);
    parallelBlocks(pixels, 0, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            detail[i] = clampToInt16((detailLuminance(hdr + i * 3) - detail[i]) * 2.5);
    });
}

// Filters along one direction only, so a full filter takes a row pass and a column pass. The
// source must not be the destination, because later samples still read their unfiltered
// neighbours. A break leaves the remaining lines unwritten.
void bilateral16_thread(_bilateral_threadParams_t *params)
{
    if (!params || !params->source || !params->destination || params->width <= 0 || params->height <= 0 ||
        params->radius < 0 || !params->spatialWeights || !params->rangeWeights)
        return;
    const _bilateral_threadParams_t &p = *params;
    const bool rows = p.direction == 0;
    const int64_t length = rows ? p.width : p.height;
    const int64_t lineStep = rows ? p.width : 1;   // from one line to the next
    const int64_t sampleStep = rows ? 1 : p.width; // along a line
    const int64_t lines = rows ? p.height : p.width;
    for (int64_t line = std::max<int64_t>(p.first, 0); line < std::min(p.end, lines); ++line) {
        const uint16_t *src = p.source + line * lineStep;
        uint16_t *dst = p.destination + line * lineStep;
        for (int64_t j = 0; j < length; ++j) {
            const double c = src[j * sampleStep];
            double sum = 0, wsum = 0;
            for (int32_t k = -p.radius; k <= p.radius; ++k) {
                const int64_t at = j - k;
                if (at < 0 || at >= length)
                    continue;
                const double o = src[at * sampleStep];
                const double d = std::min(std::fabs(o - c), 65535.0);
                // The range table is indexed by d * d / 65535, so it needs entries up to 65535; a
                // difference of 1000 reads entry 15. The spatial table needs radius + 1 entries.
                const double w = p.spatialWeights[k < 0 ? -k : k] * p.rangeWeights[int32_t(d * (1.0 / 65535) * d)];
                sum += w * o / 65535;
                wsum += w;
            }
            // Dividing by the weights actually used makes up for neighbours left out at the ends
            // of a line. If they sum to 0, the sample keeps its value.
            double f = wsum > 0 ? sum / wsum * 65535 : c;
            f = std::min(std::max(f, 0.0), 65535.0);
            // Blend 0 returns the source and 1 the filtered value; c = 1000, f = 1100 and blend
            // 0.5 give 1050.5, stored as 1050.
            const double v = std::min(c - c * p.blend + f * p.blend + 0.5, 65535.0);
            dst[j * sampleStep] = uint16_t(int32_t(std::max(v, 0.0)));
        }
        progressCounter.fetch_add(1);
        if (stopBackgroundWork || breakRequested)
            break;
    }
}
