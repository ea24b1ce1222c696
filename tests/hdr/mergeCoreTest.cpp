// The merge: pass planning, rejection, out-of-range fallback, the three methods, thread-count
// independence, break and the worker's finished signal.
#include "engine/hdr/mergeCore.h"
#include "engine/core/runContext.h"
#include "engine/hdr/responseCurve.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/hdrWeights.h"
#include "tests/hdr/hdrFixture.h"

#include <QSignalSpy>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
class mergeCoreTest : public hdrFixture
{
};

/// Counts the merge's progress calls and sets a stop flag at the first one.
class breakingDialog : public QObject
{
    Q_OBJECT
  public:
    explicit breakingDialog(roadCancelToken *cancel) : cancel(cancel) {}
    int calls = 0;
    roadCancelToken *cancel;
  public slots:
    void updateProgress()
    {
        ++calls;
        cancel->cancel();
    }
};
} // namespace

TEST(mergePasses, PassCountGrowsWithPhotosAndFewThreads)
{
    struct passCase_t {
        int64_t pixels;
        int threads, photos;
        int64_t chunk;
        int passes;
    };
    const passCase_t cases[] = {
        {24000000, 16, 5, 1500000, 1},
        {24000000, 2, 5, 1500000, 8},
        {24000000, 8, 9, 750000, 4},
        {4, 8, 3, 1, 1}, // fewer pixels than threads: one pixel per chunk, never 0
        {0, 8, 3, 1, 1},
        {7, 64, 200, 1, 1},
    };
    for (const passCase_t &c : cases) {
        int64_t chunk = -1;
        int passes = -1;
        planMergePasses(c.pixels, c.threads, c.photos, &chunk, &passes);
        EXPECT_EQ(chunk, c.chunk) << c.pixels << " px, " << c.threads << " threads, " << c.photos << " photos";
        EXPECT_EQ(passes, c.passes) << c.pixels << " px, " << c.threads << " threads, " << c.photos << " photos";
    }
}

TEST_F(mergeCoreTest, ImageSmallerThanTheThreadCountIsMerged)
{
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), 2, 1, {flat(2, 1, 1000, 0), flat(2, 1, 3000, -1)}));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack, 8));
    ASSERT_TRUE(w->generateHDR_core());
    EXPECT_EQ(merged(), std::vector<float>(6, 2000.0f));
}

TEST_F(mergeCoreTest, CutShortPhotoFileFailsInsteadOfFaulting)
{
    // A photo's full-size file cut in half (a full disk, a cleaner) must stop the merge with an
    // error, not a merge of whatever the read left in its buffers. The file itself is left alone.
    makeProject();
    const int width = 64, height = 48;
    ASSERT_TRUE(
        loadBracket(project.get(), width, height, {flat(width, height, 1000, 0), flat(width, height, 3000, -1)}));
    QTemporaryFile *file = project->photos[1]->tempFiles[0].get();
    const qint64 half = qint64(width) * height * 3;
    ASSERT_TRUE(file->resize(half));
    for (int method : {hdrMethodStack, hdrMethodTrueHdr, hdrMethodSmartMerge}) {
        std::unique_ptr<generateHDRworker> w(worker(method, 4));
        EXPECT_FALSE(w->generateHDR_core()) << method;
        EXPECT_EQ(file->size(), half);
    }
}

TEST_F(mergeCoreTest, StackOfIdenticalPhotosIsExact)
{
    makeProject();
    const int width = 37, height = 23;
    harnessPhoto_t photo;
    photo.rgb.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < photo.rgb.size(); ++i)
        photo.rgb[i] = uint16_t(i * 2654435761u >> 16);
    photo.rgb[0] = 0;
    photo.rgb[1] = 65535;
    ASSERT_TRUE(loadBracket(project.get(), width, height, {photo, photo, photo}));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack, 3));
    ASSERT_TRUE(w->generateHDR_core());
    const std::vector<float> out = merged();
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], float(photo.rgb[i])) << i;
    EXPECT_EQ(w->minHDR, 0.0);
    EXPECT_EQ(w->maxHDR, 65535.0);
}

TEST_F(mergeCoreTest, RejectionExcludesTheNewestOfTheRunningExtremes)
{
    struct rejectCase_t {
        int brightest, darkest;
        float expected;
    };
    // Photo values in list order 5, 9, 7, 4, 6, 8 (mean 6.5): the running maximum sees 5 then 9,
    // the running minimum 5 then 4; history entries never written name list position 0, and a
    // count above 3 excludes nothing.
    const rejectCase_t cases[] = {
        {0, 0, 6.5f}, {1, 0, 6.0f}, {2, 0, 6.25f}, {3, 0, 6.25f},
        {4, 0, 6.5f}, {0, 1, 7.0f}, {0, 2, 7.5f},  {1, 1, 6.5f},
    };
    const uint16_t values[] = {5, 9, 7, 4, 6, 8};
    for (const rejectCase_t &c : cases) {
        makeProject();
        std::vector<harnessPhoto_t> photos;
        for (uint16_t v : values)
            photos.push_back(flat(3, 2, v, 0));
        ASSERT_TRUE(loadBracket(project.get(), 3, 2, photos));
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack, 2));
        w->settings.rejectBrightest = c.brightest;
        w->settings.rejectDarkest = c.darkest;
        ASSERT_TRUE(w->generateHDR_core());
        EXPECT_EQ(merged()[0], c.expected) << "brightest " << c.brightest << " darkest " << c.darkest;
    }
}

TEST_F(mergeCoreTest, RejectionWithTheFirstListedPhotoUntickedMatchesTheTextbookLoop)
{
    // Random samples in five photos, the first one in the list not used. The merge formula written
    // as a plain loop over the list: the rejection histories hold list positions, entries never
    // written name position 0 (here a photo out of use, which excludes nothing).
    const int width = 60, height = 50;
    const size_t pixels = size_t(width) * height;
    std::mt19937 random(20261216);
    std::vector<harnessPhoto_t> photos;
    for (double ev : {2.0, 1.0, 0.0, -1.0, -2.0}) {
        harnessPhoto_t photo;
        photo.ev = ev;
        photo.rgb.resize(pixels * 3);
        for (uint16_t &v : photo.rgb)
            v = uint16_t(random() % 65536);
        photos.push_back(photo);
    }
    photos[0].used = false;
    struct rejectCase_t {
        int method, brightest, darkest;
    };
    const rejectCase_t cases[] = {{hdrMethodTrueHdr, 2, 0}, {hdrMethodTrueHdr, 0, 2}, {hdrMethodTrueHdr, 3, 3},
                                  {hdrMethodStack, 2, 1},   {hdrMethodStack, 3, 0},   {hdrMethodTrueHdr, 1, 1}};
    for (const rejectCase_t &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", brightest " << c.brightest << ", darkest "
                                        << c.darkest);
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
        std::unique_ptr<generateHDRworker> w(worker(c.method, 3));
        w->settings.selectivity = 0;
        w->settings.rejectBrightest = c.brightest;
        w->settings.rejectDarkest = c.darkest;
        QSignalSpy spy(w.get(), &generateHDRworker::finished);
        w->generateHDR_prepare();
        ASSERT_TRUE(spy[0][0].toBool());
        // Weight tables that end inside the range, different per photo, so that photos fall out of
        // it at the top and bottom (the out-of-range photo is left out of the histories).
        for (int j = 0; j < project->photos.size(); ++j) {
            imageInfo_t *photo = project->photos[j];
            if (!photo->used || !photo->weightTable)
                continue;
            const int first = 2000 + 3000 * j, last = 60000 - 4000 * j;
            for (int i = 0; i < hdrTableSize; ++i)
                photo->weightTable[i] =
                    i < first || i > last ? 0.0 : 0.2 + 0.8 * std::sin(M_PI * (i - first) / (last - first));
            weightIndexRange(photo->weightTable.get(), &photo->weightFirst, &photo->weightLast);
        }
        ASSERT_TRUE(w->generateHDR_core());
        const std::vector<float> out = merged();

        const QList<imageInfo_t *> &list = project->photos.list();
        const int count = int(list.size());
        int used = 0;
        for (const imageInfo_t *photo : list)
            used += photo->used ? 1 : 0;
        int rejectB = c.brightest, rejectD = c.darkest;
        while (used - rejectB - rejectD < 2 && rejectB + rejectD > 0) {
            rejectB = std::max(rejectB - 1, 0);
            rejectD = std::max(rejectD - 1, 0);
        }
        const bool trueHdr = c.method == hdrMethodTrueHdr;
        // Each photo's samples as the merge reads them: its full-size file.
        std::vector<std::vector<uint16_t>> rgb(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            if (!list[j]->used)
                continue;
            rgb[size_t(j)].resize(pixels * 3);
            QTemporaryFile *file = list[j]->tempFiles[0].get();
            ASSERT_TRUE(file && file->seek(0));
            ASSERT_EQ(file->read(reinterpret_cast<char *>(rgb[size_t(j)].data()), qint64(pixels * 6)),
                      qint64(pixels * 6));
        }
        auto sample = [&](int j, size_t p, int ch) { return rgb[size_t(j)][p * 3 + size_t(ch)]; };
        int worst = 0;
        double worstError = 0;
        for (size_t p = 0; p < pixels; ++p) {
            auto factor = [&](int j) { return std::exp(list[j]->evl + list[j]->evlFix); };
            int overIdx = -1, underIdx = -1;
            if (trueHdr)
                for (int j = 0; j < count; ++j) {
                    if (!list[j]->used)
                        continue;
                    bool over = false, under = false;
                    for (int ch = 0; ch < 3; ++ch) {
                        over = over || sample(j, p, ch) > list[j]->weightLast;
                        under = under || sample(j, p, ch) < list[j]->weightFirst;
                    }
                    if (over && (overIdx < 0 || list[j]->evl < list[overIdx]->evl))
                        overIdx = j;
                    if (under && (underIdx < 0 || list[j]->evl > list[underIdx]->evl))
                        underIdx = j;
                }
            std::vector<int> bright(3, 0), dark(3, 0);
            double runningMax = 0, runningMin = 1e12;
            for (int j = 0; j < count; ++j) {
                if (!list[j]->used)
                    continue;
                double largest = -1, smallest = 1e300;
                for (int ch = 0; ch < 3; ++ch) {
                    const double v = trueHdr ? project->curves.responseCurve[ch][sample(j, p, ch)] / factor(j)
                                             : double(sample(j, p, ch));
                    largest = std::max(largest, v);
                    smallest = std::min(smallest, v);
                }
                if (largest > runningMax && j != overIdx) {
                    runningMax = largest;
                    bright.insert(bright.begin(), j);
                }
                if (smallest < runningMin && j != underIdx) {
                    runningMin = smallest;
                    dark.insert(dark.begin(), j);
                }
            }
            std::vector<bool> excluded(size_t(count), false);
            for (int e = 0; e < rejectB && rejectB <= 3; ++e)
                excluded[size_t(bright[size_t(e)])] = true;
            for (int e = 0; e < rejectD && rejectD <= 3; ++e)
                excluded[size_t(dark[size_t(e)])] = true;
            double sum[3] = {0, 0, 0}, sumW = 0;
            for (int j = 0; j < count; ++j) {
                if (!list[j]->used || excluded[size_t(j)])
                    continue;
                const double weight =
                    trueHdr ? list[j]->weightTable[(sample(j, p, 0) + sample(j, p, 1) + sample(j, p, 2)) / 3] : 1.0;
                sumW += weight;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += weight * (trueHdr ? project->curves.responseCurve[ch][sample(j, p, ch)] / factor(j)
                                                 : double(sample(j, p, ch)));
            }
            if (trueHdr && sumW == 0) {
                const int k = underIdx >= 0 ? underIdx : overIdx;
                if (k >= 0)
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] = project->curves.responseCurve[ch][sample(k, p, ch)] / factor(k);
                sumW = 1;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const double expected = sum[ch] / sumW;
                const double error =
                    std::fabs(out[p * 3 + size_t(ch)] - expected) / std::max(std::fabs(expected), 1e-12);
                if (error > 1e-5)
                    ++worst;
                worstError = std::max(worstError, error);
            }
        }
        EXPECT_EQ(worst, 0) << "samples off by more than 1e-5 (largest relative error " << worstError << ")";
    }
}

TEST_F(mergeCoreTest, RejectionNeverLeavesFewerThanTwoPhotos)
{
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), 3, 2, {flat(3, 2, 5, 0), flat(3, 2, 9, 0)}));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack, 2));
    w->settings.rejectBrightest = 3;
    w->settings.rejectDarkest = 3;
    ASSERT_TRUE(w->generateHDR_core());
    EXPECT_EQ(merged()[0], 7.0f);
}

TEST_F(mergeCoreTest, OutOfRangePixelsTakeTheNearestPhotoOrBlack)
{
    // Photos at +1, 0 and -1 EV with the identity curve; each weight table is 1 only on
    // first..last, and 0 inside a hole at 30000.
    struct rangeCase_t {
        uint16_t values[3];
        int source; ///< photo whose radiance the pixel takes, -1 black
    };
    const rangeCase_t cases[] = {
        {{60000, 1000, 500}, 1},     // over, under, under: the brightest under-range photo
        {{60000, 60000, 60000}, 2},  // all over: the darkest over-range photo
        {{1000, 1000, 1000}, 0},     // all under: the brightest
        {{30000, 30000, 30000}, -1}, // in range everywhere but weight 0: black
    };
    const double ev[3] = {1, 0, -1};
    for (const rangeCase_t &c : cases) {
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), 2, 2,
                                {flat(2, 2, c.values[0], 1), flat(2, 2, c.values[1], 0), flat(2, 2, c.values[2], -1)}));
        writeIdentityResponseCurve(project->curves.responseCurve);
        for (imageInfo_t *photo : project->photos) {
            photo->weightTable.reset(static_cast<double *>(std::calloc(hdrTableSize, sizeof(double))));
            for (int i = 2000; i <= 50000; ++i)
                photo->weightTable[i] = i >= 29000 && i <= 31000 ? 0.0 : 1.0;
            weightIndexRange(photo->weightTable.get(), &photo->weightFirst, &photo->weightLast);
        }
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr, 2));
        ASSERT_TRUE(w->generateHDR_core());
        const float expected =
            c.source < 0 ? 0.0f : float(c.values[c.source] / 65536.0 / std::exp(ev[c.source] * 0.6931471805599453));
        EXPECT_FLOAT_EQ(merged()[0], expected) << c.values[0] << " " << c.values[1] << " " << c.values[2];
    }
}

TEST_F(mergeCoreTest, TrueHdrGivesBackTheRadianceTheBracketWasMadeFrom)
{
    // A colour scene spanning 9 EV, gamma 2.2 encoded. With the true curve (x^2.2) and no exposure
    // shift the merge must return the scene's radiance as the reference (middle) photo sees it,
    // radiance x 2^ev of that photo. Without clipping only 16-bit rounding
    // remains. A fully clipped photo keeps the weight tables' floor of 0.01 and pulls bright
    // pixels down by up to about 2%. A photo weighs by the mean of its three samples, so where one
    // channel clips and the mean does not it counts with a clipped value: those pixels are not
    // judged here.
    struct radianceCase_t {
        std::vector<double> evs;
        double tolerance; ///< relative
        double judged;    ///< share of the pixels that must be judged
    };
    const radianceCase_t cases[] = {
        {{-3, -4.5, -6}, 0.005, 1.0},
        {{2, 0, -3}, 0.03, 0.8},
    };
    const int width = 160, height = 120;
    for (const radianceCase_t &c : cases) {
        SCOPED_TRACE(c.evs[0]);
        const std::vector<harnessPhoto_t> photos = scene(width, height, c.evs);
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        w->settings.selectivity = 2;
        w->settings.responseCurveRecovery = false;
        QSignalSpy spy(w.get(), &generateHDRworker::finished);
        w->generateHDR_prepare();
        ASSERT_TRUE(spy[0][0].toBool());
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < hdrTableSize; ++i)
                project->curves.responseCurve[ch][i] = std::pow(i / 65535.0, 2.2);
        ASSERT_TRUE(w->generateHDR_core());
        const std::vector<float> out = merged();
        const double exposure = std::exp2(photos[size_t(project->photos.midId)].ev);
        double worst = 0.0;
        int judged = 0;
        for (size_t p = 0; p < size_t(width) * height; ++p) {
            bool partlyClipped = false;
            for (const harnessPhoto_t &photo : photos) {
                const uint16_t *s = &photo.rgb[p * 3];
                partlyClipped =
                    partlyClipped || (std::max({s[0], s[1], s[2]}) == 65535 && std::min({s[0], s[1], s[2]}) < 65535);
            }
            if (partlyClipped)
                continue;
            ++judged;
            for (int ch = 0; ch < 3; ++ch) {
                const double truth = sceneRadiance(width, int(p % width), int(p / width), ch) * exposure;
                worst = std::max(worst, std::fabs(out[p * 3 + size_t(ch)] - truth) / truth);
            }
        }
        EXPECT_GE(judged, int(width * height * c.judged));
        EXPECT_LT(worst, c.tolerance);
    }
}

TEST_F(mergeCoreTest, SmartMergeWithoutWeightStoresZeroNotNan)
{
    // Black photos at full strength (offset 0): every photo's weight at mask value 0 is 0.
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), 16, 12, {flat(16, 12, 0, 0), flat(16, 12, 0, -2)}));
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodSmartMerge, 4));
    w->settings.smartMergeStrength = 5;
    QSignalSpy spy(w.get(), &generateHDRworker::finished);
    w->generateHDR_prepare();
    ASSERT_EQ(spy.size(), 1);
    ASSERT_TRUE(spy[0][0].toBool());
    EXPECT_EQ(project->photos[0]->weightTable[0], 0.0);
    EXPECT_EQ(project->photos[1]->weightTable[0], 0.0);
    ASSERT_TRUE(w->generateHDR_core());
    for (float v : merged())
        ASSERT_EQ(v, 0.0f);
}

TEST_F(mergeCoreTest, SmartMergeStrengthOffsetsTheWeights)
{
    // Photo 0 (EV 0) peaks at index 1, photo 1 (EV -2) at 65534; a mid-grey 32768 gets weight
    // about 0.5 from each, raised by the offset (5 - strength) x 0.1 and capped at 1.
    for (int strength : {5, 1, 0}) {
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), 16, 12, {flat(16, 12, 32768, 0), flat(16, 12, 8192, -2)}));
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodSmartMerge, 4));
        w->settings.smartMergeStrength = strength;
        w->generateHDR_prepare();
        ASSERT_TRUE(w->generateHDR_core());
        const float v = merged()[0];
        EXPECT_GT(v, 8192.0f) << strength;
        EXPECT_LT(v, 32768.0f) << strength;
        EXPECT_FALSE(std::isnan(v));
    }
}

TEST_F(mergeCoreTest, SmartMergeOfMasksBuiltTogetherEqualsOneMaskAtATime)
{
    // The merge builds its masks at the same time, up to three together; five photos make a group
    // of three and one of two. Each mask is built here alone, the merge's sum done as a plain
    // loop over them: the merged image must be the same bit for bit.
    const int width = 151, height = 97;
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {2, 1, 0, -1, -2})));
    project->photos[3]->used = false;
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodSmartMerge, 3));
    w->settings.smartMergeStrength = 3;
    QSignalSpy spy(w.get(), &generateHDRworker::finished);
    w->generateHDR_prepare();
    ASSERT_TRUE(spy[0][0].toBool());
    ASSERT_TRUE(w->generateHDR_core());
    const std::vector<float> together = merged();

    const size_t pixels = size_t(width) * height;
    std::vector<std::vector<uint16_t>> masks;
    std::vector<std::vector<uint16_t>> rgb;
    std::vector<const double *> tables;
    for (int j = 0; j < project->photos.size(); ++j) {
        if (!project->photos[j]->used)
            continue;
        masks.emplace_back(pixels);
        std::unique_ptr<generateHDRworker> alone(worker(hdrMethodSmartMerge, 3));
        ASSERT_TRUE(alone->makeSmartMergeMask(masks.back().data(), j));
        rgb.emplace_back(pixels * 3);
        QTemporaryFile *file = project->photos[j]->tempFiles[0].get();
        ASSERT_TRUE(file->seek(0));
        ASSERT_EQ(file->read(reinterpret_cast<char *>(rgb.back().data()), qint64(pixels * 6)), qint64(pixels * 6));
        tables.push_back(project->photos[j]->weightTable.get());
    }
    const double offset = (5 - 3) * 0.1;
    for (size_t p = 0; p < pixels; ++p) {
        double sum[3] = {0, 0, 0}, sumW = 0;
        for (size_t k = 0; k < masks.size(); ++k) {
            const double weight = std::clamp(tables[k][masks[k][p]] + offset, 0.0, 1.0);
            sumW += weight;
            for (int c = 0; c < 3; ++c)
                sum[c] += weight * rgb[k][p * 3 + size_t(c)];
        }
        for (int c = 0; c < 3; ++c) {
            const float expected = sumW == 0.0 ? 0.0f : float(sum[c] / sumW);
            ASSERT_EQ(together[p * 3 + size_t(c)], expected) << "pixel " << p;
        }
    }
}

TEST_F(mergeCoreTest, SameResultOnOneAndEightThreads)
{
    const int width = 97, height = 61;
    for (int method : {hdrMethodTrueHdr, hdrMethodSmartMerge, hdrMethodStack}) {
        std::vector<float> results[2];
        for (int run = 0; run < 2; ++run) {
            makeProject();
            ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {2, 0, -2})));
            std::unique_ptr<generateHDRworker> w(worker(method, run == 0 ? 1 : 8));
            w->settings.rejectBrightest = 1;
            QSignalSpy spy(w.get(), &generateHDRworker::finished);
            w->generateHDR_prepare();
            ASSERT_TRUE(spy[0][0].toBool());
            ASSERT_TRUE(w->generateHDR_core());
            results[run] = merged();
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0) << method;
    }
}

TEST_F(mergeCoreTest, PrepareGivesTheBrighterPhotoTheShadowsAndTheDarkerTheHighlights)
{
    const int width = 40, height = 30;
    for (int selectivity = 0; selectivity < 4; ++selectivity) {
        makeProject();
        ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {-1, 1})));
        std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
        w->settings.selectivity = selectivity;
        QSignalSpy spy(w.get(), &generateHDRworker::finished);
        w->generateHDR_prepare();
        ASSERT_TRUE(spy[0][0].toBool());
        const double *darker = project->photos[0]->weightTable.get(), *brighter = project->photos[1]->weightTable.get();
        for (int i = 0; i < 32768; ++i)
            ASSERT_EQ(brighter[i], 1.0) << selectivity << " " << i;
        for (int i = 32768; i < hdrTableSize; ++i)
            ASSERT_EQ(darker[i], 1.0) << selectivity << " " << i;
        EXPECT_EQ(project->photos[1]->weightFirst, 0);
        EXPECT_EQ(project->photos[0]->weightLast, 65535);
    }
}

TEST_F(mergeCoreTest, StackPreparationLeavesTablesCurveAndFixesAlone)
{
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), 8, 6, {flat(8, 6, 100, 0), flat(8, 6, 400, -2)}));
    for (int c = 0; c < 3; ++c)
        project->curves.responseCurve[c][7] = 0.5;
    project->photos[0]->evlFix = 0.25;
    std::unique_ptr<generateHDRworker> w(worker(hdrMethodStack));
    QSignalSpy spy(w.get(), &generateHDRworker::finished);
    w->generateHDR_prepare();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_EQ(project->photos[0]->weightTable, nullptr);
    EXPECT_EQ(project->curves.responseCurve[0][7], 0.5);
    EXPECT_EQ(project->photos[0]->evlFix, 0.25);
    EXPECT_FALSE(project->curves.responseCurveDone);
}

TEST_F(mergeCoreTest, NoUsedPhotoFinishesWithFalseAndAMessage)
{
    makeProject();
    harnessPhoto_t a = flat(4, 4, 100, 0), b = flat(4, 4, 100, -1);
    a.used = b.used = false;
    ASSERT_TRUE(loadBracket(project.get(), 4, 4, {a, b}));
    for (int method : {hdrMethodTrueHdr, hdrMethodSmartMerge, hdrMethodStack}) {
        EXPECT_FALSE(runWorkerStep(worker(method), &generateHDRworker::generateHDR_prepare)) << method;
        generateHDRworker *w = worker(method);
        QSignalSpy spy(w, &generateHDRworker::finished);
        w->generateHDR_prepare();
        ASSERT_EQ(spy.size(), 1);
        const QString prepareMessage = w->message;
        EXPECT_EQ(prepareMessage, "No photo is selected for merging.");
        delete w;
        EXPECT_FALSE(runWorkerStep(worker(method), &generateHDRworker::generateHDR_function)) << method;
        // The merge step, run on its own, says the same.
        w = worker(method);
        QSignalSpy merged(w, &generateHDRworker::finished);
        w->generateHDR_function();
        ASSERT_EQ(merged.size(), 1);
        EXPECT_FALSE(merged[0][0].toBool());
        EXPECT_EQ(w->message, prepareMessage) << method;
        delete w;
    }
}

TEST_F(mergeCoreTest, WorkerStepsRunOnTheirOwnThread)
{
    makeProject();
    const int width = 40, height = 30;
    ASSERT_TRUE(loadBracket(project.get(), width, height, scene(width, height, {1, 0, -1})));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_function));
    EXPECT_TRUE(project->standing.hdrGenerated());
    EXPECT_FALSE(project->hdr.hdrInfo.thumbnail.isNull());
}

TEST_F(mergeCoreTest, BreakStopsWithinOnePassAndLeavesTheProjectAsItWas)
{
    // Eight photos in the list on one thread: 1100 x 1000 pixels need two passes. The run's token,
    // cancelled after the first pass (as the dialog's Break and the window's closing do).
    makeProject();
    const int width = 1100, height = 1000;
    std::vector<harnessPhoto_t> photos;
    for (int k = 0; k < 8; ++k) {
        photos.push_back(flat(width, height, uint16_t(1000 + 100 * k), -k));
        photos.back().used = k < 2;
    }
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    int64_t chunk;
    int passes;
    planMergePasses(int64_t(width) * height, 1, 8, &chunk, &passes);
    ASSERT_EQ(passes, 2);

    {
        std::fill(project->hdr.hdrImage.levels[0].fData,
                  project->hdr.hdrImage.levels[0].fData + size_t(width) * height * 3, 42.0f);
        project->standing.hdrImageMerged();
        project->standing.toneMappingPrepared(true);
        roadCancelToken cancel;
        breakingDialog dialog(&cancel);
        generateHDRworker w(&dialog, project.get());
        w.run.cancel = &cancel;
        w.settings.method = hdrMethodStack;
        w.setThreadCount(1);
        w.minHDR = -5;
        QSignalSpy spy(&w, &generateHDRworker::finished);
        w.generateHDR_function();
        ASSERT_EQ(spy.size(), 1);
        EXPECT_FALSE(spy[0][0].toBool());
        EXPECT_EQ(dialog.calls, 1);
        EXPECT_EQ(w.minHDR, -5);
        for (float v : merged())
            ASSERT_EQ(v, 42.0f);
        EXPECT_TRUE(project->standing.hdrGenerated());
        EXPECT_TRUE(project->standing.tmPrepared());
    }
}

// The merged pixels of every caller that sets only a few choices (the ghost removal's previews, an
// HDR file's loader, the benchmarks) rest on the rest: True HDR at selectivity 2 with histogram
// matching, Smart Merge strength 1, repair on at smoothness 5, no noise filter, no file, gamma 2.2,
// the crops on, no lens correction.
TEST(hdrMergeSettings, aDefaultRecordAsksForWhatTheWorkerAlwaysDid)
{
    const hdrMergeSettings_t s;
    EXPECT_EQ(s.method, hdrMethodTrueHdr);
    EXPECT_EQ(s.selectivity, 2);
    EXPECT_EQ(s.rejectBrightest, 0);
    EXPECT_EQ(s.rejectDarkest, 0);
    EXPECT_EQ(s.smartMergeStrength, 1);
    EXPECT_FALSE(s.ghostRemoval);
    EXPECT_EQ(s.antiGhostingMode, 0);
    EXPECT_TRUE(s.ghostRemovalRepair);
    EXPECT_EQ(s.ghostRemovalSmoothness, 5.0);
    EXPECT_FALSE(s.saveHDR);
    EXPECT_TRUE(s.saveHDRpath.isEmpty());
    EXPECT_FALSE(s.previewRun);
    EXPECT_EQ(s.exposureShift, 0.0);
    EXPECT_TRUE(s.useHistogramMatch);
    EXPECT_FALSE(s.hdrFileInput);
    EXPECT_FALSE(s.noiseFilter);
    EXPECT_EQ(s.noiseFilterStrength, 2);
    EXPECT_EQ(s.noiseFilterSoftness, 2);
    EXPECT_EQ(s.noiseFilterColors, 2);
    EXPECT_EQ(s.outputTransform, nullptr);
    for (double primary : s.outputPrimaries)
        EXPECT_EQ(primary, 0.0);
    EXPECT_EQ(s.outputGamma, 2.2);
    EXPECT_TRUE(s.autoCropAfterAlignment);
    EXPECT_EQ(s.autoLensCorrectionMode, 0);
    EXPECT_FALSE(s.defringe);
    EXPECT_TRUE(s.defringeStrongerOnBorders);
    EXPECT_TRUE(s.autoCropAfterLensCorrection);
    EXPECT_FALSE(s.cameraAndLens.detected);
    EXPECT_TRUE(s.cameraAndLens.camera.isEmpty());
    EXPECT_TRUE(s.cameraAndLens.lens.isEmpty());
    EXPECT_TRUE(s.cameraAndLens.focal.isEmpty());
    EXPECT_TRUE(s.cameraAndLens.aperture.isEmpty());

    // A new worker starts from the record as it is.
    const generateHDRworker worker(nullptr, nullptr);
    EXPECT_EQ(worker.settings.smartMergeStrength, s.smartMergeStrength);
    EXPECT_EQ(worker.settings.ghostRemovalSmoothness, s.ghostRemovalSmoothness);
    EXPECT_EQ(worker.getAntiGhostingMode(), s.antiGhostingMode);
}

#include "mergeCoreTest.moc"
