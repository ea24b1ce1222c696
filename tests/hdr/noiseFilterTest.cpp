// Noise filtering: thresholds, the wavelet transform on images of any size, the colour space and
// the chroma smoothing, checked against plain loops and synthetic truths.
#include "engine/hdr/noiseFilter.h"
#include "engine/core/runContext.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/imageInfo.h"
#include "engine/image/smoothing.h"
#include "tests/hdr/hdrFixture.h"

#include <cmath>
#include <memory>
#include <random>

namespace
{
class noiseFilterTest : public hdrFixture
{
};

imageInfo_t *photoWith(int iso, bool raw, bool rawNoiseFilter)
{
    auto *photo = new imageInfo_t;
    photo->exif.iso = iso;
    photo->isRaw = raw;
    photo->noiseFiltering = rawNoiseFilter;
    return photo;
}

double meanOf(const std::vector<float> &image, int channel)
{
    double sum = 0.0;
    for (size_t i = size_t(channel); i < image.size(); i += 3)
        sum += image[i];
    return sum / double(image.size() / 3);
}

double deviationOf(const std::vector<float> &image, int channel)
{
    const double mean = meanOf(image, channel);
    double sum = 0.0;
    for (size_t i = size_t(channel); i < image.size(); i += 3)
        sum += (image[i] - mean) * (image[i] - mean);
    return std::sqrt(sum / double(image.size() / 3));
}

std::vector<float> noisyGrey(int width, int height, float level, float noise, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, noise);
    std::vector<float> image(size_t(width) * size_t(height) * 3);
    for (float &v : image)
        v = std::clamp(level + gauss(random), 0.0f, 1.0f);
    return image;
}
} // namespace

TEST(noiseFilter, SoftnessFactorsAndLevelThresholds)
{
    const double factors[10] = {10, 3, 2, 1, 0.85, 0.7, 0.6, 0.52, 0.44, 0.36};
    for (int s = 1; s <= 10; ++s)
        EXPECT_EQ(noiseSoftnessFactor(s), factors[s - 1]) << s;
    EXPECT_EQ(noiseSoftnessFactor(0), 10.0);
    EXPECT_EQ(noiseSoftnessFactor(11), 0.36);
    // Level 0 always 0.8 T; softness 1 leaves level 1 practically unthresholded, softness 10
    // thresholds level 4 at about 0.53 T.
    EXPECT_DOUBLE_EQ(waveletLevelThreshold(1.0, 10.0, 0), 0.8);
    const double t1 = waveletLevelThreshold(1.0, 10.0, 1);
    EXPECT_GT(t1, 1e-47);
    EXPECT_LT(t1, 3e-47);
    EXPECT_NEAR(waveletLevelThreshold(1.0, 0.36, 4), 0.8 * std::exp(-2.6 * 0.36 * 0.36 * (std::sqrt(5.0) - 1.0)), 1e-6);
    EXPECT_NEAR(waveletLevelThreshold(1.0, 0.36, 4), 0.53, 0.005);
}

TEST(noiseFilter, ThresholdsOfTheWorkedCases)
{
    QList<imageInfo_t *> one{photoWith(1000, false, false)};
    QList<imageInfo_t *> two{photoWith(1000, false, false), photoWith(1000, false, false)};
    QList<imageInfo_t *> rawOff{photoWith(200, true, false)};
    QList<imageInfo_t *> rawOn{photoWith(200, true, true)};
    QList<imageInfo_t *> isoZero{photoWith(0, false, false), photoWith(3100, false, false)}; // mean 1600
    QList<imageInfo_t *> iso400{photoWith(400, false, false)};
    struct row_t {
        const char *name;
        int width, height;
        double median;
        int strength;
        bool hdrFile;
        QList<imageInfo_t *> *photos;
        double expected;
    } rows[] = {
        {"ISO 1000", 3000, 2000, 0.5, 2, false, &one, 0.5 * 6.4e-7 * 2000 * 2},
        {"two photos", 3000, 2000, 0.5, 2, false, &two, 0.5 * 6.4e-7 * 2000 * 2 * 5.0 / 6.0},
        {"HDR file ignores photos", 3000, 2000, 0.5, 2, true, &two, 0.5 * 4e-7 * 2000 * 2},
        {"RAW without its filter", 800, 700, 0.3, 3, false, &rawOff, 0.3 * 4e-7 * 700 * 3 * 1.4},
        {"RAW with its filter", 800, 700, 0.3, 3, false, &rawOn, 0.3 * 4e-7 * 700 * 3},
        {"ISO 0 counts as 100", 800, 700, 0.3, 1, false, &isoZero, 0.3 * 7.2e-7 * 700 * 5.0 / 6.0},
        {"ISO 400, small image, dark median", 200, 100, 0.01, 4, false, &iso400, 0.06 * 5.6e-7 * 600 * 4},
    };
    for (const row_t &r : rows)
        EXPECT_NEAR(noiseThreshold(r.width, r.height, r.median, r.strength, r.hdrFile, *r.photos), r.expected,
                    r.expected * 1e-12)
            << r.name;
    for (auto *list : {&one, &two, &rawOff, &rawOn, &isoZero, &iso400})
        qDeleteAll(*list);
}

TEST(noiseFilter, MirroredIndicesReflectAsOftenAsNeeded)
{
    // Reference: reflect at either end until the index is inside.
    auto reference = [](int64_t i, int64_t n) {
        if (n == 1)
            return int64_t(0);
        while (i < 0 || i >= n) {
            if (i < 0)
                i = -i;
            if (i >= n)
                i = 2 * (n - 1) - i;
        }
        return i;
    };
    for (int64_t n : {1, 2, 3, 5, 20, 31, 32, 33})
        for (int64_t i = -100; i <= 100; ++i)
            ASSERT_EQ(mirroredIndex(i, n), reference(i, n)) << i << " of " << n;
}

TEST(noiseFilter, ColourSpaceRoundTripAndClamping)
{
    std::vector<float> image = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.9f, 0.1f, 0.3f};
    const std::vector<float> original = image;
    rgbToYCbCr_thread(image.data(), 0, 4, true);
    // Grey has neutral chroma; Y of white is 1.
    EXPECT_NEAR(image[3], 1.0f, 1e-6);
    EXPECT_NEAR(image[4], 0.5f, 1e-4);
    EXPECT_NEAR(image[5], 0.5f, 1e-4);
    EXPECT_NEAR(image[6 + 0], 0.299 * 0.5 + 0.587 * std::sqrt(0.5) + 0.114 * std::sqrt(0.75), 1e-6);
    yCbCrToRgb_thread(image.data(), 0, 4, true);
    for (size_t i = 0; i < image.size(); ++i)
        EXPECT_NEAR(image[i], original[i], 2e-4) << i;
    // Values outside 0..1 after the conversion are clamped before squaring.
    float outside[6] = {1.3f, 0.5f, 0.5f, -0.2f, 0.5f, 0.5f};
    yCbCrToRgb_thread(outside, 0, 2, true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(outside[c], 1.0f);
        EXPECT_EQ(outside[3 + c], 0.0f);
    }
}

TEST(noiseFilter, WaveletWithoutThresholdGivesBackTheImageAtAnySize)
{
    // The detail levels and the residual add up to the channel again; sides far below twice the
    // largest step (32) read only inside the image.
    for (auto size : {std::pair<int, int>{20, 20}, {7, 3}, {1, 1}, {1, 40}, {33, 2}}) {
        const int width = size.first, height = size.second;
        std::vector<float> image = noisyGrey(width, height, 0.5f, 0.2f, 7);
        const std::vector<float> original = image;
        std::vector<float> p1(size_t(width) * height), p2(size_t(width) * height);
        float *planes[2] = {p1.data(), p2.data()};
        for (int channel = 0; channel < 3; ++channel)
            ASSERT_TRUE(waveletDenoise(image.data(), planes, width, height, channel, 0.0, 1.0, 3));
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_NEAR(image[i], original[i], 1e-5) << width << "x" << height << " at " << i;
    }
}

TEST(noiseFilter, WaveletThresholdRemovesNoiseAndKeepsTheLevel)
{
    const int width = 96, height = 64;
    std::vector<float> image = noisyGrey(width, height, 0.4f, 0.03f, 11);
    const double before = deviationOf(image, 0), mean = meanOf(image, 0);
    std::vector<float> p1(size_t(width) * height), p2(size_t(width) * height);
    float *planes[2] = {p1.data(), p2.data()};
    ASSERT_TRUE(waveletDenoise(image.data(), planes, width, height, 0, 0.1, 1.0, 2));
    EXPECT_LT(deviationOf(image, 0), before * 0.3);
    EXPECT_NEAR(meanOf(image, 0), mean, 0.002);
}

TEST(noiseFilter, WholeFilterProgressColoursAndBlackImages)
{
    const int width = 40, height = 30;
    struct row_t {
        const char *name;
        float level, noise;
        int colors;
    } rows[] = {
        {"colours smoothed", 0.3f, 0.05f, 3},
        {"no colour pass", 0.3f, 0.05f, 0},
        // A black image has a luminance range of 0: the range weights must not divide 0 by 0.
        {"black", 0.0f, 0.0f, 5},
    };
    for (const row_t &r : rows) {
        std::vector<float> image = noisyGrey(width, height, r.level, r.noise, 3);
        progressCounter = 0;
        double softness = -1;
        ASSERT_EQ(denoiseImage(image.data(), width, height, 0.02, 2, 10, r.colors, 3, &softness), denoiseDone)
            << r.name;
        EXPECT_NEAR(softness, 1.0 - 0.36 / 2.0, 1e-12);
        EXPECT_EQ(progressCounter.load(), 15 * (width + 2 * height) + width + height) << r.name;
        for (float v : image) {
            ASSERT_FALSE(std::isnan(v)) << r.name;
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
        // Back in RGB (a grey stays grey, not YCbCr's 0.5 chroma) and at its level.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(meanOf(image, c), r.level, 0.02) << r.name << " channel " << c;
        if (r.noise > 0) {
            // Channel differences (chroma noise) shrink, more so with the colour pass.
            const std::vector<float> before = noisyGrey(width, height, r.level, r.noise, 3);
            double spread = 0.0, spreadBefore = 0.0;
            for (size_t i = 0; i < image.size(); i += 3) {
                spread += std::fabs(image[i] - image[i + 2]);
                spreadBefore += std::fabs(before[i] - before[i + 2]);
            }
            RecordProperty(std::string("chromaSpreadRatio_") + std::to_string(r.colors),
                           std::to_string(spread / spreadBefore));
            EXPECT_LT(spread, spreadBefore * (r.colors > 0 ? 0.5 : 0.9)) << r.name;
        }
    }
}

TEST(noiseFilter, BreakStopsBeforeTheColourPass)
{
    std::vector<float> image = noisyGrey(20, 20, 0.3f, 0.05f, 5);
    roadCancelToken cancel;
    cancel.cancel();
    const runContext_t run{&cancel, nullptr};
    double softness = -1;
    EXPECT_EQ(denoiseImage(image.data(), 20, 20, 0.02, 2, 5, 2, 2, &softness, &run), denoiseBroken);
    EXPECT_EQ(softness, -1);
}

TEST_F(noiseFilterTest, WorkerFiltersOnlyWhenOnAndRecordsWhatItApplied)
{
    makeProject();
    const int width = 40, height = 24;
    ASSERT_TRUE(loadBracket(project.get(), width, height, {flat(width, height, 1000, 0)}));
    const std::vector<float> noisy = noisyGrey(width, height, 0.4f, 0.04f, 9);
    std::copy(noisy.begin(), noisy.end(), project->hdr.hdrImage.levels[0].fData);
    project->tm.hdrMedian = 0.4;
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr, 2));
    progressCounter = 0;
    w->settings.noiseFilter = false;
    w->noiseFiltering();
    EXPECT_EQ(merged(), noisy);
    EXPECT_EQ(progressCounter.load(), 0);
    EXPECT_EQ(w->noiseStrengthApplied, 0.0);

    w->settings.noiseFilter = true;
    w->settings.noiseFilterStrength = 10;
    w->settings.noiseFilterSoftness = 4;
    w->settings.noiseFilterColors = 10;
    w->noiseFiltering();
    EXPECT_NEAR(w->noiseStrengthApplied, 0.4 * 4e-7 * 600 * 10 * 1.0, 1e-15); // one photo of unknown ISO
    EXPECT_EQ(w->noiseSoftnessApplied, 0.5);
    EXPECT_LT(deviationOf(merged(), 1), deviationOf(noisy, 1));
}
