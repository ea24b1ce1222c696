/*
 * Derives pyramid depth and preview dimensions from the image size by integer halving and
 * division, so equal inputs give equal sizes wherever they are asked for.
 */
#include "engine/image/projectSizes.h"

#include "engine/image/pyramid.h"

#include <algorithm>

bool projectLevelCounts(int32_t width, int32_t height, double ratio, int32_t *levelCnt, int32_t *excessLevels)
{
    int32_t c = std::max(width, height) / 2;
    int32_t d = 1;
    // A 6000 x 4000 image at ratio 1 starts with c = 3000 and halves through 1500, 750 and 375 to
    // 187, giving d = 5.
    while (300.0 * ratio < c) {
        ++d;
        c /= 2;
    }
    const int32_t extra = 1 + (ratio >= 2 ? 1 : 0) + (ratio >= 3 ? 1 : 0);
    const int32_t n = maxPyramidLevels(width, height);
    if (n == 0)
        return false;
    *excessLevels = std::min(extra, n - 1);
    *levelCnt = std::min(n - *excessLevels, d);
    return true;
}

int32_t previewDivisorFor(int32_t width, int32_t height)
{
    return std::max(width, height) / 2800 + 1;
}

int32_t previewSideFor(int32_t size, int32_t divisor)
{
    return (size + divisor - 1) / divisor;
}

int32_t previewLevelsFor(int32_t previewWidth, int32_t previewHeight)
{
    int32_t m = std::min(previewWidth, previewHeight);
    if (m <= 64)
        return 1;
    int32_t k = 1;
    for (; k < 16; ++k) {
        if (m <= 129)
            break;
        m /= 2;
    }
    return k;
}
