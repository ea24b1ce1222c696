// Histogram matching of ghost areas: the bin of a value, the match tables of a photo against a
// merge of the same distribution, and values outside the darkest photo's range (which used to be
// binned past the end of the histograms).
#include "engine/hdr/deghostHistograms.h"
#include "engine/core/sharedHelpers.h"
#include "engine/hdr/mergeCore.h"
#include "tests/hdr/hdrFixture.h"

#include <cmath>
#include <limits>

namespace
{
class deghostHistogramsTest : public hdrFixture
{
  protected:
    void prepare(int width, int height)
    {
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
        EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    }
    int64_t previewPixels() const { return int64_t(project->previewWidth) * project->previewHeight; }
};
} // namespace

TEST(deghostHistograms, BinsStayInsideTheHistogram)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        int bin;
    } cases[] = {{0.0, 0},    {1.0, 4095}, {0.25, 2047}, {0.5, 2895}, {4.0, 4095}, {1e6, 4095},
                 {inf, 4095}, {-1.0, 0},   {-inf, 0},    {nan, 0},    {1e-12, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ghostHistogramBin(c.x), c.bin) << c.x;
}

TEST_F(deghostHistogramsTest, APhotoMatchedToItsOwnDistributionKeepsItsValues)
{
    prepare(64, 48);
    ASSERT_TRUE(makeGhostInputHistograms(project.get()));
    // A merge that is exactly the darkest photo's radiance: on the histogram scale the same values.
    int darkest = 0;
    for (int i = 1; i < project->photos.size(); ++i)
        if (project->photos[i]->evl + project->photos[i]->evlFix <
            project->photos[darkest]->evl + project->photos[darkest]->evlFix)
            darkest = i;
    const imageInfo_t *dark = project->photos[darkest];
    const double f = std::exp(dark->evl + dark->evlFix);
    float *hdr = project->hdr.hdrImage.levels[0].fData;
    for (int64_t p = 0; p < previewPixels(); ++p)
        for (int c = 0; c < 3; ++c)
            hdr[p * 3 + c] = float(project->curves.responseCurve[c][dark->preview[p * 3 + c]] / f);
    ASSERT_TRUE(prepareGhostHistogramMatch(project.get()));
    EXPECT_TRUE(ghostHistogramMatchReady(dark));
    // Where the cumulative histogram rises, the match is the identity (allowing for the float
    // rounding of the merge, a few bins): a gain of 1.
    for (int k = 0; k < 3; ++k) {
        int checked = 0;
        // The top bins, within the smoothing's reach of the end, are left out.
        for (int bin = 1; bin < histogramBins - 64; ++bin) {
            const double u = dark->histograms[k][bin];
            if (u < 0.02 || u > 0.98 || u - dark->histograms[k][bin - 1] < 1e-4)
                continue;
            EXPECT_NEAR(dark->histograms[4 + k][bin], 1.0, 8.0 / (bin + 1)) << k << " bin " << bin;
            ++checked;
        }
        EXPECT_GT(checked, 20) << k;
    }
    // The brighter photos are darkened towards the merge: gains below 1 in their middle.
    const imageInfo_t *bright = project->photos[darkest == 0 ? 2 : 0];
    EXPECT_LT(bright->histograms[4][2048], 1.0);
    // The merge reads the three colour tables one after another.
    const std::vector<double> block = ghostHistogramMatchBlock(dark);
    ASSERT_EQ(block.size(), size_t(3 * histogramBins));
    EXPECT_EQ(block[size_t(histogramBins) + 100], dark->histograms[5][100]);
}

TEST_F(deghostHistogramsTest, ValuesBeyondTheRangeAndNaNFallIntoTheEndBins)
{
    prepare(40, 30);
    // A blue curve that ends above the red one (by which the range is measured), and a green
    // curve with a hole: bins past 4095 and NaN bins before the clamp.
    project->curves.responseCurve[2][65535] = project->curves.responseCurve[0][65535] * 4.0;
    project->curves.responseCurve[1][0] = std::numeric_limits<double>::quiet_NaN();
    for (imageInfo_t *photo : project->photos)
        for (int64_t p = 0; p < 10; ++p) {
            photo->preview[p * 3 + 1] = 0;
            photo->preview[p * 3 + 2] = 65535;
        }
    ASSERT_TRUE(makeGhostInputHistograms(project.get()));
    // The cumulative histograms stay finite fractions.
    for (const imageInfo_t *photo : project->photos)
        for (int k = 0; k < 4; ++k)
            for (int bin = 0; bin < histogramBins; ++bin) {
                const double v = photo->histograms[k][bin];
                ASSERT_TRUE(std::isfinite(v) && v >= 0.0 && v <= 1.0 + 1e-9) << k << " bin " << bin;
            }

    float *hdr = project->hdr.hdrImage.levels[0].fData;
    hdr[0] = std::numeric_limits<float>::quiet_NaN();
    hdr[1] = -5.0f;
    hdr[2] = 1e30f;
    hdr[3] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(prepareGhostHistogramMatch(project.get()));
    for (const imageInfo_t *photo : project->photos)
        for (int k = 4; k < 8; ++k)
            for (int bin = 0; bin < histogramBins; ++bin) {
                const double v = photo->histograms[k][bin];
                ASSERT_TRUE(std::isfinite(v) && v > 0.0) << k << " bin " << bin;
            }
}

TEST_F(deghostHistogramsTest, NothingIsMadeWithoutAMergeOrACurve)
{
    makeProject();
    EXPECT_FALSE(makeGhostInputHistograms(project.get()));
    EXPECT_FALSE(prepareGhostHistogramMatch(project.get()));
    EXPECT_FALSE(makeGhostInputHistograms(nullptr));
    imageInfo_t bare;
    EXPECT_FALSE(ghostHistogramMatchReady(&bare));
    EXPECT_TRUE(ghostHistogramMatchBlock(&bare).empty());
}
