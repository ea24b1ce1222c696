#pragma once

#include "engine/align/alignTypes.h"

#include <QPointF>
#include <QRect>

#include <cstdint>
#include <vector>

struct pyramid;

/// The four pin pairs of one photo pair of the manual alignment: pin k on the base photo marks
/// the scene point of pin k on the photo to align. Full-resolution pixels of level 0.
struct alignPins_t {
    QPointF basePins[4];
    QPointF photoPins[4];
    bool pinsSet = false;   ///< placed by a pin move or an automatic placement
    bool shiftOnly = false; ///< the automatic placement fell back to a shift for this pair
};

/// The pins at 1/8 and 7/8 of a width x height frame (integer divisions), on both photos, with
/// both flags cleared.
void defaultPins(alignPins_t &pins, int width, int height);

/// The transform model of a method row: 0 shift, 1 shift & rotation, 3 perspective.
int methodOfRow(int row);
/// The method row of a stored model: 0 -> 0, 1 -> 1, any other -> 2.
int rowOfMethod(int method);
/// Pins in use for a method row: 1, 2 or 4.
int pinCountOfRow(int row);

/// How well four points fix a perspective transform, 0 (in line, or not split by their diagonals)
/// to 100 (the corners of the frame), for a frame of the given diagonal (pixels, truncated).
int pinScore(const QPointF points[4], int diagonal);
/// The score shown for a pair: the lower of both photos' scores for model 3, else 0.
int pairScore(const alignPins_t &pins, int model, int width, int height);

/// A display table of 65,536 entries: sample j (times gain[j >> 4] when gain is given) raised to
/// 1/gamma on the 16-bit scale, truncated, at most 65535.
void buildDisplayTable(int *table, double gamma, const double *gain);

/// Progress estimate of an automatic placement: all pairs, or the current pair only.
int64_t autoPinsProgressMaximum(bool allPairs, int model, int photoCount, int height);
/// Progress estimate of applying the pins.
int64_t applyProgressMaximum(int photoCount, int height);

/// After an Apply whose crop starts at (x0, y0): the base pins move into the cropped frame and the
/// photo pins coincide with them (the photos now are aligned).
void movePinsIntoCrop(alignPins_t &pins, int x0, int y0);

/// The per-level transforms of a pair for the preview: level k uses the pins divided by 2^k.
void previewTransforms(const alignPins_t &pins, int model, int levels, alignTransform_t *out);

/// One mask stroke on a one-channel 8-bit level (width x height): from the last stroke point
/// (*lastX, *lastY; -1 = none, then only the point is stored) to (x, y), discs of radius R with
/// the value. halfWidths is the caller's cache of the disc's row half-widths. Returns the union
/// of the touched squares, clipped to the level (empty when nothing was painted).
QRect paintMaskStroke(uint8_t *level, int width, int height, int x, int y, int R, uint8_t value, int *lastX, int *lastY,
                      std::vector<int> &halfWidths);

/// The level the rejection mask is painted on: min(levels - 1, 3), at least 0.
int maskPaintLevel(int levels);

/// Carries a change of the painted level c (region in its pixels; empty = whole level) up to
/// level 0 by 2x bilinear upscaling and down to the coarser levels. Returns the region in
/// level-0 pixels.
QRect propagateMaskRegion(pyramid &mask, int c, QRect region);
