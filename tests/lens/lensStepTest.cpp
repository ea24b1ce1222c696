/*
 * Tests the lens correction step of HDR generation on a project with photos in temporary files. A
 * worker gets its settings as if camera and lens had been detected, runs the step on the calling
 * thread, and is then judged by its finished signal, message, log and the photos' file slots.
 * After a successful correction, slot 0 holds the corrected pixels and slot 1 the photo as loaded.
 * The tests need the system's Lensfun data and are skipped when these are not installed.
 */
#include "engine/core/workerThreads.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "engine/lens/lensfunDb.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/image/projectTestFixture.h"
#include "tests/lens/lensTestSupport.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// A project on the system's Lensfun data, and a generation worker that runs the lens step on
// the calling thread.
class lensStepTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        // The thread count is fixed at four both in the settings and in the function that reports
        // the machine's threads, so the step divides its work alike on any computer.
        store->performance.coreCount = 4;
        setIdealThreadCountFunction([] { return 4; });
        // The folders the project passes are ignored in favour of the system's data, and no user
        // folder is given, so a user's own records cannot change the match.
        projectComponents().makeLensDatabase = [](const QString &, const QString &, bool *loaded) {
            return makeLensDatabase(systemLensfunFolder(), QString(), loaded);
        };
        projectComponents().deleteLensDatabase = deleteLensDatabase;
        // Comes last, so that the project is built with the factories set above.
        makeProject();
    }
    void TearDown() override
    {
        // The replacement is global and would stay in force for later tests, so it is taken back
        // here.
        setIdealThreadCountFunction({});
        projectFixture::TearDown();
    }

    // Tests the pointer before the list: neither a project without a database nor one that loaded
    // no cameras can match the T2i.
    bool hasSystemDatabase() const { return project->lensDatabase() && !project->lensDatabase()->cameras.isEmpty(); }

    /// Runs the step; status and the number of finished finishCount.
    bool runStep(generateHDRworker &worker, int *finishCount)
    {
        // The spy has to be connected before the run. As the step runs on this thread, the signal
        // has been counted by the time the call returns.
        QSignalSpy finished(&worker, &generateHDRworker::finished);
        worker.generateHDR_preLensCorrection();
        *finishCount = finished.count();
        // Success needs exactly one signal whose first argument is true. None, or a second one,
        // counts as failure, and the count passed back tells these cases apart.
        return finished.count() == 1 && finished[0][0].toBool();
    }

    // The names must be those of the Lensfun data, since the step looks them up. Focal length and
    // aperture are lists with one entry per photo, so the count has to equal the number of photos
    // loaded.
    std::unique_ptr<generateHDRworker> t2iWorker(int mode, int photos)
    {
        std::unique_ptr<generateHDRworker> worker(new generateHDRworker(nullptr, project.get()));
        worker->settings.autoLensCorrectionMode = mode;
        worker->settings.cameraAndLens.camera = "Canon EOS REBEL T2i";
        worker->settings.cameraAndLens.lens = "Canon EF-S 18-55mm f/3.5-5.6 IS";
        worker->settings.cameraAndLens.detected = true;
        for (int k = 0; k < photos; ++k) {
            worker->settings.cameraAndLens.focal.append(18.0);
            worker->settings.cameraAndLens.aperture.append(5.6);
        }
        return worker;
    }

    static QByteArray slotBytes(imageInfo_t *photo, int slot)
    {
        // A slot without a file, or one that cannot be rewound, gives an empty array, which then
        // fails the size or content check. The rewind is needed because the last write or read may
        // have left the position at the end.
        QTemporaryFile *file = photo->tempFiles[slot].get();
        if (!file || !file->seek(0))
            return QByteArray();
        return file->readAll();
    }

    // Photo k is one flat value, 30000 + 1000 * k, so two photos are 30000 and 31000 and a mix-up
    // between them would show.
    static std::vector<harnessPhoto_t> grey(int w, int h, int count)
    {
        std::vector<harnessPhoto_t> photos(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            photos[size_t(k)].rgb.assign(size_t(w) * h * 3, uint16_t(30000 + 1000 * k));
            photos[size_t(k)].ev = k;
        }
        return photos;
    }
};

// Mean of one channel over a square of the image.
double patchMean(const uint16_t *rgb, int w, int x0, int y0, int size, int channel)
{
    double sum = 0.0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            sum += rgb[(size_t(y) * w + x) * 3 + size_t(channel)];
    return sum / (size * size);
}

QImage toImage(const uint16_t *rgb, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Keeps the upper byte of each 16-bit value, so 30000 becomes 117.
            const uint16_t *px = rgb + (size_t(y) * w + x) * 3;
            image.setPixel(x, y, qRgb(px[0] >> 8, px[1] >> 8, px[2] >> 8));
        }
    return image;
}

} // namespace

TEST_F(lensStepTest, realPhotoIsCorrectedWithItsLensCalibration)
{
    const QString path = "brackets/ghost_hall_canon_t2i/IMG_0959.JPG";
    REQUIRE_SAMPLE(path);
    if (!hasSystemDatabase())
        GTEST_SKIP() << "the system's Lensfun data are not installed";
    std::vector<harnessPhoto_t> photos(1);
    int w = 0, h = 0;
    ASSERT_TRUE(decodePhoto(samplePath(path), &photos[0].rgb, &w, &h));
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));

    auto worker = t2iWorker(1, 1);
    int finishCount = 0;
    std::string log = captureLog([&] { EXPECT_TRUE(runStep(*worker, &finishCount)); });
    EXPECT_EQ(finishCount, 1);
    EXPECT_EQ(worker->message.toStdString(),
              "Detected camera and lens: Canon EOS REBEL T2i, Canon EF-S 18-55mm f/3.5-5.6 IS");
    EXPECT_FALSE(worker->messageIsWarning);
    EXPECT_EQ(project->lensCorrectionMode, 1);
    EXPECT_FALSE(project->defringed);
    EXPECT_NE(log.find("0: valid=1,1, tca=1,lens=1,vig=1"), std::string::npos);
    EXPECT_NE(log.find("- lens.model=0"), std::string::npos);

    // The corrected photo: the middle keeps its pixel, the darkened corners are brightened.
    const int sx = project->width, sy = project->height;
    // The corrected photo may be smaller than the loaded one, by up to a tenth of its width, so
    // its own size is used for everything read from it below.
    EXPECT_LE(sx, w);
    EXPECT_GE(sx, w * 9 / 10);
    const QByteArray corrected = slotBytes(project->photos[0], 0);
    // Six bytes per pixel: three channels of 16 bits. This stops the test before the patches are
    // read from a buffer of the wrong size.
    ASSERT_EQ(corrected.size(), sx * sy * 6);
    EXPECT_EQ(slotBytes(project->photos[0], 1).size(), w * h * 6);
    const uint16_t *after = reinterpret_cast<const uint16_t *>(corrected.constData());
    const uint16_t *before = photos[0].rgb.data();
    for (int c = 0; c < 3; ++c) {
        // The middle is found from each image's own size, since the same coordinates could point
        // at different parts of the scene.
        const double middleBefore = patchMean(before, w, w / 2 - 10, h / 2 - 10, 20, c);
        const double middleAfter = patchMean(after, sx, sx / 2 - 10, sy / 2 - 10, 20, c);
        EXPECT_NEAR(middleAfter / middleBefore, 1.0, 0.05) << c;
        const double cornerBefore = patchMean(before, w, 0, h - 30, 30, c);
        const double cornerAfter = patchMean(after, sx, 0, sy - 30, 30, c);
        // The patch is the bottom left 30 by 30 pixels. It has to gain more than 10 percent in
        // each channel, while the middle may move by 5 percent at most.
        EXPECT_GT(cornerAfter / cornerBefore, 1.1) << c;
    }
    // Writes the photos before and after as PNG for a look by eye, only when the variable names a
    // folder. No check depends on it.
    const QString saveDir = qEnvironmentVariable("LUMETRA_LENS_SAVE_DIR");
    if (!saveDir.isEmpty()) {
        toImage(before, w, h).save(saveDir + "/ghost_hall_before.png");
        toImage(after, sx, sy).save(saveDir + "/ghost_hall_after.png");
    }
}

// A run that corrects no lens leaves the database unread; one whose lens step asks all the same
// finds it read then, and the step corrects as with a database read ahead.
TEST_F(lensStepTest, aProjectThatReadsNoLensesAheadReadsTheDatabaseOnlyWhenTheStepAsks)
{
    const QString path = "brackets/ghost_hall_canon_t2i/IMG_0959.JPG";
    REQUIRE_SAMPLE(path);
    if (!hasSystemDatabase())
        GTEST_SKIP() << "the system's Lensfun data are not installed";
    int reads = 0;
    // Installed after the check for system data, which already made the fixture's project load its
    // database, so that load is not counted.
    projectComponents().makeLensDatabase = [&reads](const QString &, const QString &, bool *loaded) {
        ++reads;
        return makeLensDatabase(systemLensfunFolder(), QString(), loaded);
    };
    project.reset(new processingProject(false));
    // Creates and destroys a project without running anything, to show that neither end of its
    // life reads the database.
    project.reset();
    EXPECT_EQ(reads, 0);

    project.reset(new processingProject(false));
    std::vector<harnessPhoto_t> photos(1);
    int w = 0, h = 0;
    ASSERT_TRUE(decodePhoto(samplePath(path), &photos[0].rgb, &w, &h));
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
    EXPECT_EQ(reads, 0);
    auto worker = t2iWorker(1, 1);
    int finishCount = 0;
    EXPECT_TRUE(runStep(*worker, &finishCount));
    // One read, although the step needs both the camera and the lens: the database is kept once
    // loaded.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(worker->message.toStdString(),
              "Detected camera and lens: Canon EOS REBEL T2i, Canon EF-S 18-55mm f/3.5-5.6 IS");
    EXPECT_EQ(project->lensCorrectionMode, 1);
    project.reset();
    EXPECT_EQ(reads, 1);
}

TEST_F(lensStepTest, modesChooseTheCorrectionsAndUnmatchedLensesFail)
{
    if (!hasSystemDatabase())
        GTEST_SKIP() << "the system's Lensfun data are not installed";
    // In the table, mode 3 corrects distortion only and mode 6 TCA and vignetting, as the log
    // lines show. A matched lens whose detection is not valid still succeeds, but with no
    // correction applied.
    struct stepCase {
        const char *name;
        int mode;
        bool matched;
        bool detectionValid;
        bool defringe;
        bool status;
        const char *logLine; // expected in the log, or null
        bool photosChanged;  // slot 1 holds the loaded photo afterwards
        const char *message; // expected message (a prefix when it ends with "...")
        int lensCorrectionMode;
    };
    const std::string unmatched = "Camera and lens models cannot be determined. Please try the manual lens "
                                  "correction and see the possible options.";
    const stepCase cases[] = {
        {"distortion only", 3, true, true, false, true, "0: valid=1,1, tca=0,lens=1,vig=0", true,
         "Detected camera and lens: Canon EOS REBEL T2i, Canon EF-S 18-55mm f/3.5-5.6 IS", 3},
        {"TCA and vignetting", 6, true, true, false, true, "1: valid=1,1, tca=1,lens=0,vig=1", true,
         "Detected camera and lens: ...", 6},
        {"detection not valid", 1, true, false, false, true, "0: valid=0,0, tca=0,lens=0,vig=0", true,
         "Detected camera and lens: ...", 1},
        {"off, defringe only", 0, false, true, true, true, "autoLensCorrectionMode=0, autoFromExifOk=0", true, "", 0},
        {"off, nothing", 0, false, true, false, true, nullptr, false, "", 0},
        {"unmatched, no defringe", 5, false, true, false, false, "autoLensCorrectionMode=5, autoFromExifOk=0", false,
         unmatched.c_str(), 0},
        {"unmatched, defringe", 5, false, true, true, false, nullptr, true, "Camera and lens models cannot...", 0},
    };
    const int w = 90, h = 60;
    for (const stepCase &sc : cases) {
        SCOPED_TRACE(sc.name);
        // The project is shared by the cases, so the photos and the correction state of the
        // previous one have to be cleared first.
        project->cleanupProject();
        const std::vector<harnessPhoto_t> photos = grey(w, h, 2);
        ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
        auto worker = t2iWorker(sc.mode, 2);
        // A name that no camera record matches, so the lookup fails although the lens name is
        // still a real one.
        if (!sc.matched)
            worker->settings.cameraAndLens.camera = "Qwzx";
        worker->settings.cameraAndLens.detected = sc.detectionValid;
        worker->settings.defringe = sc.defringe;
        int finishCount = 0;
        bool status = false;
        const std::string log = captureLog([&] { status = runStep(*worker, &finishCount); });
        EXPECT_EQ(finishCount, 1);
        EXPECT_EQ(status, sc.status);
        if (sc.logLine)
            EXPECT_NE(log.find(sc.logLine), std::string::npos) << sc.logLine;
        const std::string message = worker->message.toStdString();
        const std::string expected = sc.message;
        // An expected text ending in three dots is compared without them and only as far as it
        // goes: "Detected camera and lens: ..." checks the first 26 characters. An empty text is
        // compared in full.
        if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
            EXPECT_EQ(message.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3));
        else
            EXPECT_EQ(message, expected);
        if (sc.mode >= 1 && !sc.matched && sc.defringe)
            EXPECT_NE(message.find("<br><br>Only defringe will be applied."), std::string::npos);
        EXPECT_EQ(project->lensCorrectionMode, sc.lensCorrectionMode);
        // Defringing can happen in a step that reports failure: with mode 5 and no match the
        // status is false, yet the photos are defringed and the message says so.
        EXPECT_EQ(project->defringed, sc.defringe && (sc.status || sc.mode >= 1));
        for (int k = 0; k < 2; ++k) {
            imageInfo_t *photo = project->photos[k];
            // The loaded photo as bytes, 90 * 60 * 6 = 32400. When the step rewrites the photos,
            // these have to be in slot 1; when it has nothing to do, slot 1 is never created.
            const QByteArray loaded(reinterpret_cast<const char *>(photos[size_t(k)].rgb.data()), w * h * 6);
            if (sc.photosChanged)
                EXPECT_EQ(slotBytes(photo, 1), loaded) << k;
            else
                EXPECT_EQ(photo->tempFiles[1], nullptr) << k;
            // Grey photos have no fringes, and with nothing corrected they stay as they were.
            if (!sc.matched || !sc.detectionValid)
                EXPECT_EQ(slotBytes(photo, 0), loaded) << k;
        }
    }
}

TEST_F(lensStepTest, aFailedWriteFailsTheStepAndKeepsThePhotos)
{
    if (!hasSystemDatabase())
        GTEST_SKIP() << "the system's Lensfun data are not installed";
    const int w = 90, h = 60;
    const std::vector<harnessPhoto_t> photos = grey(w, h, 2);
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
    // Remembers the file object itself, so that the check at the end can tell an untouched slot
    // from one refilled with equal content.
    QTemporaryFile *first = project->photos[0]->tempFiles[0].get();
    // Reports that nothing was written whenever there is something to write, as on a full disk. It
    // is installed after loading, so that only the step's own writes fail.
    setTempFileWriteFunction([](QIODevice *, const char *, int64_t count) -> int64_t { return count > 0 ? 0 : count; });
    auto worker = t2iWorker(1, 2);
    int finishCount = 0;
    EXPECT_FALSE(runStep(*worker, &finishCount));
    // Taken back before the checks, as the function is global and would make later writes fail
    // too.
    setTempFileWriteFunction(nullptr);
    EXPECT_EQ(finishCount, 1);
    EXPECT_EQ(worker->message, "Cannot write temporary file (no write rights or not enough disk space).");
    // After the failure the project has to look as if the step had not run: mode 0, the old width,
    // the same file in slot 0 and nothing in slot 1.
    EXPECT_EQ(project->lensCorrectionMode, 0);
    EXPECT_EQ(project->width, w);
    EXPECT_EQ(project->photos[0]->tempFiles[0].get(), first);
    EXPECT_EQ(project->photos[0]->tempFiles[1], nullptr);
}
