#pragma once

#include "engine/core/selKneePoints.h"

/// Modes of a selective curve.
enum selectiveCurveMode_t {
    selectiveModeHue = 0,        ///< hue axis, wraps around (position 1 meets position 0)
    selectiveModeBrightness = 1, ///< brightness axis, no wrap
    selectiveModeDefringe = 2    ///< hue axis as mode 0, used for the defringe weights
};

/// Most knees a selective curve may hold.
constexpr int maxSelectiveKnees = 32;

/// True when the mode is 0..2, the list holds at most 32 knees, every position and value is finite
/// and within 0..1, positions do not decrease, and every sigma is finite and within the mode's range
/// (0.1..2 in modes 0 and 2, 1..4 in mode 1). An empty list is valid.
bool isValidKneePointList(const selKneePointList_t &knees, int mode);

/// Samples the selective curve at n evenly spaced positions (sample s stands for s / (n - 1)) into out
/// (caller-owned, n doubles). Every output lies in -1..1; a knee of value 0 gives +1, 1 gives -1.
/// Nothing is written when out is null or n < 1; n = 1, a mode above 2 or an invalid list gives zeros.
/// With invert every output is negated. Reentrant: keeps no state, callable from any thread.
void evaluateSelectiveCurve(int mode, double *out, int n, const selKneePointList_t &knees, bool invert);

/// Entries of a layer's hue- or brightness-selective saturation table.
constexpr int saturationTableSize = 65536;

/// A layer's selective saturation table (saturationTableSize amounts over hue or brightness) from the
/// knees of its editor in that mode. The tone-mapping pass moves each channel away from the pixel's
/// luminance by the amount, so a knee raised above neutral must give a positive amount (more
/// saturation) and a lowered knee a negative one: the table is the editor's curve negated.
void evaluateSaturationTable(int mode, double *table, const selKneePointList_t &knees);
