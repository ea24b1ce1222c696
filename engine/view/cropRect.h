#pragma once

#include <QMetaType>

/// A crop rectangle in level-0 image pixels; x2 = x1 + width and y2 = y1 + height (right and
/// bottom edges exclusive). Travels through queued signals under the name "cropRect".
struct cropRect {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, width = 0, height = 0;
};
Q_DECLARE_METATYPE(cropRect)
