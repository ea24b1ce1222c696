/*
 * Checks the sizes, memory, tables and temporary files that a project derives from its photo
 * dimensions. The plain tests feed number tables to the size functions. The fixture tests build a
 * project with makeProject(), set width and height or the preview size by hand, and then call the
 * step under test. The maker functions and the temp file writer are shared settings outside the
 * project, so tests that replace them depend on the fixture's TearDown to put them back. Expected
 * results are mostly worked out again in the test, by a plain formula or from a copy of the input.
 */
#include "engine/image/downscale.h"
#include "engine/image/hdrWeights.h"
#include "engine/image/projectSizes.h"
#include "tests/image/projectTestFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

TEST(projectSizes, LevelCountsFollowScreenRatio)
{
    struct row_t {
        int w, h;
        double ratio;
        int levelCnt, excess;
    };
    // A higher ratio moves levels from counted to excess and leaves the total alone: 6000 x 4000
    // gives 5 + 1, 4 + 2 and 3 + 3, six each time. The 600 and 602 wide rows sit on either side of
    // the step from one counted level to two.
    const row_t rows[] = {{6000, 4000, 1.0, 5, 1}, {6000, 4000, 2.0, 4, 2}, {6000, 4000, 3.0, 3, 3},
                          {128, 96, 1.0, 1, 1},    {1, 1000, 1.0, 1, 0},    {600, 400, 1.0, 1, 1},
                          {602, 400, 1.0, 2, 1}};
    for (const row_t &r : rows) {
        // No row expects -1, so a call that returned true without writing its results would still
        // fail.
        int32_t levelCnt = -1, excess = -1;
        ASSERT_TRUE(projectLevelCounts(r.w, r.h, r.ratio, &levelCnt, &excess)) << r.w << "x" << r.h;
        EXPECT_EQ(levelCnt, r.levelCnt) << r.w << "x" << r.h << " @" << r.ratio;
        EXPECT_EQ(excess, r.excess) << r.w << "x" << r.h << " @" << r.ratio;
    }
    int32_t levelCnt = 0, excess = 0;
    // A zero side is reported through the return value, so callers must check it before using the
    // counts.
    EXPECT_FALSE(projectLevelCounts(0, 10, 1.0, &levelCnt, &excess));
}

TEST(projectSizes, PreviewSizesAndLevels)
{
    struct row_t {
        int w, h, divisor, pw, ph;
    };
    // Sides are divided and rounded up: 4000 / 3 = 1333.3 gives 1334, and 10 / 3 = 3.3 gives 4.
    // The rows for 2799 and 2800 pin the width at which the divisor goes from 1 to 2.
    const row_t rows[] = {
        {6000, 4000, 3, 2000, 1334}, {2800, 1000, 2, 1400, 500}, {2799, 1000, 1, 2799, 1000}, {5601, 10, 3, 1867, 4}};
    for (const row_t &r : rows) {
        const int d = previewDivisorFor(r.w, r.h);
        EXPECT_EQ(d, r.divisor) << r.w;
        EXPECT_EQ(previewSideFor(r.w, d), r.pw) << r.w;
        EXPECT_EQ(previewSideFor(r.h, d), r.ph) << r.w;
    }
    EXPECT_EQ(previewLevelsFor(2000, 1334), 5);
    // 129 x 100 still has one level and 130 x 130 has two. The 40 x 30 case shows that small
    // previews keep one level rather than none.
    EXPECT_EQ(previewLevelsFor(129, 100), 1);
    EXPECT_EQ(previewLevelsFor(130, 130), 2);
    EXPECT_EQ(previewLevelsFor(40, 30), 1);
}

using projectPyramidsTest = projectFixture;

TEST_F(projectPyramidsTest, FirstProbeSizesImagesPreviewsAndTables)
{
    processingProject *p = makeProject();
    ASSERT_TRUE(p->isValid());
    p->width = 1300;
    p->height = 900;
    ASSERT_TRUE(p->makeProjectPyramids());
    // 650 -> 325 -> 162: three counted levels and one extra.
    EXPECT_EQ(p->hdr.hdrImage.levelCnt, 3);
    EXPECT_EQ(p->hdr.hdrImage.excessLevels, 1);
    EXPECT_EQ(p->hdr.hdrImage.pixelType, 8);
    EXPECT_EQ(p->images.resultImage.channels, 3);
    EXPECT_EQ(p->images.detailLayer.pixelType, 4);
    for (const pyramid &plane : p->images.tmPlanes)
        EXPECT_EQ(plane.levelCnt, 3);
    ASSERT_NE(p->images.previewBuffer, nullptr);
    ASSERT_NE(p->images.previewBuffer2, nullptr);
    // Ten entries for each pixel of the half diagonal, plus ten, cut to a whole number. For 1300 x
    // 900 the half diagonal is sqrt(625000) = 790.57, so the table has 7915 entries.
    const int vignette = int(10.0 + 10.0 * std::sqrt((1300.0 * 1300 + 900.0 * 900) * 0.25));
    EXPECT_EQ(p->tm.layerSettings[4].vignetteTableSize, vignette);
    EXPECT_EQ(p->tm.workSettings.vignetteTableSize, vignette);
    // The working settings need a table of their own: with a shared one, writing the working table
    // would change layer 0 as well.
    EXPECT_NE(p->tm.workSettings.vignetteTable, p->tm.layerSettings[0].vignetteTable);
    // The weight and response tables are read only after this call, which fills them.
    p->curves.fillHdrTables();
    EXPECT_DOUBLE_EQ(p->curves.defaultResponseCurve[0], 0.011572206254299083);
    // The two weight tables peak at opposite ends, the high one at the brightest entry and the low
    // one at the darkest.
    EXPECT_EQ(p->curves.highWeightTable[65535], 1.0);
    EXPECT_EQ(p->curves.lowWeightTable[0], 1.0);

    ASSERT_TRUE(p->makePreviewPyramid());
    // 1300 is below the 2800 at which the divisor becomes 2, so the preview keeps the full width.
    EXPECT_EQ(p->previewDivisor, 1);
    EXPECT_EQ(p->previewWidth, 1300);
    EXPECT_EQ(p->previewLevels, 4);
    EXPECT_EQ(p->images.ghostMask.levels[0].width, 1300);

    // Shrinking keeps the buffers; the working images take the new size in place.
    uint16_t *hdrPreview = p->hdr.hdrInfo.preview.get();
    ASSERT_TRUE(p->rescalePreviews(1000, 800));
    EXPECT_EQ(p->hdr.hdrInfo.preview.get(), hdrPreview);
    EXPECT_EQ(p->images.ghostMask.levels[0].width, 1000);
    ASSERT_TRUE(p->resizeWorkPyramids(1000, 800));
    EXPECT_EQ(p->hdr.hdrImage.levels[0].width, 1000);
    // Level 2 is the full height halved twice: 800, 400, 200.
    EXPECT_EQ(p->hdr.hdrImage.levels[2].height, 200);
    // Growing past the allocation is refused.
    EXPECT_FALSE(p->resizeWorkPyramids(1400, 900));

    // Cleanup must null the pointers as well as release the memory, because the project object
    // itself lives on and can be looked at afterwards.
    p->cleanupProject();
    EXPECT_EQ(p->hdr.hdrImage.levels[0].fData, nullptr);
    EXPECT_EQ(p->images.previewBuffer, nullptr);
    EXPECT_EQ(p->curves.defaultResponseCurve, nullptr);
    EXPECT_EQ(p->tm.layerSettings[0].vignetteTable, nullptr);
    EXPECT_EQ(p->width, 0);
}

TEST_F(projectPyramidsTest, MemoryWeighedBeforeAllocatingIsWhatTheWorkingImagesTake)
{
    // A photo is refused when this figure outgrows the machine: it must be what is really allocated.
    processingProject *p = makeProject();
    // The same project is sized three times, so the figure must also hold when pyramids replace
    // earlier ones. Odd sides such as 641 and 2001 bring in the rounding of halved levels.
    for (const auto &[w, h] : {std::pair<int, int>{1300, 900}, {641, 2001}, {33, 32}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        p->width = w;
        p->height = h;
        ASSERT_TRUE(p->makeProjectPyramids());
        // Adds up what each level of the eight working images holds. The allocated count is per
        // channel, hence the two factors, and the casts keep the product in 64 bits.
        uint64_t held = 0;
        for (const pyramid *image :
             {&p->hdr.hdrImage, &p->images.resultImage, &p->images.detailLayer, &p->images.tmPlanes[0],
              &p->images.tmPlanes[1], &p->images.tmPlanes[2], &p->images.tmPlanes[3], &p->images.tmPlanes[4]})
            for (const pyramidLevel_t &level : image->levels)
                held += uint64_t(level.allocated) * uint64_t(image->channels) * uint64_t(image->bytesPerSample);
        EXPECT_EQ(processingProject::projectPyramidBytes(w, h, 1.0), held);
    }
    EXPECT_EQ(processingProject::projectPyramidBytes(0, 100, 1.0), 0u);
    // A side of 65000 needs over a hundred gigabytes: more than any machine the program meets.
    EXPECT_GT(processingProject::projectPyramidBytes(65000, 65000, 1.0), uint64_t(100) << 30);
}

// A slightly smaller project can need larger previews. At 2800 wide the divisor is 2 and the
// preview is 1400 x 500; at 2799 it is 1 and the preview is 2799 x 1000, so buffers made for the
// first size are too short for the second.
TEST_F(projectPyramidsTest, GrowingPreviewsReallocatesEveryPhotoPreview)
{
    processingProject *p = makeProject();
    p->width = 2800;
    p->height = 1000;
    ASSERT_TRUE(p->makePreviewPyramid());
    EXPECT_EQ(p->previewWidth, 1400);
    auto *photo = new imageInfo_t;
    // Six bytes a pixel, for three 16-bit samples; the mask below takes one byte a pixel.
    photo->preview.reset(static_cast<uint16_t *>(std::calloc(1400 * 500, 6)));
    photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(1400 * 500, 1)));
    p->photos.add(photo);
    ASSERT_TRUE(p->rescalePreviews(2799, 1000));
    EXPECT_EQ(p->previewWidth, 2799);
    EXPECT_EQ(p->previewDivisor, 1);
    EXPECT_EQ(p->images.ghostMask.levels[0].width, 2799);
    // The new buffers hold the new preview size (ASan checks the last sample).
    photo->preview[size_t(2799) * 1000 * 3 - 1] = 1;
    // This is byte 2,798,999, while the mask allocated above ended at byte 699,999.
    photo->ghostMask[size_t(2799) * 1000 - 1] = 1;
}

TEST_F(projectPyramidsTest, ThumbnailIsQuarterPreviewMeanAndBrightness)
{
    processingProject *p = makeProject();
    // makeThumbnail() takes its dimensions from these two fields, so no pyramids are needed here.
    // Each thumbnail pixel covers a 4 x 4 block, and 10 / 4 leaves two whole blocks a side, with
    // rows and columns 8 and 9 left over.
    p->previewWidth = 10;
    p->previewHeight = 10;
    imageInfo_t photo;
    std::vector<uint16_t> preview(10 * 10 * 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint16_t *px = &preview[size_t(y * 10 + x) * 3];
            // Left thumbnail column: mid grey; right: white; rows and columns 8, 9 black (unused).
            const uint16_t v = (x >= 8 || y >= 8) ? 0 : (x < 4 ? 32768 : 65535);
            px[0] = v;
            px[1] = uint16_t(v / 2);
            // The ramp in the top left block makes a mean differ from any single picked sample's
            // exact value: it runs from 1000 to 1240 and averages 1120.
            px[2] = uint16_t(x < 4 && y < 4 ? 1000 + 16 * (x + 4 * y) : v);
        }
    photo.preview = copyToBlock(preview);
    p->makeThumbnail(&photo);
    ASSERT_FALSE(photo.thumbnail.isNull());
    EXPECT_EQ(photo.thumbnail.width(), 2);
    EXPECT_EQ(photo.thumbnail.height(), 2);
    const uchar *row0 = photo.thumbnail.constScanLine(0);
    // Sixteen-bit means are cut to eight bits by dropping the low byte: 32768 gives 128, 16384
    // gives 64, and 32767 in the next pixel gives 127 rather than 128.
    EXPECT_EQ(row0[0], 128);
    EXPECT_EQ(row0[1], 64);
    EXPECT_EQ(row0[2], (1000 + 16 * 15 / 2) >> 8); // mean 1120 -> 4
    EXPECT_EQ(row0[3], 255);
    EXPECT_EQ(row0[4], 127);
    EXPECT_EQ(row0[5], 255);
    // Brightness: the mean weight of the 64 contributing pixels, times 1/16.
    double sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint16_t *px = &preview[size_t(y * 10 + x) * 3];
            // 196605 is three times 65535, so v runs from 0 to 1. The top left block lies near
            // 0.255 and takes the squared branch; the others, at about 0.417 and 0.833, count as
            // they are.
            const double v = (double(px[0]) + px[1] + px[2]) / 196605.0;
            sum += v < 0.1 ? 0 : (v < 0.3 ? v * v * 3.333333333333333 : v);
        }
    // Dividing by the 4 thumbnail pixels and then by 16 is the mean over 64 preview pixels.
    EXPECT_DOUBLE_EQ(photo.meanBrightness, sum / 4 * 0.0625);
}

// The brightness weight at and beside its two bends (a tenth and three tenths of white) and at the
// ends, to the last bit of the plain per-sample formula.
TEST_F(projectPyramidsTest, ThumbnailBrightnessWeightsAtTheBends)
{
    processingProject *p = makeProject();
    // A 4 x 4 preview makes a single thumbnail pixel, so the result rests on 16 equal weights.
    p->previewWidth = 4;
    p->previewHeight = 4;
    // The bends fall between whole sums: a tenth of 196605 is 19660.5 and three tenths is 58981.5.
    // Each pair therefore has one value just below its bend and one just above.
    for (const uint32_t channelSum : {0u, 19660u, 19661u, 58981u, 58982u, 131072u, 196605u}) {
        SCOPED_TRACE(channelSum);
        imageInfo_t photo;
        std::vector<uint16_t> preview(4 * 4 * 3);
        double sum = 0;
        for (size_t i = 0; i < 16; ++i) {
            uint16_t *px = &preview[i * 3];
            // The same channel sum split unevenly, differently for every pixel.
            px[0] = uint16_t(std::min({65535u, channelSum, channelSum / 3 + uint32_t(i)}));
            // Half of the remainder goes here and an odd unit falls to the third sample, so the
            // sum stays exact. For 19661 and i = 1 the samples are 6554, 6553 and 6554.
            px[1] = uint16_t((channelSum - px[0]) / 2);
            px[2] = uint16_t(channelSum - px[0] - px[1]);
            const double v = (double(px[0]) + px[1] + px[2]) / 196605.0;
            sum += v < 0.1 ? 0 : (v < 0.3 ? v * v * 3.333333333333333 : v);
        }
        photo.preview = copyToBlock(preview);
        p->makeThumbnail(&photo);
        // Compared exactly, unlike the test above, so rearranging the weight calculation in a way
        // that changes the rounding fails here.
        EXPECT_EQ(photo.meanBrightness, sum / 1.0 * 0.0625);
    }
}

namespace
{
// Loads two photos of 40 x 30 into a project sized for them.
void loadTwoPhotos(processingProject *p, std::vector<std::vector<uint16_t>> *images)
{
    p->width = p->loadedWidth = 40;
    p->height = p->loadedHeight = 30;
    // A failing ASSERT returns from the enclosing function, which must then be void; the images go
    // back through a pointer instead.
    ASSERT_TRUE(p->makeProjectPyramids());
    ASSERT_TRUE(p->makePreviewPyramid());
    for (int k = 0; k < 2; ++k) {
        auto *photo = new imageInfo_t;
        photo->id = k;
        photo->path = QString("/photos/%1.tif").arg(k);
        photo->preview.reset(static_cast<uint16_t *>(std::calloc(40 * 30, 6)));
        photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(40 * 30, 1)));
        // The largest sample is 3599 * 13 + 1000 = 47787, so nothing wraps at 16 bits. Each sample
        // in a photo is thus unique and shows where it came from, and the two photos differ by
        // 1000 at each position.
        std::vector<uint16_t> image(40 * 30 * 3);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint16_t(i * 13 + k * 1000);
        pyramid view;
        view.init();
        view.makePyramid(40, 30, 1, 2, 3, false, 0);
        // The pyramid is given a bare pointer into image, which must stay alive and keep its size
        // until the write below is done.
        setLevelViews(view.levels[0], image.data());
        ASSERT_TRUE(p->writeToTempFile(photo, 0, &view, 0));
        images->push_back(image);
        p->photos.add(photo);
    }
}
} // namespace

TEST_F(projectPyramidsTest, CropLoadedPhotosKeepsTheTopLeftRegion)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    loadTwoPhotos(p, &images);
    ASSERT_TRUE(p->cropLoadedPhotos(40, 30, 36, 28));
    EXPECT_EQ(p->previewWidth, 36);
    EXPECT_EQ(p->previewHeight, 28);
    for (int k = 0; k < 2; ++k) {
        imageInfo_t *photo = p->photos[k];
        // The file holds bare samples without a header: 36 * 28 * 6 = 6048 bytes.
        EXPECT_EQ(photo->tempFiles[0]->size(), 36 * 28 * 6);
        std::vector<uint16_t> back(36 * 28 * 3);
        // The file is still open from the crop, so its position has to be set before reading.
        photo->tempFiles[0]->seek(0);
        photo->tempFiles[0]->read(reinterpret_cast<char *>(back.data()), qint64(back.size() * 2));
        // The row length changes from 40 to 36 pixels, so samples must move, not just be cut off
        // at the end. The first sample of row 1 is number 108 in the file but number 120 in the
        // source.
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 36; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(back[size_t(y * 36 + x) * 3 + c], images[k][size_t(y * 40 + x) * 3 + c]);
        // The preview is rebuilt from the cropped image (divisor 1: a copy).
        EXPECT_EQ(std::memcmp(photo->preview.get(), back.data(), back.size() * 2), 0);
    }
}

TEST_F(projectPyramidsTest, CropLoadedPhotosOnAFullDiskChangesNothing)
{
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> images;
    loadTwoPhotos(p, &images);
    // Object addresses and file names are both noted, so that a failed crop is caught if it swaps
    // in new files, even ones with the same content.
    QTemporaryFile *files[2] = {p->photos[0]->tempFiles[0].get(), p->photos[1]->tempFiles[0].get()};
    const QString names[2] = {files[0]->fileName(), files[1]->fileName()};
    // The first photo's rewrite succeeds, the second one meets a full disk.
    int writes = 0;
    // The first call really writes; later ones report 0 bytes written. The failure thus comes when
    // one photo already has a finished replacement, which is the case where a half-done crop could
    // show.
    setTempFileWriteFunction([&writes](QIODevice *device, const char *data, int64_t count) {
        return ++writes == 1 ? int64_t(device->write(data, count)) : int64_t(0);
    });
    EXPECT_FALSE(p->cropLoadedPhotos(40, 30, 36, 28));
    // The function refers to the local counter, so it is taken out before that goes out of scope.
    // TearDown would clear it only after the test body has ended.
    setTempFileWriteFunction(nullptr);
    EXPECT_EQ(p->previewWidth, 40);
    EXPECT_EQ(p->previewHeight, 30);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p->photos[k]->tempFiles[0].get(), files[k]);
        EXPECT_TRUE(QFile::exists(names[k]));
        std::vector<uint16_t> back(40 * 30 * 3);
        files[k]->seek(0);
        ASSERT_EQ(files[k]->read(reinterpret_cast<char *>(back.data()), qint64(back.size() * 2)),
                  qint64(back.size() * 2));
        EXPECT_EQ(back, images[k]);
    }
    // No staged file is left behind.
    EXPECT_EQ(sessionWorkFiles(p->sessionPath).size(), 2);
}

TEST_F(projectPyramidsTest, ComponentsAreMadeAndDisposedThroughTheirMakers)
{
    QStringList calls;
    // Replaces the fixture's maker, which returns null silently. TearDown restores the saved set.
    projectComponents().makeExiftool = [&calls] {
        calls << "exiftool";
        return static_cast<exiftoolDaemon *>(nullptr);
    };
    // The database is read on a thread of its own while the construction goes on: its call is
    // recorded apart and read once the project has handed the database over.
    QString lensCall;
    // Reports a failed load yet returns a handle, to show that the project warns but still hands
    // the database over and later disposes of it.
    projectComponents().makeLensDatabase = [&lensCall, &calls](const QString &db, const QString &user, bool *loaded) {
        lensCall = "lens " + QFileInfo(db).fileName() + " " + QFileInfo(user).fileName();
        *loaded = false;
        return reinterpret_cast<lensfunDb *>(&calls); // a stand-in handle; never dereferenced here
    };
    projectComponents().deleteLensDatabase = [&calls](lensfunDb *) { calls << "delete lens"; };
    projectComponents().resetCalibrationFrames = [&calls](processingProject *) { calls << "reset frames"; };
    projectComponents().deleteDialogs = [&calls](processingProject *) { calls << "delete dialogs"; };
    lensfunDb *database = nullptr;
    // Construction and the handover are captured together, so the warning is found whichever of
    // the two brings it out.
    const std::string log = capturedLog([&] {
        makeProject();
        database = project->lensDatabase();
    });
    EXPECT_NE(log.find("WARNING: failed to load Lensfun database!"), std::string::npos);
    EXPECT_EQ(database, reinterpret_cast<lensfunDb *>(&calls));
    EXPECT_EQ(lensCall, "lens db lensfun-user");
    EXPECT_TRUE(project->isValid());
    EXPECT_EQ(project->hdr.hdrInfo.id, 0xFFFF);
    EXPECT_TRUE(project->hdr.hdrInfo.isHdr && project->hdr.hdrInfo.isGeneratedHdr);
    EXPECT_EQ(project->tm.layerSettings[7].layer, 7);
    EXPECT_EQ(project->tm.layerSettings[7].presetId, -100);
    EXPECT_EQ(project->tm.workSettings.layer, 0);
    EXPECT_NE(project->tm.workSettings.maskOpTable, nullptr);
    // The project must go while calls still exists, because the delete functions write to it by
    // reference; in TearDown the list would already be gone. The lens maker is missing from the
    // expected order because it runs on its own thread.
    project.reset();
    EXPECT_EQ(calls, (QStringList{"exiftool", "reset frames", "delete lens", "reset frames", "delete dialogs"}));
}

namespace
{
// A view of one table as raw bytes, with the name used in failure messages. It does not own the
// memory.
struct tableSpan_t {
    const char *name;
    unsigned char *data;
    size_t bytes;
};

/// Each table must start zero-filled and hold its whole length apart from every other: each is
/// filled with its own byte, then every byte of every table is checked.
void expectZeroedAndDisjoint(const std::vector<tableSpan_t> &tables)
{
    for (const tableSpan_t &t : tables) {
        ASSERT_NE(t.data, nullptr) << t.name;
        // Wrong bytes are counted and checked once, so a bad table gives one message instead of up
        // to millions.
        size_t nonZero = 0;
        for (size_t i = 0; i < t.bytes; ++i)
            nonZero += t.data[i] != 0;
        EXPECT_EQ(nonZero, 0u) << t.name;
    }
    // The fill bytes run from 1 to 251 and then start over, so none is 0 and neighbours in the
    // list always differ. Table 251 gets the same byte as table 0.
    for (size_t k = 0; k < tables.size(); ++k)
        std::memset(tables[k].data, int(k % 251 + 1), tables[k].bytes);
    // Checking waits until all tables are filled: where two overlap, the later fill overwrites the
    // earlier one, and only then does the earlier one show wrong bytes.
    for (size_t k = 0; k < tables.size(); ++k) {
        size_t wrong = 0;
        for (size_t i = 0; i < tables[k].bytes; ++i)
            wrong += tables[k].data[i] != (unsigned char)(k % 251 + 1);
        EXPECT_EQ(wrong, 0u) << tables[k].name;
    }
}

// Turns an entry count into bytes through the pointer's own type, so callers give lengths in
// entries: 65536 doubles become 524288 bytes.
template <class T> tableSpan_t span(const char *name, T *data, size_t entries)
{
    return {name, reinterpret_cast<unsigned char *>(data), entries * sizeof(T)};
}
} // namespace

TEST_F(projectPyramidsTest, SettingsTablesAreZeroedWholeAndApart)
{
    processingProject *p = makeProject();
    ASSERT_TRUE(p->isValid());
    std::vector<tableSpan_t> tables;
    // Indexes 0 to 9 are the layers and 10 is the working settings. All go into one list, so
    // overlaps between settings are found as well as those within one.
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &r = i < 10 ? p->tm.layerSettings[i] : p->tm.workSettings;
        for (int c = 0; c < 4; ++c) {
            tables.push_back(span("curve", r.curveTable[c], 65536));
            tables.push_back(span("histogram", r.histogram[c], 4096));
            tables.push_back(span("cumulative histogram", r.cumulativeHistogram[c], 4096));
        }
        for (double *output : r.outputTable)
            tables.push_back(span("output", output, 65536));
        tables.push_back(span("hue selective", r.hueSelectiveTable, 65536));
        tables.push_back(span("brightness selective", r.brightnessSelectiveTable, 65536));
        tables.push_back(span("mask operation", r.maskOpTable, 4194304));
        tables.push_back(span("mask operation weights", r.maskOpWeights, 2048));
    }
    expectZeroedAndDisjoint(tables);

    // A cleanup empties the layers' histograms again.
    p->cleanupProject();
    // The check above left these histograms full of non-zero bytes, so the zeros are the cleanup's
    // work. Their memory must outlive the cleanup, unlike the vignette tables.
    for (const tmSettings_t &r : p->tm.layerSettings)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(r.histogram[c][0], 0);
            EXPECT_EQ(r.histogram[c][4095], 0);
            EXPECT_EQ(r.cumulativeHistogram[c][4095], 0.0);
        }
}

TEST_F(projectPyramidsTest, HdrTablesAreWholeAndApartAndFilledAgainForEachSize)
{
    processingProject *p = makeProject();
    for (const int width : {1300, 700}) {
        p->width = width;
        p->height = 500;
        ASSERT_TRUE(p->makeProjectPyramids());
        // Filled at their first use after each resize (the second size's tables are new memory).
        p->curves.fillHdrTables();
        // The computed tables against their makers run into plain arrays.
        std::vector<double> response(65536), high(65536), low(65536);
        fillDefaultResponseCurve(response.data());
        makeGaussianWeightTable(high.data(), 0);
        makeGaussianWeightTable(low.data(), 1);
        // A byte comparison, so the project's tables must match the makers' output to the last
        // bit.
        EXPECT_EQ(std::memcmp(p->curves.defaultResponseCurve, response.data(), 65536 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(p->curves.highWeightTable, high.data(), 65536 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(p->curves.lowWeightTable, low.data(), 65536 * sizeof(double)), 0);
        std::vector<tableSpan_t> tables;
        for (double *curve : p->curves.responseCurve)
            tables.push_back(span("response", curve, 65536));
        // Only the response curves can go through this check, which expects zeros at the start.
        // The four tables added below may already hold computed values.
        expectZeroedAndDisjoint(tables);
        tables.push_back(span("default response", p->curves.defaultResponseCurve, 65536));
        tables.push_back(span("weights", p->curves.hdrWeightTable, 65536));
        tables.push_back(span("high weights", p->curves.highWeightTable, 65536));
        tables.push_back(span("low weights", p->curves.lowWeightTable, 65536));
        // This overwrites the computed tables. The second pass can compare them again only because
        // makeProjectPyramids() and fillHdrTables() produce them anew.
        for (size_t k = 0; k < tables.size(); ++k)
            std::memset(tables[k].data, int(k + 1), tables[k].bytes);
        // Looks at one byte in 4093, which is 129 places in a table of 65536 doubles, from its
        // first byte to near its end.
        for (size_t k = 0; k < tables.size(); ++k)
            for (size_t i = 0; i < tables[k].bytes; i += 4093)
                ASSERT_EQ(tables[k].data[i], (unsigned char)(k + 1)) << tables[k].name << " " << i;
    }
}
