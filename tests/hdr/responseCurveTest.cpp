// Choice and recovery of the response curve, exposure fixes and the pixel selection.
#include "hdr/responseCurve.h"
#include "hdr/mergeCore.h"
#include "hdr/weightTables.h"
#include "image/hdrWeights.h"
#include "tests/hdr/hdrFixture.h"

#include <QSignalSpy>

#include <set>

namespace
{
class responseCurveTest : public hdrFixture
{
  protected:
    /// Runs the prepare step on the test's thread; its status.
    bool prepare(generateHDRworker *w)
    {
        QSignalSpy spy(w, &generateHDRworker::finished);
        w->generateHDR_prepare();
        return spy.size() == 1 && spy[0][0].toBool();
    }

    std::vector<double> curve(int channel) const
    {
        return std::vector<double>(project->responseCurve[channel], project->responseCurve[channel] + hdrTableSize);
    }

    static std::vector<double> standardPolynomial()
    {
        std::vector<double> t[3] = {std::vector<double>(hdrTableSize), std::vector<double>(hdrTableSize),
                                    std::vector<double>(hdrTableSize)};
        double *tables[3] = {t[0].data(), t[1].data(), t[2].data()};
        writeResponseCurve(defaultResponseCoefficients, tables);
        return t[0];
    }
};
} // namespace

TEST_F(responseCurveTest, CurveChoice)
{
    enum kind_t { identity, standard, recovered };
    struct choiceCase_t {
        int selectivity;
        bool dontRecover, linear;
        kind_t kind;
    };
    const choiceCase_t cases[] = {
        {0, false, false, identity}, {0, true, false, identity},   {2, false, true, identity},
        {2, true, false, standard},  {1, false, false, recovered}, {3, false, false, recovered},
    };
    const int width = 120, height = 90;
    for (const choiceCase_t &c : cases) {
        makeProject();
        std::vector<harnessPhoto_t> photos = scene(width, height, {1, 0, -1});
        for (harnessPhoto_t &p : photos)
            p.linear = c.linear;
        ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
        for (imageInfo_t *photo : project->photos)
            photo->evlFix = 0.3;
        store->generateHdr.dontRecoverResponseCurve = c.dontRecover;
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        w->selectivity = c.selectivity;
        ASSERT_TRUE(prepare(w.get()));
        EXPECT_TRUE(project->responseCurveDone);
        EXPECT_EQ(project->responseCurveRecovered, c.kind == recovered) << c.selectivity;
        if (c.kind == identity) {
            for (int ch = 0; ch < 3; ++ch)
                for (int i : {0, 1, 32768, 65535})
                    EXPECT_EQ(project->responseCurve[ch][i], i / 65536.0);
        }
        if (c.kind == standard) {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(curve(ch), std::vector<double>(project->defaultResponseCurve,
                                                         project->defaultResponseCurve + hdrTableSize));
        }
        if (c.kind != recovered) {
            for (imageInfo_t *photo : project->photos)
                EXPECT_EQ(photo->evlFix, 0.0) << c.selectivity;
        }
        if (c.kind == recovered) {
            EXPECT_EQ(curve(0), curve(1));
            EXPECT_EQ(curve(0), curve(2));
            for (int i = 1; i < hdrTableSize; ++i)
                ASSERT_GE(project->responseCurve[0][i], project->responseCurve[0][i - 1]) << i;
            EXPECT_EQ(project->photos[project->midId]->evlFix, 0.0);
        }
    }
}

TEST_F(responseCurveTest, RecoveryFallsBackOrSkipsPhotosByEvDistance)
{
    struct distanceCase_t {
        std::vector<double> evs;
        bool standardCurve; ///< recovery falls back to the standard polynomial
        int skipped;        ///< photo whose exposure fix stays 0 (-1 none)
    };
    const distanceCase_t cases[] = {
        {{0.0, -0.4}, true, -1},      // the only other photo is too close to the reference
        {{0.0, 1.0, -4.0}, false, 2}, // 4 EV from the reference: left out, factor 1
    };
    const int width = 160, height = 120;
    for (const distanceCase_t &c : cases) {
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, c.evs)));
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        const std::string log = loggedRun([&] { ASSERT_TRUE(prepare(w.get())); });
        if (c.standardCurve) {
            EXPECT_EQ(curve(0), standardPolynomial());
            for (imageInfo_t *photo : project->photos)
                EXPECT_EQ(photo->evlFix, 0.0);
        }
        if (c.skipped >= 0) {
            EXPECT_EQ(project->photos[c.skipped]->evlFix, 0.0);
            EXPECT_NE(log.find("too small or too big EV difference"), std::string::npos);
        }
    }
}

TEST_F(responseCurveTest, SecondRunKeepsTheRecoveredCurveAndFixes)
{
    const int width = 160, height = 120;
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1.5, 0, -1.5})));
    std::vector<double> first[2];
    std::vector<double> fixes[2];
    std::vector<float> images[2];
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        // A different seed would pick other samples: only a kept curve gives the same result.
        w->setRandomSeed(uint32_t(run + 7));
        ASSERT_TRUE(prepare(w.get()));
        ASSERT_TRUE(project->responseCurveRecovered);
        first[run] = curve(0);
        for (imageInfo_t *photo : project->photos)
            fixes[run].push_back(photo->evlFix);
        ASSERT_TRUE(w->generateHDR_core());
        images[run] = merged();
    }
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(fixes[0], fixes[1]);
    EXPECT_EQ(images[0], images[1]);
    EXPECT_NE(first[0], standardPolynomial()) << "the bracket should recover a curve of its own";

    // A new photo set (the flag cleared) recovers again.
    project->responseCurveDone = false;
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
    const std::string log = loggedRun([&] { ASSERT_TRUE(prepare(w.get())); });
    EXPECT_NE(log.find("Recover response curve... DONE"), std::string::npos);
}

TEST_F(responseCurveTest, PixelSelectionAvoidsBorderOutsideDiscAndGhosts)
{
    // Two identical photos (pair deviation 0). Forbidden places carry their own luminance byte:
    // 3 within 6 pixels of the border, 4 outside the central disc, 5 in a painted ghost region.
    const int width = 200, height = 150;
    harnessPhoto_t photo;
    photo.rgb.resize(size_t(width) * height * 3);
    const double radius = (width + height) * 0.2857142857142857;
    auto ghostArea = [](int x, int y) { return x >= 80 && x < 120 && y >= 60 && y < 90; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int byte = 10 + (x * 7 + y * 13) % 240;
            const double dx = x - width / 2, dy = y - height / 2;
            if (std::sqrt(dx * dx + dy * dy) >= radius)
                byte = 4;
            if (x <= 5 || x >= width - 5 || y <= 5 || y >= height - 5)
                byte = 3;
            if (ghostArea(x, y))
                byte = 5;
            for (int c = 0; c < 3; ++c)
                photo.rgb[(size_t(y) * width + size_t(x)) * 3 + size_t(c)] = uint16_t(byte * 256 + 128);
        }
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, {photo, photo}));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            project->ghostMask.levels[0].ucData[y * width + x] = ghostArea(x, y) ? 1 : 0;

    std::vector<uint8_t> buffers[3];
    int rows[3];
    const uint32_t seeds[3] = {99, 99, 100};
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        w->setRandomSeed(seeds[k]);
        buffers[k].assign(2 * maxCurveSamples, 0);
        rows[k] = w->selectPixels(2, buffers[k].data());
    }
    ASSERT_GT(rows[0], 102);
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(buffers[0], buffers[1]);
    EXPECT_NE(buffers[0], buffers[2]);
    std::set<int> seen;
    for (int r = 0; r < rows[0]; ++r) {
        EXPECT_EQ(buffers[0][size_t(r) * 2], buffers[0][size_t(r) * 2 + 1]);
        seen.insert(buffers[0][size_t(r) * 2]);
    }
    EXPECT_EQ(seen.count(3), 0u);
    EXPECT_EQ(seen.count(4), 0u);
    EXPECT_EQ(seen.count(5), 0u);
    EXPECT_GT(seen.size(), 100u);
}

TEST_F(responseCurveTest, TooFewDistinctSamplesGiveNone)
{
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), 100, 80, {flat(100, 80, 30000, 0), flat(100, 80, 30000, -1)}));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
    std::vector<uint8_t> buffer(2 * maxCurveSamples);
    EXPECT_EQ(w->selectPixels(2, buffer.data()), 0);
}

TEST(pairDeviation, IdenticalRadiancesDeviateNotAndClippedOnesLittle)
{
    std::vector<double> identity(hdrTableSize), reference(hdrTableSize);
    for (int i = 0; i < hdrTableSize; ++i)
        identity[size_t(i)] = i / 65536.0;
    makeReferenceWeightTable(reference.data());
    const double *curves[3] = {identity.data(), identity.data(), identity.data()};
    const uint16_t dark[3] = {10000, 10000, 10000}, bright[3] = {20000, 20000, 20000}, other[3] = {30000, 5000, 20000};
    const double ln2 = 0.6931471805599453;
    const double evl[2] = {0.0, ln2};
    const double factor[2] = {1.0, 2.0};
    const uint16_t *consistent[2] = {dark, bright};
    EXPECT_EQ(pairDeviation(2, consistent, factor, evl, curves, reference.data()), 0.0);
    const uint16_t *inconsistent[2] = {dark, other};
    const double d = pairDeviation(2, inconsistent, factor, evl, curves, reference.data());
    EXPECT_GT(d, 0.0);
    EXPECT_LE(d, 1.0);
    EXPECT_EQ(pairDeviation(1, consistent, factor, evl, curves, reference.data()), 0.0);
}
