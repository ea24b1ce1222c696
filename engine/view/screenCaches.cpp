/*
 * Allocates and frees the pixel buffers of a screenCaches_t record as one set.
 * allocateScreenCaches first empties the record through freeScreenCaches, then requests
 * zero-filled buffers, and returns to the empty state when one request fails. The canvas size is
 * stored last, so a non-zero size means the whole set for the enabled layers was obtained.
 */
#include "engine/view/screenCaches.h"

#include "engine/core/debugLog.h"
#include "engine/platform/largePages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
template <class T> void release(T *&buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// Zero-filled, on large pages where the system gives them: every slider move reads and writes
// these caches whole, and with small pages a good part of that pass goes to address
// translation.
template <class T> bool allocate(T *&buffer, int64_t elements)
{
    // Nulled first, so a rejected count or a failed request leaves a pointer that release can
    // take. The division keeps elements x sizeof(T) from wrapping past SIZE_MAX.
    buffer = nullptr;
    if (elements <= 0 || uint64_t(elements) > SIZE_MAX / sizeof(T))
        return false;
    const size_t bytes = size_t(elements) * sizeof(T);
    buffer = static_cast<T *>(largePageAlignedMalloc(bytes));
    if (buffer)
        std::memset(buffer, 0, bytes);
    return buffer != nullptr;
}
} // namespace

screenCaches_t::~screenCaches_t()
{
    freeScreenCaches(this);
}

void freeScreenCaches(screenCaches_t *caches)
{
    if (!caches)
        return;
    screenCaches_t &p = *caches;
    release(p.screenHdr);
    release(p.screenLcMedium);
    release(p.screenLcLarge);
    release(p.screenLcSmall);
    release(p.screenMaskPlane);
    release(p.screenGradient);
    release(p.screenDetail);
    for (auto &cache : p.screenCache)
        release(cache);
    for (auto &mask : p.screenLayerMask)
        release(mask);
    release(p.screenMaskBackup);
    release(p.screenPixelMask);
    p.screenCacheWidth = p.screenCacheHeight = 0;
    p.screenCachesFilled = false;
    p.screenCachesToneMapped = false;
}

bool allocateScreenCaches(screenCaches_t *caches, const bool layerEnabled[10], int32_t width, int32_t height)
{
    if (!caches)
        return false;
    freeScreenCaches(caches);
    // An empty canvas counts as success: the record holds no buffers and a size of 0 x 0.
    if (width <= 0 || height <= 0)
        return true;
    screenCaches_t &p = *caches;
    const int64_t n = int64_t(width) * height;
    bool ok = allocate(p.screenPixelMask, n) && allocate(p.screenHdr, n * 3) && allocate(p.screenLcMedium, n) &&
              allocate(p.screenLcLarge, n) && allocate(p.screenLcSmall, n) && allocate(p.screenMaskPlane, n) &&
              allocate(p.screenGradient, n) && allocate(p.screenDetail, n) && allocate(p.screenMaskBackup, n);
    for (int k = 0; ok && k < 10; ++k) {
        // Layer 0 gets its result cache whatever its flag says, because the composite starts from
        // it; it has no mask.
        if (!layerEnabled[k] && k != 0)
            continue;
        ok = allocate(p.screenCache[k], n * 3) && (k == 0 || allocate(p.screenLayerMask[k], n));
    }
    if (!ok) {
        logMessage("%s: failed to allocate memory\n", "allocateScreenCaches");
        freeScreenCaches(caches);
        return false;
    }
    p.screenCacheWidth = width;
    p.screenCacheHeight = height;
    return true;
}
