/*
 * Shrinks RGB images by averaging square blocks of factor x factor pixels, from 16-bit samples or
 * from floats. For factors above 1 the whole-image 16-bit function cuts the output rows into
 * chunks and passes each range to the row function, which also works on its own for part of an
 * image; the float function runs its chunks itself. Chunks read the shared source and write
 * separate output rows, so they need no locking. Blocks at the right and bottom border average
 * just the pixels they hold.
 */
#include "engine/image/downscale.h"

#include "engine/image/parallelPixels.h"
#include "engine/platform/largePages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int32_t downscaledSize(int32_t size, int32_t factor)
{
    if (size <= 0 || factor <= 0)
        return 0;
    // A partial block at the end counts as a whole one: size 5 at factor 2 gives 2.5, rounded up
    // to 3.
    return int32_t(std::ceil(float(size) / float(factor)));
}

void downscaleRgb16Rows(int32_t factor, int32_t width, int32_t height, const uint16_t *source, uint16_t *destination,
                        int64_t firstBlockRow, int64_t endBlockRow)
{
    if (!source || !destination || factor <= 0 || width <= 0 || height <= 0)
        return;
    // Also the row stride of the destination: a caller asking for some of the rows still passes
    // the start of the whole output, not of its part.
    const int32_t outW = downscaledSize(width, factor);
    firstBlockRow = std::max<int64_t>(firstBlockRow, 0);
    // Integer ceiling of height / factor: height 7 at factor 3 gives (7 + 2) / 3 = 3 block rows. A
    // range reaching past the image is cut here.
    endBlockRow = std::min<int64_t>(endBlockRow, (int64_t(height) + factor - 1) / factor);
    if (firstBlockRow >= endBlockRow)
        return;
    if (factor == 1) {
        // With the same buffer on both sides the result is already in place, and memcpy must not
        // be given overlapping memory.
        if (source != destination)
            std::memcpy(destination + firstBlockRow * width * 3, source + firstBlockRow * width * 3,
                        size_t(endBlockRow - firstBlockRow) * size_t(width) * 3 * sizeof(uint16_t));
        return;
    }
    if (factor == 2) {
        for (int64_t pr = firstBlockRow; pr < endBlockRow; ++pr) {
            const int64_t i = pr * 2;
            // An odd height leaves the last block one row. Reading that row twice keeps the shift
            // by 2 right: (2a + 2b) >> 2 equals (a + b) >> 1.
            const int64_t i2 = i + 1 < height ? i + 1 : i;
            const uint16_t *r0 = source + i * width * 3;
            const uint16_t *r1 = source + i2 * width * 3;
            uint16_t *out = destination + pr * outW * 3;
            int32_t k = 0;
            for (; k < width - 1; k += 2) {
                const int64_t o = int64_t(k) * 3;
                uint16_t *d = out + (k / 2) * 3;
                // Four 16-bit samples fit easily in 32 bits; the shift truncates, so 1, 2, 2 and 2
                // give 7 >> 2 = 1.
                for (int c = 0; c < 3; ++c)
                    d[c] = uint16_t((uint32_t(r0[o + c]) + r0[o + 3 + c] + r1[o + c] + r1[o + 3 + c]) >> 2);
            }
            // The last column of an odd width has no right neighbour, so only its two rows are
            // averaged. With width 5 the loop fills outputs 0 and 1, and column 4 goes to output
            // 2.
            if (width & 1) {
                const int64_t o = int64_t(width - 1) * 3;
                uint16_t *d = out + (width / 2) * 3;
                for (int c = 0; c < 3; ++c)
                    d[c] = uint16_t((uint32_t(r1[o + c]) + r0[o + c]) >> 1);
            }
        }
        return;
    }
    // Integer sums are exact in any order: the block's rows are first added column by column
    // (a plain pass over whole rows), then the block's columns.
    const int64_t samples = int64_t(width) * 3;
    std::vector<uint32_t> columns(size_t(samples), 0);
    for (int64_t br = firstBlockRow; br < endBlockRow; ++br) {
        const int64_t d = br * factor;
        const int64_t bh = std::min<int64_t>(factor, height - d);
        if (factor <= 256) {
            // At most 256 x 65535 per column: no overflow of 32 bits.
            const uint16_t *s = source + d * samples;
            uint32_t *acc = columns.data();
            // Assigning the first row instead of adding it starts new sums, so the buffer needs no
            // clearing between block rows.
            for (int64_t x = 0; x < samples; ++x)
                acc[x] = s[x];
            for (int64_t y = 1; y < bh; ++y) {
                s += samples;
                for (int64_t x = 0; x < samples; ++x)
                    acc[x] += s[x];
            }
            for (int64_t l = 0; l < width; l += factor) {
                // The last block may be narrower: width 10 at factor 4 gives blocks of 4, 4 and 2
                // columns.
                const int64_t bw = std::min<int64_t>(factor, width - l);
                uint64_t sum[3] = {0, 0, 0};
                const uint32_t *a = acc + l * 3;
                for (int64_t x = 0; x < bw * 3; x += 3) {
                    sum[0] += a[x];
                    sum[1] += a[x + 1];
                    sum[2] += a[x + 2];
                }
                uint16_t *o = destination + (br * outW + l / factor) * 3;
                // Dividing by the real pixel count keeps cut blocks as bright as whole ones; the
                // cast drops the fraction.
                for (int c = 0; c < 3; ++c)
                    o[c] = uint16_t(double(sum[c]) / double(bw * bh));
            }
            continue;
        }
        // Larger factors skip the 32-bit column sums and add each block straight into 64-bit ones.
        for (int64_t l = 0; l < width; l += factor) {
            const int64_t bw = std::min<int64_t>(factor, width - l);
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
    const int64_t blockRows = (int64_t(height) + factor - 1) / factor;
    // A chunk holds about 16,384 output pixels but at least one row: outW 3000 gives 5 rows, outW
    // 20000 gives 1.
    parallelChunks(blockRows, 0, std::max<int64_t>(1, 16384 / outW), [&](int64_t begin, int64_t end) {
        downscaleRgb16Rows(factor, width, height, source, destination, begin, end);
    });
}

namespace
{

// One output sample of downscaleHdrToRgb16 from the block's sum over n pixels.
inline uint16_t hdrMeanToRgb16(double sum, double n)
{
    // The gain of 2 makes a mean of 0.5 full scale: 0.25 gives 32767.5, stored as 32767, and
    // anything above 0.5 saturates.
    double v = 2.0 * (sum / n) * 65535.0;
    // Written as a negated comparison because every comparison with NaN is false; v <= 0 would let
    // NaN through to the integer cast.
    if (!(v > 0))
        v = 0; // negative or NaN
    return uint16_t(std::min(v, 65535.0));
}

} // namespace

void downscaleHdrToRgb16(int32_t factor, int32_t width, int32_t height, const float *source, uint16_t *destination)
{
    if (!source || !destination || factor <= 0 || width <= 0 || height <= 0)
        return;
    const int32_t outW = downscaledSize(width, factor);
    const int64_t blockRows = (int64_t(height) + factor - 1) / factor;
    // One block of pixels, cut at the image border: the sums run row by row, left to right.
    auto block = [&](int64_t br, int64_t l) {
        const int64_t d = br * factor;
        const int64_t bh = std::min<int64_t>(factor, height - d);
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
        for (int c = 0; c < 3; ++c)
            o[c] = hdrMeanToRgb16(sum[c], n);
    };
    // The output is often fresh memory: its pages are mapped here first, since every thread taking
    // its own first touches queued on the page-table locks (most of this function's time at 18 MP).
    populatePages(destination, size_t(blockRows) * size_t(outW) * 3 * sizeof(uint16_t));
    // Chunks of output rows of about 16,384 pixels, handed out as threads come free.
    const int64_t chunkRows = std::max<int64_t>(1, 16384 / outW);
    parallelChunks(blockRows, 0, chunkRows, [&](int64_t begin, int64_t end) {
        for (int64_t br = begin; br < end; ++br) {
            int64_t l = 0;
            // Needs both source rows; the single last row of an odd height goes through block()
            // instead.
            if (factor == 2 && br * 2 + 1 < height) {
                // Whole 2 x 2 blocks: the same sums in the same order without the loop bounds.
                const float *r0 = source + br * 2 * width * 3;
                const float *r1 = r0 + int64_t(width) * 3;
                uint16_t *o = destination + br * outW * 3;
                const int64_t pairs = width / 2;
                for (int64_t x = 0; x < pairs; ++x) {
                    const float *p0 = r0 + x * 6, *p1 = r1 + x * 6;
                    for (int c = 0; c < 3; ++c) {
                        // Floating-point sums depend on their order, so this one starts at 0 and
                        // adds upper left, upper right, lower left, lower right, as block() does.
                        // Changing the order could make results differ between the two paths.
                        double sum = 0;
                        sum += p0[c];
                        sum += p0[3 + c];
                        sum += p1[c];
                        sum += p1[3 + c];
                        o[x * 3 + c] = hdrMeanToRgb16(sum, 4.0);
                    }
                }
                l = pairs * 2;
            }
            // Takes what is left: the odd last column after the pairs, or the whole row when the
            // shortcut did not apply.
            for (; l < width; l += factor)
                block(br, l);
        }
    });
}
