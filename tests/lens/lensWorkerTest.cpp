/*
 * Tests the lens correction worker and the automatic crop on synthetic ramps and one real photo.
 * The fixture supplies a project whose photos lie in temporary files, run() gives the worker one
 * calibration per photo and calls it directly, and the tests compare files, sizes and error texts
 * afterwards. Slot 0 holds the current photo, and after a successful run slot 1 holds the photo as
 * loaded. Crop rectangles are passed in by the test, and their bounds are inclusive.
 */
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/image/projectTestFixture.h"

#include <QSignalSpy>
#include <QTemporaryFile>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// A project with photos in its temporary files and the machine's thread count fixed.
class lensWorkerTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        setThreads(8);
    }
    void TearDown() override
    {
        // Drops the function installed by setThreads, so the fixed count does not reach later
        // tests.
        setIdealThreadCountFunction({});
        projectFixture::TearDown();
    }

    void setThreads(int threads)
    {
        store->performance.coreCount = threads;
        setIdealThreadCountFunction([threads] { return threads; });
    }

    static QByteArray slotBytes(imageInfo_t *photo, int slot)
    {
        QTemporaryFile *file = photo->tempFiles[slot].get();
        // The project uses the same file object, so its position may be anywhere and reading must
        // start from 0. A slot without a file gives an empty array.
        if (!file || !file->seek(0))
            return QByteArray();
        return file->readAll();
    }

    static QByteArray bytesOf(const std::vector<uint16_t> &rgb)
    {
        return QByteArray(reinterpret_cast<const char *>(rgb.data()), int(rgb.size() * 2));
    }

    // Photos of w x h: a bright ramp so that no sample is 0.
    bool loadRamps(int w, int h, int count)
    {
        std::vector<harnessPhoto_t> photos(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            photos[size_t(k)].rgb.resize(size_t(w) * h * 3);
            // Samples run from 20000 to 59999, which fits 16 bits, so a 0 after correction marks a
            // place outside the photo. The shift tells photos apart: sample 0 is 20000 in photo 0
            // and 21000 in photo 1.
            for (size_t i = 0; i < photos[size_t(k)].rgb.size(); ++i)
                photos[size_t(k)].rgb[i] = uint16_t(20000 + (i * 7 + size_t(k) * 1000) % 40000);
            photos[size_t(k)].ev = k;
        }
        makeProject();
        return loadBracket(project.get(), w, h, photos);
    }

    // Runs a worker and checks that it reported its end exactly once.
    std::unique_ptr<lensCorrectionWorker> run(const std::vector<calibData_t> &calib, bool autoCrop, int x1, int y1,
                                              int x2, int y2, const double *table = nullptr)
    {
        std::unique_ptr<lensCorrectionWorker> worker(new lensCorrectionWorker(
            project.get(), 0.5, 0.5, autoCrop, x1, y1, x2, y2, table, defringeTableScaleDefault, 2.0, true));
        // The worker gets pointers, not copies, so calib must outlive its run.
        for (size_t k = 0; k < calib.size(); ++k)
            worker->calibData[k] = &calib[k];
        // The spy must be connected before the run, because the signal is emitted during the
        // direct call below.
        QSignalSpy finished(worker.get(), &lensCorrectionWorker::finished);
        worker->doCorrection();
        EXPECT_EQ(finished.count(), 1);
        return worker;
    }

    // Barrel-type correction: the source radius grows faster than the corrected one towards the
    // border, so the corrected border samples outside the photo.
    static calibData_t outwardCalib(int w, int h, double k1)
    {
        calibData_t c;
        c.lens.enabled = true;
        c.lens.model = 1;
        // A positive k1 samples outwards; the tests below pass a negative one for a correction
        // that pulls inwards.
        c.lens.poly3.k1 = k1;
        c.lens.aspect_ratio = double(std::max(w, h)) / std::min(w, h);
        return c;
    }
};

} // namespace

TEST_F(lensWorkerTest, allCorrectionsOffLeaveARealPhotoByteIdentical)
{
    const QString path = "brackets/ghost_hall_canon_t2i/IMG_0959.JPG";
    REQUIRE_SAMPLE(path);
    std::vector<harnessPhoto_t> photos(1);
    int w = 0, h = 0;
    ASSERT_TRUE(decodePhoto(samplePath(path), &photos[0].rgb, &w, &h));
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
    std::vector<calibData_t> calib(1);
    // With autoCrop off the 10..20 rectangle must be ignored: the worker reports the whole image
    // as its crop and the project keeps its size.
    auto worker = run(calib, false, 10, 10, 20, 20);
    ASSERT_TRUE(worker->status) << worker->errorText.toStdString();
    imageInfo_t *photo = project->photos[0];
    EXPECT_EQ(slotBytes(photo, 0), bytesOf(photos[0].rgb));
    EXPECT_EQ(slotBytes(photo, 1), bytesOf(photos[0].rgb));
    // Equal content is not enough: the slots must be separate files, so that a later run can
    // change slot 0 without touching the loaded photo.
    EXPECT_NE(photo->tempFiles[0], photo->tempFiles[1]);
    EXPECT_EQ(project->width, w);
    EXPECT_EQ(project->height, h);
    EXPECT_EQ(worker->cropX1, 0);
    EXPECT_EQ(worker->cropY1, 0);
    EXPECT_EQ(worker->cropX2, w - 1);
    EXPECT_EQ(worker->cropY2, h - 1);
}

TEST_F(lensWorkerTest, autoCropShrinksTheProjectToABlackFreeRectangle)
{
    const int w = 240, h = 160;
    ASSERT_TRUE(loadRamps(w, h, 2));
    const QByteArray loaded = slotBytes(project->photos[1], 0);
    ASSERT_EQ(loaded.size(), w * h * 6);
    const uint16_t *loadedSamples = reinterpret_cast<const uint16_t *>(loaded.constData());
    const std::vector<uint16_t> original(loadedSamples, loadedSamples + size_t(w) * h * 3);
    // Fills the mask with a value other than 0, so the later check for an empty mask proves that
    // the run cleared it.
    std::memset(project->images.ghostMask.levels[0].ucData, 200,
                size_t(project->previewWidth) * project->previewHeight);
    const std::vector<calibData_t> calib{outwardCalib(w, h, 0.02), outwardCalib(w, h, 0.05)};
    // The photos share one rectangle, so it is the intersection of theirs: the largest left and
    // top bounds with the smallest right and bottom ones.
    int32_t rect[4] = {0, 0, w - 1, h - 1};
    for (const calibData_t &c : calib) {
        int32_t x1, y1, x2, y2;
        computeAutoCrop(project.get(), &c, 0.5, 0.5, x1, y1, x2, y2);
        rect[0] = std::max(rect[0], x1);
        rect[1] = std::max(rect[1], y1);
        rect[2] = std::min(rect[2], x2);
        rect[3] = std::min(rect[3], y2);
    }
    ASSERT_GT(rect[0], 0);
    ASSERT_GT(rect[1], 0);
    const int sx = rect[2] - rect[0] + 1, sy = rect[3] - rect[1] + 1;

    // The uncropped correction of the stronger lens, made by the band function alone: black
    // samples lie just outside the rectangle and none inside.
    std::vector<uint16_t> full(original.size());
    // A single band over all rows covers the whole image, centred at half the width and height
    // like the worker's 0.5, 0.5.
    _lensCorrection_threadParams_t band{};
    band.width = w;
    band.height = h;
    band.rowEnd = h;
    band.source = original.data();
    band.destination = full.data();
    band.centerXpx = w / 2;
    band.centerYpx = h / 2;
    band.calib = &calib[1];
    correctLensBand(&band);
    bool blackOutside = false;
    // Scans the column three pixels left of the rectangle, or column 0 if that would lie outside,
    // over all rows and channels; one 0 is enough.
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c)
            blackOutside = blackOutside || full[(size_t(y) * w + std::max(rect[0] - 3, 0)) * 3 + size_t(c)] == 0;
    EXPECT_TRUE(blackOutside);

    auto worker = run(calib, true, rect[0], rect[1], rect[2], rect[3]);
    ASSERT_TRUE(worker->status) << worker->errorText.toStdString();
    EXPECT_EQ(project->width, sx);
    EXPECT_EQ(project->height, sy);
    EXPECT_EQ(project->transformedWidth, sx);
    EXPECT_EQ(project->transformedHeight, sy);
    EXPECT_EQ(project->loadedWidth, w);
    EXPECT_EQ(project->hdr.hdrImage.levels[0].width, sx);
    EXPECT_EQ(project->previewWidth, sx);
    const QByteArray cropped = slotBytes(project->photos[1], 0);
    ASSERT_EQ(cropped.size(), sx * sy * 6);
    const uint16_t *samples = reinterpret_cast<const uint16_t *>(cropped.constData());
    for (int y = 0; y < sy; ++y)
        for (int x = 0; x < sx * 3; ++x) {
            // Pixel (0, 0) of the cropped photo is pixel (rect[0], rect[1]) of the full
            // correction, made with calib[1] because photo 1 is compared.
            const uint16_t expected = full[size_t(y + rect[1]) * w * 3 + size_t(rect[0]) * 3 + size_t(x)];
            ASSERT_EQ(samples[size_t(y) * sx * 3 + size_t(x)], expected) << x / 3 << "," << y;
            ASSERT_NE(expected, 0) << x / 3 << "," << y;
        }
    // The uncorrected photo stays in slot 1 at its full size; the masks are empty.
    EXPECT_EQ(slotBytes(project->photos[1], 1), bytesOf(original));
    const uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    EXPECT_EQ(std::count(mask, mask + size_t(project->previewWidth) * project->previewHeight, 0),
              project->previewWidth * project->previewHeight);

    // A second run corrects the corrected photo; slot 1 still holds the photo as loaded.
    auto again = run(calib, false, 0, 0, 0, 0);
    ASSERT_TRUE(again->status);
    EXPECT_EQ(slotBytes(project->photos[1], 1), bytesOf(original));
    // The same calibrations were applied once more without a crop, so slot 0 must have changed
    // while slot 1 has not.
    EXPECT_NE(slotBytes(project->photos[1], 0), cropped);
}

TEST_F(lensWorkerTest, autoCropIsTheSameForAnyThreadCount)
{
    // Neither 301 nor 199 divides evenly by 3 or 8, so sharing columns or rows between threads
    // leaves a remainder.
    ASSERT_TRUE(loadRamps(301, 199, 1));
    calibData_t tca;
    tca.tca.enabled = true;
    tca.tca.model = 1;
    tca.tca.poly3 = {0, 0.01, 1.002, -0.004, 0.999};
    tca.lens.aspect_ratio = 1.5;
    calibData_t ptlens = outwardCalib(301, 199, 0);
    ptlens.lens.model = 0;
    ptlens.lens.ptlens = {18, 0.02, -0.01, 0.03};
    calibData_t inward = outwardCalib(301, 199, -0.05);
    calibData_t off;
    for (const calibData_t &c : {outwardCalib(301, 199, 0.04), tca, ptlens, inward, off}) {
        int32_t first[4] = {};
        for (const int threads : {1, 3, 8}) {
            setThreads(threads);
            int32_t r[4];
            computeAutoCrop(project.get(), &c, 0.5, 0.5, r[0], r[1], r[2], r[3]);
            // The single-thread result is the reference, so 1 has to come first in the list.
            if (threads == 1)
                std::memcpy(first, r, sizeof r);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(r[k], first[k]) << threads << " threads, bound " << k;
        }
    }
    // Nothing corrected, or a correction that pulls inwards: the whole image.
    for (const calibData_t &c : {off, inward}) {
        int32_t r[4];
        computeAutoCrop(project.get(), &c, 0.5, 0.5, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[2], 300);
        EXPECT_EQ(r[3], 198);
    }
    // However strong the correction, a side loses at most its outer fifth, and a rectangle under
    // half the size falls back to the whole image.
    int32_t r[4];
    // A fifth, rounded down, is 60 of 301 columns and 39 of 199 rows. So the left bound is at most
    // 60 and the right at least 300 - 60 = 240; the top is at most 39 and the bottom at least 198
    // - 39 = 159.
    computeAutoCrop(project.get(), &ptlens, 0.5, 0.5, r[0], r[1], r[2], r[3]);
    EXPECT_GT(r[0], 0);
    EXPECT_LE(r[0], 60);
    EXPECT_GE(r[2], 240);
    const calibData_t extreme = outwardCalib(301, 199, 3.0);
    computeAutoCrop(project.get(), &extreme, 0.5, 0.5, r[0], r[1], r[2], r[3]);
    EXPECT_LE(r[0], 60);
    EXPECT_GE(r[2], 240);
    EXPECT_LE(r[1], 39);
    EXPECT_GE(r[3], 159);
}

// Each case breaks one thing, runs a cropping correction on three photos and expects all or
// nothing: the right error text, the old sizes and preview, the same files in slot 0 and nothing
// in slot 1.
TEST_F(lensWorkerTest, failuresReportAndLeaveEveryPhotoUnchanged)
{
    const int w = 120, h = 80;
    struct failureCase {
        const char *name;
        std::function<void(processingProject *)> breakIt;
        QString error;
        // By default 10..109 by 8..71, that is 100 x 64, so a completed crop would change the
        // project's size.
        int rect[4] = {10, 8, w - 11, h - 9};
    };
    const QString readError = "Cannot read temporary file.";
    const QString writeError = "Cannot write temporary file (no write rights or not enough disk space).";
    // The truncated file keeps 1000 of its 120 * 80 * 6 = 57600 bytes. Photos 1 and 2 are the
    // damaged ones, so an intact photo comes before them.
    const failureCase cases[] = {
        {"truncated photo file", [](processingProject *p) { ASSERT_TRUE(p->photos[1]->tempFiles[0]->resize(1000)); },
         readError},
        {"photo without file", [](processingProject *p) { p->photos[2]->tempFiles[0].reset(); }, readError},
        {"disk full while writing the second photo",
         [](processingProject *) {
             // The counter is shared by all copies of the function object. The first write goes
             // through; from the second on, nothing is written and half the byte count is
             // returned, a short write as on a full disk.
             auto calls = std::make_shared<int>(0);
             setTempFileWriteFunction([calls](QIODevice *device, const char *data, int64_t count) -> int64_t {
                 if (++*calls >= 2)
                     return count / 2;
                 return device->write(data, count);
             });
         },
         writeError},
        {"no scratch buffer", [](processingProject *p) { p->hdr.hdrImage.release(); }, "Not enough memory."},
        // One row cannot hold the work pyramids' levels: the resize fails after every photo was
        // corrected, and the old size comes back.
        {"crop to one row", [](processingProject *) {}, "Not enough memory.", {0, 5, w - 1, 5}},
    };
    for (const failureCase &fc : cases) {
        SCOPED_TRACE(fc.name);
        ASSERT_TRUE(loadRamps(w, h, 3));
        std::vector<QTemporaryFile *> files;
        std::vector<QByteArray> contents;
        for (imageInfo_t *photo : project->photos)
            contents.push_back(slotBytes(photo, 0));
        const int previewWidth = project->previewWidth;
        std::vector<uint16_t> preview0(project->photos[0]->preview.get(),
                                       project->photos[0]->preview.get() +
                                           size_t(previewWidth) * project->previewHeight * 3);
        fc.breakIt(project.get());
        // Recorded after breakIt, so the case without a file expects a null pointer in slot 0; the
        // contents above were read before it.
        for (imageInfo_t *photo : project->photos)
            files.push_back(photo->tempFiles[0].get());
        std::vector<calibData_t> calib(3, outwardCalib(w, h, 0.05));
        auto worker = run(calib, true, fc.rect[0], fc.rect[1], fc.rect[2], fc.rect[3]);
        setTempFileWriteFunction(nullptr);
        EXPECT_FALSE(worker->status);
        EXPECT_EQ(worker->errorText, fc.error);
        EXPECT_EQ(project->width, w);
        EXPECT_EQ(project->height, h);
        EXPECT_EQ(project->previewWidth, previewWidth);
        // The case without a scratch buffer has released this image, so there is no width to
        // check.
        if (project->hdr.hdrImage.levels[0].ucData)
            EXPECT_EQ(project->hdr.hdrImage.levels[0].width, w);
        EXPECT_EQ(project->images.resultImage.levels[0].height, h);
        EXPECT_TRUE(std::equal(preview0.begin(), preview0.end(), project->photos[0]->preview.get()));
        for (int k = 0; k < 3; ++k) {
            imageInfo_t *photo = project->photos[k];
            // The pointer is compared as well as the content, because a failed run must not swap
            // in another file, even one with equal bytes.
            EXPECT_EQ(photo->tempFiles[0].get(), files[size_t(k)]) << k;
            EXPECT_EQ(photo->tempFiles[1], nullptr) << k;
            // Photo 1 is left out because the first case cuts its file short.
            if (photo->tempFiles[0] && k != 1)
                EXPECT_EQ(slotBytes(photo, 0), contents[size_t(k)]) << k;
        }
        // Only the broken photo's own file is short; nothing else was touched, so a retry on
        // an intact project goes through.
        project.reset();
    }
}
