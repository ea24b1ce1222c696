#include "engine/tonemap/toneMappingRender.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingBand.h"
#include "engine/tonemap/toneMappingPass.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void *(*mergeAllocator)(size_t) = nullptr;

// Where the render's pieces start: equal pieces, then ever smaller ones for the last fifth or so.
// The threads take the pieces in order, so the last ones, which decide when the render ends, take
// a fraction of a piece's time: a thread that started late or was slowed by another process no
// longer holds the others up by a whole piece.
std::vector<int64_t> pieceStarts(int64_t pixels, int pieces, int threads)
{
    std::vector<int64_t> starts;
    const int64_t piece = pixels / pieces, smallest = 32768;
    for (int64_t at = 0; at < pixels;) {
        starts.push_back(at);
        const int64_t remaining = pixels - at;
        const int64_t size = std::min(piece, std::max(remaining / (3 * int64_t(threads)), smallest));
        // No sliver at the end: the last piece takes what would be left.
        at = remaining - size < size / 2 ? pixels : at + size;
    }
    return starts;
}
} // namespace

void setLayerMergeAllocator(void *(*allocate)(size_t bytes))
{
    mergeAllocator = allocate;
}

void mergeLayers_thread(_mergeLayers_threadParams_t *band)
{
    const int layer = band->layer;
    for (int64_t p = band->firstPixel; p < band->endPixel; ++p) {
        double a = 0.0, m = 0.0;
        for (int k = 1; k < 10; ++k)
            if (band->masks[k]) {
                const double cover = band->masks[k][p] * band->opacities[k];
                a += cover;
                m = std::max(m, cover);
            }
        const uint16_t *src = band->source + 3 * p;
        uint16_t *dst = band->destination + 3 * p;
        if (layer >= 1) {
            if (!band->masks[layer] || !(a > 0.0))
                continue;
            const double share = band->masks[layer][p] * band->opacities[layer] / a;
            // Opacity 0 (or a mask of 0) gives nothing to add; 0/0 must not reach the store.
            if (!(share > 0.0))
                continue;
            for (int c = 0; c < 3; ++c)
                dst[c] = uint16_t(std::min(65535.0, dst[c] + share * src[c]));
        } else {
            const uint16_t *acc = band->accumulator + 3 * p;
            const double w = std::min(1.0, m / 255.0);
            for (int c = 0; c < 3; ++c)
                dst[c] = uint16_t(std::min(65535.0, acc[c] * w + src[c] * (1.0 - w)));
        }
    }
}

bool toneMapAllLayers(processingProject *project, const runContext_t *run)
{
    const int32_t w = project->width, h = project->height;
    const int64_t pixels = int64_t(w) * h;
    uint16_t *result = project->images.resultImage.levels[0].usData;
    if (pixels <= 0 || !result || !project->hdr.hdrImage.levels[0].fData)
        return false;
    const int b = toneMappingPieceCount(pixels, project->run.threads);
    QMutexLocker locker(&toneMappingMutex);

    bool merging = project->tm.layersEnabled;
    // Without an upper layer that is shown and has a mask, the merge would give layer 0's render
    // back unchanged (a cover of 0 everywhere): the buffer and the pass over it are left out.
    bool upperLayer = false;
    for (int k = 1; k < 10; ++k)
        upperLayer = upperLayer || (project->tm.layerEnabled[k] && project->tm.layerVisible[k] &&
                                    project->images.layerMasks[k].levels[0].ucData);
    merging = merging && upperLayer;
    uint16_t *accumulation = nullptr;
    if (merging) {
        const size_t bytes = size_t(pixels) * 3 * sizeof(uint16_t);
        // Zeroed by the bands themselves: a calloc of this size would take the first touch of every
        // page on one thread.
        accumulation = static_cast<uint16_t *>(mergeAllocator ? mergeAllocator(bytes) : std::malloc(bytes));
        if (accumulation)
            runBandsOnPool(b, [accumulation, pixels, b](int k) {
                const int64_t first = pixels / b * k, end = k == b - 1 ? pixels : pixels / b * (k + 1);
                std::memset(accumulation + 3 * first, 0, size_t(end - first) * 3 * sizeof(uint16_t));
            });
        if (!accumulation) {
            logMessage("processingProject::toneMapAllLayers: no memory for the layer merge, rendering layer 0 alone\n");
            merging = false;
        }
    }

    _mergeLayers_threadParams_t common;
    common.pixelCount = pixels;
    common.source = result;
    for (int k = 0; k < 10; ++k) {
        common.opacities[k] = project->tm.layerSettings[k].opacity;
        if (k >= 1 && merging && project->tm.layerEnabled[k] && project->tm.layerVisible[k])
            common.masks[k] = project->images.layerMasks[k].levels[0].ucData;
    }

    const std::vector<int64_t> starts =
        b > 1 ? pieceStarts(pixels, b, toneMappingBandCount(pixels, project->run.threads)) : std::vector<int64_t>{0};
    for (int layer = 9; layer >= 0; --layer) {
        if (!project->tm.layerEnabled[layer] || !project->tm.layerVisible[layer] || (!merging && layer != 0))
            continue;
        tmSettings_t *settings = &project->tm.layerSettings[layer];
        std::vector<_toneMapping_threadParams_t> bands(starts.size());
        for (size_t k = 0; k < starts.size(); ++k) {
            _toneMapping_threadParams_t &r = bands[k];
            r.firstPixel = starts[k];
            r.endPixel = k + 1 == starts.size() ? pixels : starts[k + 1];
            r.pixelCount = pixels;
            r.imageWidth = r.width = w;
            r.imageHeight = r.height = h;
            r.scale = 1.0;
            r.hdrMedian = project->tm.hdrMedian;
            r.lcCorrection = project->tm.lcCorrection;
            r.hdr = project->hdr.hdrImage.levels[0].fData;
            r.lcPlaneMedium = project->images.tmPlanes[lcPlaneMediumIndex].levels[0].usData;
            r.lcPlaneLarge = project->images.tmPlanes[lcPlaneLargeIndex].levels[0].usData;
            r.lcPlaneSmall = project->images.tmPlanes[lcPlaneSmallIndex].levels[0].usData;
            r.maskPlane = project->images.tmPlanes[maskPlaneIndex].levels[0].usData;
            r.gradientPlane = project->images.tmPlanes[gradientPlaneIndex].levels[0].usData;
            r.detailLayer = project->images.detailLayer.levels[0].sData;
            r.layerMask = project->images.layerMasks[layer].levels[0].ucData;
            r.out16 = result;
            r.settings = settings;
            r.sharpnessScale = 1.0;
            r.uninterruptible = 0;
            r.run = run;
            r.resampleFactor = 1;
            r.interactive = 0;
        }
        runToneMappingBands(bands);
        if (!merging)
            continue;
        std::vector<_mergeLayers_threadParams_t> merges(static_cast<size_t>(b), common);
        for (int k = 0; k < b; ++k) {
            _mergeLayers_threadParams_t &r = merges[size_t(k)];
            r.firstPixel = pixels / b * k;
            r.endPixel = k == b - 1 ? pixels : pixels / b * (k + 1);
            r.layer = layer;
            r.accumulator = layer == 0 ? accumulation : nullptr;
            r.destination = layer == 0 ? result : accumulation;
        }
        runBandsOnPool(b, [&merges](int k) { mergeLayers_thread(&merges[size_t(k)]); });
    }
    locker.unlock();
    std::free(accumulation);
    return !(run && run->cancelled());
}
