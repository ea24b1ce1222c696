/*
 * Builds the tables from which powers are multiplied together, and tests whether a double lies far
 * enough from a float midpoint for a tiny error in it not to matter.
 */
#include "engine/image/powerTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

powerTable::powerTable(double exponent)
{
    std::fill(std::begin(binaryPower), std::end(binaryPower), std::numeric_limits<double>::quiet_NaN());
    for (int biased = 1; biased <= 2046; ++biased) {
        const double p = std::pow(std::ldexp(1.0, biased - 1023), exponent);
        if (std::isnormal(p) && p < DBL_MAX / 4 && p > DBL_MIN * 4)
            binaryPower[biased] = p;
    }
    for (int j = 0; j < 256; ++j) {
        rootMantissa[j] = 1.0 + j / 256.0;
        inverseRoot[j] = 1.0 / rootMantissa[j];
        rootPower[j] = std::pow(rootMantissa[j], exponent);
    }
    double term = 1.0;
    for (int k = 0; k < 5; ++k) {
        // Each coefficient comes from the one before: exponent 0.5 gives 0.5, then -0.125, then
        // 0.0625.
        term *= (exponent - k) / (k + 1);
        c[k] = term;
    }
}

bool roundsToFloatSafely(double r)
{
    if (!(r >= double(FLT_MIN) && r < double(FLT_MAX)))
        return false;
    const float f = float(r);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    // Neighbouring bit patterns of a positive float are the next floats down and up; the range
    // test above keeps zero and negative values out.
    const uint32_t belowBits = u - 1, aboveBits = u + 1;
    float below, above;
    std::memcpy(&below, &belowBits, sizeof below);
    std::memcpy(&above, &aboveBits, sizeof above);
    // Midpoints of two floats are exact doubles.
    const double low = 0.5 * (double(f) + double(below)), high = 0.5 * (double(f) + double(above));
    const double margin = r * powerTableMargin;
    return r - low > margin && high - r > margin;
}
