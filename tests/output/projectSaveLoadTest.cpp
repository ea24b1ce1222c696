/*
 * Checks that a job saved by saveProjectWorker comes back the same when loaded, and that failed,
 * killed, waiting and aborted runs end in a known state. The round-trip tests fill one project,
 * write it with saveJob, read it into a second, empty project with loadJob and compare the result
 * with arrays kept in memory. Photo samples are compared after masked(), because the saver drops
 * their low bits. A save uses up the carrier file in the session folder, so placeCarrier has to
 * run before each save that is to contain one. The later tests drive loadProjectWorker directly,
 * through its two atomic flags and wake().
 */
#include "tests/output/projectJob.h"

#include "engine/core/processGlobals.h"
#include "engine/platform/wideFile.h"
#include "tests/support/eventWait.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class projectSaveLoadTest : public projectFixture
{
  protected:
    // The caller owns this project, and it is destroyed when the caller's scope ends. It starts
    // without photos or a size; loadJob supplies both.
    std::unique_ptr<processingProject> makeSecondProject() { return std::make_unique<processingProject>(); }
};

/// What a headless load gives back: the checked header and the photos as stored.
struct loadedJob_t {
    // Filled first, because the later stages take their offsets, sizes and names from it. The
    // worker also gets a pointer to it, so it must outlive the worker's run.
    project_header_ver_5_t header{};
    // In the order of projectPhotoDescriptors, three 16-bit samples per pixel.
    std::vector<std::vector<uint16_t>> photos;
    // Parallel to photos; an entry is empty when that photo was stored without a carrier.
    std::vector<QByteArray> carriers;
};

/// Loads a project file into the empty project q the way the load stages do: header, photos
/// (through their descriptors, into slot-0 files), worker (ghost mask, HDR), layers, settings,
/// ghost-mask identifiers. Returns false at the first failing stage.
bool loadJob(const QString &path, processingProject *q, loadedJob_t &out, projectJobOptions_t *options)
{
    FILE *file = platformOpenFile(path, "rb");
    if (!file || readProjectHeader(file, out.header) != projectHeaderRead) {
        closeProjectFile(file);
        return false;
    }
    const project_header_ver_5_t &h = out.header;
    // The size has to be set first: the two pyramid calls take no arguments and can only get it
    // from the project.
    q->width = q->loadedWidth = h.width;
    q->height = q->loadedHeight = h.height;
    if (!q->makeProjectPyramids() || !q->makePreviewPyramid()) {
        closeProjectFile(file);
        return false;
    }
    // Ids count the loaded photos from 0, while d.index picks the photo's entry in the header
    // arrays. The two are kept apart, so nothing here relies on their being equal.
    int id = 0;
    for (const lmpx_imageData_t &d : projectPhotoDescriptors(h, path)) {
        std::vector<uint16_t> image(size_t(d.width) * d.height * 3);
        QByteArray carrier;
        if (!readEmbeddedPhoto(d, image.data(), true, &carrier)) {
            closeProjectFile(file);
            return false;
        }
        auto *photo = new imageInfo_t;
        photo->id = id++;
        photo->kind = 8;
        // The descriptor stays with the photo, so its header entry can still be found later
        // through lmpx.index, as the response curve test does.
        photo->lmpx = d;
        // The "-lmpx" ending marks an embedded photo. The saver leaves it out of the stored name:
        // "photo-3.jpg-lmpx" is written as "photo-3.jpg". A second save therefore stores the same
        // name again.
        photo->path = projectText(h.photoName[d.index], projectPhotoNameBytes) + "-lmpx";
        photo->ev = h.photoEv[d.index];
        // Two bytes hold for a former 8-bit photo too. Its samples already lost their low 6 bits,
        // so the 0xFFF0 mask for 16-bit photos changes nothing more: 0x1234 was stored as 0x1200
        // and stays 0x1200.
        photo->bytesPerSample = 2;
        pyramid view;
        view.init();
        view.makePyramid(h.width, h.height, 1, 2, 3, false, 0);
        // The view borrows the samples of image, through two pointers of different type to the
        // same memory. It may be used only while image lives, which is until the end of this loop
        // pass.
        view.levels[0].usData = image.data();
        view.levels[0].ucData = reinterpret_cast<uint8_t *>(image.data());
        q->writeToTempFile(photo, 0, &view, 0);
        q->photos.add(photo);
        out.photos.push_back(image);
        out.carriers.push_back(carrier);
    }
    // With loading false the worker has no import to wait for, as the photos were already read
    // above. Both flags are declared before the worker and so outlive it.
    std::atomic<bool> loading(false), aborted(false);
    loadProjectWorker worker;
    worker.project = q;
    worker.fileName = path;
    worker.file = file;
    worker.header = &out.header;
    worker.photosLoading = &loading;
    worker.loadingAborted = &aborted;
    bool ok = runJobAsTheProgramDoes(&worker, &loadProjectWorker::doLoadProject) == 1 && worker.result;
    // The bound is the smaller of the file's layer count and the program's, so neither the header
    // arrays nor the project's arrays are read past their end. The first failing layer ends the
    // loop through ok.
    for (int j = 0; ok && j < std::min<int>(h.layerCapacity, projectLayerSlots); ++j) {
        // A zero mask offset means the layer is absent. Layer 0 is exempt: it has no mask but does
        // have settings.
        if (j > 0 && h.layerMaskOffset[j] == 0)
            continue;
        if (j > 0) {
            q->tm.layerEnabled[j] = true;
            // The old mask is released before the slot is overwritten, and the new one gets the
            // full image size, the size the saver expects of a layer mask.
            q->images.layerMasks[j].release();
            q->images.layerMasks[j] = makeMask(h.width, h.height);
            ok = readProjectLayerMask(file, h, j, q->images.layerMasks[j]);
            // Opacity comes from the header, not from the settings block read next. Layer 0 is
            // left out, so it keeps the project's own default.
            q->tm.layerSettings[j].opacity = h.layerOpacity[j];
        }
        // The result 0 means success. When the mask could not be read, the short circuit skips the
        // settings as well.
        ok = ok && readProjectLayerSettings(file, h, j, j, q->sessionPath, false, &q->tm.layerSettings[j], false) == 0;
    }
    // This comes last because it needs both the ghost mask, which the worker read, and the
    // finished photo list, whose ids replace those stored in the file.
    if (ok)
        remapGhostMaskIds(q->images.ghostMask, h, q->photos.list());
    // Options depend on the header alone, so they are filled in even when a later stage failed.
    if (options)
        *options = projectOptionsOf(h);
    // The worker, the masks and the settings all read through this one handle, so it is closed
    // only after the last of them.
    closeProjectFile(file);
    return ok;
}

std::vector<uint16_t> masked(const std::vector<uint16_t> &image, uint16_t keep)
{
    // Works on a copy, so the caller's reference samples stay complete. With keep 0xFFC0, 0x1234
    // becomes 0x1200.
    std::vector<uint16_t> out(image);
    for (uint16_t &s : out)
        s = uint16_t(s & keep);
    return out;
}

TEST_F(projectSaveLoadTest, SyntheticJobRoundTripsAndSavesAgainByteEqual)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    ASSERT_TRUE(placeCarrier(p, job.carrier));
    const QString first = root + "/first.lmpx";
    ASSERT_TRUE(saveJob(p, first, job.options, true, true));
    EXPECT_FALSE(QFile::exists(p->sessionPath + "dummy_1.jpg")) << "the carrier is consumed by the save";
    EXPECT_TRUE(leftoverTemporaries(root).isEmpty());
    exportFuzzSeed(first, "full.lmpx");

    auto q = makeSecondProject();
    loadedJob_t loaded;
    projectJobOptions_t options;
    ASSERT_TRUE(loadJob(first, q.get(), loaded, &options));
    const project_header_ver_5_t &h = loaded.header;
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.streamBlocks, 1);
    EXPECT_EQ(h.maskWidth, p->previewWidth);
    EXPECT_EQ(h.maskHeight, p->previewHeight);
    // The first photo's block starts exactly where the block area begins.
    EXPECT_EQ(h.photoOffset[0], blockAreaStart);

    ASSERT_EQ(loaded.photos.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        // The RAW and the 16-bit photo keep their top 12 bits (0xFFF0), the 8-bit photo its top 10
        // (0xFFC0).
        EXPECT_EQ(loaded.photos[k], masked(job.photos[k], job.keepMask[k])) << "photo " << k;
        EXPECT_EQ(h.photoEv[k], p->photos[int(k)]->ev);
        // Stored ids count from 1, while the project's own count from 0: photo 0 is written as 1.
        EXPECT_EQ(h.photoId[k], int(k) + 1);
    }
    EXPECT_EQ(projectText(h.photoName[1], projectPhotoNameBytes), QString::fromUtf8("Müller_日本.tif"));
    EXPECT_EQ(projectText(h.photoName[2], projectPhotoNameBytes), QString("photo-3.jpg"));
    // Only dummy_1.jpg was placed, so photo 0 has no carrier.
    EXPECT_TRUE(loaded.carriers[0].isEmpty());
    EXPECT_EQ(loaded.carriers[1], job.carrier);

    EXPECT_EQ(std::vector<uint8_t>(q->images.ghostMask.levels[0].ucData,
                                   q->images.ghostMask.levels[0].ucData + job.ghost.size()),
              job.ghost);
    // Compared bit for bit: the HDR floats are stored without any loss.
    EXPECT_EQ(std::memcmp(q->hdr.hdrImage.levels[0].fData, job.hdr.data(), job.hdr.size() * sizeof(float)), 0);
    // Starts at 1 because the base layer has no mask. An absent layer must stay disabled after the
    // load and have zero for both of its offsets in the header.
    for (int j = 1; j < projectLayerSlots; ++j) {
        EXPECT_EQ(q->tm.layerEnabled[j], !job.layerMask[j].empty()) << "layer " << j;
        if (job.layerMask[j].empty()) {
            EXPECT_EQ(h.layerMaskOffset[j], 0);
            EXPECT_EQ(h.layerSettingsOffset[j], 0);
            continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(q->images.layerMasks[j].levels[0].ucData,
                                       q->images.layerMasks[j].levels[0].ucData + job.layerMask[j].size()),
                  job.layerMask[j]);
    }
    for (int j : {0, 2, 5}) {
        // The builder leaves the opacity of layer 0 alone and the load does not restore it, so for
        // that layer this compares the defaults of two projects.
        EXPECT_EQ(q->tm.layerSettings[j].opacity, p->tm.layerSettings[j].opacity);
        EXPECT_DOUBLE_EQ(q->tm.layerSettings[j].gamma, p->tm.layerSettings[j].gamma);
        EXPECT_DOUBLE_EQ(q->tm.layerSettings[j].sharpness, p->tm.layerSettings[j].sharpness);
    }
    EXPECT_EQ(options.layerNames[2], job.options.layerNames[2]);
    // The name is cut to 31 bytes. Here the cut falls inside "thirty", before the first character
    // that takes more than one byte.
    EXPECT_EQ(options.layerNames[5], QString::fromUtf8("a layer name far longer than th"));
    EXPECT_EQ(options.lensCorrectionMode, 1) << "a version-5 file keeps mode 1";
    // Fractions are cut off, not rounded: 37.9 would round to 38 but is stored as 37, and 5.5 as
    // 5.
    EXPECT_EQ(options.denoiseStrength, 37);
    EXPECT_EQ(options.denoiseColors, 5);
    EXPECT_EQ(options.lcCorrection, 1.75);
    EXPECT_EQ(options.hdrMedian, 0.18);
    EXPECT_EQ(h.writtenAsOne, 1);

    // The second save of the loaded job writes the same bytes.
    ASSERT_TRUE(placeCarrier(q.get(), loaded.carriers[1]));
    const QString second = root + "/second.lmpx";
    // Equal bytes need everything the load hands over to be stable under a second save: masked
    // samples, names without their ending, ids, layer settings and options. A field that is lost
    // or altered on the way shows up here even if no check above names it.
    ASSERT_TRUE(saveJob(q.get(), second, options, true, true));
    const QByteArray a = fileBytes(first), b = fileBytes(second);
    // fileBytes returns an empty array for a file it cannot open, and two empty arrays would
    // compare equal. This rules that out.
    ASSERT_GT(a.size(), blockAreaStart);
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
}

TEST_F(projectSaveLoadTest, SavesWithoutPhotosOrWithoutTheHdrImage)
{
    struct variant_t {
        bool embed, hdr;
    };
    // The fourth combination, both true, is the one the round-trip test saves.
    for (const variant_t v : {variant_t{false, true}, variant_t{true, false}, variant_t{false, false}}) {
        SCOPED_TRACE(testing::Message() << "embed " << v.embed << " hdr " << v.hdr);
        // A new project for each variant keeps one variant's state out of the next. The target
        // name stays the same, so each save replaces the file before it.
        processingProject *p = makeProject();
        syntheticJob_t job;
        ASSERT_TRUE(buildSyntheticJob(p, job));
        const QString target = root + "/variant.lmpx";
        ASSERT_TRUE(saveJob(p, target, job.options, v.embed, v.hdr));
        exportFuzzSeed(target, QString("embed%1-hdr%2.lmpx").arg(v.embed).arg(v.hdr));
        auto q = makeSecondProject();
        loadedJob_t loaded;
        ASSERT_TRUE(loadJob(target, q.get(), loaded, nullptr));
        const project_header_ver_5_t &h = loaded.header;
        // The ghost mask goes with the photos: without embedding, its size and its offset are both
        // zero.
        EXPECT_EQ(h.maskWidth, v.embed ? p->previewWidth : 0);
        EXPECT_EQ(h.maskHeight, v.embed ? p->previewHeight : 0);
        EXPECT_EQ(h.ghostMaskOffset != 0, v.embed);
        EXPECT_EQ(h.hdrOffset != 0, v.hdr);
        // The job sets 1.75 and 0.18, but the two values are written as zero when the HDR image
        // they belong to is left out.
        if (!v.hdr) {
            EXPECT_EQ(h.lcCorrection, 0.0);
            EXPECT_EQ(h.hdrMedian, 0.0);
        }
        ASSERT_EQ(loaded.photos.size(), 3u) << "every photo keeps a block";
        for (size_t k = 0; k < 3; ++k) {
            // Without embedding, a photo still has a block of full size, but all its samples are
            // zero.
            const auto expected =
                v.embed ? masked(job.photos[k], job.keepMask[k]) : std::vector<uint16_t>(job.photos[k].size(), 0);
            EXPECT_EQ(loaded.photos[k], expected);
        }
    }
}

TEST_F(projectSaveLoadTest, TheRecoveredResponseCurveTravelsWithThePhotosItWasRecoveredFrom)
{
    // In ascending powers: the first is the constant term, the last belongs to the fifth power.
    const double coefficients[6] = {0.01, 0.9, 0.2, -0.3, 0.15, 0.04};
    const double fixes[3] = {0.11, -0.05, 0.02};
    struct variant_t {
        const char *name;
        bool recovered, embed, damaged;
        bool stored; ///< the reopened project gets the curve
    } variants[] = {{"recovered, photos embedded", true, true, false, true},
                    {"standard curve", false, true, false, false},
                    {"photos not embedded", true, false, false, false},
                    {"block damaged", true, true, true, false}};
    for (const variant_t &v : variants) {
        SCOPED_TRACE(v.name);
        processingProject *p = makeProject();
        syntheticJob_t job;
        ASSERT_TRUE(buildSyntheticJob(p, job));
        // Set in all variants, so a finished curve alone is not enough to be stored: it must also
        // be recovered, and its photos embedded.
        p->curves.responseCurveDone = true;
        p->curves.responseCurveRecovered = v.recovered;
        std::copy(coefficients, coefficients + 6, p->curves.recoveredCoefficients);
        for (int k = 0; k < 3; ++k)
            p->photos[k]->evlFix = fixes[k];
        const QString target = root + "/curve.lmpx";
        ASSERT_TRUE(saveJob(p, target, job.options, v.embed, false));
        if (v.damaged) {
            // A NaN where the first coefficient is: the block is refused, not half taken.
            project_header_ver_5_t h;
            // The header lies at the very start of the file, so it can be copied straight out of
            // the bytes.
            QByteArray bytes = fileBytes(target);
            std::memcpy(&h, bytes.constData(), sizeof h);
            // A zero offset means no curve block; the write below would then hit the header
            // instead.
            ASSERT_NE(h.responseCurveOffset, 0);
            const double nan = std::nan("");
            std::memcpy(bytes.data() + h.responseCurveOffset, &nan, sizeof nan);
            ASSERT_TRUE(writeBytes(target, bytes));
        }
        auto q = makeSecondProject();
        loadedJob_t loaded;
        ASSERT_TRUE(loadJob(target, q.get(), loaded, nullptr)) << "the rest of the project loads in every case";
        // loadJob has closed its own handle, so the file is opened again. The header it returned
        // still holds the offset of the curve.
        FILE *file = platformOpenFile(target, "rb");
        ASSERT_NE(file, nullptr);
        projectResponseCurve_t curve;
        const bool read = readProjectResponseCurve(file, loaded.header, curve);
        closeProjectFile(file);
        EXPECT_EQ(read, v.stored);
        if (!read)
            continue;
        // Hands the curve and the exposure fixes to the project. The photos must already be in its
        // list, since each one receives its own fix.
        takeProjectResponseCurve(q.get(), curve);
        EXPECT_TRUE(q->curves.responseCurveDone && q->curves.responseCurveRecovered);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(q->photos[k]->evlFix, fixes[q->photos[k]->lmpx.index]);
        // The tables hold the polynomial, evaluated here by Horner's rule.
        for (int i : {0, 1000, 32768, 50000, 65535}) {
            // Maps the table index 0 to 65535 onto 0 to 1. The coefficients add up to 1, so the
            // curve runs from 0.01 at index 0 to 1.0 at index 65535.
            const double x = i / 65535.0;
            double value = 0;
            // Runs from the highest power down: each pass multiplies the sum so far by x and adds
            // the next lower coefficient.
            for (int c = 5; c >= 0; --c)
                value = value * x + coefficients[c];
            // All three channels share the one polynomial. A value that is not positive is
            // replaced by 0.001 in the table.
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(q->curves.responseCurve[channel][i], value > 0 ? value : 0.001, 1e-12) << i;
        }
    }
}

TEST_F(projectSaveLoadTest, RealBracketRoundTrips)
{
    const QString folder = "brackets/frobisher_window_canon_5d2/";
    const QStringList names = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (const QString &n : names)
        REQUIRE_SAMPLE(folder + n);
    processingProject *p = makeProject();
    std::vector<std::vector<uint16_t>> truth;
    for (int k = 0; k < names.size(); ++k) {
        QImage image(samplePath(folder + names[k]));
        ASSERT_FALSE(image.isNull());
        // RGBX64 gives four 16-bit samples per pixel whatever the file's own format, which the
        // copy loop below relies on.
        image = image.scaled(image.width() / 4, image.height() / 4).convertToFormat(QImage::Format_RGBX64);
        // The first photo sets the project size, and the loops below apply it to the other photos
        // too. The pyramids must exist before the first photo is written.
        if (k == 0) {
            p->width = p->loadedWidth = image.width();
            p->height = p->loadedHeight = image.height();
            ASSERT_TRUE(p->makeProjectPyramids());
            ASSERT_TRUE(p->makePreviewPyramid());
        }
        std::vector<uint16_t> rgb(size_t(p->width) * p->height * 3);
        for (int y = 0; y < p->height; ++y) {
            // Rows are fetched one by one, since a QImage row may be padded. Step 4 in the source
            // and 3 in the target drops the fourth sample: green of pixel x = 2 is line[9] and
            // goes to position 7 of its row.
            const auto *line = reinterpret_cast<const uint16_t *>(image.constScanLine(y));
            for (int x = 0; x < p->width; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(size_t(y) * p->width + x) * 3 + c] = line[x * 4 + c];
        }
        auto *photo = new imageInfo_t;
        photo->id = k;
        photo->path = samplePath(folder + names[k]);
        // Says that the samples come from an 8-bit source although they are held in 16 bits; the
        // saver picks its mask by this.
        photo->bytesPerSample = 1;
        photo->ev = k - 1.0;
        pyramid view;
        view.init();
        view.makePyramid(p->width, p->height, 1, 2, 3, false, 0);
        view.levels[0].usData = rgb.data();
        view.levels[0].ucData = reinterpret_cast<uint8_t *>(rgb.data());
        ASSERT_TRUE(p->writeToTempFile(photo, 0, &view, 0));
        p->photos.add(photo);
        truth.push_back(rgb);
    }
    projectJobOptions_t options;
    const QString target = root + "/bracket.lmpx";
    ASSERT_TRUE(saveJob(p, target, options, true, false));
    auto q = makeSecondProject();
    loadedJob_t loaded;
    ASSERT_TRUE(loadJob(target, q.get(), loaded, nullptr));
    ASSERT_EQ(loaded.photos.size(), 3u);
    // For example 200 becomes 200 x 257 = 51400 (0xC8C8) and is stored as 0xC8C0.
    for (size_t k = 0; k < 3; ++k) {
        // 8-bit sources are widened by 257; the saver keeps the top 10 bits.
        EXPECT_EQ(loaded.photos[k], masked(truth[k], 0xFFC0)) << names[int(k)].toStdString();
        // The header holds the bare file name, without the folder that photo->path has.
        EXPECT_EQ(projectText(loaded.header.photoName[k], projectPhotoNameBytes), names[int(k)]);
    }
    const QString again = root + "/bracket2.lmpx";
    ASSERT_TRUE(saveJob(q.get(), again, options, true, false));
    EXPECT_TRUE(fileBytes(target) == fileBytes(again));
}

TEST_F(projectSaveLoadTest, ProgressReachesTheStartersTotal)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    for (const bool hdr : {false, true}) {
        // The counter is global and the save adds to it, so it must start from zero for each run.
        progressCounter = 0;
        ASSERT_TRUE(saveJob(p, root + "/progress.lmpx", job.options, true, hdr));
        // Photo blocks are width x height x 6 bytes, the HDR block width x height x 12.
        const int64_t bytes = int64_t(p->width) * p->height * (3 * 6 + (hdr ? 12 : 0));
        // The 37 x 23 job has 851 pixels: 15318 bytes without the HDR image and 25530 with it. The
        // ghost mask, the layer masks and the settings do not count.
        EXPECT_EQ(progressCounter.load(), bytes);
        EXPECT_EQ(projectSaveProgressMaximum(3, hdr, p->width, p->height), bytes);
    }
    // With nothing to count the maximum is 1, not 0.
    EXPECT_EQ(projectSaveProgressMaximum(0, false, 100, 100), 1);
}

TEST_F(projectSaveLoadTest, BaseLayerSettingsAreReadFromAProjectFile)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    p->tm.layerSettings[0].gamma = 2.5;
    p->tm.layerSettings[0].lcStrength = 0.8;
    const QString target = root + "/settings.lmpx";
    ASSERT_TRUE(saveJob(p, target, job.options, false, false));
    tmSettings_t read;
    // Returns 0 on success and -1 on failure. It needs neither a loaded project nor the photos,
    // only a folder for the settings file it unpacks.
    EXPECT_EQ(readProjectBaseSettings(target, p->sessionPath, false, &read, true), 0);
    EXPECT_DOUBLE_EQ(read.gamma, 2.5);
    EXPECT_DOUBLE_EQ(read.lcStrength, 0.8);
    EXPECT_TRUE(QDir(p->sessionPath).entryList({"lmpx_*"}).isEmpty()) << "the settings file is removed";

    ASSERT_TRUE(writeBytes(root + "/not a project.lmpx", QByteArray(60000, 'x')));
    tmSettings_t untouched;
    // A marker value: it must still be there after each failed read, as a refused file may not
    // change the caller's settings.
    untouched.gamma = 3.0;
    EXPECT_EQ(readProjectBaseSettings(root + "/not a project.lmpx", p->sessionPath, false, &untouched, true), -1);
    EXPECT_EQ(readProjectBaseSettings(root + "/missing.lmpx", p->sessionPath, false, &untouched, true), -1);
    EXPECT_EQ(untouched.gamma, 3.0);

    // The same project whose base layer's block (a little-endian 64-bit length, then the text) is
    // nested 50,000 deep: it once overflowed the document parser's stack.
    QByteArray deep = fileBytes(target);
    const QByteArray text = "<Lumetrasettings SettingsFileVersion=\"4.6\">" + QByteArray("<x>").repeated(50000) +
                            QByteArray("</x>").repeated(50000) + "</Lumetrasettings>";
    // Taken before anything is appended, so it is where the new block begins. Blocks already in
    // the file do not move, and their offsets stay valid.
    const int64_t blockOffset = deep.size();
    // Lowest byte first. The text has 350061 bytes, 0x5576D, so the bytes written are 6D 57 05 and
    // then five zeros.
    for (int i = 0; i < 8; ++i)
        deep.append(char((uint64_t(text.size()) >> (8 * i)) & 0xFF));
    deep.append(text);
    // Replaces only the first entry of the offset array, the one for the base layer.
    std::memcpy(deep.data() + offsetof(project_header_ver_5_t, layerSettingsOffset), &blockOffset, 8);
    ASSERT_TRUE(writeBytes(root + "/deep.lmpx", deep));
    EXPECT_EQ(readProjectBaseSettings(root + "/deep.lmpx", p->sessionPath, false, &untouched, true), -1);
    EXPECT_EQ(untouched.gamma, 3.0);
    EXPECT_TRUE(QDir(p->sessionPath).entryList({"lmpx_*"}).isEmpty()) << "the settings file is removed";
}

TEST_F(projectSaveLoadTest, SavingKeepsTheFilteredResultImage)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    const size_t samples = size_t(p->width) * p->height * 3;
    // The 2553 samples of this job reach at most 17867, so the pattern does not wrap and each
    // sample has a value of its own. Moved samples are therefore noticed as well as overwritten
    // ones.
    for (size_t i = 0; i < samples; ++i)
        p->images.resultImage.levels[0].usData[i] = uint16_t(i * 7 + 3);
    ASSERT_TRUE(saveJob(p, root + "/result.lmpx", job.options, true, true));
    for (size_t i = 0; i < samples; ++i)
        ASSERT_EQ(p->images.resultImage.levels[0].usData[i], uint16_t(i * 7 + 3)) << "sample " << i;
}

TEST_F(projectSaveLoadTest, FailedSaveLeavesThePreviousFileAndNoTemporary)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    const QString target = root + "/keep.lmpx";
    ASSERT_TRUE(saveJob(p, target, job.options, true, true));
    const QByteArray before = fileBytes(target);

    struct failure_t {
        const char *what;
        // Damages one input of an otherwise complete job, so that the save fails at a different
        // step each time.
        std::function<void(processingProject *)> breakIt;
    };
    const failure_t failures[] = {
        {"photo's temporary file gone", [](processingProject *q) { q->closeTempFiles(q->photos[1]); }},
        {"HDR image released", [](processingProject *q) { q->hdr.hdrImage.release(); }},
        {"layer mask of the wrong size",
         [](processingProject *q) {
             q->images.layerMasks[5].release();
             // The mask itself is valid, but 5 x 5 does not match the 37 x 23 image.
             q->images.layerMasks[5] = makeMask(5, 5);
         }},
        {"settings cannot be written to the session folder",
         [](processingProject *q) { QDir(q->sessionPath).removeRecursively(); }},
    };
    for (const failure_t &f : failures) {
        SCOPED_TRACE(f.what);
        processingProject *q = makeProject();
        syntheticJob_t other;
        // The other seed gives other images, so a target that had been replaced would differ from
        // the bytes kept in before.
        ASSERT_TRUE(buildSyntheticJob(q, other, 3, 99));
        f.breakIt(q);
        EXPECT_FALSE(saveJob(q, target, other.options, true, true));
        EXPECT_TRUE(fileBytes(target) == before);
        EXPECT_TRUE(leftoverTemporaries(root).isEmpty()) << leftoverTemporaries(root).join(",").toStdString();
    }
    processingProject *q = makeProject();
    syntheticJob_t other;
    ASSERT_TRUE(buildSyntheticJob(q, other));
    // The target's folder does not exist, and the save reports failure instead of creating it.
    EXPECT_FALSE(saveJob(q, root + "/no such folder/x.lmpx", other.options, true, true));
}

TEST_F(projectSaveLoadTest, KilledSaveLeavesThePreviousFileIntact)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    // At this size the HDR block alone has 1600 x 1200 x 12 = 23,040,000 bytes, which gives the
    // parent time to catch the child while it writes.
    job.width = 1600;
    job.height = 1200;
    ASSERT_TRUE(buildSyntheticJob(p, job, 2));
    const QString target = root + "/killed.lmpx";
    ASSERT_TRUE(saveJob(p, target, job.options, false, false)); // small: zero photos, no HDR
    const QByteArray before = fileBytes(target);
    ASSERT_GT(before.size(), blockAreaStart);

    // The child writes the big version (its random HDR image) and is killed while at it. It runs no
    // parallel loop: a thread pool the parent started does not survive the fork.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the destructors nor the remaining tests
    // of the process it was copied from.
    if (child == 0) {
        saveJob(p, target, job.options, false, true);
        _exit(0);
    }
    bool sawPartialFile = false;
    // At most 60000 looks with 2 ms between them, about two minutes, so a child that never starts
    // writing cannot hang the test.
    for (int i = 0; i < 60000 && !sawPartialFile; ++i) {
        // A temporary file larger than twice the block area's start has grown well past the
        // header, so the child is in the middle of a block.
        for (const QString &name : leftoverTemporaries(root))
            if (QFileInfo(root + "/" + name).size() > 2 * blockAreaStart)
                sawPartialFile = true;
        if (!sawPartialFile)
            usleep(2000);
    }
    // SIGKILL cannot be caught, so the writer gets no chance to clean up. The child is killed and
    // reaped before the assertions, because a failing ASSERT returns at once and would leave it
    // running.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(sawPartialFile) << "the child never got into writing blocks";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before it could be killed";
    EXPECT_TRUE(fileBytes(target) == before);
    // Beyond having the same bytes, the old file must still pass the header check.
    FILE *file = platformOpenFile(target, "rb");
    project_header_ver_5_t h;
    EXPECT_EQ(readProjectHeader(file, h), projectHeaderRead);
    closeProjectFile(file);
}

TEST_F(projectSaveLoadTest, ReleasingALoadClearsEveryPointerOnce)
{
    FILE *file = platformOpenFile(root + "/any.lmpx", "wb");
    ASSERT_NE(file, nullptr);
    auto *worker = new loadProjectWorker;
    auto *thread = new QThread;
    worker->moveToThread(thread);
    // Takes its arguments by reference and sets them to null. This worker's thread was never
    // started, so the release must also cope with a thread that has not run.
    releaseProjectLoad(worker, thread, file);
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(file, nullptr);
    releaseProjectLoad(worker, thread, file); // a caller's second clean-up finds nothing to free

    // A worker that ran on its thread and finished.
    worker = new loadProjectWorker;
    thread = new QThread;
    worker->moveToThread(thread);
    // The worker lives in the new thread, so its slot runs there and not in the test's thread.
    QObject::connect(thread, &QThread::started, worker, &loadProjectWorker::doLoadProject);
    // The QThread object belongs to the test's thread, which blocks in wait() and handles no
    // events. A queued quit would never arrive; the direct connection calls it from the worker's
    // own thread.
    QObject::connect(worker, &loadProjectWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    thread->start();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_FALSE(worker->result) << "no project, no header: nothing read";
    // file is already null from the first release, so this call has only the worker and the thread
    // to free.
    releaseProjectLoad(worker, thread, file);
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(thread, nullptr);
}

TEST_F(projectSaveLoadTest, WorkerWaitsForThePhotosAndStopsWhenAborted)
{
    processingProject *p = makeProject();
    syntheticJob_t job;
    ASSERT_TRUE(buildSyntheticJob(p, job));
    const QString target = root + "/wait.lmpx";
    ASSERT_TRUE(saveJob(p, target, job.options, true, true));
    FILE *file = platformOpenFile(target, "rb");
    project_header_ver_5_t h;
    ASSERT_EQ(readProjectHeader(file, h), projectHeaderRead);

    std::atomic<bool> loading(true), aborted(false);
    loadProjectWorker worker;
    // The load goes back into the project that was saved, so job.hdr is still the expected
    // content.
    worker.project = p;
    worker.file = file;
    worker.header = &h;
    worker.photosLoading = &loading;
    worker.loadingAborted = &aborted;
    // Cleared so that the comparison after the run can succeed only if the worker really read the
    // HDR image.
    std::memset(p->hdr.hdrImage.levels[0].fData, 0, job.hdr.size() * sizeof(float));
    // A wake-up while the photos still load leaves the worker waiting; the HDR image is read only
    // after the import has ended. The steps run from the event loop of the job's run, each once the
    // job is asleep again: after a wake-up that means it has looked at the flags.
    std::atomic<bool> pastTheWait(false);
    // wentOnEarly starts as true and the other two as false, so the checks fail if the steps never
    // run.
    bool asleepBeforeTheWake = false, asleepAfterTheWake = false, wentOnEarly = true;
    // The signal serves as the sign that the worker has left its wait. The direct connection sets
    // the flag in the worker's thread at once; a queued one would be held up by the steps, which
    // block the event loop.
    QObject::connect(
        &worker, &loadProjectWorker::busyCursorRequested, &worker, [&] { pastTheWait = true; }, Qt::DirectConnection);
    const auto jobAsleep = [] { return threadSleeps("loadProjectWorker"); };
    QObject steps;
    QTimer::singleShot(0, &steps, [&] {
        asleepBeforeTheWake = waitUntilWithoutEvents(jobAsleep);
        worker.wake();
        // Also ends when the worker has gone on, so a wrong wake-up shows in wentOnEarly and not
        // as a wait that runs out.
        asleepAfterTheWake = waitUntilWithoutEvents([&] { return jobAsleep() || pastTheWait; });
        wentOnEarly = pastTheWait.load();
        // The flag changes before the wake-up: a worker woken first could still see the old value
        // and go back to sleep.
        loading = false;
        worker.wake();
    });
    EXPECT_EQ(runJobAsTheProgramDoes(&worker, &loadProjectWorker::doLoadProject), 1);
    EXPECT_TRUE(asleepBeforeTheWake);
    EXPECT_TRUE(asleepAfterTheWake);
    EXPECT_FALSE(wentOnEarly);
    EXPECT_TRUE(pastTheWait.load());
    EXPECT_TRUE(worker.result);
    EXPECT_EQ(std::memcmp(p->hdr.hdrImage.levels[0].fData, job.hdr.data(), job.hdr.size() * sizeof(float)), 0);

    // An abort wakes the waiting worker, which then reads nothing.
    loading = true;
    pastTheWait = false;
    bool asleepBeforeTheAbort = false;
    QTimer::singleShot(0, &steps, [&] {
        asleepBeforeTheAbort = waitUntilWithoutEvents(jobAsleep);
        aborted = true;
        worker.wake();
    });
    EXPECT_EQ(runJobAsTheProgramDoes(&worker, &loadProjectWorker::doLoadProject), 1);
    EXPECT_TRUE(asleepBeforeTheAbort);
    EXPECT_FALSE(pastTheWait.load());
    EXPECT_FALSE(worker.result);
    // Both runs read through this handle, so it stays open until the second has ended.
    closeProjectFile(file);
}

} // namespace
