// Anti-ghost weight maps from the ghost mask: the integer blur, the radii, the per-photo maps at
// preview and full size, the best exposed photo, and the merge step that makes and reads them.
#include "engine/hdr/antiGhost.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/sessionFolder.h"
#include "tests/hdr/hdrFixture.h"

#include <QSignalSpy>
#include <QTemporaryFile>

#include <cmath>
#include <memory>
#include <random>

namespace
{
class antiGhostTest : public hdrFixture
{
  protected:
    /// Sets the ghost mask rectangle x0..x1-1, y0..y1-1 to value.
    void paint(int x0, int y0, int x1, int y1, uint8_t value)
    {
        uint8_t *mask = project->images.ghostMask.levels[0].ucData;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                mask[y * project->previewWidth + x] = value;
    }

    /// The bytes of a photo's slot-3 file.
    QByteArray slot3(int index)
    {
        QTemporaryFile *file = project->photos[index]->tempFiles[3].get();
        if (!file)
            return QByteArray();
        file->seek(0);
        return file->readAll();
    }
};

/// The blur as the textbook writes it: weights per tap, both passes, integer division.
std::vector<uint8_t> referenceBlur(const std::vector<uint8_t> &image, int width, int height, int r)
{
    std::vector<double> k(size_t(2 * r + 1));
    for (int i = -r; i <= r; ++i)
        k[size_t(i + r)] = std::floor(std::exp(-double(i * i) / (2.0 * 0.1225 * r * r)) * 256.0);
    std::vector<uint8_t> horizontal(image.size()), out(image.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0, weights = 0;
            for (int i = -r; i <= r; ++i)
                if (x + i >= 0 && x + i < width) {
                    sum += image[size_t(y * width + x + i)] * k[size_t(i + r)];
                    weights += k[size_t(i + r)];
                }
            horizontal[size_t(y * width + x)] = uint8_t(std::floor(sum / weights + 1e-9));
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0, weights = 0;
            for (int i = -r; i <= r; ++i)
                if (y + i >= 0 && y + i < height) {
                    sum += horizontal[size_t((y + i) * width + x)] * k[size_t(i + r)];
                    weights += k[size_t(i + r)];
                }
            out[size_t(y * width + x)] = uint8_t(std::floor(sum / weights + 1e-9));
        }
    return out;
}
} // namespace

TEST(antiGhost, BlurMatchesTheTextbookLoopAndKeepsFlatImages)
{
    std::mt19937 random(3);
    struct row_t {
        int width, height, radius;
    } rows[] = {{37, 23, 1}, {37, 23, 5}, {20, 20, 15}, {5, 3, 40}, {1, 1, 3}, {64, 1, 7}};
    for (const row_t &r : rows) {
        std::vector<uint8_t> image(size_t(r.width) * r.height);
        for (uint8_t &v : image)
            v = uint8_t(random() % 256);
        std::vector<uint8_t> work = image, scratch(image.size());
        gaussianBlur8(work.data(), scratch.data(), r.width, r.height, r.radius);
        EXPECT_EQ(work, referenceBlur(image, r.width, r.height, r.radius))
            << r.width << "x" << r.height << " radius " << r.radius;
        // Radius larger than the image or not: a flat image stays flat (weights outside are left out).
        std::vector<uint8_t> flatImage(image.size(), 200);
        gaussianBlur8(flatImage.data(), scratch.data(), r.width, r.height, r.radius);
        EXPECT_EQ(flatImage, std::vector<uint8_t>(image.size(), 200));
        // Radius 0 (or less) leaves the image alone.
        work = image;
        gaussianBlur8(work.data(), scratch.data(), r.width, r.height, 0);
        EXPECT_EQ(work, image);
    }
}

TEST(antiGhost, RadiiCodesAndShapingOfTheWorkedCases)
{
    struct row_t {
        int side, smoothness, rawExpand, rawSmooth, expand, smooth;
    } rows[] = {
        {2800, 5, 12, 50, 12, 50}, {400, 1, 0, 2, 2, 8}, {2800, 10, 36, 150, 36, 150},
        {1000, 4, 3, 14, 3, 14},   {0, 5, 0, 0, 2, 8},
    };
    for (const row_t &r : rows) {
        int e, s, re, rs;
        antiGhostRadii(r.side, r.smoothness, &e, &s, &re, &rs);
        EXPECT_EQ(re, r.rawExpand) << r.side << "/" << r.smoothness;
        EXPECT_EQ(rs, r.rawSmooth) << r.side << "/" << r.smoothness;
        EXPECT_EQ(e, r.expand);
        EXPECT_EQ(s, r.smooth);
    }
    EXPECT_EQ(int(12 * 1.3), 15); // the expansion blur radius of the 2800-pixel preview
    const double factors[10] = {0.4, 0.5, 0.6, 0.8, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0};
    for (int s = 1; s <= 10; ++s)
        EXPECT_EQ(ghostSmoothnessFactor(s), factors[s - 1]);

    for (auto idCode : {std::pair<int, int>{0, 1}, {200, 1}, {199, 200}, {5, 6}, {405, 6}})
        EXPECT_EQ(ghostPhotoCode(idCode.first), idCode.second) << idCode.first;

    uint8_t table[256];
    antiGhostShapingTable(table);
    // v x v / 144.5 truncated; the factor is a hair below 1 / 144.5, so 17 x 17 / 144.5 = 2 gives 1.
    const std::pair<int, int> shaped[] = {{0, 0},    {12, 0},    {13, 1},    {17, 1},
                                          {100, 69}, {191, 252}, {192, 255}, {255, 255}};
    for (const auto &vt : shaped)
        EXPECT_EQ(table[vt.first], vt.second) << vt.first;
    for (int v = 1; v < 256; ++v)
        ASSERT_GE(table[v], table[v - 1]) << v;

    const uint16_t dark[3] = {0, 0, 0}, mid[3] = {32767, 32767, 32767}, half[3] = {32768, 32768, 32768},
                   white[3] = {65535, 65535, 65535};
    EXPECT_NEAR(bestExposedScore(dark), -3276.8, 1e-9);
    EXPECT_NEAR(bestExposedScore(mid), 32767 * 1.1 - 3276.8, 1e-9);
    EXPECT_EQ(bestExposedScore(half), 0.0);
    EXPECT_EQ(bestExposedScore(white), -65534.0);
}

TEST_F(antiGhostTest, MapsGrowAroundTheirAreaAndFullSizeFilesFollowThem)
{
    makeProject();
    const int width = 90, height = 60; // divisor 1
    std::vector<harnessPhoto_t> photos = {flat(width, height, 30000, 1), flat(width, height, 20000, 0),
                                          flat(width, height, 10000, -1), flat(width, height, 5000, -2)};
    photos[3].used = false;
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    ASSERT_EQ(project->previewDivisor, 1);
    const uint8_t code1 = uint8_t(ghostPhotoCode(project->photos[1]->id));
    const uint8_t code2 = uint8_t(ghostPhotoCode(project->photos[2]->id));
    paint(20, 20, 35, 40, code1);
    paint(35, 20, 50, 40, code2); // touching photo 1's area
    std::fill(project->photos[3]->ghostMask.get(), project->photos[3]->ghostMask.get() + width * height, 77);
    progressCounter = 0;
    deghostWorker worker(project.get(), 5);
    ASSERT_TRUE(worker.makeAntiGhostMasks(true));
    EXPECT_EQ(progressCounter.load(), 3 * height * 3); // 3 x h per used photo

    const uint8_t *m0 = project->photos[0]->ghostMask.get(), *m1 = project->photos[1]->ghostMask.get(),
                  *m2 = project->photos[2]->ghostMask.get();
    auto at = [&](const uint8_t *m, int x, int y) { return int(m[y * width + x]); };
    EXPECT_EQ(std::count(m0, m0 + width * height, 0), width * height);
    // Expanded first, so full weight reaches the painted border; then smooth falling off outside.
    EXPECT_EQ(at(m1, 27, 30), 255);
    EXPECT_EQ(at(m1, 20, 30), 255);
    EXPECT_EQ(at(m1, 27, 20), 255);
    EXPECT_GT(at(m1, 16, 30), 0);
    EXPECT_LT(at(m1, 16, 30), 255);
    EXPECT_EQ(at(m1, 2, 2), 0);
    for (int x = 5; x + 1 < 27; ++x)
        EXPECT_LE(at(m1, x, 30), at(m1, x + 1, 30)) << x;
    // Both maps are non-zero near the common border.
    EXPECT_GT(at(m1, 36, 30), 0);
    EXPECT_GT(at(m2, 34, 30), 0);
    // A photo out of use is left alone.
    EXPECT_EQ(project->photos[3]->ghostMask[0], 77);

    // Full size at divisor 1: the preview map blurred once more with radius 3.
    const QByteArray f0 = slot3(0), f1 = slot3(1);
    ASSERT_EQ(f0.size(), width * height);
    ASSERT_EQ(f1.size(), width * height);
    EXPECT_EQ(f0.count(char(0)), width * height);
    std::vector<uint8_t> expected(m1, m1 + width * height), scratch(expected.size());
    gaussianBlur8(expected.data(), scratch.data(), width, height, 3);
    EXPECT_EQ(std::vector<uint8_t>(f1.begin(), f1.end()), expected);
    EXPECT_EQ(project->photos[3]->tempFiles[3], nullptr);
}

TEST_F(antiGhostTest, FullSizeFilesEnlargeByTheDivisorAndAFailedWriteIsReported)
{
    makeProject();
    const int width = 2900, height = 30; // divisor 2: preview 1450 x 15
    ASSERT_TRUE(
        loadBracket(project.get(), width, height, {flat(width, height, 30000, 0), flat(width, height, 9000, -2)}));
    ASSERT_EQ(project->previewDivisor, 2);
    paint(0, 0, 1450, 15, uint8_t(ghostPhotoCode(project->photos[0]->id)));
    int writes = 0;
    setTempFileWriteFunction([&](QIODevice *device, const char *data, int64_t count) -> int64_t {
        // The first photo's file fails, the second's is written.
        return ++writes == 1 ? -1 : device->write(data, count);
    });
    deghostWorker worker(project.get(), 5);
    EXPECT_FALSE(worker.makeAntiGhostMasks(true));
    setTempFileWriteFunction(nullptr);
    EXPECT_EQ(project->photos[0]->tempFiles[3], nullptr);
    const QByteArray f1 = slot3(1);
    EXPECT_EQ(f1.size(), width * height);
    EXPECT_EQ(f1.count(char(0)), width * height);

    ASSERT_TRUE(worker.makeAntiGhostMasks(true));
    const QByteArray f0 = slot3(0);
    ASSERT_EQ(f0.size(), width * height);
    EXPECT_EQ(f0.count(char(255)), width * height); // the whole image belongs to photo 0
}

TEST_F(antiGhostTest, BestExposedPhotoWinsTheRegion)
{
    makeProject();
    const int width = 20, height = 10;
    // Photo 1 is just below mid-level: the best exposed. Photos 0 and 2 tie on a region of zeros.
    harnessPhoto_t bright = flat(width, height, 60000, 1), mid = flat(width, height, 30000, 0),
                   dark = flat(width, height, 100, -1);
    for (int y = 0; y < height; ++y)
        for (int x = 15; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                bright.rgb[size_t((y * width + x) * 3 + c)] = mid.rgb[size_t((y * width + x) * 3 + c)] =
                    dark.rgb[size_t((y * width + x) * 3 + c)] = 0;
    ASSERT_TRUE(loadBracket(project.get(), width, height, {bright, mid, dark}));
    deghostWorker worker(project.get(), 5);
    paint(2, 2, 6, 6, ghostBestExposed);
    paint(10, 2, 12, 3, ghostBestExposed);
    worker.bestExposedPhoto(0, nullptr);
    uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    EXPECT_EQ(mask[3 * width + 3], ghostPhotoCode(project->photos[1]->id));
    EXPECT_EQ(mask[2 * width + 11], ghostPhotoCode(project->photos[1]->id));
    EXPECT_EQ(mask[0], 0);

    // Spans over the all-black columns: every photo scores the same, the first used one wins.
    project->photos[0]->used = false;
    ghostSpanList_t spans = {{1 * width + 15, 1 * width + 19}, {2 * width + 16, 2 * width + 17}};
    worker.bestExposedPhoto(1 * width + 15, &spans);
    EXPECT_EQ(mask[1 * width + 15], ghostPhotoCode(project->photos[1]->id));
    EXPECT_EQ(mask[2 * width + 17], ghostPhotoCode(project->photos[1]->id));
    EXPECT_EQ(mask[2 * width + 18], 0);
    // No used photo: the region gets no choice.
    for (imageInfo_t *photo : project->photos)
        photo->used = false;
    paint(0, 9, 20, 10, ghostBestExposed);
    worker.bestExposedPhoto(0, nullptr);
    EXPECT_EQ(mask[9 * width + 4], 0);
}

TEST_F(antiGhostTest, GhostRemovalMergeTakesTheChosenPhotoInsideTheMask)
{
    // Before, a full-size merge with ghost removal failed for want of the masks in slot 3.
    makeProject();
    const int width = 80, height = 60;
    std::vector<harnessPhoto_t> photos = scene(width, height, {1, 0, -1});
    // A moving object, dark, seen only in the brightest photo (the one the shadows come from).
    for (int y = 25; y < 35; ++y)
        for (int x = 30; x < 45; ++x)
            for (int c = 0; c < 3; ++c)
                photos[0].rgb[size_t((y * width + x) * 3 + c)] = 2000;
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    paint(30, 25, 45, 35, uint8_t(ghostPhotoCode(project->photos[1]->id)));

    std::unique_ptr<generateHDRworker> w(worker(hdrMethodTrueHdr));
    w->settings.ghostRemoval = true;
    w->settings.ghostRemovalRepair = false;
    w->settings.useHistogramMatch = false;
    QSignalSpy spy(w.get(), &generateHDRworker::finished);
    w->generateHDR_function();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy[0][0].toBool());
    for (int j = 0; j < 3; ++j)
        ASSERT_NE(project->photos[j]->tempFiles[3], nullptr) << j;
    EXPECT_TRUE(project->standing.hdrResult());
    EXPECT_FALSE(project->standing.ldrEnhanced());

    // Where the area's weight map is full, the pixel is the middle photo's radiance alone, then
    // normalised from minHDR..maxHDR and lifted by the Balanced curve.
    const std::vector<float> out = merged();
    const imageInfo_t *middle = project->photos[1];
    const double factor = std::exp(middle->evl + middle->evlFix), range = w->maxHDR - w->minHDR;
    int checked = 0;
    for (int y = 29; y < 31; ++y)
        for (int x = 35; x < 40; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t((y * width + x) * 3 + c);
                const double radiance = project->curves.responseCurve[c][photos[1].rgb[i]] / factor;
                const double v = std::clamp((radiance - w->minHDR) / range, 0.0, 1.0);
                const double expected = 1.5385 * std::pow(v, 0.6) - 0.5385 * std::pow(v, 1.3);
                ASSERT_NEAR(out[i], expected, 2e-5) << x << "," << y;
                // The brightest photo's object would have been far darker.
                const double object = project->curves.responseCurve[c][2000] /
                                      std::exp(project->photos[0]->evl + project->photos[0]->evlFix);
                ASSERT_LT(object * 1.5, radiance);
                ++checked;
            }
    EXPECT_EQ(checked, 2 * 5 * 3);
    for (float v : out) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}
