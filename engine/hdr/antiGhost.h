#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Pixel work of the anti-ghost masks: the ghost mask holds, per preview pixel, the code of the one
// photo that supplies it (0 none); each photo's weight map is grown and smoothed from it.

/// One filled row segment: linear indices of its first and last pixel, both inclusive.
using ghostSpanList_t = std::vector<std::pair<int, int>>;

/// Ghost-mask value of an area found by the detection and not yet assigned.
constexpr uint8_t ghostUnassigned = 128;
/// Ghost-mask value of an area to be given to the best exposed photo.
constexpr uint8_t ghostBestExposed = 255;

/// The ghost-mask code of a photo id: id % 200 + 1 (never 0).
int ghostPhotoCode(int id);

/// Smoothing factor k of a ghost-removal smoothness 1..10 (clamped).
double ghostSmoothnessFactor(int smoothness);

/// Radii of the mask shaping for a preview whose longer side is longerSide: expand = trunc(t x
/// 3/700), smooth = trunc(t / 56) with t = longerSide x k(smoothness); rawExpand and rawSmooth (may
/// be null) receive those, expand and smooth the values raised to at least 2 and 8.
void antiGhostRadii(int longerSide, int smoothness, int *expand, int *smooth, int *rawExpand = nullptr,
                    int *rawSmooth = nullptr);

/// The 256-entry shaping table: min(255, trunc(v x v / 144.5)).
void antiGhostShapingTable(uint8_t table[256]);

/// Score of one preview pixel for the best exposed photo: f(m) of the mean m = (R + G + B) / 3:
/// m x 1.1 - 3276.8 below mid-level, 2 x (32768 - m) from there on.
double bestExposedScore(const uint16_t *rgb);

/// Integer Gaussian blur (sigma 0.35 x radius) of an 8-bit one-channel image in place; scratch of at
/// least width x height bytes is overwritten. Weights outside the image are left out of the
/// normalisation. Nothing happens for a width, height or radius of 0 or less.
void gaussianBlur8(uint8_t *image, uint8_t *scratch, int width, int height, int radius);

/// Enlarges a preview mask of (width + divisor - 1) / divisor columns into row y of a width-pixel
/// full-size mask by repeating each preview byte divisor times.
void enlargeMaskRow(const uint8_t *preview, int previewWidth, int divisor, int width, int y, uint8_t *row);
