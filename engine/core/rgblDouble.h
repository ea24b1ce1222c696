#pragma once

/// A sampled colour: r, g, b and the luminance l = 0.3086 r + 0.6094 g + 0.082 b.
/// All four at -1 mean "no sample".
struct rgblDouble_t {
    double r = -1;
    double g = -1;
    double b = -1;
    double l = -1;
};

#include <QMetaType>
Q_DECLARE_METATYPE(rgblDouble_t)
