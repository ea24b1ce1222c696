/*
 * Rounds numbers to integers and to decimal steps.
 */
#include "engine/image/rounding.h"

#include <algorithm>
#include <cmath>

int32_t roundInt(double x)
{
    if (x >= 0)
        return int32_t(x + 0.5);
    // Truncation goes towards zero, so negatives are measured from a lower integer: -2.5 gives k =
    // -3, then -3 + int(1.0) = -2.
    const int32_t k = int32_t(x - 1);
    return k + int32_t(x - k + 0.5);
}

double onControlSteps(double value, double low, double high, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(std::clamp(value, low, high) * scale) / scale;
}
