/*
 * Holds the arithmetic behind the ghost masks, from photo codes and blur radii to the blur itself.
 * The functions keep no state between calls and write only to buffers the caller passes in. A mask
 * is blurred with radii from antiGhostRadii, reshaped through the shaping table, and brought to
 * full width row by row with enlargeMaskRow.
 */
#include "engine/hdr/antiGhost.h"

#include "engine/image/parallelPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const double smoothnessFactors[10] = {0.4, 0.5, 0.6, 0.8, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0};
}

int ghostPhotoCode(int id)
{
    // The remainder of a negative id is negative in C++, so 200 is added before the second
    // remainder: id -1 gives code 200, id 0 gives code 1.
    return ((id % 200) + 200) % 200 + 1;
}

double ghostSmoothnessFactor(int smoothness)
{
    return smoothnessFactors[std::clamp(smoothness, 1, 10) - 1];
}

void antiGhostRadii(int longerSide, int smoothness, int *expand, int *smooth, int *rawExpand, int *rawSmooth)
{
    // With longerSide 1000 and smoothness 1, t is 400; the radii 1.71 and 7.14 truncate to 1 and 7
    // and are then raised to 2 and 8.
    const double t = longerSide * ghostSmoothnessFactor(smoothness);
    const int e = int(t * 0.004285714285714286);
    const int s = int(t * 0.017857142857142856);
    if (rawExpand)
        *rawExpand = e;
    if (rawSmooth)
        *rawSmooth = s;
    *expand = std::max(e, 2);
    *smooth = std::max(s, 8);
}

void antiGhostShapingTable(uint8_t table[256])
{
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(std::min(255, int(v * (v * 0.006920415224913494))));
}

double bestExposedScore(const uint16_t *rgb)
{
    // The score peaks just below mid-level: a mean of 32767 gives about 32767, 32768 gives 0,
    // black gives -3276.8 and full white -65534.
    const int m = (int(rgb[0]) + rgb[1] + rgb[2]) / 3;
    return m < 32768 ? m * 1.1 - 3276.8 : 2.0 * (32768 - m);
}

void gaussianBlur8(uint8_t *image, uint8_t *scratch, int width, int height, int radius)
{
    if (!image || !scratch || width <= 0 || height <= 0 || radius <= 0)
        return;
    const int r = radius;
    std::vector<uint32_t> kernel(size_t(2 * r + 1));
    std::vector<uint64_t> prefix(size_t(2 * r + 2), 0);
    // Weights are truncated to integers. The centre is 256 at any radius and lies in every clipped
    // window, so the divisors below cannot be 0.
    for (int i = -r; i <= r; ++i)
        kernel[size_t(i + r)] = uint32_t(std::exp(-double(i) * i / (2.0 * 0.1225 * double(r) * r)) * 256.0);
    for (int j = 0; j <= 2 * r; ++j)
        prefix[size_t(j + 1)] = prefix[size_t(j)] + kernel[size_t(j)];
    const uint32_t *k = kernel.data();
    const uint64_t *p = prefix.data();

    parallelBlocks(height, 2, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint8_t *in = image + y * width;
            uint8_t *out = scratch + y * width;
            for (int x = 0; x < width; ++x) {
                const int a = std::max(-x, -r), b = std::min(r, width - 1 - x);
                uint64_t sum = 0;
                for (int i = a; i <= b; ++i)
                    sum += uint64_t(in[x + i]) * k[i + r];
                out[x] = uint8_t(sum / (p[b + r + 1] - p[a + r]));
            }
        }
    });
    // Reads rows above and below its own block, so the horizontal pass must have filled scratch
    // completely before this one starts.
    parallelBlocks(height, 2, [&](int64_t begin, int64_t end) {
        std::vector<uint64_t> sums(static_cast<size_t>(width));
        for (int64_t y = begin; y < end; ++y) {
            const int a = int(std::max<int64_t>(-y, -r)), b = int(std::min<int64_t>(r, height - 1 - y));
            std::fill(sums.begin(), sums.end(), 0);
            for (int i = a; i <= b; ++i) {
                const uint8_t *in = scratch + (y + i) * width;
                const uint64_t weight = k[i + r];
                for (int x = 0; x < width; ++x)
                    sums[size_t(x)] += in[x] * weight;
            }
            const uint64_t norm = p[b + r + 1] - p[a + r];
            uint8_t *out = image + y * width;
            for (int x = 0; x < width; ++x)
                out[x] = uint8_t(sums[size_t(x)] / norm);
        }
    });
}

void enlargeMaskRow(const uint8_t *preview, int previewWidth, int divisor, int width, int y, uint8_t *row)
{
    // For width 10 and divisor 4, rows 0 to 3 share one preview row, and its bytes fill runs of 4,
    // 4 and 2 pixels.
    const uint8_t *source = preview + int64_t(y / divisor) * previewWidth;
    for (int x0 = 0, px = 0; x0 < width; x0 += divisor, ++px)
        std::memset(row + x0, source[px], size_t(std::min(divisor, width - x0)));
}
