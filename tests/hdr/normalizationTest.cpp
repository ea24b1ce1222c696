// Normalisation of a merged image to 0..1, the tone-mapping start values of its luminance
// histogram, and the single-photo conversion.
#include "engine/hdr/normalization.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/powerTable.h"
#include "tests/hdr/hdrFixture.h"

#include <QSignalSpy>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Checks the path from merged radiance to display range in three stages. Tables of hand-worked
// cases fix the scalar helpers: curve, sample normalisation, histogram bin, rounding guard and
// start values. The band functions are then held against simple loops, partly loops built on those
// same helpers, so a failure in the tables explains later ones. Last, the worker's own steps run
// on a small project, where the image is changed in place and the tone-mapping start values and
// the project's standing are read back afterwards.
class normalizationTest : public hdrFixture
{
};

constexpr float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(normalization, CurvesOfTheMethods)
{
    // True HDR at selectivity 0 is the identity, as is the stack method even at selectivity 2. The
    // two True HDR weights differ by exactly 1 (1.5385 - 0.5385), so 0 and 1 stay where they are.
    // At 0.5 the terms are about 1.0150 - 0.2187 = 0.7963.
    struct row_t {
        int method, selectivity;
        float v, expected;
    } rows[] = {
        {hdrMethodTrueHdr, 0, 0.5f, 0.5f},
        {hdrMethodTrueHdr, 2, 0.0f, 0.0f},
        {hdrMethodTrueHdr, 2, 1.0f, 1.0f},
        {hdrMethodTrueHdr, 1, 0.5f, float(1.5385 * std::pow(0.5, 0.6) - 0.5385 * std::pow(0.5, 1.3))},
        {hdrMethodTrueHdr, 3, 0.25f, float(1.5385 * std::pow(0.25, 0.6) - 0.5385 * std::pow(0.25, 1.3))},
        {hdrMethodSmartMerge, 2, 0.5f, float(std::pow(0.5, 1.35))},
        {hdrMethodStack, 2, 0.5f, 0.5f},
    };
    for (const row_t &r : rows)
        EXPECT_NEAR(normalizationCurve(r.v, r.method, r.selectivity), r.expected, 1e-6)
            << r.method << "/" << r.selectivity << " at " << r.v;
    // The lifted middle: 0.5 becomes about 0.796.
    EXPECT_NEAR(normalizationCurve(0.5f, hdrMethodTrueHdr, 2), 0.796, 0.001);
}

TEST(normalization, SamplesOutsideTheRangeAndNotFinite)
{
    // In range the result is (x - lo) / range, as in (5 - 1) / 8 = 0.5, clamped to 0..1. Not being
    // finite has to be tested on the input, before the clamp: an infinite sample gives 0, while a
    // finite one whose quotient grows huge gives 1.
    struct row_t {
        float x, lo, range, expected;
    } rows[] =
        {
            {5.0f, 1.0f, 8.0f, 0.5f},  {0.0f, 1.0f, 8.0f, 0.0f},     {20.0f, 1.0f, 8.0f, 1.0f},
            {inf, 1.0f, 8.0f, 0.0f},   {-inf, 0.0f, 1.0f, 0.0f},     {notANumber, 0.0f, 1.0f, 0.0f},
            {2.0f, 2.0f, 1e-7f, 0.0f}, // min = max: the range is 1e-7, so every pixel is 0 or 1
            {2.5f, 2.0f, 1e-7f, 1.0f}, {3e38f, -3e38f, 1e-7f, 1.0f}, // the division overflows to infinity
        };
    for (const row_t &r : rows)
        EXPECT_EQ(normalizedSample(r.x, r.lo, r.range), r.expected) << r.x << " in " << r.lo << "+" << r.range;
}

TEST(normalization, HistogramBinsStayInsideTheTable)
{
    // The bin is the value times (bins - 1), cut to an integer: 0.5 * 16383 = 8191.5 gives 8191,
    // and 0.999 * 4095 = 4090.9 gives 4090. Values have to be limited before the conversion,
    // because casting 1e300 or NaN to int is undefined. Positive infinity lands in the last bin
    // here, unlike in normalizedSample, and a table of no bins gives 0.
    struct row_t {
        double value;
        int bins, expected;
    } rows[] = {
        {0.0, 16384, 0},
        {1.0, 16384, 16383},
        {0.5, 16384, 8191},
        {2.0, 16384, 16383},
        {-1.0, 16384, 0},
        {1e300, 4096, 4095},
        {1.0000001, 4096, 4095},
        {0.999, 4096, 4090},
        {-1e300, 4096, 0},
        {std::nan(""), 4096, 0},
        {std::numeric_limits<double>::infinity(), 4096, 4095},
        {0.3, 0, 0},
    };
    for (const row_t &r : rows)
        EXPECT_EQ(histogramBin(r.value, r.bins), r.expected) << r.value << " of " << r.bins;
}

TEST(normalization, BandsNormaliseAndCountLikeOnePlainLoop)
{
    // 1,000 pixels of values over -1..9 with non-finite ones among them, min 0 and max 8.
    const int64_t pixels = 1000;
    std::vector<float> image(size_t(pixels) * 3);
    // 7919 and 1000 share no factor, so each run of 1000 samples takes every step of the range
    // once, in scattered order. Values below 0 and above 8 thus turn up in every band.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = float(-1.0 + 10.0 * double((i * 7919) % 1000) / 1000.0);
    // Samples 30 to 32 are the three channels of pixel 10, which therefore becomes black and
    // counts in bin 0.
    image[30] = notANumber;
    image[31] = inf;
    image[32] = -inf;
    std::vector<int32_t> expectedHistogram(hdrHistogramBins, 0);
    std::vector<float> expected(image.size());
    for (int64_t p = 0; p < pixels; ++p) {
        double v[3];
        for (int c = 0; c < 3; ++c) {
            const float x = image[size_t(p * 3 + c)];
            // The finite test comes before the limits; with limits alone, positive infinity would
            // become 1 instead of 0.
            double n = std::isfinite(x) ? (double(x) - 0.0) / 8.0 : 0.0;
            n = std::min(std::max(n, 0.0), 1.0);
            n = std::pow(n, 1.35);
            v[c] = n;
            expected[size_t(p * 3 + c)] = float(n);
        }
        // Luminance is taken from the curved values, not from the raw ones. The weights add up to
        // 1, so a grey pixel keeps its own value.
        const double l = 0.3086 * v[0] + 0.6094 * v[1] + 0.082 * v[2];
        ++expectedHistogram[size_t(std::min(int(16383 * std::min(l, 1.0)), 16383))];
    }
    // 1000 pixels divide evenly by neither 3 nor 7, so these counts cannot give equal bands. Each
    // count needs a fresh image and an empty histogram, because the function overwrites the
    // samples.
    for (int threads : {1, 3, 7}) {
        std::vector<float> work = image;
        std::vector<int32_t> histogram(hdrHistogramBins, 0);
        ASSERT_TRUE(applyResponseCurveBands(work.data(), pixels, threads, histogram.data(), hdrHistogramBins, 0.0f,
                                            8.0f, hdrMethodSmartMerge, 2));
        for (size_t i = 0; i < work.size(); ++i)
            ASSERT_NEAR(work[i], expected[i], 2e-6) << i << " on " << threads;
        // A moved pixel leaves one bin and enters another, so it counts twice: a limit of 4 allows
        // two such pixels.
        int differences = 0;
        for (int b = 0; b < hdrHistogramBins; ++b)
            differences += std::abs(histogram[size_t(b)] - expectedHistogram[size_t(b)]);
        // Single against double precision may move a pixel that sits on a bin edge by one bin.
        EXPECT_LE(differences, 4) << threads;
        // The sum shows that joining the bands loses no pixel and counts none twice, the
        // non-finite ones included.
        int64_t total = 0;
        for (int32_t count : histogram)
            total += count;
        EXPECT_EQ(total, pixels);
    }
}

TEST(normalization, CurvedSamplesAreTheFloatsOfThePlainPowers)
{
    // A geometric sweep of 300,000 values over 1e-30..1 holds samples whose curve lies next to the
    // midpoint of two floats; every normalised sample must be the float of the std::pow formula.
    const int64_t pixels = 100000;
    std::vector<float> image(size_t(pixels) * 3);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = float(std::pow(10.0, -30.0 * double(i) / double(image.size())));
    image[0] = 0.0f;
    image[1] = 1.0f;
    image[2] = std::nextafter(1.0f, 0.0f);
    struct row_t {
        // Smart merge uses the power 1.35 even at selectivity 0, where True HDR would have no
        // curve at all.
        int method, selectivity;
    } rows[] = {{hdrMethodTrueHdr, 2}, {hdrMethodSmartMerge, 0}};
    for (const row_t &r : rows) {
        std::vector<float> work = image;
        std::vector<int32_t> histogram(hdrHistogramBins, 0);
        // With limits 0 and 1 the normalisation leaves a sample of 0..1 unchanged, so a difference
        // can only come from the curve.
        ASSERT_TRUE(applyResponseCurveBands(work.data(), pixels, 4, histogram.data(), hdrHistogramBins, 0.0f, 1.0f,
                                            r.method, r.selectivity));
        int differences = 0;
        for (size_t i = 0; i < work.size(); ++i) {
            const double x = image[i];
            float expected = r.method == hdrMethodSmartMerge
                                 ? float(std::pow(x, 1.35))
                                 : float(1.5385 * std::pow(x, 0.6) - 0.5385 * std::pow(x, 1.3));
            expected = std::min(std::max(expected, 0.0f), 1.0f);
            // The bits are compared, so an error in the last place counts. The counter rises only
            // on a mismatch, and only the first five are printed, though all are counted.
            if (std::memcmp(&work[i], &expected, sizeof expected) != 0 && ++differences <= 5)
                ADD_FAILURE() << "method " << r.method << ": " << image[i] << " gives " << work[i] << ", not "
                              << expected;
        }
        EXPECT_EQ(differences, 0) << r.method;
    }
}

TEST(normalization, EverySampleIsThePlainCurveOfItsNormalisedValueWhateverItsPlace)
{
    // Samples outside the range, not finite, subnormal, and bands whose sample counts leave a few
    // over after groups of four: each comes out as the plain formula's float, with the same count.
    std::vector<float> image;
    // The 15 values fill the first five pixels. 1e-45f and 1e-38f are both below the smallest
    // normal float.
    const float specials[] = {0.0f,  -0.0f, -1.0f,  1e-45f,     1e-38f,
                              0.5f,  1.0f,  7.999f, 8.0f,       9.0f,
                              1e30f, inf,   -inf,   notANumber, std::nextafter(1.0f, 0.0f)};
    // The squared sine sweeps 0..8.5, so some ordinary samples pass the maximum of 8 as well.
    for (int i = 0; i < 3001; ++i)
        image.push_back(i < int(sizeof specials / sizeof specials[0])
                            ? specials[i]
                            : float(8.5 * std::sin(0.37 * i) * std::sin(0.37 * i)));
    const int64_t pixels = int64_t(image.size() / 3);
    struct row_t {
        int method, selectivity;
    } rows[] = {{hdrMethodTrueHdr, 2}, {hdrMethodTrueHdr, 0}, {hdrMethodSmartMerge, 1}, {hdrMethodStack, 2}};
    for (const row_t &r : rows)
        for (int threads : {1, 5}) {
            std::vector<float> work = image;
            std::vector<int32_t> histogram(hdrHistogramBins, 0);
            ASSERT_TRUE(applyResponseCurveBands(work.data(), pixels, threads, histogram.data(), hdrHistogramBins, 0.0f,
                                                8.0f, r.method, r.selectivity));
            std::vector<int32_t> expectedHistogram(hdrHistogramBins, 0);
            for (int64_t p = 0; p < pixels; ++p) {
                float v[3];
                for (int c = 0; c < 3; ++c) {
                    // The expected value comes from the scalar helpers, so this ties the band loop
                    // to the functions that the tables above check.
                    v[c] = normalizationCurve(normalizedSample(image[size_t(p * 3 + c)], 0.0f, 8.0f), r.method,
                                              r.selectivity);
                    ASSERT_EQ(0, std::memcmp(&work[size_t(p * 3 + c)], &v[c], sizeof(float)))
                        << "method " << r.method << "/" << r.selectivity << ", sample " << p * 3 + c << " ("
                        << image[size_t(p * 3 + c)] << "): " << work[size_t(p * 3 + c)] << " against " << v[c];
                }
                // This sum is in single precision, unlike the double loop of the earlier test,
                // which is why the histograms can be required to match exactly.
                const float luminance = std::min(std::max(0.3086f * v[0] + 0.6094f * v[1] + 0.082f * v[2], 0.0f), 1.0f);
                ++expectedHistogram[size_t(histogramBin(luminance, hdrHistogramBins))];
            }
            EXPECT_TRUE(histogram == expectedHistogram) << r.method << " on " << threads;
        }
    // The last sample of the 3001 is the first of a pixel the bands never see.
    EXPECT_EQ(pixels, 1000);
}

TEST(normalization, TabledPowersAreTrustedOnlyAwayFromFloatMidpoints)
{
    // The tabled powers agree with std::pow on every float of 0..1; what keeps a result near the
    // midpoint of two floats from being rounded the other way is this guard.
    const double one = 1.0, next = double(std::nextafter(1.0f, 2.0f));
    // Floats just above 1 are 2^-23 apart, so the midpoint is 1 + 2^-24, which a double holds
    // exactly.
    const double mid = 0.5 * (one + next);
    // False means that the rounding is not assured, not that a midpoint is near: zero, subnormal
    // and non-finite results get it too. A relative distance of 1e-14 from the midpoint is
    // refused, one of 1e-9 is accepted.
    struct row_t {
        double r;
        bool safe;
    } rows[] = {
        {one, true},
        {0.75, true},
        {mid, false},
        {mid * (1.0 + 1e-14), false},
        {mid * (1.0 - 1e-14), false},
        {mid * (1.0 + 1e-9), true},
        {0.0, false},
        {1e-39, false}, // below the normal floats
        {std::nan(""), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const row_t &r : rows)
        EXPECT_EQ(roundsToFloatSafely(r.r), r.safe) << r.r;
    // The allowed relative error of 2e-15 is a fifth of the 1e-14 distance that the guard refuses
    // above, so a table error of that size cannot carry an accepted result over a midpoint.
    const powerTable cube(3.0);
    for (double x : {1e-100, 0.001, 0.7, 1.0, 1.5, 12345.678})
        EXPECT_NEAR(cube(x) / (x * x * x), 1.0, 2e-15) << x;
    // Arguments the table does not serve give NaN, which the guard above rejects, so they cannot
    // pass for a usable power.
    for (double x : {0.0, -1.0, 4.9e-324, 1e-300, std::nan("")})
        EXPECT_TRUE(std::isnan(cube(x))) << x;
}

TEST(normalization, StartValuesFromTheLuminanceHistogram)
{
    // Each row holds 100 pixels. In "dark" the running count goes from 10 to 90 at bin 2458, so
    // the median and p90 share that bin. Bin 4916 is the first at or above 0.3 (4915 / 16384 is
    // 0.29999). The median is kept within 0.001..0.9: 15000 / 16384 = 0.916 becomes 0.9, and bin 0
    // becomes 0.001. A black image keeps lc at 1 although its p90 is below 0.3.
    struct row_t {
        const char *name;
        std::vector<std::pair<int, int>> counts; // bin, count
        double lc, median;
    } rows[] = {
        // p10 = 164/16384, p90 = 2458/16384: lc falls in steps of 0.01 to 0.84, the first value at
        // which p90^lc reaches 0.2.
        {"dark", {{164, 10}, {2458, 80}, {2459, 10}}, 0.84, 2458 / 16384.0},
        // p90 at 0.3 or above: lc stays 1.
        {"p90 at 0.3", {{164, 10}, {4916, 80}, {4917, 10}}, 1.0, 4916 / 16384.0},
        {"bright median", {{15000, 100}}, 1.0, 0.9},
        {"black", {{0, 100}}, 1.0, 0.001},
    };
    for (const row_t &r : rows) {
        std::vector<int32_t> histogram(hdrHistogramBins, 0);
        for (const auto &c : r.counts)
            histogram[size_t(c.first)] += c.second;
        // Neither result can be -1, so a value left unwritten shows up.
        double lc = -1, median = -1;
        ASSERT_TRUE(evaluateLuminanceHistogram(histogram.data(), 100, &lc, &median)) << r.name;
        EXPECT_NEAR(lc, r.lc, 1e-9) << r.name;
        EXPECT_NEAR(median, r.median, 1e-12) << r.name;
    }
    // The worked case by hand: 0.15^0.85 is below 0.2, 0.15^0.84 is not.
    EXPECT_LT(std::pow(2458 / 16384.0, 0.85), 0.2);
    EXPECT_GE(std::pow(2458 / 16384.0, 0.84), 0.2);
}

TEST(normalization, SinglePhotoSamples)
{
    const uint16_t source[9] = {65535, 32768, 0, 1, 65534, 257, 100, 200, 300};
    float out[9] = {};
    // The counter is shared by the whole program; without the reset, steps from earlier work would
    // add to the one expected below.
    progressCounter = 0;
    LDRenhancementPreprocessBands(source, out, 3, 3, 2);
    // The divisor is 65535, not 65536, so full white becomes exactly 1.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[1], 0.500008, 1e-6);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(out[i], float(source[i] / 65535.0)) << i;
    EXPECT_EQ(progressCounter.load(), 1); // one step of three pixels
}

TEST_F(normalizationTest, PreprocessNormalisesTheMergedImageAndSetsTheStartValues)
{
    makeProject();
    const int width = 32, height = 20;
    // The photo's content does not matter: loading it provides the image buffer, which the ramp
    // then fills.
    ASSERT_TRUE(loadBracket(project.get(), width, height, {flat(width, height, 1000, 0)}));
    float *hdr = project->hdr.hdrImage.levels[0].fData;
    const int64_t pixels = int64_t(width) * height;
    // A ramp from 2 to 10 along each row, grey.
    for (int64_t p = 0; p < pixels; ++p)
        hdr[p * 3] = hdr[p * 3 + 1] = hdr[p * 3 + 2] = float(2.0 + 8.0 * double(p % width) / (width - 1));
    for (bool dontPreprocess : {false, true}) {
        // hdrPreprocess normalises in place, so the ramp is saved here and put back at the end for
        // the second pass.
        std::vector<float> copy(hdr, hdr + pixels * 3);
        // The store says the opposite: the run's settings decide.
        store->generateHdr.dontPreprocess = !dontPreprocess;
        project->tm.lcCorrection = project->tm.hdrMedian = -1;
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack, 3));
        w->settings.histogramEvaluation = !dontPreprocess;
        // No merge runs here, so the limits of the ramp are set by hand. The stack method adds no
        // curve, and column c becomes (2 + 8c/31 - 2) / 8 = c/31. That holds in both passes; the
        // setting only decides where the start values come from.
        w->minHDR = 2.0;
        w->maxHDR = 10.0;
        w->hdrPreprocess();
        for (int64_t p = 0; p < pixels; ++p)
            ASSERT_NEAR(hdr[p * 3], (p % width) / double(width - 1), 1e-6);
        if (dontPreprocess) {
            EXPECT_EQ(project->tm.lcCorrection, 1.0);
            EXPECT_EQ(project->tm.hdrMedian, 0.4);
        } else {
            // 32 columns of equal counts: the 16th column (15 / 31) brings the count to one half.
            EXPECT_EQ(project->tm.lcCorrection, 1.0);
            // 16 of 32 columns are exactly half of the pixels, so reaching one half is enough. The
            // tolerance covers the cut to a bin: 16383 * 15/31 = 7927.3 gives 7927 / 16384 =
            // 0.48383 against 0.48387. lc stays 1 because the 90 % point lies far above 0.3.
            EXPECT_NEAR(project->tm.hdrMedian, 15.0 / 31.0, 0.0002);
        }
        std::copy(copy.begin(), copy.end(), hdr);
    }
}

TEST_F(normalizationTest, SinglePhotoEnhancementMakesTheWorkingImage)
{
    makeProject();
    const int width = 24, height = 16;
    harnessPhoto_t photo = flat(width, height, 0, 0);
    // 977 is odd, so the 1152 samples all differ and a sample written to the wrong place is
    // noticed.
    for (size_t i = 0; i < photo.rgb.size(); ++i)
        photo.rgb[i] = uint16_t((i * 977) % 65536);
    // The unused photo is white and comes first: a step that took photo 0 without looking at its
    // flag would give 1.0 everywhere.
    harnessPhoto_t unused = flat(width, height, 65535, 1);
    unused.used = false;
    ASSERT_TRUE(loadBracket(project.get(), width, height, {unused, photo}));
    // These differ from the fixed 1.0 and 0.4, so the checks below prove that the step sets them.
    project->tm.lcCorrection = 0.5;
    project->tm.hdrMedian = 0.1;
    // The project is marked as merged first, so that the false answers about the HDR result below
    // come from the step and not from a new project.
    project->standing.hdrImageMerged();
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateLDR_function));
    const std::vector<float> out = merged();
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], float(photo.rgb[i] / 65535.0)) << i;
    EXPECT_EQ(project->tm.lcCorrection, 1.0);
    EXPECT_EQ(project->tm.hdrMedian, 0.4);
    EXPECT_TRUE(project->standing.ldrEnhanced());
    EXPECT_FALSE(project->standing.hdrGenerated());
    EXPECT_FALSE(project->standing.hdrResult());
    EXPECT_FALSE(toneMappingBusy.load());

    // Without a used photo nothing is converted and the step says so.
    project->photos[1]->used = false;
    generateHDRworker *w = worker(hdrMethodTrueHdr);
    // The spy has to be connected before the call, since the step emits finished while it runs.
    // The first argument of the signal is the status.
    QSignalSpy spy(w, &generateHDRworker::finished);
    w->generateLDR_function();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_FALSE(w->message.isEmpty());
    // The busy flag has to be cleared on the failing path too, not just after a successful
    // conversion.
    EXPECT_FALSE(toneMappingBusy.load());
    delete w;
}
