#pragma once

#include "engine/core/selKneePoints.h"

#include <QString>

/// Appends the four default defringe hue points (160, 180, 300 and 330 degrees, value 0, sigma 1).
void defaultHueKneePoints(selKneePointList_t &list);

/// Text form stored in "GenerateHDR/Defringe/HueKneePoints": "position value sigma" items in the
/// C locale ('g', 6 digits) joined by ";". An empty list gives the empty text.
QString hueKneePointsToString(const selKneePointList_t &list);

/// Parses the stored text; never returns an empty list. At the first item that is not exactly three
/// blank-separated fields the default points are appended and parsing stops. Non-numbers read as 0.
selKneePointList_t hueKneePointsFromString(const QString &text);
