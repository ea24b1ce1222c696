/*
 * Keeps an image as up to sixteen levels, each half the size of the one before, in 8-bit, 16-bit
 * unsigned, 16-bit signed or float samples. makePyramid() fixes the format and the buffers, the
 * caller fills level 0 directly, from a file or from a QImage, and updateLevels() then derives
 * each smaller level from its predecessor with a 3x3 binomial filter spread over threads. Border
 * pixels and interior runs take different code paths that must agree in their results. The file
 * and image transfers touch level 0 alone, so updateLevels() has to follow a read before the
 * smaller levels are used.
 */
#include "engine/image/pyramid.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/image/parallelPixels.h"

#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>
#include <zlib.h>

// The four pointers are typed views of one buffer and must change together: a null test on ucData
// then holds for every pixel type, and release() can free through ucData alone.
void setLevelViews(pyramidLevel_t &level, void *buffer)
{
    level.ucData = static_cast<uint8_t *>(buffer);
    level.usData = static_cast<uint16_t *>(buffer);
    level.sData = static_cast<int16_t *>(buffer);
    level.fData = static_cast<float *>(buffer);
}

namespace
{

// Code 4 holds signed 16-bit samples, hence two bytes like code 2. The result 0 marks an unknown
// code, which makes makePyramid() refuse and pyramidBytes() return 0.
int32_t bytesPerSampleOf(int32_t pixelType)
{
    switch (pixelType) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 2;
    case 8:
        return 4;
    default:
        return 0;
    }
}

struct rect_t {
    int32_t left, top, right, bottom; // inclusive
    bool empty() const { return left > right || top > bottom; }
};

// Rectangles that do not meet come out with crossed edges, which empty() reports: columns 0..9 and
// 12..15 give left 12, right 9.
rect_t intersect(rect_t a, rect_t b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Taps of the 3x3 binomial filter, in sixteenths, row j = -1, 0, +1.
constexpr int binomialWeight[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};

// Integer samples lose their fraction (10.9 becomes 10), the same truncation the integer runs make
// with their shift or division, so no seam shows where border and interior meet.
template <class T> T storeSample(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else
        return static_cast<T>(static_cast<int32_t>(v)); // toward zero, in range by construction
}

// One destination pixel near a border (or wrapped): drops the taps outside the source and
// divides by the remaining weight.
template <class T, int C>
void reduceBorderPixel(const T *src, int32_t sw, int32_t sh, int32_t channels, T *out, int32_t x, int32_t y,
                       bool panorama)
{
    // A positive C makes the channel count a compile-time constant for the inner loops; C = 0
    // would take the run-time count instead.
    const int nc = C > 0 ? C : channels;
    // Four slots, so nc must not exceed 4; reduceRectTyped() passes on no larger count.
    double sum[4] = {0, 0, 0, 0};
    double weightSum = 1.0;
    for (int j = -1; j <= 1; ++j) {
        const int32_t row = 2 * y + j;
        for (int i = -1; i <= 1; ++i) {
            const double w = binomialWeight[j + 1][i + 1] / 16.0;
            int32_t col = 2 * x + i;
            // Only columns wrap: with sw = 8, column -1 of the first pixel becomes column 7. Rows
            // above the top or below the bottom are still dropped.
            if (panorama) {
                if (col < 0)
                    col += sw;
                else if (col >= sw)
                    col -= sw;
            }
            if (row < 0 || row >= sh || col < 0 || col >= sw) {
                // Dividing by what remains keeps a flat area flat. At the top left corner without
                // wrapping, the weights 4, 2, 2 and 1 are left, so the sum is divided by 9/16.
                weightSum -= w;
                continue;
            }
            const T *s = src + (int64_t(row) * sw + col) * nc;
            for (int c = 0; c < nc; ++c)
                sum[c] += w * s[c];
        }
    }
    for (int c = 0; c < nc; ++c)
        out[c] = storeSample<T>(sum[c] / weightSum);
}

// The loader picks a clone while it relocates the program, before the thread sanitizer's runtime is
// up; the picker is instrumented and would crash there, so that build keeps the plain loops.
#ifdef LUMETRA_THREAD_SANITIZER
#define CLONED_FOR_AVX2
#else
#define CLONED_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#endif

// The interior sum over split runs (see reduceFloatRun): a, b and d taps of a row are
// odd[i], even[i] and odd[i + nc]. Built for AVX2 as well where the processor has it (chosen
// when the program loads); wider vectors change nothing in the arithmetic.
CLONED_FOR_AVX2 void sumTapRuns(const float *odd0, const float *even0, const float *odd1, const float *even1,
                                const float *odd2, const float *even2, int64_t nc, float *o, int64_t n)
{
    // The right tap of one pixel is the left tap of the next, so the d runs are the odd runs
    // shifted by one pixel. That is why an odd run must hold nc samples more than n.
    const float *d0 = odd0 + nc, *d1 = odd1 + nc, *d2 = odd2 + nc;
    for (int64_t i = 0; i < n; ++i) {
        // The additions keep the border code's order. Regrouping them could round differently in
        // double and break the bit-for-bit match.
        double s = double(odd0[i]);
        s += 2.0 * double(even0[i]);
        s += double(d0[i]);
        s += 2.0 * double(odd1[i]);
        s += 4.0 * double(even1[i]);
        s += 2.0 * double(d1[i]);
        s += double(odd2[i]);
        s += 2.0 * double(even2[i]);
        s += double(d2[i]);
        o[i] = float(s * 0.0625);
    }
}

// Interior run x0..x1 of a float destination row from source rows r0, r1, r2: the nine
// products summed in double in the same order as at the border (row by row, left to right).
// Every product of a float and a power-of-two weight is exact in double and so is scaling a
// double by 16, so summing the taps times 1, 2 and 4 and scaling the sum by 1/16 rounds at
// the same places and gives the same bits. The rows' even and odd pixels are first split into
// contiguous runs so that the sum runs over adjacent samples and vectorises.
template <int C>
void reduceFloatRun(const float *r0, const float *r1, const float *r2, float *out, int32_t x0, int32_t x1)
{
    constexpr int64_t nc = C;
    const int64_t n = int64_t(x1 - x0 + 1) * nc;
    // Each thread keeps its own scratch between calls, and it only grows, so rows of one size
    // allocate once per thread. Its old content is overwritten before use.
    thread_local std::vector<float> scratch;
    if (scratch.size() < size_t(6 * n + 3 * nc))
        scratch.resize(size_t(6 * n + 3 * nc));
    float *even[3], *odd[3];
    const float *rows[3] = {r0, r1, r2};
    for (int k = 0; k < 3; ++k) {
        // Each source row takes 2 * n + nc samples: n even ones, then n + nc odd ones. Two pixels
        // of three channels give n = 6, so a row takes 15 samples and all three take 45, which is
        // 6 * n + 3 * nc.
        even[k] = scratch.data() + k * (2 * n + nc);
        odd[k] = even[k] + n; // n + nc samples: the odd pixels left of each even one, and the last right one
        // Starts at the odd pixel left of the first centre, so x0 must be at least 1. For x0 = 1
        // the source pixels 1, 2, 3 land in odd[0], even[0] and odd[1] of a one-channel image.
        const float *src = rows[k] + int64_t(2 * x0 - 1) * nc;
        float *e = even[k], *o = odd[k];
        for (int64_t i = 0; i < n; i += nc) {
            for (int64_t c = 0; c < nc; ++c) {
                o[i + c] = src[2 * i + c];
                e[i + c] = src[2 * i + nc + c];
            }
        }
        // The last destination pixel still needs its right tap, which the paired loop above does
        // not reach.
        for (int64_t c = 0; c < nc; ++c)
            o[n + c] = src[2 * n + c];
    }
    sumTapRuns(odd[0], even[0], odd[1], even[1], odd[2], even[2], nc, out + int64_t(x0) * nc, n);
}

// Vertical 1-2-1 pass over a contiguous run of 16-bit samples of three rows.
CLONED_FOR_AVX2 void sumRows16(const uint16_t *a, const uint16_t *b, const uint16_t *d, uint32_t *v, int64_t count)
{
    // Three weighted 16-bit samples reach at most 4 * 65535 = 262,140, so they need the wider
    // 32-bit column sums.
    for (int64_t k = 0; k < count; ++k)
        v[k] = uint32_t(a[k]) + 2 * uint32_t(b[k]) + uint32_t(d[k]);
}

// Horizontal 1-2-1 pass centred on every source pixel of the column sums, not only the even
// ones: twice the arithmetic, but over adjacent samples, so it vectorises. Sums of unsigned
// samples are non-negative, so the shift truncates as the division does.
CLONED_FOR_AVX2 void sumColumns16(const uint32_t *v, int64_t nc, uint16_t *h, int64_t count)
{
    // The full filter sum is at most 16 * 65535 = 1,048,560, which the shift brings back to
    // 65,535: neither the 32-bit sum nor the narrowing to 16 bits overflows.
    const uint32_t *centre = v + nc, *right = v + 2 * nc;
    for (int64_t k = 0; k < count; ++k)
        h[k] = uint16_t((v[k] + 2 * centre[k] + right[k]) >> 4);
}

// Interior run x0..x1 of a 16-bit destination row from source rows r0, r1, r2. The sixteenths
// sum exactly in integers, so the filter splits into a vertical and a horizontal 1-2-1 pass;
// both run over contiguous scratch, and every second result is then kept.
template <int C>
void reduceU16Run(const uint16_t *r0, const uint16_t *r1, const uint16_t *r2, uint16_t *out, int32_t x0, int32_t x1)
{
    constexpr int64_t nc = C;
    const int64_t n = int64_t(x1 - x0 + 1);
    const int64_t count = (2 * n + 1) * nc; // source pixels 2*x0-1 .. 2*x1+1
    // A centre needs a neighbour on both sides, so there are two pixels fewer than in the source
    // run. For x0 = 1 and x1 = 4 the source pixels are 1..9 and the centres 2..8.
    const int64_t centres = (2 * n - 1) * nc;
    thread_local std::vector<uint32_t> sums;
    thread_local std::vector<uint16_t> filtered;
    if (sums.size() < size_t(count))
        sums.resize(size_t(count));
    if (filtered.size() < size_t(centres))
        filtered.resize(size_t(centres));
    const int64_t first = int64_t(2 * x0 - 1) * nc;
    sumRows16(r0 + first, r1 + first, r2 + first, sums.data(), count);
    sumColumns16(sums.data(), nc, filtered.data(), centres);
    const uint16_t *h = filtered.data();
    uint16_t *o = out + int64_t(x0) * nc;
    // The even centres are the destination pixels: of centres 2..8, entries 0, 2, 4 and 6 are
    // pixels 2, 4, 6 and 8, the centres of destination pixels 1..4.
    for (int64_t i = 0; i < n; ++i)
        for (int64_t c = 0; c < nc; ++c)
            o[i * nc + c] = h[2 * i * nc + c];
}

// Destination row segment x0..x1 (inclusive) of row y. Interior pixels take all nine taps
// (weight sum 1); border pixels drop the taps outside.
template <class T, int C>
void reduceRowSegment(const T *src, int32_t sw, int32_t sh, T *dst, int32_t dw, int32_t channels, int32_t y, int32_t x0,
                      int32_t x1, bool panorama)
{
    const int nc = C > 0 ? C : channels;
    // Row 0 fails this test, since its upper taps lie at row -1, so the whole row goes through the
    // border code.
    const bool rowInside = 2 * y - 1 >= 0 && 2 * y + 1 < sh;
    // Columns 2x-1..2x+1 lie inside for 1 <= x and 2x+1 < sw.
    const int32_t innerFirst = 1;
    // The largest x with 2x + 1 < sw: for sw = 8 it is 3, whose right tap is column 7.
    const int32_t innerLast = (sw - 2) / 2;
    T *out = dst + (int64_t(y) * dw) * nc;
    int32_t x = x0;
    auto border = [&](int32_t xx) {
        reduceBorderPixel<T, C>(src, sw, sh, channels, out + int64_t(xx) * nc, xx, y, panorama);
    };
    if (!rowInside) {
        for (; x <= x1; ++x)
            border(x);
        return;
    }
    // Column 0 has its left tap outside the row, or wrapped for a panorama, so it cannot be part
    // of a run.
    for (; x <= x1 && x < innerFirst; ++x)
        border(x);
    const int32_t last = std::min(x1, innerLast);
    // Formed only after the rowInside test, because for y = 0 the pointer r0 would lie before the
    // start of the source.
    const T *r0 = src + int64_t(2 * y - 1) * sw * nc;
    const T *r1 = r0 + int64_t(sw) * nc;
    const T *r2 = r1 + int64_t(sw) * nc;
    // 16-bit unsigned samples take the vectorised run, the other integer types the plain two-pass
    // loop, and float samples the block further down. All of them yield what reduceBorderPixel()
    // would for the same pixel.
    if constexpr (std::is_same_v<T, uint16_t> && C > 0) {
        if (x <= last) {
            reduceU16Run<C>(r0, r1, r2, out, x, last);
            x = last + 1;
        }
    } else if constexpr (!std::is_floating_point_v<T>) {
        // Integer samples: the sixteenths sum exactly, so the filter splits into a vertical
        // 1-2-1 pass over contiguous memory and a horizontal 1-2-1 pass, same result.
        if (x <= last) {
            thread_local std::vector<int32_t> columnSums;
            const int64_t first = int64_t(2 * x - 1) * nc;
            // The n pixels from x to last need 2n + 1 source columns. For x = 1 and last = 4 that
            // is 2 * 3 + 3 = 9, columns 1..9.
            const int64_t count = int64_t(2 * (last - x) + 3) * nc;
            if (columnSums.size() < size_t(count))
                columnSums.resize(size_t(count));
            int32_t *v = columnSums.data();
            for (int64_t k = 0; k < count; ++k)
                v[k] = int32_t(r0[first + k]) + 2 * int32_t(r1[first + k]) + int32_t(r2[first + k]);
            T *o = out + int64_t(x) * nc;
            const int64_t n = int64_t(last - x + 1);
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < nc; ++c) {
                    // q stands on the left tap's column sum of channel c; the centre and the right
                    // tap follow at distances of nc.
                    const int32_t *q = v + 2 * i * nc + c;
                    // A signed sum is divided rather than shifted: -17 / 16 gives -1, truncated
                    // toward zero as in storeSample(), where -17 >> 4 would give -2.
                    const int32_t sum = q[0] + 2 * q[nc] + q[2 * nc];
                    // Unsigned samples give non-negative sums: a shift truncates the same way.
                    if constexpr (std::is_unsigned_v<T>)
                        o[i * nc + c] = static_cast<T>(uint32_t(sum) >> 4);
                    else
                        o[i * nc + c] = static_cast<T>(sum / 16);
                }
            x = last + 1;
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (x <= last)
            reduceFloatRun<C>(r0, r1, r2, out, x, last);
        x = last + 1;
    }
    for (; x <= x1; ++x)
        border(x);
}

// The rectangle must not be empty, as its width is a divisor below. Each row writes only its own
// destination samples and reads the level above, so the chunks can run in whatever order threads
// take them.
template <class T, int C>
void reduceRect(const T *src, int32_t sw, int32_t sh, T *dst, int32_t dw, int32_t channels, rect_t r, bool panorama)
{
    const int64_t rw = int64_t(r.right) - r.left + 1;
    const int64_t rows = int64_t(r.bottom) - r.top + 1;
    // Chunks of whole rows of about 32,768 pixels, handed out as threads come free.
    const int64_t chunkRows = std::max<int64_t>(1, 32768 / rw);
    // Converts the pixel threshold into rows, rounding up: a threshold of 100,000 pixels with rows
    // of 3,000 would give 34.
    const int64_t minRows = (parallelPixelThreshold + rw - 1) / rw;
    parallelChunks(rows, minRows, chunkRows, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            reduceRowSegment<T, C>(src, sw, sh, dst, dw, channels, r.top + int32_t(i), r.left, r.right, panorama);
    });
}

// Turns the run-time channel count into a template argument, so that the loops below are compiled
// for a fixed count. Other counts leave the destination untouched.
template <class T>
void reduceRectTyped(const T *src, int32_t sw, int32_t sh, T *dst, int32_t dw, int32_t channels, rect_t r,
                     bool panorama)
{
    switch (channels) {
    case 1:
        reduceRect<T, 1>(src, sw, sh, dst, dw, channels, r, panorama);
        break;
    case 3:
        reduceRect<T, 3>(src, sw, sh, dst, dw, channels, r, panorama);
        break;
    case 2:
        reduceRect<T, 2>(src, sw, sh, dst, dw, channels, r, panorama);
        break;
    case 4:
        reduceRect<T, 4>(src, sw, sh, dst, dw, channels, r, panorama);
        break;
    default:
        break; // the program has no pyramid of more than four channels
    }
}

} // namespace

// Halves until the shorter side is 1, so no level has an empty side: 100 x 20 goes through 50 x
// 10, 25 x 5 and 12 x 2 to 6 x 1, five levels. The cap of 16 is the length of the levels array. An
// empty size gives 0.
int32_t maxPyramidLevels(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    int32_t n = 1;
    while (width > 1 && height > 1 && n < 16) {
        width /= 2;
        height /= 2;
        ++n;
    }
    return n;
}

// Frees nothing: a pyramid that owns its buffers must go through release(), or they leak. With
// keepBuffers the data pointers survive, but the sizes and allocated counts are zeroed all the
// same.
void pyramid::init(bool keepBuffers)
{
    levelCnt = 0;
    pixelType = 0;
    bytesPerSample = 0;
    channels = 0;
    excessLevels = 0;
    for (int i = 0; i < 16; ++i) {
        levels[i].width = 0;
        levels[i].height = 0;
        levels[i].allocated = 0;
        // Level 0 is the source the others are made from, so it counts as valid from the start;
        // the others wait for updateLevels().
        levels[i].valid = i == 0;
        if (!keepBuffers)
            setLevelViews(levels[i], nullptr);
    }
}

// Answers 0 for sizes, counts or types that makePyramid() would refuse. Three levels of 8 x 8 with
// three 16-bit channels hold 64 + 16 + 4 = 84 pixels, times 6 bytes, 504 in all.
uint64_t pyramidBytes(int32_t width, int32_t height, int32_t levelCount, int32_t type, int32_t channelCount,
                      int32_t excess)
{
    const int32_t bps = bytesPerSampleOf(type);
    if (width <= 0 || height <= 0 || channelCount <= 0 || levelCount < 1 || levelCount > 16 || excess < 0 ||
        excess > 16 - levelCount || bps == 0 || maxPyramidLevels(width, height) < levelCount + excess)
        return 0;
    uint64_t pixels = 0;
    int32_t w = width, h = height;
    for (int32_t i = 0; i < levelCount + excess; ++i) {
        pixels += uint64_t(w) * uint64_t(h);
        w /= 2;
        h /= 2;
    }
    return pixels * uint64_t(channelCount) * uint64_t(bps);
}

// Overwrites the pointers of the levels without freeing them, so an owning pyramid must be
// released before it is made again. Without allocate the levels get their sizes but null data, and
// the caller sets the views.
bool pyramid::makePyramid(int32_t width, int32_t height, int32_t levelCount, int32_t type, int32_t channelCount,
                          bool allocate, int32_t excess)
{
    if (width <= 0 || height <= 0 || channelCount <= 0 || levelCount < 1 || levelCount > 16 || excess < 0 ||
        excess > 16 - levelCount)
        return false;
    const int32_t bps = bytesPerSampleOf(type);
    if (bps == 0)
        return false;
    // The limits are checked by division because the products themselves could overflow before a
    // comparison saw them.
    if (channelCount > std::numeric_limits<int32_t>::max() / bps)
        return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > std::numeric_limits<uint64_t>::max() / uint64_t(channelCount) / uint64_t(bps))
        return false;
    if (maxPyramidLevels(width, height) < levelCount + excess)
        return false;

    // The fields change only from here on, so a refused request leaves the pyramid as it was. A
    // failed allocation further down does not: the levels made before it stay allocated until
    // release() frees them.
    channels = channelCount;
    levelCnt = levelCount;
    excessLevels = excess;
    pixelType = type;
    bytesPerSample = bps;
    const int32_t n = levelCount + excess;
    int32_t w = width, h = height;
    for (int32_t i = 0; i < n; ++i) {
        pyramidLevel_t &level = levels[i];
        level.width = w;
        level.height = h;
        if (allocate) {
            // Counted in pixels, not bytes, which is what resizeLevels() compares a new size with.
            level.allocated = int64_t(w) * h;
            // calloc() hands the level out zeroed, so a new mask or image starts at 0 in every
            // channel.
            void *buffer = std::calloc(size_t(level.allocated), size_t(channelCount) * size_t(bps));
            setLevelViews(level, buffer);
            if (!buffer) {
                logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
                return false;
            }
        } else {
            level.allocated = 0;
            setLevelViews(level, nullptr);
        }
        // Odd sizes round down, as in maxPyramidLevels(): a width of 5 is followed by 2.
        w /= 2;
        h /= 2;
    }
    // release() frees all sixteen entries, so the unused ones must hold null.
    for (int32_t i = n; i < 16; ++i)
        setLevelViews(levels[i], nullptr);
    return true;
}

// Frees whatever the levels point at, which free() allows for null. A pyramid whose views were
// laid over a caller's buffer must therefore not be released, or that buffer goes with it.
void pyramid::release()
{
    for (int i = 0; i < 16; ++i) {
        std::free(levels[i].ucData);
        setLevelViews(levels[i], nullptr);
        levels[i].allocated = 0;
    }
    init(false);
}

// Gives the existing buffers a new shape with the same number of levels. No sample moves and no
// valid flag changes, so the caller must supply matching content and run updateLevels(). A level 0
// made for 3000 x 2000 accepts 2000 x 3000 after a quarter turn, as the pixel count is the same.
bool pyramid::resizeLevels(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || levelCnt < 1 || levelCnt > 16 || excessLevels < 0 ||
        excessLevels > 16 - levelCnt || maxPyramidLevels(width, height) < levelCnt + excessLevels)
        return false;
    const int64_t pixels = int64_t(width) * height;
    if (pixels > levels[0].allocated) {
        logMessage("Error! New size (%d x %d = %lld) is bigger than allocatd pixels (%lld)\n", width, height,
                   static_cast<long long>(pixels), static_cast<long long>(levels[0].allocated));
        return false;
    }
    int32_t w = width, h = height;
    for (int32_t i = 0; i < levelCnt + excessLevels; ++i) {
        levels[i].width = w;
        levels[i].height = h;
        w /= 2;
        h /= 2;
    }
    return true;
}

void pyramid::clear(bool onlyLevel0)
{
    const int32_t n = onlyLevel0 ? 1 : levelCnt + excessLevels;
    if (n <= 0)
        return;
    parallelBlocksOn(pixelThreadCount(), n, [this](int, int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) {
            pyramidLevel_t &level = levels[i];
            if (!level.ucData)
                continue;
            std::memset(level.ucData, 0,
                        size_t(level.width) * size_t(level.height) * size_t(channels) * size_t(bytesPerSample));
            // Smaller levels that were cleared are marked stale, so the next updateLevels()
            // rebuilds them whole even when it is given a small dirty rectangle. With onlyLevel0
            // they keep both their content and their flag.
            level.valid = i == 0;
        }
    });
}

// Both corners belong to the rectangle here, unlike in the file transfers below. The kept rows are
// packed at the start of the buffer while the level's size fields stay as they were, so
// resizeLevels() with the cropped size must follow before the level is read again.
void pyramid::crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const pyramidLevel_t &level = levels[0];
    if (!level.ucData || level.width <= 0 || level.height <= 0 || channels <= 0 || bytesPerSample <= 0)
        return;
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= level.width || y2 >= level.height)
        return;
    const int64_t limit = std::numeric_limits<int64_t>::max();
    const int64_t pixels = int64_t(level.width) * level.height;
    if (pixels > limit / channels / bytesPerSample)
        return;
    const int64_t p = int64_t(channels) * bytesPerSample;
    const int64_t rowBytes = (int64_t(x2) - x1 + 1) * p;
    uint8_t *write = level.ucData;
    // Going from top to bottom, a row's target never reaches a source row still to be read.
    // Cropping columns 2..5 of rows 1..2 from a width of 10 moves pixel 12 to 0 and pixel 22 to 4.
    // A row may overlap its own target, hence memmove().
    for (int32_t y = y1; y <= y2; ++y) {
        std::memmove(write, level.ucData + (int64_t(y) * level.width + x1) * p, size_t(rowBytes));
        write += rowBytes;
    }
}

int64_t pyramid::level0Bytes() const
{
    if (levels[0].width <= 0 || levels[0].height <= 0 || channels <= 0 || bytesPerSample <= 0)
        return 0;
    return int64_t(levels[0].width) * levels[0].height * channels * bytesPerSample;
}

// Works level by level, since each is filtered from the one just finished. The dirty rectangle is
// given in pixels of fromLevel, and only what depends on it is recomputed in levels that are
// already valid.
void pyramid::updateLevels(int32_t fromLevel, bool panoramaMode, int32_t toLevel, QRect dirty)
{
    const int32_t n = levelCnt + excessLevels;
    if (n < 2 || fromLevel < 0 || fromLevel >= n - 1)
        return;
    // A toLevel outside the pyramid, such as a negative one, means down to the smallest level.
    if (toLevel < 0 || toLevel >= n)
        toLevel = n - 1;
    // A panorama ignores the dirty rectangle, because a change at the left edge reaches pixels at
    // the far side through the wrapped taps, and one rectangle would not cover both.
    const bool useDirty = dirty.isValid() && !panoramaMode;
    rect_t current{0, 0, levels[fromLevel].width - 1, levels[fromLevel].height - 1};
    if (useDirty) {
        current = intersect(current, {dirty.left(), dirty.top(), dirty.right(), dirty.bottom()});
        if (current.empty())
            return;
    }
    for (int32_t L = fromLevel + 1; L <= toLevel; ++L) {
        pyramidLevel_t &dst = levels[L];
        const pyramidLevel_t &src = levels[L - 1];
        if (!dst.ucData || !src.ucData)
            continue;
        const rect_t whole{0, 0, dst.width - 1, dst.height - 1};
        rect_t target = whole;
        if (useDirty) {
            // Destination x reads columns 2x - 1 to 2x + 1, so a change in 5..8 touches x = 2
            // (3..5) to x = 4 (7..9), which is 5 / 2 to (8 + 1) / 2. The clip can leave nothing:
            // in a width of 9, column 8 is read by none of the four destination columns.
            if (!current.empty())
                current = intersect(
                    {current.left / 2, current.top / 2, (current.right + 1) / 2, (current.bottom + 1) / 2}, whole);
            // A stale level is rebuilt in full, and the change is widened to the whole level so
            // that the levels below it are recomputed from the new content as well.
            if (dst.valid)
                target = current;
            else
                current = whole;
        }
        if (!target.empty()) {
            switch (pixelType) {
            case 1:
                reduceRectTyped(src.ucData, src.width, src.height, dst.ucData, dst.width, channels, target,
                                panoramaMode);
                break;
            case 2:
                reduceRectTyped(src.usData, src.width, src.height, dst.usData, dst.width, channels, target,
                                panoramaMode);
                break;
            case 4:
                reduceRectTyped(src.sData, src.width, src.height, dst.sData, dst.width, channels, target, panoramaMode);
                break;
            case 8:
                reduceRectTyped(src.fData, src.width, src.height, dst.fData, dst.width, channels, target, panoramaMode);
                break;
            default:
                return;
            }
        }
        dst.valid = true;
    }
}

// ---- file and image transfer of level 0 ----

bool pyramid::writeToTempFile(QIODevice *device)
{
    // Writes the bare samples at the device's present position, with no header: whoever reads them
    // back must already have a level of the same size and format.
    if (!device || !levels[0].ucData)
        return false;
    const int64_t expected = level0Bytes();
    const int64_t written = device->write(reinterpret_cast<const char *>(levels[0].ucData), expected);
    if (written != expected) {
        // Full-size float images pass 2^31 bytes: counts go out as 64-bit values.
        logMessage("%s: write() failed (size=%lld/%lld)\n", "pyramid::writeToTempFile", static_cast<long long>(written),
                   static_cast<long long>(expected));
        return false;
    }
    return true;
}

namespace
{
// The right and bottom edges are exclusive, so a whole 10 x 8 level is 0, 0, 10, 8. An empty
// rectangle or a level without data is refused too.
bool rectInside(const pyramidLevel_t &level, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return x1 < x2 && y1 < y2 && x1 >= 0 && y1 >= 0 && x2 <= level.width && y2 <= level.height && level.ucData;
}
} // namespace

// The rows go out one after another without the pixels beside them, so the file holds the
// rectangle alone.
bool pyramid::writeToTempFile(QIODevice *device, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!device || !rectInside(levels[0], x1, y1, x2, y2))
        return false;
    const int64_t p = int64_t(channels) * bytesPerSample;
    const int64_t rowBytes = (int64_t(x2) - x1) * p;
    for (int32_t y = y1; y < y2; ++y) {
        const char *row = reinterpret_cast<const char *>(levels[0].ucData + (int64_t(y) * levels[0].width + x1) * p);
        const int64_t written = device->write(row, rowBytes);
        if (written != rowBytes) {
            logMessage("%s: write() failed (size=%lld/%lld)\n", "pyramid::writeToTempFile",
                       static_cast<long long>(written), static_cast<long long>(rowBytes));
            return false;
        }
    }
    return true;
}

// Rewinds first, so the samples must begin at the start of the device. A short read reports
// failure after level 0 may already be partly overwritten.
bool pyramid::readFromTempFile(QIODevice *device)
{
    if (!device || !levels[0].ucData)
        return false;
    if (!device->seek(0))
        return false;
    const int64_t expected = level0Bytes();
    const int64_t got = device->read(reinterpret_cast<char *>(levels[0].ucData), expected);
    if (got != expected) {
        logMessage("%s: read() failed (size=%lld/%lld)\n", "pyramid::readFromTempFile", static_cast<long long>(got),
                   static_cast<long long>(expected));
        return false;
    }
    return true;
}

// Expects a device that holds just the rectangle, packed row by row from its start, and spreads
// the rows to their places in level 0. Pixels outside the rectangle keep their values.
bool pyramid::readFromTempFile(QIODevice *device, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!device || !rectInside(levels[0], x1, y1, x2, y2))
        return false;
    if (!device->seek(0))
        return false;
    const int64_t p = int64_t(channels) * bytesPerSample;
    const int64_t rowBytes = (int64_t(x2) - x1) * p;
    for (int32_t y = y1; y < y2; ++y) {
        char *row = reinterpret_cast<char *>(levels[0].ucData + (int64_t(y) * levels[0].width + x1) * p);
        const int64_t got = device->read(row, rowBytes);
        if (got != rowBytes) {
            logMessage("%s: read() failed (size=%lld/%lld)\n", "pyramid::readFromTempFile", static_cast<long long>(got),
                       static_cast<long long>(rowBytes));
            return false;
        }
    }
    return true;
}

// Writes level 0 of a one-channel 8-bit pyramid as a four-byte length followed by a zlib stream.
// The image size is not stored, so the reader has to know it.
void pyramid::dumpRawData_b1(const QString &path)
{
    if (pixelType != 1 || channels != 1)
        return;
    // Opening for writing empties an existing file. If a later step fails, the file has no header
    // and readRawData_b1() turns it down.
    FILE *file = openFileW(path, "wb");
    if (!file) {
        logMessage("%s: failed to open file for writing\n", "pyramid::dumpRawData_b1");
        return;
    }
    const pyramidLevel_t &level = levels[0];
    const uint64_t pixels = uint64_t(std::max(level.width, 0)) * uint64_t(std::max(level.height, 0));
    // The pixel count must fit 32 bits, because zlib's uLong is that narrow on Windows.
    if (level.width <= 0 || level.height <= 0 || pixels > 0xFFFFFFFFull || !level.ucData) {
        std::fclose(file);
        return;
    }
    // The worst-case size of the packed data goes in as the buffer's capacity; compress2()
    // replaces it with the length really used.
    uLongf length = compressBound(uLong(pixels));
    Bytef *packed = static_cast<Bytef *>(std::malloc(length));
    if (!packed) {
        logMessage("%s: failed to allocate memory\n", "pyramid::dumpRawData_b1");
        std::fclose(file);
        return;
    }
    if (compress2(packed, &length, level.ucData, uLong(pixels), 1) != Z_OK) {
        logMessage("%s: compress() failed\n", "pyramid::dumpRawData_b1");
    } else {
        const uint32_t n = uint32_t(length);
        // Lowest byte first, whatever the processor's byte order: a length of 1000 is stored as
        // 232, 3, 0, 0.
        const unsigned char header[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        std::fwrite(header, 1, 4, file);
        std::fwrite(packed, 1, length, file);
    }
    std::fclose(file);
    std::free(packed);
}

// Level 0 must already have the size the file was written with, but only the pixel count is
// compared: a 600 x 400 dump also loads into a 400 x 600 level, with its rows cut in the wrong
// places.
bool pyramid::readRawData_b1(const QString &path)
{
    if (pixelType != 1 || channels != 1)
        return false;
    FILE *file = openFileW(path, "rb");
    if (!file)
        return false;
    const pyramidLevel_t &level = levels[0];
    const uint64_t pixels = uint64_t(std::max(level.width, 0)) * uint64_t(std::max(level.height, 0));
    unsigned char header[4];
    if (!level.ucData || level.width <= 0 || level.height <= 0 || pixels > 0xFFFFFFFFull ||
        std::fread(header, 1, 4, file) != 4) {
        std::fclose(file);
        return false;
    }
    const uint32_t n =
        uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
    // A dump of this many pixels can neither be empty nor exceed compressBound(), so a damaged
    // length is turned down before it decides how much memory is asked for.
    if (n == 0 || n > compressBound(uLong(pixels))) {
        std::fclose(file);
        return false;
    }
    Bytef *packed = static_cast<Bytef *>(std::malloc(n));
    // Unpacked into a buffer of its own, so that a damaged file leaves level 0 as it was; the copy
    // comes only after all checks have passed.
    Bytef *plain = static_cast<Bytef *>(std::malloc(size_t(pixels)));
    if (!packed || !plain) {
        std::free(packed);
        std::free(plain);
        std::fclose(file);
        logMessage("%s: failed to allocate memory\n", "pyramid::readRawData_b1");
        return false;
    }
    bool ok = std::fread(packed, 1, n, file) == n;
    if (ok) {
        uLongf length = uLongf(pixels);
        // A stream with more data than the level holds makes uncompress() fail, and one with less
        // is caught by the length it reports back.
        ok = uncompress(plain, &length, packed, n) == Z_OK && length == pixels;
    }
    if (ok)
        std::memcpy(level.ucData, plain, size_t(pixels));
    std::fclose(file);
    std::free(packed);
    std::free(plain);
    return ok;
}

namespace
{
// Unsigned 16-bit samples keep their high byte, so 0x1234 becomes 0x12. Float samples have no case
// here; saveToImage() turns them away beforehand.
uint8_t to8Bit(const pyramid &p, const uint8_t *pixel, int c)
{
    switch (p.pixelType) {
    case 1:
        return pixel[c];
    case 2:
        return uint8_t(reinterpret_cast<const uint16_t *>(pixel)[c] >> 8);
    case 4:
        return uint8_t(int32_t(reinterpret_cast<const int16_t *>(pixel)[c]) / 256);
    default:
        return 0;
    }
}
} // namespace

// Exports level 0 at 8 bits per channel, and QImage picks the file format from the path's suffix.
// Unsupported pixel types and channel counts return without a file being written.
void pyramid::saveToImage(const QString &path)
{
    const pyramidLevel_t &level = levels[0];
    if (!level.ucData || level.width <= 0 || level.height <= 0)
        return;
    if (pixelType != 1 && pixelType != 2 && pixelType != 4)
        return; // float and two-channel pyramids have no export form
    if (channels != 1 && channels != 3 && channels != 4)
        return;
    QImage image(level.width, level.height, QImage::Format_RGB32);
    if (image.isNull())
        return;
    const int64_t p = int64_t(channels) * bytesPerSample;
    for (int32_t y = 0; y < level.height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int32_t x = 0; x < level.width; ++x) {
            const uint8_t *pixel = level.ucData + (int64_t(y) * level.width + x) * p;
            // A single channel is repeated in red, green and blue, which shows it as an opaque
            // grey.
            if (channels == 1) {
                const uint8_t g = to8Bit(*this, pixel, 0);
                line[x] = qRgba(g, g, g, 255);
            } else if (channels == 3) {
                line[x] = qRgba(to8Bit(*this, pixel, 0), to8Bit(*this, pixel, 1), to8Bit(*this, pixel, 2), 255);
            } else {
                line[x] = qRgba(to8Bit(*this, pixel, 0), to8Bit(*this, pixel, 1), to8Bit(*this, pixel, 2),
                                to8Bit(*this, pixel, 3));
            }
        }
    }
    image.save(path);
}

// Fills level 0 from an image and fits the image to the level, not the reverse. Returns 0 when the
// sizes matched, 1 when the image was scaled, and -1 when nothing was stored. The image comes by
// value, so converting and scaling it leaves the caller's own unchanged.
int32_t pyramid::readFromImage(QImage image)
{
    if (image.isNull())
        return -1;
    pyramidLevel_t &level = levels[0];
    if ((channels != 1 && channels != 3) || !level.ucData || level.width <= 0 || level.height <= 0 ||
        (pixelType != 1 && pixelType != 2 && pixelType != 4)) {
        logMessage("%s: bad buffer\n", "pyramid::readFromImage");
        return -1;
    }
    // Both formats keep a pixel as one 32-bit QRgb, which the loop below relies on when it reads
    // the lines; others are converted first.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return -1;
    }
    int32_t result = 0;
    if (image.width() != level.width || image.height() != level.height) {
        // The proportions of the image are not kept: it is stretched to fill the level exactly.
        image = image.scaled(level.width, level.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return -1;
        result = 1;
    }
    for (int32_t y = 0; y < level.height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int32_t x = 0; x < level.width; ++x) {
            const uint32_t r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]), a = qAlpha(line[x]);
            const int64_t i = int64_t(y) * level.width + x;
            if (channels == 1) {
                // Averages the three colours and applies alpha in one division, as 765 is 3 * 255.
                // Opaque white gives 765 * 255 / 765 = 255, and a fully transparent pixel gives 0.
                if (pixelType == 1)
                    level.ucData[i] = uint8_t((r + g + b) * a / 765);
                else {
                    // Opaque white gives 255 * 256 = 65,280, the highest value stored here. The
                    // largest intermediate product, 255 * 256 * 255, still fits 32 bits.
                    const uint32_t v = (r + g + b) / 3 * 256 * a / 255;
                    if (pixelType == 2)
                        level.usData[i] = uint16_t(v);
                    else
                        level.sData[i] = int16_t(std::min<uint32_t>(v, 32767)); // values above 32767 do not fit
                }
            } else {
                // Memory order of the 32-bit pixel: blue, green, red.
                const uint32_t comp[3] = {b, g, r};
                for (int c = 0; c < 3; ++c) {
                    // Alpha darkens the colour toward black: 200 at alpha 128 becomes 100. The
                    // 16-bit cases multiply by 256 before dividing and so keep the fraction:
                    // 25,700 rather than 100 * 256 = 25,600.
                    const uint32_t v8 = comp[c] * a / 255;
                    if (pixelType == 1)
                        level.ucData[i * 3 + c] = uint8_t(v8);
                    else if (pixelType == 2)
                        level.usData[i * 3 + c] = uint16_t(comp[c] * 256 * a / 255);
                    else
                        level.sData[i * 3 + c] = int16_t(std::min<uint32_t>(comp[c] * 256 * a / 255, 32767));
                }
            }
        }
    }
    return result;
}
