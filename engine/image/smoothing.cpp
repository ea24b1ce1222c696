#include "engine/image/smoothing.h"

#include "engine/core/runContext.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/powerTable.h"
#include "engine/platform/vectorState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{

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
    const double p = std::exp(-0.9802581434685472 / sigma);
    if (!(p > 0 && p < 1))
        return;
    const uint32_t a = static_cast<uint32_t>(std::exp(-1.9605162869370945 / sigma) * 65536.0);
    if (a == 0 || a > 0xFFFF)
        return;
    const int32_t c = width - 1;
    int32_t start = 0, end = c;
    if (wrap) {
        const int64_t margin = static_cast<int64_t>(std::min(2.5 * sigma, double(c)));
        start = int32_t(std::max<int64_t>(-margin, -c));
        end = int32_t(std::min<int64_t>(int64_t(c) + margin, 2 * int64_t(c)));
    }
    auto column = [c](int32_t j) { return j < 0 ? j + c : (j > c ? j - c : j); };

    // Row pass: the margin positions only prime the filter; columns 0 and width - 1 stay. Rows
    // are filtered in groups so that the independent recursions of several rows overlap.
    constexpr int group = 8;
    const int64_t groups = (int64_t(height) + group - 1) / group;
    parallelBlocks(groups, 0, [&](int64_t groupBegin, int64_t groupEnd) {
        uint32_t state[group];
        uint16_t *rows[group];
        for (int64_t g = groupBegin; g < groupEnd; ++g) {
            const int64_t y0 = g * group;
            const int n = int(std::min<int64_t>(group, height - y0));
            for (int k = 0; k < n; ++k) {
                rows[k] = image + (y0 + k) * width;
                state[k] = rows[k][column(start)];
            }
            for (int32_t j = start; j <= end; ++j) {
                const int32_t col = column(j);
                const bool store = j >= 1 && j <= width - 2;
                for (int k = 0; k < n; ++k) {
                    state[k] = filterStep(a, state[k], rows[k][col]);
                    if (store)
                        rows[k][j] = uint16_t(state[k]);
                }
            }
            for (int k = 0; k < n; ++k)
                state[k] = rows[k][column(end)];
            for (int32_t j = end; j >= start; --j) {
                const int32_t col = column(j);
                const bool store = j >= 1 && j <= width - 2;
                for (int k = 0; k < n; ++k) {
                    state[k] = filterStep(a, state[k], rows[k][col]);
                    if (store)
                        rows[k][j] = uint16_t(state[k]);
                }
            }
        }
    });

    // Column pass over columns 1..width-1, in blocks of adjacent columns walked row by row.
    const int32_t columns = width - 1;
    const int64_t blocks = (columns + columnBlock - 1) / columnBlock;
    parallelBlocks(blocks, 0, [&](int64_t blockBegin, int64_t blockEnd) {
        uint32_t state[columnBlock];
        for (int64_t b = blockBegin; b < blockEnd; ++b) {
            const int32_t x0 = 1 + int32_t(b) * columnBlock;
            const int32_t n = std::min(columnBlock, width - x0);
            for (int32_t k = 0; k < n; ++k)
                state[k] = image[x0 + k];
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

    parallelBlocks(height, parallelPixelThreshold / std::max(width, 1), [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t y = rowBegin; y < rowEnd; ++y) {
            uint16_t *row = image + y * width;
            row[width - 1] = row[width - 2];
            row[0] = row[1];
        }
    });
}

namespace
{

// Gamma-encoded luminance of one HDR pixel, scaled to 0..32767 for inputs in 0..1.
inline double detailLuminance(const float *px)
{
    const float mean = (px[1] + px[0] + px[2]) * 0.33333334f;
    if (!(mean > 0.0f))
        return 0.0; // zero, negative or NaN input: no light
    return std::pow(double(mean), 0.45454545454545453) * 32767.0;
}

inline int16_t clampToInt16(double v)
{
    if (!(v > -32768.0))
        return v != v ? 0 : -32768;
    if (v >= 32767.0)
        return 32767;
    return int16_t(int32_t(v));
}

// detailLuminance with the power from a table: NaN where the table does not serve the pixel.
inline double tabledDetailLuminance(const float *px)
{
    static const powerTable gamma(0.45454545454545453);
    const float mean = (px[1] + px[0] + px[2]) * 0.33333334f;
    return gamma(double(mean)) * 32767.0;
}

// clampToInt16(v) for a v computed from a tabled power whose error stays below margin: where v
// lies within margin of a step of the result, fallback() gives it the exact way.
template <class F> inline int16_t tabledToInt16(double v, double margin, F fallback)
{
    if (v >= 32767.0 + margin)
        return 32767;
    if (v > -32768.0 + margin && v < 32767.0 - margin) {
        const int32_t whole = int32_t(v);
        const double fraction = std::fabs(v - double(whole));
        if (fraction > margin && 1.0 - fraction > margin)
            return int16_t(whole);
    }
    return fallback();
}

} // namespace

void computeDetailLayer(int32_t width, int32_t height, const float *hdr, int16_t *detail, bool panoramaMode)
{
    if (!hdr || !detail || width <= 0 || height <= 0)
        return;
    const int64_t pixels = int64_t(width) * height;
    // Two powers a pixel made the detail layer one of the costliest steps of the preparation; they
    // come from a table, the exact power only where the table's error could move a sample.
    parallelBlocks(pixels, 0, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const float *px = hdr + i * 3;
            const double l = tabledDetailLuminance(px);
            detail[i] = tabledToInt16(l, l * powerTableMargin, [px] { return clampToInt16(detailLuminance(px)); });
        }
    });
    const double sigma = std::sqrt(std::min(width, height) * 0.0016666666666666668);
    recursiveSmooth16(reinterpret_cast<uint16_t *>(detail), width, height, sigma, panoramaMode);
    parallelBlocks(pixels, 0, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const float *px = hdr + i * 3;
            const double l = tabledDetailLuminance(px);
            const int16_t smooth = detail[i];
            detail[i] = tabledToInt16((l - smooth) * 2.5, l * 2.5 * powerTableMargin + 1e-9,
                                      [px, smooth] { return clampToInt16((detailLuminance(px) - smooth) * 2.5); });
        }
    });
}

namespace
{

// Lookup tables of one bilateral band, by what the inner loop has at hand: the spatial weight by
// tap t = k + radius, the range weight by the absolute sample difference d (it stands for the
// caller's table at trunc(d * d / 65535), computed as the filter defines it, so each weight is the
// very same double).
struct bilateralTables_t {
    std::vector<double> spatial;
    std::vector<double> rangeByDifference;
    bool shortcut = true;            ///< weights finite and not negative: the eight-lane loop may skip the divisions
    int32_t flatDifference = 0;      ///< differences 0..this all have the range weight of difference 0
    std::vector<double> flatSpatial; ///< spatial x range weight of difference 0, by tap
};

// radius is the caller's, cut to the line length: taps farther away never lie inside.
bilateralTables_t bilateralTables(const _bilateral_threadParams_t &p, int32_t radius)
{
    bilateralTables_t t;
    t.spatial.resize(size_t(2) * size_t(radius) + 1);
    for (int32_t k = -radius; k <= radius; ++k)
        t.spatial[size_t(k + radius)] = p.spatialWeights[k < 0 ? -k : k];
    t.rangeByDifference.resize(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        const double d = i;
        t.rangeByDifference[size_t(i)] = p.rangeWeights[int32_t(d * (1.0 / 65535) * d)];
    }
    while (t.flatDifference < 65535 && t.rangeByDifference[size_t(t.flatDifference) + 1] == t.rangeByDifference[0])
        ++t.flatDifference;
    t.flatSpatial.resize(t.spatial.size());
    for (size_t k = 0; k < t.spatial.size(); ++k)
        t.flatSpatial[k] = t.spatial[k] * t.rangeByDifference[0];
    auto usable = [](double w) { return w >= 0 && w <= 1e300; };
    t.shortcut = std::fabs(p.blend) <= 1 && std::all_of(t.spatial.begin(), t.spatial.end(), usable) &&
                 std::all_of(t.rangeByDifference.begin(), t.rangeByDifference.end(), usable);
    return t;
}

// The output sample from the centre sample and the weighted sums of its taps.
inline uint16_t bilateralResult(double c, double sum, double wsum, double blend)
{
    double f = wsum > 0 ? sum / wsum * 65535 : c;
    f = std::min(std::max(f, 0.0), 65535.0);
    const double v = std::min(c - c * blend + f * blend + 0.5, 65535.0);
    return uint16_t(int32_t(std::max(v, 0.0)));
}

// One sample of a contiguous line from its taps t = tLo..tHi (the neighbour at j + radius - t),
// summed in the order of k = t - radius.
inline uint16_t bilateralSample(const uint16_t *line, int64_t j, int32_t tLo, int32_t tHi, int32_t radius,
                                const bilateralTables_t &t, double blend)
{
    const int32_t c = line[j];
    const uint16_t *tap = line + j + radius;
    double sum = 0, wsum = 0;
    for (int32_t k = tLo; k <= tHi; ++k) {
        const int32_t o = tap[-k];
        const double w = t.spatial[size_t(k)] * t.rangeByDifference[size_t(o > c ? o - c : c - o)];
        sum += w * double(o) / 65535;
        wsum += w;
    }
    return bilateralResult(c, sum, wsum, blend);
}

#if defined(__x86_64__) || defined(__i386__)
// The eight-lane loop sums w x o without dividing each term by 65535 and takes the mean as one
// quotient. With weights that are finite and not negative, and a weight sum far from underflow,
// that mean is within a few 1e-10 of the plain loop's, so the truncated output is the same unless
// the value lies within this margin of an integer; those few samples go through the plain loop.
constexpr double bilateralShortcutMargin = 1e-4;

inline bool bilateralShortcutResult(double c, double weightedSum, double wsum, double blend, uint16_t *result)
{
    if (!(wsum >= 1e-200))
        return false;
    const double f = std::min(std::max(weightedSum / wsum, 0.0), 65535.0);
    const double v = c - c * blend + f * blend + 0.5;
    const double fraction = v - std::floor(v);
    if (!(fraction > bilateralShortcutMargin && fraction < 1 - bilateralShortcutMargin))
        return false;
    *result = uint16_t(int32_t(std::max(std::min(v, 65535.0), 0.0)));
    return true;
}

// Samples from..end-1 of a contiguous line whose taps all lie inside it, eight at a time; returns
// the first sample left for the plain loop.
__attribute__((target("avx2"))) int64_t bilateralInteriorAvx2(const uint16_t *line, uint16_t *out, int64_t from,
                                                              int64_t end, int32_t radius, const bilateralTables_t &t,
                                                              double blend)
{
    const double *spatial = t.spatial.data();
    const double *range = t.rangeByDifference.data();
    const double *flat = t.flatSpatial.data();
    const int32_t taps = 2 * radius + 1;
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    alignas(32) double sums[8], wsums[8];
    int64_t j = from;
    for (; j + 8 <= end; j += 8) {
        const __m128i c0 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + j)));
        const __m128i c1 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + j + 4)));
        __m256d sum0 = _mm256_setzero_pd(), sum1 = _mm256_setzero_pd();
        __m256d wsum0 = _mm256_setzero_pd(), wsum1 = _mm256_setzero_pd();
        const uint16_t *tap = line + j + radius;
        // Where all samples the eight reach differ by little, every range weight is that of
        // difference 0 (most of a smooth mask): no table look-ups.
        __m128i low = _mm_set1_epi16(-1), high = _mm_setzero_si128();
        const uint16_t *windowEnd = tap + 8;
        for (const uint16_t *at = line + j - radius;; at += 8) {
            if (at + 8 > windowEnd)
                at = windowEnd - 8;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            low = _mm_min_epu16(low, v);
            high = _mm_max_epu16(high, v);
            if (at + 8 == windowEnd)
                break;
        }
        const int32_t lowest = _mm_cvtsi128_si32(_mm_minpos_epu16(low)) & 0xFFFF;
        const __m128i inverted = _mm_xor_si128(high, _mm_set1_epi16(-1));
        const int32_t highest = 0xFFFF - (_mm_cvtsi128_si32(_mm_minpos_epu16(inverted)) & 0xFFFF);
        if (highest - lowest <= t.flatDifference) {
            for (int32_t k = 0; k < taps; ++k) {
                const __m128i o0 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(tap - k)));
                const __m128i o1 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(tap - k + 4)));
                const __m256d w = _mm256_broadcast_sd(flat + k);
                sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(w, _mm256_cvtepi32_pd(o0)));
                sum1 = _mm256_add_pd(sum1, _mm256_mul_pd(w, _mm256_cvtepi32_pd(o1)));
                wsum0 = _mm256_add_pd(wsum0, w);
            }
            wsum1 = wsum0;
        } else {
            for (int32_t k = 0; k < taps; ++k) {
                const __m128i o0 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(tap - k)));
                const __m128i o1 = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(tap - k + 4)));
                const __m256d s = _mm256_broadcast_sd(spatial + k);
                const __m256d r0 =
                    _mm256_mask_i32gather_pd(_mm256_setzero_pd(), range, _mm_abs_epi32(_mm_sub_epi32(o0, c0)), all, 8);
                const __m256d r1 =
                    _mm256_mask_i32gather_pd(_mm256_setzero_pd(), range, _mm_abs_epi32(_mm_sub_epi32(o1, c1)), all, 8);
                const __m256d w0 = _mm256_mul_pd(s, r0);
                const __m256d w1 = _mm256_mul_pd(s, r1);
                sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(w0, _mm256_cvtepi32_pd(o0)));
                sum1 = _mm256_add_pd(sum1, _mm256_mul_pd(w1, _mm256_cvtepi32_pd(o1)));
                wsum0 = _mm256_add_pd(wsum0, w0);
                wsum1 = _mm256_add_pd(wsum1, w1);
            }
        }
        _mm256_store_pd(sums, sum0);
        _mm256_store_pd(sums + 4, sum1);
        _mm256_store_pd(wsums, wsum0);
        _mm256_store_pd(wsums + 4, wsum1);
        for (int i = 0; i < 8; ++i)
            if (!bilateralShortcutResult(line[j + i], sums[i], wsums[i], blend, &out[j + i]))
                out[j + i] = bilateralSample(line, j + i, 0, taps - 1, radius, t, blend);
    }
    return j;
}

#endif

// Filters one contiguous line into out (not the line).
void bilateralLine(const uint16_t *line, uint16_t *out, int64_t length, int32_t radius, const bilateralTables_t &t,
                   double blend)
{
    const int32_t last = 2 * radius;
    // Samples whose taps all lie inside the line: radius..length-radius-1.
    const int64_t innerFrom = std::min<int64_t>(radius, length);
    const int64_t innerEnd = std::max<int64_t>(length - radius, innerFrom);
    for (int64_t j = 0; j < innerFrom; ++j)
        out[j] = bilateralSample(line, j, int32_t(std::max<int64_t>(0, j + radius - length + 1)),
                                 int32_t(std::min<int64_t>(last, j + radius)), radius, t, blend);
    int64_t j = innerFrom;
#if defined(__x86_64__) || defined(__i386__)
    if (t.shortcut && processorHasAvx2())
        j = bilateralInteriorAvx2(line, out, j, innerEnd, radius, t, blend);
#endif
    for (; j < innerEnd; ++j)
        out[j] = bilateralSample(line, j, 0, last, radius, t, blend);
    for (j = innerEnd; j < length; ++j)
        out[j] = bilateralSample(line, j, int32_t(std::max<int64_t>(0, j + radius - length + 1)),
                                 int32_t(std::min<int64_t>(last, j + radius)), radius, t, blend);
}

// Columns are copied a block at a time into contiguous lines: one walk down the plane reads a
// whole cache line of every row instead of one sample.
constexpr int32_t bilateralColumnBlock = 32;

} // namespace

void bilateral16_thread(_bilateral_threadParams_t *params)
{
    if (!params || !params->source || !params->destination || params->width <= 0 || params->height <= 0 ||
        params->radius < 0 || !params->spatialWeights || !params->rangeWeights)
        return;
    const _bilateral_threadParams_t &p = *params;
    const int32_t radius = int32_t(std::min<int64_t>(p.radius, (p.direction == 0 ? p.width : p.height) - 1));
    const bilateralTables_t tables = bilateralTables(p, radius);
    const int64_t first = std::max<int64_t>(p.first, 0);
    if (p.direction == 0) {
        const int64_t end = std::min<int64_t>(p.end, p.height);
        for (int64_t y = first; y < end; ++y) {
            bilateralLine(p.source + y * p.width, p.destination + y * p.width, p.width, radius, tables, p.blend);
            advanceRun(p.run, 1);
            if (runCancelled(p.run))
                break;
        }
        return;
    }
    const int64_t end = std::min<int64_t>(p.end, p.width);
    const int64_t h = p.height;
    std::vector<uint16_t> columns(size_t(bilateralColumnBlock) * size_t(h));
    std::vector<uint16_t> out(static_cast<size_t>(h));
    for (int64_t x0 = first; x0 < end; x0 += bilateralColumnBlock) {
        const int32_t n = int32_t(std::min<int64_t>(bilateralColumnBlock, end - x0));
        for (int64_t y = 0; y < h; ++y) {
            const uint16_t *row = p.source + y * p.width + x0;
            for (int32_t k = 0; k < n; ++k)
                columns[size_t(k) * size_t(h) + size_t(y)] = row[k];
        }
        for (int32_t k = 0; k < n; ++k) {
            bilateralLine(columns.data() + size_t(k) * size_t(h), out.data(), h, radius, tables, p.blend);
            uint16_t *column = p.destination + x0 + k;
            for (int64_t y = 0; y < h; ++y)
                column[y * p.width] = out[size_t(y)];
            advanceRun(p.run, 1);
            if (runCancelled(p.run))
                return;
        }
    }
}
