#pragma once

#include <QList>

#include <cstdint>

struct imageInfo_t;
struct runContext_t;

// Noise filtering of a float RGB image normalised to 0..1, in square-root YCbCr: each channel by
// an a-trous wavelet transform with soft thresholds on five detail levels, then an edge-preserving
// smoothing of the chroma steered by luminance.

/// One band of a wavelet pass of one channel.
struct _waveletDenoise_threadParams_t {
    int64_t first; ///< first row, column or pixel of the band
    int64_t end;   ///< one past the last
    int64_t width;
    int64_t height;
    float *buffers[4]; ///< 0 the interleaved image, 1 and 2 the work planes, 3 the band's line buffer
    int32_t channel;   ///< 0, 1 or 2
    int32_t source;    ///< buffer read at this level: 0 (the image channel), 1 or 2
    int32_t destination;
    int64_t step;            ///< hole size of the level: 1, 2, 4, 8, 16
    float threshold;         ///< soft threshold of the level
    const runContext_t *run; ///< advanced by each line, or null
};

/// One band of a pass of the chroma smoothing.
struct _bilateral_f_threadParams_t {
    int32_t direction; ///< 0 along rows (bands of rows), 1 along columns (bands of columns)
    const float *source;
    float *destination;
    float lumaRange; ///< the largest Y of the image
    int32_t width;
    int32_t height;
    int64_t first;
    int64_t end;
    double opacity;
    int32_t radius;
    const double *spatialWeights; ///< by distance 0..63
    const double *rangeTable;     ///< 65,536 entries
    const runContext_t *run;      ///< advanced by each line, or null
};

/// Result of denoiseImage.
enum denoiseResult_t { denoiseDone = 0, denoiseBroken = 1, denoiseNoMemory = 2 };

/// Softness factor e of a softness 1..10 (10, 3, 2, 1, 0.85, 0.7, 0.6, 0.52, 0.44, 0.36); values
/// outside are clamped to 1..10.
double noiseSoftnessFactor(int softness);

/// Base threshold T of the wavelet levels for a width x height image of median hdrMedian. Unless
/// the image is a loaded HDR file the photos' mean ISO (0 counted as 100) raises it, a RAW photo
/// loaded without the RAW noise filter raises it by 1.4 and more than one photo lowers it by 5/6.
double noiseThreshold(int64_t width, int64_t height, double hdrMedian, int strength, bool hdrFileInput,
                      const QList<imageInfo_t *> &photos);

/// Converts the pixels first..end-1 between RGB and YCbCr in place; in square-root mode the RGB
/// side holds the squares. The way back clamps each channel to 0..1 before squaring.
void rgbToYCbCr_thread(float *image, int64_t first, int64_t end, bool squareRoot);
void yCbCrToRgb_thread(float *image, int64_t first, int64_t end, bool squareRoot);

void waveletRows_thread(_waveletDenoise_threadParams_t *record);
void waveletColumns_thread(_waveletDenoise_threadParams_t *record);
void waveletThreshold_thread(_waveletDenoise_threadParams_t *record);
void waveletRecombine_thread(_waveletDenoise_threadParams_t *record);
void bilateral_f_thread(_bilateral_f_threadParams_t *record);

/// Soft threshold of level h (0..4) of the base threshold T and softness factor e.
double waveletLevelThreshold(double threshold, double e, int level);

/// Denoises one channel of the interleaved image in place with the two work planes (width x height
/// floats each) on threads bands. False when the run was cancelled.
bool waveletDenoise(float *image, float *planes[2], int64_t width, int64_t height, int channel, double threshold,
                    double e, int threads, const runContext_t *run = nullptr);

/// The whole filter on a width x height interleaved float RGB image: threshold T, softness 1..10,
/// strength (for the log only) and colours (0: no chroma smoothing). softnessApplied receives the
/// value the controller shows. A cancel of the run leaves the image in YCbCr; without memory the
/// image is left as it was.
denoiseResult_t denoiseImage(float *image, int64_t width, int64_t height, double threshold, int strength, int softness,
                             int colors, int threads, double *softnessApplied, const runContext_t *run = nullptr);
