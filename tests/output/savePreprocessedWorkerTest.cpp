/*
 * Exports a project's preprocessed photos through the worker, on a thread of its own as in the
 * program, and checks the names, pixels and colour profiles of what was written. The fixture
 * builds a synthetic job of three photos, and a test then takes a worker with common settings,
 * adjusts it, runs it and looks at the files. The samples kept in job are the truth for decoded
 * pixels. The progress counters are process-wide, so they are set before each test and cleared
 * after it.
 */
#include "engine/output/savePreprocessedWorker.h"
#include "engine/core/processGlobals.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultFinishing.h"
#include "tests/output/outputTestSupport.h"
#include "tests/output/projectJob.h"
#include "tests/support/readOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

// Workers get a plain pointer to the project, so they must not outlive it; the tests keep them in
// local variables that end with the test body.
class savePreprocessedTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        folder = scratchDir() + "/preprocessed";
        // Files left by an earlier run would occupy the expected names and shift the numbering, so
        // the folder is emptied first.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A fatal failure here ends SetUp(), and GoogleTest then leaves out the test body, so the
        // tests can rely on a filled job.
        ASSERT_TRUE(buildSyntheticJob(makeProject(), job));
        progressCounter = 0;
        // Depends on the job's size, so it has to follow the build.
        progressMaximum = int64_t(job.width) * job.height * 3;
    }

    void TearDown() override
    {
        progressCounter = 0;
        progressMaximum = 0;
        projectFixture::TearDown();
    }

    // Makes a worker with the settings the tests share; the caller owns it and may still change
    // them until run().
    std::unique_ptr<savePreprocessedWorker> worker(outputFormat_t format)
    {
        std::unique_ptr<savePreprocessedWorker> w(new savePreprocessedWorker(project.get()));
        w->folder = folder;
        w->suffix = "_preprocessed";
        w->format = format;
        w->encoder.tiffBits = 16;
        return w;
    }

    /// Runs the job as the main window does (its own thread, the program's wiring) and checks that
    /// finished() came exactly once and reached the finishing slot.
    void run(savePreprocessedWorker *w)
    {
        QSignalSpy spy(w, &savePreprocessedWorker::finished);
        EXPECT_EQ(runJobAsTheProgramDoes(w, &savePreprocessedWorker::doSavePreprocessed), 1);
        EXPECT_EQ(spy.size(), 1);
    }

    /// Each photo with a profile of its own, so that a file shows which one was written; the
    /// middle photo is the reference.
    void giveEachPhotoItsOwnProfile()
    {
        const char *profiles[] = {"sRGB.icm", "AdobeRGB1998.icc", "WideGamutRGB.icc"};
        for (int k = 0; k < 3; ++k) {
            const QString copy = scratchDir() + QString("/photo%1.icc").arg(k);
            // QFile::copy() refuses to overwrite, so a copy left from before has to go first.
            QFile::remove(copy);
            // A failed assertion leaves only this helper and not the test, which is why callers
            // wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(QFile::copy(LUMETRA_BINARY_DIR "/color profiles/" + QString(profiles[k]), copy)) << profiles[k];
            project->photos[k]->inputProfilePath = copy;
        }
        project->photos.midId = 1;
    }

    QString folder;
    syntheticJob_t job;
};

} // namespace

TEST_F(savePreprocessedTest, EveryPhotoIsWrittenAsItsWorkingImageUnderAFreeName)
{
    REQUIRE_TOOL("convert");
    // Names already taken get the next free number.
    for (const char *taken : {"IMG_0001_preprocessed.tif", "IMG_0001_preprocessed_1.tif"}) {
        QFile f(folder + "/" + taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto w = worker(outputFormat_t::tiff);
    run(w.get());
    EXPECT_TRUE(w->success);
    // For the first photo the plain name and _1 are taken, so it gets _2; the other two names are
    // free and get no number.
    const QStringList expected{folder + "/IMG_0001_preprocessed_2.tif",
                               folder + QString::fromUtf8("/Müller_日本_preprocessed.tif"),
                               folder + "/photo-3_preprocessed.tif"};
    EXPECT_EQ(w->fileNames, expected);
    for (int k = 0; k < 3; ++k) {
        // 16-bit TIFF: the samples are the slot-0 image exactly.
        const std::vector<uint16_t> decoded = decodeRgb16(expected[k], job.width, job.height);
        ASSERT_EQ(decoded.size(), job.photos[size_t(k)].size()) << k;
        EXPECT_TRUE(decoded == job.photos[size_t(k)]) << k;
    }
}

TEST_F(savePreprocessedTest, EightBitOutputIsTheSampleDividedBy257AndTheResultImageIsUntouched)
{
    REQUIRE_TOOL("convert");
    project->images.resultImage.release();
    ASSERT_TRUE(project->images.resultImage.makePyramid(job.width, job.height, 1, 2, 3));
    uint16_t *result = project->images.resultImage.levels[0].usData;
    const size_t samples = size_t(job.width) * job.height * 3;
    // The cast wraps modulo 65536, so i = 10000 gives 70000 - 65536 = 4464; the check at the end
    // wraps in the same way.
    for (size_t i = 0; i < samples; ++i)
        result[i] = uint16_t(i * 7);
    auto w = worker(outputFormat_t::png);
    w->suffix.clear();
    w->prefix = "pre_";
    run(w.get());
    EXPECT_TRUE(w->success);
    ASSERT_EQ(w->fileNames.size(), 3);
    EXPECT_EQ(w->fileNames[0], folder + "/pre_IMG_0001.png");
    for (int k = 0; k < 3; ++k) {
        std::vector<uint16_t> truth(job.photos[size_t(k)]);
        // What a 16-bit reader makes of an 8-bit sample: 1000 / 257 is 3, and 3 * 257 is 771,
        // while 65535 comes back unchanged.
        for (uint16_t &v : truth)
            v = uint16_t((v / 257) * 257);
        EXPECT_TRUE(decodeRgb16(w->fileNames[k], job.width, job.height) == truth) << k;
    }
    for (size_t i = 0; i < samples; ++i)
        ASSERT_EQ(result[i], uint16_t(i * 7)) << "the filtered result must survive the export";
}

TEST_F(savePreprocessedTest, APhotoWhoseWorkingImageCannotBeReadGetsNoFile)
{
    // Closing the temporary files takes away the middle photo's working image, while its
    // neighbours keep theirs.
    project->closeTempFiles(project->photos[1]);
    auto w = worker(outputFormat_t::tiff);
    run(w.get());
    EXPECT_FALSE(w->success);
    EXPECT_FALSE(w->errorText.isEmpty());
    // The list keeps a name for the failed photo too, so an index in fileNames still stands for
    // the same photo.
    ASSERT_EQ(w->fileNames.size(), 3);
    EXPECT_TRUE(QFile::exists(w->fileNames[0]));
    EXPECT_FALSE(QFile::exists(w->fileNames[1])) << "no file may carry another photo's pixels";
    EXPECT_TRUE(QFile::exists(w->fileNames[2]));
}

TEST_F(savePreprocessedTest, AnUnwritableFolderFailsEveryPhoto)
{
    auto w = worker(outputFormat_t::jpeg);
    {
        // The guard lives only inside these braces, so its hold on the folder ends with the run.
        readOnlyFolder locked(folder);
        if (!locked.ready())
            GTEST_SKIP() << locked.why();
        run(w.get());
    }
    EXPECT_FALSE(w->success);
    ASSERT_EQ(w->fileNames.size(), 3);
    EXPECT_EQ(w->fileNames[0], folder + "/IMG_0001_preprocessed.jpg");
    // Empty means that not even a temporary file was left behind.
    EXPECT_TRUE(folderEntries(folder).isEmpty());
}

TEST_F(savePreprocessedTest, JpegTwoThousandPhotosCarryTheReferencePhotosProfile)
{
    REQUIRE_TOOL("exiftool");
    ASSERT_NO_FATAL_FAILURE(giveEachPhotoItsOwnProfile());
    const QByteArray reference = fileBytes(project->photos[1]->inputProfilePath);
    ASSERT_FALSE(reference.isEmpty());
    for (const int bitDepth : {8, 16}) {
        SCOPED_TRACE(bitDepth);
        auto w = worker(outputFormat_t::jpeg2000);
        w->encoder.jpeg2000Bits = bitDepth;
        w->encoder.jpeg2000Quality = 100; // lossless: the pixels must survive the rewritten header
        // Both passes write to one folder, so the depth goes into the name: _8 and _16 cannot
        // collide.
        w->suffix = QString("_%1").arg(bitDepth);
        run(w.get());
        EXPECT_TRUE(w->success);
        ASSERT_EQ(w->fileNames.size(), 3);
        for (const QString &name : w->fileNames) {
            // The profile as ExifTool finds it in the file's colour box.
            EXPECT_EQ(runTool(toolPath("exiftool"), {"-b", "-icc_profile", name}), reference) << name.toStdString();
            EXPECT_EQ(runTool(toolPath("exiftool"), {"-s3", "-ColorSpecMethod", name}).trimmed(),
                      QByteArray("Restricted ICC"))
                << name.toStdString();
        }
        // An outside decoder still reads the file, and finds the photos' samples in it.
        if (bitDepth == 16 && !imageMagickConvert().isEmpty()) {
            // Only the 16-bit file can match exactly; at 8 bits the low part of each sample is
            // lost.
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(decodeRgb16(w->fileNames[k], job.width, job.height) == job.photos[size_t(k)]) << k;
        }
    }
}

// ExifTool cannot put a profile into a JPEG XL or HEIC file: their encoders write it, JPEG XL the
// reference photo's as JPEG 2000 does, HEIC each photo's own. The metadata step the window runs
// next keeps that profile and reports success.
TEST_F(savePreprocessedTest, JpegXlAndHeicPhotosKeepTheirProfilesThroughTheMetadataStep)
{
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("djxl");
    const char *metadataSource = "brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    REQUIRE_SAMPLE(metadataSource);
    ASSERT_NO_FATAL_FAILURE(giveEachPhotoItsOwnProfile());
    exiftoolDaemon daemon;
    ASSERT_TRUE(daemon.running);
    for (const outputFormat_t format : {outputFormat_t::jpegXl, outputFormat_t::heic}) {
        SCOPED_TRACE(int(format));
        auto w = worker(format);
        w->suffix = QString("_%1").arg(int(format));
        run(w.get());
        ASSERT_TRUE(w->success) << w->errorText.toStdString();
        ASSERT_EQ(w->fileNames.size(), 3);
        ASSERT_EQ(w->profilesInFiles.size(), 3);
        for (int k = 0; k < 3; ++k) {
            const QString &name = w->fileNames[k];
            // Worked out from photo k's own input profile for both formats, although a JPEG XL
            // file carries photo 1's; the metadata step must not swap that one out.
            const QString own = processingProject::keptColoursProfileFile(project->photos[k]->inputProfilePath);
            EXPECT_TRUE(w->profilesInFiles[k]) << k;
            EXPECT_TRUE(finishPreprocessedPhoto(&daemon, name, samplePath(metadataSource), format, job.width,
                                                job.height, 300, true, own, w->profilesInFiles[k]))
                << name.toStdString();
            // HEIC file k is compared with profile k, a JPEG XL file with profile 1 whatever k is.
            const QByteArray expected =
                fileBytes(project->photos[format == outputFormat_t::heic ? k : 1]->inputProfilePath);
            QByteArray found;
            if (format == outputFormat_t::heic) {
                found = runTool(toolPath("exiftool"), {"-b", "-icc_profile", name});
            } else {
                // djxl writes the profile it finds in the file to a separate .icc file, which is
                // then read back.
                const QString icc = folder + QString("/decoded%1.icc").arg(k);
                const QString pixels = folder + QString("/decoded%1.ppm").arg(k);
                runTool(toolPath("djxl"), {name, pixels, "--orig_icc_out=" + icc});
                found = fileBytes(icc);
            }
            EXPECT_EQ(found, expected) << name.toStdString();
            EXPECT_TRUE(runTool(toolPath("exiftool"), {"-s3", "-Make", name}).startsWith("Canon"))
                << "the photo's tags were copied too";
        }
    }
}
