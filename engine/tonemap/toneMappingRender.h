#pragma once

#include <cstddef>
#include <cstdint>

class processingProject;
struct runContext_t;

/// One band of the layer merge.
struct _mergeLayers_threadParams_t {
    int64_t pixelCount = 0;
    int64_t firstPixel = 0;
    int64_t endPixel = 0;
    int32_t layer = 0;                     ///< the layer being merged
    const uint16_t *source = nullptr;      ///< RGB render of that layer
    const uint16_t *accumulator = nullptr; ///< the upper layers' mean; only when merging layer 0
    uint16_t *destination = nullptr;       ///< accumulation buffer for layers 1..9, the result for layer 0
    const uint8_t *masks[10] = {};         ///< level 0 of each shown upper layer's mask, else null
    double opacities[10] = {};
};

/// Merges one band. Layers 1..9 add their share (mask x opacity over the sum of all upper layers)
/// to the accumulation buffer; layer 0 blends it over its own render by the strongest upper cover.
/// A layer whose share at a pixel is not positive adds nothing there.
void mergeLayers_thread(_mergeLayers_threadParams_t *band);

/// Renders every shown layer at full resolution into resultImage and merges the upper layers
/// through their masks over layer 0. Holds toneMappingMutex. The bands advance the run and stop
/// when it is cancelled, leaving their pixels. False when nothing could be rendered (no pixels, no
/// result image or no HDR image) or the run was cancelled.
bool toneMapAllLayers(processingProject *project, const runContext_t *run = nullptr);

/// Replaces the allocator of the merge's accumulation buffer (freed after the render; tests
/// simulate a failure with one that returns null); null restores malloc.
void setLayerMergeAllocator(void *(*allocate)(size_t bytes));
