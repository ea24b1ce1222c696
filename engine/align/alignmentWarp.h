#pragma once

#include "engine/align/alignTypes.h"

#include <cstdint>

class alignmentWorker;
class processingProject;

/// Band record of the warp.
struct _getTransformedImage_threadParams_t {
    int firstRow;
    int endRow; ///< exclusive
    processingProject *project;
    const alignTransform_t *transform;
    int method;
    const uint16_t *source;
    uint16_t *destination;
};

/// destination (the project's W x H, 16-bit RGB) <- source warped onto the base frame with the
/// worker's method: destination pixel (x, y) takes the bilinear source value at T(x, y), black
/// where T(x, y) leaves the frame. Row bands on the global pool; returns when all are done.
void getTransformedImage(alignmentWorker *worker, const uint16_t *source, uint16_t *destination,
                         const alignTransform_t *transform);
void getTransformedImage_thread(_getTransformedImage_threadParams_t params);

/// The largest rectangle (inclusive corners) that the base frame and every other photo's warped
/// frame cover; of equal areas, the one whose centre lies nearest the frame's. The outputs start
/// as the full frame. False when a transform is singular, maps a frame corner behind the
/// projection, or nothing is covered.
bool commonCropRect(processingProject *project, int base, int method, const alignTransform_t transforms[200], int *left,
                    int *top, int *right, int *bottom);
