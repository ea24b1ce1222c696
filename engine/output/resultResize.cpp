/*
 * Works out the pixel size of a resized result, first bringing the requested long edge into a
 * range that depends on the picture itself.
 */
#include "engine/output/resultResize.h"

#include <algorithm>
#include <cmath>

resizeEdgeRange_t resizeEdgeRange(int width, int height)
{
    const int longSide = std::max(std::max(width, height), 1);
    // Adding 9 before the division rounds up: a long side of 1001 gives 101 to 2002.
    return {std::max(1, (longSide + 9) / 10), 2 * longSide};
}

QSize resizedResultSize(int width, int height, int longEdge)
{
    if (width <= 0 || height <= 0)
        return QSize();
    const resizeEdgeRange_t range = resizeEdgeRange(width, height);
    const int edge = std::clamp(longEdge, range.minimum, range.maximum);
    const double aspect = double(width) / double(height);
    if (width > height)
        return QSize(edge, std::max(1, int(edge / aspect + 0.5)));
    return QSize(std::max(1, int(std::fma(double(edge), aspect, 0.5))), edge);
}
