#pragma once

#include "engine/image/parallelPixels.h" // runBandsOnPool, for the band loops of the tone-mapping steps

#include <cstdint>
#include <functional>
#include <vector>

struct tmSettings_t;
struct runContext_t;

/// One band of a tone-mapping render: a run of consecutive pixels of the target. Every pointer
/// belongs to the project or to the settings record; the launcher owns the record itself.
struct _toneMapping_threadParams_t {
    int64_t firstPixel = 0;             ///< index = row x width + column
    int64_t endPixel = 0;               ///< one past the band's last pixel
    int64_t pixelCount = 0;             ///< width x height of the target
    const uint8_t *pixelMask = nullptr; ///< when set, only pixels with a nonzero byte are processed
    int32_t imageWidth = 0;             ///< full image (vignette geometry)
    int32_t imageHeight = 0;
    int32_t width = 0; ///< target: preview level, screen area or full image
    int32_t height = 0;
    int32_t originX = 0; ///< target's top-left pixel in full-image pixels
    int32_t originY = 0;
    double scale = 1.0; ///< target pixels per full-image pixel
    double hdrMedian = 0.0;
    double lcCorrection = 1.0;
    float *hdr = nullptr; ///< RGB, 3 floats per pixel; NaN samples are repaired in place
    const uint16_t *lcPlaneMedium = nullptr;
    const uint16_t *lcPlaneLarge = nullptr;
    const uint16_t *lcPlaneSmall = nullptr;
    const uint16_t *maskPlane = nullptr;
    const uint16_t *gradientPlane = nullptr;
    uint16_t *out16 = nullptr;        ///< RGB; not written when out8 is set
    uint8_t *out8 = nullptr;          ///< RGB
    uint8_t *out8BeforeLut = nullptr; ///< RGB copy taken before the 3D LUT
    const int16_t *detailLayer = nullptr;
    const uint8_t *layerMask = nullptr;
    tmSettings_t *settings = nullptr;
    int32_t *histograms[4] = {}; ///< luminance, red, green, blue, 4,096 zeroed bins each, private to the band
    double sharpnessScale = 1.0;
    uint8_t uninterruptible = 0;     ///< 1: never stops early
    int32_t resampleFactor = 1;      ///< live-preview factor f: one pixel in f x f is computed
    uint8_t interactive = 0;         ///< 1 for preview and screen passes, 0 for the full render
    int8_t hueTableUsed = -1;        ///< 1 or 0 when the launcher already looked for a nonzero hue amount; -1 not known
    int8_t brightnessTableUsed = -1; ///< the same for the brightness amounts
    int8_t outputTablesEqual = -1;   ///< 1 when the launcher found the three output tables equal
    const runContext_t *run = nullptr; ///< the run the band advances and, unless uninterruptible, stops on
};

/// Tone-maps the pixels firstPixel..endPixel-1 of the band. The settings record must be ready.
/// Advances the band's run; stops early when the run is cancelled, unless uninterruptible.
void toneMapping_thread(_toneMapping_threadParams_t *band);

/// Runs one band on the calling thread, several on the global thread pool, and waits for all.
void runToneMappingBands(std::vector<_toneMapping_threadParams_t> &bands);
