// Automatic ghost detection: thresholds, the scan-line fill, identical photos, a synthetic moving
// object, and a real bracket with people walking through a hall, checked against where a person
// drew them by hand (tests/data/ghostHallWalkers.txt).
#include "engine/hdr/ghostDetection.h"
#include "engine/hdr/antiGhost.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/ghostMaskFile.h"
#include "engine/hdr/mergeCore.h"
#include "tests/hdr/hdrFixture.h"

#include <QFile>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace
{
class ghostDetectionTest : public hdrFixture
{
  protected:
    int countValue(uint8_t value) const
    {
        const uint8_t *mask = project->images.ghostMask.levels[0].ucData;
        return int(std::count(mask, mask + int64_t(project->previewWidth) * project->previewHeight, value));
    }
};

/// An 8-bit picture of the preview with every ghost pixel tinted by its photo's colour and the
/// region borders drawn.
QImage overlay(const uint16_t *preview, const uint8_t *mask, int width, int height)
{
    const QColor colours[4] = {QColor(255, 40, 40), QColor(40, 255, 40), QColor(60, 120, 255), QColor(255, 255, 0)};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const uint8_t code = mask[i];
            const bool border =
                code && ((x > 0 && mask[i - 1] != code) || (x + 1 < width && mask[i + 1] != code) ||
                         (y > 0 && mask[i - width] != code) || (y + 1 < height && mask[i + width] != code));
            for (int c = 0; c < 3; ++c) {
                const double v = preview[i * 3 + c] / 257.0;
                const QColor tint = colours[(code + 3) % 4];
                const double t = c == 0 ? tint.red() : c == 1 ? tint.green() : tint.blue();
                line[x * 3 + c] = uchar(std::lround(border ? t : code ? 0.55 * v + 0.45 * t : v));
            }
        }
    }
    return image;
}
/// Rectangles drawn by hand over a real bracket: where people walk, and where anything moves at all.
struct movingParts_t {
    std::vector<QRect> walkers;
    std::vector<QRect> moving;
};

/// Reads a file of "walker|moving left top right bottom" lines; '#' starts a comment.
movingParts_t readMovingParts(const QString &path)
{
    movingParts_t parts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return parts;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).section('#', 0, 0);
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() < 5)
            continue;
        const QRect rect(QPoint(words[1].toInt(), words[2].toInt()),
                         QPoint(words[3].toInt(), words[4].toInt()) - QPoint(1, 1));
        (words[0] == "walker" ? parts.walkers : parts.moving).push_back(rect);
    }
    return parts;
}
} // namespace

TEST(ghostDetection, ThresholdsByStrengthAndPhotoCount)
{
    const double before[10] = {0.70, 0.625, 0.55, 0.475, 0.40, 0.35, 0.30, 0.25, 0.20, 0.15};
    for (int s = 0; s <= 9; ++s)
        EXPECT_NEAR(ghostThreshold(s, 3), before[s], 1e-12) << s;
    // Strength 9 with three photos: a blurred score of 39 or more marks a ghost; Strength 0: 179.
    EXPECT_EQ(int(std::ceil(ghostThreshold(9, 3) * 255)), 39);
    EXPECT_EQ(int(std::ceil(ghostThreshold(0, 3) * 255)), 179);
    struct row_t {
        int strength, photos;
        double expected;
    } rows[] = {
        {4, 5, std::pow(1.1 * 0.4, 1.0 - 2.0 / 12)}, {4, 6, std::pow(1.2 * 0.4, 1.0 - 3.0 / 12)},
        {4, 9, std::pow(1.3 * 0.4, 1.0 - 6.0 / 12)}, {2, 13, std::pow(1.4 * 0.55, 0.2)},
        {2, 40, std::pow(1.4 * 0.55, 0.2)},
    };
    for (const row_t &r : rows)
        EXPECT_NEAR(ghostThreshold(r.strength, r.photos), r.expected, 1e-12) << r.strength << "/" << r.photos;
    EXPECT_NEAR(ghostThreshold(4, 5), 0.5045, 0.0001);
}

TEST(ghostDetection, FloodFillCoversTheAreaAndStopsAtItsDepthLimit)
{
    // A ring of 128 with a hole: four-connected fill reaches the ring, not the hole or the corner.
    const int w = 7, h = 6;
    std::vector<uint8_t> buffer(w * h, 0);
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 6; ++x)
            buffer[size_t(y * w + x)] = 128;
    buffer[size_t(2 * w + 3)] = 0;
    buffer[size_t(0 * w + 6)] = 128; // touches the ring only diagonally
    ghostSpanList_t spans;
    floodFillMaxDepth = 0;
    floodFill(buffer.data(), w, h, 3, 3, 255, 128, 0, &spans);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 255), 19);
    EXPECT_EQ(buffer[size_t(2 * w + 3)], 0);
    EXPECT_EQ(buffer[size_t(6)], 128);
    int spanned = 0;
    for (const auto &s : spans) {
        ASSERT_EQ(s.first / w, s.second / w);
        for (int i = s.first; i <= s.second; ++i)
            ASSERT_EQ(buffer[size_t(i)], 255);
        spanned += s.second - s.first + 1;
    }
    EXPECT_EQ(spanned, 19);

    // A column of 2,100 pixels: each row down nests one fill deeper, so rows beyond depth 2000
    // are left for a later fill.
    std::vector<uint8_t> column(2100, 128);
    floodFillMaxDepth = 0;
    floodFill(column.data(), 1, 2100, 0, 0, 255, 128, 0, nullptr);
    EXPECT_EQ(floodFillMaxDepth, 2001);
    EXPECT_EQ(std::count(column.begin(), column.end(), 255), 2001);
    EXPECT_EQ(column[2001], 128);
}

TEST(ghostDetection, BatchBasePhotos)
{
    QList<imageInfo_t *> photos;
    for (double ev : {0.0, 2.0, -1.0, 1.0, 1.0, -3.0}) {
        photos.append(new imageInfo_t);
        photos.back()->ev = ev;
    }
    struct row_t {
        int mid, setting, expected;
    } rows[] = {{0, 1, 0}, {0, 2, 3}, {0, 3, 2}, {0, 0, -1}, {0, 7, -1}, {1, 2, -1}, {5, 3, -1}, {5, 2, 2}, {9, 1, -1}};
    for (const row_t &r : rows)
        EXPECT_EQ(batchGhostBase(photos, r.mid, r.setting), r.expected) << r.mid << "/" << r.setting;
    qDeleteAll(photos);
}

TEST_F(ghostDetectionTest, IdenticalPhotosGiveAnEmptyMask)
{
    makeProject();
    const int width = 60, height = 40;
    std::vector<harnessPhoto_t> photos = scene(width, height, {0, 0, 0});
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    std::fill(project->images.ghostMask.levels[0].ucData, project->images.ghostMask.levels[0].ucData + width * height,
              9);
    const ghostDetectionResult_t result = makeAutomaticGhostMask(project.get(), 9, 5, -1, 3);
    EXPECT_EQ(result.regions, 0);
    EXPECT_EQ(countValue(0), width * height);
}

TEST_F(ghostDetectionTest, AMovingObjectIsMarkedAndGivenToOnePhoto)
{
    makeProject();
    const int width = 120, height = 80;
    std::vector<harnessPhoto_t> photos = scene(width, height, {1, 0, -1});
    // An object in the middle photo only, and one in the dark photo only, far apart.
    auto object = [&](harnessPhoto_t &photo, int x0, int y0, uint16_t value) {
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 12; ++x)
                for (int c = 0; c < 3; ++c)
                    photo.rgb[size_t((y * width + x) * 3 + c)] = value;
    };
    object(photos[1], 20, 20, 5000);
    object(photos[2], 55, 50, 60000);
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    const ghostDetectionResult_t result = makeAutomaticGhostMask(project.get(), 4, 5, -1, 3);
    const uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    EXPECT_EQ(result.regions, 2);
    const uint8_t first = mask[26 * width + 26], second = mask[56 * width + 61];
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    // Each object is marked with its region's one code; far away nothing is.
    for (int y = 20; y < 32; ++y)
        for (int x = 20; x < 32; ++x)
            ASSERT_EQ(mask[y * width + x], first) << x << "," << y;
    // The second object differs less (the others see it near mid-level): its corners, blurred
    // with the background, may stay out.
    for (int y = 52; y < 60; ++y)
        for (int x = 57; x < 65; ++x)
            ASSERT_EQ(mask[y * width + x], second) << x << "," << y;
    EXPECT_EQ(mask[70 * width + 10], 0);
    EXPECT_EQ(mask[5 * width + 110], 0);
    EXPECT_LT(result.ghostPixels, width * height / 4);

    // With a base photo every ghost pixel takes its code and no region is counted.
    const ghostDetectionResult_t based = makeAutomaticGhostMask(project.get(), 4, 5, 0, 3);
    EXPECT_EQ(based.regions, 0);
    EXPECT_EQ(based.ghostPixels, result.ghostPixels);
    EXPECT_EQ(countValue(uint8_t(ghostPhotoCode(project->photos[0]->id))), result.ghostPixels);
}

TEST_F(ghostDetectionTest, RealBracketWithPeopleWalkingThroughAHall)
{
    const QString folder = "brackets/ghost_hall_canon_t2i/";
    const QString names[3] = {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"};
    for (const QString &name : names)
        REQUIRE_SAMPLE(folder + name);
    std::vector<harnessPhoto_t> photos(3);
    int width = 0, height = 0;
    for (int k = 0; k < 3; ++k) {
        const QString path = samplePath(folder + names[k]);
        ASSERT_TRUE(decodePhoto(path, &photos[size_t(k)].rgb, &width, &height));
        const double seconds = exifExposureTime(path);
        if (seconds <= 0.0)
            GTEST_SKIP() << "ExifTool gave no exposure time for " << path.toStdString();
        photos[size_t(k)].ev = std::log2(seconds);
    }
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    const ghostDetectionResult_t result = makeAutomaticGhostMask(project.get(), 4, 5, -1, 3);
    const int pw = project->previewWidth, ph = project->previewHeight;
    RecordProperty("regions", result.regions);
    RecordProperty("ghostPercent", std::to_string(100.0 * result.ghostPixels / (double(pw) * ph)));
    EXPECT_GE(result.regions, 1);

    // The mask against the people as drawn by hand: the walkers must be mostly covered, each of
    // them visibly, while the still hall outside every moving part stays almost untouched.
    const movingParts_t parts = readMovingParts(testDataPath("ghostHallWalkers.txt"));
    ASSERT_EQ(parts.walkers.size(), 3u);
    ASSERT_EQ(pw, width);
    ASSERT_EQ(ph, height);
    const uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    int64_t walkerPixels = 0, walkersMarked = 0, stillPixels = 0, stillMarked = 0;
    std::vector<double> eachWalker;
    for (const QRect &walker : parts.walkers) {
        int64_t marked = 0;
        for (int y = walker.top(); y <= walker.bottom(); ++y)
            for (int x = walker.left(); x <= walker.right(); ++x)
                marked += mask[y * pw + x] != 0;
        walkerPixels += int64_t(walker.width()) * walker.height();
        walkersMarked += marked;
        eachWalker.push_back(double(marked) / (double(walker.width()) * walker.height()));
    }
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const bool moves =
                std::any_of(parts.moving.begin(), parts.moving.end(), [&](const QRect &r) { return r.contains(x, y); });
            if (moves)
                continue;
            ++stillPixels;
            stillMarked += mask[y * pw + x] != 0;
        }
    const double walkerShare = double(walkersMarked) / walkerPixels, stillShare = double(stillMarked) / stillPixels;
    RecordProperty("walkersCovered", std::to_string(walkerShare));
    RecordProperty("stillMarked", std::to_string(stillShare));
    // A hand-drawn rectangle also holds floor between a walker's legs and around the body, and the
    // detector leaves out the blurred edges of fast movement: half the walkers' pixels is already
    // a clear hit (about 55 % here, the man in the centre about 75 %), while a mask that missed
    // one of them would stay under a third for that person.
    EXPECT_GE(walkerShare, 0.5);
    for (size_t k = 0; k < eachWalker.size(); ++k)
        EXPECT_GE(eachWalker[k], 0.3) << "walker " << k;
    // Noise or a shift between the exposures would spread specks over the hall: allow 0.1 % of it.
    EXPECT_LE(stillShare, 0.001) << stillMarked << " still pixels marked";

    // The picture to look at: the middle exposure with the mask over it, walkers framed in white
    // and every moving part in black.
    QImage picture = overlay(project->photos[project->photos.midId]->preview.get(), mask, pw, ph);
    auto frame = [&](const QRect &r, QRgb colour) {
        for (int x = r.left(); x <= r.right(); ++x)
            picture.setPixel(x, r.top(), colour), picture.setPixel(x, r.bottom(), colour);
        for (int y = r.top(); y <= r.bottom(); ++y)
            picture.setPixel(r.left(), y, colour), picture.setPixel(r.right(), y, colour);
    };
    for (const QRect &r : parts.moving)
        frame(r, qRgb(0, 0, 0));
    for (const QRect &r : parts.walkers)
        frame(r, qRgb(255, 255, 255));
    const QByteArray target = qgetenv("LUMETRA_GHOST_PICTURE");
    const QString path = target.isEmpty() ? scratchDir() + "/ghost_hall_mask.png" : QString::fromLocal8Bit(target);
    EXPECT_TRUE(picture.save(path));
}

TEST_F(ghostDetectionTest, TwentyByTwentyPassesThroughEveryStep)
{
    // Far below the 32-pixel sides of the wavelet's largest step and smaller than every blur radius.
    makeProject();
    const int size = 20;
    std::vector<harnessPhoto_t> photos = scene(size, size, {1, 0, -1});
    for (int y = 5; y < 12; ++y)
        for (int x = 6; x < 14; ++x)
            for (int c = 0; c < 3; ++c)
                photos[2].rgb[size_t((y * size + x) * 3 + c)] = 65000;
    ASSERT_TRUE(loadBracket(project.get(), size, size, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    const ghostDetectionResult_t result = makeAutomaticGhostMask(project.get(), 9, 10, -1, 4);
    EXPECT_GE(result.regions, 1);

    QTemporaryDir folder(scratchDir() + "/tinyXXXXXX");
    const QString path = folder.path() + "/tiny.lmmx";
    QString error;
    const std::vector<uint8_t> mask(project->images.ghostMask.levels[0].ucData,
                                    project->images.ghostMask.levels[0].ucData + size * size);
    ASSERT_TRUE(writeGhostMaskFile(path, project.get(), &error));
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    EXPECT_EQ(std::vector<uint8_t>(project->images.ghostMask.levels[0].ucData,
                                   project->images.ghostMask.levels[0].ucData + size * size),
              mask);

    for (int smoothness : {1, 10}) {
        deghostWorker deghost(project.get(), smoothness);
        EXPECT_TRUE(deghost.makeAntiGhostMasks(false));
        EXPECT_TRUE(deghost.makeAntiGhostMasks(true));
    }
    for (int method : {hdrMethodTrueHdr, hdrMethodSmartMerge, hdrMethodStack}) {
        generateHDRworker *w = worker(method, 3);
        w->settings.ghostRemoval = true;
        w->settings.noiseFilter = true;
        w->settings.noiseFilterStrength = 10;
        w->settings.noiseFilterSoftness = 10;
        w->settings.noiseFilterColors = 10;
        EXPECT_TRUE(runWorkerStep(w, &generateHDRworker::generateHDR_function)) << method;
        for (float v : merged()) {
            ASSERT_FALSE(std::isnan(v)) << method;
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
        EXPECT_GE(project->tm.hdrMedian, 0.001);
        EXPECT_LE(project->tm.lcCorrection, 1.0);
    }
    generateHDRworker *ldr = worker(hdrMethodTrueHdr, 3);
    ldr->settings.noiseFilter = true;
    ldr->settings.noiseFilterColors = 0;
    EXPECT_TRUE(runWorkerStep(ldr, &generateHDRworker::generateLDR_function));
    EXPECT_TRUE(project->standing.ldrEnhanced());
    for (float v : merged()) {
        ASSERT_FALSE(std::isnan(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}
