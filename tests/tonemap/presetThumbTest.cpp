/*
 * Checks the small pictures that show what a preset does to the current image, both the single
 * render and the worker that makes a batch of them. The fixture builds a 120 by 90 project, and
 * since a project without photos yields no thumb, the tests add an empty photo record before they
 * expect one. Thumbs are compared pixel by pixel, either with a direct run of the tone mapping
 * pass or with another thumb. The worker is called in the test's own thread, so its signals arrive
 * while the call is still running and can stop it between tiles.
 */
#include "engine/image/imageInfo.h"
#include "engine/tonemap/presetThumbWorker.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class presetThumb : public tmProjectFixture
{
  protected:
    processingProject *imageWithPhoto()
    {
        processingProject *p = makeImage(120, 90);
        if (p)
            p->photos.add(new imageInfo_t);
        return p;
    }

    /// The reference: the preset's parameters in layer 0, tables built by the test's own helper,
    /// one render of the pass into an RGB buffer.
    static std::vector<uint8_t> reference(processingProject *p, const tmSettings_t &preset)
    {
        // Overwrites the project's own layer 0, so the thumb under test has to be rendered before
        // this is called if it is to owe nothing to it.
        tmSettings_t &layer = p->tm.layerSettings[0];
        copyToneMappingSettings(&layer, &preset);
        makeReady(&layer, p->width, p->height);
        const pyramidLevel_t &last = p->hdr.hdrImage.levels[p->hdr.hdrImage.levelCnt - 1];
        // Sized from the last pyramid level, not from the project, because that is the size the
        // thumb has; three bytes per pixel.
        std::vector<uint8_t> rgb(size_t(last.width) * last.height * 3);
        doToneMapping(p, nullptr, nullptr, &layer, rgb.data(), false, true);
        return rgb;
    }

    static bool allGrey(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                    return false;
            }
        return true;
    }
};
} // namespace

TEST_F(presetThumb, sizeIsTheSmallestLevelOrThePlaceholderWithoutPhotos)
{
    processingProject *p = makeImage(120, 90);
    ASSERT_NE(p, nullptr);
    // The placeholder has the same 4:3 shape as this image: 148 / 111 equals 120 / 90.
    EXPECT_EQ(presetThumbSize(p), QSize(148, 111));
    QImage image;
    EXPECT_FALSE(renderPresetThumb(p, defaultSettings(), presetThumbLocks_t(), &image));
    EXPECT_TRUE(image.isNull());
    p->photos.add(new imageInfo_t);
    const pyramidLevel_t &last = p->hdr.hdrImage.levels[p->hdr.hdrImage.levelCnt - 1];
    EXPECT_EQ(presetThumbSize(p), QSize(last.width, last.height));
}

TEST_F(presetThumb, renderMatchesThePassOnTheSamePreset)
{
    processingProject *p = imageWithPhoto();
    ASSERT_NE(p, nullptr);
    tmSettings_t preset = defaultSettings();
    preset.gamma = 1.3;
    preset.compression = 2.0;
    preset.saturation = 0.6;
    preset.curve[0].points = curveKnots_t{QPointF(0.0, 0.1), QPointF(0.5, 0.6), QPointF(1.0, 1.0)};
    preset.curve[0].identity = false;
    QImage image;
    ASSERT_TRUE(renderPresetThumb(p, preset, presetThumbLocks_t(), &image));
    const std::vector<uint8_t> rgb = reference(p, preset);
    const QSize size = presetThumbSize(p);
    ASSERT_EQ(image.size(), size);
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    int64_t differing = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Packed rows without padding: in a thumb 30 pixels wide, pixel (2, 1) starts at (1 *
            // 30 + 2) * 3 = byte 96.
            const uint8_t *q = rgb.data() + (size_t(y) * size.width() + x) * 3;
            if (image.pixel(x, y) != qRgb(q[0], q[1], q[2]))
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(p->tm.workSettings.layer, 0) << "the working record is the scratch";
}

TEST_F(presetThumb, lockedSaturationKeepsTheImagesOwnValue)
{
    processingProject *p = imageWithPhoto();
    ASSERT_NE(p, nullptr);
    tmSettings_t grey = defaultSettings();
    grey.saturation = 0.0;
    QImage unlocked, locked;
    ASSERT_TRUE(renderPresetThumb(p, grey, presetThumbLocks_t(), &unlocked));
    EXPECT_TRUE(allGrey(unlocked)) << "saturation 0 leaves no colour";

    presetThumbLocks_t locks;
    locks.saturation = true;
    // The lock takes the saturation from this record instead of the preset, so 1.0 here beats the
    // preset's 0.0, and the result must equal a thumb of the same preset with 1.0 written into it.
    locks.layer0 = defaultSettings();
    locks.layer0.saturation = 1.0;
    ASSERT_TRUE(renderPresetThumb(p, grey, locks, &locked));
    EXPECT_FALSE(allGrey(locked));
    tmSettings_t coloured = grey;
    coloured.saturation = 1.0;
    QImage expected;
    ASSERT_TRUE(renderPresetThumb(p, coloured, presetThumbLocks_t(), &expected));
    EXPECT_EQ(locked, expected);
}

TEST_F(presetThumb, workerRendersVisibleTilesFirstAndStopsBetweenTiles)
{
    processingProject *p = imageWithPhoto();
    ASSERT_NE(p, nullptr);
    QList<presetThumbJob_t> jobs;
    const bool visible[] = {false, true, false, true};
    for (int k = 0; k < 4; ++k) {
        presetThumbJob_t job;
        job.id = 10 + k;
        job.visible = visible[k];
        job.settings = defaultSettings();
        jobs << job;
    }
    struct run_t {
        int id;
        int stopAfter; ///< stop after this many images, 0 never
        QList<int> expected;
        bool ownStop = false; ///< the job's own stop instead of the process-wide flag
    } runs[] = {
        {-1, 0, {11, 13, 10, 12}}, {12, 0, {12}}, {-1, 1, {11}}, {-1, 3, {11, 13, 10}}, {-1, 2, {11, 13}, true}};
    for (const run_t &run : runs) {
        // The flag is shared by the whole process and an earlier run may have left it set, which
        // would end this run before its first tile.
        stopBackgroundWork = false;
        presetThumbWorker worker(p, jobs, presetThumbLocks_t());
        QList<int> seen;
        int finished = 0;
        QObject::connect(&worker, &presetThumbWorker::finishedSingle, [&](int id, QImage image) {
            EXPECT_FALSE(image.isNull());
            seen << id;
            // The count is at least 1 here, so a stopAfter of 0 never matches and such a run goes
            // through to its end.
            if (seen.size() == run.stopAfter) {
                if (run.ownStop)
                    worker.requestStop();
                else
                    stopBackgroundWork = true;
            }
        });
        QObject::connect(&worker, &presetThumbWorker::finished, [&] { ++finished; });
        worker.generateThumbs(run.id);
        EXPECT_EQ(seen, run.expected) << run.id << " " << run.stopAfter;
        // A stopped run must report its end too, and just once.
        EXPECT_EQ(finished, 1);
    }
    stopBackgroundWork = false;

    p->photos.remove(p->photos.first()); // holds no buffers of its own
    presetThumbWorker empty(p, jobs, presetThumbLocks_t());
    int images = 0, finished = 0;
    QObject::connect(&empty, &presetThumbWorker::finishedSingle, [&] { ++images; });
    QObject::connect(&empty, &presetThumbWorker::finished, [&] { ++finished; });
    empty.generateThumbs();
    EXPECT_EQ(images, 0);
    EXPECT_EQ(finished, 1) << "finished also when nothing could be rendered";
}
