// Transform models from pins and the robust search, against known transforms: pins made from a
// chosen transform must come back within rounding, and the search must recover a homography
// from synthetic offsets and from a real photo warped by it.
#include "engine/align/transformSearch.h"
#include "engine/align/alignmentWorker.h"
#include "engine/align/tileMatching.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/platform/registrySettings.h"
#include "tests/align/alignTestSupport.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/testSupport.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct seedGuard {
    explicit seedGuard(uint64_t seed) { setTransformSearchSeed(seed); }
    ~seedGuard() { clearTransformSearchSeed(); }
};

// The search runs one task per photo on the global pool: its size decides how many run at once.
struct threadCountGuard {
    explicit threadCountGuard(int n) : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        setIdealThreadCountFunction([n] { return n; });
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }
    ~threadCountGuard()
    {
        setIdealThreadCountFunction(nullptr);
        QThreadPool::globalInstance()->setMaxThreadCount(saved);
    }
    int saved;
};

alignTransform_t fromArray(const double c[8])
{
    alignTransform_t t;
    t.a = c[0];
    t.b = c[1];
    t.c = c[2];
    t.d = c[3];
    t.e = c[4];
    t.f = c[5];
    t.g = c[6];
    t.h = c[7];
    return t;
}

// Rotation by degrees and scale about (cx, cy), then a shift, with perspective terms g, h.
alignTransform_t makeTransform(double degrees, double scale, double sx, double sy, double g, double h, double cx,
                               double cy)
{
    const double r = degrees * M_PI / 180.0;
    alignTransform_t t;
    t.a = scale * std::cos(r);
    t.b = -scale * std::sin(r);
    t.d = scale * std::sin(r);
    t.e = scale * std::cos(r);
    t.c = cx + sx - (t.a * cx + t.b * cy);
    t.f = cy + sy - (t.d * cx + t.e * cy);
    t.g = g;
    t.h = h;
    return t;
}

// Distances between the two transforms' images of a 21 x 21 grid over the inner part of w x h
// (the given fraction of each side, centred): the mean, and the largest in *worst.
double reprojectionError(const alignTransform_t &found, const alignTransform_t &truth, int w, int h,
                         double *worst = nullptr, double fraction = 0.9)
{
    double sum = 0, largest = 0;
    const double margin = (1.0 - fraction) / 2;
    for (int i = 0; i <= 20; ++i)
        for (int k = 0; k <= 20; ++k) {
            const double x = w * (margin + fraction * i / 20.0), y = h * (margin + fraction * k / 20.0);
            double ax, ay, bx, by;
            mapPoint(found, x, y, &ax, &ay);
            mapPoint(truth, x, y, &bx, &by);
            const double d = std::hypot(ax - bx, ay - by);
            sum += d;
            largest = std::max(largest, d);
        }
    if (worst)
        *worst = largest;
    return sum / 441.0;
}

// Scattered corners with tiles whose offsets follow the transform (rounded like a tile match);
// every fifth tile carries a wrong offset.
void syntheticTiles(const alignTransform_t &truth, int w, int h, int n, std::vector<alignCorner_t> &corners,
                    std::vector<alignTile_t> &tiles, bool withFractions = false)
{
    corners.clear();
    tiles.assign(size_t(n), alignTile_t());
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < n; ++i) {
        const int x = int(w * 0.05 + next() % uint32_t(w * 0.9));
        const int y = int(h * 0.05 + next() % uint32_t(h * 0.9));
        corners.push_back({x, y, int(20 + next() % 60)});
        double px, py;
        mapPoint(truth, x, y, &px, &py);
        tiles[size_t(i)].dx = int(std::lround(x - px));
        tiles[size_t(i)].dy = int(std::lround(y - py));
        if (withFractions) {
            tiles[size_t(i)].subDx = float(x - px - tiles[size_t(i)].dx);
            tiles[size_t(i)].subDy = float(y - py - tiles[size_t(i)].dy);
        }
        if (i % 5 == 4) {
            tiles[size_t(i)].dx += 7 + int(next() % 20);
            tiles[size_t(i)].dy -= 5 + int(next() % 20);
        }
        tiles[size_t(i)].valid = 1;
    }
}

struct searchOutput_t {
    bool ok = false;
    alignTransform_t transform;
    float basePins[4][2] = {};
    float photoPins[4][2] = {};
};

searchOutput_t runSearch(std::vector<alignCorner_t> &corners, std::vector<alignTile_t> &tiles, int minSide)
{
    searchOutput_t out;
    _findTransform_threadParams_t p{3,
                                    3,
                                    minSide,
                                    1,
                                    0,
                                    -1,
                                    tiles.data(),
                                    corners.data(),
                                    int(corners.size()),
                                    out.basePins,
                                    out.photoPins,
                                    &out.transform};
    out.ok = findTransform_thread(p);
    return out;
}

bool isIdentity(const alignTransform_t &t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 0 && t.e == 1 && t.f == 0 && t.g == 0 && t.h == 0;
}
} // namespace

TEST(transformModels, pinsOfAKnownTransformComeBack)
{
    const float base[4][2] = {{120.5f, 95.25f}, {1410.0f, 130.75f}, {180.25f, 905.5f}, {1390.5f, 870.0f}};
    struct caseRow {
        int model;
        alignTransform_t truth;
        double tolerance;
    };
    alignTransform_t shift;
    shift.c = 13.5;
    shift.f = -7.25;
    alignTransform_t affine = makeTransform(2.0, 1.03, 5, -9, 0, 0, 700, 500);
    affine.b += 0.01; // a shear, outside the rotation model
    const std::vector<caseRow> cases = {
        {0, shift, 1e-6},
        // Single-precision angle and translation: rounding of float coordinates near 1400.
        {1, makeTransform(1.5, 1.0, -11, 6.5, 0, 0, 700, 500), 1e-3},
        {2, affine, 1e-6},
        {3, makeTransform(-1.2, 0.98, 8, 4, 2e-5, -3e-5, 700, 500), 1e-6},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.model);
        float photo[4][2];
        for (int k = 0; k < 4; ++k) {
            double px, py;
            mapPoint(row.truth, base[k][0], base[k][1], &px, &py);
            photo[k][0] = float(px);
            photo[k][1] = float(py);
        }
        double out[8];
        transformFromPins(row.model, photo, base, out);
        const alignTransform_t t = fromArray(out);
        const int used = row.model + 1;
        for (int k = 0; k < used; ++k) {
            double px, py;
            mapPoint(t, base[k][0], base[k][1], &px, &py);
            EXPECT_NEAR(px, photo[k][0], row.tolerance) << "pin " << k;
            EXPECT_NEAR(py, photo[k][1], row.tolerance) << "pin " << k;
        }
        if (row.model == 1) {
            EXPECT_NEAR(out[0], out[4], 0);
            EXPECT_NEAR(out[1], -out[3], 0);
            EXPECT_NEAR(std::atan2(out[3], out[0]) * 180 / M_PI, 1.5, 1e-4);
        }
        if (row.model < 3) {
            EXPECT_EQ(out[6], 0.0);
            EXPECT_EQ(out[7], 0.0);
        }
    }
}

TEST(transformModels, equalPinsAndUnknownModelsGiveIdentity)
{
    const float pins[4][2] = {{10, 20}, {300, 25}, {15, 200}, {310, 220}};
    for (int model : {0, 1, 2, 3, 4, -1}) {
        double out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        transformFromPins(model, pins, pins, out);
        EXPECT_TRUE(isIdentity(fromArray(out))) << model;
    }
    // Only the pins a model reads count: the fourth pin differs, the affine model ignores it.
    float moved[4][2];
    std::memcpy(moved, pins, sizeof moved);
    moved[3][0] += 5;
    double out[8];
    transformFromPins(2, moved, pins, out);
    EXPECT_TRUE(isIdentity(fromArray(out)));
}

TEST(transformModels, inverseOfADenseMatrix)
{
    const int n = 6;
    denseMatrix_t m = makeMatrix(n, n), inv = makeMatrix(n, n);
    ASSERT_NE(m.data, nullptr);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m.data[r * n + c] = r == c ? 10.0 + r : std::sin(r * 7.0 + c * 3.0);
    invertMatrix(&inv, &m);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double sum = 0;
            for (int k = 0; k < n; ++k)
                sum += m.data[r * n + k] * inv.data[k * n + c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12);
        }
    freeMatrix(&m);
    freeMatrix(&inv);
    EXPECT_EQ(m.data, nullptr);
    freeMatrix(&m); // a second free is harmless
}

TEST(transformSearch, recoversAHomographyFromTileOffsets)
{
    seedGuard seed(7);
    const int w = 1500, h = 1000;
    const alignTransform_t truth = makeTransform(1.1, 1.012, -14, 9, 1.5e-5, -1e-5, w / 2.0, h / 2.0);
    std::vector<alignCorner_t> corners;
    std::vector<alignTile_t> tiles;
    syntheticTiles(truth, w, h, 150, corners, tiles);
    const searchOutput_t out = runSearch(corners, tiles, h);
    ASSERT_TRUE(out.ok);
    double worst = 0;
    EXPECT_LT(reprojectionError(out.transform, truth, w, h, &worst), 0.5);
    EXPECT_LT(worst, 1.0);
    // The pins are jittered corners of the best sample, each pair following the transform.
    for (int k = 0; k < 4; ++k) {
        double px, py;
        mapPoint(truth, out.basePins[k][0], out.basePins[k][1], &px, &py);
        EXPECT_NEAR(px, out.photoPins[k][0], 1.5);
        EXPECT_NEAR(py, out.photoPins[k][1], 1.5);
    }
    // The securely seeded generators of normal runs find it as well.
    clearTransformSearchSeed();
    const searchOutput_t unseeded = runSearch(corners, tiles, h);
    ASSERT_TRUE(unseeded.ok);
    EXPECT_LT(reprojectionError(unseeded.transform, truth, w, h), 0.5);
}

TEST(transformSearch, finalFitHoldsTheWholeFrame)
{
    const int w = 1500, h = 1000;
    const alignTransform_t truth = makeTransform(-0.7, 0.994, 11, -6, -1.2e-5, 0.8e-5, w / 2.0, h / 2.0);
    std::vector<alignCorner_t> corners;
    std::vector<alignTile_t> tiles;
    syntheticTiles(truth, w, h, 150, corners, tiles, true);
    // A start as the sampled search leaves it: right near the middle, tilted towards the edges.
    alignTransform_t start = truth;
    start.a += 2e-4;
    start.c -= 2e-4 * w / 2;
    start.e -= 1.5e-4;
    start.f += 1.5e-4 * h / 2;
    double worst = 0;
    reprojectionError(start, truth, w, h, &worst, 1.0);
    ASSERT_GT(worst, 0.1);
    alignTransform_t refined = start;
    EXPECT_TRUE(refineTransform(tiles.data(), corners.data(), int(corners.size()), 1.0, &refined));
    EXPECT_LT(reprojectionError(refined, truth, w, h, &worst, 1.0), 0.005);
    EXPECT_LT(worst, 0.01) << "the frame's edges included, the outlier tiles left out";

    // Too few agreeing tiles: the start stays as it was.
    std::vector<alignCorner_t> few(corners.begin(), corners.begin() + 11);
    alignTransform_t kept = start;
    EXPECT_FALSE(refineTransform(tiles.data(), few.data(), int(few.size()), 1.0, &kept));
    EXPECT_EQ(std::memcmp(&kept, &start, sizeof start), 0);
}

// Runs with the debug log switched on, to tell the search's three failure causes apart.
class transformLogged : public projectFixture
{
  protected:
    template <class Body> std::string loggedRun(Body body)
    {
        auto settings = openRegistryKey();
        settings->setValue("LogToFile", 2);
        settings->setValue("Installer/UserFolder", scratchDir());
        settings.reset();
        resetDebugLog();
        const std::string log = capturedLog(body);
        openRegistryKey()->setValue("LogToFile", 0);
        resetDebugLog();
        return log;
    }
};

TEST_F(transformLogged, failuresLeaveTheIdentity)
{
    seedGuard seed(11);
    const int w = 1200, h = 900;
    std::vector<alignCorner_t> corners;
    std::vector<alignTile_t> tiles;
    const alignTransform_t truth = makeTransform(0.5, 1.0, 4, 3, 0, 0, w / 2.0, h / 2.0);

    // Every tile invalid: 10,000 discarded samples without a result.
    syntheticTiles(truth, w, h, 40, corners, tiles);
    for (auto &tile : tiles)
        tile.valid = 0;
    searchOutput_t out;
    std::string log = loggedRun([&] { out = runSearch(corners, tiles, h); });
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(isIdentity(out.transform));
    EXPECT_NE(log.find("#1: Error! Failed to align images (#2): -1/"), std::string::npos) << log;

    // Corners all within a few pixels: no sample is ever spread enough.
    syntheticTiles(truth, w, h, 40, corners, tiles);
    for (size_t i = 0; i < corners.size(); ++i) {
        corners[i].x = 600 + int(i % 5);
        corners[i].y = 450 + int(i / 5);
    }
    log = loggedRun([&] { out = runSearch(corners, tiles, h); });
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(isIdentity(out.transform));
    EXPECT_NE(log.find("#1: Error! Failed to align images (#1)"), std::string::npos) << log;

    // No corners at all.
    corners.clear();
    tiles.clear();
    out = runSearch(corners, tiles, h);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(isIdentity(out.transform));

    // Offsets that follow no common transform: nothing reaches the minimum score.
    syntheticTiles(truth, w, h, 60, corners, tiles);
    uint32_t state = 99;
    for (auto &tile : tiles) {
        state = state * 1664525u + 1013904223u;
        tile.dx = int(state >> 26) - 32;
        state = state * 1664525u + 1013904223u;
        tile.dy = int(state >> 26) - 32;
    }
    log = loggedRun([&] { out = runSearch(corners, tiles, h); });
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(isIdentity(out.transform));
    EXPECT_NE(log.find("#1: Error! No matches are good enough (#3)"), std::string::npos) << log;
    EXPECT_NE(log.find("Auto align: float_margin=30, match_margin=0.600000"), std::string::npos) << log;
}

TEST(transformSearch, realPhotoWarpedByAKnownHomography)
{
    // No sample pair comes with a measured homography, so the photo is warped here by a chosen one.
    const char *const venice = "brackets/handheld_venice_canon_t2i/IMG_4209.jpg";
    REQUIRE_SAMPLE(venice);
    seedGuard seed(3);
    const grayImage_t source = loadGraySample(venice);
    const int left = 60, top = 80, w = 560, h = 840;
    const alignTransform_t truth = makeTransform(0.8, 1.01, 9, -6, 1e-5, -8e-6, w / 2.0, h / 2.0);
    const grayImage_t baseImg = cropGray(source, left, top, w, h);
    const grayImage_t photoImg = warpGray(source, left, top, w, h, invertTransform(truth));
    const int k = alignLevelCount(w, h);
    pyramid base = alignPyramid(baseImg, k), photo = alignPyramid(photoImg, k);
    pyramid mask;
    mask.init();
    alignmentWorker worker(nullptr, nullptr);
    worker.setParams(0, 1, {}, 3, false, false);
    int ox = 0, oy = 0;
    ASSERT_TRUE(roughShift(&worker, &photo, &base, &mask, k, &ox, &oy));
    const int cornerLevels = std::min(k, 3);
    alignCorner_t *cornerList = nullptr;
    int count = 0;
    ASSERT_TRUE(worker.getCorners(&base, &mask, cornerLevels - 1, &cornerList, &count));
    ASSERT_GE(count, 12);
    std::vector<alignCorner_t> corners(cornerList, cornerList + count);
    std::free(cornerList);
    std::vector<alignTile_t> tiles(static_cast<size_t>(count)); // zero-filled: every tile starts invalid
    const int tileHalf = std::min(48, 12 + 4 * (std::max(w, h) / 240));
    extractTiles(&worker, &photo, tiles.data(), tileHalf, corners.data(), count, ox, oy);
    matchTiles(&worker, &base, cornerLevels, tiles.data(), tileHalf, corners.data(), count, ox, oy);
    // Tiles match to whole pixels, so single points may be off by about half a pixel; across
    // seeds the mean stays near 0.25 px and the largest near 0.55 px.
    const searchOutput_t out = runSearch(corners, tiles, std::min(w, h));
    ASSERT_TRUE(out.ok);
    double worst = 0;
    EXPECT_LT(reprojectionError(out.transform, truth, w, h, &worst), 0.5);
    EXPECT_LT(worst, 1.0);
    base.release();
    photo.release();
}

class transformLauncher : public projectFixture
{
};

TEST_F(transformLauncher, oneTaskPerSelectedPhotoAndSameResultsOnAnyThreadCount)
{
    processingProject *project = makeProject();
    ASSERT_TRUE(project->isValid());
    project->width = 1500;
    project->height = 1000;
    for (int i = 0; i < 4; ++i)
        project->photos.add(new imageInfo_t());
    std::vector<alignCorner_t> corners;
    std::vector<alignTile_t> good, shifted, broken;
    syntheticTiles(makeTransform(0.7, 1.0, 5, -3, 0, 0, 750, 500), 1500, 1000, 80, corners, good);
    std::vector<alignCorner_t> again;
    syntheticTiles(makeTransform(-0.4, 1.0, -8, 2, 1e-5, 0, 750, 500), 1500, 1000, 80, again, shifted);
    broken = good;
    for (auto &tile : broken)
        tile.valid = 0;

    auto run = [&](int threads, int toAlign, bool pairOk[200], alignTransform_t out[4]) {
        threadCountGuard guard(threads);
        seedGuard seed(5);
        alignmentWorker worker(project, nullptr);
        worker.setParams(1, toAlign, {}, 3, false, false);
        alignTile_t *tiles[200] = {good.data(), nullptr, broken.data(), shifted.data()};
        findTransform(&worker, 3, 1, toAlign, tiles, corners.data(), int(corners.size()), pairOk);
        for (int i = 0; i < 4; ++i)
            out[i] = worker.transforms[i];
    };
    bool ok1[200], ok8[200];
    alignTransform_t t1[4], t8[4];
    run(1, -1, ok1, t1);
    run(8, -1, ok8, t8);
    const bool expected[4] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ok1[i], expected[i]) << i;
        EXPECT_EQ(ok8[i], expected[i]) << i;
        EXPECT_EQ(std::memcmp(&t1[i], &t8[i], sizeof(alignTransform_t)), 0) << i;
    }
    EXPECT_TRUE(isIdentity(t1[1])); // the base is never searched
    EXPECT_TRUE(isIdentity(t1[2])); // a failed search leaves the identity
    EXPECT_LT(reprojectionError(t1[0], makeTransform(0.7, 1.0, 5, -3, 0, 0, 750, 500), 1500, 1000), 0.5);

    // Only the chosen photo is searched; the others keep their identity and count as aligned.
    bool okOne[200];
    alignTransform_t tOne[4];
    run(4, 3, okOne, tOne);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(okOne[i]) << i;
    EXPECT_TRUE(isIdentity(tOne[0]));
    EXPECT_EQ(std::memcmp(&tOne[3], &t1[3], sizeof(alignTransform_t)), 0);
}
