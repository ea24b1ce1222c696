// Choice and recovery of the response curve, exposure fixes and the pixel selection.
#include "engine/hdr/responseCurve.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/mergeCore.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/hdrWeights.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadReporter.h"
#include "tests/hdr/hdrFixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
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
        return std::vector<double>(project->curves.responseCurve[channel],
                                   project->curves.responseCurve[channel] + hdrTableSize);
    }

    /// A polynomial of the recovery's own family: the standard one moved by -3 and -3 steps in its
    /// first two free coefficients.
    double known[6];
    void SetUp() override
    {
        hdrFixture::SetUp();
        const double stepSize[2] = {0.025247698845168823, 0.17700030176405596};
        std::copy(defaultResponseCoefficients, defaultResponseCoefficients + 6, known);
        known[1] -= 3 * stepSize[0];
        known[2] -= 3 * stepSize[1];
    }

    /// The grey scene at +1.5, 0 and -1.5 EV, encoded through the known polynomial.
    std::vector<harnessPhoto_t> knownCurveBracket(int width, int height) const
    {
        const double top = responsePolynomialValue(known, 1.0), bottom = responsePolynomialValue(known, 0.0);
        auto encode = [&](double exposed) {
            if (exposed <= bottom)
                return 0.0;
            if (exposed >= top)
                return 1.0;
            double lo = 0.0, hi = 1.0; // the polynomial rises over 0..1
            for (int i = 0; i < 60; ++i) {
                const double mid = 0.5 * (lo + hi);
                (responsePolynomialValue(known, mid) < exposed ? lo : hi) = mid;
            }
            return 0.5 * (lo + hi);
        };
        return scene(width, height, {1.5, 0, -1.5}, encode, true);
    }

    /// How far the log ratio of the project's curve to the known one moves over 10%..90% (a curve is
    /// only fixed up to a constant factor); the ratios themselves into logRatio.
    double recoveredSpread(std::vector<double> *logRatio) const
    {
        logRatio->clear();
        for (int i = 6500; i <= 59000; ++i)
            logRatio->push_back(
                std::log(project->curves.responseCurve[0][i] / responsePolynomialValue(known, i / 65535.0)));
        const auto spread = std::minmax_element(logRatio->begin(), logRatio->end());
        return *spread.second - *spread.first;
    }

    /// The same for the standard polynomial.
    double standardSpread() const
    {
        const std::vector<double> standard = standardPolynomial();
        double low = 1e9, high = -1e9;
        for (int i = 6500; i <= 59000; ++i) {
            const double v = std::log(standard[size_t(i)] / responsePolynomialValue(known, i / 65535.0));
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high - low;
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
        // The store says the opposite: the run's settings decide.
        store->generateHdr.dontRecoverResponseCurve = !c.dontRecover;
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        w->settings.selectivity = c.selectivity;
        w->settings.responseCurveRecovery = !c.dontRecover;
        ASSERT_TRUE(prepare(w.get()));
        EXPECT_TRUE(project->curves.responseCurveDone);
        EXPECT_EQ(project->curves.responseCurveRecovered, c.kind == recovered) << c.selectivity;
        if (c.kind == identity) {
            for (int ch = 0; ch < 3; ++ch)
                for (int i : {0, 1, 32768, 65535})
                    EXPECT_EQ(project->curves.responseCurve[ch][i], i / 65536.0);
        }
        if (c.kind == standard) {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(curve(ch), std::vector<double>(project->curves.defaultResponseCurve,
                                                         project->curves.defaultResponseCurve + hdrTableSize));
        }
        if (c.kind != recovered) {
            for (imageInfo_t *photo : project->photos)
                EXPECT_EQ(photo->evlFix, 0.0) << c.selectivity;
        }
        if (c.kind == recovered) {
            EXPECT_EQ(curve(0), curve(1));
            EXPECT_EQ(curve(0), curve(2));
            for (int i = 1; i < hdrTableSize; ++i)
                ASSERT_GE(project->curves.responseCurve[0][i], project->curves.responseCurve[0][i - 1]) << i;
            EXPECT_EQ(project->photos[project->photos.midId]->evlFix, 0.0);
        }
    }
}

TEST_F(responseCurveTest, RecoveryFindsTheCurveTheBracketWasMadeWith)
{
    // A grey scene encoded through a known polynomial from the recovery's own family (the standard
    // one moved by -3 and -3 steps in its first two free coefficients), whose middle lies 20% below
    // the standard curve's. Recovery must find that curve, fix no exposure, and the merge through
    // it must give back the scene's radiance.
    const int width = 240, height = 180;
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, knownCurveBracket(width, height)));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
    ASSERT_TRUE(prepare(w.get()));
    ASSERT_TRUE(project->curves.responseCurveRecovered);
    const double top = responsePolynomialValue(known, 1.0);

    // Samples only fix a curve up to a constant factor (a brighter curve with brighter exposures
    // explains them as well): the log ratio to the known curve must be flat over 10%..90%, where
    // the standard curve's moves by 0.25.
    std::vector<double> logRatio;
    ASSERT_GT(standardSpread(), 0.2) << "the known curve must differ from the standard one";
    EXPECT_LT(recoveredSpread(&logRatio), 0.02) << "shape of the recovered curve";
    for (imageInfo_t *photo : project->photos)
        EXPECT_LT(std::fabs(photo->evlFix), 0.02) << photo->id;
    const double scale = std::exp(logRatio[logRatio.size() / 2]);

    // Radiance, times that factor, within 3%. Pixels where the only photos in range are near their
    // floor or clipping carry a larger share of the 16-bit rounding; those are left out.
    ASSERT_TRUE(w->generateHDR_core());
    const std::vector<float> out = merged();
    int compared = 0;
    double worst = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double truth = sceneRadiance(width, x, y, 0, true);
            if (truth * std::exp2(1.5) < 0.05 || truth * std::exp2(-1.5) > 0.9 * top)
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c) {
                const double got = out[(size_t(y) * width + size_t(x)) * 3 + size_t(c)];
                worst = std::max(worst, std::fabs(got / scale - truth) / truth);
            }
        }
    EXPECT_GT(compared, width * height / 2);
    EXPECT_LT(worst, 0.03);
}

namespace
{
/// Answers every question with its first button.
class firstButtonReporter : public roadReporter
{
  public:
    int ask(int, const QString &, const QString &, int buttons) override { return buttons & -buttons; }
};
} // namespace

// A run's "Auto tune" reaches the merge worker from the run's settings, whatever the settings store
// says. On, the road's merge recovers the curve the bracket was made with and the normalisation
// evaluates the image; off, it merges through the standard polynomial and starts the tone mapping
// from the fixed values 1.0 and 0.4.
TEST_F(responseCurveTest, TheRunsAutoTuneReachesTheMergeWhateverTheStoreSays)
{
    ASSERT_GT(standardSpread(), 0.2) << "the known curve must differ from the standard one";
    const int width = 240, height = 180;
    for (const bool autoTune : {true, false}) {
        SCOPED_TRACE(autoTune);
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, knownCurveBracket(width, height)));
        generateHdrSettings_t &stored = store->generateHdr;
        stored.showAutoTuneOption = true;
        stored.dontRecoverResponseCurve = stored.dontNormalize = stored.dontPreprocess = autoTune;
        roadSettings_t settings;
        settings.autoTune = autoTune;
        firstButtonReporter reporter;
        roadCancelToken cancel;
        processingRoad road(project.get(), settings, &reporter, &cancel);
        ASSERT_TRUE(road.takeLoadedPhotos());
        ASSERT_TRUE(road.runUntil(roadState_t::hdrNormalised));
        EXPECT_EQ(project->curves.responseCurveRecovered, autoTune);
        std::vector<double> logRatio;
        if (autoTune) {
            EXPECT_LT(recoveredSpread(&logRatio), 0.02) << "shape of the recovered curve";
            EXPECT_NE(project->tm.hdrMedian, 0.4) << "the histogram was not evaluated";
        } else {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(curve(ch), std::vector<double>(project->curves.defaultResponseCurve,
                                                         project->curves.defaultResponseCurve + hdrTableSize));
            EXPECT_EQ(project->tm.lcCorrection, 1.0);
            EXPECT_EQ(project->tm.hdrMedian, 0.4);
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
        ASSERT_TRUE(project->curves.responseCurveRecovered);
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
    project->curves.responseCurveDone = false;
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
            project->images.ghostMask.levels[0].ucData[y * width + x] = ghostArea(x, y) ? 1 : 0;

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

TEST(searchResponsePolynomial, ChoiceDoesNotDependOnTheThreadCountAndABreakScoresNone)
{
    // The candidates are shared among the worker threads: one thread, which walks them in order,
    // and any other count must choose the same curve to the bit.
    const int photos = 4, rows = 700;
    std::vector<uint8_t> samples(size_t(photos * rows));
    uint32_t state = 12345;
    for (int s = 0; s < rows; ++s) {
        state = state * 1664525u + 1013904223u;
        const double base = 20.0 + (state >> 8) % 200;
        for (int j = 0; j < photos; ++j)
            samples[size_t(s * photos + j)] = uint8_t(std::clamp(base * std::pow(1.6, j - 1.5), 0.0, 255.0));
    }
    const double exposure[photos] = {std::exp(-1.5), std::exp(-0.5), std::exp(0.5), std::exp(1.5)};
    const bool included[photos] = {true, true, false, true};
    struct choice_t {
        std::vector<double> coefficients;
        std::vector<int> steps;
        bool operator==(const choice_t &o) const { return coefficients == o.coefficients && steps == o.steps; }
    };
    auto search = [&](int threads) {
        setIdealThreadCountFunction([threads] { return threads; });
        choice_t choice{std::vector<double>(6), std::vector<int>(6)};
        EXPECT_TRUE(searchResponsePolynomial(samples.data(), photos, rows, exposure, included, nullptr,
                                             choice.coefficients.data(), choice.steps.data()));
        setIdealThreadCountFunction({});
        return choice;
    };
    const choice_t one = search(1);
    EXPECT_NE(one.steps, std::vector<int>(6, 0)) << "the samples must move the choice off the standard curve";
    for (int threads : {3, 8})
        EXPECT_TRUE(search(threads) == one) << threads << " threads";

    double coefficients[6];
    int steps[6];
    roadCancelToken stop;
    stop.cancel();
    EXPECT_FALSE(
        searchResponsePolynomial(samples.data(), photos, rows, exposure, included, &stop, coefficients, steps));
    EXPECT_EQ(std::vector<double>(coefficients, coefficients + 6),
              std::vector<double>(defaultResponseCoefficients, defaultResponseCoefficients + 6));
}
