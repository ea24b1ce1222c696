/*
 * Checks the layout of a pyramid and the filter that fills each level from the one above it. The
 * layout tests cover level counts, refused arguments, resizing, clearing and cropping. The filter
 * tests fill level 0, call updateLevels and compare the lower levels with hand-worked values or
 * with referenceReduce, a slow literal form of the same reduction. Further cases cover the
 * panorama wrap and the dirty rectangle, which limits how much of a valid level is computed again.
 */
#include "engine/image/pyramid.h"
#include "tests/image/imageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// The reduction written out literally: nine taps, dropped taps leave the weight sum, double sums.
template <class T> T referenceReduce(const T *src, int sw, int sh, int channels, int x, int y, int c, bool panorama)
{
    // The weights add up to 16. wsum is the share left after taps outside the source are dropped,
    // and dividing by it keeps a flat area flat. At pixel (0, 0) without the wrap, row -1 and
    // column -1 take away 7 / 16, so the sum is divided by 9 / 16.
    static const double w[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    double sum = 0, wsum = 1;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int col = 2 * x + i;
            const int row = 2 * y + j;
            // Columns wrap, rows do not. For a destination of half the width, rounded down, the
            // highest tap 2x + 1 is at most sw - 1, so the tap that wraps is column -1 of x = 0.
            if (panorama) {
                if (col < 0)
                    col += sw;
                else if (col >= sw)
                    col -= sw;
            }
            if (col < 0 || col >= sw || row < 0 || row >= sh) {
                wsum -= w[j + 1][i + 1] / 16;
                continue;
            }
            sum += w[j + 1][i + 1] / 16 * src[(int64_t(row) * sw + col) * channels + c];
        }
    // Integer samples are cut toward zero, not rounded: 3.75 gives 3 and -3.75 gives -3.
    if constexpr (std::is_floating_point_v<T>)
        return T(sum / wsum);
    else
        return T(int(sum / wsum));
}

template <class T>
void expectLevelsMatchReference(const pyramid &p, bool panorama, const T *(*view)(const pyramidLevel_t &))
{
    // Each level is checked against the actual level above it, not against a chain of reference
    // levels, so a failure names the level where the error starts.
    for (int L = 1; L < p.levelCnt + p.excessLevels; ++L) {
        const pyramidLevel_t &s = p.levels[L - 1], &d = p.levels[L];
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                for (int c = 0; c < p.channels; ++c) {
                    const T want = referenceReduce(view(s), s.width, s.height, p.channels, x, y, c, panorama);
                    const T got = view(d)[(int64_t(y) * d.width + x) * p.channels + c];
                    // Comparing bytes asks for the same float bits, not just for a near value.
                    ASSERT_EQ(std::memcmp(&want, &got, sizeof(T)), 0)
                        << "level " << L << " pixel " << x << "," << y << " channel " << c;
                }
    }
}

} // namespace

TEST(maxPyramidLevelsTest, SizesGiveLevelCounts)
{
    // Levels are counted while halving, rounded down, leaves both sides at least 1: 5 x 3 goes on
    // to 2 x 1 and stops, 1000000 x 1 stops at once, and 40000 reaches 1 after 15 halvings, giving
    // 16 levels like 32768.
    struct {
        int w, h, levels;
    } cases[] = {
        {0, 100, 0}, {100, 0, 0},      {-5, 5, 0},      {1, 1, 1},          {2, 1, 1},          {2, 2, 2},
        {5, 3, 2},   {4000, 3000, 12}, {1000000, 1, 1}, {32768, 32768, 16}, {40000, 40000, 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maxPyramidLevels(c.w, c.h), c.levels) << c.w << " x " << c.h;
}

TEST(pyramidTest, MakeSetsHalvedLevelSizes)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(4000, 3000, 12, 2, 3, false, 0));
    const int expected[12][2] = {{4000, 3000}, {2000, 1500}, {1000, 750}, {500, 375}, {250, 187}, {125, 93},
                                 {62, 46},     {31, 23},     {15, 11},    {7, 5},     {3, 2},     {1, 1}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(g.p.levels[i].width, expected[i][0]);
        EXPECT_EQ(g.p.levels[i].height, expected[i][1]);
        EXPECT_EQ(g.p.levels[i].ucData, nullptr); // allocate false: no views, nothing allocated
        EXPECT_EQ(g.p.levels[i].allocated, 0);
    }
    EXPECT_EQ(g.p.bytesPerSample, 2);
}

TEST(pyramidTest, MakeRefusesBadArguments)
{
    // 64 x 64 has room for 7 levels, but 4 plus 13 excess levels ask for 17. The last row would
    // need about 3.2e28 bytes, which does not fit 64 bits, so the size check must not be fooled by
    // overflow.
    struct {
        int w, h, levels, type, channels, excess;
    } cases[] = {
        {5, 3, 3, 1, 1, 0}, // 5 x 3 allows two levels only
        {10, 10, 1, 3, 1, 0},  {10, 10, 1, 16, 1, 0},
        {10, 10, 1, 1, 0, 0},  {10, 10, 0, 1, 1, 0},
        {10, 10, 17, 1, 1, 0}, {64, 64, 4, 1, 1, 13},
        {0, 10, 1, 1, 1, 0},   {10, -1, 1, 1, 1, 0},
        {10, 10, 1, 1, 1, -1}, {2000000000, 2000000000, 1, 8, 2000000000, 0},
    };
    for (const auto &c : cases) {
        pyramidOwner_t g;
        EXPECT_FALSE(g.p.makePyramid(c.w, c.h, c.levels, c.type, c.channels, true, c.excess))
            << c.w << "x" << c.h << " levels " << c.levels << " type " << c.type << " channels " << c.channels;
        EXPECT_EQ(g.p.levelCnt, 0); // record unchanged
    }
    pyramidOwner_t ok;
    ASSERT_TRUE(ok.p.makePyramid(5, 3, 2, 1, 1, true, 0));
    EXPECT_EQ(ok.p.levels[1].width, 2);
    EXPECT_EQ(ok.p.levels[1].height, 1);
    EXPECT_EQ(ok.p.levels[1].allocated, 2);
    EXPECT_EQ(ok.p.levels[2].ucData, nullptr);
}

TEST(pyramidTest, ResizeLevelsKeepsWithinAllocation)
{
    pyramidOwner_t one;
    ASSERT_TRUE(one.p.makePyramid(100, 100, 1, 1, 1));
    // 50 x 200 is 10,000 pixels like 100 x 100, so the same buffer can take the new shape.
    EXPECT_TRUE(one.p.resizeLevels(50, 200));
    EXPECT_EQ(one.p.levels[0].width, 50);
    EXPECT_FALSE(one.p.resizeLevels(101, 100)); // 10,100 pixels > 10,000 allocated
    pyramidOwner_t seven;
    // 100 halves to 50, 25, 12, 6, 3 and 1, which makes seven levels; a side of 50 starts one step
    // later. The pixel count would fit, but the level count does not.
    ASSERT_TRUE(seven.p.makePyramid(100, 100, 7, 1, 1));
    EXPECT_FALSE(seven.p.resizeLevels(50, 200)); // allows six levels only
    EXPECT_EQ(seven.p.levels[0].width, 100);
}

TEST(pyramidTest, ClearZeroFillsAndInvalidatesLowerLevels)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(8, 8, 3, 1, 1));
    // A flat level stays flat through the filter, also at the border, so level 1 holds 7 after the
    // update.
    std::memset(g.p.levels[0].ucData, 7, 64);
    g.p.updateLevels();
    ASSERT_TRUE(g.p.levels[1].valid);
    // true clears level 0 alone and leaves level 1 as it was, still marked valid although it no
    // longer matches. false clears the lower levels too and marks them invalid, so that the next
    // update rebuilds them.
    g.p.clear(true);
    EXPECT_EQ(g.p.levels[0].ucData[10], 0);
    EXPECT_EQ(g.p.levels[1].ucData[0], 7);
    EXPECT_TRUE(g.p.levels[1].valid);
    g.p.clear(false);
    EXPECT_EQ(g.p.levels[1].ucData[0], 0);
    EXPECT_FALSE(g.p.levels[1].valid);
    EXPECT_FALSE(g.p.levels[2].valid);
    EXPECT_TRUE(g.p.levels[0].valid);
}

TEST(pyramidTest, CropPacksRectangleAtBufferStart)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(4, 4, 1, 1, 1));
    for (int i = 0; i < 16; ++i)
        g.p.levels[0].ucData[i] = uint8_t(i);
    // Both corners belong to the rectangle, unlike in writeToTempFile, where right and bottom are
    // left out. (1, 1) to (2, 2) picks indexes 5, 6, 9 and 10 and moves them to the front; the
    // other samples and the stored width stay, so the level still says 4.
    g.p.crop(1, 1, 2, 2);
    const uint8_t expected[16] = {5, 6, 9, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(g.p.levels[0].ucData, expected, 16), 0);
    EXPECT_EQ(g.p.levels[0].width, 4);
    g.p.crop(2, 2, 4, 3); // x2 outside: ignored
    EXPECT_EQ(std::memcmp(g.p.levels[0].ucData, expected, 16), 0);
}

TEST(pyramidUpdateTest, CornerWeightsAndTruncation)
{
    // Top-left corner: (4a + 2b + 2c + d) / 9 with a=1, b=c=d=2 is 1.555...
    struct {
        int type;
        double expected;
    } cases[] = {{1, 1}, {2, 1}, {4, 1}, {8, double(float(14.0 / 9.0))}};
    for (const auto &c : cases) {
        pyramidOwner_t g;
        ASSERT_TRUE(g.p.makePyramid(2, 2, 2, c.type, 1));
        const double values[4] = {1, 2, 2, 2};
        for (int i = 0; i < 4; ++i) {
            if (c.type == 1)
                g.p.levels[0].ucData[i] = uint8_t(values[i]);
            if (c.type == 2)
                g.p.levels[0].usData[i] = uint16_t(values[i]);
            if (c.type == 4)
                g.p.levels[0].sData[i] = int16_t(values[i]);
            if (c.type == 8)
                g.p.levels[0].fData[i] = float(values[i]);
        }
        g.p.updateLevels();
        const pyramidLevel_t &l = g.p.levels[1];
        // Each of the four sample types fits a double exactly, so one comparison serves them all.
        const double got = c.type == 1   ? l.ucData[0]
                           : c.type == 2 ? l.usData[0]
                           : c.type == 4 ? l.sData[0]
                                         : l.fData[0];
        EXPECT_EQ(got, c.expected) << "pixel type " << c.type;
    }
}

TEST(pyramidUpdateTest, IntegerSamplesTruncateFloatKeepsFraction)
{
    // Destination (1, 1) of a 4 x 4 source reads rows 1..3: 3 3 3 / 4 4 4 / 4 4 4 -> 3.75.
    for (int type : {2, 8}) {
        pyramidOwner_t g;
        ASSERT_TRUE(g.p.makePyramid(4, 4, 2, type, 1));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int v = y <= 1 ? 3 : 4;
                if (type == 2)
                    g.p.levels[0].usData[y * 4 + x] = uint16_t(v);
                else
                    g.p.levels[0].fData[y * 4 + x] = float(v);
            }
        g.p.updateLevels();
        if (type == 2)
            EXPECT_EQ(g.p.levels[1].usData[3], 3);
        else
            EXPECT_EQ(g.p.levels[1].fData[3], 3.75f);
    }
    pyramidOwner_t s; // signed samples truncate toward zero
    ASSERT_TRUE(s.p.makePyramid(4, 4, 2, 4, 1));
    // The same rows with negative values come to -3.75, where rounding down would give -4.
    for (int i = 0; i < 16; ++i)
        s.p.levels[0].sData[i] = int16_t(i / 4 <= 1 ? -3 : -4);
    s.p.updateLevels();
    EXPECT_EQ(s.p.levels[1].sData[3], -3);
}

TEST(pyramidUpdateTest, PanoramaWrapsColumns)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(4, 2, 2, 8, 1));
    for (int y = 0; y < 2; ++y)
        g.p.levels[0].fData[y * 4 + 3] = 100.0f; // right-most column bright
    g.p.updateLevels(0, false);
    EXPECT_EQ(g.p.levels[1].fData[0], 0.0f);
    // Halved, this rectangle would cover destination column 1, but the wrap carries column 3 to
    // destination column 0 as well. Keeping to the rectangle would leave the old 0 there.
    g.p.updateLevels(0, true, -1, QRect(3, 0, 1, 1)); // panorama ignores the rectangle
    // Left-most destination mixes in source column 3: (2 + 1) / 16 x 100 over the weight 12 / 16.
    EXPECT_EQ(g.p.levels[1].fData[0], 25.0f);
}

TEST(pyramidUpdateTest, OddAndTinySizesMatchLiteralFilter)
{
    // The level counts are the most each size allows, so the filter runs down to levels one pixel
    // wide or high. Channel counts 1 to 4 all occur.
    struct {
        int w, h, levels, channels;
    } sizes[] = {{5, 3, 2, 1}, {7, 5, 3, 3}, {9, 9, 4, 4}, {33, 17, 5, 2}, {3, 2, 2, 3}, {131, 7, 3, 3}};
    int seed = 1;
    for (const auto &s : sizes)
        for (int type : {1, 2, 4, 8})
            for (bool panorama : {false, true}) {
                pyramidOwner_t g;
                ASSERT_TRUE(g.p.makePyramid(s.w, s.h, s.levels, type, s.channels));
                fillLevel0(g.p, seed++);
                g.p.updateLevels(0, panorama);
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " type " << type << " panorama " << panorama);
                switch (type) {
                case 1:
                    expectLevelsMatchReference<uint8_t>(
                        g.p, panorama, [](const pyramidLevel_t &l) -> const uint8_t * { return l.ucData; });
                    break;
                case 2:
                    expectLevelsMatchReference<uint16_t>(
                        g.p, panorama, [](const pyramidLevel_t &l) -> const uint16_t * { return l.usData; });
                    break;
                case 4:
                    expectLevelsMatchReference<int16_t>(
                        g.p, panorama, [](const pyramidLevel_t &l) -> const int16_t * { return l.sData; });
                    break;
                case 8:
                    expectLevelsMatchReference<float>(g.p, panorama,
                                                      [](const pyramidLevel_t &l) -> const float * { return l.fData; });
                    break;
                }
            }
}

TEST(pyramidUpdateTest, DirtyRectangleIsHalvedPerLevel)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(16, 16, 3, 1, 1));
    g.p.updateLevels(); // all zero, all valid
    std::memset(g.p.levels[0].ucData, 200, 256);
    // Destination column x reads source columns 2x - 1 to 2x + 1, so source column 1 reaches
    // columns 0 and 1. Column 2 of level 1 would read bright pixels too, but it lies outside the
    // rectangle and must keep its 0.
    g.p.updateLevels(0, false, -1, QRect(QPoint(0, 0), QPoint(1, 1)));
    // Level 1 refreshed over (0, 0)..(1, 1) only; level 2 over (0, 0)..(1, 1) of its 4 x 4.
    const uint8_t *l1 = g.p.levels[1].ucData;
    EXPECT_NE(l1[0], 0);
    EXPECT_NE(l1[1 * 8 + 1], 0);
    EXPECT_EQ(l1[2], 0);
    EXPECT_EQ(l1[2 * 8], 0);
    const uint8_t *l2 = g.p.levels[2].ucData;
    EXPECT_NE(l2[0], 0);
    EXPECT_EQ(l2[2], 0);

    // A rectangle outside the level changes nothing.
    g.p.updateLevels(0, false, -1, QRect(40, 40, 3, 3));
    EXPECT_EQ(l1[2], 0);

    // An invalid lower level is rebuilt whole whatever the rectangle.
    g.p.levels[1].valid = false;
    g.p.updateLevels(0, false, -1, QRect(0, 0, 1, 1));
    EXPECT_EQ(l1[7 * 8 + 7], 200);
    EXPECT_TRUE(g.p.levels[1].valid);
    EXPECT_EQ(g.p.levels[2].ucData[15], 200); // the rectangle grew to the whole level below it
}

TEST(pyramidUpdateTest, RightColumnOfOddLevelReachesNothingBelow)
{
    pyramidOwner_t g;
    ASSERT_TRUE(g.p.makePyramid(5, 4, 2, 1, 1));
    g.p.updateLevels();
    for (int y = 0; y < 4; ++y)
        g.p.levels[0].ucData[y * 5 + 4] = 255;
    // Column 4 halves to column 2, but level 1 has columns 0 and 1, and column 1 reads source
    // columns 1 to 3. The update has to cope with a rectangle that leaves nothing to refresh.
    g.p.updateLevels(0, false, -1, QRect(4, 0, 1, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.p.levels[1].ucData[i], 0);
}
