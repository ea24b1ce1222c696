#include "engine/tonemap/curveModel.h"

#include <cmath>
#include <vector>

namespace
{

/// Divisors below this magnitude are replaced by it, so close knots cannot blow the curve up.
constexpr double minDivisor = 0.01;

double guarded(double divisor)
{
    return std::fabs(divisor) < minDivisor ? minDivisor : divisor;
}

double clampUnit(double v)
{
    if (v > 1.0)
        v = 1.0;
    if (v < 0.0)
        v = 0.0;
    return v;
}

/// Per-segment cubic a + b t + c t^2 + d t^3 with t measured from the segment's left knot.
struct segmentCoefficients_t {
    double a[maxCurveKnots] = {};
    double b[maxCurveKnots] = {};
    double c[maxCurveKnots] = {};
    double d[maxCurveKnots] = {};
};

void splineCoefficients(const curveKnots_t &knots, segmentCoefficients_t &seg)
{
    const int k = knots.size();
    double x[maxCurveKnots], y[maxCurveKnots], H[maxCurveKnots] = {};
    for (int j = 0; j < k; ++j) {
        x[j] = knots[j].x();
        y[j] = knots[j].y();
    }
    for (int j = 0; j + 1 < k; ++j)
        H[j] = guarded(x[j + 1] - x[j]);

    // Tridiagonal system of the natural spline: row i belongs to interior knot i + 1, diagonal 2,
    // off-diagonal ratios mu (left) and lambda (right), second divided differences on the right.
    double lambda[maxCurveKnots] = {}, mu[maxCurveKnots] = {}, r[maxCurveKnots] = {};
    for (int j = 1; j <= k - 3; ++j) {
        const double span = x[j + 1] - x[j - 1];
        lambda[j] = std::fabs(span) < minDivisor ? (x[j + 1] - x[j]) * 100.0 : (x[j + 1] - x[j]) / span;
    }
    for (int j = 2; j <= k - 2; ++j) {
        const double span = x[j + 1] - x[j - 1];
        mu[j] = std::fabs(span) < minDivisor ? (x[j] - x[j - 1]) * 100.0 : (x[j] - x[j - 1]) / span;
    }
    for (int m = 0; m <= k - 3; ++m)
        r[m] = ((y[m + 2] - y[m + 1]) / H[m + 1] - (y[m + 1] - y[m]) / H[m]) / (H[m + 1] + H[m]);

    double cp[maxCurveKnots] = {}, dp[maxCurveKnots] = {}, M[maxCurveKnots] = {};
    if (k >= 3) {
        cp[0] = lambda[1] / 2.0;
        dp[0] = r[0] / 2.0;
        for (int i = 1; i <= k - 4; ++i) {
            const double den = guarded(2.0 - mu[i + 1] * cp[i - 1]);
            cp[i] = lambda[i + 1] / den;
            dp[i] = (r[i] - mu[i + 1] * dp[i - 1]) / den;
        }
        if (k > 3) {
            const int i = k - 3;
            const double den = guarded(2.0 - mu[k - 2] * cp[i - 1]);
            dp[i] = (r[i] - mu[k - 2] * dp[i - 1]) / den;
        }
        M[k - 2] = dp[k - 3];
        for (int j = k - 3; j >= 1; --j)
            M[j] = dp[j - 1] - cp[j - 1] * M[j + 1];
    }

    // M holds one sixth of the second derivative, so 3 M is the quadratic coefficient.
    double c[maxCurveKnots] = {};
    for (int j = 0; j < k; ++j)
        c[j] = 3.0 * M[j];
    const double oneThird = 1.0 / 3.0;
    for (int j = 0; j + 1 < k; ++j) {
        seg.a[j] = y[j];
        seg.c[j] = c[j];
        seg.d[j] = (oneThird / H[j]) * (c[j + 1] - c[j]);
        seg.b[j] = (y[j + 1] - y[j]) / H[j] - H[j] * c[j] - H[j] * (H[j] * seg.d[j]);
    }
}

} // namespace

bool isValidCurve(const curveKnots_t &knots)
{
    const int k = knots.size();
    if (k < 2 || k > maxCurveKnots)
        return false;
    for (int j = 0; j < k; ++j) {
        const double x = knots[j].x(), y = knots[j].y();
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || x > 1.0 || y < 0.0 || y > 1.0)
            return false;
        if (j > 0 && x < knots[j - 1].x())
            return false;
    }
    return true;
}

void interpolateCurve(double *out, int n, const curveKnots_t &knots, int mode)
{
    if (!out || n < 1)
        return;
    if (n == 1) {
        out[0] = 0.0;
        return;
    }
    if ((mode != curveModeSpline && mode != curveModeLinear) || !isValidCurve(knots)) {
        for (int i = 0; i < n; ++i)
            out[i] = double(i) / double(n - 1);
        return;
    }

    const int k = knots.size();
    segmentCoefficients_t seg;
    double slope[maxCurveKnots] = {}, intercept[maxCurveKnots] = {};
    if (mode == curveModeSpline) {
        splineCoefficients(knots, seg);
    } else {
        for (int j = 0; j + 1 < k; ++j) {
            const double dx = knots[j + 1].x() - knots[j].x();
            const double dy = knots[j + 1].y() - knots[j].y();
            // A segment narrower than 0.01 is flattened on purpose: its slope is 100 dy, not dy / dx.
            slope[j] = dx >= 0.01 ? dy / dx : dy * 100.0;
            intercept[j] = knots[j].y() - slope[j] * knots[j].x();
        }
    }

    // Walk the segments once: sample h belongs to the first segment whose right knot is at or after it.
    const double x0 = knots[0].x(), y0 = knots[0].y();
    int h = 0;
    for (int j = 0; j + 1 < k; ++j) {
        const int last = int(double(n - 1) * knots[j + 1].x());
        const double xj = knots[j].x();
        for (; h <= last && h <= n - 1; ++h) {
            const double p = double(h) / double(n - 1);
            if (p >= x0) {
                double v;
                if (mode == curveModeSpline) {
                    const double t = p - xj;
                    v = ((seg.d[j] * t + seg.c[j]) * t + seg.b[j]) * t + seg.a[j];
                } else {
                    v = p * slope[j] + intercept[j];
                }
                out[h] = clampUnit(v);
            } else {
                out[h] = y0;
            }
        }
    }
    const double yLast = knots[k - 1].y();
    for (; h < n; ++h)
        out[h] = yLast;
}

void curveToLut16(uint16_t *out16, const curveKnots_t &knots, int mode)
{
    if (!out16)
        return;
    std::vector<double> samples(curveTableSize);
    interpolateCurve(samples.data(), curveTableSize, knots, mode);
    for (int i = 0; i < curveTableSize; ++i)
        out16[i] = uint16_t(std::trunc(std::fma(65535.0, samples[i], 0.5)));
}
