#pragma once

#include "engine/image/transformParams.h"
#include "engine/view/cropRect.h"

#include <cstdint>

class processingProject;

/// Where the geometry correction of the crop tool maps the pixels of a frame of width x height:
/// computed once per search from the transform parameters.
struct cropGeometry_t {
    int32_t width = 0, height = 0;
    double cx = 0, cy = 0, m = 0, m2 = 0, sinA = 0, cosA = 1;
    transformParams_t params;
};

/// A box holding every source position the pixels of a rectangle can map to.
struct cropSourceBounds_t {
    double sxMin = 0, sxMax = 0, syMin = 0, syMax = 0;
};

/// Sets up the geometry of a frame of width x height.
cropGeometry_t makeCropGeometry(int32_t width, int32_t height, const transformParams_t &params);

/// Interval evaluation of the corrected source position over the pixels x1..x2-1, y1..y2-1; for a
/// one-pixel rectangle the bounds are that pixel's exact source position.
cropSourceBounds_t cropSourceBounds(const cropGeometry_t &geometry, const cropRect &rect);

/// Every pixel of the rectangle maps inside the source (0 <= sx < width - 1 - 1e-6, likewise y).
/// Rectangles without a pixel are invalid.
bool isCropRectValid(const cropGeometry_t &geometry, const cropRect &rect);

/// Shrinks the rectangle to the aspect ratio (width / height) around its centre; a ratio of 0 or
/// less, or one already met within half a pixel, leaves its size alone.
void fitRectToAspect(double aspect, cropRect &rect);

/// The crop rectangle of a corrected frame of width x height whose pixels all come from inside the
/// source. Without reference: the largest valid rectangle inside rect (of the aspect ratio when it
/// is above 0). With reference: the valid position of the reference's size whose top-left corner
/// lies nearest to rect's top-left (the reference itself when none is nearer). False (rect zeroed
/// or of zero size) when nothing usable is found or the input cannot be used.
bool findCropRect(int32_t width, int32_t height, const transformParams_t *params, cropRect *rect, double aspect,
                  const cropRect *reference);

/// The same for the project's current working size.
bool findCropRect(const processingProject *project, const transformParams_t *params, cropRect *rect, double aspect,
                  const cropRect *reference);
