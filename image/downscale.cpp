/*
 * Shrinks RGB images by a whole factor, averaging each block of factor x factor pixels into one,
 * for 16-bit samples and for floats converted to 16 bits. Blocks cut off at the right or bottom
 * edge are averaged over the pixels they have. Rows of blocks are shared out between threads, each
 * writing output rows of its own. The caller provides the destination, with both dimensions as
 * downscaledSize gives them and three samples per pixel; it must be separate from the source
 * unless the factor is 1.
 */
#include "image/downscale.h"

#include "image/parallelPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rounds up so that a partial block still gets a pixel: 4001 at factor 2 gives 2001.
int32_t downscaledSize(int32_t size, int32_t factor)
{
    if (size <= 0 || factor <= 0)
        return 0;
    return int32_t(std::ceil(float(size) / float(factor)));
}

void downscaleRgb16(int32_t factor, int32_t width, int32_t height, const uint16_t *source, uint16_t *destination)
{
    if (!source || !destination || factor <= 0 || width <= 0 || height <= 0)
        return;
    const int32_t outW = downscaledSize(width, factor);
    if (factor == 1) {
        if (source != destination)
            std::memcpy(destination, source, size_t(width) * size_t(height) * 3 * sizeof(uint16_t));
        return;
    }
    // Integer path for the factor 2. It rounds down like the general one: 10, 11, 12 and 14 sum to
    // 47, and 47 >> 2 is 11.
    if (factor == 2) {
        const int64_t pairs = (int64_t(height) + 1) / 2;
        parallelBlocks(pairs, 0, [&](int64_t begin, int64_t end) {
            for (int64_t pr = begin; pr < end; ++pr) {
                const int64_t i = pr * 2;
                // With an odd height the last row is paired with itself, which turns the mean of
                // four samples into the mean of two.
                const int64_t i2 = i + 1 < height ? i + 1 : i;
                const uint16_t *r0 = source + i * width * 3;
                const uint16_t *r1 = source + i2 * width * 3;
                uint16_t *out = destination + pr * outW * 3;
                int32_t k = 0;
                for (; k < width - 1; k += 2) {
                    const int64_t o = int64_t(k) * 3;
                    uint16_t *d = out + (k / 2) * 3;
                    for (int c = 0; c < 3; ++c)
                        d[c] = uint16_t((uint32_t(r0[o + c]) + r0[o + 3 + c] + r1[o + c] + r1[o + 3 + c]) >> 2);
                }
                // An odd width leaves the last column without a right neighbour, so only its two
                // rows are averaged.
                if (width & 1) {
                    const int64_t o = int64_t(width - 1) * 3;
                    uint16_t *d = out + (width / 2) * 3;
                    for (int c = 0; c < 3; ++c)
                        d[c] = uint16_t((uint32_t(r1[o + c]) + r0[o + c]) >> 1);
                }
            }
        });
        return;
    }
    const int64_t blockRows = (int64_t(height) + factor - 1) / factor;
    parallelBlocks(blockRows, 0, [&](int64_t begin, int64_t end) {
        for (int64_t br = begin; br < end; ++br) {
            const int64_t d = br * factor;
            const int64_t bh = std::min<int64_t>(factor, height - d);
            for (int64_t l = 0; l < width; l += factor) {
                // Width 10 at factor 4 gives blocks of 4, 4 and 2 columns; dividing by bw * bh
                // keeps the narrow one as bright as the rest.
                const int64_t bw = std::min<int64_t>(factor, width - l);
                // A 32-bit sum could overflow once a block holds more than 65537 pixels.
                uint64_t sum[3] = {0, 0, 0};
                for (int64_t y = d; y < d + bh; ++y) {
                    const uint16_t *s = source + (y * width + l) * 3;
                    for (int64_t x = 0; x < bw * 3; x += 3) {
                        sum[0] += s[x];
                        sum[1] += s[x + 1];
                        sum[2] += s[x + 2];
                    }
                }
                uint16_t *o = destination + (br * outW + l / factor) * 3;
                for (int c = 0; c < 3; ++c)
                    o[c] = uint16_t(double(sum[c]) / double(bw * bh));
            }
        }
    });
}

// Doubles the mean before scaling, so 0.5 already reaches 65535 and brighter values are clipped
// there; 0.25 becomes 32767. No gamma curve is applied.
void downscaleHdrToRgb16(int32_t factor, int32_t width, int32_t height, const float *source, uint16_t *destination)
{
    if (!source || !destination || factor <= 0 || width <= 0 || height <= 0)
        return;
    const int32_t outW = downscaledSize(width, factor);
    const int64_t blockRows = (int64_t(height) + factor - 1) / factor;
    parallelBlocks(blockRows, 0, [&](int64_t begin, int64_t end) {
        for (int64_t br = begin; br < end; ++br) {
            const int64_t d = br * factor;
            const int64_t bh = std::min<int64_t>(factor, height - d);
            for (int64_t l = 0; l < width; l += factor) {
                const int64_t bw = std::min<int64_t>(factor, width - l);
                double sum[3] = {0, 0, 0};
                for (int64_t y = d; y < d + bh; ++y) {
                    const float *s = source + (y * width + l) * 3;
                    for (int64_t x = 0; x < bw * 3; x += 3) {
                        sum[0] += s[x];
                        sum[1] += s[x + 1];
                        sum[2] += s[x + 2];
                    }
                }
                const double n = double(bw * bh);
                uint16_t *o = destination + (br * outW + l / factor) * 3;
                for (int c = 0; c < 3; ++c) {
                    double v = 2.0 * (sum[c] / n) * 65535.0;
                    // Negated because NaN fails every comparison; one NaN sample thus sets its
                    // block's channel to 0.
                    if (!(v > 0))
                        v = 0; // negative or NaN
                    o[c] = uint16_t(std::min(v, 65535.0));
                }
            }
        }
    });
}
