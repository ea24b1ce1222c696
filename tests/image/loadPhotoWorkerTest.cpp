#include "tests/image/photoLoadHarness.h"
#include "tests/support/codecTestTools.h"

#include "engine/core/processGlobals.h"
#include "engine/image/sessionFolder.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawArguments.h"
#include "engine/output/hdrImageFile.h"
#include "engine/output/tiffWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/mount.h>

#include <cerrno>
#include <cmath>
#include <cstring>

// The photo loader: decoding by kind, orientation, previews, temporary files, the HDR path and
// its failures, driven as the main window drives it (probe, then one loader thread per photo, wired
// as the program wires its workers).
namespace
{

/// The file as the toolkit shows it upright, as 16-bit RGB (each byte x 257).
std::vector<uint16_t> uprightReference(const QString &path, int *w, int *h)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB888);
    *w = image.width();
    *h = image.height();
    std::vector<uint16_t> out(size_t(*w) * size_t(*h) * 3);
    for (int y = 0; y < *h; ++y) {
        const uchar *line = image.constScanLine(y);
        for (int i = 0; i < *w * 3; ++i)
            out[size_t(y) * size_t(*w) * 3 + i] = uint16_t(line[i] * 257);
    }
    return out;
}

/// Box mean of 16-bit RGB by factor, the preview's reduction written out plainly.
uint16_t boxMean(const std::vector<uint16_t> &image, int w, int h, int factor, int px, int py, int c)
{
    uint64_t sum = 0;
    int n = 0;
    for (int y = py * factor; y < std::min(h, (py + 1) * factor); ++y)
        for (int x = px * factor; x < std::min(w, (px + 1) * factor); ++x, ++n)
            sum += image[(size_t(y) * w + x) * 3 + c];
    return uint16_t(sum / uint64_t(n));
}

} // namespace

class loadPhotoWorkerTest : public photoLoadTest
{
};

TEST_F(loadPhotoWorkerTest, StripCounts)
{
    struct row_t {
        int64_t w, h;
        bool grey;
        int strips;
    } rows[] = {{6000, 4000, false, 1}, {9000, 6778, false, 3}, {6000, 5001, false, 2}, {9000, 6778, true, 1}};
    for (const row_t &r : rows)
        EXPECT_EQ(loadPhotoWorker::stripCount(r.w, r.h, r.grey), r.strips) << r.w << "x" << r.h;
}

TEST_F(loadPhotoWorkerTest, RealBracketLoadsInParallel)
{
    const QString folder = "brackets/frobisher_window_canon_5d2/";
    REQUIRE_SAMPLE(folder + "IMG_2600.jpg");
    const char *names[] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (const char *name : names)
        ASSERT_EQ(probe(samplePath(folder + name)), 0);
    const int64_t progressBefore = progressCounter;
    const std::vector<loadOutcome_t> outcomes = loadPending();
    ASSERT_EQ(outcomes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomes[i].status, 0);
        EXPECT_EQ(outcomes[i].finishedCalls, 1);
        EXPECT_EQ(outcomes[i].workerId, int(i));
        EXPECT_TRUE(outcomes[i].message.isEmpty());
        EXPECT_EQ(outcomes[i].orientationCode, -1);
        imageInfo_t *photo = project->photos[int(i)];
        int w = 0, h = 0;
        const std::vector<uint16_t> reference = uprightReference(samplePath(folder + names[i]), &w, &h);
        const std::vector<uint16_t> stored = slot0(photo, 640, 426);
        ASSERT_EQ(stored, reference) << names[i];
        // EXIF read with the pixels; the preview is the box mean at the project's divisor.
        EXPECT_NEAR(photo->exif.fNumber, 8.0f, 0.01f);
        const int d = project->previewDivisor;
        for (int py = 0; py < project->previewHeight; py += 17)
            for (int px = 0; px < project->previewWidth; px += 13)
                ASSERT_EQ(photo->preview[(size_t(py) * project->previewWidth + px) * 3 + 1],
                          boxMean(reference, 640, 426, d, px, py, 1));
        ASSERT_TRUE(photo->weightTable);
        for (const mallocBlock_t<double> &histogram : photo->histograms)
            ASSERT_TRUE(histogram);
    }
    // Each photo: its rows as the decoder reads them, then twice its width and height twice over.
    EXPECT_EQ(progressCounter - progressBefore, 3 * (426 + 2 * 2 * (640 + 426)));
}

TEST_F(loadPhotoWorkerTest, PhotosNamedBeforeLoadingHaveTheWindowsQuestionsReadAhead)
{
    const QString folder = "brackets/frobisher_window_canon_5d2/";
    REQUIRE_SAMPLE(folder + "IMG_2600.jpg");
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    makeProject();
    ASSERT_TRUE(project->exiftool);
    const QStringList photos{samplePath(folder + "IMG_2600.jpg"), samplePath(folder + "IMG_2602.jpg")};
    const QString png = root + "/gradient.png";
    ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(png));
    // Only JPEG files are read ahead: not a PNG, not a file that is not there.
    project->readMetadataAheadOf(QStringList{png, root + "/missing.jpg"} + photos);
    project->waitForMetadataAhead();
    // The reads wait for the start-up watchdog, which the window's construction lets go once
    // ExifTool has answered its version.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            project->exiftool->endWatchdogIfAnswered();
            return !project->exiftool->version.isEmpty();
        },
        20000));
    EXPECT_NE(project->exiftool->version, "?");
    project->exiftool->waitForReadAhead();
    EXPECT_EQ(project->exiftool->readAheadKept(), 4) << "the EXIF completion and the lens of each photo";

    for (const QString &path : photos)
        ASSERT_EQ(probe(path), 0);
    for (const loadOutcome_t &o : loadPending())
        ASSERT_EQ(o.status, 0);
    // What the window asks once a photo has loaded, and what the HDR dialog asks of its lens, take
    // the replies read ahead: none is left, so none was asked a second time.
    for (int n = 0; n < project->photos.size(); ++n) {
        imageInfo_t *photo = project->photos[n];
        EXPECT_TRUE(
            completeExifWithExiftool(project->exiftool, project->metadataSourcePath(n), photo->kind, photo->exif));
        EXPECT_EQ(photo->exif.iso, 100);
        QString camera, lens;
        double focal = 0, aperture = 0;
        EXPECT_TRUE(
            project->exiftool->detectCameraAndLens(project->metadataSourcePath(n), camera, lens, focal, aperture));
        EXPECT_EQ(camera, "EOS 5D Mark II");
        EXPECT_DOUBLE_EQ(focal, 16.0);
    }
    EXPECT_EQ(project->exiftool->readAheadKept(), 0);
}

TEST_F(loadPhotoWorkerTest, OrientationSixIsTurnedClockwise)
{
    const QString sample = "exif/orientation_6_rotate90cw.jpg";
    REQUIRE_SAMPLE(sample);
    // With the flag: turned into slot 0 and the preview; without it: as stored.
    ASSERT_EQ(probe(samplePath(sample), true), 0);
    ASSERT_EQ(probe(samplePath(sample), false), 0);
    const std::vector<loadOutcome_t> outcomes = loadPending();
    ASSERT_EQ(outcomes[0].status, 0);
    EXPECT_EQ(outcomes[0].orientationCode, 2);
    EXPECT_EQ(outcomes[0].loadedWidth, 600);
    EXPECT_EQ(outcomes[0].loadedHeight, 450);
    EXPECT_EQ(outcomes[1].orientationCode, -1);
    EXPECT_EQ(outcomes[1].loadedWidth, 450);

    int w = 0, h = 0;
    const std::vector<uint16_t> upright = uprightReference(samplePath(sample), &w, &h);
    ASSERT_EQ(w, 600);
    ASSERT_EQ(h, 450);
    EXPECT_EQ(slot0(project->photos[0], 600, 450), upright);
    // The preview is the turned image's, at the project's (now turned) preview size.
    EXPECT_EQ(project->previewWidth, (600 - 1) / project->previewDivisor + 1);
    EXPECT_EQ(project->previewHeight, (450 - 1) / project->previewDivisor + 1);
    const int d = project->previewDivisor;
    const uint16_t *preview = project->photos[0]->preview.get();
    for (int py = 0; py < project->previewHeight; py += 11)
        for (int px = 0; px < project->previewWidth; px += 7)
            ASSERT_EQ(preview[(size_t(py) * project->previewWidth + px) * 3], boxMean(upright, 600, 450, d, px, py, 0));
}

TEST_F(loadPhotoWorkerTest, HalfTurnedJpegHasItsTurnedImagePreviewAndFile)
{
    // Orientation 3: the rows of the turned image are finished from the bottom up while decoding.
    const QString sample = "exif/orientation_3_rotate180.jpg";
    REQUIRE_SAMPLE(sample);
    ASSERT_EQ(probe(samplePath(sample), true), 0);
    const std::vector<loadOutcome_t> outcomes = loadPending();
    ASSERT_EQ(outcomes[0].status, 0);
    EXPECT_EQ(outcomes[0].orientationCode, 1);
    int w = 0, h = 0;
    const std::vector<uint16_t> upright = uprightReference(samplePath(sample), &w, &h);
    ASSERT_EQ(outcomes[0].loadedWidth, w);
    ASSERT_EQ(outcomes[0].loadedHeight, h);
    EXPECT_EQ(slot0(project->photos[0], w, h), upright);
    const int d = project->previewDivisor;
    const uint16_t *preview = project->photos[0]->preview.get();
    for (int py = 0; py < project->previewHeight; ++py)
        for (int px = 0; px < project->previewWidth; ++px)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(preview[(size_t(py) * project->previewWidth + px) * 3 + c],
                          boxMean(upright, w, h, d, px, py, c));
}

TEST_F(loadPhotoWorkerTest, SixteenBitTiffKeepsEverySample)
{
    const int w = 97, h = 61;
    std::vector<uint16_t> pattern(size_t(w) * h * 3);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint16_t((i * 2654435761u) >> 7);
    const QString path = root + "/sixteen.tif";
    ASSERT_TRUE(writeTiff16(path, w, h, 3, pattern.data()));
    ASSERT_EQ(probe(path), 0);
    EXPECT_EQ(pending.back()->bytesPerSample, 2);
    ASSERT_EQ(loadPending()[0].status, 0);
    EXPECT_EQ(slot0(project->photos[0], w, h), pattern);
}

TEST_F(loadPhotoWorkerTest, RawHeicAndJpegXl)
{
    struct row_t {
        const char *sample;
        int kind;
    } rows[] = {{"raw/nikon_d1.nef", kindRaw},
                {"formats/iphone11promax_IMG_5195.HEIC", kindHeif},
                {"formats/imageio_chelsea.jxl", kindJpegXl}};
    // A missing sample leaves its row out; the others are still read, and the test then counts as
    // skipped with the reason.
    QStringList missing;
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.sample);
        if (!QFile::exists(samplePath(row.sample))) {
            missing << samplePath(row.sample);
            continue;
        }
        for (imageInfo_t *photo : pending)
            discard(photo);
        pending.clear();
        project.reset();
        newAdd();
        ASSERT_EQ(probe(samplePath(row.sample)), 0);
        imageInfo_t *photo = pending.back();
        EXPECT_EQ(photo->kind, row.kind);
        if (row.kind == kindRaw)
            photo->rawArguments = rawArguments(rawArgumentOptions_t(), 0, false, false) << photo->path;
        const std::vector<loadOutcome_t> outcomes = loadPending();
        ASSERT_EQ(outcomes[0].status, 0) << outcomes[0].message.toStdString();
        const int w = project->width, h = project->height;
        const std::vector<uint16_t> stored = slot0(project->photos[0], w, h);
        ASSERT_FALSE(stored.empty());
        // A real picture: many distinct levels in each channel, neither black nor white.
        for (int c = 0; c < 3; ++c) {
            std::vector<bool> seen(65536, false);
            double sum = 0;
            int distinct = 0;
            for (size_t i = c; i < stored.size(); i += 3) {
                distinct += !seen[stored[i]];
                seen[stored[i]] = true;
                sum += stored[i];
            }
            const double mean = sum / (double(w) * h);
            EXPECT_GT(distinct, 100) << "channel " << c;
            EXPECT_GT(mean, 2000.0);
            EXPECT_LT(mean, 60000.0);
        }
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "sample files not present: " << missing.join(", ").toStdString();
}

TEST_F(loadPhotoWorkerTest, JpegXlMatchesTheReferenceDecoder)
{
    const QString sample = "formats/imageio_chelsea.jxl";
    REQUIRE_SAMPLE(sample);
    const QString djxl = QStandardPaths::findExecutable("djxl");
    if (djxl.isEmpty())
        GTEST_SKIP() << "djxl (libjxl-tools) is not installed";
    const QString png = root + "/chelsea.png";
    ASSERT_EQ(QProcess::execute(djxl, {samplePath(sample), png}), 0);
    QImage reference(png);
    ASSERT_FALSE(reference.isNull());
    reference = reference.convertToFormat(QImage::Format_RGBX64);
    ASSERT_EQ(probe(samplePath(sample)), 0);
    ASSERT_EQ(loadPending()[0].status, 0);
    const int w = reference.width(), h = reference.height();
    const std::vector<uint16_t> stored = slot0(project->photos[0], w, h);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        const QRgba64 *line = reinterpret_cast<const QRgba64 *>(reference.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint16_t *p = &stored[(size_t(y) * w + x) * 3];
            worst = std::max({worst, std::abs(p[0] - line[x].red()), std::abs(p[1] - line[x].green()),
                              std::abs(p[2] - line[x].blue())});
        }
    }
    EXPECT_LE(worst, 257);
}

// The profile a decoder read is copied for the colour management; a copy that cannot be written
// leaves the photo in sRGB, and the load says so instead of going on as if it had worked.
TEST_F(loadPhotoWorkerTest, AProfileCopyThatCannotBeWrittenIsAWarningAndThePhotoStillLoads)
{
    const QString sample = "formats/imageio_chelsea.jxl";
    REQUIRE_SAMPLE(sample);
    const struct {
        const char *name;
        QString copy;
        bool written;
    } cases[] = {{"a writable copy", root + "/profile.icc", true},
                 {"a copy into a missing folder", root + "/no such folder/profile.icc", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = root + "/" + QString(c.name).replace(' ', '_') + ".jxl";
        ASSERT_TRUE(QFile::copy(samplePath(sample), photo));
        newAdd();
        ASSERT_EQ(probe(photo), 0);
        ASSERT_FALSE(pending.empty());
        pending.back()->inputProfilePath = c.copy;
        const loadOutcome_t outcome = loadPending().back();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(QFileInfo(c.copy).size() > 0, c.written);
        EXPECT_EQ(outcome.message.contains("Assuming sRGB"), !c.written) << outcome.message.toStdString();
    }
}

TEST_F(loadPhotoWorkerTest, HalfSizeJpeg2000WithAnOddOriginMatchesTheReferenceDecoder)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    QString j2k;
    QImage expected;
    ASSERT_TRUE(makeOddOriginJpeg2000(root, j2k, expected));
    ASSERT_EQ(expected.size(), QSize(50, 40));

    ASSERT_EQ(probe(j2k, false, 2), 0);
    ASSERT_EQ(project->probedWidth, expected.width());
    ASSERT_EQ(project->probedHeight, expected.height());
    ASSERT_EQ(loadPending()[0].status, 0);
    const int w = expected.width(), h = expected.height();
    const std::vector<uint16_t> stored = slot0(project->photos[0], w, h);
    ASSERT_FALSE(stored.empty());
    for (int y = 0; y < h; ++y) {
        const uchar *line = expected.constScanLine(y);
        for (int i = 0; i < w * 3; ++i)
            ASSERT_EQ(stored[size_t(y) * size_t(w) * 3 + i], line[i] * 256) << "row " << y << " sample " << i;
    }
}

TEST_F(loadPhotoWorkerTest, HdrFilesGoThroughTheHdrPath)
{
    // A missing sample leaves its file out; the test then counts as skipped with the reason.
    QStringList missing;
    for (const char *sample : {"hdr/openexr_Desk_half_piz.exr", "hdr/vips_sample_rle.hdr"}) {
        SCOPED_TRACE(sample);
        if (!QFile::exists(samplePath(sample))) {
            missing << samplePath(sample);
            continue;
        }
        project.reset();
        newAdd();
        ASSERT_EQ(probe(samplePath(sample), true), 0);
        ASSERT_TRUE(pending.back()->isHdr);
        const std::vector<loadOutcome_t> outcomes = loadPending([](loadPhotoWorker &worker) {
            worker.noiseFilter = true;
            worker.panoramaMode = true;
        });
        ASSERT_EQ(outcomes[0].status, 0);
        // Never turned; hdrImage normalised to 0..1; the preview is 2 x the box mean of hdrImage.
        EXPECT_EQ(outcomes[0].orientationCode, -1);
        EXPECT_TRUE(project->panoramaMode);
        // The noise filter's threshold and softness as it applied them go back to the window.
        EXPECT_GT(outcomes[0].hdrResult[0], 0.0);
        EXPECT_LT(outcomes[0].hdrResult[0], 0.01);
        EXPECT_GT(outcomes[0].hdrResult[1], 0.0);
        EXPECT_LE(outcomes[0].hdrResult[1], 1.0);
        EXPECT_GT(project->tm.hdrMedian, 0.0);
        const int w = project->width, h = project->height, d = project->previewDivisor;
        const float *hdr = project->hdr.hdrImage.levels[0].fData;
        float high = 0;
        for (int64_t i = 0; i < int64_t(w) * h * 3; ++i) {
            ASSERT_TRUE(std::isfinite(hdr[i]));
            ASSERT_GE(hdr[i], 0.0f);
            high = std::max(high, hdr[i]);
        }
        EXPECT_LE(high, 1.0f + 1e-5f);
        const uint16_t *preview = project->photos[0]->preview.get();
        for (int py = 0; py < project->previewHeight; py += 9)
            for (int px = 0; px < project->previewWidth; px += 5) {
                double sum = 0;
                int n = 0;
                for (int y = py * d; y < std::min(h, (py + 1) * d); ++y)
                    for (int x = px * d; x < std::min(w, (px + 1) * d); ++x, ++n)
                        sum += hdr[(size_t(y) * w + x) * 3 + 1];
                const double expected = std::min(65535.0, 2.0 * sum / n * 65535.0);
                ASSERT_NEAR(preview[(size_t(py) * project->previewWidth + px) * 3 + 1], expected, 1.0);
            }
        // The full image of an HDR file stays in hdrImage, not in a temporary file.
        EXPECT_EQ(project->photos[0]->tempFiles[0], nullptr);
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "sample files not present: " << missing.join(", ").toStdString();
}

TEST_F(loadPhotoWorkerTest, HdrFileOfAnHdrInputIsWrittenBeforeTheFilter)
{
    const QString sample = "hdr/vips_sample_rle.hdr";
    REQUIRE_SAMPLE(sample);
    store->savingResult.hdrNormalize = false;
    makeProject();
    project->run.quietMessages = true;
    QDir().mkpath(root + "/out");
    ASSERT_EQ(probe(samplePath(sample)), 0);
    bool written = false;
    processingProject *p = project.get();
    const QString target = root + "/out/task.hdr";
    ASSERT_EQ(loadPending([&](loadPhotoWorker &w) {
                  w.noiseFilter = true;
                  // The run's writer, as the road hands it an HDR image it takes in.
                  w.writeHdrFile = [&written, p, target](double lo, double hi) {
                      const double none[8] = {};
                      written = saveHdrImageFile(p, target, nullptr, none, lo, hi, nullptr);
                  };
              })[0]
                  .status,
              0);
    EXPECT_TRUE(written);
    ASSERT_TRUE(QFile::exists(root + "/out/task.hdr"));
    // The copy holds the file's own values, not the normalised and filtered ones.
    imageLoader loader;
    int w = 0, h = 0;
    double primaries[8];
    bool has = false;
    ASSERT_TRUE(loader.getRadianceRGBEinfo(root + "/out/task.hdr", &w, &h, primaries, &has));
    std::vector<float> copy(size_t(w) * h * 3), original(size_t(w) * h * 3);
    float lo, hi, lo2, hi2;
    ASSERT_TRUE(loader.loadRadianceRGBE(root + "/out/task.hdr", w, h, copy.data(), &lo, &hi));
    ASSERT_TRUE(loader.loadRadianceRGBE(samplePath(sample), w, h, original.data(), &lo2, &hi2));
    for (size_t i = 0; i < copy.size(); ++i)
        ASSERT_NEAR(copy[i], original[i], original[i] * 0.01 + 1e-6) << i;
}

TEST_F(loadPhotoWorkerTest, UnsupportedAndBrokenFilesFailAndTheOthersLoad)
{
    const QString good = "brackets/frobisher_window_canon_5d2/IMG_2600.jpg";
    REQUIRE_SAMPLE(good);
    REQUIRE_SAMPLE("formats/vips_sample_16bit.png");
    // A JPEG cut short after its headers, and garbage behind a JPEG signature.
    QFile source(samplePath(good));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QFile cut(root + "/cut.jpg");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(700));
    cut.close();
    QFile garbage(root + "/garbage.jpg");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("\xff\xd8\xff\xe0") + QByteArray(5000, '\x17'));
    garbage.close();

    ASSERT_EQ(probe(samplePath(good)), 0);
    EXPECT_EQ(probe(root + "/garbage.jpg"), 1);
    const int cutProbe = probe(root + "/cut.jpg");
    EXPECT_TRUE(cutProbe == 0 || cutProbe == 1) << cutProbe;
    ASSERT_EQ(probe(samplePath("brackets/frobisher_window_canon_5d2/IMG_2601.jpg")), 0);
    const std::vector<loadOutcome_t> outcomes = loadPending();
    EXPECT_EQ(outcomes.front().status, 0);
    EXPECT_EQ(outcomes.back().status, 0);
    EXPECT_EQ(project->photos.size(), 2);

    // A 16-bit PNG is not one of the toolkit formats the loader copies.
    project.reset();
    newAdd();
    debugLogCapture log;
    ASSERT_EQ(probe(samplePath("formats/vips_sample_16bit.png")), 0);
    const std::vector<loadOutcome_t> png = loadPending();
    EXPECT_EQ(png[0].status, 2);
    // The decoder's reason says what the file is, not that it is damaged.
    EXPECT_EQ(png[0].message, "unsupported image format: PNG with 16 bits per channel");
    EXPECT_TRUE(log.text().contains("UNSUPPORTED IMAGE DATA FORMAT = ")) << log.text().toStdString();
    EXPECT_TRUE(project->photos.isEmpty());
}

TEST_F(loadPhotoWorkerTest, LargeImagesAreReadInPieces)
{
    // 6000 x 5001 is just over 30 megapixels. A full-size JPEG is decoded a few rows at a time
    // straight into the buffer; the toolkit reads a BMP of that size in two strips, the second one
    // row longer. Both give the whole-image read of the toolkit.
    const int w = 6000, h = 5001;
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgb((x / 8) & 255, (y / 8) & 255, ((x + y) / 16) & 255);
        }
        ASSERT_TRUE(image.save(root + "/large.jpg", "jpg", 90));
        ASSERT_TRUE(image.save(root + "/large.bmp", "bmp"));
    }
    for (const char *name : {"large.jpg", "large.bmp"}) {
        SCOPED_TRACE(name);
        const bool toolkit = QString(name).endsWith(".bmp");
        newAdd();
        debugLogCapture log;
        ASSERT_EQ(probe(root + "/" + name), 0);
        ASSERT_EQ(loadPending()[0].status, 0);
        EXPECT_EQ(log.text().contains(", 0/2\n"), toolkit);
        EXPECT_EQ(log.text().contains(", 1/2\n"), toolkit);
        EXPECT_FALSE(log.text().contains(", 0/1\n"));
        int rw = 0, rh = 0;
        const std::vector<uint16_t> reference = uprightReference(root + "/" + name, &rw, &rh);
        ASSERT_EQ(slot0(project->photos[0], w, h), reference);
        const int d = project->previewDivisor;
        const uint16_t *preview = project->photos[0]->preview.get();
        for (int py = 0; py < project->previewHeight; py += 13)
            for (int px = 0; px < project->previewWidth; px += 17)
                ASSERT_EQ(preview[(size_t(py) * project->previewWidth + px) * 3 + 2],
                          boxMean(reference, w, h, d, px, py, 2));
        project->removePhoto(uint32_t(project->photos[0]->id));
    }
}

// Why a working copy could not be kept is told by the system's error at the failure, not by the
// room the volume has once the failed file is gone: no room names the folder full, a refused
// memory names the memory, anything else the folder as one that cannot be written.
TEST_F(loadPhotoWorkerTest, AFailedWorkingCopyIsNamedByTheErrorOfItsWrite)
{
    const QString photo = samplePath("brackets/frobisher_window_canon_5d2/IMG_2600.jpg");
    REQUIRE_SAMPLE("brackets/frobisher_window_canon_5d2/IMG_2600.jpg");
    const struct {
        int error;
        QString start;
    } cases[] = {
        {ENOSPC, "The scratch folder %1 is full ("},
        {EDQUOT, "The scratch folder %1 is full ("},
        {ENOMEM, "Not enough memory!"},
        {EIO, "The scratch folder %1 cannot be written."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        makeProject();
        newAdd();
        QString session = project->sessionPath;
        session.chop(1);
        const QString scratch = QDir::toNativeSeparators(QFileInfo(session).absolutePath());
        ASSERT_EQ(probe(photo), 0);
        setTempFileWriteFunction([&c](QIODevice *, const char *, int64_t) -> int64_t {
            errno = c.error;
            return -1;
        });
        const std::vector<loadOutcome_t> outcomes = loadPending();
        setTempFileWriteFunction(nullptr);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].status, 1);
        EXPECT_TRUE(outcomes[0].message.startsWith(c.start.contains("%1") ? c.start.arg(scratch) : c.start))
            << outcomes[0].message.toStdString();
        EXPECT_TRUE(project->photos.isEmpty());
        project.reset();
    }
}

TEST_F(loadPhotoWorkerTest, FullScratchDiskKeepsWhatIsLoaded)
{
    const QString folder = "brackets/frobisher_window_canon_5d2/";
    REQUIRE_SAMPLE(folder + "IMG_2600.jpg");
    // A 2 MB tmpfs holds one 640 x 426 photo (1.6 MB) but not two.
    const QString mountPoint = root + "/small";
    QDir().mkpath(mountPoint);
    if (mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs the right to mount)";
    struct unmount_t {
        QByteArray path;
        ~unmount_t() { umount2(path.constData(), MNT_DETACH); }
    } unmountAtEnd{mountPoint.toLocal8Bit()};
    store->scratchpad.pathCurrent = mountPoint;
    makeProject();
    ASSERT_EQ(probe(samplePath(folder + "IMG_2600.jpg")), 0);
    ASSERT_EQ(loadPending()[0].status, 0);
    int w = 0, h = 0;
    const std::vector<uint16_t> first = uprightReference(samplePath(folder + "IMG_2600.jpg"), &w, &h);

    newAdd();
    ASSERT_EQ(probe(samplePath(folder + "IMG_2601.jpg")), 0);
    const std::vector<loadOutcome_t> outcomes = loadPending();
    EXPECT_EQ(outcomes[0].status, 1);
    // The photo read well: the message names the scratch folder as the cause, and why.
    EXPECT_TRUE(
        outcomes[0].message.startsWith("The scratch folder " + QDir::toNativeSeparators(mountPoint) + " is full"))
        << outcomes[0].message.toStdString();
    EXPECT_TRUE(outcomes[0].message.contains("1.6 MB needed")) << outcomes[0].message.toStdString();
    ASSERT_EQ(project->photos.size(), 1);
    EXPECT_EQ(slot0(project->photos[0], w, h), first);
    project.reset();
}
