#pragma once

#include <cstdint>

/// Transform model of an alignment run: 0 shift only, 1 shift & rotation, 2 affine,
/// 3 shift, rotation & perspective.
using alignMethod = int;

/// Projective transform from a base point to the same scene point of another photo; the ninth
/// coefficient is 1: x' = (a x + b y + c) / (g x + h y + 1), y' = (d x + e y + f) / (g x + h y + 1).
struct alignTransform_t {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0, g = 0, h = 0;
};

/// A corner of the base photo: full-resolution position and the FAST threshold of its chunk,
/// which the transform search uses as the corner's weight.
struct alignCorner_t {
    int32_t x;
    int32_t y;
    int32_t threshold;
};

/// Patch strides of the three tile levels (half-sizes up to 48, 24 and 12).
constexpr int alignPatchStride0 = 97;
constexpr int alignPatchStride1 = 49;
constexpr int alignPatchStride2 = 25;

/// One tile of a photo, cut at a base corner. Patch element (u, v), u horizontal, is stored at
/// (u + s) * stride + (v + s): column by column. Allocated zero-filled, so a tile starts invalid.
struct alignTile_t {
    uint8_t patch0[alignPatchStride0 * alignPatchStride0];
    uint8_t patch1[alignPatchStride1 * alignPatchStride1];
    uint8_t patch2[alignPatchStride2 * alignPatchStride2];
    int32_t dx; ///< photo-to-base offset, full-resolution pixels
    int32_t dy;
    float subDx; ///< sub-pixel part of the offset, within +-0.5, added to dx
    float subDy;
    uint8_t valid; ///< non-zero while the tile can be trusted
};
