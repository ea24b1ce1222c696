// A real bracket merged by HDR generation and tone-mapped at full resolution with the default
// settings and with two settings files that push the main sliders far.
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/mergeCore.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "engine/tonemap/toneMappingRender.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>

namespace
{
// Adds nothing to the shared fixture; it gives the test below a suite name of its own.
class realBracketToneMappingTest : public tmProjectFixture
{
};

// Normalises the merged radiance to 0..1 and derives the median and the lifting power from its
// luminance percentiles, as HDR generation does before tone mapping.
void normalise(processingProject *p)
{
    float *hdr = p->hdr.hdrImage.levels[0].fData;
    const int64_t n = int64_t(p->width) * p->height;
    float top = 0.0f;
    // One maximum over all three channels: dividing by it keeps the ratios between the channels,
    // and so the hue. At least one sample must be above 0, as the maximum becomes the divisor.
    for (int64_t i = 0; i < n * 3; ++i)
        top = std::max(top, hdr[i]);
    std::vector<double> lum(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            hdr[3 * i + c] /= top;
        lum[size_t(i)] = 0.2126 * hdr[3 * i] + 0.7152 * hdr[3 * i + 1] + 0.0722 * hdr[3 * i + 2];
    }
    std::sort(lum.begin(), lum.end());
    // Expects the sorted list. The index is rounded down: with n = 101, the 0.9 quantile is entry
    // 90.
    auto pct = [&](double q) { return lum[size_t(q * double(n - 1))]; };
    double lc = 1.0;
    // An exponent below 1 lifts values between 0 and 1. It drops in steps of 0.01 while both
    // percentiles are still too dark, and stops near 0.5 at the latest. With 0.1 at the 90th and
    // 0.001 at the 10th percentile, 0.1 to the power 0.70 is 0.1995 and the loop goes on; 0.69
    // gives 0.204 and ends it, although the dark percentile is still below 0.04.
    while (std::pow(pct(0.9), lc) < 0.2 && std::pow(pct(0.1), lc) < 0.04 && lc > 0.5)
        lc -= 0.01;
    p->tm.lcCorrection = lc;
    p->tm.hdrMedian = std::min(0.9, std::max(pct(0.5), 0.001));
    // Comes last because the loop above rewrote level 0 in place.
    p->hdr.hdrImage.updateLevels();
}

QImage picture16(processingProject *p)
{
    QImage image(p->width, p->height, QImage::Format_RGBX64);
    const uint16_t *d = p->images.resultImage.levels[0].usData;
    for (int y = 0; y < p->height; ++y) {
        // Rows are reached through scanLine since the layout of the image's lines is Qt's affair.
        // The target has four 16-bit values per pixel, the source three, hence 4 * x here against
        // * 3 there.
        auto *line = reinterpret_cast<uint16_t *>(image.scanLine(y));
        for (int x = 0; x < p->width; ++x) {
            for (int c = 0; c < 3; ++c)
                line[4 * x + c] = d[(int64_t(y) * p->width + x) * 3 + c];
            // The fourth value carries no colour in this format, but Qt expects it to be opaque.
            line[4 * x + 3] = 65535;
        }
    }
    return image;
}

} // namespace

TEST_F(realBracketToneMappingTest, FrobisherWindowGivesSanePictures)
{
    const QString names[3] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (const QString &name : names)
        REQUIRE_SAMPLE("brackets/frobisher_window_canon_5d2/" + name);
    QStringList paths;
    for (const QString &name : names)
        paths << samplePath("brackets/frobisher_window_canon_5d2/" + name);
    std::vector<harnessPhoto_t> photos;
    int width = 0, height = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &width, &height, &skip);
    // A bracket that cannot be used here skips the test, while any other problem text fails it
    // below.
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    processingProject *p = makeProject();
    store->performance.coreCount = 8;
    ASSERT_TRUE(loadBracket(p, width, height, photos));
    auto worker = [p] {
        // Both merge steps get a new worker with equal settings; the fixed seed is there to keep
        // random choices from changing the result between runs.
        auto *w = new generateHDRworker(nullptr, p);
        w->settings.method = hdrMethodTrueHdr;
        w->setThreadCount(8);
        w->setRandomSeed(1234);
        return w;
    };
    ASSERT_TRUE(runWorkerStep(worker(), &generateHDRworker::generateHDR_prepare));
    ASSERT_TRUE(runWorkerStep(worker(), &generateHDRworker::generateHDR_function));
    normalise(p);
    p->run.localContrastNoiseStrength = 0.2;
    p->run.localContrastNoiseSoftness = 0.2;
    toneMappingPreprocessWorker(p).doIt();
    for (pyramid &plane : p->images.tmPlanes)
        ASSERT_TRUE(plane.levels[0].valid);

    // Two settings files of our own: everything local and hard, and a flat, bright, saturated one.
    const QString folder = scratchDir();
    tmSettings_t hard = defaultSettings();
    hard.lcStrength = 1.0;
    hard.lcMicro = 1.0;
    hard.lcDetails = 0.8;
    hard.lcRange = 0.9;
    hard.compression = 3.0;
    hard.sharpness = 1.0;
    hard.maskOpHighlights = hard.maskOpShadows = 1.0;
    ASSERT_TRUE(saveSettingsFile(folder + "/hard.lmsx", hard));
    tmSettings_t flat = defaultSettings();
    flat.lcStrength = 0.0;
    flat.compression = 0.8;
    flat.gamma = 2.2;
    flat.saturation = 1.8;
    flat.hue = 1.1;
    flat.vignetteAmount = 0.8;
    ASSERT_TRUE(saveSettingsFile(folder + "/flat.lmsx", flat));

    const QByteArray keep = qgetenv("LUMETRA_TM_PICTURES");
    // An unset or empty variable leaves the pictures in the scratch folder.
    const QString out = keep.isEmpty() ? folder : QString::fromLocal8Bit(keep);
    p->tm.layerEnabled[0] = p->tm.layerVisible[0] = true;
    for (const char *name : {"default", "hard", "flat"}) {
        // A reference into the project, so each round replaces the settings that toneMapAllLayers
        // renders.
        tmSettings_t &s = p->tm.layerSettings[0];
        if (QString(name) == "default") {
            tmSettings_t d = defaultSettings();
            copyToneMappingSettings(&s, &d);
        } else {
            ASSERT_EQ(loadSettingsFile(folder + "/" + name + ".lmsx", false, &s, false), settingsFileLoaded) << name;
        }
        makeReady(&s, p->width, p->height);
        doToneMapping(p, nullptr, nullptr, &s, nullptr, false, false); // histograms and automatic clipping
        toneMapAllLayers(p);
        const uint16_t *d = p->images.resultImage.levels[0].usData;
        const int64_t n = int64_t(p->width) * p->height;
        double mean = 0, sq = 0;
        int64_t black = 0, white = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double l = (0.2126 * d[3 * i] + 0.7152 * d[3 * i + 1] + 0.0722 * d[3 * i + 2]) / 65535.0;
            mean += l;
            sq += l * l;
            black += l < 0.01;
            white += l > 0.99;
        }
        mean /= double(n);
        // Variance as the mean of squares minus the square of the mean: half the pixels at 0.2 and
        // half at 0.6 give 0.2 - 0.16 = 0.04, so a deviation of 0.2. Rounding can push a flat
        // picture slightly below 0, which the max catches before the root.
        const double sd = std::sqrt(std::max(0.0, sq / double(n) - mean * mean));
        RecordProperty(std::string(name) + "Mean", std::to_string(mean));
        EXPECT_GT(mean, 0.15) << name;
        EXPECT_LT(mean, 0.85) << name;
        EXPECT_GT(sd, 0.08) << name << ": a picture, not a flat field";
        EXPECT_LT(double(black) / double(n), 0.1) << name;
        EXPECT_LT(double(white) / double(n), 0.1) << name;
        EXPECT_TRUE(picture16(p).save(out + "/frobisher_" + name + ".png")) << name;
    }
}
