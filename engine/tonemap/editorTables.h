#pragma once

#include "engine/tonemap/curveModel.h"

#include <cstdint>

// Geometry and table helpers of the curve and levels editors; no widget needed.

/// Thickness of the tone-curve editor's axis bars for a widget width: 2 * (width / 40), plus 1 for
/// an even width, so the plot width is always odd.
int curveAxisMargin(int width);

/// Tone-curve histogram backdrop: spreads `bins` counts over `columns` bars, smooths them 1-3-1 in
/// integers and scales the tallest bar to `height`. bars holds columns + 1 entries (the last stays 0).
void spreadHistogramBars(const uint32_t *counts, int bins, int columns, int height, int *bars);

/// Levels editor: one value per picture column from a histogram of `bins` bins, unnormalised. More
/// columns than bins interpolate linearly; otherwise the bins are spread and smoothed 1-3-1 in integers.
void levelsHistogramColumns(const uint32_t *counts, int bins, int columns, double *out);
void levelsHistogramColumns(const double *counts, int bins, int columns, double *out);

/// Hue in degrees [0, 360) of a colour; 0 for greys and black.
double hueDegrees(double r, double g, double b);

/// Number of built-in tone-curve presets.
constexpr int toneCurvePresetCount = 12;

/// Knots of tone-curve preset i (0..11: whole range, shadows, highlights, each "++", "+", "-", "--"),
/// from (0, 0) to (1, 1); empty for any other index.
curveKnots_t toneCurvePresetKnots(int i);
