// Automatic alignment end to end: photos made from a real photo by known transforms and
// exposures are aligned back to the truth, applied, cropped and restored on failure; a real
// hand-held bracket is aligned by the generation step.
#include "engine/align/alignmentWarp.h"
#include "engine/align/alignmentWorker.h"
#include "engine/align/transformSearch.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/sessionFolder.h"
#include "tests/align/alignTestSupport.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/readOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct rgbImage_t {
    int width = 0, height = 0;
    std::vector<uint16_t> rgb;
};

rgbImage_t loadRgbSample(const QString &relative)
{
    rgbImage_t out;
    if (!decodePhoto(samplePath(relative), &out.rgb, &out.width, &out.height))
        out = rgbImage_t();
    return out;
}

/// Photo pixel p shows the scene at inverse(p) + (left, top), bilinear, times gain, clipped at
/// full scale: a photo taken through the transform whose inverse is given.
std::vector<uint16_t> shootPhoto(const rgbImage_t &scene, int left, int top, int width, int height,
                                 const alignTransform_t &inverse, double gain)
{
    std::vector<uint16_t> out(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sx, sy;
            mapPoint(inverse, x, y, &sx, &sy);
            sx += left;
            sy += top;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            if (ix < 0 || iy < 0 || ix + 1 >= scene.width || iy + 1 >= scene.height)
                continue;
            const double fx = sx - ix, fy = sy - iy;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int u, int v) { return double(scene.rgb[(size_t(v) * scene.width + u) * 3 + c]); };
                const double v = (1 - fx) * (1 - fy) * at(ix, iy) + fx * (1 - fy) * at(ix + 1, iy) +
                                 (1 - fx) * fy * at(ix, iy + 1) + fx * fy * at(ix + 1, iy + 1);
                out[(size_t(y) * width + x) * 3 + c] = uint16_t(std::min(65535.0, std::round(v * gain)));
            }
        }
    return out;
}

/// Rotation by degrees about (cx, cy), scale, then a shift: base point -> photo point.
alignTransform_t rigid(double degrees, double scale, double dx, double dy, double cx, double cy)
{
    const double r = degrees * M_PI / 180.0, c = std::cos(r) * scale, s = std::sin(r) * scale;
    alignTransform_t t;
    t.a = c;
    t.b = -s;
    t.d = s;
    t.e = c;
    t.c = cx - c * cx + s * cy + dx;
    t.f = cy - s * cx - c * cy + dy;
    return t;
}

/// Gray levels (mean of R, G, B) of a 16-bit RGB image.
std::vector<int> grayOf(const std::vector<uint16_t> &rgb)
{
    std::vector<int> gray(rgb.size() / 3);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = (int(rgb[3 * i]) + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3;
    return gray;
}

/// Mean absolute difference between base and photo gray levels over the pixels both hold
/// (non-zero), after mapping the photo's levels onto the base's by matching their cumulative
/// histograms (an exposure match that does not depend on the alignment code).
double matchedDifference(const std::vector<int> &base, const std::vector<int> &photo)
{
    const int bins = 4096;
    std::vector<double> hb(bins, 0), hp(bins, 0);
    for (size_t i = 0; i < base.size(); ++i)
        if (base[i] > 0 && photo[i] > 0) {
            hb[size_t(base[i] >> 4)] += 1;
            hp[size_t(photo[i] >> 4)] += 1;
        }
    std::vector<double> cb(bins), cp(bins);
    double rb = 0, rp = 0;
    for (int k = 0; k < bins; ++k) {
        cb[size_t(k)] = rb += hb[size_t(k)];
        cp[size_t(k)] = rp += hp[size_t(k)];
    }
    std::vector<int> map(bins);
    for (int k = 0, j = 0; k < bins; ++k) {
        while (j < bins - 1 && cb[size_t(j)] < cp[size_t(k)])
            ++j;
        map[size_t(k)] = j;
    }
    double sum = 0;
    int64_t n = 0;
    for (size_t i = 0; i < base.size(); ++i)
        if (base[i] > 0 && photo[i] > 0) {
            sum += std::abs((base[i] >> 4) - map[size_t(photo[i] >> 4)]);
            ++n;
        }
    return n ? sum / double(n) / 4095.0 : 1.0;
}

/// A photo's slot-0 image as 16-bit RGB of the project's size.
std::vector<uint16_t> slotImage(processingProject *p, imageInfo_t *photo, int slot, int width, int height)
{
    std::vector<uint16_t> out(size_t(width) * size_t(height) * 3);
    pyramid view;
    view.init();
    view.makePyramid(width, height, 1, 2, 3, false, 0);
    setLevelViews(view.levels[0], out.data());
    if (!p->readFromTempFile(photo, slot, &view, 0))
        out.clear();
    return out;
}

int sessionFileCount(processingProject *p)
{
    return int(QDir(p->sessionPath).entryList(QDir::Files).size());
}
} // namespace

class autoAlign : public projectFixture
{
  protected:
    void TearDown() override { projectFixture::TearDown(); }

    /// Three photos of a real scene: +2 EV through transform t0, the base at 0 EV, -2 EV through t2.
    bool makeSyntheticBracket(int width, int height, const alignTransform_t &t0, const alignTransform_t &t2,
                              const QString &sample = "brackets/frobisher_window_canon_5d2/IMG_2601.jpg")
    {
        scene = loadRgbSample(sample);
        if (scene.width == 0)
            return false;
        const int left = (scene.width - width) / 2, top = (scene.height - height) / 2;
        originals = {shootPhoto(scene, left, top, width, height, invertTransform(t0), 4.0),
                     shootPhoto(scene, left, top, width, height, alignTransform_t(), 1.0),
                     shootPhoto(scene, left, top, width, height, invertTransform(t2), 0.25)};
        std::vector<harnessPhoto_t> photos(3);
        const double evs[3] = {2, 0, -2};
        for (int i = 0; i < 3; ++i) {
            photos[size_t(i)].rgb = originals[size_t(i)];
            photos[size_t(i)].ev = evs[i];
        }
        makeProject();
        return loadBracket(project.get(), width, height, photos);
    }

    rgbImage_t scene;
    std::vector<std::vector<uint16_t>> originals;
};

TEST_F(autoAlign, syntheticBracketIsAlignedBackToItsTransforms)
{
    const int W = 640, H = 960;
    const alignTransform_t truth[3] = {[] {
                                           alignTransform_t t = rigid(1.2, 1.0, 7.3, -4.6, 320, 480);
                                           t.g = 1e-5;
                                           t.h = -0.8e-5;
                                           return t;
                                       }(),
                                       alignTransform_t(), rigid(-0.8, 1.01, -5.2, 3.1, 320, 480)};
    if (!makeSyntheticBracket(W, H, truth[0], truth[2], "brackets/handheld_venice_canon_t2i/IMG_4209.jpg"))
        GTEST_SKIP() << "sample photo not present: brackets/handheld_venice_canon_t2i/IMG_4209.jpg";
    ASSERT_EQ(project->photos.midId, 1);

    alignmentWorker worker(project.get(), nullptr);
    worker.setParams(1, -1, QList<int>(), 3, false, false);
    int64_t progress = 0;
    QObject::connect(&worker, &alignmentWorker::incProgress, [&progress](int steps) { progress += steps; });
    setTransformSearchSeed(24);
    const bool aligned = worker.autoAlign();
    clearTransformSearchSeed();
    ASSERT_TRUE(aligned) << worker.errorText.toStdString();
    EXPECT_FALSE(worker.shiftOnlyUsed);
    EXPECT_TRUE(worker.errorText.isEmpty());
    // One pass: H for the base, H and H / 4 per photo, H at the end.
    EXPECT_EQ(progress, H + 2 * H + 2 * (H / 4) + H);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        auto error = [&](double x, double y) {
            double fx, fy, tx, ty;
            mapPoint(worker.transforms[i], x, y, &fx, &fy);
            mapPoint(truth[i], x, y, &tx, &ty);
            return std::hypot(fx - tx, fy - ty);
        };
        // At the base corners it settled on the sampled search stays within about half a pixel; the
        // final fit over every agreeing tile holds the whole frame, edges included, within that.
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(error(worker.basePins[i][k][0], worker.basePins[i][k][1]), 0.75) << "pin " << k;
        double sum = 0, worst = 0;
        for (int a = 0; a <= 20; ++a)
            for (int b = 0; b <= 20; ++b) {
                const double e = error(W * (0.05 + 0.045 * a), H * (0.05 + 0.045 * b));
                sum += e;
                worst = std::max(worst, e);
            }
        double cornerWorst = 0;
        for (double x : {0.0, W - 1.0})
            for (double y : {0.0, H - 1.0})
                cornerWorst = std::max(cornerWorst, error(x, y));
        std::printf("photo %d: distance to the truth %.3f px on average, %.3f px at most, %.3f px at the frame's "
                    "corners\n",
                    i, sum / 441, worst, cornerWorst);
        EXPECT_LT(sum / 441, 0.25);
        EXPECT_LT(worst, 0.5);
        EXPECT_LT(cornerWorst, 0.5);
    }

    // Without the crop the frame stays and the warped photos are black where they do not reach.
    const int filesBefore = sessionFileCount(project.get());
    ASSERT_TRUE(worker.applyAlignment()) << worker.errorText.toStdString();
    EXPECT_EQ(project->width, W);
    EXPECT_EQ(project->height, H);
    EXPECT_EQ(sessionFileCount(project.get()), filesBefore + 3); // new slot-0 files, old ones kept
    const std::vector<int> base = grayOf(slotImage(project.get(), project->photos[1], 0, W, H));
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        const std::vector<uint16_t> aligned = slotImage(project.get(), project->photos[i], 0, W, H);
        ASSERT_FALSE(aligned.empty());
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 2, W, H), originals[size_t(i)]);
        // The photo is rotated against the base, so some base corner lies outside it.
        int black = 0;
        for (int p : {0, W - 1, (H - 1) * W, H * W - 1})
            black += aligned[size_t(p) * 3] == 0 && aligned[size_t(p) * 3 + 1] == 0 && aligned[size_t(p) * 3 + 2] == 0;
        EXPECT_GE(black, 1);
        // Exposure undone by the known gain, the aligned photo matches the base where neither clips.
        const double gain = i == 0 ? 4.0 : 0.25;
        auto difference = [&](const std::vector<int> &gray) {
            double sum = 0;
            int64_t n = 0;
            for (size_t k = 0; k < gray.size(); ++k) {
                const int x = int(k % W), y = int(k / W);
                if (x < 20 || y < 20 || x >= W - 20 || y >= H - 20 || gray[k] >= 65000 || base[k] * gain >= 65000)
                    continue;
                sum += std::abs(gray[k] / gain - base[k]);
                ++n;
            }
            return sum / double(std::max<int64_t>(n, 1)) / 65535.0;
        };
        // The floor: the photo brought back by the true transform with a plain bilinear loop.
        std::vector<uint16_t> truthAligned(aligned.size(), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double px, py;
                mapPoint(truth[i], x, y, &px, &py);
                const int ix = int(std::floor(px)), iy = int(std::floor(py));
                if (ix < 0 || iy < 0 || ix + 1 >= W || iy + 1 >= H)
                    continue;
                const double fx = px - ix, fy = py - iy;
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int u, int v) { return double(originals[size_t(i)][(size_t(v) * W + u) * 3 + c]); };
                    truthAligned[(size_t(y) * W + x) * 3 + c] =
                        uint16_t((1 - fx) * (1 - fy) * at(ix, iy) + fx * (1 - fy) * at(ix + 1, iy) +
                                 (1 - fx) * fy * at(ix, iy + 1) + fx * fy * at(ix + 1, iy + 1));
                }
            }
        const double floor = difference(grayOf(truthAligned)), after = difference(grayOf(aligned));
        const double before = difference(grayOf(originals[size_t(i)]));
        std::printf("photo %d: mean difference to the base %.4f unaligned, %.4f aligned, %.4f by the truth\n", i,
                    before, after, floor);
        EXPECT_LT(after, 1.25 * floor);
        EXPECT_LT(after, 0.5 * before);
    }
}

TEST_F(autoAlign, croppedApplicationResizesTheProjectAndKeepsTheFirstOriginals)
{
    const int W = 560, H = 360;
    const alignTransform_t t0 = rigid(0.7, 1.0, 9, -6, 280, 180), t2 = rigid(-0.5, 1.0, -8, 5, 280, 180);
    if (!makeSyntheticBracket(W, H, t0, t2))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    alignmentWorker worker(project.get(), nullptr);
    // The true transforms: what the search finds is tested above.
    worker.setParams(1, -1, QList<int>(), 3, true, false);
    worker.transforms[0] = t0;
    worker.transforms[2] = t2;
    int l, t, r, b;
    ASSERT_TRUE(commonCropRect(project.get(), 1, 3, worker.transforms, &l, &t, &r, &b));
    ASSERT_TRUE(worker.applyAlignment()) << worker.errorText.toStdString();
    const int sx = r - l + 1, sy = b - t + 1;
    EXPECT_EQ(project->width, sx);
    EXPECT_EQ(project->height, sy);
    EXPECT_EQ(worker.cropLeft, l);
    EXPECT_EQ(worker.cropBottom, b);
    EXPECT_LT(sx, W - 16);
    EXPECT_LT(sy, H - 10);
    EXPECT_EQ(project->previewWidth, sx); // divisor 1 at this size
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint16_t> aligned = slotImage(project.get(), project->photos[i], 0, sx, sy);
        ASSERT_EQ(aligned.size(), size_t(sx) * sy * 3);
        // Inside the common area nothing is black, and the preview is the new image.
        int black = 0;
        for (size_t k = 0; k < aligned.size(); k += 3)
            black += aligned[k] == 0 && aligned[k + 1] == 0 && aligned[k + 2] == 0;
        EXPECT_LT(black, sx * sy / 1000);
        EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), project->photos[i]->preview.get()));
        EXPECT_EQ(project->photos[i]->thumbnail.width(), sx / 4);
        // The base is not warped: its crop is the original's window.
        if (i == 1)
            for (int y = 0; y < sy; y += 37)
                for (int x = 0; x < sx; x += 41)
                    ASSERT_EQ(aligned[(size_t(y) * sx + x) * 3], originals[1][(size_t(y + t) * W + x + l) * 3]);
    }
    // A second application replaces slot 0 and keeps the photos as they were before the first.
    const int files = sessionFileCount(project.get());
    worker.transforms[0] = worker.transforms[2] = alignTransform_t();
    ASSERT_TRUE(worker.applyAlignment()) << worker.errorText.toStdString();
    EXPECT_EQ(sessionFileCount(project.get()), files);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 2, W, H), originals[size_t(i)]) << i;
}

TEST_F(autoAlign, failedApplicationLeavesEveryPhotoAsItWas)
{
    const int W = 300, H = 200;
    const alignTransform_t t0 = rigid(0.5, 1.0, 4, -3, 150, 100), t2 = rigid(-0.4, 1.0, -3, 2, 150, 100);
    if (!makeSyntheticBracket(W, H, t0, t2))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    alignTransform_t behind = t0;
    behind.g = -0.01;
    alignTransform_t narrow;
    narrow.c = W - 32 + 1e-3; // a common area 31 pixels wide

    struct case_t {
        const char *what;
        alignTransform_t transform;
        bool crop;
        int failingWrite; ///< 0: none
        bool breakAfterFirst;
        const char *message;
    };
    const case_t cases[] = {
        {"corner behind the projection", behind, true, 0, false,
         "Automatic cropping failed. Adjust alignment or disable automatic cropping."},
        {"common area too narrow", narrow, true, 0, false, "The common area is too small for automatic cropping."},
        {"second write fails", t0, true, 2, false,
         "Cannot write temporary file (no write rights or not enough disk space)."},
        {"third write fails, no crop", t0, false, 3, false,
         "Cannot write temporary file (no write rights or not enough disk space)."},
        {"break after the first photo", t0, true, 0, true, ""},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryFile *before[3][4];
        for (int i = 0; i < 3; ++i)
            for (int slot = 0; slot < 4; ++slot)
                before[i][slot] = project->photos[i]->tempFiles[slot].get();
        const int files = sessionFileCount(project.get());
        alignmentWorker worker(project.get(), nullptr);
        worker.setParams(1, -1, QList<int>(), 3, c.crop, false);
        worker.transforms[0] = c.transform;
        worker.transforms[2] = t2;
        int writes = 0;
        if (c.failingWrite)
            setTempFileWriteFunction([&](QIODevice *device, const char *data, int64_t count) -> int64_t {
                return ++writes == c.failingWrite ? -1 : device->write(data, count);
            });
        roadCancelToken cancel;
        worker.run.cancel = &cancel;
        if (c.breakAfterFirst)
            QObject::connect(&worker, &alignmentWorker::incProgress, [&cancel] { cancel.cancel(); });
        EXPECT_FALSE(worker.applyAlignment());
        setTempFileWriteFunction(nullptr);
        EXPECT_EQ(worker.errorText.toStdString(), std::string(c.message));
        EXPECT_EQ(project->width, W);
        EXPECT_EQ(project->height, H);
        EXPECT_EQ(sessionFileCount(project.get()), files);
        for (int i = 0; i < 3; ++i) {
            for (int slot = 0; slot < 4; ++slot)
                EXPECT_EQ(before[i][slot], project->photos[i]->tempFiles[slot].get()) << i << " slot " << slot;
            EXPECT_EQ(slotImage(project.get(), project->photos[i], 0, W, H), originals[size_t(i)]) << i;
        }
    }
}

TEST_F(autoAlign, readOnlySessionFolderGivesTheWriteMessage)
{
    const int W = 300, H = 200;
    const alignTransform_t t0 = rigid(0.5, 1.0, 4, -3, 150, 100);
    if (!makeSyntheticBracket(W, H, t0, alignTransform_t()))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    const int files = sessionFileCount(project.get());
    alignmentWorker worker(project.get(), nullptr);
    worker.setParams(1, -1, QList<int>(), 3, true, false);
    worker.transforms[0] = t0;
    bool ok = true;
    {
        readOnlyFolder locked(project->sessionPath);
        if (!locked.ready())
            GTEST_SKIP() << locked.why();
        ok = worker.applyAlignment();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(worker.errorText, QString("Cannot write temporary file (no write rights or not enough disk space)."));
    EXPECT_EQ(sessionFileCount(project.get()), files);
    EXPECT_EQ(project->width, W);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 0, W, H), originals[size_t(i)]) << i;
}

TEST_F(autoAlign, breakDuringTheSearchReturnsFalseAndKeepsTheMessage)
{
    const int W = 300, H = 200;
    if (!makeSyntheticBracket(W, H, rigid(0.5, 1.0, 4, -3, 150, 100), rigid(-0.4, 1.0, -3, 2, 150, 100)))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    alignmentWorker worker(project.get(), nullptr);
    worker.setParams(1, -1, QList<int>(), 3, true, false);
    roadCancelToken cancel;
    worker.run.cancel = &cancel;
    QObject::connect(&worker, &alignmentWorker::incProgress, [&cancel] { cancel.cancel(); });
    EXPECT_FALSE(worker.autoAlign());
    EXPECT_EQ(worker.errorText, QString("Not enough memory!")); // the pass's preset text, unchanged
    EXPECT_FALSE(worker.shiftOnlyUsed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 0, W, H), originals[size_t(i)]) << i;
}

TEST_F(autoAlign, tinyPhotosFallBackToShiftOnly)
{
    const int W = 60, H = 48;
    alignTransform_t shift0, shift2;
    shift0.c = 3;
    shift0.f = -2;
    shift2.c = -2; // the one-level search reaches 5 % of the side
    shift2.f = 1;
    if (!makeSyntheticBracket(W, H, shift0, shift2))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    alignmentWorker worker(project.get(), nullptr);
    worker.setParams(1, -1, QList<int>(), 3, true, false);
    ASSERT_TRUE(worker.autoAlign()) << worker.errorText.toStdString();
    EXPECT_TRUE(worker.errorText.isEmpty());
    EXPECT_TRUE(worker.shiftOnlyUsed);
    EXPECT_TRUE(worker.shiftOnly[0]);
    EXPECT_FALSE(worker.shiftOnly[1]);
    EXPECT_TRUE(worker.shiftOnly[2]);
    EXPECT_EQ(worker.transforms[0].c, 3.0);
    EXPECT_EQ(worker.transforms[0].f, -2.0);
    EXPECT_EQ(worker.transforms[2].c, -2.0);
    EXPECT_EQ(worker.transforms[2].f, 1.0);
    EXPECT_EQ(worker.transforms[0].a, 1.0);
    EXPECT_EQ(worker.transforms[0].g, 0.0);
}

// The generation step on a real hand-held bracket, with the crop the program defaults to.
TEST_F(autoAlign, handHeldBracketIsAlignedByTheGenerationStep)
{
    const QString folder = "brackets/handheld_venice_canon_t2i/";
    const QString names[3] = {"IMG_4209.jpg", "IMG_4210.jpg", "IMG_4211.jpg"};
    QStringList paths;
    for (const QString &name : names) {
        REQUIRE_SAMPLE(folder + name);
        paths << samplePath(folder + name);
    }
    std::vector<harnessPhoto_t> photos;
    int W = 0, H = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &W, &H, &skip);
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), W, H, photos));
    const int base = project->photos.midId;
    ASSERT_EQ(base, 0); // 1/80 s between 1/320 s and 1/20 s
    const std::vector<int> baseBefore = grayOf(photos[0].rgb);
    double before[3] = {};
    for (int i : {1, 2})
        before[i] = matchedDifference(baseBefore, grayOf(photos[size_t(i)].rgb));

    QString log;
    bool ok = false;
    {
        debugLogCapture capture;
        auto *worker = new generateHDRworker(nullptr, project.get());
        ok = runWorkerStep(worker, &generateHDRworker::generateHDR_preAutoAlign);
        log = capture.text();
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(project->standing.photosAligned());
    EXPECT_TRUE(log.contains("Auto crop = 1"));
    const QRegularExpressionMatch size = QRegularExpression("Size after align: sx=(\\d+), sy=(\\d+)").match(log);
    ASSERT_TRUE(size.hasMatch());
    const int sx = size.captured(1).toInt(), sy = size.captured(2).toInt();
    EXPECT_EQ(project->width, sx);
    EXPECT_EQ(project->height, sy);
    EXPECT_LT(sx * sy, W * H);
    EXPECT_GT(sx * sy, W * H / 2);

    const std::vector<uint16_t> alignedBase = slotImage(project.get(), project->photos[base], 0, sx, sy);
    ASSERT_FALSE(alignedBase.empty());
    const QByteArray look = qgetenv("LUMETRA_ALIGN_LOOK");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint16_t> aligned = slotImage(project.get(), project->photos[i], 0, sx, sy);
        ASSERT_FALSE(aligned.empty());
        // The preview was rebuilt from the new image (divisor 1 at this size) and slot 2 kept the photo.
        EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), project->photos[i]->preview.get()));
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 2, W, H), photos[size_t(i)].rgb);
        if (i != base) {
            const double after = matchedDifference(grayOf(alignedBase), grayOf(aligned));
            std::printf("photo %d: matched grey difference %.4f before, %.4f after\n", i, before[i], after);
            EXPECT_LT(after, 0.6 * before[i]);
        }
        if (!look.isEmpty()) {
            QImage image(sx, sy, QImage::Format_RGB888);
            for (int y = 0; y < sy; ++y)
                for (int x = 0; x < sx; ++x)
                    for (int c = 0; c < 3; ++c)
                        image.scanLine(y)[x * 3 + c] = uchar(aligned[(size_t(y) * sx + x) * 3 + c] >> 8);
            image.save(QString::fromLocal8Bit(look) + QString("/aligned_%1.png").arg(i));
        }
    }
}

// The generation step on tiny photos: the shift-only fallback becomes a warning, and in batch mode
// the task's crop choice holds over the step's own.
TEST_F(autoAlign, generationStepWarnsOfShiftOnlyAndFollowsItsCropChoice)
{
    const int W = 60, H = 48;
    alignTransform_t shift0, shift2;
    shift0.c = 3;
    shift0.f = -2;
    shift2.c = -2;
    shift2.f = 1;
    if (!makeSyntheticBracket(W, H, shift0, shift2))
        GTEST_SKIP() << "sample photo not present: brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    struct case_t {
        bool stepCrop;
        int width, height;
    };
    // The first run crops to columns 2..56 and rows 2..46; the second, told not to crop (as a batch
    // task that keeps its frame is), keeps that.
    const case_t cases[] = {{true, 55, 45}, {false, 55, 45}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.stepCrop);
        project->standing.alignmentUndone();
        generateHDRworker step(nullptr, project.get());
        step.settings.autoCropAfterAlignment = c.stepCrop;
        bool status = false;
        QObject::connect(&step, &generateHDRworker::finished, [&status](bool ok) { status = ok; });
        step.generateHDR_preAutoAlign();
        EXPECT_TRUE(status);
        EXPECT_TRUE(project->standing.photosAligned());
        EXPECT_TRUE(step.messageIsWarning);
        EXPECT_TRUE(step.message.startsWith("The alignment might have failed because too few matching features"));
        EXPECT_EQ(project->width, c.width);
        EXPECT_EQ(project->height, c.height);
    }
    // Every photo keeps its first original for undo.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slotImage(project.get(), project->photos[i], 2, W, H), originals[size_t(i)]) << i;
}

// A tripod bracket of seven exposures over 13 stops, taken as the reference measured it: OpenCV
// 4.6's phaseCorrelate of the Laplacians (Gaussian sigma 1.5, Hanning window) of each photo against
// the middle one finds offsets below one pixel. The automatic alignment must agree with that at
// the frame's middle and move no part of the frame by more than a few pixels; the dark exposures
// hold mostly noise, and a shift chosen by noise (34 pixels once) put three lamp shades into the
// merge.
TEST_F(autoAlign, tripodBracketStaysWhereItWas)
{
    const QString folder = "brackets/room_lamp_7exp_canon_t2i/";
    QStringList paths;
    for (int k = 0; k < 7; ++k) {
        const QString name = folder + QString("stack_room_exp_%1.jpg").arg(k);
        REQUIRE_SAMPLE(name);
        paths << samplePath(name);
    }
    // Photo offsets (x, y) against stack_room_exp_3.jpg, in pixels, from the reference.
    const double reference[7][2] = {{0.47, 0.94}, {0.29, 0.72},  {0.07, 0.76}, {0, 0},
                                    {0.13, 0.30}, {-0.12, 0.56}, {-0.25, 0.57}};
    std::vector<harnessPhoto_t> photos;
    int W = 0, H = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &W, &H, &skip);
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), W, H, photos));

    // The transform search draws its samples at random; one fixed draw keeps the verdict on the
    // evidence from changing between runs (an unlucky draw may keep a sub-pixel transform that
    // costs a few border pixels).
    struct seedScope_t {
        seedScope_t() { setTransformSearchSeed(24); }
        ~seedScope_t() { clearTransformSearchSeed(); }
    } seedScope;
    alignmentWorker worker(project.get(), nullptr);
    worker.setParams(project->photos.midId, -1, QList<int>(), 3, true, false);
    QString log;
    bool ok = false;
    {
        debugLogCapture capture;
        ok = worker.autoAlign();
        log = capture.text();
    }
    ASSERT_TRUE(ok) << log.toStdString();
    ASSERT_EQ(project->photos.midId, 3);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        double x = 0, y = 0;
        mapPoint(worker.transforms[i], W / 2, H / 2, &x, &y);
        EXPECT_LT(std::hypot(x - W / 2 - reference[i][0], y - H / 2 - reference[i][1]), 0.75)
            << x - W / 2 << ", " << y - H / 2;
        for (const QPointF &p : {QPointF(0, 0), QPointF(W - 1, 0), QPointF(0, H - 1), QPointF(W - 1, H - 1)}) {
            mapPoint(worker.transforms[i], p.x(), p.y(), &x, &y);
            EXPECT_LT(std::hypot(x - p.x(), y - p.y()), 4.0) << "at " << p.x() << "," << p.y();
        }
    }

    // The generation step on the same photos keeps nearly the whole frame.
    generateHDRworker step(nullptr, project.get());
    step.settings.autoCropAfterAlignment = true;
    bool status = false;
    QObject::connect(&step, &generateHDRworker::finished, [&status](bool done) { status = done; });
    step.generateHDR_preAutoAlign();
    EXPECT_TRUE(status);
    EXPECT_GE(project->width, W - 8);
    EXPECT_GE(project->height, H - 8);
}
