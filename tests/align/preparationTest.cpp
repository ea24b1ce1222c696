// Alignment image preparation: histogram-match tables from known brightness ratios, the base
// gain and median rules, and the 8-bit mapping of photo values at the clipping limits.
#include "engine/align/alignImagePreparation.h"
#include "engine/align/alignmentWorker.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/histogramMatch.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// A preview whose values run evenly over 0..top in all three channels; with phases the three
// channels are scrambled against each other, without them they are equal (gray).
std::vector<uint16_t> rampPreview(int pixels, int top, int divisor = 1, bool phases = true)
{
    std::vector<uint16_t> v(size_t(pixels) * 3);
    for (int i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const int k = phases ? (i * 7 + c * 1013) % pixels : i;
            v[size_t(i) * 3 + size_t(c)] = uint16_t(int64_t(k) * top / pixels / divisor);
        }
    return v;
}

struct tables_t {
    std::vector<double> storage = std::vector<double>(8 * histogramBins, -1.0);
    double *num[4], *den[4];
    tables_t()
    {
        for (int k = 0; k < 4; ++k) {
            num[k] = storage.data() + k * histogramBins;
            den[k] = storage.data() + (4 + k) * histogramBins;
        }
    }
};

class preparationFixture : public projectFixture
{
  protected:
    // A project whose photos have the given previews (interleaved RGB) and EVs.
    processingProject *projectWith(int previewW, int previewH, const std::vector<std::vector<uint16_t>> &previews,
                                   const std::vector<double> &evs)
    {
        processingProject *p = makeProject();
        p->previewWidth = previewW;
        p->previewHeight = previewH;
        for (size_t i = 0; i < previews.size(); ++i) {
            auto *photo = new imageInfo_t();
            photo->preview = copyToBlock(previews[i]);
            photo->ev = evs[i];
            photo->evl = evs[i] * std::log(2.0);
            p->photos.add(photo);
        }
        return p;
    }
};
} // namespace

TEST(histogramMatch, gainsFollowAKnownExposureRatio)
{
    // The photo is the reference at half the value (one stop darker): where both cumulative
    // histograms are linear, a photo bin l matches reference bin 2l + 1, a gain of 2.
    const int n = 256 * 256;
    const std::vector<uint16_t> ref = rampPreview(n, 60000);
    const std::vector<uint16_t> dark = rampPreview(n, 60000, 2);
    struct caseRow {
        bool refBrighter;
        bool expectRefDarker;
    };
    for (const caseRow row : {caseRow{true, false}, caseRow{false, true}}) {
        SCOPED_TRACE(row.refBrighter);
        tables_t t;
        bool refDarker = !row.expectRefDarker;
        // The darker photo is always the one raised: reference brighter fills num, else den.
        const uint16_t *reference = row.refBrighter ? ref.data() : dark.data();
        const uint16_t *photo = row.refBrighter ? dark.data() : ref.data();
        ASSERT_TRUE(histogramMatchTables(reference, photo, n, row.refBrighter ? 2.0 : 1.0, row.refBrighter ? 1.0 : 2.0,
                                         t.den, t.num, &refDarker));
        EXPECT_EQ(refDarker, row.expectRefDarker);
        double *const *gains = row.refBrighter ? t.num : t.den;
        double *const *ones = row.refBrighter ? t.den : t.num;
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < histogramBins; ++l) {
                ASSERT_EQ(ones[k][l], 1.0) << k << " " << l;
                if (l >= 200 && l <= 1600) {
                    ASSERT_NEAR(gains[k][l], 2.0, 0.03) << k << " " << l;
                }
            }
    }
}

TEST(histogramMatch, missingDataIsAnErrorNotACrash)
{
    tables_t t;
    const std::vector<uint16_t> ref = rampPreview(100, 1000);
    EXPECT_FALSE(histogramMatchTables(nullptr, ref.data(), 100, 1, 1, t.den, t.num, nullptr));
    EXPECT_FALSE(histogramMatchTables(ref.data(), ref.data(), 0, 1, 1, t.den, t.num, nullptr));
    EXPECT_EQ(t.num[0][0], -1.0); // untouched
}

TEST_F(preparationFixture, equalExposureFillsTheDenominatorSide)
{
    const int w = 64, h = 64;
    const auto preview = rampPreview(w * h, 65535, 1, false); // one pixel in every bin
    processingProject *p = projectWith(w, h, {preview, preview}, {0.0, 0.0});
    tables_t t;
    bool refDarker = false;
    ASSERT_TRUE(p->prepareHistogramMatch(0, 1, t.den, t.num, &refDarker));
    EXPECT_TRUE(refDarker);
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < histogramBins; l += 7) {
            ASSERT_EQ(t.num[k][l], 1.0);
            // Identical strictly rising histograms: every bin matches itself.
            ASSERT_EQ(t.den[k][l], 1.0) << k << " " << l;
        }
    // Indices outside the photo list and photos without a preview are refused.
    EXPECT_FALSE(p->prepareHistogramMatch(0, 2, t.den, t.num, nullptr));
    p->photos[1]->preview.reset();
    EXPECT_FALSE(p->prepareHistogramMatch(0, 1, t.den, t.num, nullptr));
}

TEST_F(preparationFixture, baseGainAndMedian)
{
    const int w = 64, h = 48;
    processingProject *p = projectWith(8, 8, {rampPreview(64, 1000)}, {0.0});
    alignmentWorker worker(p, nullptr);
    struct caseRow {
        uint16_t rgb; // every sample of the base
        double maxEvDiff;
        double expectGain;
        double expectMedian; // of the 16-bit gray
        int expectPixel;     // every 8-bit pixel of every level
    };
    // Gray = (int)((R + G + B) * 0.3333333333333333); the 8-bit values are floor(gray * gain * 255 / 65535).
    const std::vector<caseRow> cases = {
        {0, 2.0, 3.0, 1.0 / 65536, 1},                               // black: median of bin 1, raised to 1
        {13107, 0.0, 1.0, 13107.0 / 65536, 51},                      // no EV spread: gain 1
        {13107, 1.0, 2.0, 13107.0 / 65536, 102},                     // target twice the median
        {13107, 4.0, 0.5 / (13107.0 / 65536), 13107.0 / 65536, 127}, // target capped at 0.5
        {40000, 3.0, 1.0, 40000.0 / 65536, 155},                     // median above the cap: no gain
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.rgb);
        std::vector<uint16_t> rgb(size_t(w) * h * 3, row.rgb);
        pyramid out;
        out.init();
        ASSERT_TRUE(out.makePyramid(w, h, 3, 1, 1));
        double gain = -1, median = -1;
        ASSERT_TRUE(prepareAlignImage(&worker, 0, 0, row.maxEvDiff, 0.0, &gain, rgb.data(), &out, &median));
        EXPECT_DOUBLE_EQ(gain, row.expectGain);
        EXPECT_DOUBLE_EQ(median, row.expectMedian);
        const int gray = int(std::lround(row.expectMedian * 65536));
        EXPECT_EQ(rgb[0], row.rgb == 0 ? 0 : gray); // the buffer now holds the gray image
        for (int L = 0; L < out.levelCnt; ++L)
            for (int i = 0; i < out.levels[L].width * out.levels[L].height; ++i)
                ASSERT_EQ(out.levels[L].ucData[i], row.expectPixel) << "level " << L;
        out.release();
    }
}

TEST_F(preparationFixture, photoValuesAtTheClippingLimits)
{
    // Equal exposure and identical previews leave the gray values unchanged by the match, so the
    // photo's gray values are known: most pixels 20000 (the median) and a row of probe values.
    const auto preview = rampPreview(64 * 64, 65535, 1, false);
    processingProject *p = projectWith(64, 64, {preview, preview}, {0.0, 0.0});
    alignmentWorker worker(p, nullptr);
    const int w = 64, h = 64;
    const std::vector<int> probes = {0, 3200, 3276, 3277, 10000, 30000, 62259, 62260, 65535};
    std::vector<uint16_t> rgb(size_t(w) * h * 3, 20000);
    // R = G = v and B = v + 1 make the truncated mean exactly v.
    for (size_t i = 0; i < probes.size(); ++i) {
        const int v = probes[i];
        rgb[i * 3] = uint16_t(v);
        rgb[i * 3 + 1] = uint16_t(v);
        rgb[i * 3 + 2] = uint16_t(std::min(65535, v + 1));
    }
    pyramid out;
    out.init();
    ASSERT_TRUE(out.makePyramid(w, h, 1, 1, 1));
    double baseMedian = 0.25;
    const double gain = 1.5;
    ASSERT_TRUE(prepareAlignImage(&worker, 1, 0, 0.0, gain, nullptr, rgb.data(), &out, &baseMedian));
    EXPECT_EQ(baseMedian, 0.25); // read, not written
    const double median = 20000.0 / 65536;
    for (size_t i = 0; i < probes.size(); ++i) {
        const int v = probes[i];
        int expected;
        if (v >= 62259.2)
            expected = 255;
        else if (v <= 3276.8)
            expected = 0;
        else
            expected = std::min(255, int(std::floor(std::floor(v * 0.25 / median) * gain * 255.0 / 65535.0)));
        EXPECT_EQ(out.levels[0].ucData[i], std::max(expected, 1)) << "gray " << v;
    }
    out.release();
}
