#pragma once

#include <cstdint>

// Tables of HDR merging that do not depend on the photos, indexed by a 16-bit sample value.

/// Entries of every weight and response table.
constexpr int hdrTableSize = 65536;

/// A response curve as a polynomial in the sample fraction: up to 20 coefficients, lowest power first.
struct responsePolynomial_t {
    double coefficients[20];
    int32_t count;
};

/// Fills 65,536 Gaussian end weights: variant 0 gives full weight above 0.99 of the range,
/// variant 1 below 0.01, each falling off as exp(-(x - end)^2 / 0.003).
void makeGaussianWeightTable(double *table, int variant);

/// The six coefficients of the default response curve, lowest power first.
extern const double defaultResponseCoefficients[6];

/// Fills 65,536 entries of the default response curve (0.0116 at 0 up to 2.11 at 65535; not normalised).
void fillDefaultResponseCurve(double *table);
