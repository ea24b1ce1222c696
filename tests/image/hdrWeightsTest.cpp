/*
 * Checks the weight tables and the default response curve at chosen entries against fixed numbers,
 * then the EV statistics of a project. The table tests fill plain buffers; the statistics test
 * builds a photo list for each row and reads the results back from it.
 */
#include "engine/image/hdrWeights.h"
#include "tests/image/projectTestFixture.h"

#include <vector>

TEST(hdrWeights, GaussianEndTables)
{
    std::vector<double> high(hdrTableSize), low(hdrTableSize);
    makeGaussianWeightTable(high.data(), 0);
    makeGaussianWeightTable(low.data(), 1);
    // The flat part is 656 entries long at either end: 64880 to 65535 here, 0 to 655 in low.
    EXPECT_EQ(high[64880], 1.0);
    EXPECT_EQ(high[65535], 1.0);
    EXPECT_NEAR(high[64879], 0.9999999672, 1e-10);
    EXPECT_LT(high[64879], 1.0);
    EXPECT_NEAR(high[58982], 0.0672, 1e-4);
    // Dividing first makes the tolerance relative, 5 percent; an absolute one would accept zero
    // for a value this small.
    EXPECT_NEAR(high[0] / 1.3e-142, 1.0, 0.05);
    for (int i = 0; i <= 655; ++i)
        ASSERT_EQ(low[size_t(i)], 1.0) << i;
    EXPECT_NEAR(low[656], 0.9999999672, 1e-10);
    EXPECT_LT(low[656], 1.0);
    EXPECT_NEAR(low[6554], 0.0672, 1e-4);
}

TEST(hdrWeights, DefaultResponseCurve)
{
    std::vector<double> curve(hdrTableSize);
    fillDefaultResponseCurve(curve.data());
    EXPECT_EQ(curve[0], 0.011572206254299083);
    EXPECT_NEAR(curve[16384], 0.1315, 1e-4);
    EXPECT_NEAR(curve[32768], 0.3899, 1e-4);
    EXPECT_NEAR(curve[49152], 0.9250, 1e-4);
    EXPECT_NEAR(curve[65535], 2.110174508355594, 1e-14);
}

using evStatisticsTest = projectFixture;

TEST_F(evStatisticsTest, EvsAreRebasedOnThePhotoNearestTheMean)
{
    struct row_t {
        std::vector<double> in, out;
        int mid, minId, maxId;
        double evMin, evMax, evMean;
    };
    // Photos equally near the mean: the later one wins. 0, 1, 2, 3 has mean 1.5, so index 2 is
    // chosen over 1 and its EV, 2, is subtracted from all four. Equal extremes go to the first
    // photo, as in the last row.
    const row_t rows[] = {
        {{-2, 0, 2}, {-2, 0, 2}, 1, 0, 2, -2, 2, 0},
        {{0, 1, 2, 3}, {-2, -1, 0, 1}, 2, 0, 3, -2, 1, -0.5},
        {{5}, {0}, 0, 0, 0, 0, 0, 0},
        {{1, 3, 1, 3}, {-2, 0, -2, 0}, 3, 0, 1, -2, 0, -1},
    };
    processingProject *p = makeProject();
    responsePolynomial_t poly{};
    p->curves.makeDefaultResponseCurve(&poly);
    EXPECT_EQ(poly.count, 6);
    EXPECT_EQ(poly.coefficients[5], 1.084440338878309);

    for (const row_t &r : rows) {
        // Empties the list, so the ids of the next row start at 0 again.
        p->cleanupProject();
        for (double ev : r.in) {
            auto *photo = new imageInfo_t;
            photo->ev = ev;
            p->photos.add(photo);
        }
        for (int pass = 0; pass < 2; ++pass) { // a second run on rebased EVs changes nothing
            p->photos.computeEvStatistics();
            EXPECT_EQ(p->photos.midId, r.mid);
            EXPECT_EQ(p->photos.minId, r.minId);
            EXPECT_EQ(p->photos.maxId, r.maxId);
            EXPECT_DOUBLE_EQ(p->photos.evMin, r.evMin);
            EXPECT_DOUBLE_EQ(p->photos.evMax, r.evMax);
            EXPECT_DOUBLE_EQ(p->photos.evMean, r.evMean);
            // The factor is ln 2, which turns stops into natural logarithms.
            EXPECT_DOUBLE_EQ(p->photos.evlMean, r.evMean * 0.6931471805599453);
            EXPECT_DOUBLE_EQ(p->photos.evlMin, r.evMin * 0.6931471805599453);
            for (size_t i = 0; i < r.out.size(); ++i) {
                EXPECT_DOUBLE_EQ(p->photos[int(i)]->ev, r.out[i]);
                EXPECT_DOUBLE_EQ(p->photos[int(i)]->evl, r.out[i] * 0.6931471805599453);
            }
        }
    }
}
