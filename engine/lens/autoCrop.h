#pragma once

#include "engine/lens/calibData.h"

#include <cstdint>

class processingProject;

/// Task record of the crop-bound scans: one strip of columns or rows of one photo.
struct _getCropRectParams_t {
    processingProject *project; ///< gives the image width and height
    const calibData_t *calib;
    double radiusFactor;     ///< normalised radius per pixel, as the correction engine uses it
    double centerX, centerY; ///< correction centre as fractions of width and height
    int32_t leftBound, topBound;
    int32_t rightBound, bottomBound;
    int32_t scanColumnFrom, scanColumnTo;
    int32_t scanRowFrom, scanRowTo;
    bool lowSide;     ///< left or top bound (else right or bottom)
    int32_t scanStep; ///< -1 on the low sides, +1 on the high sides: always from the inner end outwards
};

/// The inclusive rectangle (x1, y1)-(x2, y2) of the corrected photo that samples no point outside
/// the source photo, searched in the outer fifth of each side; only distortion and TCA count. The
/// whole image when nothing is corrected, or when the rectangle would keep less than half a side.
void computeAutoCrop(processingProject *project, const calibData_t *calib, double centerX, double centerY, int32_t &x1,
                     int32_t &y1, int32_t &x2, int32_t &y2);

/// Scans the record's column strip for the first column (from the inner end) whose corrected
/// pixels reach the first (low side) or last source column; updates that bound.
void scanCropColumns(_getCropRectParams_t *params);

/// The same over rows, for the top and bottom bounds.
void scanCropRows(_getCropRectParams_t *params);
