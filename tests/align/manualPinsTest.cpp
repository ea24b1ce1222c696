/*
 * Checks the calculations behind manual pin alignment on plain values, without a window. Pins
 * start at default positions, are scored for how well they span the frame, become one transform
 * per pyramid level for the preview, and move into the cropped frame when the alignment is
 * applied. Mask strokes take a second path: they are stamped into one coarse level as a row of
 * discs, then carried to level 0 and to the coarser levels.
 */
#include "engine/align/manualPins.h"
#include "engine/image/pyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(manualPins, DefaultPinsSitAtOneAndSevenEighths)
{
    struct case_t {
        int w, h;
        QPointF expected[4];
    };
    // Pins go down the left side first, then down the right, so pin 1 is the lower left one and
    // pin 2 the upper right one.
    const case_t cases[] = {
        {4000, 3000, {{500, 375}, {500, 2625}, {3500, 375}, {3500, 2625}}},
        // Each quotient truncates: 7/8 = 0, 9/8 = 1, 63/8 = 7, 49/8 = 6.
        {7, 9, {{0, 1}, {0, 7}, {6, 1}, {6, 7}}},
    };
    for (const case_t &c : cases) {
        alignPins_t pins;
        pins.pinsSet = pins.shiftOnly = true;
        defaultPins(pins, c.w, c.h);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pins.basePins[k], c.expected[k]) << c.w << "x" << c.h << " pin " << k;
            EXPECT_EQ(pins.photoPins[k], c.expected[k]) << c.w << "x" << c.h << " pin " << k;
        }
        EXPECT_FALSE(pins.pinsSet);
        EXPECT_FALSE(pins.shiftOnly);
    }
}

TEST(manualPins, ScoreRatesHowThePinsSpanTheFrame)
{
    struct case_t {
        const char *name;
        QPointF points[4];
        int expected;
    };
    // 5000 is the diagonal of a 4000 by 3000 frame; the default pins span 3000 by 2250, a diagonal
    // of 3750 and so 75 percent. In the default order pins 0 and 3 are opposite corners, as are 1
    // and 2; for the edge middles these two lines are parallel and do not cross.
    const case_t cases[] = {
        {"default pins", {{500, 375}, {500, 2625}, {3500, 375}, {3500, 2625}}, 75},
        {"frame corners", {{0, 0}, {0, 3000}, {4000, 0}, {4000, 3000}}, 100},
        {"in one line", {{0, 0}, {1000, 750}, {2000, 1500}, {3000, 2250}}, 0},
        {"edge middles", {{2000, 0}, {4000, 1500}, {2000, 3000}, {0, 1500}}, 0},
    };
    for (const case_t &c : cases)
        EXPECT_EQ(pinScore(c.points, 5000), c.expected) << c.name;

    alignPins_t pins;
    defaultPins(pins, 4000, 3000);
    pins.photoPins[0] = QPointF(2000, 1500); // near the crossing: the photo's score is the lower one
    EXPECT_LT(pairScore(pins, 3, 4000, 3000), 75);
    EXPECT_EQ(pairScore(pins, 0, 4000, 3000), 0) << "shown only for the perspective model";
    EXPECT_EQ(pairScore(pins, 1, 4000, 3000), 0);
}

TEST(manualPins, ProgressMaximaOfPlacementAndApply)
{
    // Five photos of height 3000.
    EXPECT_EQ(autoPinsProgressMaximum(true, 0, 5, 3000), 18000);
    // The sum is the photo height per aligned pair, plus a quarter of it with method 3, plus twice
    // the height once. A single pair gives 3000 + 750 + 6000 = 9750; five photos make four pairs,
    // so method 0 gives 4 * 3000 + 6000 = 18000.
    EXPECT_EQ(autoPinsProgressMaximum(false, 3, 5, 3000), 9750);
    EXPECT_EQ(autoPinsProgressMaximum(true, 3, 5, 3000), (750 + 3000) * 4 + 6000);
    EXPECT_EQ(applyProgressMaximum(5, 3000), 15000);
}

TEST(manualPins, DisplayTablesRaiseToOneOverGamma)
{
    struct case_t {
        double gamma;
        int in, out;
    };
    // Results are truncated: for gamma 2, 65535 * sqrt(16384 / 65535) is 32767.75 and becomes
    // 32767, while gamma 0.5 squares the fraction and turns 32768 into 16384.
    const case_t cases[] = {{2.0, 16384, 32767}, {2.0, 32768, 46340}, {0.5, 32768, 16384}, {2.0, 0, 0},
                            {2.0, 65535, 65535}, {0.2, 65535, 65535}, {4.0, 0, 0},         {1.0, 12345, 12345}};
    std::vector<int> table(65536);
    for (const case_t &c : cases) {
        buildDisplayTable(table.data(), c.gamma, nullptr);
        EXPECT_EQ(table[size_t(c.in)], c.out) << "gamma " << c.gamma << " at " << c.in;
    }
    // A gain doubles the sample before the power and the result saturates at 65535.
    std::vector<double> gain(4096, 2.0);
    buildDisplayTable(table.data(), 1.0, gain.data());
    EXPECT_EQ(table[10000], 20000);
    EXPECT_EQ(table[40000], 65535);
}

TEST(manualPins, ApplyMovesThePinsIntoTheCroppedFrame)
{
    alignPins_t pins;
    defaultPins(pins, 4000, 3000);
    // Makes photo pin 0 differ from its base pin, to show that applying discards the photo
    // position: both end at (500 - 12, 375 - 8) = (488, 367).
    pins.photoPins[0] = QPointF(530, 390);
    movePinsIntoCrop(pins, 12, 8);
    EXPECT_EQ(pins.basePins[0], QPointF(488, 367));
    EXPECT_EQ(pins.photoPins[0], QPointF(488, 367));
    EXPECT_EQ(pins.basePins[3], QPointF(3488, 2617));
}

TEST(manualPins, PreviewTransformsFollowTheLevel)
{
    // The photo is the base moved by (8, 4): level k's shift is (8, 4) / 2^k.
    alignPins_t pins;
    defaultPins(pins, 400, 300);
    // Moving all four pins alike leaves a pure shift, so each model has to return the same c and
    // f; at level 2 they are 2 and 1.
    for (QPointF &p : pins.photoPins)
        p += QPointF(8, 4);
    for (int model : {0, 1, 3}) {
        alignTransform_t t[16];
        previewTransforms(pins, model, 16, t);
        for (int k : {0, 1, 2}) {
            EXPECT_NEAR(t[k].c, 8.0 / (1 << k), 1e-3) << "model " << model << " level " << k;
            EXPECT_NEAR(t[k].f, 4.0 / (1 << k), 1e-3) << "model " << model << " level " << k;
        }
    }
}

// Pixel (x, y) is painted when it lies within R of a dab centre: the textbook disc.
std::vector<uint8_t> discsReference(int w, int h, const std::vector<QPoint> &centres, int R)
{
    // Tests every pixel against every centre, so the expectation does not depend on how
    // paintMaskStroke fills its rows; with R = 0 only the centres themselves pass.
    std::vector<uint8_t> out(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const QPoint &c : centres)
                if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= R * R)
                    out[size_t(y) * w + x] = 255;
    return out;
}

TEST(manualPins, MaskStrokesPaintDiscsAlongTheLine)
{
    const int w = 40, h = 30;
    struct case_t {
        const char *name;
        QPoint from, to;
        int R;
        std::vector<QPoint> centres; ///< the dabs the stroke stamps
        QRect rect;
    };
    // A stroke stamps one dab per step along its longer axis and rounds the other coordinate: from
    // (10, 5) to (12, 11) the second step has x = 10.67, hence column 11. The rectangle spans the
    // dabs widened by R, clipped to the level.
    const std::vector<case_t> cases = {
        {"one click", {20, 15}, {20, 15}, 4, {{20, 15}}, QRect(QPoint(16, 11), QPoint(24, 19))},
        {"radius 0 stamps single pixels",
         {5, 5},
         {8, 5},
         0,
         {{5, 5}, {6, 5}, {7, 5}, {8, 5}},
         QRect(QPoint(5, 5), QPoint(8, 5))},
        {"clipped at the corner", {0, 0}, {0, 0}, 3, {{0, 0}}, QRect(QPoint(0, 0), QPoint(3, 3))},
        {"steep line, one dab per row",
         {10, 5},
         {12, 11},
         1,
         {{10, 5}, {10, 6}, {11, 7}, {11, 8}, {11, 9}, {12, 10}, {12, 11}},
         QRect(QPoint(9, 4), QPoint(13, 12))},
    };
    for (const case_t &c : cases) {
        std::vector<uint8_t> level(size_t(w) * h, 0);
        std::vector<int> halfWidths;
        int lastX = c.from.x(), lastY = c.from.y();
        const QRect got = paintMaskStroke(level.data(), w, h, c.to.x(), c.to.y(), c.R, 255, &lastX, &lastY, halfWidths);
        EXPECT_EQ(level, discsReference(w, h, c.centres, c.R)) << c.name;
        EXPECT_EQ(got, c.rect) << c.name;
        EXPECT_EQ(QPoint(lastX, lastY), c.to) << c.name;
    }
    // Without a last point only the point is kept; erasing writes 0.
    std::vector<uint8_t> level(size_t(w) * h, 255);
    std::vector<int> halfWidths;
    int lastX = -1, lastY = -1;
    EXPECT_TRUE(paintMaskStroke(level.data(), w, h, 20, 15, 2, 0, &lastX, &lastY, halfWidths).isEmpty());
    EXPECT_EQ(std::count(level.begin(), level.end(), 0), 0);
    paintMaskStroke(level.data(), w, h, 20, 15, 2, 0, &lastX, &lastY, halfWidths);
    EXPECT_EQ(std::count(level.begin(), level.end(), 0), 13) << "a disc of radius 2 holds 13 pixels";
}

TEST(manualPins, MaskChangesReachLevelZeroAndTheCoarserLevels)
{
    pyramid mask;
    mask.init();
    ASSERT_TRUE(mask.makePyramid(256, 128, 6, 1, 1));
    const int c = maskPaintLevel(mask.levelCnt);
    ASSERT_EQ(c, 3);
    pyramidLevel_t &painted = mask.levels[c];
    // A block at (10..13, 4..7) of level 3 is (80..111, 32..63) of level 0.
    for (int y = 4; y <= 7; ++y)
        for (int x = 10; x <= 13; ++x)
            painted.ucData[y * painted.width + x] = 255;
    // A null rectangle makes the whole painted level count as changed.
    propagateMaskRegion(mask, c, QRect());
    const pyramidLevel_t &top = mask.levels[0];
    EXPECT_EQ(top.ucData[48 * top.width + 96], 255) << "inside the block";
    EXPECT_EQ(top.ucData[10 * top.width + 10], 0) << "far from it";
    EXPECT_GT(mask.levels[4].ucData[3 * mask.levels[4].width + 6], 0) << "the coarser level follows";
    // A later stroke elsewhere updates only its own neighbourhood.
    painted.ucData[10 * painted.width + 25] = 255;
    // The rectangle passed in is in pixels of the painted level, the returned one in pixels of
    // level 0: (25, 10) starts at (200, 80) there.
    const QRect region = propagateMaskRegion(mask, c, QRect(25, 10, 1, 1));
    EXPECT_TRUE(region.contains(200, 80)) << region.x() << "," << region.y() << " " << region.width();
    EXPECT_GT(top.ucData[80 * top.width + 200], 0);
    EXPECT_EQ(top.ucData[48 * top.width + 96], 255) << "the first block stays";
    mask.release();
}

TEST(manualPins, MethodRows)
{
    const int rows[][3] = {{0, 0, 1}, {1, 1, 2}, {2, 3, 4}};
    for (const auto &r : rows) {
        EXPECT_EQ(methodOfRow(r[0]), r[1]);
        EXPECT_EQ(pinCountOfRow(r[0]), r[2]);
        EXPECT_EQ(rowOfMethod(r[1]), r[0]);
    }
    // Methods 2 and 3 share row 2, so going from method to row and back turns 2 into 3.
    EXPECT_EQ(rowOfMethod(2), 2) << "the affine model is shown as the perspective row";
}

} // namespace
