// Local-contrast preparation: radii and level rules, the local-rank histogram band against a
// brute-force count over the circular window, the denoise and the mask step, stops and reruns.
#include "engine/tonemap/localContrast.h"
#include "engine/batch/batchTask.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/image/projectRun.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{

// Gives the lower reach a of the ramp that ranks other samples against v; bruteRank lets the upper
// reach be a / 2. The reach narrows towards the top of the 0..2047 scale but never drops below 40,
// so the ramp keeps a width even at v = 2047, where the product is 0.
int halfWidthOf(int v, bool weighted)
{
    if (weighted)
        return v < 1639 ? 80 : std::max(40, int((2047 - v) * 0.19559902200489));
    // For v = 1000, c is 200 and is returned as it is. For v = 1700, c is held at 320 and (2047 -
    // 1700) * 320 * 0.002445 = 271.5 gives 271.
    const int c = std::clamp(int(0.2 * v), 80, 320);
    return v <= 1638 ? c : std::max(40, int((2047 - v) * c * 0.0024449877750611247));
}

// Weight of a sample whose value lies d away from the centre pixel's. Distances up to 61 (61 /
// 2047 < 0.03) count the full 30, then a Gaussian falls off: d = 200 gives 6. The floor of 1 keeps
// the sum of weights above zero for any window that holds a sample.
int weightOf(int d)
{
    const double x = d / 2047.0;
    return x < 0.03 ? 30 : std::max(1, int(30.0 * std::exp(-333.33333333333337 * (x - 0.03) * (x - 0.03))));
}

// One pyramid level, stored row by row without padding. Values must stay within 0..2047, since
// they index a histogram of 2048 bins directly.
struct level_t {
    std::vector<uint16_t> data;
    int w, h;
};

// The textbook rank: every sample of the circular window of each level counted bin by bin.
uint16_t bruteRank(const std::vector<level_t> &levels, int W, int g, int y, int v, int radius, bool panorama,
                   bool weighted)
{
    const int a = halfWidthOf(v, weighted);
    // The ramp runs from l, where a sample counts in full as darker, up to k, where it counts
    // nothing. Both ends are held inside the value scale, so near 0 and 2047 the ramp is cut short
    // on one side.
    const int k = std::min(v + a / 2, 2047), l = std::max(v - a, 0);
    double num = 0, den = 0, lw = 1;
    (void)W;
    for (size_t li = 0; li < levels.size(); ++li) {
        const level_t &L = levels[li];
        const int scale = 1 << li;
        // Halving rounds sizes down, so the last odd column has no partner below: in a 41 wide
        // image column 40 maps to 20, while level 1 is only 20 wide and ends at 19.
        const int cx = std::min(g / scale, L.w - 1), cy = std::min(y / scale, L.h - 1);
        std::vector<double> hist(2048, 0.0);
        double m = 0;
        // The radius is the same number of samples on every level, so each coarser level looks at
        // a window twice as wide in full-size pixels.
        for (int j = -radius; j <= radius; ++j) {
            int c = cx + j;
            // Columns wrap round in a panorama and are dropped otherwise; rows are clipped in both
            // modes. The second modulo brings negatives back into range: -3 in a width of 10 gives
            // -3 + 10 = 7.
            if (panorama)
                c = ((c % L.w) + L.w) % L.w;
            else if (c < 0 || c >= L.w)
                continue;
            // Half height of the circle at column offset j. The tiny addend keeps a root that
            // should be whole from being floored to the integer below.
            const int e = int(std::floor(std::sqrt(double(radius * radius - j * j)) + 1e-9));
            for (int r = std::max(0, cy - e); r <= std::min(L.h - 1, cy + e); ++r) {
                hist[L.data[size_t(r * L.w + c)]] += 1;
                m += 1;
            }
        }
        // A coarser level counts only as far as its window resembles the centre pixel. The share
        // of samples outside a range of whole 16-wide bins around v is measured; for v = 1000 the
        // bins 54 to 70 cover the values 864 to 1135.
        if (li > 0) {
            const int lo = std::max((v - 128) / 16, 0), hi = std::min((v + 143) / 16, 128);
            double inside = 0;
            for (int b = lo * 16; b < hi * 16; ++b)
                inside += hist[size_t(b)];
            // Up to 2 % outside costs nothing and 12 % or more shuts the level out, with a smooth
            // step between: 7 % gives x = 0.5 and halves the weight. The weight multiplies on from
            // level to level, so a coarser level never counts more than the one before it.
            const double x = std::clamp(((m - inside) / m - 0.02) * 10.0, 0.0, 1.0);
            lw *= 1 - x * x * (3 - 2 * x);
            // From here on every further level would weigh less than a thousandth, so this level
            // and the rest are left out of both sums.
            if (lw < 0.001)
                break;
        }
        double h = 0, t = 0;
        for (int b = 0; b < 2048; ++b) {
            const double w = weighted ? weightOf(std::abs(v - b)) : 1.0;
            // Share by which bin b counts as darker than v: 1 below l, falling linearly to 0 at k.
            // Summed against all the weights, it makes the result a soft rank instead of a hard
            // count of smaller samples.
            const double rho = b < l ? 1.0 : b < k ? 1.0 - double(b - l) / (k - l) : 0.0;
            h += hist[size_t(b)] * w * rho;
            t += hist[size_t(b)] * w;
        }
        // Dividing by the sample count m puts levels on one footing, so a window clipped at an
        // edge isn't outvoted by a full one. Level 0 enters with weight 1, which keeps den above
        // zero.
        num += h * lw / m;
        den += t * lw / m;
    }
    return uint16_t(std::clamp(num / den * 65535.0, 0.0, 65535.0));
}

// Sets up one band covering all columns of the image. The band holds plain pointers into levels
// and out, so both must outlive it and must not be resized while it is in use.
_localContrast_threadParams_t bandOver(const std::vector<level_t> &levels, std::vector<uint16_t> &out, int radius,
                                       bool panorama, bool weighted)
{
    _localContrast_threadParams_t b;
    b.width = levels[0].w;
    b.height = levels[0].h;
    b.first = 0;
    b.end = b.width;
    b.input = levels[0].data.data();
    b.output = out.data();
    b.radius = radius;
    b.panoramaMode = panorama;
    // A weighted run takes the multi-level road even when it has a single level.
    b.multiLevel = levels.size() > 1 || weighted;
    b.weighted = weighted;
    for (size_t l = 0; l < levels.size(); ++l) {
        b.levelData[l] = levels[l].data.data();
        b.levelWidth[l] = levels[l].w;
        b.levelHeight[l] = levels[l].h;
    }
    b.levelCount = int(levels.size());
    return b;
}

// Adds nothing to its base; it gives the tests that need a whole project a suite name of their
// own.
class localContrastTest : public tmProjectFixture
{
};

} // namespace

TEST(localContrastRulesTest, RadiiAndLevels)
{
    const localContrastRadii_t big = localContrastRadii(4000, 3000);
    EXPECT_EQ(big.medium, 352);
    EXPECT_EQ(big.small, 60);
    EXPECT_EQ(big.large, 1070);
    // The small radius is 8 for this image and for the 40 x 30 one below, so it stops shrinking
    // with the image, while the medium and large radii still go down.
    const localContrastRadii_t little = localContrastRadii(300, 200);
    EXPECT_EQ(little.medium, 22);
    EXPECT_EQ(little.small, 8);
    EXPECT_EQ(little.large, 70);
    const localContrastRadii_t tiny = localContrastRadii(40, 30);
    EXPECT_EQ(tiny.medium, 10);
    EXPECT_EQ(tiny.small, 8);
    EXPECT_EQ(tiny.large, 20);

    struct row_t {
        int w, h, levels, limit, want;
    };
    // The three rows for 2000 x 1500 show two of the bounds on the chosen level: a limit of 2
    // turns 3 into 2, and a pyramid of two levels allows no more than its last index, 1. A width
    // or height around 200 stays at level 0.
    const row_t rows[] = {{200, 150, 6, 3, 0},   {255, 400, 6, 3, 0},   {1000, 600, 8, 3, 2},
                          {2000, 1500, 9, 3, 3}, {2000, 1500, 9, 2, 2}, {2000, 1500, 2, 3, 1}};
    for (const row_t &r : rows)
        EXPECT_EQ(localContrastLevel(r.w, r.h, r.levels, r.limit), r.want) << r.w << "x" << r.h;
}

TEST(localContrastBandTest, UniformAndBlackImages)
{
    // In a uniform window all samples fall into the one bin v, so weights and level shares cancel
    // out and the rank is the ramp's height at v itself, in the weighted and the plain case alike.
    for (bool weighted : {false, true})
        for (int v : {0, 200, 1000, 1700, 2040}) {
            std::vector<level_t> levels{{std::vector<uint16_t>(30 * 20, uint16_t(v)), 30, 20}};
            if (weighted)
                levels.push_back({std::vector<uint16_t>(15 * 10, uint16_t(v)), 15, 10});
            // Filled with 1, which none of the wanted values equals, so a pixel the band leaves
            // unwritten is found.
            std::vector<uint16_t> out(30 * 20, 1);
            auto b = bandOver(levels, out, 6, false, weighted);
            localContrast_thread(&b);
            const int a = halfWidthOf(v, weighted);
            const int k = std::min(v + a / 2, 2047), l = std::max(v - a, 0);
            const double rho = v < l ? 1.0 : 1.0 - double(v - l) / (k - l);
            const uint16_t want = uint16_t(rho * 65535.0);
            if (v == 0) {
                EXPECT_EQ(want, 65535);
            }
            // With neither end of the ramp cut off and a even, the ramp is 1.5 a long and v sits a
            // above its start, leaving 1/3: for v = 1000, l = 800, k = 1100 and 65535 / 3 = 21845.
            // At v = 2040 the upper end is held at 2047 and the rule doesn't apply.
            if (v >= a && a % 2 == 0 && v + a / 2 <= 2047) {
                EXPECT_EQ(want, 21845) << v;
            }
            for (uint16_t o : out)
                ASSERT_EQ(o, want) << "v " << v << (weighted ? " weighted" : "");
        }
}

TEST(localContrastBandTest, MatchesBruteForceWindowCount)
{
    const int W = 41, H = 29;
    // A fixed seed gives the same images at each run, so a failure can be repeated.
    lcg_t r(3);
    // Rough: samples spread far within every window, so the coarser levels weigh little. Smooth: a
    // gentle ramp with a little noise across a multiple of 256, each window narrow, so that every
    // level counts.
    level_t rough{std::vector<uint16_t>(W * H), W, H}, smooth{std::vector<uint16_t>(W * H), W, H};
    // The upper bound keeps samples inside the 2048 bins that both ways of counting use.
    for (auto &v : rough.data)
        v = uint16_t(std::min(2047.0, 400 + 1200 * r.next() * r.next() + 300 * r.next()));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            smooth.data[size_t(y * W + x)] = uint16_t(900 + 5 * x + 2 * y + 20 * r.next());
    struct row_t {
        bool panorama, weighted;
        int levels, radius;
    };
    // Four levels: the coarser ones keep running sums and share a window among several pixels.
    const row_t rows[] = {{false, false, 1, 7}, {true, false, 1, 7}, {false, true, 1, 5}, {true, true, 2, 10},
                          {false, true, 2, 10}, {true, true, 4, 40}, {false, true, 4, 48}};
    // Whole image as one band, and split into bands of odd widths that cut coarse-level columns
    // apart and leave windows wrapping or clipped at the band's own sides.
    const int cuts[] = {0, 3, 4, 17, 30, W};
    for (const level_t *image : {&rough, &smooth}) {
        const level_t &l0 = *image;
        // Each coarser level takes every other sample of the one above it.
        std::vector<level_t> pyramid{l0};
        // The sizes go 41 x 29, 20 x 14, 10 x 7, 5 x 3. The reference named up points into the
        // vector and must not be used after the push_back, which may move the elements.
        for (int l = 1; l < 4; ++l) {
            const level_t &up = pyramid.back();
            level_t down{std::vector<uint16_t>((up.w / 2) * (up.h / 2)), up.w / 2, up.h / 2};
            for (int y = 0; y < down.h; ++y)
                for (int x = 0; x < down.w; ++x)
                    down.data[size_t(y * down.w + x)] = up.data[size_t(2 * y * up.w + 2 * x)];
            pyramid.push_back(down);
        }
        for (bool split : {false, true})
            for (const row_t &row : rows) {
                const std::vector<level_t> levels(pyramid.begin(), pyramid.begin() + row.levels);
                std::vector<uint16_t> out(W * H, 0);
                auto b = bandOver(levels, out, row.radius, row.panorama, row.weighted);
                if (!split)
                    localContrast_thread(&b);
                else
                    for (size_t k = 0; k + 1 < std::size(cuts); ++k) {
                        // Only the column range changes between calls. All bands write into the
                        // same full-size output, so together they must cover each column once.
                        b.first = cuts[k];
                        b.end = cuts[k + 1];
                        localContrast_thread(&b);
                    }
                // The band takes its radius in full-size pixels, while the brute-force count needs
                // it in samples of the coarsest level: 48 with four levels becomes 48 >> 3 = 6.
                // With two or more levels it may not go below 5.
                const int radius = std::max(row.radius >> (levels.size() - 1), levels.size() >= 2 ? 5 : 1);
                int worst = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int want =
                            bruteRank(levels, W, x, y, l0.data[size_t(y * W + x)], radius, row.panorama, row.weighted);
                        // Both sides are ints, so a difference below zero doesn't wrap round. One
                        // step out of 65535 is allowed for rounding.
                        worst = std::max(worst, std::abs(want - int(out[size_t(y * W + x)])));
                    }
                EXPECT_LE(worst, 1) << (image == &smooth ? "smooth" : "rough") << " split " << split << " panorama "
                                    << row.panorama << " weighted " << row.weighted << " levels " << levels.size();
            }
    }
}

// The noise an HDR step applied becomes the run's local-contrast noise, as the options panel holds
// it: the strength is the square root of the wavelet threshold x 131.072, both on a grid of two
// decimals within 0..1. A run that names its own keeps it.
TEST(localContrastNoiseTest, TheHdrStepsNoiseBecomesTheRunsUnlessTheRunNamesItsOwn)
{
    struct noiseCase_t {
        const char *what;
        bool own;
        double threshold, softness;
        double strength, softnessTaken;
    };
    const noiseCase_t cases[] = {
        {"no noise filter ran", false, 0.0, 0.0, 0.0, 0.0},
        {"a filtered merge", false, 0.0015, 0.333, 0.44, 0.33}, // sqrt(0.196608) = 0.4434
        {"a threshold past the slider's end", false, 0.02, 0.5, 1.0, 0.5},
        {"a batch task's own values", true, 0.0015, 0.333, 0.6, 0.7},
    };
    for (const noiseCase_t &c : cases) {
        projectRun_t run;
        // Strength and softness start at 0.6 and 0.7, which no taken case expects. The first case
        // thus proves that a zero threshold overwrites the old values, and the last that a run's
        // own values survive.
        run.ownLocalContrastNoise = c.own;
        run.localContrastNoiseStrength = 0.6;
        run.localContrastNoiseSoftness = 0.7;
        takeMergeNoiseIntoMask(run, c.threshold, c.softness);
        EXPECT_DOUBLE_EQ(run.localContrastNoiseStrength, c.strength) << c.what;
        EXPECT_DOUBLE_EQ(run.localContrastNoiseSoftness, c.softnessTaken) << c.what;
    }
}

TEST(denoiseLuminanceTest, StrengthZeroSmallSidesAndHighlights)
{
    lcg_t r(9);
    std::vector<uint16_t> plane(64 * 48);
    for (auto &v : plane)
        v = uint16_t(30000 + 300 * r.next()); // noise near the threshold
    const auto before = plane;
    // Strength 0 must give back the plane bit for bit, not merely a close one.
    denoiseLuminance16(plane.data(), 64, 48, 0.0, 0.2, 4);
    EXPECT_EQ(plane, before);

    // noise is reduced and the mean kept
    denoiseLuminance16(plane.data(), 64, 48, 1.0, 0.2, 4);
    // The sum of steps between neighbouring samples measures the noise; it must fall by at least
    // 30 %, while the mean may move by 1 % at most. Both sums skip sample 0, so they stay
    // comparable.
    double dBefore = 0, dAfter = 0, mBefore = 0, mAfter = 0;
    for (size_t i = 1; i < plane.size(); ++i) {
        dBefore += std::abs(int(before[i]) - int(before[i - 1]));
        dAfter += std::abs(int(plane[i]) - int(plane[i - 1]));
        mBefore += before[i];
        mAfter += plane[i];
    }
    EXPECT_LT(dAfter, dBefore * 0.7);
    EXPECT_NEAR(mAfter / mBefore, 1.0, 0.01);

    // a white field with black specks: no white sample may wrap round to black
    std::vector<uint16_t> white(64 * 48, 65535);
    for (size_t i = 0; i < white.size(); i += 37)
        white[i] = 0;
    denoiseLuminance16(white.data(), 64, 48, 1.0, 1.0, 3);
    for (size_t i = 0; i < white.size(); ++i) {
        // The specks and their left and right neighbours may well turn darker and are left out.
        // Elsewhere the bound can be loose, because a white sample that wrapped past 65535 would
        // land near 0.
        if (i % 37 != 0 && (i + 1) % 37 != 0 && i % 37 != 1) {
            ASSERT_GT(white[i], 20000) << i;
        }
    }

    // sides far below the largest step (16): reflected, in range, no reads outside
    for (auto size : {std::pair{1, 1}, std::pair{3, 2}, std::pair{2, 17}, std::pair{31, 1}}) {
        std::vector<uint16_t> small(size_t(size.first * size.second));
        for (auto &v : small)
            v = uint16_t(65535 * r.next());
        denoiseLuminance16(small.data(), size.first, size.second, 1.0, 0.5, 2);
    }
}

// The textbook denoise: five levels of a 1-2-1 filter with doubling steps along rows, then
// columns, on 32-bit planes in double arithmetic; each level's soft-thresholded difference summed.
std::vector<uint16_t> textbookDenoise(const std::vector<uint16_t> &in, int W, int H, double strength, double softness)
{
    // Reflects an index at both ends without repeating the edge sample, as often as the step
    // needs: with n = 3 the period is 4, so -1 gives 1 and 16 gives 0. A single sample is handled
    // first, as its period would be 0 and the modulo would divide by it.
    auto mirror = [](int i, int n) {
        if (n <= 1)
            return 0;
        const int period = 2 * (n - 1);
        i %= period;
        if (i < 0)
            i += period;
        return i > n - 1 ? period - i : i;
    };
    const size_t n = in.size();
    std::vector<int> level(in.begin(), in.end()), sum(n, 0), rows(n), next(n);
    for (int u = 0; u <= 4; ++u) {
        const int step = 1 << u;
        // Level 0 takes the full strength * 104.8576. Softness 1 keeps that threshold on all five
        // levels, while softness 0 lowers it quickly: at u = 3 the factor is exp(-2.6), leaving
        // about 7.8 at full strength.
        const double threshold =
            strength * 104.8576 * std::exp(-2.6 * (1.0 - softness) * (1.0 - softness) * (std::sqrt(u + 1.0) - 1.0));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int *p = &level[size_t(y * W)];
                rows[size_t(y * W + x)] =
                    int(std::trunc(0.5 * p[x] + 0.25 * (p[mirror(x - step, W)] + p[mirror(x + step, W)])));
            }
        // Runs only when all rows are done, as it reads rows above and below. Each pass cuts to
        // whole numbers, so swapping the two passes could change the last digit and break the
        // exact comparison.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                next[size_t(y * W + x)] =
                    int(std::trunc(0.5 * rows[size_t(y * W + x)] + 0.25 * (rows[size_t(mirror(y - step, H) * W + x)] +
                                                                           rows[size_t(mirror(y + step, H) * W + x)])));
        for (size_t i = 0; i < n; ++i) {
            const double diff = double(level[i]) - next[i];
            // Differences within the threshold are taken as noise and dropped; larger ones move
            // towards zero by the threshold, so 300 against 104.8576 leaves 195 after truncation.
            const double d = diff < -threshold ? diff + threshold : diff > threshold ? diff - threshold : 0.0;
            sum[i] += int(std::trunc(d));
        }
        level = next;
    }
    std::vector<uint16_t> out(n);
    // What remains of the smoothed plane is added to the kept details. With a threshold of 0 the
    // differences would cancel out level by level and give the input back. Shrunken details can
    // push a sum outside 16 bits, hence the clamp before the cast.
    for (size_t i = 0; i < n; ++i)
        out[i] = uint16_t(std::clamp(sum[i] + level[i], 0, 65535));
    return out;
}

TEST(denoiseLuminanceTest, SameAsTextbookLevels)
{
    // Sizes across the strips of rows a level is made in, sides below the largest step, one band
    // and several; a noisy ramp with hard edges, black and white runs.
    struct row_t {
        int w, h;
        double strength, softness;
        int bands;
    };
    const row_t rows[] = {{150, 131, 0.3, 0.2, 1}, {150, 131, 1.0, 1.0, 3}, {97, 200, 0.6, 0.0, 4},
                          {1, 1, 1.0, 0.5, 2},     {3, 2, 1.0, 0.5, 1},     {2, 17, 0.8, 0.3, 2},
                          {31, 1, 0.5, 0.9, 3},    {33, 65, 0.05, 0.5, 8},  {20, 70, 1.0, 0.0, 2}};
    lcg_t r(17);
    for (const row_t &row : rows) {
        std::vector<uint16_t> plane(size_t(row.w) * size_t(row.h));
        for (size_t i = 0; i < plane.size(); ++i) {
            const int x = int(i % size_t(row.w)), y = int(i / size_t(row.w));
            double v = 20000.0 + 30000.0 * x / std::max(1, row.w) + 6000.0 * (r.next() - 0.5);
            // Patches 9 wide and 7 high alternate black and white from pixel to pixel, the
            // steepest steps a plane can hold, so clamping at both ends comes into play.
            if ((x / 9 + y / 7) % 4 == 0)
                v = (x + y) % 2 ? 65535.0 : 0.0;
            plane[i] = uint16_t(std::clamp(v, 0.0, 65535.0));
        }
        // The reference must be made first, since denoiseLuminance16 overwrites the plane. The
        // match has to be exact, for any number of bands, even with more bands than rows.
        const std::vector<uint16_t> want = textbookDenoise(plane, row.w, row.h, row.strength, row.softness);
        denoiseLuminance16(plane.data(), row.w, row.h, row.strength, row.softness, row.bands);
        EXPECT_TRUE(plane == want) << row.w << "x" << row.h << " strength " << row.strength << " bands " << row.bands;
    }
}

TEST_F(localContrastTest, MaskStepBlackWhiteAndSharpEdge)
{
    processingProject *p = makeImage(160, 120, false);
    ASSERT_NE(p, nullptr);
    float *hdr = p->hdr.hdrImage.levels[0].fData;
    const int64_t n = int64_t(p->width) * p->height;
    std::fill(hdr, hdr + n * 3, 0.0f);
    prepareLocalContrastMask(p);
    // The pointer is taken once and read after each later preparation, so the mask has to be
    // rebuilt in the same buffer.
    const uint16_t *mask = p->images.tmPlanes[maskPlaneIndex].levels[0].usData;
    EXPECT_TRUE(std::all_of(mask, mask + n, [](uint16_t v) { return v == 0; }));

    // Values above full scale must end at 65535 and not wrap.
    std::fill(hdr, hdr + n * 3, 1.5f);
    prepareLocalContrastMask(p);
    EXPECT_TRUE(std::all_of(mask, mask + n, [](uint16_t v) { return v == 65535; }));

    // left half at 10 % of full scale, right half at 90 % (in the plane's 2/3-power units)
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            for (int c = 0; c < 3; ++c)
                hdr[(y * p->width + x) * 3 + c] = float(std::pow(x < p->width / 2 ? 0.1 : 0.9, 1.5));
    prepareLocalContrastMask(p);
    // Looks at the two columns that meet at the edge, 79 and 80. Each must stay within 1 % of its
    // own side, so a filter that smeared the edge would fail here.
    for (int y = 0; y < p->height; y += 7) {
        EXPECT_NEAR(mask[y * p->width + p->width / 2 - 1], 0.1 * 65535, 0.1 * 65535 * 0.01);
        EXPECT_NEAR(mask[y * p->width + p->width / 2], 0.9 * 65535, 0.9 * 65535 * 0.01);
    }
    // The next level has to be filled as well; its first sample lies in the dark half, which isn't
    // black.
    EXPECT_FALSE(p->images.tmPlanes[maskPlaneIndex].levels[1].usData[0] == 0);
}

TEST_F(localContrastTest, SameLocalContrastPlanesWithOneAndEightThreads)
{
    auto run = [this](int threads) {
        // The count is captured by value, because the stored function is called later, from inside
        // the worker.
        setIdealThreadCountFunction([threads] { return threads; });
        processingProject *p = makeImage(300, 260, false);
        std::vector<uint16_t> all;
        // An ASSERT can't be used in a lambda that returns a value, so a failed image comes back
        // as an empty list. The caller checks for that before comparing, since two empty lists
        // would be equal.
        if (!p)
            return all;
        p->run.localContrastNoiseStrength = 0.5;
        toneMappingPreprocessWorker worker(p);
        worker.doIt();
        for (pyramid &plane : p->images.tmPlanes) {
            EXPECT_TRUE(plane.levels[0].valid);
            all.insert(all.end(), plane.levels[0].usData, plane.levels[0].usData + 300 * 260);
            all.insert(all.end(), plane.levels[1].usData, plane.levels[1].usData + 150 * 130);
        }
        return all;
    };
    const auto one = run(1), eight = run(8);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == eight);
}

TEST_F(localContrastTest, JustMicroRebuildsOnlyTheSmallPlane)
{
    processingProject *p = makeImage(200, 150);
    ASSERT_NE(p, nullptr);
    std::vector<uint16_t> before[5];
    for (int k = 0; k < 5; ++k)
        before[k].assign(p->images.tmPlanes[k].levels[0].usData, p->images.tmPlanes[k].levels[0].usData + 200 * 150);
    toneMappingPreprocessWorker worker(p);
    int finished = 0;
    // Without a receiver object the lambda runs directly within the signal's emission, so the
    // count is up to date as soon as the call returns.
    QObject::connect(&worker, &toneMappingPreprocessWorker::finished, [&] { ++finished; });
    worker.regenerateJustMicro();
    EXPECT_EQ(finished, 1);
    for (int k : {int(maskPlaneIndex), int(lcPlaneMediumIndex), int(lcPlaneLargeIndex)})
        EXPECT_TRUE(std::equal(before[k].begin(), before[k].end(), p->images.tmPlanes[k].levels[0].usData)) << k;
    // The small plane must differ from before, otherwise a call that did nothing would pass the
    // checks above.
    EXPECT_FALSE(std::equal(before[lcPlaneSmallIndex].begin(), before[lcPlaneSmallIndex].end(),
                            p->images.tmPlanes[lcPlaneSmallIndex].levels[0].usData));
}

TEST_F(localContrastTest, StopLeavesLevelZeroInvalidAndLaterPlanesUntouched)
{
    setIdealThreadCountFunction([] { return 2; });
    processingProject *p = makeImage(600, 400);
    ASSERT_NE(p, nullptr);
    std::vector<uint16_t> small(p->images.tmPlanes[lcPlaneSmallIndex].levels[0].usData,
                                p->images.tmPlanes[lcPlaneSmallIndex].levels[0].usData + 600 * 400);
    std::vector<uint16_t> largeLevel1(p->images.tmPlanes[lcPlaneLargeIndex].levels[1].usData,
                                      p->images.tmPlanes[lcPlaneLargeIndex].levels[1].usData + 300 * 200);
    progressCounter = 0;
    std::atomic<bool> done{false};
    roadCancelToken cancel;
    // The three histogram steps count their columns.
    const int64_t columns = 3 * 600;
    runProgress_t progress;
    progress.start(columns);
    const runContext_t run{&cancel, &progress};
    // The watcher spins until about 20 of the 1800 columns are counted. The done flag ends it if
    // localContrast returns sooner, so the join can't hang. No ASSERT may stand between here and
    // the join: leaving the scope with a joinable thread ends the process.
    std::thread watcher([&] {
        // cancel once the first histogram step has done a few columns
        while (!done && progress.fraction() * columns < 20)
            std::this_thread::yield();
        cancel.cancel();
    });
    localContrast(p, false, &run);
    done = true;
    watcher.join();
    // The first step counts 600 columns. If it had completed before the stop, the checks below
    // would no longer speak about a stop inside that step, so the test ends here.
    ASSERT_LT(progress.fraction() * columns, 600) << "the stop came after step 1";
    EXPECT_EQ(progressCounter.load(), 0) << "a run counts into its own progress only";
    EXPECT_FALSE(p->images.tmPlanes[lcPlaneMediumIndex].levels[0].valid);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), p->images.tmPlanes[lcPlaneSmallIndex].levels[0].usData));
    EXPECT_TRUE(
        std::equal(largeLevel1.begin(), largeLevel1.end(), p->images.tmPlanes[lcPlaneLargeIndex].levels[1].usData));
    // These globals belong to the whole process, so they are put back for the tests that follow.
    stopBackgroundWork = false;
    progressCounter = 0;
}

// The mask is filtered with the run's own denoise values (a batch task's, or those the window gave
// its run), whatever the settings store holds; a task that saves nothing tone-mapped passes the
// preparation over and leaves every plane as it was.
TEST_F(localContrastTest, TheRunsDenoiseValuesAndTheTaskWithoutToneMapping)
{
    auto planes = [](processingProject *p) {
        std::vector<uint16_t> all;
        for (pyramid &plane : p->images.tmPlanes)
            all.insert(all.end(), plane.levels[0].usData, plane.levels[0].usData + 240 * 180);
        return all;
    };
    batchTaskItemSettings_t task;
    task.LocalContrastOptions_DenoiseStrength = 0.6;
    task.LocalContrastOptions_DenoiseSoftness = 0.3;
    // Prepares a fresh image with the given values and returns its full-size planes. The image,
    // the softness of 0.3 and the size are the same each time, so two results differ only through
    // the arguments. A batch run takes the task's 0.6 and ignores runStrength.
    auto run = [&](bool batch, double runStrength, double storeStrength, bool noToneMapping) {
        // The store says otherwise: no preparation reads it.
        store->localContrastOptions.noiseStrength = storeStrength;
        store->localContrastOptions.noiseSoftness = 0.9;
        processingProject *p = makeImage(240, 180);
        std::vector<uint16_t> result;
        if (!p)
            return result;
        // The run's record as a batch task's road gives its project, with the task's values, or as
        // the window gives its run the values its options hold.
        p->run = projectRun_t();
        p->run.ownLocalContrastNoise = batch;
        p->run.localContrastNoiseStrength = batch ? task.LocalContrastOptions_DenoiseStrength : runStrength;
        p->run.localContrastNoiseSoftness = 0.3;
        p->standing.planesDropped();
        // Copied after the run's record is replaced and right before the worker starts, so any
        // difference comes from the worker. The finished signal is expected once, even when the
        // work is passed over.
        const std::vector<uint16_t> before = planes(p);
        toneMappingPreprocessWorker worker(p);
        worker.noToneMapping = noToneMapping;
        int finished = 0;
        QObject::connect(&worker, &toneMappingPreprocessWorker::finished, [&] { ++finished; });
        worker.doIt();
        EXPECT_EQ(finished, 1);
        result = planes(p);
        EXPECT_EQ(result == before, noToneMapping) << "batch " << batch << ", no tone mapping " << noToneMapping;
        return result;
    };
    const auto byWindow = run(false, 0.6, 0.0, false);
    ASSERT_FALSE(byWindow.empty());
    EXPECT_TRUE(run(true, 0.0, 0.0, false) == byWindow);
    EXPECT_TRUE(run(false, 0.6, 0.9, false) == byWindow) << "the store's values were read";
    // Shows that strength 0.6 and 0 really give different planes. Without that, the equalities
    // around it would prove nothing about which value was used.
    const auto unfiltered = run(false, 0.0, 0.6, false);
    EXPECT_FALSE(unfiltered == byWindow) << "the denoise changes nothing on this image";
    EXPECT_TRUE(run(false, 0.0, 0.9, false) == unfiltered) << "the store's values were read";
    // The results aren't needed: the lambda itself checks that the planes stayed as they were.
    run(true, 0.6, 0.6, true);
    run(false, 0.6, 0.6, true);
}
