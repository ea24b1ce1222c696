#pragma once

#include <cstdint>

struct runContext_t;

// Normalisation of a merged HDR image to 0..1 with the method's tone curve and its luminance
// histogram, the tone-mapping start values derived from that histogram, and the conversion of a
// single 16-bit photo into the float working image ("LDR enhancement").

/// Bins of the luminance histogram of the normalisation.
constexpr int32_t hdrHistogramBins = 16384;

/// One band of the normalisation; the histogram is the band's own.
struct _applyResponseCurve_threadParams_t {
    int32_t *histogram;
    int32_t bins;
    float *image; ///< interleaved RGB, the whole image
    float min;
    float max;
    int32_t method;      ///< hdrMethod
    int32_t selectivity; ///< trueHdrSelectivity
    int64_t first;       ///< first pixel of the band
    int64_t end;         ///< pixel behind the band's last
};

/// One band of the LDR conversion.
struct _LDRenhancementPreprocess_threadParams_t {
    const uint16_t *source; ///< 16-bit RGB, the whole image
    float *destination;     ///< float RGB, the whole image
    int64_t first;
    int64_t end;
    int32_t progressStep;    ///< pixels per unit of progress (the image width)
    const runContext_t *run; ///< advanced and polled once per progress step, or null
};

/// Bin of a value 0..1 in a histogram of bins bins: trunc((bins - 1) x value), limited to
/// 0..bins - 1; a NaN gives bin 0.
int32_t histogramBin(double value, int32_t bins);

/// A sample mapped from lo..lo + range to 0..1: not finite gives 0; a positive infinity after the
/// division gives 1, a negative one or a NaN 0.
float normalizedSample(float x, float lo, float range);

/// The method's tone curve of a normalised value: True HDR with a selectivity other than 0 lifts
/// the middle (1.5385 v^0.6 - 0.5385 v^1.3), Smart Merge darkens it (v^1.35), the others keep it.
/// The result is clamped to 0..1.
float normalizationCurve(float v, int32_t method, int32_t selectivity);

/// Normalises the band's pixels in place and counts their luminance. Does nothing without a
/// histogram or an image, or with no bins.
void applyResponseCurve_thread(_applyResponseCurve_threadParams_t *record);

/// Runs applyResponseCurve_thread over pixels in threads bands, each with its own histogram, and
/// adds the band histograms into histogram (bins counters). False when a band histogram could not
/// be allocated (that band's pixels stay as they were).
bool applyResponseCurveBands(float *image, int64_t pixels, int threads, int32_t *histogram, int32_t bins, float min,
                             float max, int32_t method, int32_t selectivity);

/// Tone-mapping start values from the luminance histogram of pixels pixels (hdrHistogramBins
/// counters): lcCorrection, a power of 1 or less that lifts a dark image, and hdrMedian, the median
/// luminance, 0.001..0.9. False (outputs unchanged) when the scratch buffer cannot be allocated.
bool evaluateLuminanceHistogram(const int32_t *histogram, int64_t pixels, double *lcCorrection, double *hdrMedian);

/// True when tone mapping can start from lcCorrection and hdrMedian: the curve that takes the
/// median to a quarter of the power is defined (and rises) only for a power in 0..4 and a median
/// in 0..1, both exclusive. Values outside can only come from a damaged file.
bool toneStartValuesUsable(double lcCorrection, double hdrMedian);

/// Converts the band's 16-bit samples to floats 0..1; advances the run by 1 per progress step of
/// pixels and stops there when the run is cancelled.
void LDRenhancementPreprocess_thread(_LDRenhancementPreprocess_threadParams_t *record);

/// Runs LDRenhancementPreprocess_thread over pixels in threads bands.
void LDRenhancementPreprocessBands(const uint16_t *source, float *destination, int64_t pixels, int32_t width,
                                   int threads, const runContext_t *run = nullptr);
