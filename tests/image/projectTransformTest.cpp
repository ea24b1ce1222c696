/*
 * Runs transformImage on a small project whose pixels follow a formula and compares the result
 * with the same mapping written out by hand. makeJob fills a fresh project with two photos, a
 * ghost mask and the mask of layer 1, and hands back the photo samples as the reference. After the
 * transform the tests look at the photo temp files, the masks in memory and the undo files in the
 * session folder. Failed and refused calls are checked the other way round: the project must be as
 * it was before.
 */
#include "engine/core/processGlobals.h"
#include "engine/image/sessionFolder.h"
#include "tests/image/projectTestFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using projectTransformTest = projectFixture;

constexpr int W = 40, H = 30;

/// Where new pixel (x, y) comes from in the old W x H image, written out per mode.
void sourceOf(int mode, int x, int y, int x1, int y1, int *sx, int *sy)
{
    // Modes 0 to 4 leave x1 and y1 unused. In mode 0 new pixel (0, 0) reads old (39, 0), so the
    // old top right corner becomes the top left one; in mode 2 it reads old (0, 29), the bottom
    // left corner.
    switch (mode) {
    case 0:
        *sx = W - 1 - y;
        *sy = x;
        break; // quarter counter-clockwise
    case 1:
        *sx = W - 1 - x;
        *sy = H - 1 - y;
        break; // half turn
    case 2:
        *sx = y;
        *sy = H - 1 - x;
        break; // quarter clockwise
    case 3:
        *sx = W - 1 - x;
        *sy = y;
        break; // mirror
    case 4:
        *sx = x;
        *sy = H - 1 - y;
        break; // flip
    default:
        *sx = x + x1;
        *sy = y + y1;
        break; // crop
    }
}

std::vector<uint16_t> readSlot0(imageInfo_t *photo, int pixels)
{
    std::vector<uint16_t> back(size_t(pixels) * 3);
    photo->tempFiles[0]->seek(0);
    photo->tempFiles[0]->read(reinterpret_cast<char *>(back.data()), qint64(back.size() * 2));
    return back;
}

// Samples wrap at 256: in a mask 40 wide one step right adds 7 and one step down adds 280, which
// is 24 after the wrap, so a shifted pixel shows. Masks of one size with seeds such as 3 and 11
// differ at each sample, so a mix-up shows too.
std::vector<uint8_t> maskPattern(int w, int h, int seed)
{
    std::vector<uint8_t> m(size_t(w) * h);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = uint8_t(i * 7 + seed);
    return m;
}

// Writes m through a pyramid without a buffer of its own: makePyramid is told not to allocate, and
// level 0 is pointed at m. m must hold w x h bytes and outlive the dump.
void writeMaskFile(const QString &path, std::vector<uint8_t> &m, int w, int h)
{
    pyramid v;
    v.init();
    v.makePyramid(w, h, 1, 1, 1, false, 0);
    setLevelViews(v.levels[0], m.data());
    v.dumpRawData_b1(path);
}

// Returns a copy of the samples, since the pyramid belongs to o and ends with this function. A
// failed read gives an empty vector, which then fails the caller's comparison.
std::vector<uint8_t> readMaskFile(const QString &path, int w, int h)
{
    pyramidOwner_t o;
    o.p.makePyramid(w, h, 1, 1, 1, true, 0);
    if (!o.p.readRawData_b1(path))
        return {};
    return std::vector<uint8_t>(o.p.levels[0].ucData, o.p.levels[0].ucData + w * h);
}

/// A 40 x 30 project of two LDR photos with known pixels, a ghost mask and layer 1's mask.
void makeJob(processingProject *p, std::vector<std::vector<uint16_t>> *images)
{
    p->width = p->loadedWidth = W;
    p->height = p->loadedHeight = H;
    ASSERT_TRUE(p->makeProjectPyramids());
    ASSERT_TRUE(p->makePreviewPyramid());
    for (int k = 0; k < 2; ++k) {
        auto *photo = new imageInfo_t;
        photo->id = k;
        photo->path = QString("/photos/%1.tif").arg(k);
        photo->preview.reset(static_cast<uint16_t *>(std::calloc(W * H, 6)));
        photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(W * H, 1)));
        std::vector<uint16_t> image(W * H * 3);
        // The largest value is 3599 * 13 + 1000 = 47787, so nothing wraps and no two samples of a
        // photo are equal. 1000 is not a multiple of 13, so the two photos share no value either.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint16_t(i * 13 + k * 1000);
        pyramid view;
        view.init();
        view.makePyramid(W, H, 1, 2, 3, false, 0);
        setLevelViews(view.levels[0], image.data());
        ASSERT_TRUE(p->writeToTempFile(photo, 0, &view, 0));
        ASSERT_TRUE(p->writeToTempFile(photo, 1, &view, 0)); // an alignment intermediate
        images->push_back(image);
        p->photos.add(photo);
    }
    std::vector<uint8_t> g = maskPattern(W, H, 3);
    // The copy needs the level that makeProjectPyramids set up above, with room for W x H = 1200
    // bytes.
    std::memcpy(p->images.ghostMask.levels[0].ucData, g.data(), g.size());
    p->tm.layerEnabled[1] = true;
    ASSERT_TRUE(
        p->images.layerMasks[1].makePyramid(W, H, p->hdr.hdrImage.levelCnt, 1, 1, true, p->hdr.hdrImage.excessLevels));
    std::vector<uint8_t> m = maskPattern(W, H, 11);
    std::memcpy(p->images.layerMasks[1].levels[0].ucData, m.data(), m.size());
}
} // namespace

TEST_F(projectTransformTest, TurnsMirrorsAndCropsEveryPhotoPixelAndTheMasks)
{
    // nw and nh are the expected new sizes. x2 and y2 lie just outside the rectangle: columns 3 to
    // 39 and rows 2 to 29 give 37 x 28. Turns and mirrors pass an empty rectangle, which a crop
    // would refuse.
    struct row_t {
        int mode, x1, y1, x2, y2, nw, nh;
    };
    const row_t rows[] = {{0, 0, 0, 0, 0, H, W},         {1, 0, 0, 0, 0, W, H}, {2, 0, 0, 0, 0, H, W},
                          {3, 0, 0, 0, 0, W, H},         {4, 0, 0, 0, 0, W, H}, {5, 3, 2, 40, 30, 37, 28},
                          {5, 0, 0, 100 / 4, 10, 25, 10}};
    for (const row_t &r : rows) {
        processingProject *p = makeProject();
        std::vector<std::vector<uint16_t>> images;
        makeJob(p, &images);
        const std::vector<uint8_t> mask = maskPattern(W, H, 11);
        const std::vector<uint8_t> ghost = maskPattern(W, H, 3);
        progressCounter = 0;
        ASSERT_TRUE(p->transformImage(r.mode, r.x1, r.y1, r.x2, r.y2, nullptr)) << r.mode;
        EXPECT_EQ(progressCounter.load(), 2 + 3);
        EXPECT_EQ(p->width, r.nw);
        EXPECT_EQ(p->height, r.nh);
        EXPECT_EQ(p->transformedWidth, r.nw);
        EXPECT_EQ(p->transformedHeight, r.nh);
        EXPECT_EQ(p->previewWidth, r.nw); // divisor 1
        EXPECT_TRUE(p->transformed);
        EXPECT_EQ(p->cropped, r.mode == 5);
        for (int k = 0; k < 2; ++k) {
            imageInfo_t *photo = p->photos[k];
            // makeJob also filled slot 1. Its pixels still have the old geometry, so the slots
            // above 0 must be empty after a transform.
            for (int s = 1; s < 4; ++s)
                EXPECT_EQ(photo->tempFiles[s], nullptr);
            ASSERT_EQ(photo->tempFiles[0]->size(), r.nw * r.nh * 6);
            const std::vector<uint16_t> back = readSlot0(photo, r.nw * r.nh);
            for (int y = 0; y < r.nh; ++y)
                for (int x = 0; x < r.nw; ++x) {
                    int sx, sy;
                    sourceOf(r.mode, x, y, r.x1, r.y1, &sx, &sy);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(back[size_t(y * r.nw + x) * 3 + c], images[k][size_t(sy * W + sx) * 3 + c])
                            << "mode " << r.mode << " at " << x << "," << y;
                }
            EXPECT_EQ(std::memcmp(photo->preview.get(), back.data(), back.size() * 2), 0);
        }
        EXPECT_EQ(p->images.layerMasks[1].levels[0].width, r.nw);
        for (int y = 0; y < r.nh; ++y)
            for (int x = 0; x < r.nw; ++x) {
                int sx, sy;
                sourceOf(r.mode, x, y, r.x1, r.y1, &sx, &sy);
                ASSERT_EQ(p->images.layerMasks[1].levels[0].ucData[y * r.nw + x], mask[size_t(sy * W + sx)]) << r.mode;
                // The deghosting mask follows turns and mirrors; a crop discards it.
                const uint8_t g = p->images.ghostMask.levels[0].ucData[y * r.nw + x];
                ASSERT_EQ(g, r.mode == 5 ? 0 : ghost[size_t(sy * W + sx)]) << r.mode;
            }
        project.reset();
    }
}

TEST_F(projectTransformTest, FourLeftTurnsGiveBackIdenticalPixels)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    makeJob(p, &images);
    // An HDR image that is part of the job as well.
    p->standing.toneMappingPrepared(true);
    std::vector<float> hdr(W * H * 3);
    for (size_t i = 0; i < hdr.size(); ++i)
        hdr[i] = float(i) * 0.001f;
    std::memcpy(p->hdr.hdrImage.levels[0].fData, hdr.data(), hdr.size() * 4);
    // The size goes from 40 x 30 to 30 x 40 and back, twice. Old pixel (39, 0) moves to (0, 0),
    // (0, 29), (29, 39) and again (39, 0), so exact copying restores the start values, while
    // resampling would leave a trace.
    for (int turn = 0; turn < 4; ++turn)
        ASSERT_TRUE(p->transformImage(0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(p->width, W);
    EXPECT_EQ(p->height, H);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(readSlot0(p->photos[k], W * H), images[k]);
    EXPECT_EQ(std::memcmp(p->hdr.hdrImage.levels[0].fData, hdr.data(), hdr.size() * 4), 0);
    const std::vector<uint8_t> mask = maskPattern(W, H, 11);
    EXPECT_EQ(std::memcmp(p->images.layerMasks[1].levels[0].ucData, mask.data(), mask.size()), 0);
}

TEST_F(projectTransformTest, UndoFilesFollowTurnsAndCropsDiscardTheGhostHistory)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    makeJob(p, &images);
    std::vector<uint8_t> g1 = maskPattern(W, H, 50), g2 = maskPattern(W, H, 60);
    writeMaskFile(p->sessionPath + "ghostMaskUndo_1", g1, W, H);
    writeMaskFile(p->sessionPath + "ghostMaskUndo_2", g2, W, H);
    // Undo count 2 with a third file left by an undone step: 1 and 3 are turned in place, 2 is
    // written from the live mask, the missing 4 ends the layer.
    std::vector<uint8_t> u1 = maskPattern(W, H, 70), u2 = maskPattern(W, H, 80), u3 = maskPattern(W, H, 90);
    writeMaskFile(p->sessionPath + "layerUndo_1_1", u1, W, H);
    writeMaskFile(p->sessionPath + "layerUndo_1_2", u2, W, H);
    writeMaskFile(p->sessionPath + "layerUndo_1_3", u3, W, H);
    p->tm.layerUndoCount[1] = 2;
    ASSERT_TRUE(p->transformImage(2, 0, 0, 0, 0, nullptr));
    // Applies the mode 2 mapping of sourceOf to a whole mask. The result has W rows of H samples;
    // its sample 0 comes from index 29 * 40 = 1160, the start of the last old row.
    auto turned = [](const std::vector<uint8_t> &m) {
        std::vector<uint8_t> t(m.size());
        for (int y = 0; y < W; ++y)
            for (int x = 0; x < H; ++x)
                t[size_t(y * H + x)] = m[size_t((H - 1 - x) * W + y)];
        return t;
    };
    // readRawData_b1 accepts a file with the right number of samples in another shape, so it is
    // the order of the samples, not the successful read, that proves the turn.
    EXPECT_EQ(readMaskFile(p->sessionPath + "ghostMaskUndo_1", H, W), turned(g1));
    EXPECT_EQ(readMaskFile(p->sessionPath + "ghostMaskUndo_2", H, W), turned(g2));
    EXPECT_EQ(readMaskFile(p->sessionPath + "layerUndo_1_1", H, W), turned(u1));
    EXPECT_EQ(readMaskFile(p->sessionPath + "layerUndo_1_2", H, W), turned(maskPattern(W, H, 11)));
    EXPECT_EQ(readMaskFile(p->sessionPath + "layerUndo_1_3", H, W), turned(u3));
    EXPECT_FALSE(QFile::exists(p->sessionPath + "layerUndo_1_4"));

    ASSERT_TRUE(p->transformImage(5, 0, 0, 20, 20, nullptr));
    EXPECT_FALSE(QFile::exists(p->sessionPath + "ghostMaskUndo_1"));
    EXPECT_FALSE(QFile::exists(p->sessionPath + "ghostMaskUndo_2"));
    EXPECT_EQ(readMaskFile(p->sessionPath + "layerUndo_1_1", 20, 20).size(), 400u);
}

TEST_F(projectTransformTest, AFullDiskOrABadRectangleLeavesTheJobAsItWas)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    makeJob(p, &images);
    const QString names[2] = {p->photos[0]->tempFiles[0]->fileName(), p->photos[1]->tempFiles[0]->fileName()};
    QTemporaryFile *files[2] = {p->photos[0]->tempFiles[0].get(), p->photos[1]->tempFiles[0].get()};
    const std::vector<uint8_t> mask = maskPattern(W, H, 11);
    // The first photo's new file is written, the second meets a full disk.
    int writes = 0;
    // This must come after makeJob, which writes temp files itself. The first write goes through;
    // later ones report 0 bytes written. The lambda refers to the local counter, so it must be
    // taken out again before the test ends.
    setTempFileWriteFunction([&writes](QIODevice *device, const char *data, int64_t count) {
        return ++writes == 1 ? int64_t(device->write(data, count)) : int64_t(0);
    });
    EXPECT_FALSE(p->transformImage(0, 0, 0, 0, 0, nullptr));
    setTempFileWriteFunction(nullptr);
    // Rectangles outside the image or empty are refused before anything happens.
    EXPECT_FALSE(p->transformImage(5, 0, 0, W + 1, H, nullptr));
    EXPECT_FALSE(p->transformImage(5, 10, 10, 10, 20, nullptr));
    EXPECT_FALSE(p->transformImage(9, 0, 0, 0, 0, nullptr));

    EXPECT_EQ(p->width, W);
    EXPECT_EQ(p->height, H);
    EXPECT_EQ(p->previewWidth, W);
    EXPECT_FALSE(p->transformed);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p->photos[k]->tempFiles[0].get(), files[k]);
        EXPECT_NE(p->photos[k]->tempFiles[1], nullptr);
        EXPECT_TRUE(QFile::exists(names[k]));
        EXPECT_EQ(readSlot0(p->photos[k], W * H), images[k]);
    }
    EXPECT_EQ(std::memcmp(p->images.layerMasks[1].levels[0].ucData, mask.data(), mask.size()), 0);
    // Two photos with two slots each: no staged file is left behind.
    EXPECT_EQ(sessionWorkFiles(p->sessionPath).size(), 4);

    // A photo whose file went missing stops the transform the same way.
    p->photos[1]->tempFiles[0].reset();
    // The damaged photo is the second one, so the first may already have been worked on when the
    // transform stops; it must still hold its old pixels.
    EXPECT_FALSE(p->transformImage(1, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(readSlot0(p->photos[0], W * H), images[0]);
}

TEST_F(projectTransformTest, GeometryCorrectionOnlyInModeSix)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    makeJob(p, &images);
    transformParams_t tp;
    tp.angle = 180.0; // a half turn about the centre, done by the correction
    // Mode 5 ignores the parameters: a plain crop.
    ASSERT_TRUE(p->transformImage(5, 2, 2, 38, 28, &tp));
    const std::vector<uint16_t> back = readSlot0(p->photos[0], 36 * 26);
    // The new corner is old pixel (2, 2), sample (2 * 40 + 2) * 3 = 246 with the value 3198. A
    // half turn would have brought another pixel here.
    EXPECT_EQ(back[0], images[0][size_t(2 * W + 2) * 3]);
    ASSERT_TRUE(p->transformImage(6, 0, 0, 36, 26, &tp));
    const std::vector<uint16_t> turned = readSlot0(p->photos[0], 36 * 26);
    // The middle of the image maps near itself under a half turn, the corners swap.
    EXPECT_NE(turned, back);
}
