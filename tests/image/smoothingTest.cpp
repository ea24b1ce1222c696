/*
 * Feeds small synthetic images to the smoothing, detail layer, downscale, Sobel, rounding and
 * bilateral functions and checks the results against exact values, bounds or a plain reference
 * loop. The tests build their own buffers, with interleaved channels where the input is colour.
 * The two bilateral tests also touch process-wide state, a progress counter, and reset it before
 * running and again at the end. The second of them runs the band function and plainBilateral on
 * one parameter block, changing only the destination in between, so both outputs must match byte
 * for byte.
 */
#include "engine/image/smoothing.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/image/downscale.h"
#include "engine/image/gradients.h"
#include "engine/image/rounding.h"
#include "tests/image/imageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

TEST(recursiveSmoothTest, ConstantPlaneLosesAFewUnits)
{
    const int w = 64, h = 48;
    std::vector<uint16_t> plane(size_t(w) * h, 16384);
    recursiveSmooth16(plane.data(), w, h, 0.2828, false); // a = 64
    for (int y = 0; y < h; ++y) {
        const uint16_t *row = plane.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(row[x] == 16380 || row[x] == 16381) << x << "," << y << ": " << row[x];
        // The outermost columns must equal their neighbours, so that starting the filter at a
        // border leaves no step in a flat plane.
        EXPECT_EQ(row[0], row[1]);
        EXPECT_EQ(row[w - 1], row[w - 2]);
    }
}

TEST(recursiveSmoothTest, DegenerateInputsChangeNothing)
{
    struct {
        int w, h;
        double sigma;
    } cases[] = {{64, 48, 0.1}, {1, 48, 5}, {64, 0, 5}, {64, 48, 0}, {64, 48, -3}};
    for (const auto &c : cases) {
        // Sizes are raised to at least 1, so the 64 x 0 case still owns 64 samples and a stray
        // write to them would show in the comparison.
        std::vector<uint16_t> plane(size_t(std::max(c.w, 1)) * std::max(c.h, 1));
        // Neighbouring samples differ, so smoothing that did run would alter them; a flat plane
        // could hide it.
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint16_t(i * 37);
        const auto before = plane;
        recursiveSmooth16(plane.data(), c.w, c.h, c.sigma, false);
        EXPECT_EQ(plane, before) << c.w << "x" << c.h << " sigma " << c.sigma;
    }
}

TEST(recursiveSmoothTest, WrapSpreadsAcrossTheSeam)
{
    const int w = 40, h = 4;
    std::vector<uint16_t> plain(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        plain[size_t(y) * w + 1] = 60000;
    auto wrapped = plain;
    recursiveSmooth16(plain.data(), w, h, 3, false);
    recursiveSmooth16(wrapped.data(), w, h, 3, true);
    // The impulse sits in column 1 and column 37 is read: 36 steps away directly, but only 4
    // across the seam (0, 39, 38, 37). With sigma 3 only the short way may leave a trace.
    EXPECT_EQ(plain[size_t(2) * w + w - 3], 0);
    EXPECT_GT(wrapped[size_t(2) * w + w - 3], 0);
    EXPECT_GT(wrapped[size_t(2) * w + w - 2], wrapped[size_t(2) * w + w - 3]);
}

TEST(detailLayerTest, UniformImageGivesSmallNonNegativeDetail)
{
    const int w = 300, h = 200;
    std::vector<float> hdr(size_t(w) * h * 3, 0.3f);
    std::vector<int16_t> detail(size_t(w) * h);
    computeDetailLayer(w, h, hdr.data(), detail.data(), false);
    const auto [lo, hi] = std::minmax_element(detail.begin(), detail.end());
    EXPECT_GE(*lo, 0);
    EXPECT_LE(*hi, 15);
}

TEST(detailLayerTest, OutOfRangeInputsAreClamped)
{
    const int w = 40, h = 30;
    std::vector<float> hdr(size_t(w) * h * 3, 0.2f);
    // A row holds 40 x 3 = 120 floats, so i * 120 is pixel 0 of row i, + 60 is pixel 20 and + 63
    // is pixel 21, channel 0 in each case. The 30 steps cover the 30 rows.
    for (int i = 0; i < 30; ++i) {
        hdr[size_t(i) * 120] = 50.0f;
        hdr[size_t(i) * 120 + 60] = -1.0f;
        hdr[size_t(i) * 120 + 63] = std::nanf("");
    }
    std::vector<int16_t> detail(size_t(w) * h);
    computeDetailLayer(w, h, hdr.data(), detail.data(), false);
    // 32767 is the largest int16_t, so the bright spots must stop there instead of wrapping to
    // negative values.
    EXPECT_EQ(*std::max_element(detail.begin(), detail.end()), 32767);
}

TEST(downscaleTest, FactorTwoOfThreeByThree)
{
    // Channel 0 only matters; channels 1 and 2 hold the same values.
    const uint16_t v[9] = {10, 20, 30, 40, 50, 61, 70, 80, 91};
    std::vector<uint16_t> src(27), dst(12, 0);
    for (int i = 0; i < 27; ++i)
        src[i] = v[i / 3];
    // At factor 2 a side of three gives two blocks, the second cut to one sample. Pixels take
    // three entries in dst, so 0, 3, 6 and 9 are the first channels of the four results.
    downscaleRgb16(2, 3, 3, src.data(), dst.data());
    EXPECT_EQ(dst[0], (10 + 20 + 40 + 50) >> 2);
    EXPECT_EQ(dst[3], (30 + 61) >> 1);           // vertical pair of column 2
    EXPECT_EQ(dst[6], (70 + 80 + 70 + 80) >> 2); // row 2 twice
    EXPECT_EQ(dst[9], 91);
    EXPECT_EQ(dst[11], 91);
}

TEST(downscaleTest, FactorThreeOfFourByFour)
{
    std::vector<uint16_t> src(16 * 3), dst(4 * 3);
    for (int i = 0; i < 16; ++i)
        src[size_t(i) * 3] = src[size_t(i) * 3 + 1] = src[size_t(i) * 3 + 2] = uint16_t(i * 100 + 1);
    downscaleRgb16(3, 4, 4, src.data(), dst.data());
    EXPECT_EQ(dst[0], (1 + 101 + 201 + 401 + 501 + 601 + 801 + 901 + 1001) / 9);
    EXPECT_EQ(dst[3], (301 + 701 + 1101) / 3); // right column: 1 x 3
    EXPECT_EQ(dst[9], 1501);                   // bottom-right copies the corner
    // A partial block still makes a result pixel, so sizes round up: 6000 / 7 = 857.1 gives 858.
    EXPECT_EQ(downscaledSize(4, 3), 2);
    EXPECT_EQ(downscaledSize(6000, 7), 858);
}

TEST(downscaleTest, RowsMadeInPiecesFromTheBottomUpAreTheTruncatedBoxMean)
{
    // Odd sizes, so that the last block row and column are cut; the result rows are made in
    // uneven pieces from the bottom up, as the rows of a half-turned photo arrive.
    const int w = 37, h = 23;
    std::vector<uint16_t> src(size_t(w) * h * 3);
    uint32_t state = 12345;
    for (uint16_t &v : src) {
        // The unsigned product wraps by design. The upper half is used because the low bits of
        // such a generator repeat in short cycles.
        state = state * 1103515245u + 12345u;
        v = uint16_t(state >> 16);
    }
    for (int factor : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(factor);
        const int ow = downscaledSize(w, factor), oh = downscaledSize(h, factor);
        std::vector<uint16_t> expected(size_t(ow) * oh * 3);
        for (int py = 0; py < oh; ++py)
            for (int px = 0; px < ow; ++px)
                for (int c = 0; c < 3; ++c) {
                    // n counts only the samples inside the image. At factor 7 the last block is 37
                    // - 35 = 2 wide and 23 - 21 = 2 high, so its sum is divided by 4, not 49.
                    uint64_t sum = 0, n = 0;
                    for (int y = py * factor; y < std::min(h, (py + 1) * factor); ++y)
                        for (int x = px * factor; x < std::min(w, (px + 1) * factor); ++x, ++n)
                            sum += src[(size_t(y) * w + x) * 3 + c];
                    expected[(size_t(py) * ow + px) * 3 + c] = uint16_t(sum / n);
                }
        // The nonzero fill makes a row that no call writes stand out.
        std::vector<uint16_t> whole(expected.size(), 0xABCD), pieces(expected.size(), 0xABCD);
        downscaleRgb16(factor, w, h, src.data(), whole.data());
        EXPECT_EQ(whole, expected);
        // Pieces grow by one row: 23 rows are made as [22, 23), [20, 22), [17, 20) and so on down
        // to [0, 2), where max cuts the start. end has to shrink before step grows, or rows
        // between two pieces would be skipped.
        for (int end = oh, step = 1; end > 0; end -= step, ++step)
            downscaleRgb16Rows(factor, w, h, src.data(), pieces.data(), std::max(0, end - step), end);
        EXPECT_EQ(pieces, expected);
        // Ranges outside the result write nothing.
        downscaleRgb16Rows(factor, w, h, src.data(), pieces.data(), oh, oh + 5);
        downscaleRgb16Rows(factor, w, h, src.data(), pieces.data(), -3, 0);
        EXPECT_EQ(pieces, expected);
    }
}

TEST(downscaleTest, FactorOneInPlaceChangesNothing)
{
    std::vector<uint16_t> img = {1, 2, 3, 4, 5, 6};
    downscaleRgb16(1, 2, 1, img.data(), img.data());
    EXPECT_EQ(img, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
}

TEST(downscaleTest, HdrToSixteenBitWithOneStopGain)
{
    // One stop doubles the value: 0.25 becomes 0.5, and 0.5 x 65535 = 32767.5 is cut to 32767.
    // Results above the range stop at 65535, those below at 0.
    struct {
        float in;
        uint16_t out;
    } cases[] = {{0.25f, 32767}, {0.5f, 65535}, {3.0f, 65535}, {-1.0f, 0}, {0.0f, 0}};
    for (const auto &c : cases) {
        std::vector<float> src(4 * 3, c.in);
        std::vector<uint16_t> dst(3);
        downscaleHdrToRgb16(2, 2, 2, src.data(), dst.data());
        EXPECT_EQ(dst[1], c.out) << c.in;
    }
}

TEST(sobelTest, StepSaturatesOnTheEdgeAndBorderIsZero)
{
    const int w = 8, h = 6;
    // dst starts at 1, so the zeros expected on the border and in flat areas have to be written by
    // the call.
    std::vector<uint16_t> src(size_t(w) * h), dst(size_t(w) * h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y) * w + x] = x >= 4 ? 2048 : 0;
    sobelMagnitude16(src.data(), dst.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // Only the 3 x 3 neighbourhoods of columns 3 and 4 straddle the step; the other inner
            // columns see equal samples.
            const uint16_t want = border ? 0 : (x == 3 || x == 4) ? 65535 : 0;
            ASSERT_EQ(dst[size_t(y) * w + x], want) << x << "," << y;
        }
}

TEST(sobelTest, RadialWeightSuppressesTheCentre)
{
    // Odd sides make pixel (20, 20) the exact centre. The ramp ends at 40 x 700 = 28000, so it
    // never wraps.
    const int w = 41, h = 41;
    std::vector<uint16_t> src(size_t(w) * h * 3), plain(size_t(w) * h), radial(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src[(size_t(y) * w + x) * 3 + c] = uint16_t(x * 700);
    sobelMagnitude(src.data(), plain.data(), w, h, false);
    sobelMagnitude(src.data(), radial.data(), w, h, true);
    EXPECT_GT(plain[size_t(20) * w + 20], 0);
    EXPECT_EQ(radial[size_t(20) * w + 20], 0);
    // Gradient 8 x 700 x 3 / (3 x 65535) = 0.0854 everywhere inside.
    EXPECT_NEAR(plain[size_t(5) * w + 5], 8 * 700.0 * 3 * 5.08634063223214e-6 * 65535, 1.0);
    EXPECT_LT(radial[size_t(5) * w + 5], plain[size_t(5) * w + 5]);
}

// The rule is floor(x + 0.5): -1.5 gives -1 and -2.6 gives floor(-2.1) = -3. Truncating instead
// would give -2 for the latter.
TEST(roundIntTest, HalvesRoundUp)
{
    struct {
        double x;
        int32_t r;
    } cases[] = {{0.49999, 0}, {0.5, 1},   {-0.5, 0}, {-1.5, -1}, {2.5, 3},
                 {-2.5, -2},   {-2.6, -3}, {0, 0},    {-0.4, 0},  {1e9 + 0.5, 1000000001},
                 {-7.0, -7}};
    for (const auto &c : cases)
        EXPECT_EQ(roundInt(c.x), c.r) << c.x;
}

TEST(bilateralTest, BandFiltersItsLinesAndCountsProgress)
{
    const int w = 30, h = 20, radius = 3;
    std::vector<uint16_t> src(size_t(w) * h), dst(size_t(w) * h, 0);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint16_t((i % w) < 15 ? 1000 : 50000);
    std::vector<double> spatial(radius + 1, 1.0), range(65536);
    // The table is indexed by the squared difference over 65535. Across the edge of 49000 that is
    // entry 36636 with a weight near 1e-8, far too small to move a result by half a unit.
    for (int i = 0; i < 65536; ++i)
        range[i] = std::exp(-double(i) / 2000.0);
    _bilateral_threadParams_t p{0, src.data(), dst.data(), w, h, 5, 9, 1.0, radius, spatial.data(), range.data()};
    resetProcessGlobals();
    bilateral16_thread(&p);
    EXPECT_EQ(progressCounter.load(), 4);
    EXPECT_EQ(dst[size_t(4) * w], 0);         // outside the band
    EXPECT_EQ(dst[size_t(5) * w + 2], 1000);  // flat side unchanged
    EXPECT_EQ(dst[size_t(8) * w + 14], 1000); // the edge is kept
    EXPECT_EQ(dst[size_t(8) * w + 15], 50000);

    std::fill(dst.begin(), dst.end(), 0);
    roadCancelToken cancel;
    // Cancelling before the start shows where the token is checked: column 5 is still filtered and
    // counted, column 6 stays zero.
    cancel.cancel();
    runProgress_t progress;
    progress.start(100);
    const runContext_t run{&cancel, &progress};
    p.run = &run;
    p.direction = 1; // columns 5..8
    bilateral16_thread(&p);
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.01); // stopped after the first line
    EXPECT_EQ(progressCounter.load(), 4) << "a run counts into its own progress only";
    EXPECT_EQ(dst[5], 1000);
    EXPECT_EQ(dst[6], 0);
    resetProcessGlobals();
}

namespace
{

// The band as a plain loop over every tap, to hold the fast band to the same bytes.
void plainBilateral(const _bilateral_threadParams_t &p)
{
    const bool rows = p.direction == 0;
    // A line is a row in direction 0 and a column in direction 1. The steps turn (line, sample)
    // into an index: at width 157, sample 2 of column 4 is 4 x 1 + 2 x 157 = 318.
    const int64_t length = rows ? p.width : p.height, lines = rows ? p.height : p.width;
    const int64_t lineStep = rows ? p.width : 1, sampleStep = rows ? 1 : p.width;
    for (int64_t line = p.first; line < std::min(p.end, lines); ++line)
        for (int64_t j = 0; j < length; ++j) {
            const double c = p.source[line * lineStep + j * sampleStep];
            double sum = 0, wsum = 0;
            for (int32_t k = -p.radius; k <= p.radius; ++k) {
                // Taps beyond the ends of the line are dropped, not mirrored; dividing by wsum
                // makes up for their missing weight.
                if (j - k < 0 || j - k >= length)
                    continue;
                const double o = p.source[line * lineStep + (j - k) * sampleStep];
                const double d = std::min(std::fabs(o - c), 65535.0);
                // Differences of 0 to 65535 map onto entries 0 to 65535. Keep the order of the
                // operations: another grouping may round to a neighbouring entry, and the
                // comparison is exact.
                const double w = p.spatialWeights[k < 0 ? -k : k] * p.rangeWeights[int32_t(d * (1.0 / 65535) * d)];
                sum += w * o / 65535;
                wsum += w;
            }
            double f = wsum > 0 ? sum / wsum * 65535 : c;
            f = std::min(std::max(f, 0.0), 65535.0);
            // With c = 1000, f = 2000 and blend 0.3 this is 1000 - 300 + 600 + 0.5 = 1300.5,
            // stored as 1300. The 0.5 makes the later truncation round to nearest.
            const double v = std::min(c - c * p.blend + f * p.blend + 0.5, 65535.0);
            p.destination[line * lineStep + j * sampleStep] = uint16_t(int32_t(std::max(v, 0.0)));
        }
}

} // namespace

TEST(bilateralTest, SameBytesAsThePlainLoop)
{
    // Smooth ramps with noise and hard edges, so that flat windows, edges and saturated samples
    // all occur; radii from 0 past the plane size; both directions; blends 1 and 0.3.
    const int w = 157, h = 91;
    std::vector<uint16_t> src(size_t(w) * h);
    // The standard fixes the output of mt19937 for a given seed, so the picture is the same with
    // any library.
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ramp reaches 7080 at column 59, then jumps above 61000. Noise can lift rows 0 to
            // 4 of the bright part past 65535, where the clamp makes saturated samples.
            const int base = (x < 60 ? 120 * x : 65535 - 40 * y) + int(random() % 200);
            src[size_t(y) * w + x] = uint16_t(std::min(std::max(base, 0), 65535));
        }
    std::vector<double> range(65536);
    for (int i = 0; i < 65536; ++i)
        range[size_t(i)] = std::exp(-i * 0.000762951094834821);
    struct {
        int radius;
        double blend;
    } cases[] = {{0, 1.0}, {3, 1.0}, {13, 1.0}, {13, 0.3}, {40, 1.0}, {200, 1.0}};
    for (const auto &c : cases) {
        std::vector<double> spatial(size_t(c.radius) + 1);
        for (int i = 0; i <= c.radius; ++i)
            spatial[size_t(i)] = std::exp(-double(i) * i / 50.0) / 10.0;
        for (int direction : {0, 1}) {
            std::vector<uint16_t> fast(src.size(), 0), plain(src.size(), 0);
            _bilateral_threadParams_t p{direction, src.data(), fast.data(),    w,           h, 0, direction ? w : h,
                                        c.blend,   c.radius,   spatial.data(), range.data()};
            resetProcessGlobals();
            bilateral16_thread(&p);
            p.destination = plain.data();
            plainBilateral(p);
            EXPECT_EQ(fast, plain) << "radius " << c.radius << " direction " << direction;
        }
    }
    resetProcessGlobals();
}
