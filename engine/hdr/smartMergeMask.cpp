#include "engine/hdr/smartMergeMask.h"

#include "engine/core/runContext.h"
#include "engine/platform/vectorState.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{

// The single-precision pass works out each output as the centre plus q, the weighted mean of the
// taps' differences d to the centre. Each of the two sums (of w d and of w) runs in four chains,
// taps before and after the centre at odd and even distances, of at most n = ceil(radius / 2)
// terms each, added pairwise at the end. With u = 2^-24, e the largest relative error of a single-
// precision weight and M the weighted mean of |d|, q is off by at most ((2 n + 5) u + 2 e) M to
// first order: 2 e M from the weights (on differences of at most 2 M on average from the mean),
// (n + 2) u M from each sum, u M from the quotient. M itself is worked out in single
// precision, within 1e-5 of its value; the double loop is within 1e-9 of the exact mean. Where
// q + 0.5 lies within the bound (with a margin) of an integer, the double loop decides.
constexpr double unitRoundoff = 1.0 / 16777216;
constexpr double singleErrorFloor = 1e-6;

// One output sample by the double loop of bilateral16_thread: taps t = tLo..tHi, the neighbour
// at j + radius - t, summed in that order.
inline uint16_t exactSample(const uint16_t *line, int64_t j, int32_t tLo, int32_t tHi, int32_t radius,
                            const maskSmoothing_t &s)
{
    const int32_t c = line[j];
    const uint16_t *tap = line + j + radius;
    double sum = 0, wsum = 0;
    for (int32_t t = tLo; t <= tHi; ++t) {
        const int32_t o = tap[-t];
        const int32_t k = t - radius;
        const double w = s.spatial[size_t(k < 0 ? -k : k)] * s.rangeByDifference[size_t(o > c ? o - c : c - o)];
        sum += w * double(o) / 65535;
        wsum += w;
    }
    const double blend = 1.0;
    double f = wsum > 0 ? sum / wsum * 65535 : c;
    f = std::min(std::max(f, 0.0), 65535.0);
    const double v = std::min(c - c * blend + f * blend + 0.5, 65535.0);
    return uint16_t(int32_t(std::max(v, 0.0)));
}

/// Buffers of one band's lines, reused from line to line.
struct lineScratch_t {
    std::vector<float> samples;
    std::vector<float> pairWeights;
};

/// trunc(d * d / 65535) of the filter, in integers: exact for every d of 0..65535.
inline uint32_t rangeIndex(uint32_t d)
{
    const uint32_t square = d * d;
    return (square + (square >> 16) + 1) >> 16;
}

/// The range weight at index q as the product of the four 16-entry factor tables, in the order
/// the sixteen-lane pass multiplies them.
inline float factoredRange(const float (*factors)[16], uint32_t q)
{
    return ((factors[0][q & 15] * factors[1][(q >> 4) & 15]) * factors[2][(q >> 8) & 15]) * factors[3][q >> 12];
}

#if defined(__x86_64__) || defined(__i386__)
bool haveAvx512()
{
    static const bool have = __builtin_cpu_supports("avx512f") && avx512Allowed();
    return have;
}

// Eight interior samples j[0..7] of the line by the double loop of exactSample, one per lane: each
// lane takes the same operations in the same order as exactSample, so the bytes are the same.
__attribute__((target("avx512f"))) void exactEight(const uint16_t *line, uint16_t *out, const int64_t *j,
                                                   int32_t radius, const maskSmoothing_t &s)
{
    alignas(32) int32_t centre[8];
    for (int l = 0; l < 8; ++l)
        centre[l] = line[j[l]];
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(centre));
    const __m512d scale = _mm512_set1_pd(65535.0);
    __m512d sum = _mm512_setzero_pd(), wsum = _mm512_setzero_pd();
    alignas(32) int32_t tap[8];
    for (int32_t t = 0; t <= 2 * radius; ++t) {
        for (int l = 0; l < 8; ++l)
            tap[l] = line[j[l] + radius - t];
        const __m256i o = _mm256_load_si256(reinterpret_cast<const __m256i *>(tap));
        const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(o, c));
        const int32_t k = t - radius;
        const __m512d spatial = _mm512_set1_pd(s.spatial[size_t(k < 0 ? -k : k)]);
        const __m512d w = _mm512_mul_pd(spatial, _mm512_i32gather_pd(d, s.rangeByDifference.data(), 8));
        sum = _mm512_add_pd(sum, _mm512_div_pd(_mm512_mul_pd(w, _mm512_cvtepi32_pd(o)), scale));
        wsum = _mm512_add_pd(wsum, w);
    }
    const __m512d cd = _mm512_cvtepi32_pd(c);
    const __mmask8 weighed = _mm512_cmp_pd_mask(wsum, _mm512_setzero_pd(), _CMP_GT_OQ);
    __m512d f = _mm512_mask_mov_pd(cd, weighed, _mm512_mul_pd(_mm512_div_pd(sum, wsum), scale));
    f = _mm512_min_pd(_mm512_max_pd(f, _mm512_setzero_pd()), scale);
    // c - c + f + 0.5 of exactSample: c - c is 0, so the sum is f + 0.5 rounded once.
    const __m512d v = _mm512_min_pd(_mm512_add_pd(f, _mm512_set1_pd(0.5)), scale);
    alignas(32) int32_t result[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(result), _mm512_cvttpd_epi32(_mm512_max_pd(v, _mm512_setzero_pd())));
    for (int l = 0; l < 8; ++l)
        out[j[l]] = uint16_t(result[l]);
}

// The samples radius..length-radius-1 whose taps all lie inside the line, sixteen at a time;
// returns the first sample left for the double loop. A tap pair (i, i + k) has one range weight
// whichever of the two is the centre, so each pair's weight is made once, for both.
__attribute__((target("avx512f,fma"))) int64_t singleInterior(const uint16_t *line, uint16_t *out, int64_t length,
                                                              int32_t radius, const maskSmoothing_t &s,
                                                              lineScratch_t &b)
{
    const int64_t from = radius, end = length - radius;
    if (radius < 1 || end - from < 16)
        return from;
    b.samples.resize(size_t(length));
    float *x = b.samples.data();
    for (int64_t i = 0; i < length; ++i)
        x[i] = float(line[i]);
    // The line is worked in segments whose pair weights stay in the first-level cache: those of
    // distance k for the pairs (i, i + k), i = s0 - radius..s1-1, at i - (s0 - radius).
    constexpr int64_t segment = 512;
    const int64_t vectorEnd = from + ((end - from) & ~int64_t(15));
    const int64_t stride = segment + radius;
    b.pairWeights.resize(size_t(radius) * size_t(stride));
    const float *range = s.rangeSingle.data();
    const __m512 factor0 = _mm512_loadu_ps(s.rangeFactors[0]), factor1 = _mm512_loadu_ps(s.rangeFactors[1]);
    const __m512 factor2 = _mm512_loadu_ps(s.rangeFactors[2]), factor3 = _mm512_loadu_ps(s.rangeFactors[3]);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512 centreWeight = _mm512_set1_ps(s.spatialSingle[0] * s.rangeSingle[0]);
    const __m512d half = _mm512_set1_pd(0.5), wholeOne = _mm512_set1_pd(1.0);
    const __m512d errorPerMean = _mm512_set1_pd(s.singleErrorPerMean), errorFloor = _mm512_set1_pd(singleErrorFloor);
    const __m512i top = _mm512_set1_epi32(65535);
    // Samples left in doubt, worked out by the double loop eight at a time.
    int64_t doubt[24];
    int pending = 0;
    for (int64_t s0 = from; s0 < vectorEnd; s0 += segment) {
        const int64_t s1 = std::min(s0 + segment, vectorEnd), base = s0 - radius;
        // The pairs of the segment's samples: (i, i + k) for i = s0 - k..s1-1.
        for (int32_t k = 1; k <= radius; ++k) {
            float *w = b.pairWeights.data() + size_t(k - 1) * size_t(stride);
            const float sk = s.spatialSingle[size_t(k)];
            const __m512 spatial = _mm512_set1_ps(sk);
            int64_t i = s0 - k;
            if (s.rangeFactored) {
                for (; i + 16 <= s1; i += 16) {
                    const __m512i d = _mm512_cvttps_epi32(
                        _mm512_abs_ps(_mm512_sub_ps(_mm512_loadu_ps(x + i), _mm512_loadu_ps(x + i + k))));
                    const __m512i square = _mm512_mullo_epi32(d, d);
                    const __m512i q = _mm512_srli_epi32(
                        _mm512_add_epi32(_mm512_add_epi32(square, _mm512_srli_epi32(square, 16)), one), 16);
                    __m512 r = _mm512_mul_ps(_mm512_permutexvar_ps(q, factor0),
                                             _mm512_permutexvar_ps(_mm512_srli_epi32(q, 4), factor1));
                    r = _mm512_mul_ps(r, _mm512_permutexvar_ps(_mm512_srli_epi32(q, 8), factor2));
                    r = _mm512_mul_ps(r, _mm512_permutexvar_ps(_mm512_srli_epi32(q, 12), factor3));
                    _mm512_storeu_ps(w + (i - base), _mm512_mul_ps(spatial, r));
                }
                for (; i < s1; ++i) {
                    const int32_t a = line[i], c = line[i + k];
                    w[i - base] = sk * factoredRange(s.rangeFactors, rangeIndex(uint32_t(a > c ? a - c : c - a)));
                }
            } else {
                for (; i + 16 <= s1; i += 16) {
                    const __m512 d = _mm512_abs_ps(_mm512_sub_ps(_mm512_loadu_ps(x + i), _mm512_loadu_ps(x + i + k)));
                    const __m512 r = _mm512_i32gather_ps(_mm512_cvttps_epi32(d), range, 4);
                    _mm512_storeu_ps(w + (i - base), _mm512_mul_ps(spatial, r));
                }
                for (; i < s1; ++i) {
                    const int32_t a = line[i], c = line[i + k];
                    w[i - base] = sk * range[a > c ? a - c : c - a];
                }
            }
        }
        for (int64_t i = s0; i + 16 <= s1; i += 16) {
            const __m512 c = _mm512_loadu_ps(x + i);
            // Four chains, taps after and before the centre at even and odd distances: short chains
            // keep the rounding bound low and run side by side.
            const __m512 zero = _mm512_setzero_ps();
            __m512 sumAfterEven = zero, sumAfterOdd = zero, sumBeforeEven = zero, sumBeforeOdd = zero;
            __m512 wAfterEven = centreWeight, wAfterOdd = zero, wBeforeEven = zero, wBeforeOdd = zero;
            __m512 spreadAfter = zero, spreadBefore = zero;
            // One distance k on each side (a lambda would not take this function's target).
#define LUMETRA_MASK_TAP(k, sumAfter, sumBefore, wAfter, wBefore)                                                      \
    do {                                                                                                               \
        const float *w = b.pairWeights.data() + size_t((k)-1) * size_t(stride);                                        \
        const __m512 after = _mm512_loadu_ps(w + (i - base)), before = _mm512_loadu_ps(w + (i - (k)-base));            \
        const __m512 dAfter = _mm512_sub_ps(_mm512_loadu_ps(x + i + (k)), c);                                          \
        const __m512 dBefore = _mm512_sub_ps(_mm512_loadu_ps(x + i - (k)), c);                                         \
        sumAfter = _mm512_fmadd_ps(after, dAfter, sumAfter);                                                           \
        sumBefore = _mm512_fmadd_ps(before, dBefore, sumBefore);                                                       \
        wAfter = _mm512_add_ps(wAfter, after);                                                                         \
        wBefore = _mm512_add_ps(wBefore, before);                                                                      \
        spreadAfter = _mm512_fmadd_ps(after, _mm512_abs_ps(dAfter), spreadAfter);                                      \
        spreadBefore = _mm512_fmadd_ps(before, _mm512_abs_ps(dBefore), spreadBefore);                                  \
    } while (false)
            int32_t k = 1;
            for (; k + 1 <= radius; k += 2) {
                LUMETRA_MASK_TAP(k, sumAfterOdd, sumBeforeOdd, wAfterOdd, wBeforeOdd);
                LUMETRA_MASK_TAP(k + 1, sumAfterEven, sumBeforeEven, wAfterEven, wBeforeEven);
            }
            if (k <= radius)
                LUMETRA_MASK_TAP(k, sumAfterOdd, sumBeforeOdd, wAfterOdd, wBeforeOdd);
#undef LUMETRA_MASK_TAP
            const __m512 sumAll =
                _mm512_add_ps(_mm512_add_ps(sumAfterEven, sumAfterOdd), _mm512_add_ps(sumBeforeEven, sumBeforeOdd));
            const __m512 wsumAll =
                _mm512_add_ps(_mm512_add_ps(wAfterEven, wAfterOdd), _mm512_add_ps(wBeforeEven, wBeforeOdd));
            const __m512 q = _mm512_div_ps(sumAll, wsumAll);
            const __m512 mean = _mm512_div_ps(_mm512_add_ps(spreadAfter, spreadBefore), wsumAll);
            // The rounding of q + 0.5 in double precision, eight lanes at a time.
            __mmask8 sure[2];
            __m256i whole[2];
            for (int h = 0; h < 2; ++h) {
                const __m256 qHalf = _mm256_castpd_ps(h == 0 ? _mm512_castpd512_pd256(_mm512_castps_pd(q))
                                                             : _mm512_extractf64x4_pd(_mm512_castps_pd(q), 1));
                const __m256 meanHalf = _mm256_castpd_ps(h == 0 ? _mm512_castpd512_pd256(_mm512_castps_pd(mean))
                                                                : _mm512_extractf64x4_pd(_mm512_castps_pd(mean), 1));
                const __m512d v = _mm512_add_pd(_mm512_cvtps_pd(qHalf), half);
                const __m512d down = _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                const __m512d fraction = _mm512_sub_pd(v, down);
                const __m512d bound = _mm512_fmadd_pd(errorPerMean, _mm512_cvtps_pd(meanHalf), errorFloor);
                sure[h] = _mm512_cmp_pd_mask(fraction, bound, _CMP_GT_OQ) &
                          _mm512_cmp_pd_mask(fraction, _mm512_sub_pd(wholeOne, bound), _CMP_LT_OQ);
                whole[h] = _mm512_cvtpd_epi32(down);
            }
            const __m512i centre =
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + i)));
            __m512i result =
                _mm512_add_epi32(centre, _mm512_inserti64x4(_mm512_castsi256_si512(whole[0]), whole[1], 1));
            result = _mm512_min_epi32(_mm512_max_epi32(result, _mm512_setzero_si512()), top);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm512_cvtepi32_epi16(result));
            const uint32_t doubtful = ~(uint32_t(sure[0]) | (uint32_t(sure[1]) << 8)) & 0xFFFFu;
            for (uint32_t m = doubtful; m; m &= m - 1)
                doubt[pending++] = i + __builtin_ctz(m);
            while (pending >= 8) {
                exactEight(line, out, doubt, radius, s);
                pending -= 8;
                std::copy(doubt + 8, doubt + 8 + pending, doubt);
            }
        }
    }
    for (int k = 0; k < pending; ++k)
        out[doubt[k]] = exactSample(line, doubt[k], 0, 2 * radius, radius, s);
    return vectorEnd;
}
#endif

// Filters one contiguous line into out (not the line).
void smoothLine(const uint16_t *line, uint16_t *out, int64_t length, int32_t radius, const maskSmoothing_t &s,
                lineScratch_t &b)
{
    const int32_t last = 2 * radius;
    const int64_t innerFrom = std::min<int64_t>(radius, length);
    const int64_t innerEnd = std::max<int64_t>(length - radius, innerFrom);
    auto edge = [&](int64_t j) {
        return exactSample(line, j, int32_t(std::max<int64_t>(0, j + radius - length + 1)),
                           int32_t(std::min<int64_t>(last, j + radius)), radius, s);
    };
    for (int64_t j = 0; j < innerFrom; ++j)
        out[j] = edge(j);
    int64_t j = innerFrom;
#if defined(__x86_64__) || defined(__i386__)
    if (s.single && haveAvx512())
        j = singleInterior(line, out, length, radius, s, b);
#endif
    for (; j < innerEnd; ++j)
        out[j] = exactSample(line, j, 0, last, radius, s);
    for (j = innerEnd; j < length; ++j)
        out[j] = edge(j);
}

// Columns are copied a block at a time into contiguous lines: one walk down the plane reads a
// whole cache line of every row instead of one sample.
constexpr int32_t columnBlock = 32;

/// to[k * toStride + y] = from[y * fromStride + k] for y < rows, k < count: a block of columns
/// into lines, or lines back into columns.
void transposeBlock(const uint16_t *from, int64_t fromStride, uint16_t *to, int64_t toStride, int64_t rows,
                    int32_t count)
{
    int64_t y = 0;
    const int32_t whole = count & ~7;
#if defined(__x86_64__) || defined(__i386__)
    // Eight by eight samples at a time.
    for (; y + 8 <= rows; y += 8)
        for (int32_t k = 0; k < whole; k += 8) {
            const uint16_t *f = from + y * fromStride + k;
            __m128i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f + i * fromStride));
            __m128i a[8], b[8];
            for (int i = 0; i < 4; ++i) {
                a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
                a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
            }
            // b: columns 0-1, 2-3, 4-5, 6-7 of rows 0-3, then of rows 4-7.
            for (int half = 0; half < 2; ++half) {
                b[4 * half + 0] = _mm_unpacklo_epi32(a[4 * half + 0], a[4 * half + 2]);
                b[4 * half + 1] = _mm_unpackhi_epi32(a[4 * half + 0], a[4 * half + 2]);
                b[4 * half + 2] = _mm_unpacklo_epi32(a[4 * half + 1], a[4 * half + 3]);
                b[4 * half + 3] = _mm_unpackhi_epi32(a[4 * half + 1], a[4 * half + 3]);
            }
            uint16_t *t = to + int64_t(k) * toStride + y;
            for (int i = 0; i < 4; ++i) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(t + (2 * i) * toStride),
                                 _mm_unpacklo_epi64(b[i], b[4 + i]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(t + (2 * i + 1) * toStride),
                                 _mm_unpackhi_epi64(b[i], b[4 + i]));
            }
        }
    for (int64_t r = 0; r < y; ++r)
        for (int32_t k = whole; k < count; ++k)
            to[int64_t(k) * toStride + r] = from[r * fromStride + k];
#endif
    for (; y < rows; ++y)
        for (int32_t k = 0; k < count; ++k)
            to[int64_t(k) * toStride + y] = from[y * fromStride + k];
}

} // namespace

maskSmoothing_t makeMaskSmoothing(const double *spatialWeights, int32_t radius, const double *rangeWeights)
{
    maskSmoothing_t s;
    s.radius = std::max(radius, 0);
    s.spatial.assign(spatialWeights, spatialWeights + s.radius + 1);
    s.rangeByDifference.resize(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        const double d = i;
        s.rangeByDifference[size_t(i)] = rangeWeights[int32_t(d * (1.0 / 65535) * d)];
    }
    s.spatialSingle.assign(s.spatial.begin(), s.spatial.end());
    s.rangeSingle.assign(s.rangeByDifference.begin(), s.rangeByDifference.end());
    // The bound holds for weights that single precision keeps to its relative error: 0 or normal
    // numbers whose products and sums stay normal, with a centre weight above 0.
    double lowest[2] = {1e300, 1e300}, highest[2] = {0.0, 0.0};
    bool usable = s.spatial[0] > 0.0 && s.rangeByDifference[0] > 0.0;
    const std::vector<double> *tables[2] = {&s.spatial, &s.rangeByDifference};
    for (int t = 0; t < 2; ++t)
        for (double w : *tables[t]) {
            usable = usable && w >= 0.0 && w <= 1e15;
            if (w > 0.0) {
                lowest[t] = std::min(lowest[t], w);
                highest[t] = std::max(highest[t], w);
            }
        }
    s.single = usable && lowest[0] >= 1e-37 && lowest[1] >= 1e-37 && lowest[0] * lowest[1] >= 1e-36 &&
               highest[0] * highest[1] <= 1e30;
    // A range table that is an exponential of its index (as the mask's is) is worked out from four
    // 16-entry factor tables instead of looked up; the largest relative error of the product
    // over every index decides, and the bound takes it in.
    double rangeError = 0.5 * unitRoundoff;
    for (int j = 0; j < 4; ++j)
        for (int v = 0; v < 16; ++v)
            s.rangeFactors[j][v] = float(rangeWeights[v << (4 * j)]);
    double factoredError = 0.0;
    for (uint32_t d = 0; d < 65536 && factoredError <= 16 * unitRoundoff; ++d) {
        const double d2 = d;
        const uint32_t q = rangeIndex(d);
        const double exact = rangeWeights[q];
        if (int32_t(q) != int32_t(d2 * (1.0 / 65535) * d2) || !(exact > 0.0))
            factoredError = 1.0;
        else
            factoredError =
                std::max(factoredError, std::fabs(double(factoredRange(s.rangeFactors, q)) - exact) / exact);
    }
    s.rangeFactored = factoredError <= 16 * unitRoundoff;
    if (s.rangeFactored)
        rangeError = factoredError;
    // Each weight: its range weight, the spatial weight rounded, the product rounded.
    const double weightError = rangeError + 2 * unitRoundoff;
    const double chain = (s.radius + 1) / 2;
    s.singleErrorPerMean = 1.25 * ((2 * chain + 5) * unitRoundoff + 2 * weightError);
    return s;
}

void smoothMaskLines(const maskSmoothing_t &smoothing, int32_t direction, const uint16_t *source, uint16_t *destination,
                     int32_t width, int32_t height, int64_t first, int64_t end, const runContext_t *run)
{
    if (!source || !destination || width <= 0 || height <= 0)
        return;
    const int32_t radius = int32_t(std::min<int64_t>(smoothing.radius, (direction == 0 ? width : height) - 1));
    lineScratch_t scratch;
    first = std::max<int64_t>(first, 0);
    if (direction == 0) {
        end = std::min<int64_t>(end, height);
        for (int64_t y = first; y < end; ++y) {
            smoothLine(source + y * width, destination + y * width, width, radius, smoothing, scratch);
            advanceRun(run, 1);
            if (runCancelled(run))
                break;
        }
        return;
    }
    end = std::min<int64_t>(end, width);
    const int64_t h = height;
    std::vector<uint16_t> columns(size_t(columnBlock) * size_t(h)), smoothed(size_t(columnBlock) * size_t(h));
    for (int64_t x0 = first; x0 < end; x0 += columnBlock) {
        const int32_t n = int32_t(std::min<int64_t>(columnBlock, end - x0));
        transposeBlock(source + x0, width, columns.data(), h, h, n);
        for (int32_t k = 0; k < n; ++k) {
            smoothLine(columns.data() + size_t(k) * size_t(h), smoothed.data() + size_t(k) * size_t(h), h, radius,
                       smoothing, scratch);
            advanceRun(run, 1);
            if (runCancelled(run))
                return;
        }
        transposeBlock(smoothed.data(), h, destination + x0, width, n, int32_t(h));
    }
}
