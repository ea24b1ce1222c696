// The filters of the filters page against plain reference loops written here, on small synthetic
// images, and their independence of the band division.

#include "engine/core/processGlobals.h"
#include "engine/image/pyramid.h"
#include "engine/tools/filterBands.h"
#include "engine/tools/postProcessWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace
{
using image_t = std::vector<uint16_t>;

/// A 16-bit RGB pyramid of one level holding the given pixels.
struct testImage {
    // Initialised in the constructor and released in the destructor. The filters change it in
    // place, so tests keep their input in a separate vector and build a new testImage for each
    // run.
    pyramid p;
    testImage(int w, int h, const image_t &pixels)
    {
        // Runs before the size check so that the destructor also has an initialised pyramid to
        // release when the image is 0 x 0.
        p.init();
        if (w > 0 && h > 0) {
            // One level, two bytes per sample, three channels. This is an EXPECT because
            // googletest's fatal assertions return from the function and cannot be used in a
            // constructor.
            EXPECT_TRUE(p.makePyramid(w, h, 1, 2, 3));
            std::copy(pixels.begin(), pixels.end(), p.levels[0].usData);
        }
    }
    ~testImage() { p.release(); }
    image_t pixels() const
    {
        // Reads the level as width * height * 3 samples in one run without row padding, the same
        // layout the reference loops index with (y * w + x) * 3 + c.
        const pyramidLevel_t &l = p.levels[0];
        return image_t(l.usData, l.usData + size_t(l.width) * l.height * 3);
    }
};

// The same seed gives the same image within a build. The distribution's algorithm is left to the
// standard library, so another library may give other pixels; the tests therefore compute their
// expectations from this image instead of storing values.
image_t noise(int w, int h, unsigned seed, int lo = 0, int hi = 65535)
{
    std::mt19937 gen(seed);
    // Both ends are included, so the default range can produce 0 and 65535 themselves.
    std::uniform_int_distribution<int> d(lo, hi);
    image_t v(size_t(w) * h * 3);
    for (uint16_t &s : v)
        s = uint16_t(d(gen));
    return v;
}

int maxDifference(const image_t &a, const image_t &b)
{
    // A size mismatch is reported here, and the loop then compares only the common length, so it
    // cannot read past the shorter image.
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

double clamp16(double v)
{
    return std::min(65535.0, std::max(0.0, v));
}

/// Textbook Gaussian weights exp(-k^2 / 2 sigma^2) for |k| <= radius.
std::vector<double> gaussWeights(double sigma, int radius)
{
    // Only half of the symmetric kernel is stored; callers index it with |k|. The weights are not
    // normalised: w[0] is 1, and for sigma 1, w[1] is exp(-0.5), about 0.607.
    std::vector<double> w(radius + 1);
    for (int k = 0; k <= radius; ++k)
        w[k] = std::exp(-double(k * k) / (2 * sigma * sigma));
    return w;
}

/// Plain separable blur: horizontal pass truncated to integers, then the vertical blur (not
/// truncated), each normalised by the weights inside the image. Returns the vertical blur as doubles.
std::vector<double> referenceBlur(const image_t &in, int w, int h, double sigma, int radius)
{
    const std::vector<double> g = gaussWeights(sigma, radius);
    image_t horizontal(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // ws adds up just the weights that fell inside the row. At x = 0 with radius 6
                // only k = 0 to 6 count, and dividing by their sum keeps the border as bright as
                // the interior.
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (x + k >= 0 && x + k < w) {
                        s += g[std::abs(k)] * in[(y * w + x + k) * 3 + c];
                        ws += g[std::abs(k)];
                    }
                // This truncation is part of the expected result: the vertical pass reads whole
                // numbers, and keeping fractions here would shift the final values.
                horizontal[(y * w + x) * 3 + c] = uint16_t(int(s / ws));
            }
    std::vector<double> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0, ws = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (y + k >= 0 && y + k < h) {
                        s += g[std::abs(k)] * horizontal[((y + k) * w + x) * 3 + c];
                        ws += g[std::abs(k)];
                    }
                // Kept as a double because the callers still blend it or subtract it from the
                // input, and truncate only after that.
                out[(y * w + x) * 3 + c] = s / ws;
            }
    return out;
}

double lum(const uint16_t *p)
{
    // The weights add up to 1, so samples in range give a luminance in range and the clamp can
    // only trim rounding error.
    return clamp16(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
}
} // namespace

TEST(filterKernels, HalfGaussianRadiusFollowsTheCutOff)
{
    // The radius grows more slowly than sigma: 4 for sigma 1, but 55 for sigma 20. At sigma 200 it
    // is held at 64, which is also the number of doubles in the buffer below.
    const struct {
        double sigma;
        int radius;
    } cases[] = {{0.1, 1}, {0.5, 2}, {1.0, 4}, {5.0, 16}, {20.0, 55}, {200.0, 64}};
    for (const auto &c : cases) {
        double k[64];
        EXPECT_EQ(makeHalfGaussianKernel(c.sigma, k), c.radius) << "sigma " << c.sigma;
    }
}

TEST(filterKernels, MedianShapesHaveTheirCells)
{
    // Four kinds in groups of three, with radius 1, 2 and 3 in each: box with (2r+1)^2 cells,
    // vertical bar and horizontal bar with 2r+1, cross with 4r+1. The cross of radius 3 thus has
    // 13.
    const int counts[12] = {9, 25, 49, 3, 5, 7, 3, 5, 7, 5, 9, 13};
    for (int s = 0; s < 12; ++s) {
        uint8_t mask[121];
        const int r = medianShapeRadius(s);
        EXPECT_EQ(r, s % 3 + 1);
        EXPECT_EQ(makeMedianShapeMask(s, mask), counts[s]) << "shape " << s;
        // The mask is packed with a row length of 2r+1, not the width of the buffer, so the centre
        // for radius 1 is at index 4.
        EXPECT_EQ(mask[r * (2 * r + 1) + r], 1) << "centre of shape " << s;
    }
    // Counts alone cannot tell the two bars apart, since shapes 3 and 6 both have three cells, so
    // the direction is checked cell by cell.
    uint8_t bar[121];
    makeMedianShapeMask(6, bar); // horizontal bar 3x1: only the middle row
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(bar[row * 3 + col], row == 1 ? 1 : 0);
}

TEST(filters, GaussianBlurMatchesAPlainLoop)
{
    // Width and height differ, so mixing them up in either pass would show in the result.
    const int w = 23, h = 17;
    const image_t in = noise(w, h, 7);
    for (double opacity : {1.0, 0.3, 0.01}) {
        testImage img(w, h, in);
        // The counter is global and shared with the other filter calls; without the reset the
        // expected 23 + 17 = 40 would depend on what ran before.
        progressCounter = 0;
        ASSERT_TRUE(gaussianBlurImage(img.p, opacity, 1.5, 3));
        EXPECT_EQ(progressCounter.load(), w + h);                      // one unit per row and per column
        const std::vector<double> b = referenceBlur(in, w, h, 1.5, 6); // sigma 1.5: radius 6
        image_t expect(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            expect[i] = uint16_t(int(in[i] * (1 - opacity) + opacity * b[i]));
        // A tolerance of 1 is needed because the result is truncated: a tiny floating-point
        // difference around a whole number, such as 99.9999 against 100.0001, becomes a full step.
        EXPECT_LE(maxDifference(img.pixels(), expect), 1) << "opacity " << opacity;
        // At opacity 0.01 a sample can move by at most 0.01 * 65535, about 655, plus the
        // truncation, so 700 bounds the change without using the reference blur.
        if (opacity == 0.01)
            EXPECT_LE(maxDifference(img.pixels(), in), 700);
    }
}

TEST(filters, UnsharpMaskMatchesAPlainLoopAndLeavesFlatAreas)
{
    const int w = 19, h = 13;
    const image_t in = noise(w, h, 11, 10000, 50000);
    for (double threshold : {0.0, 0.05}) {
        testImage img(w, h, in);
        ASSERT_TRUE(sharpenImage(img.p, 1.5, 1.0, threshold, 4));
        const std::vector<double> b = referenceBlur(in, w, h, 1.0, 4);
        image_t expect(in);
        for (int p = 0; p < w * h; ++p) {
            // The difference from the blur is truncated towards zero before it is used, so a
            // deviation of less than one step counts as none.
            int d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = int(in[p * 3 + c] - b[p * 3 + c]);
            // Mean absolute difference of the three channels as a fraction of full range. For d =
            // 3000, -1500, 1500 it is 6000 / 196605, about 0.0305, which passes threshold 0 but
            // not 0.05.
            const double dev = (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2])) / (3.0 * 65535);
            // The comparison is strict, so a pixel equal to its blur stays as it is even at
            // threshold 0. The last factor weakens the gain as the deviation grows: with d = 3000,
            // dev 0.0305 and threshold 0, the sample gains about 4363 instead of 4500.
            if (dev > threshold)
                for (int c = 0; c < 3; ++c)
                    expect[p * 3 + c] = uint16_t(int(clamp16(in[p * 3 + c] + 1.5 * d[c] * (1 - (dev - threshold)))));
        }
        EXPECT_LE(maxDifference(img.pixels(), expect), 1) << "threshold " << threshold;
    }
    // A flat picture has nothing to sharpen, even at threshold 0; extremes stay in range.
    testImage flat(9, 9, image_t(9 * 9 * 3, 31000));
    ASSERT_TRUE(sharpenImage(flat.p, 2.0, 2.0, 0.0, 2));
    EXPECT_EQ(flat.pixels(), image_t(9 * 9 * 3, 31000));
    // A step of 7 is not a multiple of 3, so the spikes at samples 0, 7 and 14 fall on red, green
    // and blue in turn.
    image_t spikes(9 * 9 * 3, 0);
    for (size_t i = 0; i < spikes.size(); i += 7)
        spikes[i] = 65535;
    testImage extreme(9, 9, spikes);
    EXPECT_TRUE(sharpenImage(extreme.p, 2.0, 2.0, 0.0, 2)); // clamped, no wrap-around
    const image_t out = extreme.pixels();
    for (size_t i = 0; i < out.size(); i += 7)
        EXPECT_GE(out[i], 60000) << i;
}

TEST(filters, MedianMatchesAPlainLoop)
{
    const int w = 14, h = 11;
    const image_t in = noise(w, h, 5);
    // Shape 0 is the 3 x 3 box, 2 the 7 x 7 box, 6 the horizontal bar of three and 11 the cross of
    // radius 3.
    const struct {
        int shape;
        double threshold, opacity;
    } cases[] = {{0, 0.0, 1.0}, {2, 0.05, 0.6}, {6, 0.0, 1.0}, {11, 0.02, 1.0}};
    for (const auto &c : cases) {
        testImage img(w, h, in);
        progressCounter = 0;
        ASSERT_TRUE(medianFilterImage(img.p, c.opacity, c.threshold, c.shape, 3));
        // The median is a single pass over rows, so it counts h units, where the blur counts w +
        // h.
        EXPECT_EQ(progressCounter.load(), h);
        // The shape number splits into radius and kind: 11 gives 11 % 3 + 1 = 3 and 11 / 3 = 3,
        // the large cross.
        const int r = c.shape % 3 + 1, kind = c.shape / 3;
        image_t expect(in);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // vals includes the centre pixel, but sum leaves it out: the median is taken over
                // the whole shape, while the threshold test compares the centre with its
                // neighbours only.
                std::vector<int> vals;
                double sum = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const bool used = kind == 0 || (kind == 1 && dx == 0) || (kind == 2 && dy == 0) ||
                                          (kind == 3 && (dx == 0 || dy == 0));
                        if (!used || x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h)
                            continue;
                        // Neighbour luminances are truncated to whole numbers while the centre's
                        // yc below keeps its fraction. The filter is compared exactly, so this
                        // asymmetry has to be repeated.
                        const int v = int(lum(&in[((y + dy) * w + x + dx) * 3]));
                        vals.push_back(v);
                        if (dx || dy)
                            sum += v;
                    }
                const uint16_t *s = &in[(y * w + x) * 3];
                const double yc = lum(s);
                // The divisor leaves out the centre. Every shape used here keeps at least one
                // neighbour even in a corner, so it is not zero. Because of <=, a pixel equal to
                // its neighbours' mean is left alone at threshold 0.
                if (std::fabs(sum / (vals.size() - 1) - yc) / 65535 <= c.threshold)
                    continue;
                std::sort(vals.begin(), vals.end());
                // With an even number of cells this takes the upper of the two middle values: in a
                // corner the 3 x 3 box has four cells, and index 2 is used.
                const double m = vals[vals.size() / 2];
                // Only the luminance is replaced by the median; the chroma comes from the centre
                // pixel, so the pixel largely keeps its own colour.
                const double cb = 0.5 * s[2] - 0.1687 * s[0] - 0.3313 * s[1];
                const double cr = 0.5 * s[0] - 0.4187 * s[1] - 0.0813 * s[2];
                const double rgb[3] = {clamp16(m + 1.402 * cr), clamp16(m - 0.34414 * cb - 0.71414 * cr),
                                       clamp16(m + 1.772 * cb)};
                for (int ch = 0; ch < 3; ++ch)
                    expect[(y * w + x) * 3 + ch] = uint16_t(int(s[ch] * (1 - c.opacity) + c.opacity * rgb[ch]));
            }
        EXPECT_EQ(img.pixels(), expect) << "shape " << c.shape;
    }
}

TEST(filters, MedianRemovesAGreyImpulseAndRespectsItsThreshold)
{
    const int w = 7, h = 7;
    image_t in(w * h * 3, 20000);
    for (int c = 0; c < 3; ++c)
        in[(3 * w + 3) * 3 + c] = 60000;
    testImage strict(w, h, in);
    ASSERT_TRUE(medianFilterImage(strict.p, 1.0, 1.0, 0, 2)); // the deviation never exceeds 1
    EXPECT_EQ(strict.pixels(), in);
    testImage img(w, h, in);
    // The impulse differs from its neighbours by 40000 / 65535, about 0.61, and is replaced. A
    // pixel beside it sees a mean of 25000, a deviation of about 0.076, and stays below the
    // threshold of 0.1.
    ASSERT_TRUE(medianFilterImage(img.p, 1.0, 0.1, 0, 2));
    const image_t out = img.pixels();
    for (int c = 0; c < 3; ++c) // grey stays grey, up to the rounding of the colour matrix
        EXPECT_NEAR(out[(3 * w + 3) * 3 + c], 20000, 2);
}

TEST(filters, BilateralMatchesAPlainLoop)
{
    const int w = 16, h = 12;
    const image_t in = noise(w, h, 3);
    const double opacity = 0.5, sigmaL = 1.0, threshold = 0.5, sigmaC = 2.0;
    testImage img(w, h, in);
    ASSERT_TRUE(bilateralFilterImage(img.p, opacity, sigmaL, threshold, sigmaC, 5));
    const int rL = 4, rC = 7, r = std::max(rL, rC); // sigma 1 and 2 cut off at 4 and 7
    const std::vector<double> gL = gaussWeights(sigmaL, rL), gC = gaussWeights(sigmaC, rC);
    // One direction of the filter. The column pass works on the finished, truncated output of the
    // row pass, so the order of the two calls below matters.
    auto pass = [&](const image_t &src, bool rows) {
        image_t dst(src.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t *c = &src[(y * w + x) * 3];
                const double yc = lum(c);
                double wl = 0, wc = 0, sy = 0, scb = 0, scr = 0;
                for (int k = -r; k <= r; ++k) {
                    const int nx = rows ? x - k : x, ny = rows ? y : y - k;
                    if (nx < 0 || nx >= w || ny < 0 || ny >= h)
                        continue;
                    const uint16_t *n = &src[(ny * w + nx) * 3];
                    const double d = std::fabs(lum(n) - yc);
                    // Squared luminance difference scaled to 0..65535. A difference of 6553 gives
                    // 655, which weights chroma by about 0.61 and, with threshold 0.5, luminance
                    // by about 0.14; luminance edges are therefore kept more strictly.
                    const int idx = int(d * d / 65535);
                    const double kl = std::abs(k) <= rL ? gL[std::abs(k)] : 0.0;
                    const double kc = std::abs(k) <= rC ? gC[std::abs(k)] : 0.0;
                    const double a = kl * std::exp(-50.0 * idx / (65535 * threshold * threshold));
                    const double b = kc * std::exp(-50.0 * idx / 65535);
                    // Luminance and chroma have separate weights and separate sums. The centre tap
                    // contributes 1 to both, so neither division below can be by zero.
                    wl += a;
                    wc += b;
                    sy += a * lum(n);
                    scb += b * (0.5 * n[2] - 0.1687 * n[0] - 0.3313 * n[1]);
                    scr += b * (0.5 * n[0] - 0.4187 * n[1] - 0.0813 * n[2]);
                }
                const double yy = sy / wl, cb = scb / wc, cr = scr / wc;
                const double rgb[3] = {clamp16(yy + 1.402 * cr), clamp16(yy - 0.34414 * cb - 0.71414 * cr),
                                       clamp16(yy + 1.772 * cb)};
                // Opacity is applied in each pass, so at 0.5 the original sample keeps a direct
                // share of only a quarter after both.
                for (int ch = 0; ch < 3; ++ch)
                    dst[(y * w + x) * 3 + ch] = uint16_t(int(c[ch] * (1 - opacity) + opacity * rgb[ch]));
            }
        return dst;
    };
    // Kernel taps beyond each cut-off are not zero in the filter (the wider radius applies to both
    // kernels), so the narrower kernel keeps tiny undivided tails: allow a little.
    const image_t expect = pass(pass(in, true), false);
    EXPECT_LE(maxDifference(img.pixels(), expect), 2);
}

TEST(filters, SampleTargetBalance)
{
    const int w = 8, h = 6;
    const image_t in = noise(w, h, 9);
    postProcessValues_t black; // all swatches black: every step skipped
    testImage untouched(w, h, in);
    ASSERT_TRUE(sampleTargetBalanceImage(untouched.p, black, 2));
    EXPECT_EQ(untouched.pixels(), in);

    postProcessValues_t v;
    v.balanceOpacity = 0.8;
    // One row per tonal range: the first acts mostly on dark pixels, the second on middle ones,
    // the third on bright ones. The 0.0 in the first target row makes the blue channel skip that
    // step.
    const double sample[3][3] = {{0.1, 0.12, 0.08}, {0.5, 0.45, 0.4}, {0.4, 0.85, 0.9}};
    const double target[3][3] = {{0.12, 0.1, 0.0}, {0.45, 0.5, 0.42}, {0.8, 0.9, 0.95}};
    std::copy(&sample[0][0], &sample[0][0] + 9, &v.balanceSample[0][0]);
    std::copy(&target[0][0], &target[0][0] + 9, &v.balanceTarget[0][0]);
    testImage img(w, h, in);
    ASSERT_TRUE(sampleTargetBalanceImage(img.p, v, 3));
    image_t expect(in);
    for (int p = 0; p < w * h; ++p) {
        const uint16_t *s = &in[p * 3];
        // Luminance is taken once from the unmodified pixel, with weights other than those of
        // lum(), and steers all three steps even after x has changed.
        const double l = (0.3086 * s[0] + 0.6094 * s[1] + 0.082 * s[2]) / 65535;
        for (int c = 0; c < 3; ++c) {
            double x = s[c] / 65535.0;
            // The weight (1 - l)^2 is 1 for black and 0 for white. At full weight the red channel
            // is scaled by 0.12 / 0.1 = 1.2.
            if (sample[0][c] != 0 && target[0][c] != 0)
                x += x * (1 - l) * (1 - l) * (target[0][c] / sample[0][c] - 1);
            if (sample[1][c] != 0 && target[1][c] != 0) {
                // g is 0 at l = 0.5 and 1 at both ends, so this step acts fully on mid-tones and
                // not at all on black or white.
                const double g = (2 * l - 1) * (2 * l - 1);
                x = x * g + x * (1 - g) * target[1][c] / (sample[1][c] + 0.01);
            }
            if (sample[2][c] != 0 && target[2][c] != 0)
                x = x * (1 - l * l) + x * l * l * target[2][c] / (sample[2][c] + 0.01);
            // The sum is capped at 1 before scaling, because the steps can push x above full range
            // and the value would no longer fit 16 bits.
            expect[p * 3 + c] = uint16_t(int(s[c] * 0.2 + 0.8 * std::min(x, 1.0) * 65535));
        }
    }
    EXPECT_LE(maxDifference(img.pixels(), expect), 1);
}

// A flat picture has no edge to blur, sharpen or smooth: every filter leaves it as it is, at the
// ends of the range as well as between them (rounding must never make a flat area one step
// darker). The bilateral filter works through luminance and chroma, whose round trip is exact
// only for grey; the median at threshold 0 compares the centre's luminance with its neighbours'
// truncated ones, which differ for a colour whose luminance is not whole.
TEST(filters, FlatPicturesStayFlat)
{
    // Smaller than the radius of 55 that the half blur's sigma of 20 gives, so that kernel is cut
    // off at the borders for every pixel and flatness rests on the normalisation.
    const int w = 40, h = 30;
    const struct {
        uint16_t r, g, b;
    } levels[] = {{0, 0, 0},
                  {1, 1, 1},
                  {30000, 30000, 30000},
                  {31000, 31000, 31000},
                  {65534, 65534, 65534},
                  {65535, 65535, 65535},
                  {65535, 30000, 0},
                  {12345, 54321, 777}};
    struct filter_t {
        const char *name;
        bool greyOnly;
        std::function<bool(pyramid &)> run;
    };
    // The last lambda captures this by reference, so it has to outlive the filter table.
    postProcessValues_t defaults;
    const filter_t filters[] = {
        {"blur", false, [](pyramid &p) { return gaussianBlurImage(p, 1.0, 5.0, 3); }},
        {"half blur", false, [](pyramid &p) { return gaussianBlurImage(p, 0.5, 20.0, 4); }},
        {"unsharp, threshold 0", false, [](pyramid &p) { return sharpenImage(p, 2.0, 6.0, 0.0, 3); }},
        {"unsharp, threshold 0.02", false, [](pyramid &p) { return sharpenImage(p, 1.0, 2.0, 0.02, 2); }},
        {"median box, threshold 0", true, [](pyramid &p) { return medianFilterImage(p, 1.0, 0.0, 2, 3); }},
        {"median cross", false, [](pyramid &p) { return medianFilterImage(p, 0.5, 0.1, 11, 2); }},
        {"bilateral", true, [](pyramid &p) { return bilateralFilterImage(p, 1.0, 1.0, 0.5, 3.0, 3); }},
        {"balance at its defaults", false, [&](pyramid &p) { return sampleTargetBalanceImage(p, defaults, 2); }},
    };
    for (const auto &level : levels) {
        image_t flat(size_t(w) * h * 3);
        for (size_t i = 0; i < flat.size(); i += 3) {
            flat[i] = level.r;
            flat[i + 1] = level.g;
            flat[i + 2] = level.b;
        }
        const bool grey = level.r == level.g && level.g == level.b;
        for (const filter_t &f : filters) {
            if (f.greyOnly && !grey)
                continue;
            testImage img(w, h, flat);
            ASSERT_TRUE(f.run(img.p)) << f.name;
            EXPECT_EQ(maxDifference(img.pixels(), flat), 0)
                << f.name << " on " << level.r << "/" << level.g << "/" << level.b;
        }
    }
}

TEST(filters, BandDivisionDoesNotChangeTheResult)
{
    // 5 columns: with 8 bands every column of the column passes lands in the last band.
    const struct {
        // None of 31, 33 and 20 is a multiple of 8, so the eight bands cannot all be the same
        // size.
        int w, h;
    } sizes[] = {{5, 31}, {33, 20}};
    const std::function<bool(pyramid &, int)> filters[] = {
        [](pyramid &p, int n) { return gaussianBlurImage(p, 0.7, 2.0, n); },
        [](pyramid &p, int n) { return sharpenImage(p, 1.2, 1.0, 0.01, n); },
        [](pyramid &p, int n) { return medianFilterImage(p, 0.9, 0.01, 10, n); },
        [](pyramid &p, int n) { return bilateralFilterImage(p, 0.8, 1.0, 0.5, 3.0, n); },
        [](pyramid &p, int n) {
            postProcessValues_t v;
            // Only red in the bright range gets a sample and target; the other swatches stay black
            // and their steps are skipped.
            v.balanceSample[2][0] = 0.5;
            v.balanceTarget[2][0] = 0.9;
            return sampleTargetBalanceImage(p, v, n);
        },
    };
    for (const auto &s : sizes) {
        const image_t in = noise(s.w, s.h, 21);
        for (size_t f = 0; f < std::size(filters); ++f) {
            testImage one(s.w, s.h, in), eight(s.w, s.h, in);
            ASSERT_TRUE(filters[f](one.p, 1));
            ASSERT_TRUE(filters[f](eight.p, 8));
            EXPECT_EQ(one.pixels(), eight.pixels()) << "filter " << f << " at " << s.w << "x" << s.h;
            // Guards the comparison above: a filter that did nothing would give equal results for
            // one and eight bands.
            EXPECT_NE(one.pixels(), in) << "filter " << f << " changed nothing";
        }
    }
}

TEST(filters, EmptyOrForeignImagesAreRefusedUntouched)
{
    testImage empty(0, 0, {});
    EXPECT_FALSE(gaussianBlurImage(empty.p, 1, 1, 4));
    EXPECT_FALSE(sharpenImage(empty.p, 1, 1, 0, 4));
    EXPECT_FALSE(medianFilterImage(empty.p, 1, 0, 0, 4));
    EXPECT_FALSE(bilateralFilterImage(empty.p, 1, 1, 0.5, 1, 4));
    // With all swatches black the balance reports success on an empty pyramid, unlike the four
    // filters above, yet it must still refuse the one-channel image below.
    EXPECT_TRUE(sampleTargetBalanceImage(empty.p, postProcessValues_t(), 4));

    pyramid grey; // an 8-bit one-channel image is not the result image
    grey.init();
    ASSERT_TRUE(grey.makePyramid(4, 4, 1, 1, 1));
    std::fill(grey.levels[0].ucData, grey.levels[0].ucData + 16, uint8_t(99));
    EXPECT_FALSE(gaussianBlurImage(grey, 1, 1, 2));
    EXPECT_FALSE(sampleTargetBalanceImage(grey, postProcessValues_t(), 2));
    // A refusal has to come before the first write, so all 16 bytes must still hold their fill
    // value.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(grey.levels[0].ucData[i], 99);
    grey.release();
}
