/*
 * Runs the preview sampling, clip counting and automatic level functions on small images built in
 * memory. Each test fills its own buffer, computes the expected numbers by a plain loop, by hand
 * or by a restated formula, and compares them with what the function returns or writes through its
 * output pointers. The tests share no state, so they can run in any order.
 */
#include "engine/input/loadPreviewCores.h"
#include "engine/image/pyramid.h"
#include "engine/image/whiteBalance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The pixel work behind the load-option previews, checked against plain loops and known inputs.

TEST(loadPreviewCores, sampleWindowAveragesOnlyPixelsInsideTheImage)
{
    pyramidOwner_t owner;
    pyramid &p = owner.p;
    ASSERT_TRUE(p.makePyramid(30, 20, 1, 1, 3));
    // The factor 7 and the prime 251 give 251 distinct bytes before the pattern repeats, so a
    // shifted window or swapped channels would change the sums.
    for (int i = 0; i < 30 * 20 * 3; ++i)
        p.levels[0].ucData[i] = uint8_t((i * 7) % 251);

    // Two opposite corners, a centre whose window still loses its bottom row (21 x 20 = 420
    // pixels), and a centre outside the image that reaches only column 0 (16 pixels). Each window
    // overlaps the image, so n is never 0 in the division below.
    struct {
        int cx, cy;
    } cases[] = {{0, 0}, {29, 19}, {15, 10}, {-10, 5}};
    for (const auto &c : cases) {
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = c.cy - 10; y <= c.cy + 10; ++y)
            for (int x = c.cx - 10; x <= c.cx + 10; ++x)
                if (x >= 0 && y >= 0 && x < 30 && y < 20) {
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p.levels[0].ucData[(y * 30 + x) * 3 + k];
                    ++n;
                }
        double average[3];
        EXPECT_EQ(previewSampleAverage(p, c.cx, c.cy, 10, average), n) << c.cx << "," << c.cy;
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(average[k], sum[k] / n);
    }
    // The corner window holds 11 x 11 pixels of the image.
    double average[3];
    EXPECT_EQ(previewSampleAverage(p, 0, 0, 10, average), 121);
    // Entirely outside: 255 each, which leaves the white balance neutral.
    EXPECT_EQ(previewSampleAverage(p, -50, -50, 10, average), 0);
    EXPECT_EQ(average[0], 255);
    EXPECT_EQ(average[2], 255);
}

TEST(loadPreviewCores, sixteenBitPreviewIsSampledAsShown)
{
    pyramidOwner_t owner;
    ASSERT_TRUE(owner.p.makePyramid(2, 1, 1, 2, 3));
    // 16-bit samples count by their high byte, without rounding: 511 gives 1, 255 gives 0 and 1000
    // gives 3.
    const uint16_t v[6] = {65535, 511, 256, 255, 0, 1000};
    std::copy(v, v + 6, owner.p.levels[0].usData);
    double average[3];
    ASSERT_EQ(previewSampleAverage(owner.p, 0, 0, 10, average), 2);
    EXPECT_DOUBLE_EQ(average[0], (255 + 0) / 2.0);
    EXPECT_DOUBLE_EQ(average[1], (1 + 0) / 2.0);
    EXPECT_DOUBLE_EQ(average[2], (1 + 3) / 2.0);
}

TEST(loadPreviewCores, clipSharesCountBlackAndWhitePixels)
{
    // The second case separates the two rules: black needs all three channels at 0, so (5, 0, 0)
    // does not count, while one channel at 65535 is enough for white, so (65535, 1, 1) does.
    struct {
        std::vector<uint16_t> rgb;
        double black, white;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, 0},
        {{0, 0, 0, 65535, 1, 1, 5, 0, 0, 65535, 65535, 65535}, 25, 50},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 0},
    };
    for (const auto &c : cases) {
        double black = -1, white = -1;
        fitsClipShares(c.rgb.data(), c.rgb.size() / 3, &black, &white);
        EXPECT_DOUBLE_EQ(black, c.black);
        EXPECT_DOUBLE_EQ(white, c.white);
    }
}

TEST(loadPreviewCores, autoLevelsOfAFlatImageAreZero)
{
    std::vector<uint16_t> flat(10 * 10 * 3, 1234);
    double black = 9, white = 9;
    fitsAutoLevels(flat.data(), 10, 10, 3, 3, &black, &white);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 0);
    std::vector<uint16_t> none;
    fitsAutoLevels(none.data(), 0, 0, 1, 3, &black, &white);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 0);
}

TEST(loadPreviewCores, autoLevelsFollowTheHistogramRule)
{
    // A ramp of 100 x 100 grey pixels (one counted channel) from 1000 to 50,500: the lowest, the median
    // and the top of the histogram are known, the points follow from them by the 2.2-gamma rule.
    const int w = 100, h = 100;
    // Channels two and three stay 0; counting them would pull the lowest value and the median
    // down.
    std::vector<uint16_t> image(size_t(w * h * 3), 0);
    for (int i = 0; i < w * h; ++i)
        image[size_t(i) * 3] = uint16_t(1000 + (i / 200) * 990);
    const int lo = 1000, top = 1000 + 49 * 990 + 1;
    // Median: the 5,000th smallest of 10,000 values (index (S-1)/2 = 4999) lies in block 24.
    const int median = 1000 + 24 * 990;
    const auto V = [](double x) { return std::pow(x / 65535.0, 1 / 2.2); };
    const double g0 = V(lo), gm = V(median), gt = V(top);
    const double b0 = std::max(0.0, g0 - std::max(0.01 * (gt - g0), 2 / 65535.0));
    // Here b0 is about 0.142 and the median term about 0.52, so b0 wins and is cut to whole
    // thousandths.
    const double expectedBlack = std::floor(1000 * std::max(0.0, std::min(1.5 * (gm - gt / 3), b0))) * 0.001;
    // About 0.142 + 3 * 0.50 = 1.64, which is beyond 1, so the expected white is 0.
    const double wPoint = std::max(expectedBlack + 3 * (gm - expectedBlack), gt);
    const double expectedWhite = wPoint > 1 ? 0 : std::floor(1000 - 1000 * wPoint) * 0.001;
    double black = 0, white = 0;
    fitsAutoLevels(image.data(), w, h, 1, 3, &black, &white);
    EXPECT_NEAR(black, expectedBlack, 1e-12);
    EXPECT_NEAR(white, expectedWhite, 1e-12);
    EXPECT_GT(black, 0);
}
