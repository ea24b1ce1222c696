// Mask painting against the textbook stamp and gradient formulas written out in the tests:
// slider tables, colour similarity, brush and eraser dabs, fills and linear and radial gradients.
#include "engine/view/maskPaint.h"
#include "engine/view/healingPaint.h"
#include "tests/view/viewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The weights of l add up to 1, so a grey has an l equal to its channels: colour(0.5, 0.5, 0.5)
// gives 0.5.
rgblDouble_t colour(double r, double g, double b)
{
    rgblDouble_t c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.l = 0.3086 * r + 0.6094 * g + 0.082 * b;
    return c;
}

TEST(maskSliders, strengthExponentAndStyleTables)
{
    const int exponents[9] = {13, 10, 8, 7, 5, 4, 3, 2, 1};
    for (int v = 1; v <= 9; ++v)
        EXPECT_EQ(similarityExponentForSlider(v), exponents[v - 1]) << v;
    EXPECT_DOUBLE_EQ(maskStrengthForSlider(10), 1.0);
    EXPECT_DOUBLE_EQ(maskStrengthForSlider(9), 0.5);
    // The expected value is rounded to five decimals, hence the wide tolerance beside the exact
    // comparisons above.
    EXPECT_NEAR(maskStrengthForSlider(1), 0.05435, 5e-5);
    for (int v = 1; v < 10; ++v)
        EXPECT_LT(maskStrengthForSlider(v), maskStrengthForSlider(v + 1));

    // The sizes scale with the argument: style 2 is 22 at scale 1.0, as the painter test below
    // expects, and 33 here.
    const std::vector<brushStyle_t> styles = maskBrushStyles(1.5);
    ASSERT_EQ(styles.size(), 32u);
    const int sizes[4] = {84, 60, 33, 12};
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 4; ++c) {
            // Styles are laid out in groups of four sizes. k picks the hardness, softness and
            // shape, and c the size, so style 31 is k = 7, c = 3: square, hardness 0.2, softness
            // 0.24 and the smallest size.
            const brushStyle_t &s = styles[size_t(4 * k + c)];
            EXPECT_EQ(s.size, sizes[c]);
            EXPECT_NEAR(s.hardness, 0.8 - 0.2 * (k % 4), 1e-12);
            EXPECT_NEAR(s.softness, 0.06 * (k % 4 + 1), 1e-12);
            EXPECT_EQ(s.squareShape, k >= 4);
        }
}

TEST(maskColourWeight, sameColourFullDifferentColourNone)
{
    const rgblDouble_t sample = colour(0.25, 0.36, 0.16);
    struct row_t {
        float r, g, b;
        int exponent;
        double expected;
    };
    // m = min(per-channel and mean similarity of square roots) - 0.3; weight (m / 0.7)^e
    const double m1 = 1.0 - 0.1 - 0.3; // green off by 0.1 in square root: sqrt(0.36) = 0.6 vs 0.7
    // Row 3 has m = 0.6, so its weight is 0.36 / 0.49 = 0.735. In the red row the root is 2
    // against 0.5, so m = -0.8; squaring that would give a positive weight, so the zero limit must
    // come before the power. Black has m = 0.1, and (0.1 / 0.7)^13 is about 1e-11, zero only
    // within the tolerance.
    const row_t rows[] = {
        {0.25f, 0.36f, 0.16f, 6, 1.0},
        {0.25f, 0.36f, 0.16f, 2, 1.0},
        {0.25f, 0.49f, 0.16f, 2, m1 * m1 * 2.0408163265306123},
        {0.25f, 0.49f, 0.16f, 5, std::pow(m1 / 0.7, 5)},
        {4.0f, 0.0f, 0.0f, 2, 0.0},  // far away: m below 0, weight 0 even for an even exponent
        {9.0f, 9.0f, 9.0f, 10, 0.0}, // bright HDR pixel
        {0.0f, 0.0f, 0.0f, 13, 0.0},
    };
    for (const row_t &r : rows) {
        const double w = maskColourWeight(sample, r.r, r.g, r.b, r.exponent);
        EXPECT_NEAR(w, r.expected, 1e-6) << r.r << " " << r.g << " " << r.b << " e " << r.exponent;
        EXPECT_GE(w, 0.0);
        EXPECT_LE(w, 1.0);
    }
}

// Builds a brush stamp for one test scope and frees it at the end of that scope. The checks are
// EXPECT because a fatal ASSERT cannot be used in a constructor.
struct stampOwner_t {
    brushStamp_t s;
    stampOwner_t(int radius, double hardness, double softness, bool square)
    {
        brushStamp_t other;
        EXPECT_TRUE(allocateStamp(s, radius));
        // makeBrush takes two stamps; the tests use only the first, so the second has radius 0 and
        // is freed straight away.
        EXPECT_TRUE(allocateStamp(other, 0));
        makeBrush(s, other, hardness, softness, square);
        freeStamp(other);
    }
    ~stampOwner_t() { freeStamp(s); }
};

// Textbook dab on the mask: K = trunc(J strength) (or trunc(J w strength) with a colour weight),
// alpha = 1 - M/255 for the linear styles and 1 - sqrt(M/255) for the soft ones.
void referenceMaskDab(std::vector<uint8_t> &mask, const float *rgb, int w, int h, QPoint at, const brushStamp_t &st,
                      double strength, const rgblDouble_t &sample, bool erase, int exponent)
{
    const int r = st.radius;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int x = at.x() + dx, y = at.y() + dy;
            // Clipping is done per pixel, so a dab centred outside the mask still paints the part
            // that reaches inside.
            if (x < 0 || x >= w || y < 0 || y >= h)
                continue;
            const int J = st.data[(dy + r) * st.width + dx + r];
            // Truncation makes faint stamp bytes drop out altogether: at strength 0.05435 byte 18
            // gives 0.98 and so 0, while byte 19 gives 1.03 and so 1.
            double K = std::trunc(J * strength);
            if (K == 0)
                continue;
            uint8_t &M = mask[size_t(y) * w + x];
            // A pixel already at its limit stays there. The formula would give the same: at M =
            // 255 alpha is 0 when adding, and at M = 0 the eraser's factor 1 - alpha is 0.
            if ((erase && M == 0) || (!erase && M == 255))
                continue;
            if (rgb) {
                const float *p = rgb + (size_t(y) * w + x) * 3;
                // K starts again from J, because truncating twice loses more: J = 5, strength 0.5
                // and weight 0.9 give trunc(2.25) = 2, but trunc(2 * 0.9) = 1.
                K = std::trunc(J * maskColourWeight(sample, p[0], p[1], p[2], exponent) * strength);
            }
            // Of the table's softness values 0.06 and 0.12 are linear, 0.18 and 0.24 use the root.
            // At M = 64 alpha is 0.75 linear but 0.50 with the root, so soft brushes add more
            // slowly and erase faster. The 1e-12 keeps a computed 0.16 on the linear side.
            const double alpha = st.softness <= 0.16 + 1e-12 ? 1.0 - M / 255.0 : 1.0 - std::sqrt(M / 255.0);
            // For a linear style with M = 100 and K = 50, alpha is 0.608: painting gives
            // trunc(130.4) = 130 and erasing trunc(80.4) = 80. The limits are applied before the
            // cast, which would otherwise wrap.
            M = erase ? uint8_t(std::max(0.0, std::trunc(M - K * (1.0 - alpha))))
                      : uint8_t(std::min(255.0, std::trunc(K * alpha + M)));
        }
}

// Paints whole segments and compares every byte with the reference dabs, with 1 and with 8 worker
// threads, so the split of the work must not change the result.
TEST(paintMaskSegment, dabsFollowTheStampFormula)
{
    const int w = 70, h = 45;
    std::vector<float> rgb(size_t(w) * h * 3);
    // The fixed seed gives the same colours and start mask on each run.
    std::mt19937 random(11);
    for (auto &v : rgb)
        v = float(random() % 1000) / 1000.0f;
    std::vector<uint8_t> start(size_t(w) * h);
    // The two random() calls are separate draws: about a quarter of the pixels become 255 and
    // three sixteenths 0, so painting and erasing both meet many pixels already at their limit.
    for (auto &v : start)
        v = uint8_t(random() % 4 == 0 ? 255 : random() % 4 == 0 ? 0 : random());
    struct row_t {
        int radius;
        double hardness, softness;
        bool square, erase, intelligent;
        double strength;
        QPoint a, b;
    };
    const row_t rows[] = {
        {8, 0.8, 0.06, false, false, false, 1.0, {30, 20}, {30, 20}},   // click: one dab
        {8, 0.6, 0.12, false, true, false, 0.5, {10, 10}, {50, 30}},    // eraser stroke
        {11, 0.4, 0.18, true, false, false, 0.05435, {0, 40}, {69, 2}}, // soft square style, weakest
        {6, 0.2, 0.24, false, true, true, 1.0, {60, 5}, {20, 40}},      // intelligent eraser
        {9, 0.8, 0.06, true, false, true, 0.5, {-5, 22}, {80, 22}},     // beyond the edges
    };
    const rgblDouble_t sample = colour(0.5, 0.4, 0.6);
    for (const row_t &r : rows) {
        stampOwner_t st(r.radius, r.hardness, r.softness, r.square);
        for (int threads : {1, 8}) {
            std::vector<uint8_t> got = start, expected = start;
            withWorkerThreads(threads, [&] {
                // A null colour pointer switches the colour weighting off; the sample and exponent
                // then have no effect on the expected result.
                paintMaskSegment(got.data(), r.intelligent ? rgb.data() : nullptr, w, h, r.a, r.b, st.s, r.strength,
                                 sample, r.erase, 4);
            });
            // Dabs overlap and each one reads the mask left by the one before, so they are
            // replayed in order. The integer division gives a spacing of 1 for all the radii used
            // here; max keeps it from becoming 0 for radii below 6.
            for (const QPoint &d : segmentDabs(r.a, r.b, std::max(1, r.radius / 6)))
                referenceMaskDab(expected, r.intelligent ? rgb.data() : nullptr, w, h, d, st.s, r.strength, sample,
                                 r.erase, 4);
            EXPECT_EQ(got, expected) << "radius " << r.radius << " threads " << threads;
            // Without this check a segment and a reference that both painted nothing would pass.
            EXPECT_NE(got, start) << "radius " << r.radius;
        }
    }
}

TEST(paintMaskSegment, weakestStrengthIgnoresLowStampBytesAndLimitsHold)
{
    stampOwner_t st(10, 0.0, 0.5, false); // bytes falling all the way from 255
    std::vector<uint8_t> mask(size_t(21) * 21, 100);
    paintMaskSegment(mask.data(), nullptr, 21, 21, {10, 10}, {10, 10}, st.s, 0.05435, colour(0, 0, 0), false, 6);
    int lowBytes = 0;
    for (int k = 0; k < 21 * 21; ++k) {
        // 19 is the first byte that survives: 19 * 0.05435 = 1.03, against 0.98 for 18. Larger
        // bytes may also leave 100 unchanged after truncation, so nothing is asserted for them one
        // by one.
        if (st.s.data[k] < 19) {
            EXPECT_EQ(mask[size_t(k)], 100) << "stamp byte " << int(st.s.data[k]);
            ++lowBytes;
        }
    }
    // Shows that the loop really met such bytes.
    EXPECT_GT(lowBytes, 0);
    // A centre byte of 255 gives K = trunc(13.86) = 13; with the root formula alpha is 0.374 at M
    // = 100, so the pixel rises to 104.
    EXPECT_GT(mask[10 * 21 + 10], 100);

    // Painting on a full mask and erasing an empty one must neither move the bytes nor wrap them
    // round.
    std::vector<uint8_t> full(size_t(21) * 21, 255), empty(size_t(21) * 21, 0);
    paintMaskSegment(full.data(), nullptr, 21, 21, {10, 10}, {10, 10}, st.s, 1.0, colour(0, 0, 0), false, 6);
    paintMaskSegment(empty.data(), nullptr, 21, 21, {10, 10}, {10, 10}, st.s, 1.0, colour(0, 0, 0), true, 6);
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](uint8_t v) { return v == 255; }));
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t v) { return v == 0; }));

    // refused inputs change nothing
    std::vector<uint8_t> mask2(size_t(21) * 21, 7);
    paintMaskSegment(mask2.data(), nullptr, 21, 21, {10, 10}, {10, 10}, st.s, 0.0, colour(0, 0, 0), false, 6);
    paintMaskSegment(mask2.data(), nullptr, 0, 21, {10, 10}, {10, 10}, st.s, 1.0, colour(0, 0, 0), false, 6);
    // With radius 10 the leftmost dab starts at x = 90, clear of the 21 pixel wide mask.
    paintMaskSegment(mask2.data(), nullptr, 21, 21, {100, 100}, {120, 100}, st.s, 1.0, colour(0, 0, 0), false, 6);
    EXPECT_TRUE(std::all_of(mask2.begin(), mask2.end(), [](uint8_t v) { return v == 7; }));
}

TEST(fillMask, plainAndWeightedFills)
{
    const int w = 300, h = 250; // above the parallel threshold
    std::vector<float> rgb(size_t(w) * h * 3);
    std::vector<uint8_t> start(size_t(w) * h);
    std::mt19937 random(2);
    for (auto &v : rgb)
        v = float(random() % 1000) / 1000.0f;
    for (auto &v : start)
        v = uint8_t(random());
    const rgblDouble_t sample = colour(0.3, 0.5, 0.4);
    std::vector<uint8_t> m = start;
    fillMask(m.data(), rgb.data(), w, h, sample, false, true, 6);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 255; }));
    // Runs on the result of the fill above, so each pixel has to go from 255 to 0.
    fillMask(m.data(), rgb.data(), w, h, sample, true, true, 6);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 0; }));

    // Weighted fills: the colour weight decides how far each pixel goes, and both thread counts
    // must agree.
    for (bool erase : {false, true}) {
        std::vector<uint8_t> one = start, eight = start;
        withWorkerThreads(1, [&] { fillMask(one.data(), rgb.data(), w, h, sample, erase, false, 3); });
        withWorkerThreads(8, [&] { fillMask(eight.data(), rgb.data(), w, h, sample, erase, false, 3); });
        EXPECT_EQ(one, eight);
        int wrong = 0;
        for (size_t i = 0; i < start.size(); ++i) {
            const int u = int(255.0 * maskColourWeight(sample, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 3));
            const int M = start[i];
            // A fill takes the larger value and does not add, while the eraser subtracts: with M =
            // 200 and u = 80 a fill leaves 200 and the eraser 120. Filling twice therefore changes
            // nothing more.
            const int e = erase ? std::max(0, M - u) : std::max(M, u);
            // Mismatches are counted so that a broken fill reports one number, not up to 75000
            // failures.
            wrong += one[i] != e;
        }
        EXPECT_EQ(wrong, 0) << (erase ? "erase" : "fill");
    }
    std::vector<uint8_t> untouched = start;
    fillMask(untouched.data(), nullptr, w, h, sample, false, false, 3);
    EXPECT_EQ(untouched, start) << "a weighted fill needs the colours";
}

// Textbook gradient value at o: the smoothstep of the midpoint-shifted ramp.
double rampValue(double o, double p)
{
    // Outside the ramp the value is flat. This also keeps the division below to 0 < o < 1, where
    // its denominator is positive for p between 0 and 1.
    if (o <= 0)
        return 0;
    if (o >= 1)
        return 1;
    // The shift sends o = p to s = 0.5: for p = 0.3 it is 0.21 / 0.42. With p = 0.5 it leaves o as
    // it is.
    const double s = (1 - p) * o / ((1 - 2 * p) * o + p);
    return s * s * (3 - 2 * s);
}

TEST(drawGradientValues, linearAndRadialRamps)
{
    const int w = 121, h = 81;
    std::vector<uint8_t> zero(size_t(w) * h, 0), out(size_t(w) * h);
    const rgblDouble_t none = colour(0, 0, 0);
    // linear from A = (10, 40) (full) to B = (110, 40) (zero): o = (110 - x) / 100
    for (double p : {0.5, 0.3, 0.8}) {
        for (bool inversed : {false, true}) {
            // The first point passed is B, where the gradient is zero, and the second is A, where
            // it is full.
            drawGradientValues(out.data(), zero.data(), nullptr, w, h, 0, 0, {110, 40}, {10, 40}, p, none, false,
                               inversed, 0.25, false, 6);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double o = (x - 110.0) * (-100.0 / 10000.0); // projection onto A - B over |AB|^2
                    double pp = p;
                    // Inverting flips both the ramp and the midpoint, so o = p becomes 1 - p under
                    // midpoint 1 - p and the half value stays at the same pixel.
                    if (inversed) {
                        o = 1 - o;
                        pp = 1 - p;
                    }
                    wrong += out[size_t(y) * w + x] != uint8_t(std::trunc(rampValue(o, pp) * 255));
                }
            EXPECT_EQ(wrong, 0) << "p " << p << (inversed ? " inversed" : "");
            // the midpoint B - p (B - A) holds 0.5 in both directions
            const int mid = int(std::lround(110 - p * 100));
            EXPECT_NEAR(out[size_t(40) * w + mid], 127, 3) << "p " << p;
        }
    }
    // radial around A = (60, 40), |AB| = 40, inner ratio 0.25: full within 10 pixels
    drawGradientValues(out.data(), zero.data(), nullptr, w, h, 0, 0, {100, 40}, {60, 40}, 0.5, none, true, false, 0.25,
                       false, 6);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dist = std::hypot(x - 60.0, y - 40.0);
            // o is 1 at distance 10, 0.5 at 25 and 0 at 40; rampValue flattens whatever lies
            // beyond either end.
            const double o = (1 - dist * (1 / 40.0)) * (1 / 0.75);
            wrong += out[size_t(y) * w + x] != uint8_t(std::trunc(rampValue(o, 0.5) * 255));
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(out[size_t(40) * w + 69], 255);
    EXPECT_EQ(out[size_t(40) * w + 100], 0);
}

TEST(drawGradientValues, addsToTheSourceKeepsFullPixelsAndCoincidentPointsAddNothing)
{
    const int w = 50, h = 30;
    std::vector<uint8_t> source(size_t(w) * h), out(size_t(w) * h);
    // Every fifth pixel is full and the rest run from 0 to 199, so the sums below include some
    // that pass 255.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = i % 5 == 0 ? 255 : uint8_t(i % 200);
    const rgblDouble_t none = colour(0, 0, 0);
    for (bool radial : {false, true})
        for (bool inversed : {false, true}) {
            // With A equal to B the line has no direction or length; the output must then be the
            // plain source in all four modes.
            drawGradientValues(out.data(), source.data(), nullptr, w, h, 0, 0, {20, 10}, {20, 10}, 0.5, none, radial,
                               inversed, 0.25, false, 6);
            EXPECT_EQ(out, source) << "coincident points, radial " << radial << " inversed " << inversed;
        }
    drawGradientValues(out.data(), source.data(), nullptr, w, h, 0, 0, {49, 0}, {0, 0}, 0.5, none, false, false, 0.25,
                       false, 6);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const double v = rampValue((x - 49.0) * (-49.0 / 2401.0), 0.5);
            // The sum is truncated after adding and then limited to 255; a source of 180 plus
            // 100.6 ends at 255.
            const int e = source[i] == 255 ? 255 : int(std::min(255.0, std::trunc(v * 255 + source[i])));
            wrong += out[i] != e;
        }
    EXPECT_EQ(wrong, 0);
    // in place, with the buffer's origin shifted: element (x, y) stands at (x + 100, y + 50)
    std::vector<uint8_t> inPlace(size_t(w) * h, 0), shifted(size_t(w) * h, 0);
    // Source and output may be the same buffer.
    drawGradientValues(inPlace.data(), inPlace.data(), nullptr, w, h, 0, 0, {49, 0}, {0, 0}, 0.5, none, false, false,
                       0.25, false, 6);
    // The origin and both points move by the same (100, 50), so every distance, and with it every
    // byte, stays the same.
    drawGradientValues(shifted.data(), shifted.data(), nullptr, w, h, 100, 50, {149, 50}, {100, 50}, 0.5, none, false,
                       false, 0.25, false, 6);
    EXPECT_EQ(inPlace, shifted);
}

TEST(drawGradientValues, intelligentWeightsByColourAndThreadsAgree)
{
    const int w = 400, h = 200;
    std::vector<float> rgb(size_t(w) * h * 3);
    std::mt19937 random(8);
    for (auto &v : rgb)
        v = float(random() % 1000) / 1000.0f;
    std::vector<uint8_t> zero(size_t(w) * h, 0), one(size_t(w) * h), eight(size_t(w) * h);
    const rgblDouble_t sample = colour(0.5, 0.5, 0.5);
    withWorkerThreads(1, [&] {
        // B is the top-left pixel and A = (400, 200) lies just past the last pixel, (399, 199).
        drawGradientValues(one.data(), zero.data(), rgb.data(), w, h, 0, 0, {0, 0}, {400, 200}, 0.4, sample, true, true,
                           0.3, true, 2);
    });
    withWorkerThreads(8, [&] {
        drawGradientValues(eight.data(), zero.data(), rgb.data(), w, h, 0, 0, {0, 0}, {400, 200}, 0.4, sample, true,
                           true, 0.3, true, 2);
    });
    EXPECT_EQ(one, eight);
    int wrong = 0;
    const double len = std::hypot(400.0, 200.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            // Inverted radial ramp: zero within 0.3 of the length around A, rising to full at B.
            const double o = 1 - (1 - std::hypot(x - 400.0, y - 200.0) * (1 / len)) * (1 / (1 - 0.3));
            // 0.6 is 1 - 0.4, the midpoint flipped together with the ramp.
            double v = rampValue(o, 0.6);
            if (v > 0)
                v *= maskColourWeight(sample, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 2);
            wrong += std::abs(one[i] - int(std::trunc(v * 255))) > 0;
        }
    EXPECT_EQ(wrong, 0);
    std::vector<uint8_t> untouched(size_t(w) * h, 9);
    drawGradientValues(untouched.data(), zero.data(), nullptr, w, h, 0, 0, {0, 0}, {40, 20}, 0.4, sample, true, false,
                       0.3, true, 2);
    // The bytes stay 9 although the source is zero, so the call returns without even copying the
    // source.
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t v) { return v == 9; }))
        << "intelligent without colours does nothing";
}

// handle tells which value drives the others: with 2 the midpoint follows from the position, with
// 3 the position from the midpoint, and with 5 the inner ratio from the inner point.
TEST(updateGradientGeometry, handlesFollowPositionAndInnerRatio)
{
    maskGradient_t g;
    g.start = {0, 0};
    g.end = {100, 0};
    g.position = 0.5;
    g.handle = 2;
    updateGradientGeometry(g, false);
    EXPECT_EQ(g.midpoint, QPointF(50, 0));

    // dragging the midpoint sets the position along AB, clamped to 0.1..0.9
    g.handle = 3;
    // Only the part along AB counts: (70, 33) falls on (70, 0), so the position is (100 - 70) /
    // 100 = 0.3 and the midpoint snaps back to the line.
    g.midpoint = {70, 33};
    updateGradientGeometry(g, false);
    EXPECT_DOUBLE_EQ(g.position, 0.3);
    EXPECT_EQ(g.midpoint, QPointF(70, 0));
    // This would give (100 + 50) / 100 = 1.5, which is limited to 0.9.
    g.midpoint = {-50, 0};
    updateGradientGeometry(g, false);
    EXPECT_DOUBLE_EQ(g.position, 0.9);

    // radial: the inner handle sets the ratio (0.05..0.95), the midpoint lies between it and B
    maskGradient_t r;
    r.start = {10, 10};
    r.end = {10, 90};
    r.position = 0.5;
    r.innerRatio = 0.25;
    r.handle = 2;
    updateGradientGeometry(r, true);
    // AB is 80 long, so the inner point is 20 from A. The midpoint is then halfway along the
    // remaining 60, at y = 90 - 30.
    EXPECT_EQ(r.innerPoint, QPointF(10, 30));
    EXPECT_EQ(r.midpoint, QPointF(10, 60)); // B - (1 - g) p (B - A)
    r.handle = 5;
    // Falls on (10, 50), 40 of 80 from A, so the ratio is 0.5; the midpoint moves along, to 90 -
    // 0.5 * 40 = 70.
    r.innerPoint = {40, 50};
    updateGradientGeometry(r, true);
    EXPECT_DOUBLE_EQ(r.innerRatio, 0.5);
    EXPECT_EQ(r.innerPoint, QPointF(10, 50));
    EXPECT_EQ(r.midpoint, QPointF(10, 70));
    r.innerPoint = {10, 200};
    updateGradientGeometry(r, true);
    EXPECT_DOUBLE_EQ(r.innerRatio, 0.95);
    r.handle = 3;
    r.midpoint = {10, 88};
    updateGradientGeometry(r, true);
    // At ratio 0.95 only 4 pixels remain between the inner point and B. The midpoint is 2 from B,
    // so the position is 0.5.
    EXPECT_NEAR(r.position, std::clamp(2.0 / (80.0 * 0.05), 0.1, 0.9), 1e-12);
}

class layerMaskPainterTest : public viewProjectFixture
{
};

TEST_F(layerMaskPainterTest, defaultsStampsFillAndGradientOnTheCurrentLayer)
{
    layerMaskPainter painter(project.get(), 1.0);
    EXPECT_EQ(painter.tool, 1);
    EXPECT_EQ(painter.similarityExponent, 6);
    EXPECT_EQ(painter.brush.size, 22); // style 2
    EXPECT_EQ(painter.stampScreen.radius, 22);
    EXPECT_EQ(painter.stampImage.radius, 22);
    painter.rebuildStamps(0.25);
    // The image stamp's radius is the brush size divided by the zoom, 22 / 0.25 = 88; the screen
    // stamp keeps 22 because it is drawn in screen pixels.
    EXPECT_EQ(painter.stampImage.radius, 88);
    EXPECT_EQ(painter.stampScreen.radius, 22);
    EXPECT_DOUBLE_EQ(painter.stampZoom, 0.25);
    painter.setStyle(31, 0.5);
    // The last style has size 8 at scale 1.0, and the zoom of 0.25 is still in force: 8 / 0.25 =
    // 32.
    EXPECT_EQ(painter.stampImage.radius, 32);
    EXPECT_TRUE(painter.stampImage.squareShape);
    EXPECT_DOUBLE_EQ(painter.strength, 0.5);
    painter.setStyle(32, 0.1);
    EXPECT_DOUBLE_EQ(painter.strength, 0.5) << "out-of-range style ignored";

    processingProject &p = *project;
    ASSERT_TRUE(p.hdr.hdrImage.makePyramid(40, 30, 1, 8, 3));
    // The left half matches the sample used below and the right half is much darker.
    fillLevels<float>(p.hdr.hdrImage, [](int, int x, int, int) { return x < 20 ? 0.5f : 0.05f; });
    ASSERT_TRUE(p.images.layerMasks[2].makePyramid(40, 30, 1, 1, 1));
    uint8_t *mask = p.images.layerMasks[2].levels[0].ucData;

    p.tm.currentLayer = 0;
    painter.bucketFill(colour(0.5, 0.5, 0.5), false, true);
    EXPECT_EQ(mask[0], 0) << "layer 0 has no mask";

    p.tm.currentLayer = 2;
    painter.intelligent = true;
    painter.bucketFill(colour(0.5, 0.5, 0.5), false, false);
    EXPECT_EQ(mask[5], 255);
    // The roots are 0.707 and 0.224, so m = 0.216 and the weight (0.216 / 0.7)^6 is about 0.0009.
    // Times 255 that truncates to 0.
    EXPECT_EQ(mask[25], 0);
    painter.bucketFill(colour(0.5, 0.5, 0.5), false, true);
    EXPECT_EQ(mask[25], 255) << "plain fill ignores the colour";

    // Clears all 40 x 30 bytes, since the gradient adds to the mask and the fill has left it at
    // 255.
    std::fill(mask, mask + 1200, 0);
    painter.intelligent = false;
    painter.drawMaskGradient(nullptr, {39, 0}, {0, 0}, 0.5, colour(0, 0, 0), false, false, 0.25, 0, 0, 1.0);
    EXPECT_EQ(mask[0], 255);
    EXPECT_EQ(mask[39], 0);
    // The last pixel is also at x = 39, so it is zero like mask[39]: this gradient does not change
    // with y.
    EXPECT_EQ(mask[30 * 40 - 1], 0);
}

} // namespace
