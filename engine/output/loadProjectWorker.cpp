/*
 * Brings a saved project back into a processingProject. openProjectFile checks the header, and
 * every later step takes its offsets and sizes from that header. The worker waits until its
 * photosLoading flag is clear, then fills the ghost mask and the HDR image, while free functions
 * take over the curve, exposure values, layers and options. finishProjectLoad needs both the
 * photos and the worker's images in place, because it renames the mask's photo ids and derives
 * previews from the HDR image. The readers move the position of the FILE they are given, so two of
 * them must not use one FILE at the same time.
 */
#include "engine/output/loadProjectWorker.h"

#include "engine/core/compressedData.h"
#include "engine/core/debugLog.h"
#include "engine/core/unattendedRun.h"
#include "engine/hdr/normalization.h"
#include "engine/hdr/responseCurve.h"
#include "engine/image/downscale.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/platform/wideFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace
{
const char *const self = "loadProjectWorker::doLoadProject";

// Guards the raw reads and writes into level 0: the buffer must exist and have exactly the
// expected shape, since the byte counts are computed from the header. The HDR image is expected as
// type 8 with 3 channels and read as 12 bytes per pixel, the masks as type 1 with 1 channel and
// one byte per pixel.
bool levelIs(const pyramid &image, int32_t width, int32_t height, int32_t pixelType, int32_t channels)
{
    const pyramidLevel_t &level = image.levels[0];
    return level.ucData && level.width == width && level.height == height && image.pixelType == pixelType &&
           image.channels == channels;
}
} // namespace

bool loadProjectWorker::mayGoOn() const
{
    // An abort ends the wait even while photos are still loading. A null photosLoading counts as
    // not loading, a null loadingAborted as not aborted.
    return !(photosLoading && photosLoading->load()) || (loadingAborted && loadingAborted->load());
}

// Must be called after either flag changes: doLoadProject sleeps without a timeout, so a change
// without a notification can leave it waiting for good.
void loadProjectWorker::wake()
{
    // Taking the lock orders the caller's flag change before the waiter's next look at it.
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    wakeCondition.notify_all();
}

void loadProjectWorker::doLoadProject()
{
    logMessage("%s #1\n", self);
    // Stays false when the load is aborted or a pointer is missing, so a receiver of finished()
    // reads one flag for all these cases.
    result = false;
    {
        std::unique_lock<std::mutex> lock(wakeMutex);
        wakeCondition.wait(lock, [this] { return mayGoOn(); });
    }
    // The wait also ends on an abort, so the flag has to be looked at again before the file is
    // touched.
    if (!(loadingAborted && loadingAborted->load()) && project && header && file) {
        emit busyCursorRequested();
        // A failed ghost mask skips the HDR image; a part that is not stored counts as loaded.
        result = loadGhostMask() && loadHdrImage();
    }
    // Emitted on every path, aborted and failed ones included, so that whoever waits for the
    // worker is always told.
    emit finished();
}

// Reads the mask at its stored, possibly reduced size into a temporary buffer and lets
// resampleGhostMask spread it over the preview-sized mask. The ids in it are still those of the
// saved project until remapGhostMaskIds runs.
bool loadProjectWorker::loadGhostMask()
{
    const project_header_ver_5_t &h = *header;
    if (h.ghostMaskOffset == 0)
        return true;
    const int32_t w = h.maskWidth, hh = h.maskHeight;
    // The stored mask may be smaller than the picture but never larger, which also bounds the
    // allocation below by the picture's pixel count.
    if (w <= 0 || hh <= 0 || w > h.width || hh > h.height) {
        logMessage("%s: Bad ghost mask size (%dx%d).\n", self, w, hh);
        return false;
    }
    if (!seekProjectFile(file, h.ghostMaskOffset)) {
        logMessage("%s: Failed while loading ghost mask #1.\n", self);
        return false;
    }
    const size_t bytes = size_t(w) * size_t(hh);
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[bytes]);
    if (!stored)
        return false;
    if (!readCompressedData(file, stored.get(), bytes, h.chunkSize, false, h.streamBlocks != 0) ||
        !resampleGhostMask(stored.get(), w, hh, h.width, h.height, project->previewDivisor,
                           project->images.ghostMask)) {
        logMessage("%s: Failed while loading ghost mask #2.\n", self);
        return false;
    }
    return true;
}

// Reads the stored floats straight into level 0 of the project's HDR image, without a temporary
// buffer, so a read that fails part way may leave that level partly overwritten. The further
// levels and the preview are made later by finishProjectLoad.
bool loadProjectWorker::loadHdrImage()
{
    const project_header_ver_5_t &h = *header;
    if (h.hdrOffset == 0)
        return true;
    if (h.hdrDataType != 0) {
        logMessage("%s: Unsupported HDR data type: %u.\n", self, unsigned(h.hdrDataType));
        return false;
    }
    // No save writes values the tone mapping cannot start from: an HDR image stored with them
    // would give a wrong picture without a word.
    if (!toneStartValuesUsable(h.lcCorrection, h.hdrMedian)) {
        logMessage("%s: Impossible tone values of the HDR image (lcCorrection %g, hdrMedian %g).\n", self,
                   h.lcCorrection, h.hdrMedian);
        return false;
    }
    if (!seekProjectFile(file, h.hdrOffset)) {
        logMessage("%s: Failed while loading HDR image #1.\n", self);
        return false;
    }
    // The import sized the project from the same header; anything else is a damaged file.
    if (!levelIs(project->hdr.hdrImage, h.width, h.height, 8, 3) ||
        !readCompressedData(file, project->hdr.hdrImage.levels[0].ucData, uint64_t(h.width) * uint64_t(h.height) * 12,
                            h.chunkSize, false, h.streamBlocks != 0)) {
        logMessage("%s: Failed while loading HDR image #2.\n", self);
        return false;
    }
    return true;
}

// Nearest-sample copy from the stored mask to the preview grid, going through full picture
// coordinates. Values are picked and never blended, because they are photo ids and a mean of two
// ids would name another photo.
bool resampleGhostMask(const uint8_t *stored, int32_t w, int32_t h, int32_t width, int32_t height, int32_t divisor,
                       pyramid &target)
{
    if (!stored || w <= 0 || h <= 0 || width <= 0 || height <= 0 || divisor <= 0)
        return false;
    // The reduction is not stored but worked out as the larger of the two rounded-up ratios. For a
    // 6000 x 4000 picture and a 1500 x 1000 mask, 5999 / 1500 + 1 and 3999 / 1000 + 1 both give 4.
    const int32_t l = std::max((width - 1) / w, (height - 1) / h) + 1;
    // Reducing the picture by l must give back exactly the stored size. A width of 1400 for 6000
    // gives l = 5, and 5999 / 5 + 1 = 1200 is not 1400, so the mask is refused.
    if ((width - 1) / l + 1 != w || (height - 1) / l + 1 != h)
        return false;
    const int32_t pw = (width - 1) / divisor + 1, ph = (height - 1) / divisor + 1;
    if (!levelIs(target, pw, ph, 1, 1))
        return false;
    uint8_t *out = target.levels[0].ucData;
    for (int32_t y = 0; y < ph; ++y) {
        const int64_t sy = std::min<int64_t>(int64_t(divisor) * y / l, h - 1);
        for (int32_t x = 0; x < pw; ++x) {
            // With divisor 2 and l = 4, preview column 2999 is picture column 5998 and mask column
            // 1499. The product is taken in 64 bits so that it cannot overflow.
            const int64_t sx = std::min<int64_t>(int64_t(divisor) * x / l, w - 1);
            out[int64_t(y) * pw + x] = stored[sy * w + sx];
        }
    }
    return true;
}

// Position j in photos is matched with header.photoId[j], so the caller must pass the photos in
// slot order. Pixels whose value matches none of the compared ids end as 0.
void remapGhostMaskIds(pyramid &ghostMask, const project_header_ver_5_t &header, const QList<imageInfo_t *> &photos)
{
    pyramidLevel_t &level = ghostMask.levels[0];
    if (!level.ucData || ghostMask.pixelType != 1 || ghostMask.channels != 1)
        return;
    const size_t bytes = size_t(level.width) * size_t(level.height);
    // The comparison needs an untouched copy: if ids 1 and 2 change places, working in place would
    // turn 1 into 2 and then back into 1.
    const std::vector<uint8_t> old(level.ucData, level.ucData + bytes);
    std::fill(level.ucData, level.ucData + bytes, uint8_t(0));
    const int count = std::min<int>(photos.size(), projectPhotoSlots);
    for (int j = 0; j < count; ++j) {
        const int32_t stored = header.photoId[j];
        const uint8_t now = uint8_t(projectPhotoIdOf(photos[j]->id));
        for (size_t k = 0; k < bytes; ++k)
            if (old[k] == stored)
                level.ucData[k] = now;
    }
}

// Returns false both when no curve is stored and when reading fails; only the failure is logged.
// The curve passed in changes only on success.
bool readProjectResponseCurve(FILE *file, const project_header_ver_5_t &header, projectResponseCurve_t &curve)
{
    if (header.responseCurveOffset == 0)
        return false;
    // The struct is read as raw bytes, so its memory layout is the file layout and must not
    // change.
    projectResponseCurve_t read;
    bool ok =
        seekProjectFile(file, header.responseCurveOffset) && std::fread(&read, 1, sizeof read, file) == sizeof read;
    // One infinite or not-a-number value rejects the whole curve, as it would spread into the
    // response tables and the photos' corrections.
    for (double v : read.coefficients)
        ok = ok && std::isfinite(v);
    for (double v : read.evlFix)
        ok = ok && std::isfinite(v);
    if (!ok) {
        logMessage("%s: Failed while loading the response curve.\n", "mainWindow::loadProjectFinished");
        return false;
    }
    curve = read;
    return true;
}

// Does nothing unless all three channel tables are allocated. The photos must already carry their
// slot index, as each takes its correction by slot and not by list position.
void takeProjectResponseCurve(processingProject *project, const projectResponseCurve_t &curve)
{
    responseTables &curves = project->curves;
    if (!curves.responseCurve[0] || !curves.responseCurve[1] || !curves.responseCurve[2])
        return;
    writeResponseCurve(curve.coefficients, curves.responseCurve);
    std::copy(curve.coefficients, curve.coefficients + 6, curves.recoveredCoefficients);
    for (imageInfo_t *photo : project->photos)
        photo->evlFix = photo->lmpx.index < uint32_t(projectPhotoSlots) ? curve.evlFix[photo->lmpx.index] : 0.0;
    curves.responseCurveDone = true;
    curves.responseCurveRecovered = true;
    logMessage("Response curve taken from the project\n");
}

// Slot 0 is the base layer and has no mask, hence j starts at 1. The mask must already be
// allocated at the header's full size; level 0 is read from the file before updateLevels is
// called.
bool readProjectLayerMask(FILE *file, const project_header_ver_5_t &header, int j, pyramid &mask)
{
    const char *fn = "mainWindow::loadProjectFinished";
    if (j < 1 || j >= projectLayerSlots || !seekProjectFile(file, header.layerMaskOffset[j])) {
        logMessage("%s: Failed while loading layer %d #1.\n", fn, j);
        return false;
    }
    if (!levelIs(mask, header.width, header.height, 1, 1) ||
        !readCompressedData(file, mask.levels[0].ucData, uint64_t(header.width) * uint64_t(header.height),
                            header.chunkSize, false, header.streamBlocks != 0)) {
        logMessage("%s: Failed while loading layer %d #2.\n", fn, j);
        return false;
    }
    mask.updateLevels(0, false, -1, QRect());
    return true;
}

// The stored block is a settings file in itself, so it is written out under sessionPath and read
// by the ordinary loader. j is the slot in the file, e the number used in the temporary name and
// the log. Returns -1 when the block cannot be read or written out, else the loader's own result.
int readProjectLayerSettings(FILE *file, const project_header_ver_5_t &header, int j, int e, const QString &sessionPath,
                             bool preset, tmSettings_t *target, bool replaceWhole,
                             const applyLoadedSettings_t &applyToPanels)
{
    const char *fn = "mainWindow::loadProjectFinished";
    QByteArray bytes;
    if (j < 0 || j >= projectLayerSlots || !readLengthPrefixedBlock(file, header.layerSettingsOffset[j], bytes)) {
        logMessage("%s: Failed while loading tone mapping settings %d #1.\n", fn, e);
        return -1;
    }
    // Joined without a separator, so sessionPath must end with one. Calls with the same e and
    // sessionPath share this file and must not overlap.
    const QString path = sessionPath + QString("lmpx_%1.lmsx").arg(e);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    // The flush brings out write errors, such as a full disk, before the loader sees a shortened
    // file.
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written) {
        QFile::remove(path);
        return -1;
    }
    const int loaded = loadSettingsFile(path, preset, target, replaceWhole, applyToPanels);
    QFile::remove(path);
    if (loaded != settingsFileLoaded)
        logMessage("%s: Failed while loading tone mapping settings %d #4.\n", fn, e);
    return loaded;
}

int readProjectBaseSettings(const QString &projectPath, const QString &sessionPath, bool preset, tmSettings_t *target,
                            bool replaceWhole, const applyLoadedSettings_t &applyToPanels)
{
    FILE *file = platformOpenFile(projectPath, "rb");
    std::unique_ptr<project_header_ver_5_t> header(new project_header_ver_5_t);
    int loaded = -1;
    if (file && readProjectHeader(file, *header, nullptr, "mainWindow::loadTMSettingsFromProject") == projectHeaderRead)
        loaded =
            readProjectLayerSettings(file, *header, 0, 0, sessionPath, preset, target, replaceWhole, applyToPanels);
    closeProjectFile(file);
    return loaded;
}

int loadToneMappingSettings(const QString &path, const QString &sessionPath, bool preset, tmSettings_t *target,
                            const applyLoadedSettings_t &applyToPanels, QString *error)
{
    if (QFileInfo(path).suffix().toLower() != "lmpx")
        return loadSettingsFile(path, preset, target, false, applyToPanels, error);
    const int result = readProjectBaseSettings(path, sessionPath, preset, target, false, applyToPanels);
    if (result != settingsFileLoaded && error)
        *error = QCoreApplication::translate("loadProjectWorker", "Not a readable project file.");
    return result;
}

// The index is the slot in the file, not the position in the list: names in slots 0 and 2 give two
// entries with indexes 0 and 2. Exposure values and curve corrections are later looked up by it.
QList<lmpx_imageData_t> projectPhotoDescriptors(const project_header_ver_5_t &header, const QString &projectPath)
{
    QList<lmpx_imageData_t> list;
    const int slotCount = std::min<int>(header.photoCapacity, projectPhotoSlots);
    for (int i = 0; i < slotCount; ++i) {
        if (header.photoName[i][0] == 0)
            continue;
        lmpx_imageData_t d;
        d.index = uint32_t(i);
        d.width = uint32_t(header.width);
        d.height = uint32_t(header.height);
        d.bytesPerSample = uint32_t(header.bytesPerSample);
        d.projectPath = projectPath;
        d.inputsEmbedded = header.maskWidth != 0;
        d.header = header;
        list.append(d);
    }
    return list;
}

// On success the open file passes to the caller, who has to close it. On failure no file or header
// is handed back, and cause holds the text for the user.
openedProject_t openProjectFile(const QString &path, const char *caller)
{
    const auto text = [](const char *words) { return QCoreApplication::translate("loadProjectWorker", words); };
    openedProject_t opened;
    FILE *file = path.isEmpty() ? nullptr : platformOpenFile(path, "rb");
    if (!file) {
        opened.cause = unreadableInputCause(path);
        return opened;
    }
    opened.header = std::make_unique<project_header_ver_5_t>();
    QString reason;
    const projectHeaderResult_t read = readProjectHeader(file, *opened.header, &reason, caller);
    if (read == projectHeaderRead) {
        opened.outcome = openedProject_t::opened;
        opened.file = file;
        return opened;
    }
    closeProjectFile(file);
    opened.header.reset();
    if (read == projectHeaderTooShort) {
        opened.outcome = openedProject_t::tooShort;
        opened.cause = text("not a Lumetra project (the file is too short)");
    } else {
        // The reason goes through "%s" because a percent sign in it would otherwise be read as a
        // format.
        logMessage("%s", reason.toUtf8().constData());
        opened.outcome = openedProject_t::unsupported;
        opened.cause = text("not a Lumetra project, or of an unsupported version");
    }
    return opened;
}

void takeProjectExposureValues(processingProject *project, const project_header_ver_5_t &header)
{
    for (imageInfo_t *photo : project->photos) {
        const uint32_t slot = photo->lmpx.index;
        if (slot >= uint32_t(projectPhotoSlots))
            continue;
        // The photo row's box keeps two decimals within -99 .. 99, and the merge takes its value.
        const double ev = std::clamp(QString::number(header.photoEv[slot], 'f', 2).toDouble(), -99.0, 99.0);
        photo->ev = photo->evDisplayed = ev;
        logMessage("%s ev_%d (%s, idx=%d): %lf\n", "takeProjectExposureValues", int(slot),
                   projectText(header.photoName[slot], projectPhotoNameBytes).toUtf8().constData(), int(slot),
                   header.photoEv[slot]);
    }
    // The bracket's spread follows the values, and the HDR image of other values no longer stands
    // for the photos.
    if (!project->photos.isEmpty())
        project->photos.computeEvStatistics();
    project->standing.hdrImageOutdated();
}

// Slot 0 fills the base settings; each further slot with a mask goes to the first free layer, so
// stored slots 1 and 3 become layers 1 and 2 in a project without layers. The project's size must
// equal the header's and its HDR image must be set up first, as the masks copy its level count. A
// failure returns at once and keeps the layers already taken.
bool readProjectLayers(processingProject *project, FILE *file, const project_header_ver_5_t &header,
                       QList<loadedProjectLayer_t> *layers)
{
    const int stored = std::min<int>(header.layerCapacity, projectLayerSlots);
    for (int j = 0; j < stored; ++j) {
        int e = 0;
        if (j >= 1) {
            if (header.layerMaskOffset[j] == 0)
                continue;
            e = -1;
            for (int k = 1; k < projectLayerSlots; ++k)
                if (!project->tm.layerEnabled[k]) {
                    e = k;
                    break;
                }
            if (e < 0)
                return false;
            pyramid &mask = project->images.layerMasks[e];
            mask.release();
            if (!mask.makePyramid(project->width, project->height, std::max(1, int(project->hdr.hdrImage.levelCnt)), 1,
                                  1, true, project->hdr.hdrImage.excessLevels) ||
                !readProjectLayerMask(file, header, j, mask)) {
                mask.release();
                return false;
            }
            project->tm.layerEnabled[e] = true;
            project->tm.layerVisible[e] = true;
            project->tm.layersEnabled = true;
        }
        tmSettings_t &record = project->tm.layerSettings[e];
        if (readProjectLayerSettings(file, header, j, e, project->sessionPath, false, &record, false) !=
            settingsFileLoaded)
            return false;
        record.presetId = -100;
        if (j >= 1) {
            // Set after the settings are loaded, so the header's opacity wins over one from the
            // settings block.
            record.opacity = header.layerOpacity[j];
            if (layers)
                layers->append({e, projectText(header.layerName[j], projectLayerNameBytes)});
        }
    }
    return true;
}

void takeProjectOptions(processingProject *project, const project_header_ver_5_t &h)
{
    project->tm.lcCorrection = h.lcCorrection;
    project->tm.hdrMedian = h.hdrMedian;
    project->panoramaMode = h.panorama360 != 0;
    project->standing.alignmentLoaded(h.autoAlign != 0);
    project->lensCorrectionMode = project->loadedLensCorrectionMode = h.lensCorrectionMode;
    project->defringed = project->loadedDefringed = h.defringe != 0;
    project->run.localContrastNoiseStrength = h.lcNoiseStrength;
    project->run.localContrastNoiseSoftness = h.lcNoiseSoftness;
    project->run.haloReduction = h.haloReduction != 0;
}

// The curve and the ghost mask are handled before the HDR test, so they are also taken from a
// project without a stored HDR image.
void finishProjectLoad(processingProject *project, const project_header_ver_5_t &header,
                       const projectResponseCurve_t *curve)
{
    if (curve)
        takeProjectResponseCurve(project, *curve);
    // Ghost-mask values name photos by identifier; the photos now loaded have new ones.
    QList<imageInfo_t *> bySlot = project->photos.list();
    std::stable_sort(bySlot.begin(), bySlot.end(),
                     [](const imageInfo_t *a, const imageInfo_t *b) { return a->lmpx.index < b->lmpx.index; });
    remapGhostMaskIds(project->images.ghostMask, header, bySlot);
    if (header.hdrOffset == 0)
        return;
    if (project->hdr.hdrInfo.preview && project->previewDivisor > 0)
        downscaleHdrToRgb16(project->previewDivisor, project->width, project->height,
                            project->hdr.hdrImage.levels[0].fData, project->hdr.hdrInfo.preview.get());
    project->makeThumbnail(&project->hdr.hdrInfo);
    project->hdr.hdrImage.updateLevels(0, false, -1, QRect());
    project->standing.hdrImageLoaded(project->photos.size());
}

// The worker is disposed of before its thread is stopped, because a deferred deletion has to run
// on that thread. The worker and thread pointers are nulled, so a second call finds neither.
void releaseProjectLoad(loadProjectWorker *&worker, QThread *&thread, FILE *&file)
{
    closeProjectFile(file);
    if (worker) {
        // A worker on a running thread goes with that thread's event loop; otherwise no other
        // thread can touch it any more.
        if (worker->thread() != QThread::currentThread() && thread && thread->isRunning())
            worker->deleteLater();
        else
            delete worker;
        worker = nullptr;
    }
    if (thread) {
        if (thread->isRunning()) {
            thread->quit();
            // Destroying a QThread that still runs is a fatal error in Qt, so the delete must
            // follow this wait.
            thread->wait();
        }
        delete thread;
        thread = nullptr;
    }
}
