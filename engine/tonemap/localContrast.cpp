#include "engine/tonemap/localContrast.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/image/gradients.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/powerTable.h"
#include "engine/image/processingProject.h"
#include "engine/image/smoothing.h"
#include "engine/platform/largePages.h"
#include "engine/platform/vectorState.h"
#include "engine/tonemap/toneMappingBand.h"
#include "engine/tonemap/toneMappingPass.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{

constexpr int bins = 2048;
constexpr int coarseBins = 128;
// The noise filter's strength on the scale of the 16-bit luminance plane, 2^17 / 1000 per slider
// unit: the log reports the strength on that scale, a zero product skips the filter, and the slider
// value that follows an HDR step is the square root of the step's wavelet threshold on it.
constexpr double noiseStrengthUnit = 131.072;

bool stopRequested(const runContext_t *run)
{
    return runCancelled(run);
}

int32_t evenDown(int32_t v)
{
    return v & ~1;
}

// One level of the sliding local histogram.
struct levelHistogram_t {
    const uint16_t *data = nullptr;
    int32_t w = 0, h = 0, scale = 1;
    std::vector<int64_t> columns; ///< offsets of the window columns in the column-major copy
    std::vector<int32_t> halfHeights;
    std::vector<int64_t> tops, bottoms; ///< columns - halfHeights and columns + halfHeights
    int32_t reach = 0;                  ///< the largest of halfHeights
    int32_t hist[bins];
    int16_t leanHist[bins];       ///< the histogram of a lean level, read in 16-bit lanes
    uint64_t occupied[bins / 64]; ///< bit b set when hist[b] > 0
    int64_t coarse[coarseBins];
    int64_t moment[coarseBins]; ///< sum of b x hist[b] per coarse bin
    int64_t cumulative[coarseBins + 1];
    /// coarse and cumulative of a lean level, read in 16-bit lanes
    alignas(32) int16_t leanCoarse[coarseBins];
    int16_t leanCumulative[coarseBins + 1];
    /// Running sums of coarse and moment, kept where a histogram serves many pixels
    bool prefixed = false;
    int64_t prefixCount[coarseBins + 1];
    int64_t prefixMoment[coarseBins + 1];
    int64_t count = 0;
    int32_t row = -1;
    bool trackOccupied = true; ///< the bitmask is only read by the plain weighted count
    bool lean = false;         ///< only leanHist, leanCoarse and count are kept (the weighted sums in lanes)

    /// tracked: the level's trackOccupied, fixed for a whole slide
    template <bool tracked> void add(int32_t x)
    {
        if (hist[x]++ == 0 && tracked)
            occupied[x >> 6] |= uint64_t(1) << (x & 63);
        coarse[x >> 4]++;
        moment[x >> 4] += x;
    }
    template <bool tracked> void remove(int32_t x)
    {
        if (--hist[x] == 0 && tracked)
            occupied[x >> 6] &= ~(uint64_t(1) << (x & 63));
        coarse[x >> 4]--;
        moment[x >> 4] -= x;
    }
    void addLean(int32_t x)
    {
        leanHist[x]++;
        leanCoarse[x >> 4]++;
    }
    void removeLean(int32_t x)
    {
        leanHist[x]--;
        leanCoarse[x >> 4]--;
    }
    /// x: offset of the column in the band's column-major copy, whose samples are already clamped
    int32_t sample(int32_t y, int64_t x) const { return data[x + y]; }
};

// Moves the window of lh to row r (the next row, or the first one when it has none yet).
template <bool lean, bool tracked> void slide(levelHistogram_t &lh, int32_t r)
{
    // The count is summed apart: kept in the record, it would be reloaded after every bin update.
    int64_t count = 0;
    const size_t n = lh.columns.size();
    if (lh.row - lh.reach >= 0 && r + lh.reach < lh.h) {
        // Every window column loses its top sample and gains one below: the count stays.
        const uint16_t *leaving = lh.data + lh.row, *coming = lh.data + r;
        for (size_t i = 0; i < n; ++i) {
            lean ? lh.removeLean(leaving[lh.tops[i]]) : lh.remove<tracked>(leaving[lh.tops[i]]);
            lean ? lh.addLean(coming[lh.bottoms[i]]) : lh.add<tracked>(coming[lh.bottoms[i]]);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const int64_t c = lh.columns[i];
        const int32_t e = lh.halfHeights[i];
        if (lh.row < 0) {
            for (int32_t yy = 0; yy <= std::min(e, lh.h - 1); ++yy, ++count)
                lean ? lh.addLean(lh.sample(yy, c)) : lh.add<tracked>(lh.sample(yy, c));
        } else {
            if (lh.row - e >= 0) {
                lean ? lh.removeLean(lh.sample(lh.row - e, c)) : lh.remove<tracked>(lh.sample(lh.row - e, c));
                --count;
            }
            if (r + e < lh.h) {
                lean ? lh.addLean(lh.sample(r + e, c)) : lh.add<tracked>(lh.sample(r + e, c));
                ++count;
            }
        }
    }
    lh.count += count;
}

// The samples of a level below coarse bin c (0..coarseBins), from its running sums.
inline int64_t countBelow(const levelHistogram_t &lh, int c)
{
    return lh.lean ? lh.leanCumulative[c] : lh.cumulative[c];
}

// Numerator (over k - l) of the ramp-weighted count and the plain count of bins [from, to).
// The ramp is k - b for l <= b < k, (k - l) below l, 0 from k.
int64_t rampSum(const levelHistogram_t &lh, int32_t l, int32_t k)
{
    const int64_t span = k - l;
    // Samples below l, counted from whichever end of the coarse bins is nearer.
    int64_t below = 0;
    const int lc = l >> 4;
    if (lh.prefixed) {
        below = lh.prefixCount[lc];
        if (lh.coarse[lc])
            for (int b = lc << 4; b < l; ++b)
                below += lh.hist[b];
    } else if (lc < coarseBins / 2) {
        for (int c = 0; c < lc; ++c)
            below += lh.coarse[c];
        if (lh.coarse[lc < coarseBins ? lc : coarseBins - 1])
            for (int b = lc << 4; b < l; ++b)
                below += lh.hist[b];
    } else {
        below = lh.count;
        for (int c = lc + 1; c < coarseBins; ++c)
            below -= lh.coarse[c];
        if (lc < coarseBins && lh.coarse[lc])
            for (int b = l; b < std::min((lc + 1) << 4, bins); ++b)
                below -= lh.hist[b];
    }
    int64_t ramp = 0;
    int b = l;
    if (b < k && (b & 15) && lh.coarse[b >> 4])
        for (; b < k && (b & 15); ++b)
            ramp += int64_t(lh.hist[b]) * (k - b);
    b = std::min(k, b < k && (b & 15) ? ((b >> 4) + 1) << 4 : b);
    if (lh.prefixed && b + 16 <= k) {
        const int c0 = b >> 4, c1 = k >> 4;
        ramp += int64_t(k) * (lh.prefixCount[c1] - lh.prefixCount[c0]) - (lh.prefixMoment[c1] - lh.prefixMoment[c0]);
        b = c1 << 4;
    }
    for (; b + 16 <= k; b += 16)
        ramp += int64_t(k) * lh.coarse[b >> 4] - lh.moment[b >> 4];
    if (b < k && lh.coarse[b >> 4])
        for (; b < k; ++b)
            ramp += int64_t(lh.hist[b]) * (k - b);
    return below * span + ramp;
}

#if defined(__x86_64__) || defined(__i386__)
// The running sums of a lean level's coarse bins, sixteen at a time: the counts' sums stay within
// 16 bits (the caller bounds the window count).
__attribute__((target("avx2"))) void leanRunningSumsAvx2(levelHistogram_t &lh)
{
    __m256i carry = _mm256_setzero_si256();
    lh.leanCumulative[0] = 0;
    for (int q = 0; q < coarseBins / 16; ++q) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lh.leanCoarse + 16 * q));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
        // the sum of the low eight lanes, added to each of the high eight
        __m256i low = _mm256_permute2x128_si256(x, x, 0x08);
        low = _mm256_shufflehi_epi16(low, 0xFF);
        low = _mm256_unpackhi_epi64(low, low);
        x = _mm256_add_epi16(_mm256_add_epi16(x, low), carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lh.leanCumulative + 16 * q + 1), x);
        carry = _mm256_permute4x64_epi64(x, 0xFF);
        carry = _mm256_shufflehi_epi16(carry, 0xFF);
        carry = _mm256_unpackhi_epi64(carry, carry);
    }
}

// Weighted sums of one level for the sample value v: t = count + sum of hist[b] x ext(b - v) and
// hNum = sum of hist[b] x (1 + ext(b - v)) x min(max(k - b, 0), span), the ramp numerator with every
// sample weighted. ext holds weight - 1 by distance b - v + bins + 16 and is 0 from rw on, so only the
// occupied 16-bin blocks from v - rw + 1 (or l) to v + rw - 1 (or k) are visited; the samples below
// them count span each (from the running coarse sums where the level keeps them, summed otherwise).
// A block wholly below l has the ramp's full span, one wholly from k on adds nothing to hNum: only
// the blocks across [l, k) multiply by the ramp. Counts, weights and weight x ramp are 16-bit lanes
// multiplied in pairs into 32-bit sums; every sum is an exact integer: the caller bounds the window
// count and weight x span so that no lane overflows.
inline __attribute__((target("avx2"), always_inline)) void weightedSumsAvx2(const levelHistogram_t &lh, bool summed,
                                                                            const int16_t *ext, int32_t v, int32_t rw,
                                                                            int32_t l, int32_t k, int32_t span,
                                                                            int64_t *tOut, int64_t *hOut)
{
    const int32_t c0 = std::min(std::max(v - rw + 1, 0), l) >> 4;
    const int32_t c1 = std::max(std::min(v + rw - 1, bins - 1), std::max(k - 1, 0)) >> 4;
    const int16_t *hist = lh.leanHist, *coarse = lh.leanCoarse;
    const int32_t wholeBelow = l >> 4, rampEnd = (k + 15) >> 4;
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1),
                  spanLanes = _mm256_set1_epi16(int16_t(span));
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int16_t *extAt = ext + (bins + 16) - v;
    __m256i t = zero, h = zero, full = zero;
    int64_t below = 0;
    if (summed) {
        below = lh.leanCumulative[c0];
    } else if (c0 > 0) {
        // the coarse counts below c0 in lanes, sixteen bins at a time (their sums stay within 16 bits)
        __m256i sums = zero;
        const int32_t last = (c0 - 1) >> 4;
        for (int32_t q = 0; q < last; ++q)
            sums = _mm256_add_epi16(sums, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coarse + 16 * q)));
        const __m256i keep = _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(c0 - 16 * last)), lanes);
        sums = _mm256_add_epi16(
            sums, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coarse + 16 * last)), keep));
        full = _mm256_madd_epi16(sums, one);
    }
    // The occupied coarse bins from c0 to c1, sixteen at a time: a local window holds few distinct
    // values, so most are empty.
    const int32_t q1 = c1 >> 4;
    const uint32_t lastRange = ~0u >> (30 - 2 * (c1 & 15));
    uint32_t inRange = 0x55555555u << (2 * (c0 & 15));
    for (int32_t q = c0 >> 4; q <= q1; ++q, inRange = 0x55555555u) {
        if (q == q1)
            inRange &= lastRange;
        const __m256i empty =
            _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coarse + 16 * q)), zero);
        for (uint32_t m = ~uint32_t(_mm256_movemask_epi8(empty)) & inRange; m; m &= m - 1) {
            const int32_t c = (q << 4) + (__builtin_ctz(m) >> 1);
            const int32_t b0 = c << 4;
            const __m256i counts = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hist + b0));
            const __m256i extra = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(extAt + b0));
            t = _mm256_add_epi32(t, _mm256_madd_epi16(counts, extra));
            if (c < wholeBelow) {
                full = _mm256_add_epi32(full, _mm256_madd_epi16(counts, _mm256_add_epi16(extra, one)));
            } else if (c < rampEnd) {
                const __m256i ramp = _mm256_min_epi16(
                    _mm256_max_epi16(_mm256_sub_epi16(_mm256_set1_epi16(int16_t(k - b0)), lanes), zero), spanLanes);
                h = _mm256_add_epi32(h,
                                     _mm256_madd_epi16(counts, _mm256_mullo_epi16(_mm256_add_epi16(extra, one), ramp)));
            }
        }
    }
    // The lanes of the three sums added across, within 32 bits as their totals are.
    const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(t, h), _mm256_hadd_epi32(full, full));
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    *tOut = lh.count + _mm_cvtsi128_si32(sums);
    *hOut = _mm_extract_epi32(sums, 1) + (below + _mm_extract_epi32(sums, 2)) * int64_t(span);
}
#endif

// The floating-point part of the ranks of up to eight pixels of one group, one lane each. Each lane
// does the same operations in the same order as a pixel on its own would (no fused operations), so
// the lanes' results are the same bit for bit; a lane leaves (active 0) once its level weight falls
// below 0.001, and the lanes past the group's end hold harmless values.
struct rankLanes_t {
    alignas(32) double span[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    alignas(32) double count[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    alignas(32) double inside[8] = {};
    alignas(32) double ramp[8] = {};
    alignas(32) double total[8] = {};
    alignas(32) double num[8] = {};
    alignas(32) double den[8] = {};
    alignas(32) double weight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    alignas(32) int64_t active[8] = {}; ///< all bits set while the lane adds levels
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void levelWeightsAvx2(rankLanes_t &lanes)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    for (int j = 0; j < 8; j += 4) {
        const __m256d m = _mm256_load_pd(lanes.count + j);
        __m256d x = _mm256_div_pd(_mm256_sub_pd(m, _mm256_load_pd(lanes.inside + j)), m);
        x = _mm256_mul_pd(_mm256_sub_pd(x, _mm256_set1_pd(0.02)), _mm256_set1_pd(10.0));
        x = _mm256_min_pd(_mm256_max_pd(x, zero), one);
        const __m256d smooth = _mm256_mul_pd(_mm256_mul_pd(x, x),
                                             _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(_mm256_set1_pd(2.0), x)));
        const __m256d w = _mm256_mul_pd(_mm256_load_pd(lanes.weight + j), _mm256_sub_pd(one, smooth));
        _mm256_store_pd(lanes.weight + j, w);
        const __m256d low = _mm256_cmp_pd(w, _mm256_set1_pd(0.001), _CMP_LT_OQ);
        const __m256d active =
            _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i *>(lanes.active + j)));
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes.active + j),
                           _mm256_castpd_si256(_mm256_andnot_pd(low, active)));
    }
}

__attribute__((target("avx2"))) void accumulateLevelAvx2(rankLanes_t &lanes)
{
    for (int j = 0; j < 8; j += 4) {
        const __m256d active =
            _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i *>(lanes.active + j)));
        const __m256d w = _mm256_load_pd(lanes.weight + j), m = _mm256_load_pd(lanes.count + j);
        const __m256d num = _mm256_load_pd(lanes.num + j), den = _mm256_load_pd(lanes.den + j);
        const __m256d a = _mm256_div_pd(
            _mm256_mul_pd(_mm256_div_pd(_mm256_load_pd(lanes.ramp + j), _mm256_load_pd(lanes.span + j)), w), m);
        const __m256d b = _mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(lanes.total + j), w), m);
        _mm256_store_pd(lanes.num + j, _mm256_blendv_pd(num, _mm256_add_pd(num, a), active));
        _mm256_store_pd(lanes.den + j, _mm256_blendv_pd(den, _mm256_add_pd(den, b), active));
    }
}

__attribute__((target("avx2"))) void finishRanksAvx2(const rankLanes_t &lanes, int n, uint16_t *out)
{
    __m128i packed[2];
    for (int j = 0; j < 8; j += 4) {
        __m256d q = _mm256_mul_pd(_mm256_div_pd(_mm256_load_pd(lanes.num + j), _mm256_load_pd(lanes.den + j)),
                                  _mm256_set1_pd(65535.0));
        q = _mm256_min_pd(_mm256_max_pd(q, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
        packed[j / 4] = _mm256_cvttpd_epi32(q);
    }
    const __m128i words = _mm_packus_epi32(packed[0], packed[1]);
    if (n == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), words);
    } else {
        alignas(16) uint16_t w[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(w), words);
        std::memcpy(out, w, size_t(n) * sizeof(uint16_t));
    }
}

// The weighted sums of one level for each active lane, as weightedSumsAvx2 says; summed when the
// level keeps its running sums.
__attribute__((target("avx2"))) void levelSumsAvx2(const levelHistogram_t *const *hist, bool summed, const int16_t *ext,
                                                   int32_t rw, const int32_t *value, const int32_t *upper,
                                                   const int32_t *lower, int n, rankLanes_t &lanes)
{
    for (int j = 0; j < n; ++j) {
        if (!lanes.active[j])
            continue;
        const levelHistogram_t &lh = *hist[j];
        const int32_t k = upper[j], l = lower[j];
        int64_t t = 0, hNum = 0;
        weightedSumsAvx2(lh, summed, ext, value[j], rw, l, k, std::max(k - l, 1), &t, &hNum);
        lanes.count[j] = double(lh.count);
        lanes.ramp[j] = double(hNum);
        lanes.total[j] = double(t);
    }
}
#endif

// The level weight of each lane for its next level; a lane whose weight falls below 0.001 leaves.
void levelWeights(rankLanes_t &lanes, int n, bool avx2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx2)
        return levelWeightsAvx2(lanes);
#endif
    (void)avx2;
    for (int j = 0; j < n; ++j) {
        const double m = lanes.count[j];
        const double x = std::min(1.0, std::max(0.0, ((m - lanes.inside[j]) / m - 0.02) * 10.0));
        lanes.weight[j] *= 1.0 - x * x * (3.0 - 2.0 * x);
        if (lanes.weight[j] < 0.001)
            lanes.active[j] = 0;
    }
}

// Adds the level's ramp and weighted counts over its window count, by the level weight.
void accumulateLevel(rankLanes_t &lanes, int n, bool avx2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx2)
        return accumulateLevelAvx2(lanes);
#endif
    (void)avx2;
    for (int j = 0; j < n; ++j) {
        if (!lanes.active[j])
            continue;
        lanes.num[j] += lanes.ramp[j] / lanes.span[j] * lanes.weight[j] / lanes.count[j];
        lanes.den[j] += lanes.total[j] * lanes.weight[j] / lanes.count[j];
    }
}

// The ranks of the first n lanes as 16-bit samples.
void finishRanks(const rankLanes_t &lanes, int n, uint16_t *out, bool avx2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx2)
        return finishRanksAvx2(lanes, n, out);
#endif
    (void)avx2;
    for (int j = 0; j < n; ++j)
        out[j] = uint16_t(std::min(65535.0, std::max(0.0, lanes.num[j] / lanes.den[j] * 65535.0)));
}

} // namespace

struct localContrastScratch_t::buffers_t {
    std::vector<std::vector<levelHistogram_t>> sets;
    std::vector<std::vector<uint16_t>> columnMajor;
    void *compact = nullptr; ///< the band's input and output planes, compactBytes long
    size_t compactBytes = 0;
    ~buffers_t()
    {
        if (compact)
            releaseLargePageMemory(compact, compactBytes);
    }
};

localContrastScratch_t::localContrastScratch_t() : buffers(new buffers_t) {}

localContrastScratch_t::~localContrastScratch_t() = default;

localContrastRadii_t localContrastRadii(int32_t width, int32_t height)
{
    const double d = std::min(width, height);
    localContrastRadii_t r;
    r.medium = evenDown(std::max(int32_t(d * 0.11764705882352941), 10));
    r.small = evenDown(std::max(int32_t(d * 0.02), 8));
    r.large = evenDown(std::max(int32_t(d * 0.35714285714285715), 20));
    return r;
}

int32_t localContrastLevel(int32_t width, int32_t height, int32_t levelCount, int32_t limit)
{
    int32_t best = 0;
    for (int32_t l = 1; l <= limit && l < levelCount; ++l) {
        if ((width >> l) < 128 || (height >> l) < 128)
            break;
        best = l;
    }
    return best;
}

void localContrast_thread(_localContrast_threadParams_t *band)
{
    if (band->first >= band->end)
        return;
    std::unique_ptr<localContrastScratch_t> ownScratch;
    localContrastScratch_t *scratch = band->scratch;
    if (!scratch) {
        ownScratch.reset(new localContrastScratch_t);
        scratch = ownScratch.get();
    }
    // Wide bands go in chunks of columns: the column-major copies stay a few megabytes.
    constexpr int64_t chunk = 512;
    if (band->end - band->first > chunk) {
        _localContrast_threadParams_t part = *band;
        part.scratch = scratch;
        for (int64_t c = band->first; c < band->end; c = part.end) {
            part.first = c;
            part.end = std::min(band->end, (c / chunk + 1) * chunk);
            localContrast_thread(&part);
            if (stopRequested(band->run))
                return;
        }
        return;
    }
    // Per-value half-widths of the ramp and the weights of the weighted count.
    std::vector<int32_t> halfWidth(bins);
    std::vector<int32_t> weight(bins, 1);
    int32_t rw = 0;
    for (int v = 0; v < bins; ++v) {
        if (band->weighted) {
            halfWidth[size_t(v)] = v < 1639 ? 80 : std::max(40, int((2047 - v) * 0.19559902200489));
        } else {
            const int c = std::min(320, std::max(80, int(0.2 * v)));
            halfWidth[size_t(v)] = v <= 1638 ? c : std::max(40, int((2047 - v) * c * 0.0024449877750611247));
        }
    }
    if (band->weighted) {
        rw = bins;
        for (int d = 0; d < bins; ++d) {
            if (d * 0.0004885197850512946 < 0.03)
                weight[size_t(d)] = 30;
            else
                weight[size_t(d)] =
                    std::max(1, int(30.0 * std::exp(-7.9550526795521e-5 * d * d + 2.0 * 0.004885197850512945 * d -
                                                    0.29999999999999993)));
            if (weight[size_t(d)] <= 1 && rw == bins)
                rw = d;
        }
    }

    const int f = band->multiLevel ? std::max(1, std::min(band->levelCount, 4)) : 1;
    const int coarsest = band->multiLevel ? f - 1 : band->firstLevel;
    const int32_t radius = std::max(band->radius >> coarsest, f >= 2 ? 5 : 1);
    std::vector<int32_t> half(size_t(radius) + 1);
    for (int32_t j = 0; j <= radius; ++j) {
        int64_t s = int64_t(std::sqrt(double(int64_t(radius) * radius - int64_t(j) * j)));
        while (s * s > int64_t(radius) * radius - int64_t(j) * j)
            --s;
        while ((s + 1) * (s + 1) <= int64_t(radius) * radius - int64_t(j) * j)
            ++s;
        half[size_t(j)] = int32_t(s);
    }

    // The weighted sums in lanes (weight - 1 by distance, with room for any pair of bins) when the
    // largest window keeps every lane's sum within 32 bits and the counts and weight x span within
    // 16; their histograms keep no moments, running sums or occupied bits.
    bool laneWeighted = false;
    std::vector<int16_t> ext;
#if defined(__x86_64__) || defined(__i386__)
    if (band->weighted && processorHasAvx2()) {
        int64_t area = 0;
        for (int32_t j = -radius; j <= radius; ++j)
            area += 2 * int64_t(half[size_t(std::abs(j))]) + 1;
        int64_t maxSpan = 1, maxExt = 0;
        for (int v = 0; v < bins; ++v) {
            const int32_t a = halfWidth[size_t(v)];
            maxSpan = std::max<int64_t>(maxSpan, std::min(v + a / 2, bins - 1) - std::max(v - a, 0));
        }
        ext.assign(size_t(2) * bins + 48, 0);
        for (int32_t d = 0; d < rw; ++d) {
            ext[size_t(bins + 16 + d)] = ext[size_t(bins + 16 - d)] = int16_t(weight[size_t(d)] - 1);
            maxExt = std::max<int64_t>(maxExt, weight[size_t(d)] - 1);
        }
        laneWeighted = area * (maxExt + 1) * maxSpan < (int64_t(1) << 31) - 1 && area <= INT16_MAX &&
                       (maxExt + 1) * maxSpan <= INT16_MAX;
    }
#endif

    // A coarse level's histogram depends only on its window centre, which columns of one group of
    // 2^coarsest share: each group sweeps one histogram per distinct centre and level, not one per
    // column.
    const int64_t groupSize = int64_t(1) << coarsest;
    // Every field of a histogram that a group reads is set anew for it, so that they are kept over
    // the bands of the worker.
    std::vector<std::vector<levelHistogram_t>> &sets = scratch->buffers->sets;
    sets.resize(static_cast<size_t>(f));
    std::vector<std::vector<int32_t>> slot(static_cast<size_t>(f), std::vector<int32_t>(size_t(groupSize)));
    std::vector<int32_t> used(static_cast<size_t>(f));
    // The windows walk down columns: each level's columns this band reaches are copied column-major
    // and clamped to the bins, so that every window column reads consecutive samples.
    std::vector<std::vector<uint16_t>> &columnMajor = scratch->buffers->columnMajor;
    columnMajor.resize(static_cast<size_t>(f));
    std::vector<int32_t> firstColumn(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) {
        const int lv = band->multiLevel ? i : band->firstLevel;
        const int32_t w = band->levelWidth[lv], h = band->levelHeight[lv];
        const uint16_t *src = band->levelData[lv];
        const int32_t lo = std::min<int32_t>(int32_t(band->first >> lv), w - 1);
        const int32_t hi = std::min<int32_t>(int32_t((band->end - 1) >> lv), w - 1);
        int64_t span = int64_t(hi) - lo + 2 * int64_t(radius) + 1;
        int32_t base = lo - radius;
        if (span >= w) {
            span = w;
            base = 0;
        }
        firstColumn[size_t(i)] = base;
        std::vector<uint16_t> &copy = columnMajor[size_t(i)];
        copy.resize(size_t(span) * size_t(h));
        for (int32_t y0 = 0; y0 < h; y0 += 32) {
            const int32_t y1 = std::min(h, y0 + 32);
            for (int64_t t = 0; t < span; ++t) {
                const int64_t c = ((base + t) % w + w) % w;
                if (!band->panoramaMode && (base + t < 0 || base + t >= w))
                    continue;
                uint16_t *dst = copy.data() + t * h;
                for (int32_t y = y0; y < y1; ++y)
                    dst[y] = uint16_t(std::min<int32_t>(src[int64_t(y) * w + c], bins - 1));
            }
        }
        sets[size_t(i)].resize(size_t(groupSize >> lv) + 1);
        for (levelHistogram_t &lh : sets[size_t(i)]) {
            lh.data = copy.data();
            lh.w = w;
            lh.h = h;
            lh.scale = 1 << lv;
            // shared by scale x scale pixels: running sums pay off from a scale of 4
            lh.prefixed = lv >= 2 && !laneWeighted;
            lh.lean = laneWeighted;
            lh.trackOccupied = band->weighted && !laneWeighted;
        }
    }

    const int32_t W = band->width, H = band->height;
    // The band's columns of the planes are copied into compact rows of their own and back: walking
    // down the picture, a group would otherwise touch a new page of each plane on every row, and
    // every group of the band would touch the same pages again. The copies are mapped for the
    // worker's step (for the call without one): blocks of this size freed to the heap would make it
    // keep every later one of their size. Every sample of both is written before it is read.
    // Without the memory the planes are read and written in place.
    const int64_t compactColumns = band->end - band->first;
    const size_t compactBytes = size_t(compactColumns) * size_t(H) * sizeof(uint16_t);
    localContrastScratch_t::buffers_t &buffers = *scratch->buffers;
    if (buffers.compactBytes < 2 * compactBytes) {
        if (buffers.compact)
            releaseLargePageMemory(buffers.compact, buffers.compactBytes);
        buffers.compact = largePageMemory(2 * compactBytes);
        buffers.compactBytes = buffers.compact ? 2 * compactBytes : 0;
    }
    const bool compact = buffers.compact != nullptr;
    const int64_t stride = compact ? compactColumns : W, x0 = compact ? band->first : 0;
    const uint16_t *input = compact ? static_cast<const uint16_t *>(buffers.compact) : band->input;
    uint16_t *output =
        compact ? static_cast<uint16_t *>(buffers.compact) + compactBytes / sizeof(uint16_t) : band->output;
    if (compact)
        for (int32_t y = 0; y < H; ++y)
            std::memcpy(static_cast<uint16_t *>(buffers.compact) + int64_t(y) * stride,
                        band->input + int64_t(y) * W + band->first, size_t(stride) * sizeof(uint16_t));
    constexpr int32_t prefetchRows = 8;
    const bool avx2Lanes = processorHasAvx2();
    int32_t value[8], upper[8], lower[8];
    for (int64_t g0 = band->first; g0 < band->end;) {
        const int64_t g1 = std::min<int64_t>(band->end, (g0 / groupSize + 1) * groupSize);
        for (int i = 0; i < f; ++i) {
            std::vector<levelHistogram_t> &set = sets[size_t(i)];
            int32_t n = 0, last = -1;
            for (int64_t g = g0; g < g1; ++g) {
                const int32_t centre = std::min<int32_t>(int32_t(g / set[0].scale), set[0].w - 1);
                if (n == 0 || centre != last) {
                    levelHistogram_t &lh = set[size_t(n)];
                    lh.columns.clear();
                    lh.halfHeights.clear();
                    lh.tops.clear();
                    lh.bottoms.clear();
                    for (int32_t j = -radius; j <= radius; ++j) {
                        int32_t c = centre + j;
                        if (band->panoramaMode)
                            c = ((c % lh.w) + lh.w) % lh.w;
                        else if (c < 0 || c >= lh.w)
                            continue;
                        const int32_t local = ((c - firstColumn[size_t(i)]) % lh.w + lh.w) % lh.w;
                        lh.columns.push_back(int64_t(local) * lh.h);
                        lh.halfHeights.push_back(half[size_t(std::abs(j))]);
                        lh.tops.push_back(lh.columns.back() - lh.halfHeights.back());
                        lh.bottoms.push_back(lh.columns.back() + lh.halfHeights.back());
                    }
                    lh.reach = *std::max_element(lh.halfHeights.begin(), lh.halfHeights.end());
                    if (lh.lean)
                        std::fill(std::begin(lh.leanHist), std::end(lh.leanHist), 0);
                    else
                        std::fill(std::begin(lh.hist), std::end(lh.hist), 0);
                    std::fill(std::begin(lh.occupied), std::end(lh.occupied), 0);
                    std::fill(std::begin(lh.coarse), std::end(lh.coarse), 0);
                    std::fill(std::begin(lh.moment), std::end(lh.moment), 0);
                    std::fill(std::begin(lh.cumulative), std::end(lh.cumulative), 0);
                    std::fill(std::begin(lh.leanCoarse), std::end(lh.leanCoarse), 0);
                    lh.count = 0;
                    lh.row = -1;
                    last = centre;
                    ++n;
                }
                slot[size_t(i)][size_t(g - g0)] = n - 1;
            }
            used[size_t(i)] = n;
        }
        for (int32_t y = 0; y < H; ++y) {
            // The group reads and writes a few samples of each row, a whole row apart: too far for
            // the hardware to see the stride, so the rows a little ahead are asked for here.
            if (y + prefetchRows < H) {
                const int64_t ahead = int64_t(y + prefetchRows) * stride;
                __builtin_prefetch(input + ahead + (g0 - x0));
                __builtin_prefetch(input + ahead + (g1 - 1 - x0));
                __builtin_prefetch(output + ahead + (g0 - x0), 1);
                __builtin_prefetch(output + ahead + (g1 - 1 - x0), 1);
            }
            for (int li = 0; li < f; ++li) {
                for (int32_t si = 0; si < used[size_t(li)]; ++si) {
                    levelHistogram_t &lh = sets[size_t(li)][size_t(si)];
                    const int32_t r = std::min<int32_t>(y / lh.scale, lh.h - 1);
                    if (r == lh.row)
                        continue;
                    if (lh.lean)
                        slide<true, false>(lh, r);
                    else if (lh.trackOccupied)
                        slide<false, true>(lh, r);
                    else
                        slide<false, false>(lh, r);
                    lh.row = r;
                    if (lh.prefixed) {
                        lh.prefixCount[0] = lh.prefixMoment[0] = 0;
                        for (int k = 0; k < coarseBins; ++k) {
                            lh.prefixCount[k + 1] = lh.prefixCount[k] + lh.coarse[k];
                            lh.prefixMoment[k + 1] = lh.prefixMoment[k] + lh.moment[k];
                        }
                    }
                    if (li > 0 && lh.lean) {
#if defined(__x86_64__) || defined(__i386__)
                        leanRunningSumsAvx2(lh);
#endif
                    } else if (li > 0 && band->weighted) {
                        lh.cumulative[0] = 0;
                        for (int k = 0; k < coarseBins; ++k)
                            lh.cumulative[k + 1] = lh.cumulative[k] + lh.coarse[k];
                    }
                }
            }

            if (f == 1 && !band->weighted) {
                // One level, every sample weighted 1: the weighted count over the window count is
                // exactly 1, so the rank is the ramp sum over span, over the count (the same two
                // roundings as the general sum below, without its two further divisions).
                const levelHistogram_t &lh = sets[0][size_t(slot[0][0])];
                const double count = double(lh.count);
                for (int64_t g = g0; g < g1; ++g) {
                    const int32_t v = std::min<int32_t>(input[int64_t(y) * stride + (g - x0)], bins - 1);
                    const int32_t a = halfWidth[size_t(v)];
                    const int32_t k = std::min(v + a / 2, bins - 1);
                    const int32_t l = std::max(v - a, 0);
                    const int64_t span = std::max(k - l, 1);
                    const double rank = double(rampSum(lh, l, k)) / double(span) / count;
                    output[int64_t(y) * stride + (g - x0)] = uint16_t(std::min(65535.0, std::max(0.0, rank * 65535.0)));
                }
                continue;
            }
            // The group's pixels go level by level in lanes: their integer sums first, then the
            // divisions of all lanes at once (a pixel's own chain of divisions would stall on them).
            for (int64_t gs = g0; gs < g1; gs += 8) {
                rankLanes_t lanes;
                const int n = int(std::min<int64_t>(g1 - gs, 8));
                for (int j = 0; j < n; ++j) {
                    const int32_t v = std::min<int32_t>(input[int64_t(y) * stride + (gs + j - x0)], bins - 1);
                    const int32_t a = halfWidth[size_t(v)];
                    value[j] = v;
                    upper[j] = std::min(v + a / 2, bins - 1);
                    lower[j] = std::max(v - a, 0);
                    lanes.span[j] = double(std::max(upper[j] - lower[j], 1));
                    lanes.active[j] = -1;
                }
                for (int li = 0; li < f; ++li) {
                    if (li > 0) {
                        bool any = false;
                        for (int j = 0; j < n; ++j) {
                            if (!lanes.active[j])
                                continue;
                            const levelHistogram_t &lh =
                                sets[size_t(li)][size_t(slot[size_t(li)][size_t(gs - g0 + j)])];
                            const int lo = std::max((value[j] - 128) / 16, 0);
                            const int hi = std::min((value[j] + 143) / 16, coarseBins);
                            lanes.count[j] = double(lh.count);
                            lanes.inside[j] = double(countBelow(lh, hi) - countBelow(lh, lo));
                            any = true;
                        }
                        if (!any)
                            break;
                        levelWeights(lanes, n, avx2Lanes);
                    }
#if defined(__x86_64__) || defined(__i386__)
                    if (laneWeighted) {
                        const levelHistogram_t *hists[8];
                        for (int j = 0; j < n; ++j)
                            hists[j] = &sets[size_t(li)][size_t(slot[size_t(li)][size_t(gs - g0 + j)])];
                        levelSumsAvx2(hists, li > 0, ext.data(), rw, value, upper, lower, n, lanes);
                        accumulateLevel(lanes, n, avx2Lanes);
                        continue;
                    }
#endif
                    for (int j = 0; j < n; ++j) {
                        if (!lanes.active[j])
                            continue;
                        const levelHistogram_t &lh = sets[size_t(li)][size_t(slot[size_t(li)][size_t(gs - g0 + j)])];
                        const int32_t v = value[j], k = upper[j], l = lower[j];
                        const int64_t span = std::max(k - l, 1);
                        int64_t hNum = rampSum(lh, l, k), t = lh.count; // hNum over span
                        if (band->weighted) {
                            const int32_t from = std::max(v - rw + 1, 0), to = std::min(v + rw - 1, bins - 1);
                            // A local window holds few distinct values: only occupied bins are visited.
                            for (int32_t wd = from >> 6; wd <= to >> 6; ++wd) {
                                uint64_t occupied = lh.occupied[wd];
                                if (wd == from >> 6)
                                    occupied &= ~uint64_t(0) << (from & 63);
                                if (wd == to >> 6)
                                    occupied &= ~uint64_t(0) >> (63 - (to & 63));
                                while (occupied) {
                                    const int32_t b = (wd << 6) + __builtin_ctzll(occupied);
                                    occupied &= occupied - 1;
                                    const int64_t extra = int64_t(lh.hist[b]) * (weight[size_t(std::abs(v - b))] - 1);
                                    t += extra;
                                    if (b < l)
                                        hNum += extra * span;
                                    else if (b < k)
                                        hNum += extra * (k - b);
                                }
                            }
                        }
                        lanes.count[j] = double(lh.count);
                        lanes.ramp[j] = double(hNum);
                        lanes.total[j] = double(t);
                    }
                    accumulateLevel(lanes, n, avx2Lanes);
                }
                finishRanks(lanes, n, output + int64_t(y) * stride + (gs - x0), avx2Lanes);
            }
        }
        advanceRun(band->run, g1 - g0);
        if (stopRequested(band->run))
            return;
        g0 = g1;
    }
    if (compact)
        for (int32_t y = 0; y < H; ++y)
            std::memcpy(band->output + int64_t(y) * W + band->first, output + int64_t(y) * stride,
                        size_t(stride) * sizeof(uint16_t));
}

namespace
{

// A buffer of fresh memory for one call, with large pages asked for.
template <class T> struct callBuffer_t {
    T *data = nullptr;
    explicit callBuffer_t(int64_t count)
    {
        const size_t bytes = size_t(std::max<int64_t>(count, 1)) * sizeof(T);
        data = static_cast<T *>(std::malloc(bytes));
        adviseLargePages(data, bytes);
    }
    ~callBuffer_t() { std::free(data); }
    callBuffer_t(const callBuffer_t &) = delete;
    callBuffer_t &operator=(const callBuffer_t &) = delete;
};

// One 1-2-1 step along a line of non-negative samples: trunc(0.5 p + 0.25 (left + right)) is exact in
// integers as (2 p + left + right) / 4, neighbours step away and mirrored at the ends.
void smoothLine(const uint16_t *p, uint16_t *o, int64_t n, int64_t step)
{
    const int64_t lo = std::min(step, n), hi = std::max(n - step, lo);
    for (int64_t j = 0; j < lo; ++j)
        o[j] = uint16_t((2u * p[j] + p[mirroredIndex(j - step, n)] + p[mirroredIndex(j + step, n)]) >> 2);
    for (int64_t j = lo; j < hi; ++j)
        o[j] = uint16_t((2u * p[j] + p[j - step] + p[j + step]) >> 2);
    for (int64_t j = hi; j < n; ++j)
        o[j] = uint16_t((2u * p[j] + p[mirroredIndex(j - step, n)] + p[mirroredIndex(j + step, n)]) >> 2);
}

} // namespace

void denoiseLuminance16(uint16_t *plane, int32_t width, int32_t height, double strength, double softness, int bandCount)
{
    if (!plane || width <= 0 || height <= 0 || !(strength * noiseStrengthUnit > 0.0))
        return;
    const int64_t W = width, H = height, pixels = W * H;
    const int t = std::max(1, bandCount);
    // Each level smooths the previous one (rows, then columns, steps 1..16) and adds its soft-
    // thresholded difference to the sum of details; the plane becomes that sum plus the last level.
    // Smoothed samples stay within 0..65,535, so the levels are kept as 16-bit planes; a level is
    // made in strips of rows, each smoothing the rows its column step reaches, so that the row and
    // column steps and the detail of a strip happen while its rows are in the cache.
    callBuffer_t<uint16_t> levelA(pixels), levelB(pixels);
    callBuffer_t<int32_t> details(pixels);
    constexpr int64_t stripRows = 64, maxStep = 16;
    std::vector<std::unique_ptr<callBuffer_t<uint16_t>>> rowBuffers;
    for (int k = 0; k < t; ++k)
        rowBuffers.emplace_back(new callBuffer_t<uint16_t>(std::min(H, stripRows + 2 * maxStep) * W));
    bool buffers = levelA.data && levelB.data && details.data;
    for (const auto &b : rowBuffers)
        buffers = buffers && b->data;
    if (!buffers) {
        logMessage("denoiseLuminance16: failed to allocate memory\n");
        return;
    }
    // The soft threshold of every difference of two 16-bit samples, as the double arithmetic gives it.
    std::vector<int32_t> soft(2 * 65535 + 1);
    const int64_t strips = (H + stripRows - 1) / stripRows;
    for (int u = 0; u <= 4; ++u) {
        const int64_t step = int64_t(1) << u;
        const double threshold =
            strength * 104.8576 * std::exp(-2.6 * (1.0 - softness) * (1.0 - softness) * (std::sqrt(u + 1.0) - 1.0));
        logMessage("%d: params.thold=%lf\n", u, threshold);
        for (int32_t k = -65535; k <= 65535; ++k) {
            const double diff = double(k);
            double d = 0.0;
            if (diff < -threshold)
                d = diff + threshold;
            else if (diff > threshold)
                d = diff - threshold;
            soft[size_t(k + 65535)] = int32_t(std::trunc(d));
        }
        const int32_t *softOf = soft.data() + 65535;
        const uint16_t *src = u == 0 ? plane : u % 2 == 1 ? levelA.data : levelB.data;
        uint16_t *dst = u % 2 == 0 ? levelA.data : levelB.data;
        std::atomic<int64_t> next{0};
        runBandsOnPool(t, [&](int band) {
            uint16_t *rows = rowBuffers[size_t(band)]->data;
            for (int64_t strip = next++; strip < strips; strip = next++) {
                const int64_t y0 = strip * stripRows, y1 = std::min(H, y0 + stripRows);
                const int64_t lo = std::max<int64_t>(0, y0 - step), hi = std::min(H, y1 + step);
                for (int64_t y = lo; y < hi; ++y)
                    smoothLine(src + y * W, rows + (y - lo) * W, W, step);
                for (int64_t y = y0; y < y1; ++y) {
                    const uint16_t *mid = rows + (y - lo) * W;
                    const uint16_t *up = rows + (mirroredIndex(y - step, H) - lo) * W;
                    const uint16_t *down = rows + (mirroredIndex(y + step, H) - lo) * W;
                    const uint16_t *s = src + y * W;
                    int32_t *sum = details.data + y * W;
                    if (u == 0) {
                        uint16_t *o = dst + y * W;
                        for (int64_t x = 0; x < W; ++x) {
                            const int32_t smooth = int32_t((2u * mid[x] + up[x] + down[x]) >> 2);
                            o[x] = uint16_t(smooth);
                            sum[x] = softOf[s[x] - smooth];
                        }
                    } else if (u < 4) {
                        uint16_t *o = dst + y * W;
                        for (int64_t x = 0; x < W; ++x) {
                            const int32_t smooth = int32_t((2u * mid[x] + up[x] + down[x]) >> 2);
                            o[x] = uint16_t(smooth);
                            sum[x] += softOf[s[x] - smooth];
                        }
                    } else {
                        // The last level is not kept: the plane is the sum of details plus it.
                        uint16_t *o = plane + y * W;
                        for (int64_t x = 0; x < W; ++x) {
                            const int32_t smooth = int32_t((2u * mid[x] + up[x] + down[x]) >> 2);
                            o[x] = uint16_t(std::min(65535, std::max(0, sum[x] + softOf[s[x] - smooth] + smooth)));
                        }
                    }
                }
            }
        });
    }
}

void prepareLocalContrastMask(processingProject *project, const runContext_t *run)
{
    logMessage("Mask...\n");
    pyramid &mask = project->images.tmPlanes[maskPlaneIndex];
    const int32_t W = project->hdr.hdrImage.levels[0].width, H = project->hdr.hdrImage.levels[0].height;
    const float *hdr = project->hdr.hdrImage.levels[0].fData;
    uint16_t *plane = mask.levels[0].usData;
    uint16_t *scratch = project->images.resultImage.levels[0].usData;
    if (!hdr || !plane || !scratch || W <= 0 || H <= 0)
        return;
    const int64_t pixels = int64_t(W) * H;
    const int n = workerThreadCount(project->run.threads);
    static const powerTable twoThirds(0.6666666666666666);
    runBandsOnPool(n, [&](int k) {
        const int64_t first = pixels / n * k, end = k == n - 1 ? pixels : pixels / n * (k + 1);
        for (int64_t i = first; i < end; ++i) {
            const float *p = hdr + 3 * i;
            const double l = 0.3086 * p[0] + 0.6094 * p[1] + 0.082 * p[2];
            plane[i] = tabledUnitTo16(twoThirds(l), [l] {
                // A negative or non-finite luminance has no power; it counts as black.
                const double v = l > 0.0 ? std::pow(l, 0.6666666666666666) : 0.0;
                return uint16_t(std::min(v, 1.0) * 65535.0);
            });
        }
    });

    const int t = std::max(1, std::min(64, workerThreadCount(project->run.threads)));
    std::vector<double> rangeWeights(65536);
    for (int k = 0; k < 65536; ++k)
        rangeWeights[size_t(k)] = std::exp(k * -0.00019073777370870524);
    std::vector<double> spatial(64);
    double sum = 0.0;
    for (int k = 0; k < 64; ++k)
        sum += spatial[size_t(k)] = std::exp(-0.005 * k * k);
    int radius = 64;
    for (int k = 0; k < 64; ++k) {
        spatial[size_t(k)] /= sum;
        if (radius == 64 && spatial[size_t(k)] < 0.005)
            radius = k;
    }
    spatial.resize(65);
    if (radius == 64)
        spatial[64] = std::exp(-0.005 * 64 * 64) / sum;
    for (int direction = 0; direction < 2; ++direction) {
        const int64_t lines = direction == 0 ? H : W;
        std::vector<_bilateral_threadParams_t> bands(static_cast<size_t>(t));
        for (int k = 0; k < t; ++k) {
            _bilateral_threadParams_t &b = bands[size_t(k)];
            b.direction = direction;
            b.source = direction == 0 ? plane : scratch;
            b.destination = direction == 0 ? scratch : plane;
            b.width = W;
            b.height = H;
            b.first = lines / t * k;
            b.end = k == t - 1 ? lines : lines / t * (k + 1);
            b.blend = 1.0;
            b.radius = radius;
            b.spatialWeights = spatial.data();
            b.rangeWeights = rangeWeights.data();
            b.run = run;
        }
        runBandsOnPool(t, [&bands](int k) { bilateral16_thread(&bands[size_t(k)]); });
    }
    mask.updateLevels(0, project->panoramaMode);
}

namespace
{

// One histogram step over all columns; false when stopped.
bool histogramStep(processingProject *project, pyramid &scratch, pyramid &output, int radius, bool multiLevel,
                   int levelCount, int firstLevel, const runContext_t *run)
{
    if (stopRequested(run))
        return false;
    output.levels[0].valid = false;
    const int32_t W = scratch.levels[0].width, H = scratch.levels[0].height;
    const int n = workerThreadCount(project->run.threads);
    // Columns go out in chunks to whichever thread is free, so that a thread given less processor
    // time takes fewer of them; each column's rank depends on its own windows alone. A narrow
    // picture gets narrower chunks, a few per thread; a chunk is whole groups of the coarsest level
    // (8 columns), whose windows it sweeps once.
    const int64_t chunkColumns = std::clamp<int64_t>((int64_t(W) / (3 * int64_t(n)) + 7) / 8 * 8, 16, 128);
    const int64_t chunks = (int64_t(W) + chunkColumns - 1) / chunkColumns;
    _localContrast_threadParams_t band;
    band.width = W;
    band.height = H;
    band.input = scratch.levels[0].usData;
    band.output = output.levels[0].usData;
    band.radius = radius;
    band.panoramaMode = project->panoramaMode;
    band.multiLevel = multiLevel;
    band.weighted = multiLevel;
    for (int l = 0; l < scratch.levelCnt + scratch.excessLevels && l < 16; ++l) {
        band.levelData[l] = scratch.levels[l].usData;
        band.levelWidth[l] = scratch.levels[l].width;
        band.levelHeight[l] = scratch.levels[l].height;
    }
    band.levelCount = levelCount;
    band.firstLevel = firstLevel;
    band.run = run;
    std::atomic<int64_t> next{0};
    runBandsOnPool(int(std::min<int64_t>(n, chunks)), [&](int) {
        localContrastScratch_t buffers;
        _localContrast_threadParams_t part = band;
        part.scratch = &buffers;
        for (int64_t c = next++; c < chunks && !stopRequested(run); c = next++) {
            part.first = c * chunkColumns;
            part.end = std::min<int64_t>(W, (c + 1) * chunkColumns);
            localContrast_thread(&part);
        }
    });
    if (stopRequested(run))
        return false;
    output.levels[0].valid = true;
    return true;
}

} // namespace

void localContrast(processingProject *project, bool microOnly, const runContext_t *run)
{
    logMessage("Local Contrast (panorama mode = %d)...\n", int(project->panoramaMode));
    const int32_t W = project->hdr.hdrImage.levels[0].width, H = project->hdr.hdrImage.levels[0].height;
    const float *hdr = project->hdr.hdrImage.levels[0].fData;
    uint16_t *lum = project->images.resultImage.levels[0].usData;
    if (!hdr || !lum || W <= 0 || H <= 0)
        return;
    const int n = workerThreadCount(project->run.threads);
    const localContrastRadii_t radii = localContrastRadii(W, H);
    const double whiteBlow = 0.99;
    logMessage("* preparing...\n");
    logMessage("- microonly=%d\n", int(microOnly));
    logMessage("- whiteBlow=%lf\n", whiteBlow);

    const int64_t pixels = int64_t(W) * H;
    // The luminance overwrites the first third of the result image, so the picture it held is gone
    // and the next render writes the whole of it again: the other two thirds give their pages back
    // for the time of the steps, the run's largest (about 90 MiB at 24 megapixels).
    releaseScratchPages(lum + pixels, size_t(pixels) * 2 * sizeof(uint16_t));
    const double power = 0.75 * project->tm.lcCorrection;
    const powerTable powerOf(power);
    runBandsOnPool(n, [&](int k) {
        const int64_t first = pixels / n * k, end = k == n - 1 ? pixels : pixels / n * (k + 1);
        for (int64_t i = first; i < end; ++i) {
            const float *p = hdr + 3 * i;
            const double r = std::max(0.0f, p[0]), g = std::max(0.0f, p[1]), b = std::max(0.0f, p[2]);
            const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
            double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
            const double z = 0.0193339 * r + 0.119192 * g + 0.9503041 * b;
            if (!(x + y + z > 1e-5))
                y = 0.0;
            lum[i] = tabledUnitTo16(powerOf(whiteBlow * y), [&] {
                const double v = std::min(std::pow(whiteBlow * y, power), 1.0);
                return uint16_t(v > 0.0 ? v * 65535.0 : 0.0);
            });
        }
    });

    // The run's own noise filter: a batch task's, or as the merge and the window's options left it.
    const double strength = project->run.localContrastNoiseStrength;
    const double softness = project->run.localContrastNoiseSoftness;
    logMessage("- strength=%lf\n", strength * noiseStrengthUnit);
    logMessage("- softness=%lf\n", softness);
    if (strength * noiseStrengthUnit > 0.0)
        denoiseLuminance16(lum, W, H, strength, softness, workerThreadCount(threadRule_t::interactive));

    parallelBlocks(pixels, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            lum[i] >>= 5;
    });

    pyramid &gradient = project->images.tmPlanes[gradientPlaneIndex];
    if (gradient.levels[0].usData) {
        sobelMagnitude16(lum, gradient.levels[0].usData, W, H);
        gradient.updateLevels(0, project->panoramaMode);
    }
    if (project->images.detailLayer.levels[0].sData) {
        computeDetailLayer(W, H, hdr, project->images.detailLayer.levels[0].sData, project->panoramaMode);
        project->images.detailLayer.updateLevels(0, project->panoramaMode);
    }

    // The result image's pyramid seen as one channel: its buffers hold three samples per pixel.
    pyramid scratch = project->images.resultImage;
    scratch.channels = 1;
    scratch.levels[0].valid = true;
    const int total = scratch.levelCnt + scratch.excessLevels;
    int l3 = localContrastLevel(W, H, total, 3);
    int l2 = localContrastLevel(W, H, total, 2);
    while (l3 > 0 && !scratch.levels[l3].usData)
        --l3;
    l2 = std::min(l2, l3);

    if (stopRequested(run))
        return;
    if (l3 > 0)
        scratch.updateLevels(0, project->panoramaMode, l3);
    pyramid &medium = project->images.tmPlanes[lcPlaneMediumIndex];
    pyramid &small = project->images.tmPlanes[lcPlaneSmallIndex];
    pyramid &large = project->images.tmPlanes[lcPlaneLargeIndex];
    if (!microOnly) {
        logMessage("* step 1 (full-resolution output, histogram level=%d, radius=%d)...\n", l2, radii.medium);
        if (!histogramStep(project, scratch, medium, radii.medium, false, 1, l2, run))
            return;
    }
    logMessage("* step 2 (full resolution, histogram levels=%d, radius=%d)...\n", l3 + 1, radii.small);
    if (!histogramStep(project, scratch, small, radii.small, true, l3 + 1, 0, run))
        return;
    if (!microOnly) {
        logMessage("* step 3 (full-resolution output, histogram level=%d, radius=%d)...\n", l3, radii.large);
        if (!histogramStep(project, scratch, large, radii.large, false, 1, l3, run))
            return;
        medium.updateLevels(0, project->panoramaMode);
        large.updateLevels(0, project->panoramaMode);
    }
    small.updateLevels(0, project->panoramaMode);
    // The result image's smaller levels held the luminance levels of the histogram steps only;
    // whoever shows them again makes them anew from level 0, so their pages go back meanwhile.
    for (int l = 1; l <= l3; ++l)
        releaseScratchPages(scratch.levels[l].usData, size_t(scratch.levels[l].allocated) *
                                                          size_t(project->images.resultImage.channels) *
                                                          size_t(project->images.resultImage.bytesPerSample));
}

double maskNoiseStrength(double thresholdApplied)
{
    return std::sqrt(std::max(0.0, thresholdApplied) * noiseStrengthUnit);
}

void takeMergeNoiseIntoMask(projectRun_t &run, double thresholdApplied, double softnessApplied)
{
    // A batch task prepares with its own values, whatever its merge filtered.
    if (run.ownLocalContrastNoise)
        return;
    // The panel's spin box rounds as it prints two decimals, then keeps the value in its range.
    const auto onGrid = [](double v) { return std::clamp(QString::number(v, 'f', 2).toDouble(), 0.0, 1.0); };
    run.localContrastNoiseStrength = onGrid(maskNoiseStrength(thresholdApplied));
    run.localContrastNoiseSoftness = onGrid(softnessApplied);
}
