/*
 * Tests the search for crop rectangles that hold no pixel from outside the source after a
 * geometric correction. An independent version of the remap formula decides for each pixel whether
 * its source lies inside the frame, and summed counts of the outside pixels then answer for a
 * whole rectangle at once. On small frames the tests try every rectangle or position and compare
 * the best with the result of the search, both for fitting a crop and for moving one. A large
 * rotated frame is checked along its borders only, and tables cover neutral geometry, refused
 * input and fitting to a ratio.
 */
#include "engine/image/cropSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The corrected frame's source position of pixel (x, y), written out from the remap formula.
void sourceOf(int W, int H, const transformParams_t &p, int x, int y, double &sx, double &sy)
{
    // The centre is cut to a whole pixel: a width of 23 with centre 0.5 gives 11, not 11.5.
    const double cx = std::trunc(W * p.centerX), cy = std::trunc(H * p.centerY);
    // Scales distances so that half the shorter side, less half a pixel, becomes 1. For 24 x 16
    // this is 2 / 15, and a pixel 7.5 away from the centre has s = 1.
    const double m = 2.0 / (std::min(W, H) - 1);
    const double theta = (p.angle / 360.0 + p.angle / 360.0) * M_PI;
    const double dx = x - cx, dy = y - cy, s = (dx * dx + dy * dy) * (m * m);
    // For k = 0 the power form reduces to 0.04 * 25 * s = s, so the shortcut agrees with it. At s
    // = 0.04 the result is 0.04 whatever k is. Below k = -1 the power grows without limit towards
    // the centre, where s is 0.
    const auto term = [](double s, double k) { return k == 0 ? s : 0.04 * std::pow(25.0 * s, k + 1.0); };
    const double tX = p.distortionX != 0 ? term(s, p.distortionFactorX) : 0.0;
    const double tY = p.distortionY != 0 ? term(s, p.distortionFactorY) : 0.0;
    // Without distortion the bracket is 1 and only the scale acts. The order is fixed: distortion
    // and scale first, then rotation, then perspective.
    const double X = (1.0 - p.distortionX + p.distortionX * tX) * p.scale * dx;
    const double Y = (1.0 - p.distortionY + p.distortionY * tY) * p.scale * dy;
    const double xr = std::cos(theta) * X - std::sin(theta) * Y;
    const double yr = std::cos(theta) * Y + std::sin(theta) * X;
    // Both lines use the rotated xr and yr, so the perspective of one axis does not feed into the
    // other.
    sx = cx + xr * (1.0 + yr * m * p.perspectiveX);
    sy = cy + yr * (1.0 + xr * m * p.perspectiveY);
}

bool pixelInside(int W, int H, const transformParams_t &p, int x, int y)
{
    double sx, sy;
    sourceOf(W, H, p, x, y, sx, sy);
    // The limit is strict and lies just under W - 1, so a pixel that maps exactly onto the last
    // column or row counts as outside. A NaN position fails the comparisons and is outside as
    // well.
    return sx >= 0 && sy >= 0 && sx < W - 1 - 1e-6 && sy < H - 1 - 1e-6;
}

// Counts of outside pixels, summed over the rectangle (0, 0)..(x, y), to test any rectangle at once.
struct outsideSums_t {
    int W, H;
    std::vector<int> sums;
    // The table has one extra row and column of zeros, which lets the recurrence and valid() read
    // index 0 without special cases. Each entry adds its own pixel to the sums on the left and
    // above, and subtracts the part counted twice.
    outsideSums_t(int W, int H, const transformParams_t &p) : W(W), H(H), sums(size_t(W + 1) * (H + 1), 0)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                at(x + 1, y + 1) = (pixelInside(W, H, p, x, y) ? 0 : 1) + at(x, y + 1) + at(x + 1, y) - at(x, y);
    }
    // There is no range check: x must lie in 0..W and y in 0..H.
    int &at(int x, int y) { return sums[size_t(y) * (W + 1) + x]; }
    bool valid(int x1, int y1, int x2, int y2)
    {
        // Rectangles are half open, so x2 and y2 are one past the last pixel, and empty or
        // reversed ones are invalid. If only pixel (0, 0) is outside, columns 0..2 and rows 0..2
        // give 1 - 0 - 0 + 0 = 1, which is invalid; starting at column 1 gives 1 - 1 - 0 + 0 = 0,
        // which is valid.
        return x2 > x1 && y2 > y1 && at(x2, y2) - at(x1, y2) - at(x2, y1) + at(x1, y1) == 0;
    }
};

// Takes both x edges first and then both y edges, unlike valid(), which takes corner by corner.
// The size is absolute, so a reversed pair such as 7000, -10 still has width 7010.
cropRect rectOf(int x1, int x2, int y1, int y2)
{
    cropRect r;
    r.x1 = x1;
    r.x2 = x2;
    r.y1 = y1;
    r.y2 = y2;
    r.width = std::abs(x2 - x1);
    r.height = std::abs(y2 - y1);
    return r;
}

// The defaults leave all but the angle neutral: no distortion or perspective, scale 1, centre in
// the middle.
transformParams_t params(double angle, double dX = 0, double dY = 0, double kX = 0, double kY = 0, double scale = 1,
                         double pX = 0, double pY = 0, double cX = 0.5, double cY = 0.5)
{
    transformParams_t p;
    p.angle = angle;
    p.distortionX = dX;
    p.distortionY = dY;
    p.distortionFactorX = kX;
    p.distortionFactorY = kY;
    p.scale = scale;
    p.perspectiveX = pX;
    p.perspectiveY = pY;
    p.centerX = cX;
    p.centerY = cY;
    return p;
}

struct smallCase_t {
    int W, H;
    transformParams_t p;
};

// The frames are small because the tests enumerate rectangles: 24 x 16 already has 300 column
// ranges times 136 row ranges, or 40800 rectangles.
const std::vector<smallCase_t> &smallCases()
{
    static const std::vector<smallCase_t> cases = {
        {24, 16, params(7)},
        {23, 17, params(-12)},
        {19, 19, params(35)},
        {30, 14, params(178)},
        {24, 18, params(0, 0.2, 0.2)},
        {24, 18, params(0, -0.15, 0.1, 0.5, -0.5)},
        {25, 17, params(3, 0, 0, 0, 0, 0.9, 0.1, -0.12, 0.4, 0.6)},
        {21, 15, params(-4, 0.1, 0, 0, 0, 1.05, -0.2, 0.15, 0.5, 0.5)},
        {26, 20, params(90.5, 0, 0, 0, 0, 0.8)},
        {28, 16, params(-2, 0.25, -0.25, 0.25, -0.25, 1.2, 0.25, 0.25, 0.3, 0.7)},
        {18, 22, params(1.5, 0, 0, 0, 0, 1.0, 0, 0, 0.5, 0.5)},
        // Several rectangles of the largest area, some of them equally near the centre.
        {24, 16, params(45)},
        {30, 20, params(45, 0, 0, 0, 0, 0.9)},
        {16, 24, params(135, 0, 0, 0, 0, 1.1)},
    };
    return cases;
}
} // namespace

TEST(cropSearchTest, ValidityEqualsThePerPixelRuleForEveryRectangle)
{
    for (const smallCase_t &c : smallCases()) {
        outsideSums_t truth(c.W, c.H, c.p);
        const cropGeometry_t g = makeCropGeometry(c.W, c.H, c.p);
        int mismatches = 0;
        // The upper bounds include H and W because y2 and x2 are exclusive edges. Mismatches are
        // counted, so a broken rule gives one message per frame instead of thousands.
        for (int y1 = 0; y1 < c.H; ++y1)
            for (int y2 = y1 + 1; y2 <= c.H; ++y2)
                for (int x1 = 0; x1 < c.W; ++x1)
                    for (int x2 = x1 + 1; x2 <= c.W; ++x2)
                        mismatches += isCropRectValid(g, rectOf(x1, x2, y1, y2)) != truth.valid(x1, y1, x2, y2);
        EXPECT_EQ(mismatches, 0) << c.W << "x" << c.H << " angle " << c.p.angle;
    }
}

TEST(cropSearchTest, FitFindsTheLargestValidRectangleOnSmallFrames)
{
    // On frames below 128 pixels the grid works per pixel, so the fit is the true maximum.
    for (const smallCase_t &c : smallCases()) {
        outsideSums_t truth(c.W, c.H, c.p);
        int bestArea = 0;
        for (int y1 = 0; y1 < c.H; ++y1)
            for (int y2 = y1 + 1; y2 <= c.H; ++y2)
                for (int x1 = 0; x1 < c.W; ++x1)
                    for (int x2 = x1 + 1; x2 <= c.W; ++x2)
                        if (truth.valid(x1, y1, x2, y2))
                            bestArea = std::max(bestArea, (x2 - x1) * (y2 - y1));
        // The rectangle is both input and output: it goes in as the region to search, here the
        // whole frame, and comes back as the crop. Ratio 0 leaves the shape free, and a null
        // reference asks for a fit, not a move.
        cropRect r = rectOf(0, c.W, 0, c.H);
        const bool found = findCropRect(c.W, c.H, &c.p, &r, 0.0, nullptr);
        // Finding nothing is right only when no single pixel is valid.
        ASSERT_EQ(found, bestArea > 0) << "angle " << c.p.angle;
        if (!found)
            continue;
        EXPECT_TRUE(truth.valid(r.x1, r.y1, r.x2, r.y2)) << "angle " << c.p.angle;
        EXPECT_EQ(r.width * r.height, bestArea) << "angle " << c.p.angle;
        EXPECT_EQ(r.width, r.x2 - r.x1);
        EXPECT_EQ(r.height, r.y2 - r.y1);

        // A fixed ratio gives a valid rectangle of that ratio within a pixel.
        cropRect q = rectOf(0, c.W, 0, c.H);
        if (findCropRect(c.W, c.H, &c.p, &q, 1.5, nullptr)) {
            EXPECT_TRUE(truth.valid(q.x1, q.y1, q.x2, q.y2)) << "angle " << c.p.angle;
            // For a height of 5 the ideal width is 7.5, so 7 and 8 both pass.
            EXPECT_LE(std::abs(q.width - 1.5 * q.height), 1.0) << q.width << "x" << q.height;
        }
    }
}

namespace
{
// Every drop target of a valid w x h reference, including ones that leave the frame, against the
// nearest valid position found by trying them all.
void moveMatchesBruteForce(const smallCase_t &c, int w, int h)
{
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " angle " << c.p.angle);
    outsideSums_t truth(c.W, c.H, c.p);
    cropRect ref;
    bool haveRef = false;
    // Takes the first valid position in reading order as the reference, that is, the place the
    // crop is dragged from.
    for (int y = 0; y + h <= c.H && !haveRef; ++y)
        for (int x = 0; x + w <= c.W && !haveRef; ++x)
            if (truth.valid(x, y, x + w, y + h)) {
                ref = rectOf(x, x + w, y, y + h);
                haveRef = true;
            }
    ASSERT_TRUE(haveRef);
    for (int ty = -3; ty <= c.H; ++ty) {
        for (int tx = -3; tx <= c.W; ++tx) {
            cropRect r = rectOf(tx, tx + w, ty, ty + h);
            // The reference is itself a valid position of the right size, so a move has to succeed
            // for every target.
            ASSERT_TRUE(findCropRect(c.W, c.H, &c.p, &r, 0.0, &ref));
            ASSERT_EQ(r.x2 - r.x1, w);
            ASSERT_EQ(r.y2 - r.y1, h);
            EXPECT_TRUE(truth.valid(r.x1, r.y1, r.x2, r.y2));
            // The wanted position is first clamped into the frame.
            const int cx = std::max(0, std::min(tx, c.W - w)), cy = std::max(0, std::min(ty, c.H - h));
            long best = long(ref.x1 - cx) * (ref.x1 - cx) + long(ref.y1 - cy) * (ref.y1 - cy);
            for (int y = 0; y + h <= c.H; ++y)
                for (int x = 0; x + w <= c.W; ++x)
                    if (truth.valid(x, y, x + w, y + h))
                        best = std::min(best, long(x - cx) * (x - cx) + long(y - cy) * (y - cy));
            const long got = long(r.x1 - cx) * (r.x1 - cx) + long(r.y1 - cy) * (r.y1 - cy);
            // Squared distances are compared, not positions, because several valid positions can
            // be equally near.
            ASSERT_EQ(got, best) << "target " << tx << "," << ty;
        }
    }
}
} // namespace

TEST(cropSearchTest, MoveReturnsTheNearestValidPositionOnSmallFrames)
{
    moveMatchesBruteForce(smallCase_t{24, 16, params(9)}, 8, 5);
    for (const smallCase_t &c : smallCases())
        moveMatchesBruteForce(c, c.W / 3, c.H / 3);
}

TEST(cropSearchTest, FitPrefersTheMostCentralOfTheLargestRectangles)
{
    // Inside the whole frame and inside smaller regions (the current crop area), the result is of
    // the largest area and, of those, nearest the region's centre; of equally near ones the grid
    // meets first the one whose bottom and then right edge comes first.
    for (const smallCase_t &c : smallCases()) {
        outsideSums_t truth(c.W, c.H, c.p);
        // For 24 x 16 the regions are the whole frame, columns 2..23 with rows 1..13, and columns
        // 0..12 with rows 5..16.
        const int regions[][4] = {{0, 0, c.W, c.H}, {2, 1, c.W - 1, c.H - 3}, {0, c.H / 3, c.W / 2, c.H}};
        for (const auto &region : regions) {
            const int rx1 = region[0], ry1 = region[1], rx2 = region[2], ry2 = region[3];
            // In a wholly valid region the largest rectangle is the region itself, so there is no
            // choice to test.
            if (truth.valid(rx1, ry1, rx2, ry2))
                continue;
            long bestArea = 0;
            double bestDistance = 0;
            int bestX2 = 0, bestY2 = 0;
            // The bottom edge is the outermost loop and the right edge the next. Together with the
            // strict comparisons below, this keeps the first of equal candidates, which is the tie
            // rule stated above; reordering the loops would change the expected result.
            for (int y2 = ry1 + 1; y2 <= ry2; ++y2)
                for (int x2 = rx1 + 1; x2 <= rx2; ++x2)
                    for (int y1 = ry1; y1 < y2; ++y1)
                        for (int x1 = rx1; x1 < x2; ++x1) {
                            if (!truth.valid(x1, y1, x2, y2))
                                continue;
                            const long area = long(x2 - x1) * (y2 - y1);
                            // Sums of edges give twice the offset between the centres. Columns
                            // 3..10 in a region 0..24 give 13 - 24 = -11, or 5.5 pixels to the
                            // left. The values stay whole, so the distances can be compared
                            // exactly, even as doubles.
                            const double ex = (x1 + x2) - (rx1 + rx2), ey = (y1 + y2) - (ry1 + ry2);
                            const double d2 = ex * ex + ey * ey;
                            if (area > bestArea || (area == bestArea && d2 < bestDistance)) {
                                bestArea = area;
                                bestDistance = d2;
                                bestX2 = x2;
                                bestY2 = y2;
                            }
                        }
            cropRect r = rectOf(rx1, rx2, ry1, ry2);
            const bool found = findCropRect(c.W, c.H, &c.p, &r, 0.0, nullptr);
            const std::string where = std::to_string(c.W) + "x" + std::to_string(c.H) + " region " +
                                      std::to_string(rx1) + "," + std::to_string(ry1);
            ASSERT_EQ(found, bestArea > 0) << where;
            if (!found)
                continue;
            EXPECT_TRUE(truth.valid(r.x1, r.y1, r.x2, r.y2)) << where;
            EXPECT_TRUE(r.x1 >= rx1 && r.y1 >= ry1 && r.x2 <= rx2 && r.y2 <= ry2) << where;
            EXPECT_EQ(long(r.width) * r.height, bestArea) << where;
            const double ex = (r.x1 + r.x2) - (rx1 + rx2), ey = (r.y1 + r.y2) - (ry1 + ry2);
            EXPECT_EQ(ex * ex + ey * ey, bestDistance) << where;
            EXPECT_EQ(r.x2, bestX2) << where;
            EXPECT_EQ(r.y2, bestY2) << where;
        }
    }
}

TEST(cropSearchTest, RotatedLargeFrameIsMaximalAndInside)
{
    const int W = 6000, H = 4000;
    const transformParams_t p = params(5);
    for (double aspect : {0.0, 1.5}) {
        cropRect r = rectOf(0, W, 0, H);
        ASSERT_TRUE(findCropRect(W, H, &p, &r, aspect, nullptr));
        EXPECT_GT(r.x1, 0);
        EXPECT_GT(r.y1, 0);
        EXPECT_LT(r.x2, W);
        EXPECT_LT(r.y2, H);
        // A rotation maps the rectangle to a convex shape: its border pixels decide.
        const auto columnInside = [&](int x, int y1, int y2) {
            // The end is exclusive here too, so callers pass x2 - 1 and y2 - 1 for the last column
            // and row inside the crop.
            for (int y = y1; y < y2; ++y)
                if (!pixelInside(W, H, p, x, y))
                    return false;
            return true;
        };
        const auto rowInside = [&](int y, int x1, int x2) {
            for (int x = x1; x < x2; ++x)
                if (!pixelInside(W, H, p, x, y))
                    return false;
            return true;
        };
        EXPECT_TRUE(columnInside(r.x1, r.y1, r.y2) && columnInside(r.x2 - 1, r.y1, r.y2));
        EXPECT_TRUE(rowInside(r.y1, r.x1, r.x2) && rowInside(r.y2 - 1, r.x1, r.x2));
        // A fixed ratio can leave free room on some sides, so the checks that no side can grow
        // apply to the free shape only.
        if (aspect > 0) {
            EXPECT_LE(std::abs(r.width - aspect * r.height), 1.0);
            // One pixel taller at the ratio no longer fits anywhere near the centre.
            continue;
        }
        // The columns and rows just outside the crop must each contain an outside pixel, so no
        // side can move out by even one pixel.
        EXPECT_FALSE(columnInside(r.x1 - 1, r.y1, r.y2));
        EXPECT_FALSE(columnInside(r.x2, r.y1, r.y2));
        EXPECT_FALSE(rowInside(r.y1 - 1, r.x1, r.x2));
        EXPECT_FALSE(rowInside(r.y2, r.x1, r.x2));
        // The largest axis-aligned rectangle in a rectangle turned by 5 degrees is close to the
        // textbook bound: about (W cos - H sin) by (H cos - W sin) for the tight direction.
        EXPECT_GT(r.width * double(r.height), 0.7 * W * H);
    }
}

TEST(cropSearchTest, NeutralGeometryKeepsOrFitsTheStartRectangle)
{
    // Ratio 1 cuts the width to 4000 and splits the spare 2000 into 1000 on each side. In the last
    // row the edges are put in order first and then clipped: -10..7000 becomes 0..6000, and
    // 100..4500 becomes 100..4000.
    struct {
        double aspect;
        cropRect start, expected;
    } const cases[] = {
        {0.0, rectOf(0, 6000, 0, 4000), rectOf(0, 6000, 0, 4000)},
        {1.5, rectOf(0, 6000, 0, 4000), rectOf(0, 6000, 0, 4000)},
        {1.0, rectOf(0, 6000, 0, 4000), rectOf(1000, 5000, 0, 4000)},
        {0.0, rectOf(7000, -10, 4500, 100), rectOf(0, 6000, 100, 4000)}, // reversed and clipped
    };
    // A default-constructed set of parameters has to mean no correction. The full frame is then
    // kept, although pixelInside() would reject its last column and row.
    const transformParams_t neutral;
    for (const auto &c : cases) {
        cropRect r = c.start;
        EXPECT_TRUE(findCropRect(6000, 4000, &neutral, &r, c.aspect, nullptr));
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.x2, c.expected.x2);
        EXPECT_EQ(r.y1, c.expected.y1);
        EXPECT_EQ(r.y2, c.expected.y2);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(cropSearchTest, UnusableInputIsRefusedWithAZeroRectangle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // In the last row the centre lies at column 1200, so with scale 0.5 column x reads from 600 +
    // x / 2, which is past the last source column, 599, for every x. The centre of 1e12 times the
    // width of 600 is far beyond a 32-bit integer.
    struct {
        transformParams_t p;
        double aspect;
        cropRect start;
        const char *what;
    } const cases[] = {
        {params(5, 0, 0, 0, 0, 0), 0, rectOf(0, 600, 0, 400), "scale 0"},
        {params(5, 0, 0, 0, 0, -1), 0, rectOf(0, 600, 0, 400), "negative scale"},
        {params(5, 0.1, 0, -1), 0, rectOf(0, 600, 0, 400), "distortion factor -1"},
        {params(5, 0.1, 0.1, 0, -2), 0, rectOf(0, 600, 0, 400), "distortion factor below -1"},
        {params(nan), 0, rectOf(0, 600, 0, 400), "angle NaN"},
        {params(5, 0, 0, 0, 0, 1, inf), 0, rectOf(0, 600, 0, 400), "perspective infinite"},
        {params(5), nan, rectOf(0, 600, 0, 400), "aspect NaN"},
        {params(5, 0, 0, 0, 0, 1, 0, 0, 1e12), 0, rectOf(0, 600, 0, 400), "centre beyond int32"},
        {params(5), 0, rectOf(700, 900, 0, 400), "start outside the frame"},
        {params(5), 0, rectOf(10, 10, 0, 400), "empty start"},
        {params(0, 0, 0, 0, 0, 0.5, 0, 0, 2.0), 0, rectOf(0, 600, 0, 400), "nothing of the source reachable"},
    };
    for (const auto &c : cases) {
        cropRect r = c.start;
        EXPECT_FALSE(findCropRect(600, 400, &c.p, &r, c.aspect, nullptr)) << c.what;
        // The OR of the six fields is zero only if each of them is zero, so one check covers the
        // whole rectangle.
        EXPECT_EQ(r.x1 | r.x2 | r.y1 | r.y2 | r.width | r.height, 0) << c.what;
    }
    EXPECT_FALSE(findCropRect(600, 400, &cases[0].p, nullptr, 0, nullptr));
    // An unusable reference: empty, or larger than the frame.
    const transformParams_t p = params(5);
    for (const cropRect &ref : {rectOf(5, 5, 0, 10), rectOf(0, 601, 0, 10)}) {
        cropRect r = rectOf(0, 10, 0, 10);
        EXPECT_FALSE(findCropRect(600, 400, &p, &r, 0, &ref));
    }
    // A frame below 2 x 2 with a real geometry.
    cropRect r = rectOf(0, 1, 0, 1);
    // With a shorter side of 1 the distance scale 2 / (min(W, H) - 1) would divide by zero.
    EXPECT_FALSE(findCropRect(1, 1, &p, &r, 0, nullptr));
}

TEST(cropSearchTest, FitToAspectShrinksAroundTheCentre)
{
    // Ratio 2 on a 100 x 100 square needs a height of 50, which leaves 25 above and below. The 101
    // x 50 rectangle is only one pixel off the ratio and stays as it is, and ratio 0 changes
    // nothing.
    struct {
        double aspect;
        cropRect in, expected;
    } const cases[] = {
        {2.0, rectOf(0, 100, 0, 100), rectOf(0, 100, 25, 75)},
        {0.5, rectOf(0, 100, 0, 100), rectOf(25, 75, 0, 100)},
        {2.0, rectOf(0, 101, 0, 50), rectOf(0, 101, 0, 50)},
        {0.0, rectOf(3, 40, 7, 9), rectOf(3, 40, 7, 9)},
    };
    for (const auto &c : cases) {
        cropRect r = c.in;
        fitRectToAspect(c.aspect, r);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.x2, c.expected.x2);
        EXPECT_EQ(r.y1, c.expected.y1);
        EXPECT_EQ(r.y2, c.expected.y2);
        // The stored size must follow the new edges, since the rectangle is changed in place.
        EXPECT_EQ(r.width, c.expected.x2 - c.expected.x1);
        EXPECT_EQ(r.height, c.expected.y2 - c.expected.y1);
    }
}
