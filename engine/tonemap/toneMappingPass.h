#pragma once

#include "engine/core/workerThreads.h"

#include <cstdint>

class processingProject;
struct pyramid;
struct screenCaches_t;
struct tmSettings_t;
struct runContext_t;

/// The five one-channel tone-mapping planes of the project's tmPlanes, by use.
enum toneMappingPlane_t {
    maskPlaneIndex = 0,     ///< edge-preserving smoothed luminance (MaskOp row)
    lcPlaneMediumIndex = 1, ///< local rank, medium radius
    lcPlaneLargeIndex = 2,  ///< local rank, large radius
    lcPlaneSmallIndex = 3,  ///< local rank, small radius over several levels
    gradientPlaneIndex = 4  ///< gradient magnitude of the luminance
};

/// Bands for a render of pixels: at least 16,384 pixels each, at most the worker thread count.
int toneMappingBandCount(int64_t pixels, threadRule_t threads);

/// Pieces a render of pixels is cut into: four per band (at least 16,384 pixels each), so that a
/// thread slowed by other work on the machine holds up a quarter of a band instead of a whole one;
/// 1 when there is one band, which then runs on the calling thread.
int toneMappingPieceCount(int64_t pixels, threadRule_t threads);

/// Renders one layer for display: the preview pass (smallest level, histograms, automatic
/// clipping, 8-bit buffers) unless skipPreview or pixelMask, and the screen pass into the layer's
/// cache of the view's screen caches unless out8 is given or there is no view (screen null).
/// Refuses (with a log line) a missing layer or a record that is not ready. Holds
/// toneMappingMutex for the whole call. The passes advance the run's progress (they are never
/// stopped half-way).
void doToneMapping(processingProject *project, screenCaches_t *screen, uint8_t *pixelMask, tmSettings_t *settings,
                   uint8_t *out8, bool skipPreview, bool noResample, const runContext_t *run = nullptr);

/// Black and white points from the clip percentages and cumulativeHistogram[0]; returns the
/// actual white clip percentage. Emits the project's disableAutoClipping when mayEmit is set and a
/// requested percentage is below 1e-4.
double autoClipping(processingProject *project, tmSettings_t *settings, bool mayEmit);

/// Stretches count bytes in place from black..white (0..1) to 0..255.
void stretchLevels8(uint8_t *buffer, int64_t count, double black, double white);
