// A batch task on its own road, started as the batch runner starts it: the run's choices with the
// task, its destination and output settings in the job, the runner waiting for the task's end. The
// merge follows the task's values and writes the task's HDR file, which matches what the interactive
// road writes for the same photos and settings; the result is saved as the task asks; and every
// task that fails still ends, once, as failed.
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/colorManagement.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/input/imageLoader.h"
#include "engine/lens/lensfunDb.h"
#include "engine/road/roadSettings.h"
#include "engine/tonemap/toneMappingPass.h"
#include "gui/batch/batch.h"
#include "gui/batch/batchTaskRoad.h"
#include "gui/core/startup.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/support/eventWait.h"
#include "tests/support/readOnlyFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const char *bracket[] = {"brackets/frobisher_window_canon_5d2/IMG_2600.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2601.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2602.jpg"};

QStringList bracketPaths()
{
    QStringList paths;
    for (const char *s : bracket)
        paths << samplePath(s);
    return paths;
}

/// The first luminance quantisation value of a JPEG file (its DC step), -1 without a table.
int firstQuantValue(const QByteArray &jpeg)
{
    for (int i = 2; i + 5 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == 0xDB)
            return uchar(jpeg[i + 5]);
    return -1;
}

/// The IJG quality scaling of the standard luminance DC step 16.
int ijgDcStep(int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((16 * scale + 50) / 100, 1, 255);
}

/// Keeps a picture of the widget for a look when LUMETRA_KEEP_PICTURES names a folder.
void keep(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!folder.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

/// The description of an ICC profile file, empty when it does not open.
QString profileFileDescription(const QString &path)
{
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.toLocal8Bit().constData(), "r");
    if (!profile)
        return QString();
    const QString text = profileDescription(profile, nullptr);
    cmsCloseProfile(profile);
    return text;
}

/// Tags of a file as ExifTool reads them (numbers as numbers).
QJsonObject exiftoolTags(const QString &path)
{
    QProcess process;
    process.start("exiftool", {"-j", "-n", "-ImageWidth", "-ImageHeight", "-BitsPerSample", "-Compression",
                               "-XResolution", "-Model", path});
    if (!process.waitForFinished(60000))
        return {};
    const QJsonArray list = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

} // namespace

class batchSteps : public mainWindowFixture
{
  protected:
    void SetUp() override
    {
        mainWindowFixture::SetUp();
        store->colorManagement.enabled = false;
        projectComponents().showMessage = [this](int, const QString &text, const QString &) { messages << text; };
        answer = mbOk;
        answerMessageBoxes();
        // The interactive road's Generate HDR dialog, set by hand to the values under test and
        // started once; a batch dialog starts by itself.
        QObject::connect(&dialogDriver, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<generateHDR *>(QApplication::activeModalWidget());
            if (!dialog || !handSettings || dialog->worker || !dialog->progressBar->isHidden())
                return;
            handSettings(dialog);
            handSettings = nullptr;
            dialog->generateHDRslot();
        });
        dialogDriver.start(50);
    }

    void TearDown() override
    {
        dialogDriver.stop();
        road.reset();
        window.reset();
        batchRunning = false;
        mainWindowFixture::TearDown();
    }

    /// What the runner settles at a task's start: the run's record of the task with its HDR file,
    /// and the output settings, for an output base name in folder.
    void startTask(const QString &folder, const QString &name, int hdrFormat, outputFormat_t format)
    {
        QDir().mkpath(folder);
        run.batchTask = &task;
        run.batchHdrFormat = hdrFormat;
        run.batchOutputFolder = folder;
        run.batchOutputPath = folder + "/" + name;
        output = batchResultTask_t();
        output.format = format;
        output.destinationFolder = folder;
        output.basePath = folder + "/" + name;
    }

    /// The task on its road with these photos, its job made as the runner makes it, waited for:
    /// -2 when it did not start, else 0 when it ended with its outputs written and 1 when it failed.
    /// A task that never ends fails the test after a few minutes instead of hanging it.
    int runTask(mainWindow *w, const QStringList &photos)
    {
        batch *b = w->batchWindowMade();
        b->logLines.clear();
        batchTaskJob_t job = batchTaskJobOf(task, photos, run, output, store.get());
        // The default preset, as the window holds it after its start.
        job.settingsFiles = QStringList{store->misc.defaultToneMappingSettings};
        job.suffixes = QStringList{QString()};
        road = std::make_unique<batchTaskRoad>(b, job);
        ends = 0;
        heard = -1;
        QObject::connect(road.get(), &batchTaskRoad::finished, [this](bool ok) {
            heard = ok ? 0 : 1;
            ++ends;
        });
        batchRunning = true;
        if (!road->start()) {
            batchRunning = false;
            return -2;
        }
        const bool ended = waitUntil([this] { return ends > 0; });
        batchRunning = false;
        EXPECT_TRUE(ended) << "the task never ended";
        // A late second end would have been heard while the runner went on.
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, ended ? 1 : 0) << "a task ends once";
        return ended ? heard : 99;
    }

    /// The interactive road of the same photos: Generate HDR set by hand, run to the prepared
    /// preview.
    void runInteractive(mainWindow *w, const QStringList &paths, std::function<void(generateHDR *)> settings)
    {
        w->newProject(true, false, {});
        handSettings = std::move(settings);
        ASSERT_TRUE(w->addImages(paths));
        ASSERT_TRUE(waitUntil([w, this] {
            return !handSettings && !w->loadPhoto.photosLoading && !w->toneMapping.worker &&
                   !QApplication::activeModalWidget() && w->project->standing.tmPrepared();
        })) << "the interactive road did not reach the prepared preview";
    }

    bool logHas(mainWindow *w, const QString &text) const
    {
        for (const QString &line : w->batchWindowMade()->logLines)
            if (line.contains(text))
                return true;
        return false;
    }

    batchTaskItemSettings_t task;
    batchRunOptions_t run;    ///< the runner's record of the running task
    batchResultTask_t output; ///< the run's output settings with the task's names
    std::unique_ptr<batchTaskRoad> road;
    int ends = 0, heard = -1; ///< how often the task ended, and how it ended last
    QTimer dialogDriver;
    std::function<void(generateHDR *)> handSettings;
};

// The task's merge values reach the merge: the task asks for what the Generate HDR dialog's own
// (stored) values are not, and the merged image equals the interactive road's with those values set
// by hand; the True HDR file the task writes has the same bytes as the one "Save output HDR to file"
// writes.
TEST_F(batchSteps, taskValuesDriveTheMergeAndItsHdrFileMatchesTheInteractiveOne)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    struct row_t {
        const char *name;
        int method, selectivity;
        bool denoise;
        int strength;
        int hdrFormat; // the task's HDR file: 1 Radiance, compared with the interactive file
    };
    const row_t rows[] = {
        {"True HDR, selectivity none, noise filter off", 0, 0, false, 0, 1},
        {"Stack with the noise filter", 2, 2, true, 6, 1},
    };
    // The dialog's own values differ from every row's.
    store->generateHdr.method = 1;
    store->generateHdr.trueHdrSelectivity = 3;
    store->generateHdr.autoAlign = true;
    mainWindow *w = makeWindow();
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = root + "/out/" + QString::number(row.method);
        task = batchTaskItemSettings_t();
        task.AutoAlign = false;
        task.HdrMethod = row.method;
        task.TrueHDRselectivity = row.selectivity;
        task.Denoise = row.denoise;
        task.DenoiseStrength = row.strength;
        task.DenoiseSoftness = 3;
        task.DenoiseColors = 1;
        task.LocalContrastOptions_HaloReduction = 1;
        startTask(folder, "task", row.hdrFormat, outputFormat_t::jpeg);
        ASSERT_EQ(runTask(w, bracketPaths()), 0) << w->batchWindowMade()->logLines.join("\n").toStdString();
        const processingProject *p = road->taskProject();
        EXPECT_TRUE(p->standing.tmPrepared());
        EXPECT_TRUE(logHas(w, "HDR generation..."));
        EXPECT_FALSE(logHas(w, "Auto alignment..."));
        w->batchWindowMade()->pages->setCurrentIndex(w->batchWindowMade()->pages->count() - 1);
        keep(w->batchWindow, QString("batchLog-method%1.png").arg(row.method));
        const pyramidLevel_t &level = p->hdr.hdrImage.levels[0];
        const std::vector<float> batchPixels(level.fData, level.fData + int64_t(level.width) * level.height * 3);
        const QByteArray batchFile = readFile(folder + "/task.hdr");
        ASSERT_FALSE(batchFile.isEmpty());

        const QString handFile = folder + "/hand/by hand.hdr";
        QDir().mkpath(folder + "/hand");
        runInteractive(w, bracketPaths(), [row, handFile](generateHDR *d) {
            d->alignAutoCheck->setChecked(false);
            d->lensAutoCheck->setChecked(false);
            d->defringeCheck->setChecked(false);
            d->panoramaCheck->setChecked(false);
            d->options->methodCombo->setCurrentIndex(row.method);
            d->options->selectivity->selectivityCombo->setCurrentIndex(row.selectivity);
            d->options->selectivity->rejectBrightest->setValue(0);
            d->options->selectivity->rejectDarkest->setValue(0);
            d->options->smartMergeOptions->strength->setValue(0);
            d->options->deghost->setChecked(false);
            d->options->denoise->setChecked(row.denoise);
            d->options->denoise->strength->setValue(row.strength);
            d->options->denoise->softness->setValue(3);
            d->options->denoise->colors->setValue(1);
            d->options->saveHdr->setChecked(row.method == 0);
            d->options->savePath->setPath(handFile, true, true);
        });
        const pyramidLevel_t &hand = w->project->hdr.hdrImage.levels[0];
        ASSERT_EQ(int64_t(hand.width) * hand.height * 3, int64_t(batchPixels.size()));
        int64_t differing = 0;
        for (size_t i = 0; i < batchPixels.size(); ++i)
            differing += batchPixels[i] != hand.fData[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << "of " << batchPixels.size() << " samples";
        if (row.method == 0) {
            const QByteArray handBytes = readFile(handFile);
            EXPECT_EQ(handBytes.size(), batchFile.size());
            EXPECT_TRUE(handBytes == batchFile) << "the two HDR files differ";
        }
        w->newProject(true, false, {});
    }
}

// A single photo is enhanced: the task's HDR file holds the photo's own values (0..1), written
// before the task's noise filter changes the working image.
TEST_F(batchSteps, singlePhotoEnhancementWritesThePhotoAsTheTaskHdrFile)
{
    REQUIRE_SAMPLE(bracket[1]);
    mainWindow *w = makeWindow();
    const QString folder = root + "/single";
    task = batchTaskItemSettings_t();
    task.Denoise = true;
    task.DenoiseStrength = 8;
    startTask(folder, "one", 1, outputFormat_t::jpeg);
    ASSERT_EQ(runTask(w, {samplePath(bracket[1])}), 0)
        << messages.join("\n").toStdString() << w->batchWindowMade()->logLines.join("\n").toStdString();
    EXPECT_TRUE(road->taskProject()->standing.ldrEnhanced());
    EXPECT_TRUE(logHas(w, "LDR enhancement..."));

    QImage photo(samplePath(bracket[1]));
    photo = photo.convertToFormat(QImage::Format_RGB888);
    imageLoader loader;
    int width = 0, height = 0;
    double primaries[8];
    bool hasPrimaries = false;
    const QString file = folder + "/one.hdr";
    ASSERT_TRUE(loader.getRadianceRGBEinfo(file, &width, &height, primaries, &hasPrimaries));
    ASSERT_EQ(width, photo.width());
    ASSERT_EQ(height, photo.height());
    std::vector<float> pixels(size_t(width) * height * 3);
    float lo = 0, hi = 0;
    ASSERT_TRUE(loader.loadRadianceRGBE(file, width, height, pixels.data(), &lo, &hi));
    double worst = 0.0;
    for (int y = 0; y < height; ++y) {
        const uchar *line = photo.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const float *p = &pixels[(size_t(y) * width + x) * 3];
            const float top = std::max({p[0], p[1], p[2]});
            for (int c = 0; c < 3; ++c) {
                // RGBE keeps 8 bits of the largest channel; two decoders may differ by one level.
                const double error = std::abs(p[c] - line[3 * x + c] / 255.0) - top / 128.0;
                worst = std::max(worst, error);
            }
        }
    }
    EXPECT_LE(worst, 2.0 / 255.0);
}

// A task's own project hands the batch's choices to the work it is given: the batch's core count (a
// machine of 8 threads, 6 for the window and 3 for a batch as stored), no boxes, the task's
// local-contrast noise filter; its HDR file is written. The window's project keeps its own record.
TEST_F(batchSteps, aTaskProjectCarriesTheBatchChoicesWhileTheWindowKeepsItsOwn)
{
    REQUIRE_SAMPLE(bracket[1]);
    setIdealThreadCountFunction([] { return 8; });
    struct threadCountBack {
        ~threadCountBack() { setIdealThreadCountFunction({}); }
    } back;
    store->performance.coreCount = 6;
    store->performance.coreCountBatch = 3;
    mainWindow *w = makeWindow();
    const QString folder = root + "/record";
    task = batchTaskItemSettings_t();
    task.LocalContrastOptions_DenoiseStrength = 0.45;
    task.LocalContrastOptions_DenoiseSoftness = 0.7;
    startTask(folder, "record", 1, outputFormat_t::none);
    ASSERT_EQ(runTask(w, {samplePath(bracket[1])}), 0) << w->batchWindowMade()->logLines.join("\n").toStdString();

    const projectRun_t &taskRun = road->taskProject()->run;
    EXPECT_EQ(workerThreadCount(taskRun.threads), 3);
    // A band of tone mapping large enough for every thread keeps to the batch's count.
    EXPECT_EQ(toneMappingBandCount(int64_t(4000) * 3000, taskRun.threads), 3);
    EXPECT_TRUE(taskRun.quietMessages);
    EXPECT_TRUE(taskRun.ownLocalContrastNoise);
    EXPECT_EQ(taskRun.localContrastNoiseStrength, 0.45);
    EXPECT_EQ(taskRun.localContrastNoiseSoftness, 0.7);
    EXPECT_TRUE(QFileInfo::exists(folder + "/record.hdr"));

    const projectRun_t &own = w->project->run;
    EXPECT_EQ(workerThreadCount(own.threads), 6);
    EXPECT_EQ(toneMappingBandCount(int64_t(4000) * 3000, own.threads), 6);
    EXPECT_FALSE(own.quietMessages);
    EXPECT_FALSE(own.ownLocalContrastNoise);
}

// The result is saved in the task's format with its quality, bit depth, compression, resize and
// metadata choices (read back with ExifTool); "Do not save" ends the task with nothing written, and
// a task without tone-mapped output leaves the local-contrast planes unprepared.
TEST_F(batchSteps, resultSaveFollowsTheTaskOutputSettings)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    mainWindow *w = makeWindow();
    const QString folder = root + "/results";
    task = batchTaskItemSettings_t();

    const QString camera = exiftoolTags(samplePath(bracket[1])).value("Model").toString();
    ASSERT_FALSE(camera.isEmpty());
    struct row_t {
        const char *name;
        outputFormat_t format;
        int quality, tiffBits, tiffCompression;
        bool resize, exif;
        int dpi;
        const char *file;
        int width, height, bits, compression; // compression as ExifTool numbers it, 0 = not checked
    };
    const row_t rows[] = {
        {"JPEG 85, resized, EXIF", outputFormat_t::jpeg, 85, 8, 0, true, true, 150, "scene.jpg", 200, 133, 8, 0},
        {"JPEG 95 again: numbered, full size, no EXIF", outputFormat_t::jpeg, 95, 8, 0, false, false, 300,
         "scene_1.jpg", 640, 426, 8, 0},
        {"TIFF 16-bit Deflate, EXIF", outputFormat_t::tiff, 0, 16, 2, false, true, 240, "scene.tif", 640, 426, 16, 8},
        {"TIFF 8-bit uncompressed, resized", outputFormat_t::tiff, 0, 8, 0, true, false, 300, "scene_1.tif", 200, 133,
         8, 1},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        startTask(folder, "scene", -1, row.format);
        batchResultTask_t &t = output;
        t.encoder.jpegQuality = row.quality;
        t.encoder.tiffBits = row.tiffBits;
        t.encoder.tiffCompression = row.tiffCompression;
        t.resize = row.resize;
        t.longEdge = 200;
        t.transferExif = row.exif;
        t.dpi = row.dpi;
        ASSERT_EQ(runTask(w, bracketPaths()), 0) << w->batchWindowMade()->logLines.join("\n").toStdString();
        const QString path = folder + "/" + row.file;
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        const QJsonObject tags = exiftoolTags(path);
        EXPECT_EQ(tags.value("ImageWidth").toInt(), row.width);
        EXPECT_EQ(tags.value("ImageHeight").toInt(), row.height);
        EXPECT_TRUE(tags.value("BitsPerSample").toVariant().toString().startsWith(QString::number(row.bits)))
            << tags.value("BitsPerSample").toVariant().toString().toStdString();
        if (row.compression)
            EXPECT_EQ(tags.value("Compression").toInt(), row.compression);
        EXPECT_EQ(tags.value("Model").toString() == camera, row.exif);
        if (row.exif)
            EXPECT_EQ(tags.value("XResolution").toInt(), row.dpi);
        if (row.format == outputFormat_t::jpeg)
            EXPECT_EQ(firstQuantValue(readFile(path)), ijgDcStep(row.quality));
    }

    // A project file first, then the result: both under the next free number, one task.
    startTask(folder, "scene", -1, outputFormat_t::jpeg);
    output.projectOutput = 2;
    ASSERT_EQ(runTask(w, bracketPaths()), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + "/scene_2.lmpx"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/scene_2.jpg"));

    // "Do not save" and no HDR file: the task ends done, and nothing new is written.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    startTask(folder, "scene", -1, outputFormat_t::none);
    EXPECT_EQ(runTask(w, bracketPaths()), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);

    // Without a tone-mapped output the preparation is passed over.
    startTask(folder, "plain", 1, outputFormat_t::none);
    ASSERT_EQ(runTask(w, bracketPaths()), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + "/plain.hdr"));
    EXPECT_FALSE(road->taskProject()->standing.localContrastPrepared());
    EXPECT_FALSE(logHas(w, "Tone mapping..."));
}

// Every failing task ends once, as failed, so the runner goes on: photos that are missing or do not
// decode, a result or project that cannot be written.
TEST_F(batchSteps, everyFailingRoadEndsTheTask)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    mainWindow *w = makeWindow();
    task = batchTaskItemSettings_t();

    // A missing file.
    startTask(root + "/f0", "missing", -1, outputFormat_t::jpeg);
    EXPECT_NE(runTask(w, {root + "/nowhere.jpg"}), 0);
    EXPECT_TRUE(QDir(root + "/f0").entryList(QDir::Files).isEmpty());

    // A photo whose header reads but whose data do not decode.
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    const QString broken = root + "/broken.png";
    ASSERT_TRUE(picture.save(broken));
    QByteArray bytes = readFile(broken);
    const int idat = bytes.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    for (int i = idat + 4; i < bytes.size() - 12; ++i)
        bytes[i] = char(0x5A);
    writeFile(broken, bytes);
    startTask(root + "/f1", "broken", -1, outputFormat_t::jpeg);
    EXPECT_EQ(runTask(w, {broken}), 1);
    EXPECT_TRUE(logHas(w, "broken.png: the image data cannot be decoded"))
        << w->batchWindowMade()->logLines.join("\n").toStdString();
    EXPECT_TRUE(QDir(root + "/f1").entryList(QDir::Files).isEmpty());

    // A destination that cannot be written: the result save, and the project save before it.
    const QString locked = root + "/locked";
    startTask(locked, "locked", -1, outputFormat_t::jpeg);
    readOnlyFolder readOnly(locked);
    if (!readOnly.ready())
        GTEST_SKIP() << readOnly.why();
    EXPECT_EQ(runTask(w, bracketPaths()), 1);
    output.projectOutput = 2;
    EXPECT_EQ(runTask(w, bracketPaths()), 1);
    EXPECT_TRUE(logHas(w, "Failed to save project."));
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files).isEmpty());
}

// A batch task decodes its RAW photos and takes its HDR image with the batch window's load options,
// not with whatever the load-option dialogs showed last; each photo's input profile names the colour
// space its pixels arrive in.
TEST_F(batchSteps, rawAndHdrInputsTakeTheBatchLoadOptions)
{
    const char *raw = "raw/canon_powershot_g2_colorchecker.crw";
    const char *exr = "hdr/openexr_Desk_half_piz.exr";
    REQUIRE_SAMPLE(raw);
    REQUIRE_SAMPLE(exr);
    const QString profiles = QStringLiteral(LUMETRA_BINARY_DIR "/color profiles");
    if (!QFileInfo::exists(profiles + "/" + inputProfileFileName(2)))
        GTEST_SKIP() << "the built-in profiles are not built";
    setColorProfileFolder(profiles);
    store->colorManagement.enabled = true;
    // What the dialogs hold from their last interactive use: sRGB, no filtering, no panorama.
    store->loadRaw.colorSpace = 1;
    store->loadHdr.colorSpace = 1;
    store->loadHdr.noiseFilter = false;
    mainWindow *w = makeWindow();

    task = batchTaskItemSettings_t();
    startTask(root + "/raw", "raw", -1, outputFormat_t::none);
    run.batchRawColorSpace = 2;
    run.batchRawWhiteBalance = 1;
    run.batchRawNoiseFiltering = true;
    run.batchRawWavelet = 3;
    run.batchRawMedian = 2;
    // The photo is its own dark frame, so what loads is black; the flat frame cannot be read.
    run.batchDarkFrame = samplePath(raw);
    run.batchFlatFrame = root + "/no-such-flat.tif";
    EXPECT_NE(runTask(w, {samplePath(raw)}), -2);
    processingProject *p = road->taskProject();
    ASSERT_EQ(p->photos.size(), 1);
    const imageInfo_t *photo = p->photos.first();
    const QString arguments = photo->rawArguments.join(' ');
    for (const char *expected : {"-a ", "-n 105 -m 2 ", "-o 2 "})
        EXPECT_TRUE(arguments.contains(expected)) << expected << " in " << arguments.toStdString();
    EXPECT_EQ(profileFileDescription(photo->inputProfilePath),
              profileFileDescription(profiles + "/" + inputProfileFileName(2)));
    ASSERT_TRUE(photo->preview);
    const int64_t samples = int64_t(p->previewWidth) * p->previewHeight * 3;
    EXPECT_EQ(*std::max_element(photo->preview.get(), photo->preview.get() + samples), 0)
        << "the dark frame was not applied";
    EXPECT_TRUE(logHas(w, "Failed to assign the flat frame."));
    EXPECT_FALSE(logHas(w, "Failed to assign the dark frame."));
    run.batchDarkFrame.clear();
    run.batchFlatFrame.clear();

    task = batchTaskItemSettings_t();
    task.Denoise = true;
    task.DenoiseStrength = 5;
    task.DenoiseSoftness = 3;
    task.DenoiseColors = 4;
    task.PanoramaMode = true;
    startTask(root + "/hdr", "hdr", -1, outputFormat_t::none);
    run.batchHdrColorSpace = 6;
    EXPECT_NE(runTask(w, {samplePath(exr)}), -2);
    p = road->taskProject();
    ASSERT_EQ(p->photos.size(), 1);
    // The loader took the task's options, which no dialog carried.
    const hdrLoadSettings_t &taken = p->hdrLoad;
    EXPECT_TRUE(taken.noiseFilter);
    EXPECT_EQ(taken.noiseFilterStrength, 5);
    EXPECT_EQ(taken.noiseFilterSoftness, 3);
    EXPECT_EQ(taken.noiseFilterColors, 4);
    EXPECT_EQ(taken.colorSpace, 6);
    EXPECT_EQ(madeHdrLoadOptions(p), nullptr);
    EXPECT_TRUE(p->panoramaMode);
    EXPECT_EQ(profileFileDescription(p->photos.first()->inputProfilePath),
              profileFileDescription(profiles + "/" + inputProfileFileName(6)));
    setColorProfileFolder(QString());
}

// A task's lens step tells the batch log what it met: the step's line and the camera and lens it
// found, and a correction that cannot be made as a warning while the task goes on. The task's halo
// choice goes into its run's record, which its project file records; the stored option is the
// window's and stays as it was.
TEST_F(batchSteps, aTasksLensStepFollowsTheTaskAndTellsTheLog)
{
    const char *hall = "brackets/ghost_hall_canon_t2i/IMG_0959.JPG";
    REQUIRE_SAMPLE(hall);
    if (!QFileInfo::exists("/usr/share/lensfun/version_1"))
        GTEST_SKIP() << "Debian's Lensfun data are not installed";
    if (!savedComponents.makeExiftool)
        GTEST_SKIP() << "no ExifTool process is made here";
    // The real ExifTool process reads the camera and lens; the lenses are Debian's Lensfun data.
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    projectComponents().makeLensDatabase = [](const QString &, const QString &, bool *loaded) {
        return makeLensDatabase("/usr/share/lensfun/version_1", QString(), loaded);
    };
    projectComponents().deleteLensDatabase = deleteLensDatabase;
    store->localContrastOptions.haloReduction = false;
    mainWindow *w = makeWindow();

    for (const bool halo : {true, false}) {
        SCOPED_TRACE(halo);
        task = batchTaskItemSettings_t();
        task.AutoLensCorrection = true;
        task.AutoLensCorrectionMode = 3; // distortion alone
        task.LocalContrastOptions_HaloReduction = halo ? 1 : 0;
        startTask(root + (halo ? "/halo" : "/plain"), "hall", -1, outputFormat_t::none);
        ASSERT_EQ(runTask(w, {samplePath(hall)}), 0) << w->batchWindowMade()->logLines.join("\n").toStdString();
        const processingProject *p = road->taskProject();
        if (!p->exiftool || !p->exiftool->running)
            GTEST_SKIP() << "ExifTool is not available";
        EXPECT_TRUE(logHas(w, "Lens correction...")) << w->batchWindowMade()->logLines.join("\n").toStdString();
        EXPECT_TRUE(logHas(w, "- Detected camera and lens: Canon EOS REBEL T2i"))
            << w->batchWindowMade()->logLines.join("\n").toStdString();
        EXPECT_EQ(p->lensCorrectionMode, 3);
        EXPECT_EQ(p->run.haloReduction, halo);
        EXPECT_FALSE(store->localContrastOptions.haloReduction);
    }

    // A photo without camera data cannot be corrected: the log warns, and the task goes on.
    QImage plain(96, 64, QImage::Format_RGB888);
    plain.fill(QColor(90, 120, 150));
    const QString plainPath = root + "/plain.png";
    ASSERT_TRUE(plain.save(plainPath));
    task = batchTaskItemSettings_t();
    task.AutoLensCorrection = true;
    startTask(root + "/unknown", "plain", -1, outputFormat_t::none);
    ASSERT_EQ(runTask(w, {plainPath}), 0) << w->batchWindowMade()->logLines.join("\n").toStdString();
    const QStringList lines = w->batchWindowMade()->logLines;
    const auto warned = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains("- Camera and lens models cannot be determined.");
    });
    ASSERT_NE(warned, lines.end()) << lines.join("\n").toStdString();
    EXPECT_TRUE(warned->contains("#b0b060")) << "told as a warning: " << warned->toStdString();
    EXPECT_EQ(road->taskProject()->lensCorrectionMode, 0);
    EXPECT_TRUE(road->taskProject()->standing.ldrEnhanced());
}
