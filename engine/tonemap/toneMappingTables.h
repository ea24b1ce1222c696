#pragma once

#include "engine/tonemap/tmSettings.h"

/// Entries of each output table (one per 16-bit value).
constexpr int outputTableSize = 65536;

/// Rows and columns of the MaskOp table, and entries of the MaskOp weights.
constexpr int maskOpTableSize = 2048;

/// Rebuilds outputTable[type] (type 0 red, 1 green, 2 blue): master curve, channel curve, then the
/// power 1 / gamma, in bandCount bands on the global thread pool. Needs curveTable[0], curveTable[1 + type]
/// and outputTable[type]; returns false (and logs) when one is missing or type is out of range.
bool generateTmLUTs(tmSettings_t *settings, int type, int bandCount);

/// Rebuilds maskOpTable from maskOpHighlights and maskOpShadows in bandCount row bands.
/// Returns false (and logs) when the table is missing.
bool generateTMtable(tmSettings_t *settings, int bandCount);

/// Rebuilds maskOpWeights from maskOpHighlights - maskOpShadows; equal values give weight 1 everywhere.
bool generateMaskOpWeights(tmSettings_t *settings);

/// Rebuilds colorMatrix from saturation (when saturationEnabled) and the hue rotation (when
/// colorAdjustEnabled); the hue rotation keeps 0.33333 R + 0.33334 G + 0.33333 B.
void makeColorMatrix(tmSettings_t *settings);

/// Number of vignette entries for an image of width x height pixels (0 for an empty image).
int vignetteTableEntries(int width, int height);

/// Rebuilds vignetteTable and vignetteTableSize for an image of width x height pixels. capacity is the
/// number of doubles the project allocated for vignetteTable; a table that would not fit is refused.
/// Does nothing when the table is absent.
bool makeVignetteTable(tmSettings_t *settings, int width, int height, int capacity);
