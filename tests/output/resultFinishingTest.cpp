// Finishing a written result with the real ExifTool: its own reading of the files is the reference.

#include "engine/output/resultFinishing.h"
#include "engine/core/processGlobals.h"
#include "engine/image/builtinProfiles.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/saveResultWorker.h"
#include "engine/platform/stagedFile.h"
#include "tests/image/projectTestFixture.h"
#include "tests/output/outputTestSupport.h"
#include "tests/support/programJobs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace
{

/// Every tag ExifTool reads from a file, by name (one group level, -j output).
QJsonObject exiftoolTags(const QString &path)
{
    // With -n ExifTool prints raw numbers, so tests can compare values such as XResolution and
    // ColorSpace without parsing text. With -j it answers an array with one object per file, hence
    // the first element. Output that does not parse gives an empty object, in which every tag
    // counts as missing.
    const QByteArray json = runTool(toolPath("exiftool"), {"-j", "-n", path});
    const QJsonArray files = QJsonDocument::fromJson(json).array();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}

// Fixture that carries a result from the save worker to its finished file. written() lets a
// saveResultWorker write a 64 x 48 test picture to a staged temporary file, request() wraps that
// staged file in a finishing request, and the test passes the request to finishResultFile()
// together with a running ExifTool daemon. Afterwards ExifTool reads the target again to judge it.
class resultFinishingTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        // GoogleTest calls TearDown() even after a skip here, so everything TearDown() does must
        // also work while daemon is still null.
        if (toolPath("exiftool").isEmpty())
            GTEST_SKIP() << "reference program not installed: exiftool";
        // The profile folder is program-wide state. Tests compare embedded profiles with the files
        // in this folder, and TearDown() clears the setting for later tests.
        setColorProfileFolder(LUMETRA_BINARY_DIR "/color profiles");
        folder = scratchDir() + "/finishing";
        // Files left by an earlier run would upset the tests that check the exact content of this
        // folder and those that look for leftover temporary files.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        makeProject();
        project->width = 64;
        project->height = 48;
        // Level 0 of the pyramid has to exist before the render function below copies the picture
        // into it.
        ASSERT_TRUE(project->images.resultImage.makePyramid(64, 48, 1, 2, 3));
        picture = testPicture(64, 48);
        // Replaces the full rendering with a plain copy of the test picture, so the tests need no
        // photos to merge. The picture and the pyramid level must have the same dimensions,
        // because the copy length comes from the picture alone.
        saveResultWorker::setFullRenderFunction([this](processingProject *p, const runContext_t *) {
            std::copy(picture.begin(), picture.end(), p->images.resultImage.levels[0].usData);
            return true;
        });
        daemon.reset(new exiftoolDaemon);
        // A fatal check, because the tests use daemon without looking at its state again.
        ASSERT_TRUE(daemon->running);
    }

    void TearDown() override
    {
        // The replacement captured this fixture through its this pointer. Left in place, it would
        // refer to a destroyed object when the next test renders.
        saveResultWorker::setFullRenderFunction(nullptr);
        // The progress values are globals that written() changes, so they go back to zero for
        // whatever test runs next.
        progressCounter = 0;
        progressMaximum = 0;
        daemon.reset();
        setColorProfileFolder(QString());
        projectFixture::TearDown();
    }

    /// Writes the target's temporary file through the save worker and returns the target name; the
    /// worker (and with it the temporary file) stays until the test ends.
    QString written(outputFormat_t format, const QString &name)
    {
        auto worker = std::make_unique<saveResultWorker>(project.get());
        worker->settings.format = format;
        worker->settings.fileName = folder + "/" + name;
        worker->settings.encoder.jpegQuality = 95;
        worker->settings.encoder.tiffBits = 8;
        worker->settings.encoder.heicQuality = 90;
        progressMaximum = 2 * 64 * 48;
        EXPECT_EQ(runJobAsTheProgramDoes(worker.get(), &saveResultWorker::doSaveResult), 1);
        EXPECT_TRUE(worker->success) << name.toStdString();
        // The name is copied out before the move in the next line, since worker is null
        // afterwards. It is also the key under which temporaryOf() and request() find the worker,
        // so tests must pass exactly this string.
        const QString target = worker->settings.fileName;
        workers[target] = std::move(worker);
        return target;
    }

    /// The temporary file the worker wrote for target; empty when it wrote none.
    QString temporaryOf(const QString &target)
    {
        const auto found = workers.find(target);
        // Two cases lead to an empty name: no worker was started for this target, or its worker
        // holds no staged file.
        return found != workers.end() && found->second->staged ? found->second->staged->temporaryPath() : QString();
    }

    // Builds a request with tag transfer, maker notes and colour management switched on; tests
    // then change the fields they are about. Fields not set here, such as convertTo,
    // transferExifGps, width and height, keep the defaults of resultFinishRequest_t. Call it after
    // written(), because it looks up the worker by target.
    resultFinishRequest_t request(const QString &target, outputFormat_t format, const QString &source)
    {
        resultFinishRequest_t r;
        r.fileName = target;
        const auto found = workers.find(target);
        // Borrowed pointer: the staged file still belongs to the worker in the map, which must
        // outlive the request. It is null for a target that written() never produced.
        r.staged = found != workers.end() ? found->second->staged.get() : nullptr;
        r.format = format;
        r.transferExif = true;
        r.transferExifMakerNotes = true;
        r.dpi = 240;
        // The angle brackets and the ampersand are special in XML, so the description only reads
        // back unchanged if each step on the way handles them as plain text.
        r.description = "Merged <three> & more";
        r.metadataSource = source;
        r.severalPhotos = true;
        r.colorManagement = true;
        return r;
    }

    QString folder;
    std::vector<uint16_t> picture;
    std::unique_ptr<exiftoolDaemon> daemon;
    // Owns the workers by target name. Writing the same target twice in one test destroys the
    // first worker, and a request built from it would then hold a dangling pointer.
    std::map<QString, std::unique_ptr<saveResultWorker>> workers;
};

} // namespace

// Runs the complete finishing for three combinations of format, source photo, GPS choice and
// colour space, then compares the target with ExifTool's reading of the source photo and of the
// profile file.
TEST_F(resultFinishingTest, CameraTagsGpsChoiceAndProfileReachTheTargetAndNoTemporaryFileIsLeft)
{
    REQUIRE_SAMPLE("exif/Kodak_CX7530.jpg");
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString kodak = samplePath("exif/Kodak_CX7530.jpg");
    const QString canon = samplePath("exif/Canon_40D.jpg");
    const QJsonObject kodakTags = exiftoolTags(kodak);
    // Without GPS data in the source, the row that drops it would pass with nothing to drop.
    ASSERT_TRUE(kodakTags.contains("GPSLatitude"));

    // One finishing run. convertTo and profileFile belong together: 1 is sRGB.icm, 2
    // AdobeRGB1998.icc and 4 ProPhotoRGB.icm, the same pairs that ProfileFilesByColourSpace
    // checks.
    struct row_t {
        const char *name;
        outputFormat_t format;
        QString source;
        bool keepGps;
        int convertTo;
        const char *profileFile;
    };
    const row_t rows[] = {
        {"noGps.jpg", outputFormat_t::jpeg, kodak, false, 4, "ProPhotoRGB.icm"},
        {"withGps.jpg", outputFormat_t::jpeg, kodak, true, 2, "AdobeRGB1998.icc"},
        {"canon.tif", outputFormat_t::tiff, canon, false, 1, "sRGB.icm"},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.name);
        const QString target = written(r.format, r.name);
        // An earlier file of the same name must be replaced by the finished one.
        {
            // The inner block closes the file before finishing starts, so its content is on disk
            // and no open handle remains. It is created after the worker ran, so the target
            // appears between writing and finishing.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier result");
        }
        resultFinishRequest_t req = request(target, r.format, r.source);
        req.transferExifGps = r.keepGps;
        req.convertTo = r.convertTo;
        const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
        EXPECT_TRUE(outcome.saved);
        EXPECT_TRUE(outcome.metadataOk);
        // The map still holds the worker at this point, so a vanished temporary file is the work
        // of the finishing step and not of the worker's destructor.
        EXPECT_EQ(folderEntries(folder).filter(".tmp-").size(), 0);

        const QJsonObject tags = exiftoolTags(target);
        const QJsonObject sourceTags = exiftoolTags(r.source);
        EXPECT_EQ(tags["Make"], sourceTags["Make"]);
        EXPECT_EQ(tags["Model"], sourceTags["Model"]);
        EXPECT_EQ(tags["DateTimeOriginal"], sourceTags["DateTimeOriginal"]);
        EXPECT_EQ(tags["ImageWidth"].toInt(), 64) << "the picture itself is the saved one";
        // 240 is the dpi value set by request().
        EXPECT_EQ(tags["XResolution"].toDouble(), 240.0);
        EXPECT_EQ(tags["Description"].toString(), QString("Merged <three> & more"));
        // The tag must be there exactly when the row asks for it, so this one line covers both the
        // dropped and the kept position.
        EXPECT_EQ(tags.contains("GPSLatitude"), r.keepGps);
        if (r.keepGps) {
            EXPECT_EQ(tags["GPSLatitude"], kodakTags["GPSLatitude"]);
        }
        // The expected profile name is read from the profile file itself. The check for an empty
        // name keeps two missing values from passing as equal in the comparison after it.
        const QJsonObject profileTags = exiftoolTags(colorProfileFolder() + "/" + r.profileFile);
        ASSERT_FALSE(profileTags["ProfileDescription"].toString().isEmpty());
        EXPECT_EQ(tags["ProfileDescription"], profileTags["ProfileDescription"]);
    }
}

// Switching off the transfer outweighs a chosen colour space: convertTo is 4, yet neither camera
// tags nor a profile arrive. metadataOk stays true, because leaving out what was not requested is
// no failure.
TEST_F(resultFinishingTest, WithoutTransferNothingIsCopiedOrEmbedded)
{
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString target = written(outputFormat_t::jpeg, "plain.jpg");
    resultFinishRequest_t req = request(target, outputFormat_t::jpeg, samplePath("exif/Canon_40D.jpg"));
    req.transferExif = false;
    req.convertTo = 4;
    const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
    EXPECT_TRUE(outcome.saved);
    EXPECT_TRUE(outcome.metadataOk);
    const QJsonObject tags = exiftoolTags(target);
    EXPECT_FALSE(tags.contains("Model"));
    EXPECT_FALSE(tags.contains("ProfileDescription"));

    // Colour management off: the tags come, the profile does not.
    const QString second = written(outputFormat_t::jpeg, "noProfile.jpg");
    // A fresh request turns transferExif on again, so the second run differs from the usual
    // settings by colour management alone.
    req = request(second, outputFormat_t::jpeg, samplePath("exif/Canon_40D.jpg"));
    req.convertTo = 4;
    req.colorManagement = false;
    EXPECT_TRUE(finishResultFile(daemon.get(), req).metadataOk);
    const QJsonObject secondTags = exiftoolTags(second);
    EXPECT_EQ(secondTags["Model"].toString(), QString("Canon EOS 40D"));
    EXPECT_FALSE(secondTags.contains("ProfileDescription"));
}

// saved and metadataOk are separate answers. A source that cannot be read makes metadataOk false,
// while the picture still reaches its target and the temporary file still goes away.
TEST_F(resultFinishingTest, AFailedTagCopyIsReportedAndThePictureIsStillSaved)
{
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    // A photo that disappeared since it was loaded, by its plain name and by one that ExifTool
    // reaches through a link.
    const QString sources[] = {folder + "/missing.jpg", folder + "/missing%f.jpg"};
    int k = 0;
    // ExifTool can treat %f in a source name as a placeholder for a file name, so the second
    // source checks that a percent sign in a real name is reported as a failed copy too.
    for (const QString &source : sources) {
        // The counter gives each source its own target, failed0.jpg and failed1.jpg, so the second
        // run cannot pass on the first one's file.
        const QString target = written(outputFormat_t::jpeg, QString("failed%1.jpg").arg(k++));
        resultFinishRequest_t req = request(target, outputFormat_t::jpeg, source);
        req.convertTo = 1;
        const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
        EXPECT_FALSE(outcome.metadataOk) << source.toStdString();
        EXPECT_TRUE(outcome.saved);
        EXPECT_EQ(folderEntries(folder).filter(".tmp-").size(), 0);
        const QJsonObject tags = exiftoolTags(target);
        EXPECT_EQ(tags["ImageWidth"].toInt(), 64);
        EXPECT_FALSE(tags.contains("ProfileDescription")) << "no profile after a failed copy";
    }
}

// An ExifTool argument file holds one argument per line, so a line break inside a file name would
// split it in two. The tags must still arrive from such a photo.
TEST_F(resultFinishingTest, APhotoNamedWithALineBreakLendsItsTags)
{
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString oddName = folder + "/line\nbreak.jpg";
    ASSERT_TRUE(QFile::copy(samplePath("exif/Canon_40D.jpg"), oddName));
    const QString target = written(outputFormat_t::jpeg, "lineBreak.jpg");
    resultFinishRequest_t req = request(target, outputFormat_t::jpeg, oddName);
    req.convertTo = 1;
    const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
    EXPECT_TRUE(outcome.saved);
    EXPECT_TRUE(outcome.metadataOk);
    // The reference is read from the sample under its ordinary name, which has the same content as
    // the copy, so the check does not depend on how runTool passes odd names.
    EXPECT_EQ(exiftoolTags(target)["Model"].toString(),
              exiftoolTags(samplePath("exif/Canon_40D.jpg"))["Model"].toString());
}

// The same missing profile has two outcomes. For TIFF the picture is saved but metadataOk is
// false; for HEIC the profile is passed over, metadataOk stays true and the camera tags arrive.
TEST_F(resultFinishingTest, AMissingInputProfileIsSkippedForHeicOnly)
{
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString tiff = written(outputFormat_t::tiff, "leave.tif");
    resultFinishRequest_t req = request(tiff, outputFormat_t::tiff, samplePath("exif/Canon_40D.jpg"));
    // With 0 the profile comes from inputProfilePath instead of the profile folder, as
    // resultProfilePath(0, ...) shows. That is why the path set next decides the outcome.
    req.convertTo = 0;
    req.inputProfilePath = folder + "/no-such-profile.icc";
    resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
    EXPECT_TRUE(outcome.saved);
    EXPECT_FALSE(outcome.metadataOk);

    const QString heic = written(outputFormat_t::heic, "leave.heic");
    if (temporaryOf(heic).isEmpty() || !QFile::exists(temporaryOf(heic)))
        GTEST_SKIP() << "no HEIC encoder available";
    req = request(heic, outputFormat_t::heic, samplePath("exif/Canon_40D.jpg"));
    req.convertTo = 0;
    req.inputProfilePath = folder + "/no-such-profile.icc";
    outcome = finishResultFile(daemon.get(), req);
    EXPECT_TRUE(outcome.saved);
    EXPECT_TRUE(outcome.metadataOk);
    EXPECT_EQ(exiftoolTags(heic)["Model"].toString(), QString("Canon EOS 40D"));
}

// Forces the final move to fail and checks what remains: saved is false, the system's reason is
// passed on, the temporary file is gone and what stood under the target name is untouched.
TEST_F(resultFinishingTest, AFailedMoveNamesItsCauseLeavesNoTemporaryFileAndKeepsTheEarlierTarget)
{
    const QString target = written(outputFormat_t::jpeg, "occupied.jpg");
    // A folder under the target name cannot be replaced by a file.
    QDir().mkpath(target + "/inside");
    // No source photo is needed, because the next line switches the transfer off; the move is then
    // the only step that can fail.
    resultFinishRequest_t req = request(target, outputFormat_t::jpeg, QString());
    req.transferExif = false;
    const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
    EXPECT_FALSE(outcome.saved);
    // On POSIX systems, renaming a file onto a folder fails with EISDIR. The expected text is
    // built with strerror so that it follows the system's wording and language.
    EXPECT_EQ(outcome.cause, QString::fromLocal8Bit(std::strerror(EISDIR)));
    // The folder occupied.jpg still exists, so an empty list is only right because folderEntries()
    // leaves folders out.
    EXPECT_EQ(folderEntries(folder), QStringList()) << "no temporary file beside the folder";
    EXPECT_TRUE(QDir(target + "/inside").exists());
}

// The target gets unusual permission bits before the result is written, and they must survive both
// the replacement and the rewriting of the tags.
TEST_F(resultFinishingTest, AReplacedResultKeepsItsPermissionBitsThroughTheMetadataStep)
{
    const char *source = "brackets/frobisher_window_canon_5d2/IMG_2600.jpg";
    REQUIRE_SAMPLE(source);
    // Here the earlier file exists before written() runs, unlike in the first test, so the worker
    // and the finishing step both meet a target that already has its mode.
    const QString target = folder + "/kept.jpg";
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier result");
    }
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was
    // not carried over shows up. chmod itself ignores the umask.
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
    // The returned name is not needed: it equals target, and request() finds the worker by that
    // string.
    written(outputFormat_t::jpeg, "kept.jpg");
    const resultFinishOutcome_t outcome =
        finishResultFile(daemon.get(), request(target, outputFormat_t::jpeg, samplePath(source)));
    ASSERT_TRUE(outcome.saved);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permission bits together
    // with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(exiftoolTags(target)["Model"].toString(), QString("EOS 5D Mark II"));
    EXPECT_EQ(folderEntries(folder), QStringList{"kept.jpg"});
}

TEST_F(resultFinishingTest, TheTagsDescribeTheWrittenPictureNotThePhoto)
{
    // The photo's EXIF says 640 x 426 and names no colour space; the result is 64 x 48.
    const char *source = "brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    REQUIRE_SAMPLE(source);
    // Makes sure the photo really brings a width of its own, so that a 64 in the result can only
    // be a replaced value.
    ASSERT_EQ(exiftoolTags(samplePath(source))["ExifImageWidth"].toInt(), 640);
    // One result per colour space and format. Only sRGB has its own EXIF value here; Adobe RGB and
    // ProPhoto RGB both have to be marked as uncalibrated.
    struct row_t {
        const char *name;
        outputFormat_t format;
        int convertTo;
        int colorSpace; // EXIF: 1 sRGB, 65535 uncalibrated
    };
    const row_t rows[] = {
        {"srgb.jpg", outputFormat_t::jpeg, 1, 1},
        {"adobe.jpg", outputFormat_t::jpeg, 2, 65535},
        {"srgb.tif", outputFormat_t::tiff, 1, 1},
        {"prophoto.tif", outputFormat_t::tiff, 4, 65535},
    };
    // Optional tool: when it is missing, only the libtiff checks are left out and the rest of the
    // test still runs.
    const QString tiffinfo = toolPath("tiffinfo");
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.name);
        const QString target = written(r.format, r.name);
        resultFinishRequest_t req = request(target, r.format, samplePath(source));
        req.convertTo = r.convertTo;
        // request() leaves the dimensions at their defaults, so they are given here; the pixel
        // dimensions in a JPEG's tags are expected to match them.
        req.width = 64;
        req.height = 48;
        const resultFinishOutcome_t outcome = finishResultFile(daemon.get(), req);
        ASSERT_TRUE(outcome.saved);
        EXPECT_TRUE(outcome.metadataOk);
        const QJsonObject tags = exiftoolTags(target);
        EXPECT_EQ(tags["Model"].toString(), QString("EOS 5D Mark II")) << "the camera's tags came along";
        EXPECT_EQ(tags["ColorSpace"].toInt(), r.colorSpace) << "the colour space of the embedded profile";
        if (r.format == outputFormat_t::jpeg) {
            EXPECT_EQ(tags["ExifImageWidth"].toInt(), 64);
            EXPECT_EQ(tags["ExifImageHeight"].toInt(), 48);
        } else {
            // Pixel dimensions belong to compressed EXIF files only; libtiff refuses the short
            // form ExifTool writes, so a TIFF carries none.
            EXPECT_FALSE(tags.contains("ExifImageWidth"));
            EXPECT_FALSE(tags.contains("ExifImageHeight"));
            if (!tiffinfo.isEmpty()) {
                const QByteArray said = runTool(tiffinfo, {target});
                EXPECT_FALSE(said.contains("Wrong data type")) << said.constData();
                // Shows that tiffinfo did read the file; empty output would also contain no
                // warning.
                EXPECT_TRUE(said.contains("Image Width: 64")) << said.constData();
            }
        }
    }
}

// Needs neither ExifTool nor the fixture, since only paths are put together and no file is opened.
// The input profile counts for 0 alone, and the folder is reset because it is shared with the
// other tests.
TEST(resultFinishing, ProfileFilesByColourSpace)
{
    setColorProfileFolder("/p");
    EXPECT_EQ(resultProfilePath(1, "in.icc"), QString("/p/sRGB.icm"));
    EXPECT_EQ(resultProfilePath(2, "in.icc"), QString("/p/AdobeRGB1998.icc"));
    EXPECT_EQ(resultProfilePath(3, "in.icc"), QString("/p/WideGamutRGB.icc"));
    EXPECT_EQ(resultProfilePath(4, "in.icc"), QString("/p/ProPhotoRGB.icm"));
    EXPECT_EQ(resultProfilePath(0, "in.icc"), QString("in.icc"));
    setColorProfileFolder(QString());
}

// finishPreprocessedPhoto() takes the file by path and changes it in place, without a request or a
// move to a target. The test therefore reads the tags from the worker's temporary file itself.
TEST_F(resultFinishingTest, AnExportedPhotoCarriesItsOwnSizeAndColourSpaceAndATiffReadsWithoutWarnings)
{
    // The photo's EXIF says 640 x 426 and names no colour space; the exported picture is 64 x 48.
    const char *source = "brackets/frobisher_window_canon_5d2/IMG_2601.jpg";
    REQUIRE_SAMPLE(source);
    const QString tiffinfo = toolPath("tiffinfo");
    // Relies on the profile folder set in SetUp(); the empty second argument does not matter for
    // colour space 1.
    const QString srgb = resultProfilePath(1, QString());
    for (const outputFormat_t format : {outputFormat_t::jpeg, outputFormat_t::tiff}) {
        SCOPED_TRACE(int(format));
        // The worker stays in the map, so its temporary file still exists when it is finished and
        // read below.
        const QString exported =
            temporaryOf(written(format, format == outputFormat_t::jpeg ? "photo.jpg" : "photo.tif"));
        ASSERT_FALSE(exported.isEmpty());
        ASSERT_TRUE(finishPreprocessedPhoto(daemon.get(), exported, samplePath(source), format, 64, 48, 300, true, srgb,
                                            false));
        const QJsonObject tags = exiftoolTags(exported);
        EXPECT_EQ(tags["Model"].toString(), QString("EOS 5D Mark II"));
        EXPECT_EQ(tags["ColorSpace"].toInt(), 1) << "the embedded profile is sRGB";
        EXPECT_TRUE(tags["ProfileDescription"].toString().startsWith("sRGB"));
        if (format == outputFormat_t::jpeg) {
            EXPECT_EQ(tags["ExifImageWidth"].toInt(), 64);
            EXPECT_EQ(tags["ExifImageHeight"].toInt(), 48);
        } else {
            EXPECT_FALSE(tags.contains("ExifImageWidth"));
            if (!tiffinfo.isEmpty()) {
                const QByteArray said = runTool(tiffinfo, {exported});
                EXPECT_FALSE(said.contains("Wrong data type")) << said.constData();
            }
        }
    }
    // Without colour management nothing names a colour space the file does not carry.
    const QString plain = temporaryOf(written(outputFormat_t::jpeg, "plain.jpg"));
    // The sRGB path is passed here as well, so the false before it must be what keeps the profile
    // out.
    ASSERT_TRUE(finishPreprocessedPhoto(daemon.get(), plain, samplePath(source), outputFormat_t::jpeg, 64, 48, 300,
                                        false, srgb, false));
    EXPECT_FALSE(exiftoolTags(plain).contains("ProfileDescription"));
}
