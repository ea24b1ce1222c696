#pragma once

#include <cstdint>

/// The view's screen caches: per-pixel copies of the visible part of the image at the view's
/// device resolution, rows of visibleWidth elements, and where that part lies. Owned by the view,
/// filled by its renderer, tone-mapped by the viewport pass; freed with the record.
struct screenCaches_t {
    screenCaches_t() = default;
    ~screenCaches_t();
    screenCaches_t(const screenCaches_t &) = delete;
    screenCaches_t &operator=(const screenCaches_t &) = delete;

    int32_t visibleOriginX = 0, visibleOriginY = 0;      ///< level-0 image pixel of the first visible pixel
    double viewZoom = 1.0;                               ///< view pixels per level-0 image pixel
    int32_t visibleWidth = 0, visibleHeight = 0;         ///< view pixels
    double displayLevelScale = 1.0;                      ///< 2^level of the last render
    int32_t screenCacheWidth = 0, screenCacheHeight = 0; ///< canvas size the caches were allocated for
    float *screenHdr = nullptr;                          ///< RGB
    uint16_t *screenLcMedium = nullptr, *screenLcLarge = nullptr, *screenLcSmall = nullptr;
    uint16_t *screenMaskPlane = nullptr, *screenGradient = nullptr;
    int16_t *screenDetail = nullptr;
    uint16_t *screenCache[10] = {};      ///< 16-bit RGB result per existing layer
    uint8_t *screenLayerMask[10] = {};   ///< mask per existing layer 1..9
    uint8_t *screenMaskBackup = nullptr; ///< the gradient tool's copy of the current layer's mask cache
    uint8_t *screenPixelMask = nullptr;  ///< healing stroke pixels
    double screenSharpnessScale = 1.0;
    bool screenCachesFilled = false;     ///< the image caches follow the last refilling render
    bool screenCachesToneMapped = false; ///< the layer result caches hold the viewport pass's output
};

/// Frees every screen cache, clears both cache flags and the allocated size.
void freeScreenCaches(screenCaches_t *caches);

/// Frees and reallocates the screen caches for a canvas of width x height: the stroke mask, HDR,
/// plane and detail caches, the gradient tool's mask copy (zero-filled), a result cache per
/// existing layer (layerEnabled) and a mask cache per existing layer 1..9. Clears both cache
/// flags. When memory runs out every cache is freed again and false is returned (logged): the
/// renderer then shows the pyramid and the viewport pass renders nothing.
bool allocateScreenCaches(screenCaches_t *caches, const bool layerEnabled[10], int32_t width, int32_t height);
