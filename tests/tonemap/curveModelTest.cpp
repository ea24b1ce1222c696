/*
 * Checks the curve code, interpolateCurve(), curveToLut16() and isValidCurve(), against known
 * values and two independent calculations. textbookSpline() is the plain natural spline, without
 * guards, holding or clamping, so tests using it add those themselves. referenceCurve includes
 * them and is compared with whole 16-bit tables. Most cases go through sampled(), where sample h
 * of n stands for the input h / (n - 1).
 */
#include "engine/tonemap/curveModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{

const curveKnots_t defaultCurve{{0.0, 0.0}, {1.0, 1.0}};

std::vector<double> sampled(const curveKnots_t &knots, int mode, int n)
{
    // The filling of -7.0 lies outside the curve's range, so a sample left unwritten shows up in
    // the comparisons.
    std::vector<double> out(n, -7.0);
    interpolateCurve(out.data(), n, knots, mode);
    return out;
}

/// The textbook natural cubic spline (second derivatives by the tridiagonal sweep), for comparison.
double textbookSpline(const curveKnots_t &knots, double x)
{
    // Needs at least two knots with strictly increasing x, as the widths are divided by without a
    // guard. Inputs outside the knots are extrapolated, not held.
    const int n = knots.size();
    std::vector<double> y2(n, 0.0), u(n, 0.0);
    // Forward sweep over the inner knots; the second derivatives at both ends stay 0, which makes
    // the spline natural. For (0, 0), (0.5, 0.7), (1, 1): sig is 0.5, p is 2, y2[1] becomes -0.25,
    // and the slopes 1.4 and 0.6 give u[1] = 6 * -0.8 / 2 = -2.4.
    for (int i = 1; i < n - 1; ++i) {
        const double xm = knots[i - 1].x(), xi = knots[i].x(), xp = knots[i + 1].x();
        const double sig = (xi - xm) / (xp - xm);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (knots[i + 1].y() - knots[i].y()) / (xp - xi) - (knots[i].y() - knots[i - 1].y()) / (xi - xm);
        u[i] = (6.0 * u[i] / (xp - xm) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0;
    // Back substitution turns y2 from sweep factors into second derivatives. In the example above,
    // y2[1] = -0.25 * 0 - 2.4 = -2.4.
    for (int k = n - 2; k >= 0; --k)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    int lo = 0;
    // Stopping at n - 2 keeps lo + 1 a valid knot for any x.
    while (lo < n - 2 && x > knots[lo + 1].x())
        ++lo;
    const double h = knots[lo + 1].x() - knots[lo].x();
    // The weights a and b add up to 1. At x = 0.25 in the same example both are 0.5, and the
    // result is 0.35 + 0.375 * 2.4 * 0.25 / 6 = 0.3875.
    const double a = (knots[lo + 1].x() - x) / h, b = (x - knots[lo].x()) / h;
    return a * knots[lo].y() + b * knots[lo + 1].y() +
           ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[lo + 1]) * h * h / 6.0;
}

} // namespace

TEST(curveModel, defaultCurveGivesTheIdentityTableInBothModes)
{
    for (int mode : {curveModeSpline, curveModeLinear}) {
        std::vector<uint16_t> table(curveTableSize);
        curveToLut16(table.data(), defaultCurve, mode);
        // The identity has to be exact here, without the one-step allowance of the table
        // comparison at the end.
        for (int i = 0; i < curveTableSize; ++i)
            ASSERT_EQ(table[i], i) << "mode " << mode;
    }
}

TEST(curveModel, twoKnotsGiveTheStraightLineThroughThem)
{
    // Two knots leave no inner knot to bend at, so even the spline mode must give a line: sample
    // 500 is 0.2 + 0.6 * 0.5 = 0.5.
    const std::vector<double> out = sampled({{0.0, 0.2}, {1.0, 0.8}}, curveModeSpline, 1001);
    for (int h = 0; h < 1001; ++h)
        EXPECT_NEAR(out[h], 0.2 + 0.6 * h / 1000.0, 1e-12);
}

TEST(curveModel, endValuesAreHeldOutsideTheKnots)
{
    const curveKnots_t knots{{0.3, 0.5}, {0.5, 0.6}, {0.7, 0.4}};
    for (int mode : {curveModeSpline, curveModeLinear}) {
        const std::vector<double> out = sampled(knots, mode, 1001);
        // The held ranges are samples 0 to 299 and 701 to 1000. Samples 300 and 700 fall on the
        // end knots, where rounding decides the side, and are not compared.
        for (int h = 0; h < 300; ++h)
            ASSERT_EQ(out[h], 0.5) << h;
        for (int h = 701; h < 1001; ++h)
            ASSERT_EQ(out[h], 0.4) << h;
    }
}

TEST(curveModel, refusedKnotListsGiveTheIdentityRamp)
{
    curveKnots_t tooMany;
    // Evenly spaced from 0 to 1, these knots are in order and in range; their number is what gets
    // them refused. The check at the end of the test accepts the first 32 of them.
    for (int i = 0; i < 33; ++i)
        tooMany.append(QPointF(i / 32.0, i / 32.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct refusedCase {
        const char *what;
        curveKnots_t knots;
        int mode;
    };
    const refusedCase cases[] = {
        {"33 knots", tooMany, curveModeSpline},
        {"x above 1", {{0.0, 0.0}, {1.2, 1.0}}, curveModeSpline},
        {"y below 0", {{0.0, -0.1}, {1.0, 1.0}}, curveModeLinear},
        {"NaN x", {{0.0, 0.0}, {nan, 0.5}, {1.0, 1.0}}, curveModeSpline},
        {"NaN y", {{0.0, 0.0}, {0.5, nan}, {1.0, 1.0}}, curveModeLinear},
        {"decreasing x", {{0.0, 0.0}, {0.6, 0.2}, {0.4, 0.8}, {1.0, 1.0}}, curveModeSpline},
        {"one knot", {{0.5, 0.2}}, curveModeSpline},
        {"no knots", {}, curveModeLinear},
        {"mode 2", {{0.0, 0.2}, {1.0, 0.3}}, 2},
    };
    for (const refusedCase &c : cases) {
        // isValidCurve() is given no mode, so the "mode 2" row skips this check and is judged by
        // its ramp alone.
        EXPECT_FALSE(c.mode == 2 ? false : isValidCurve(c.knots)) << c.what;
        // With 257 samples the step is 1/256, which a double holds exactly, so the ramp can be
        // compared without a tolerance.
        const std::vector<double> out = sampled(c.knots, c.mode, 257);
        for (int h = 0; h < 257; ++h)
            ASSERT_EQ(out[h], h / 256.0) << c.what << " at " << h;
    }
    EXPECT_TRUE(isValidCurve(tooMany.mid(0, 32)));
}

TEST(curveModel, narrowLinearSegmentUsesSlopeHundredAndJumps)
{
    // The middle segment is 0.005 wide, below the 0.01 limit, so its slope is 100 * dy = 100
    // instead of 200. It climbs to about 0.5 by its end, and the next sample jumps to the
    // following segment's 1.0.
    const curveKnots_t knots{{0.0, 0.0}, {0.5, 0.0}, {0.505, 1.0}, {1.0, 1.0}};
    const std::vector<double> out = sampled(knots, curveModeLinear, curveTableSize);
    // 65535 * 0.505 is 33095.175, so sample 33095 is the last one at or below the knot.
    const int last = int(65535 * 0.505); // last sample of the narrow segment
    EXPECT_NEAR(out[last], 0.5, 0.001);
    EXPECT_EQ(out[last + 1], 1.0);
    EXPECT_EQ(out[int(65535 * 0.5)], 0.0);
}

TEST(curveModel, overshootingSplineIsClampedSampleBySample)
{
    const curveKnots_t knots{{0.0, 0.0}, {0.1, 0.9}, {0.2, 0.1}, {1.0, 1.0}};
    // The unclamped spline leaves the unit square here.
    double low = 1.0, high = 0.0;
    for (int h = 0; h <= 1000; ++h) {
        low = std::min(low, textbookSpline(knots, h / 1000.0));
        high = std::max(high, textbookSpline(knots, h / 1000.0));
    }
    // Makes sure that these knots really overshoot; otherwise the clamping below would go
    // untested.
    ASSERT_LT(low, -0.1);
    const std::vector<double> out = sampled(knots, curveModeSpline, 1001);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0);
    EXPECT_LE(*std::max_element(out.begin(), out.end()), 1.0);
    // Each sample is clamped by itself, so the parts of the curve inside the square must keep
    // their unclamped shape.
    for (int h = 0; h <= 1000; ++h)
        ASSERT_NEAR(out[h], std::min(1.0, std::max(0.0, textbookSpline(knots, h / 1000.0))), 1e-12) << h;
}

TEST(curveModel, equalXKnotsAreValidAndStayFinite)
{
    // Two knots at 0.5 make a vertical step. textbookSpline() would divide by zero here, so just
    // the range is checked.
    const curveKnots_t knots{{0.0, 0.0}, {0.5, 0.2}, {0.5, 0.8}, {1.0, 1.0}};
    EXPECT_TRUE(isValidCurve(knots));
    // A NaN fails both comparisons, so this also catches values that are not finite.
    for (int mode : {curveModeSpline, curveModeLinear})
        for (double v : sampled(knots, mode, 1001))
            ASSERT_TRUE(v >= 0.0 && v <= 1.0);
}

TEST(curveModel, sampleCountsOneAndTwo)
{
    const curveKnots_t knots{{0.0, 0.3}, {1.0, 0.6}};
    // With one sample h / (n - 1) would be 0 / 0; the expected result is 0.0, not the first knot's
    // 0.3.
    EXPECT_EQ(sampled(knots, curveModeSpline, 1), std::vector<double>{0.0});
    const std::vector<double> two = sampled(knots, curveModeSpline, 2);
    EXPECT_NEAR(two[0], 0.3, 1e-15);
    EXPECT_NEAR(two[1], 0.6, 1e-15);
    interpolateCurve(nullptr, 10, knots, 0); // writes nothing, does not crash
    // A count of zero must leave the buffer alone, which the odd starting value makes visible.
    double untouched = -7.0;
    interpolateCurve(&untouched, 0, knots, 0);
    EXPECT_EQ(untouched, -7.0);
}

TEST(curveModel, splineAgreesWithTheTextbookNaturalSpline)
{
    // All neighbouring knots are at least 0.15 apart, so the 0.01 guard does not come into play
    // and the plain spline is a fair comparison.
    const curveKnots_t sets[] = {
        {{0.0, 0.1}, {0.2, 0.35}, {0.45, 0.4}, {0.7, 0.8}, {1.0, 0.9}},
        {{0.0, 0.0}, {0.5, 0.7}, {1.0, 1.0}},
        {{0.1, 0.05}, {0.3, 0.2}, {0.5, 0.55}, {0.65, 0.6}, {0.8, 0.85}, {0.95, 0.9}},
    };
    for (const curveKnots_t &knots : sets) {
        const std::vector<double> out = sampled(knots, curveModeSpline, 2001);
        for (int h = 0; h <= 2000; ++h) {
            const double p = h / 2000.0;
            // Outside the knots textbookSpline() extrapolates while the curve is held flat, so
            // those inputs are left out.
            if (p < knots.first().x() || p > knots.last().x())
                continue;
            const double expected = std::min(1.0, std::max(0.0, textbookSpline(knots, p)));
            ASSERT_NEAR(out[h], expected, 1e-12) << "input " << p;
        }
    }
}

TEST(curveModel, eightThreadsBuildIdenticalTables)
{
    const curveKnots_t knots{{0.0, 0.05}, {0.25, 0.3}, {0.5, 0.55}, {0.8, 0.95}, {1.0, 1.0}};
    std::vector<uint16_t> reference(curveTableSize);
    curveToLut16(reference.data(), knots, curveModeSpline);
    // Every table has its full size before the first thread starts, so no buffer moves while being
    // written. The threads share just the knots, which they read.
    std::vector<std::vector<uint16_t>> tables(8, std::vector<uint16_t>(curveTableSize));
    std::vector<std::thread> threads;
    // The index t is copied into the lambda because the loop changes it while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { curveToLut16(tables[t].data(), knots, curveModeSpline); });
    for (std::thread &thread : threads)
        thread.join();
    for (const std::vector<uint16_t> &table : tables)
        EXPECT_EQ(table, reference);
}

namespace
{

/// The curve written out afresh from its definition, sample by sample: a natural spline solved with
/// divisors below 0.01 replaced by 0.01 (or a linear interpolation whose segments narrower than 0.01
/// take 100 dy as their slope), held flat outside the knots and clamped to the unit square.
class referenceCurve
{
  public:
    // Solves for the bends m once, so that at() just evaluates. In linear mode, or with two knots,
    // m stays 0; for two knots the cubic in at() then becomes a straight line.
    referenceCurve(const curveKnots_t &knots, int mode) : p(knots), linear(mode == 1)
    {
        const int k = p.size();
        h.assign(k, 0.0);
        // Widths below 0.01 count as 0.01, so knots 0.004 apart or equal give no division by a
        // tiny number or zero. The last entry of h stays 0 and is not read.
        for (int j = 0; j + 1 < k; ++j)
            h[j] = std::fabs(p[j + 1].x() - p[j].x()) < 0.01 ? 0.01 : p[j + 1].x() - p[j].x();
        m.assign(k, 0.0);
        if (linear || k < 3)
            return;
        // Interior unknowns m[1] .. m[k-2] (a sixth of the second derivative), diagonal 2.
        auto ratio = [&](double numerator, int j) {
            // The span runs between the knots on either side of j and uses their real distances,
            // not the widened h. Multiplying by 100 is the same as dividing by 0.01.
            const double span = p[j + 1].x() - p[j - 1].x();
            return std::fabs(span) < 0.01 ? numerator * 100.0 : numerator / span;
        };
        const int unknowns = k - 2;
        std::vector<double> upper(unknowns, 0.0), lower(unknowns, 0.0), rhs(unknowns, 0.0);
        for (int u = 0; u < unknowns; ++u) {
            const int j = u + 1;
            // The first and last rows lack one neighbour because m is 0 at both end knots.
            if (j <= k - 3)
                upper[u] = ratio(p[j + 1].x() - p[j].x(), j);
            if (j >= 2)
                lower[u] = ratio(p[j].x() - p[j - 1].x(), j);
            // The change of slope over the two widths. For the "three knots" set the slopes are
            // -1.6 and 0.8, so the right side is 2.4 / 1 = 2.4 and m[1] = 2.4 / 2 = 1.2.
            rhs[u] = ((p[j + 1].y() - p[j].y()) / h[j] - (p[j].y() - p[j - 1].y()) / h[j - 1]) / (h[j] + h[j - 1]);
        }
        std::vector<double> cp(unknowns, 0.0), dp(unknowns, 0.0);
        // Elimination from the top: each row uses cp and dp of the row before, so the order
        // matters.
        for (int u = 0; u < unknowns; ++u) {
            double den = u == 0 ? 2.0 : 2.0 - lower[u] * cp[u - 1];
            if (std::fabs(den) < 0.01)
                den = 0.01;
            cp[u] = upper[u] / den;
            dp[u] = (rhs[u] - (u == 0 ? 0.0 : lower[u] * dp[u - 1])) / den;
        }
        // Runs backwards because each m needs the one after it; the last unknown has none.
        for (int u = unknowns - 1; u >= 0; --u)
            m[u + 1] = dp[u] - (u + 1 < unknowns ? cp[u] * m[u + 2] : 0.0);
    }

    // Needs n of at least 2, as the input is sample / (n - 1).
    double at(int sample, int n) const
    {
        const int k = p.size();
        const double input = double(sample) / (n - 1);
        int segment = -1;
        // The segment is chosen by whole sample numbers, so a sample at the truncated knot
        // position belongs to the segment on its left. In the "equal inputs" set the segments
        // before and at the step end at the same sample; the first match wins and the one of zero
        // width is not used.
        for (int j = 0; j + 1 < k && segment < 0; ++j)
            if (sample <= int((n - 1) * p[j + 1].x()))
                segment = j;
        // No segment reaches this sample, so it lies beyond the last knot and takes that knot's
        // value.
        if (segment < 0)
            return p[k - 1].y();
        if (input < p[0].x())
            return p[0].y();
        const int j = segment;
        const double dy = p[j + 1].y() - p[j].y();
        double v;
        if (linear) {
            const double dx = p[j + 1].x() - p[j].x();
            const double slope = dx >= 0.01 ? dy / dx : dy * 100.0;
            v = input * slope + (p[j].y() - slope * p[j].x()); // slope and intercept, as the tables use
        } else {
            // The cubic's coefficients in t, the distance from the left knot; b is set so that the
            // curve meets the next knot at t = h[j]. For "three knots" in the first segment, c0 =
            // 0, d = 3.6 / 1.5 = 2.4 and b = -1.6 - 0.25 * 2.4 = -2.2, so the input 0.25 gives 1 -
            // 0.55 + 0.0375 = 0.4875. Where h was widened to 0.01, the segment ends before that t
            // and the curve jumps.
            const double c0 = 3.0 * m[j], c1 = 3.0 * m[j + 1];
            const double d = (c1 - c0) / (3.0 * h[j]);
            const double b = dy / h[j] - h[j] * c0 - h[j] * h[j] * d;
            const double t = input - p[j].x();
            v = p[j].y() + b * t + c0 * t * t + d * t * t * t;
        }
        return std::min(1.0, std::max(0.0, v));
    }

  private:
    curveKnots_t p;
    bool linear;
    std::vector<double> h, m;
};

} // namespace

// The 16-bit tables the tone-mapping pass applies, compared entry by entry with the curve written
// out afresh, including knots closer than the 0.01 guard, equal inputs and knots away from the ends.
TEST(curveModel, tablesAgreeEntryByEntryWithTheCurveWrittenAfresh)
{
    const struct {
        const char *what;
        curveKnots_t knots;
    } sets[] = {
        {"S curve", {{0.0, 0.0}, {0.25, 0.18}, {0.5, 0.5}, {0.75, 0.84}, {1.0, 1.0}}},
        {"shadows preset", {{0.0, 0.0}, {0.141, 0.043}, {0.293, 0.174}, {0.505, 0.457}, {1.0, 1.0}}},
        {"inner knots only", {{0.12, 0.3}, {0.4, 0.25}, {0.66, 0.9}, {0.83, 0.7}}},
        {"knots 0.004 apart", {{0.0, 0.1}, {0.3, 0.3}, {0.304, 0.6}, {0.7, 0.65}, {1.0, 0.95}}},
        {"equal inputs", {{0.0, 0.0}, {0.4, 0.2}, {0.4, 0.7}, {0.6, 0.75}, {1.0, 1.0}}},
        {"overshooting", {{0.0, 0.0}, {0.1, 0.9}, {0.2, 0.1}, {1.0, 1.0}}},
        {"three knots", {{0.0, 1.0}, {0.5, 0.2}, {1.0, 0.6}}},
    };
    for (int mode : {curveModeSpline, curveModeLinear})
        for (const auto &set : sets) {
            ASSERT_TRUE(isValidCurve(set.knots)) << set.what;
            const referenceCurve reference(set.knots, mode);
            std::vector<uint16_t> table(curveTableSize);
            curveToLut16(table.data(), set.knots, mode);
            int offByOne = 0;
            for (int i = 0; i < curveTableSize; ++i) {
                // Adding 0.5 before the cut rounds to the nearest step: 0.5 becomes 32767.5 + 0.5
                // = 32768.
                const int expected = int(65535.0 * reference.at(i, curveTableSize) + 0.5);
                ASSERT_LE(std::abs(int(table[i]) - expected), 1) << set.what << " mode " << mode << " entry " << i;
                offByOne += table[i] != expected;
            }
            // Rounding of the last bit may move an entry by one step, but only rarely.
            EXPECT_LT(offByOne, 8) << set.what << " mode " << mode;
        }
}
