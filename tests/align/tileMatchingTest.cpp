// Rough shift and tile matching on a real photo moved by known offsets: the offset convention is
// "photo point + (ox, oy) = base point", and every textured tile must find the exact shift.
#include "engine/align/tileMatching.h"
#include "engine/align/alignmentWorker.h"
#include "engine/align/fastCorners.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "tests/align/alignTestSupport.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char *const venice = "brackets/handheld_venice_canon_t2i/IMG_4209.jpg";

struct threadCountGuard {
    explicit threadCountGuard(int n)
    {
        setIdealThreadCountFunction([n] { return n; });
    }
    ~threadCountGuard() { setIdealThreadCountFunction(nullptr); }
};

struct pairResult_t {
    bool roughOk = false;
    int ox = 0, oy = 0;
    std::vector<alignCorner_t> corners;
    std::vector<int> dx, dy, valid;
    std::vector<float> subDx, subDy;
};

// The window at (left + fx, top + fy) by bilinear interpolation: a shift by a fraction of a pixel.
grayImage_t cropGrayFraction(const grayImage_t &source, int left, int top, int width, int height, double fx, double fy)
{
    grayImage_t out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double a = source.at(left + x, top + y), b = source.at(left + x + 1, top + y);
            const double c = source.at(left + x, top + y + 1), d = source.at(left + x + 1, top + y + 1);
            const double v = (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d);
            out.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::lround(v));
        }
    return out;
}

// Base = the window at (left, top); photo = the window moved by (ox, oy), so that photo pixel p
// shows base pixel p + (ox, oy).
pairResult_t alignShiftedPair(const grayImage_t &source, int method, int ox, int oy, int threads, double fx = 0,
                              double fy = 0)
{
    threadCountGuard guard(threads);
    const int left = 60, top = 80, w = 560, h = 840;
    const grayImage_t baseImg = cropGray(source, left, top, w, h);
    const grayImage_t photoImg = cropGrayFraction(source, left + ox, top + oy, w, h, fx, fy);
    const int k = alignLevelCount(w, h);
    pyramid base = alignPyramid(baseImg, k);
    pyramid photo = alignPyramid(photoImg, k);
    pyramid mask;
    mask.init();
    alignmentWorker worker(nullptr, nullptr);
    worker.setParams(0, 1, {}, method, false, false);
    pairResult_t r;
    r.roughOk = roughShift(&worker, &photo, &base, &mask, k, &r.ox, &r.oy);
    if (method != 0) {
        const int cornerLevels = std::min(k, 3);
        alignCorner_t *corners = nullptr;
        int count = 0;
        worker.getCorners(&base, &mask, cornerLevels - 1, &corners, &count);
        std::unique_ptr<alignTile_t[]> tiles(new alignTile_t[size_t(count)]);
        std::memset(static_cast<void *>(tiles.get()), 0, sizeof(alignTile_t) * size_t(count));
        const int tileHalf = std::min(48, 12 + 4 * (std::max(w, h) / 240));
        extractTiles(&worker, &photo, tiles.get(), tileHalf, corners, count, r.ox, r.oy);
        matchTiles(&worker, &base, cornerLevels, tiles.get(), tileHalf, corners, count, r.ox, r.oy);
        for (int i = 0; i < count; ++i) {
            r.corners.push_back(corners[i]);
            r.dx.push_back(tiles[size_t(i)].dx);
            r.dy.push_back(tiles[size_t(i)].dy);
            r.valid.push_back(tiles[size_t(i)].valid);
            r.subDx.push_back(tiles[size_t(i)].subDx);
            r.subDy.push_back(tiles[size_t(i)].subDy);
        }
        std::free(corners);
    }
    base.release();
    photo.release();
    return r;
}
} // namespace

TEST(tileMatching, realPhotoShiftedByKnownOffsets)
{
    REQUIRE_SAMPLE(venice);
    const grayImage_t source = loadGraySample(venice);
    ASSERT_EQ(source.width, 720);
    struct caseRow {
        int method, ox, oy;
    };
    // The rough search ends on level 1 except for shift-only, so only shift-only sees odd shifts.
    const std::vector<caseRow> cases = {{3, 0, 0}, {3, 6, -4}, {3, -12, 10}, {1, 30, -24}, {0, 3, -5}, {0, -7, 0}};
    for (const auto &row : cases) {
        SCOPED_TRACE(testing::Message() << "method " << row.method << " shift " << row.ox << "," << row.oy);
        const pairResult_t r = alignShiftedPair(source, row.method, row.ox, row.oy, 4);
        ASSERT_TRUE(r.roughOk);
        EXPECT_EQ(r.ox, row.ox);
        EXPECT_EQ(r.oy, row.oy);
        if (row.method == 0)
            continue;
        ASSERT_GE(r.corners.size(), 12u);
        size_t valid = 0;
        for (size_t i = 0; i < r.corners.size(); ++i) {
            if (!r.valid[i])
                continue;
            ++valid;
            EXPECT_EQ(r.dx[i], row.ox) << "corner " << r.corners[i].x << "," << r.corners[i].y;
            EXPECT_EQ(r.dy[i], row.oy) << "corner " << r.corners[i].x << "," << r.corners[i].y;
        }
        EXPECT_GT(valid * 2, r.corners.size()) << "most tiles of a textured photo should be usable";
    }
}

TEST(tileMatching, fractionalShiftIsFoundBetweenPixels)
{
    REQUIRE_SAMPLE(venice);
    const grayImage_t source = loadGraySample(venice);
    struct caseRow {
        double fx, fy;
    };
    for (const caseRow row : {caseRow{0.3, 0.0}, caseRow{0.0, 0.45}, caseRow{0.25, 0.25}}) {
        SCOPED_TRACE(testing::Message() << "fraction " << row.fx << "," << row.fy);
        const pairResult_t r = alignShiftedPair(source, 3, 6, -4, 4, row.fx, row.fy);
        ASSERT_TRUE(r.roughOk);
        double sumX = 0, sumY = 0;
        int valid = 0;
        for (size_t i = 0; i < r.corners.size(); ++i) {
            if (!r.valid[i])
                continue;
            // Each tile within half a pixel (a tile too flat to interpolate keeps its whole
            // pixel); together they find the fraction.
            const double x = r.dx[i] + double(r.subDx[i]), y = r.dy[i] + double(r.subDy[i]);
            EXPECT_NEAR(x, 6 + row.fx, 0.5) << "corner " << r.corners[i].x << "," << r.corners[i].y;
            EXPECT_NEAR(y, -4 + row.fy, 0.5) << "corner " << r.corners[i].x << "," << r.corners[i].y;
            sumX += x;
            sumY += y;
            ++valid;
        }
        ASSERT_GT(valid, 12);
        EXPECT_NEAR(sumX / valid, 6 + row.fx, 0.1);
        EXPECT_NEAR(sumY / valid, -4 + row.fy, 0.1);
    }
}

TEST(tileMatching, sameResultsWithOneAndEightThreads)
{
    REQUIRE_SAMPLE(venice);
    const grayImage_t source = loadGraySample(venice);
    const pairResult_t one = alignShiftedPair(source, 3, 8, -6, 1);
    const pairResult_t eight = alignShiftedPair(source, 3, 8, -6, 8);
    EXPECT_EQ(one.ox, eight.ox);
    EXPECT_EQ(one.oy, eight.oy);
    EXPECT_EQ(one.dx, eight.dx);
    EXPECT_EQ(one.dy, eight.dy);
    EXPECT_EQ(one.valid, eight.valid);
}

TEST(tileMatching, roughShiftRefusals)
{
    REQUIRE_SAMPLE(venice);
    const grayImage_t img = cropGray(loadGraySample(venice), 0, 0, 400, 400);
    pyramid a = alignPyramid(img, 3);
    pyramid mask;
    mask.init();
    alignmentWorker worker(nullptr, nullptr);
    int ox = 9, oy = 9;
    // Too few levels: methods other than shift-only need a level below the finest (level 1).
    worker.setParams(0, 1, {}, 3, false, false);
    EXPECT_FALSE(roughShift(&worker, &a, &a, &mask, 1, &ox, &oy));
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    worker.setParams(0, 1, {}, 0, false, false);
    EXPECT_TRUE(roughShift(&worker, &a, &a, &mask, 1, &ox, &oy));
    EXPECT_FALSE(roughShift(&worker, &a, &a, &mask, 0, &ox, &oy));
    // A cancel of the worker's run stops the search with no result.
    roadCancelToken cancel;
    cancel.cancel();
    worker.run.cancel = &cancel;
    ox = oy = 5;
    EXPECT_FALSE(roughShift(&worker, &a, &a, &mask, 3, &ox, &oy));
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    worker.run.cancel = nullptr;
    // A mask over the whole photo leaves nothing to score.
    ASSERT_TRUE(mask.makePyramid(400, 400, 3, 1, 1));
    for (int L = 0; L < 3; ++L)
        std::memset(mask.levels[L].ucData, 255, size_t(mask.levels[L].width) * size_t(mask.levels[L].height));
    EXPECT_FALSE(roughShift(&worker, &a, &a, &mask, 3, &ox, &oy));
    mask.release();
    a.release();
}

TEST(tileMatching, saturatedPhotoPixelsOverDarkerBaseAreLeftOut)
{
    // A faintly textured base of 100 with a band (rows 30..129) that ramps from 100 up to a
    // plateau of 241 +- 3; the photo is the base moved by (2, 0) except for a block clipped at 250
    // over the ramp. Counted, the clipped block would pull the shift towards the plateau (the
    // search edge, ox 8); left out (base <= 244 under it), the true shift scores exactly 0.
    const int w = 160, h = 160;
    auto base = [](int x, int y) {
        const int texture = (x * x * 7 + y * 13 + x * y) % 7 - 3;
        int value = 100;
        if (y >= 30 && y < 130 && x >= 42)
            value = x < 72 ? 100 + (x - 42) * 24 / 5 : 241;
        return uint8_t(value + texture);
    };
    grayImage_t baseImg, photoImg;
    baseImg.width = photoImg.width = w;
    baseImg.height = photoImg.height = h;
    baseImg.pixels.resize(size_t(w) * size_t(h));
    photoImg.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            baseImg.pixels[size_t(y * w + x)] = base(x, y);
            const bool clipped = x >= 40 && x < 70 && y >= 30 && y < 130;
            photoImg.pixels[size_t(y * w + x)] = clipped ? 250 : base(x + 2, y);
        }
    pyramid basePyr = alignPyramid(baseImg, 1), photoPyr = alignPyramid(photoImg, 1);
    pyramid mask;
    mask.init();
    alignmentWorker worker(nullptr, nullptr);
    worker.setParams(0, 1, {}, 0, false, false);
    int ox = 0, oy = 0;
    ASSERT_TRUE(roughShift(&worker, &photoPyr, &basePyr, &mask, 1, &ox, &oy));
    EXPECT_EQ(ox, 2);
    EXPECT_EQ(oy, 0);
    basePyr.release();
    photoPyr.release();
}

TEST(tileMatching, tilesNearTheBorderOrFlatAreInvalid)
{
    REQUIRE_SAMPLE(venice);
    const grayImage_t img = cropGray(loadGraySample(venice), 100, 100, 400, 400);
    pyramid p = alignPyramid(img, 3);
    grayImage_t dark = img;
    std::fill(dark.pixels.begin(), dark.pixels.end(), uint8_t(8));
    pyramid d = alignPyramid(dark, 3);
    alignmentWorker worker(nullptr, nullptr);
    const int s0 = 24;
    // Corner x, y and rough offset; the patch centre is the corner minus the offset.
    struct caseRow {
        int x, y, ox, oy;
        bool valid;
    };
    const std::vector<caseRow> cases = {
        {200, 200, 0, 0, true},           {s0 + 8, 200, 0, 0, true}, // first centre far enough from the left border
        {s0 + 7, 200, 0, 0, false},                                  // one pixel closer
        {s0 + 8, 200, 1, 0, false},                                  // moved back by the offset onto the border band
        {200, 400 - s0 - 9, 0, 0, true},                             // last centre before the bottom band
        {200, 400 - s0 - 8, 0, 0, false},
    };
    std::vector<alignCorner_t> corners;
    for (const auto &row : cases)
        corners.push_back({row.x, row.y, 50});
    for (size_t i = 0; i < cases.size(); ++i) {
        std::unique_ptr<alignTile_t> tile(new alignTile_t());
        tile->dx = tile->dy = 0;
        extractTiles(&worker, &p, tile.get(), s0, &corners[i], 1, cases[i].ox, cases[i].oy);
        EXPECT_EQ(tile->valid != 0, cases[i].valid) << i;
        matchTiles(&worker, &p, 3, tile.get(), s0, &corners[i], 1, cases[i].ox, cases[i].oy);
        if (!cases[i].valid) {
            EXPECT_EQ(tile->dx, 0);
            EXPECT_EQ(tile->dy, 0);
        } else {
            EXPECT_EQ(tile->dx, cases[i].ox);
            EXPECT_EQ(tile->dy, cases[i].oy);
        }
    }
    // A uniformly dark photo (mean 8) gives no usable tile.
    std::unique_ptr<alignTile_t> tile(new alignTile_t());
    extractTiles(&worker, &d, tile.get(), s0, &corners[0], 1, 0, 0);
    EXPECT_EQ(tile->valid, 0);
    p.release();
    d.release();
}

TEST(tileMatching, flatPatchKeepsFirstCandidateAndEndsInvalid)
{
    // A patch that fits equally well everywhere keeps the first candidate of every level, r below
    // the accumulated offset: radius 3 on the start level 2 and 2 below; the flat mid-gray patch
    // on a flat base has a perfect fit, but level means of 128 pass, so it stays valid; on a
    // near-white base (250) the means leave 10..245 and it ends invalid.
    for (uint8_t level : {uint8_t(128), uint8_t(250)}) {
        grayImage_t img;
        img.width = img.height = 400;
        img.pixels.assign(400 * 400, level);
        pyramid b = alignPyramid(img, 3);
        alignmentWorker worker(nullptr, nullptr);
        std::unique_ptr<alignTile_t> tile(new alignTile_t());
        std::memset(tile->patch0, level, sizeof tile->patch0);
        std::memset(tile->patch1, level, sizeof tile->patch1);
        std::memset(tile->patch2, level, sizeof tile->patch2);
        tile->valid = 1;
        const alignCorner_t corner{200, 200, 40};
        matchTiles(&worker, &b, 3, tile.get(), 24, &corner, 1, 0, 0);
        // Start level 2: cx = 0, best -3. Level 1: cx = 2*(-3) = -6, best -6-2 = -8. Level 0: -16-2.
        EXPECT_EQ(tile->dx, -18);
        EXPECT_EQ(tile->dy, -18);
        EXPECT_EQ(tile->valid != 0, level == 128);
        b.release();
    }
}
