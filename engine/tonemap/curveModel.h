#pragma once

#include <QPointF>
#include <QVector>

#include <cstdint>

/// A tone curve's knots in the unit square, ordered by x (x = input, y = output, 0 black .. 1 white).
using curveKnots_t = QVector<QPointF>;

/// Most knots a tone curve may hold.
constexpr int maxCurveKnots = 32;

/// Entries of a 16-bit curve table: one per 16-bit input value.
constexpr int curveTableSize = 65536;

/// Interpolation modes of a tone curve.
enum curveMode_t { curveModeSpline = 0, curveModeLinear = 1 };

/// True when the list holds 2..32 knots, every x and y is finite and within 0..1,
/// and no knot's x is below the one before it (equal x values are allowed).
bool isValidCurve(const curveKnots_t &knots);

/// Samples the curve at the n evenly spaced inputs 0, 1/(n-1), .., 1 into out (caller-owned, n doubles).
/// Mode 0 natural cubic spline, 1 piecewise linear; an invalid list or another mode gives the identity
/// ramp. Writes nothing when out is null or n < 1; n = 1 gives a single 0. Every sample lies in 0..1.
/// Reentrant: keeps no state, callable from any thread.
void interpolateCurve(double *out, int n, const curveKnots_t &knots, int mode);

/// Fills the caller-owned table of 65,536 entries: entry i is the curve at i / 65535, scaled to 0..65535
/// and rounded half up. Reentrant.
void curveToLut16(uint16_t *out16, const curveKnots_t &knots, int mode);
