/*
 * Scales merged HDR samples to 0..1 in place, shapes them with the method's power curve and counts
 * the luminance of the result, from which the tone-mapping start values are then read. The work is
 * cut into pixel bands that share the image but write disjoint ranges and separate histograms, so
 * no locking is needed; the counts are summed once the bands have finished. Inside a band an AVX2
 * path and a scalar path give the same floats, because a tabled power too close to a rounding
 * boundary is recomputed by normalizationCurve. The 16-bit photo conversion is a separate route
 * that uses neither curve nor histogram.
 */
#include "engine/hdr/normalization.h"

#include "engine/core/debugLog.h"
#include "engine/core/runContext.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/powerTable.h"
#include "engine/platform/vectorState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

int32_t histogramBin(double value, int32_t bins)
{
    // Only a NaN differs from itself, so the second test catches it before the arithmetic.
    if (bins <= 0 || !(value == value))
        return 0;
    // With 16384 bins, 0.5 scales to 8191.5 and lands in bin 8191; only 1.0 and above reach bin
    // 16383.
    const double scaled = double(bins - 1) * value;
    if (!(scaled > 0.0))
        return 0;
    // The limit is tested on the double, since converting a value outside the int32_t range is
    // undefined.
    if (scaled >= double(bins - 1))
        return bins - 1;
    return int32_t(scaled);
}

namespace
{
/// Clamp to 0..1 where a NaN and a negative infinity give 0 and a positive infinity 1.
inline float unitClamp(float v)
{
    // Written as a negated comparison so that a NaN, which fails every comparison, takes this
    // branch too.
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}
} // namespace

float normalizedSample(float x, float lo, float range)
{
    // Tested before the division, so an infinite sample turns black instead of being clamped to
    // white. A finite one is scaled: x = 3 with lo = 2 and range = 4 gives 0.25.
    if (!std::isfinite(x))
        return 0.0f;
    return unitClamp((x - lo) / range);
}

float normalizationCurve(float v, int32_t method, int32_t selectivity)
{
    // The two factors differ by 1, so 0 and 1 stay fixed while the middle moves: 0.5 becomes about
    // 0.796 here and about 0.392 with the Smart Merge power.
    if (method == hdrMethodTrueHdr && selectivity != 0)
        v = float(1.5385 * std::pow(double(v), 0.6) - 0.5385 * std::pow(double(v), 1.3));
    else if (method == hdrMethodSmartMerge)
        v = float(std::pow(double(v), 1.35));
    return unitClamp(v);
}

namespace
{
// normalizationCurve with its powers from tables: three of them per pixel made the normalisation
// of a large merge slower than the merge itself. Results near a rounding boundary of the float
// come from normalizationCurve, so every float is the one it gives.
float tabledCurve(float v, int32_t method, int32_t selectivity)
{
    // Mirrors the branches of normalizationCurve; a change to a factor or exponent there must be
    // made here and in curveSamplesAvx2 as well. The static tables are built on first use, which
    // C++ guards against concurrent threads.
    if (method == hdrMethodTrueHdr && selectivity != 0) {
        static const powerTable lift(0.6), fall(1.3);
        const double x = double(v);
        const double r = 1.5385 * lift(x) - 0.5385 * fall(x);
        if (roundsToFloatSafely(r))
            return unitClamp(float(r));
    } else if (method == hdrMethodSmartMerge) {
        static const powerTable darken(1.35);
        const double r = darken(double(v));
        if (roundsToFloatSafely(r))
            return unitClamp(float(r));
    }
    // Reached by methods without a power, for which this is only a clamp, and by results whose
    // rounding the tables cannot settle.
    return normalizationCurve(v, method, selectivity);
}
} // namespace

namespace
{
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m128 unitClamp4(__m128 v)
{
    // Lanes that are not above 0, a NaN among them, become 0; then the ones above 1 become 1.
    const __m128 positive = _mm_and_ps(v, _mm_cmp_ps(v, _mm_setzero_ps(), _CMP_GT_OQ));
    return _mm_min_ps(positive, _mm_set1_ps(1.0f));
}

// roundsToFloatSafely of four doubles, as a lane mask.
__attribute__((target("avx2"))) inline __m256d roundsToFloatSafely4(__m256d r)
{
    // Zero, subnormal and NaN results fail this range test, so those lanes go to the scalar call.
    // The bit steps below therefore start from a positive normal float.
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(r, _mm256_set1_pd(double(FLT_MIN)), _CMP_GE_OQ),
                                         _mm256_cmp_pd(r, _mm256_set1_pd(double(FLT_MAX)), _CMP_LT_OQ));
    const __m128 f = _mm256_cvtpd_ps(r);
    const __m128i u = _mm_castps_si128(f);
    const __m256d nearest = _mm256_cvtps_pd(f);
    // For positive floats, the bit pattern minus or plus one is the neighbouring float.
    const __m256d below = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(u, _mm_set1_epi32(1))));
    const __m256d above = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(u, _mm_set1_epi32(1))));
    const __m256d half = _mm256_set1_pd(0.5);
    // Halfway points to the two neighbours are where rounding changes its result. If r is further
    // than the margin from both, the table's error cannot alter the float.
    const __m256d low = _mm256_mul_pd(half, _mm256_add_pd(nearest, below));
    const __m256d high = _mm256_mul_pd(half, _mm256_add_pd(nearest, above));
    const __m256d margin = _mm256_mul_pd(r, _mm256_set1_pd(powerTableMargin));
    return _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(r, low), margin, _CMP_GT_OQ),
                                               _mm256_cmp_pd(_mm256_sub_pd(high, r), margin, _CMP_GT_OQ)));
}

// tabledCurve(normalizedSample(x)) of samples[0..count) in place, four at a time: the same floats,
// with the scalar call for the lanes whose tabled power is too near a rounding boundary and for
// the last count % 4 samples.
__attribute__((target("avx2"))) void curveSamplesAvx2(float *samples, int64_t count, float lo, float range,
                                                      int32_t method, int32_t selectivity)
{
    static const powerTable lift(0.6), fall(1.3), darken(1.35);
    const bool lifted = method == hdrMethodTrueHdr && selectivity != 0;
    const bool darkened = !lifted && method == hdrMethodSmartMerge;
    const __m128 low = _mm_set1_ps(lo), width = _mm_set1_ps(range);
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(samples + i);
        // With the sign bit cleared, one ordered comparison rejects both infinities and NaN. The
        // mask then zeroes those lanes, as normalizedSample does.
        const __m128 finite = _mm_cmp_ps(_mm_and_ps(x, magnitude), infinity, _CMP_LT_OQ);
        const __m128 v = _mm_and_ps(finite, unitClamp4(_mm_div_ps(_mm_sub_ps(x, low), width)));
        if (!lifted && !darkened) {
            _mm_storeu_ps(samples + i, unitClamp4(v));
            continue;
        }
        // Powers are computed in double, because the rounding test needs the digits that a float
        // would already have lost.
        const __m256d wide = _mm256_cvtps_pd(v);
        const __m256d r = lifted ? _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(1.5385), lift(wide)),
                                                 _mm256_mul_pd(_mm256_set1_pd(0.5385), fall(wide)))
                                 : darken(wide);
        // All four lanes are stored first and the doubtful ones overwritten below. Their inputs
        // must come from v, since the samples in memory are already curved.
        _mm_storeu_ps(samples + i, unitClamp4(_mm256_cvtpd_ps(r)));
        const int safe = _mm256_movemask_pd(roundsToFloatSafely4(r));
        if (safe != 0xf) {
            alignas(16) float normalised[4];
            _mm_store_ps(normalised, v);
            for (int k = 0; k < 4; ++k)
                if (!(safe & (1 << k)))
                    samples[i + k] = normalizationCurve(normalised[k], method, selectivity);
        }
    }
    // The scalar tail also handles a count below 4; it must start from the raw sample, which the
    // loop above has not touched.
    for (; i < count; ++i)
        samples[i] = tabledCurve(normalizedSample(samples[i], lo, range), method, selectivity);
}
#endif
} // namespace

void applyResponseCurve_thread(_applyResponseCurve_threadParams_t *record)
{
    if (!record->histogram || !record->image || record->bins <= 0)
        return;
    // Unusable limits fall back to 0 and 1, which leaves samples already in 0..1 at their value
    // before the curve.
    const float lo = std::isfinite(record->min) ? record->min : 0.0f;
    const float hi = std::isfinite(record->max) ? record->max : 1.0f;
    // The floor avoids dividing by zero in a flat image: with max equal to min, samples at that
    // level become 0.
    const float range = std::max(hi - lo, 1e-7f);
#if defined(__x86_64__)
    // Decided at run time, because the lane code is built for AVX2 and would fault on a processor
    // without it.
    if (processorHasAvx2()) {
        // Curves a block of samples in lanes, then counts its pixels' luminance while they are at hand.
        constexpr int64_t blockPixels = 1024;
        // A full block holds 3072 samples, a multiple of 4, so only the band's last block can need
        // the scalar tail.
        for (int64_t p0 = record->first; p0 < record->end; p0 += blockPixels) {
            const int64_t p1 = std::min(record->end, p0 + blockPixels);
            float *block = record->image + p0 * 3;
            curveSamplesAvx2(block, (p1 - p0) * 3, lo, range, record->method, record->selectivity);
            for (const float *v = block; v < block + (p1 - p0) * 3; v += 3) {
                // The weights add up to 1, so a grey pixel keeps its value. Luminance is taken
                // after the curve, which makes the histogram describe the image as it is handed
                // on.
                const float luminance = unitClamp(0.3086f * v[0] + 0.6094f * v[1] + 0.082f * v[2]);
                ++record->histogram[histogramBin(luminance, record->bins)];
            }
        }
        return;
    }
#endif
    float *pixel = record->image + record->first * 3;
    for (int64_t p = record->first; p < record->end; ++p, pixel += 3) {
        float v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = tabledCurve(normalizedSample(pixel[c], lo, range), record->method, record->selectivity);
        const float luminance = unitClamp(0.3086f * v[0] + 0.6094f * v[1] + 0.082f * v[2]);
        ++record->histogram[histogramBin(luminance, record->bins)];
        pixel[0] = v[0];
        pixel[1] = v[1];
        pixel[2] = v[2];
    }
}

bool applyResponseCurveBands(float *image, int64_t pixels, int threads, int32_t *histogram, int32_t bins, float min,
                             float max, int32_t method, int32_t selectivity)
{
    if (!image || !histogram || bins <= 0 || pixels <= 0)
        return true;
    // Limits the bands to one per pixel and turns a count of zero or less into 1.
    threads = int(std::clamp<int64_t>(threads, 1, pixels));
    std::vector<std::unique_ptr<int32_t[]>> histograms(static_cast<size_t>(threads));
    bool complete = true;
    parallelBands(pixels, threads, [&](int band, int64_t begin, int64_t end) {
        // The trailing parentheses zero the counters. If the allocation fails the pointer is null,
        // and applyResponseCurve_thread returns without touching the band.
        histograms[size_t(band)].reset(new (std::nothrow) int32_t[size_t(bins)]());
        _applyResponseCurve_threadParams_t record{
            histograms[size_t(band)].get(), bins, image, min, max, method, selectivity, begin, end};
        applyResponseCurve_thread(&record);
    });
    for (auto &h : histograms) {
        if (!h) {
            complete = false;
            continue;
        }
        // Adds to what the caller passed in, so the counters must be zero beforehand for a fresh
        // histogram. After a failed band the total is smaller than the pixel count.
        for (int32_t i = 0; i < bins; ++i)
            histogram[i] += h[size_t(i)];
    }
    return complete;
}

bool evaluateLuminanceHistogram(const int32_t *histogram, int64_t pixels, double *lcCorrection, double *hdrMedian)
{
    std::unique_ptr<double[]> cumulative(new (std::nothrow) double[hdrHistogramBins]);
    if (!cumulative) {
        logMessage("%s: memory allocation failed\n", "generateHDRworker::evaluateHistogram");
        return false;
    }
    // These values stand for an image without pixels: the loop below ends at once with a power of
    // 1, and the median is raised to 0.001.
    double p10 = 0.0, p90 = 1.0, p50 = 0.0;
    if (pixels > 0) {
        int64_t sum = 0;
        for (int i = 0; i < hdrHistogramBins; ++i) {
            sum += histogram[i];
            cumulative[size_t(i)] = double(sum) / double(pixels);
        }
        bool found10 = false, found50 = false;
        for (int i = 0; i < hdrHistogramBins; ++i) {
            // The first bin reaching the share wins. With every pixel in bin 3000, p10 and p50 are
            // both 3000 / 16384, about 0.183.
            if (!found10 && cumulative[size_t(i)] >= 0.1) {
                p10 = i / double(hdrHistogramBins);
                found10 = true;
            }
            if (!found50 && cumulative[size_t(i)] >= 0.5) {
                p50 = i / double(hdrHistogramBins);
                found50 = true;
            }
        }
        // Searches downwards for the last bin still at or below 90 percent. If bin 0 alone holds
        // more than that, none is found and p90 stays 1, so the power is not lowered.
        for (int i = hdrHistogramBins - 1; i >= 0; --i)
            if (cumulative[size_t(i)] <= 0.9) {
                p90 = i / double(hdrHistogramBins);
                break;
            }
    }
    // Lowers the power in steps of 0.01 while both ends of the image remain dark, down to about
    // 0.5. With p90 = 0.1 and p10 = 0.001 it stops near 0.69, where 0.1^0.69 is about 0.204.
    double lc = 1.0;
    for (;;) {
        const double low = std::pow(p10, lc), high = std::pow(p90, lc);
        if (!(high < 0.2 && low < 0.04 && lc > 0.5))
            break;
        lc -= 0.01;
        logMessage("hs2=%lf, he2=%lf, project->pi.lcCorrection=%lf\n", low, high, lc);
    }
    logMessage("project->pi.lcCorrection=%lf\n", lc);
    // Together with the cap at 0.9 this keeps the median strictly inside 0..1, as
    // toneStartValuesUsable demands.
    double median = std::max(p50, 0.001);
    logMessage("hdrMedian=%lf\n", median);
    if (median > 0.9) {
        median = 0.9;
        logMessage("hdrMedianFixed=%lf\n", median);
    }
    *lcCorrection = lc;
    *hdrMedian = median;
    return true;
}

bool toneStartValuesUsable(double lcCorrection, double hdrMedian)
{
    // Written so that NaN fails every comparison.
    return lcCorrection > 0.0 && lcCorrection < 4.0 && hdrMedian > 0.0 && hdrMedian < 1.0;
}

void LDRenhancementPreprocess_thread(_LDRenhancementPreprocess_threadParams_t *record)
{
    // At least 1, because the step is used as a divisor.
    const int64_t step = std::max<int32_t>(record->progressStep, 1);
    for (int64_t i = record->first; i < record->end; ++i) {
        // Counts by index in the whole image, not in the band, so the total progress does not
        // depend on the number of bands.
        if (i % step == 0) {
            advanceRun(record->run, 1);
            // The rest of the band stays unconverted and nothing is returned, so the caller has to
            // ask the run whether the output is complete.
            if (runCancelled(record->run))
                return;
        }
        // 65535 times the factor is 1 up to rounding; the minimum keeps full scale from exceeding
        // 1.
        for (int c = 0; c < 3; ++c)
            record->destination[i * 3 + c] = float(std::min(record->source[i * 3 + c] * 1.5259021896696422e-05, 1.0));
    }
}

void LDRenhancementPreprocessBands(const uint16_t *source, float *destination, int64_t pixels, int32_t width,
                                   int threads, const runContext_t *run)
{
    parallelBands(pixels, threads, [&](int, int64_t begin, int64_t end) {
        // The width serves as the progress step, making one image row one unit.
        _LDRenhancementPreprocess_threadParams_t record{source, destination, begin, end, width, run};
        LDRenhancementPreprocess_thread(&record);
    });
}
