#pragma once

#include <cstdint>
#include <memory>

class processingProject;
struct projectRun_t;
struct runContext_t;

/// Radii of the three local-rank steps for an image of width x height, each even.
struct localContrastRadii_t {
    int32_t medium; ///< step 1: 2/17 of the shorter side, at least 10
    int32_t small;  ///< step 2: 2 % of the shorter side, at least 8
    int32_t large;  ///< step 3: 5/14 of the shorter side, at least 20
};
localContrastRadii_t localContrastRadii(int32_t width, int32_t height);

/// The strength of the local-contrast mask's noise filter that follows an HDR step whose noise
/// filter applied the wavelet threshold thresholdApplied (0 when it did not run).
double maskNoiseStrength(double thresholdApplied);

/// Takes the noise filter an HDR step applied into the run's local-contrast noise, as the
/// local-contrast options panel holds it (0..1 on a grid of two decimals): the mask is filtered to
/// match. A run that names its own keeps it.
void takeMergeNoiseIntoMask(projectRun_t &run, double thresholdApplied, double softnessApplied);

/// Scratch levels used by the histogram steps: the largest level 1..limit (below levelCount)
/// whose size is at least 128 x 128, 0 when level 1 is smaller.
int32_t localContrastLevel(int32_t width, int32_t height, int32_t levelCount, int32_t limit);

/// Edge-preserving smoothed luminance of hdrImage level 0 into the mask plane and its levels.
/// The run's cancel stops the smoothing between lines (the mask is then unfinished).
void prepareLocalContrastMask(processingProject *project, const runContext_t *run = nullptr);

/// Builds the three local-rank planes, the gradient plane and the detail layer from hdrImage;
/// microOnly rebuilds only the small-radius plane. A cancel of the run ends the histogram steps:
/// the unfinished plane is left invalid at level 0 and no later step or level update runs.
void localContrast(processingProject *project, bool microOnly, const runContext_t *run = nullptr);

/// Denoise of a 16-bit luminance plane: five levels of a separable 1-2-1 transform with doubling
/// steps, soft-thresholded details. strength and softness 0..1; strength 0 leaves the plane alone.
/// Samples stay within 0..65,535 (signed intermediates, clamped at the end).
void denoiseLuminance16(uint16_t *plane, int32_t width, int32_t height, double strength, double softness,
                        int bandCount);

/// Buffers one worker keeps over the bands it takes in a histogram step, so that they are mapped and
/// their pages faulted in once per step rather than once per band.
struct localContrastScratch_t {
    localContrastScratch_t();
    ~localContrastScratch_t();
    localContrastScratch_t(const localContrastScratch_t &) = delete;
    localContrastScratch_t &operator=(const localContrastScratch_t &) = delete;
    struct buffers_t;
    std::unique_ptr<buffers_t> buffers;
};

/// Band record of one local-rank histogram step over the columns first..end-1 of level 0.
struct _localContrast_threadParams_t {
    int32_t width = 0, height = 0;   ///< level 0
    int64_t first = 0, end = 0;      ///< columns
    const uint16_t *input = nullptr; ///< 11-bit samples, level 0
    uint16_t *output = nullptr;
    int32_t radius = 0;
    uint8_t panoramaMode = 0;
    uint8_t multiLevel = 0;
    uint8_t weighted = 0;
    const uint16_t *levelData[16] = {}; ///< 11-bit scratch levels (level 0 = input)
    int32_t levelWidth[16] = {}, levelHeight[16] = {};
    int32_t levelCount = 1;
    int32_t firstLevel = 0;
    const runContext_t *run = nullptr;         ///< advanced by the columns done and polled between them, or null
    localContrastScratch_t *scratch = nullptr; ///< the worker's buffers, or null for the call's own
};

/// Computes the local rank of every pixel of the band's columns.
void localContrast_thread(_localContrast_threadParams_t *band);
