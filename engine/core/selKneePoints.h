#pragma once

#include <QVector>

/// One knee point of a selective curve (hue, brightness or defringe weights).
/// Stored by value in layer settings, settings files and the program settings:
/// the field order is part of those formats' meaning, so keep it.
struct selKneePoints_t {
    double position = 0.0; ///< where the knee sits, 0..1 (hue / 360 degrees, or brightness)
    double value = 0.5;    ///< the knee's setting, 0..1; 0.5 is neutral
    double sigma = 1.0;    ///< width of the knee's bell: 0.1..2 in the hue modes, 1..4 in the brightness mode
};

/// A knee list, ordered by position, at most 32 knees.
using selKneePointList_t = QVector<selKneePoints_t>;
