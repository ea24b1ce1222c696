/*
 * Saves a project as one file and prepares the metadata carriers that go into it.
 * makeProjectMetadataCarriers has to run first, since writeProject takes each photo's dummy_N.jpg
 * out of the session folder and deletes it. writeProject leaves room for the header, appends one
 * block after another while noting their offsets, and writes the header last. doSaveProject runs
 * this on a staged file, which is committed only after every block and the header were written.
 */
#include "engine/output/saveProjectWorker.h"

#include "engine/core/compressedData.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/image/imageInfo.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/platform/stagedFile.h"
#include "engine/tonemap/settingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
const char *const self = "saveProjectWorker::doSaveProject";

// Writes the size as 8 bytes, lowest first, whatever the byte order of the machine, then the
// bytes: 300 becomes 44, 1 and six zeros. Callers must advance their offset by the size plus 8.
bool writeLengthPrefixed(FILE *file, const QByteArray &bytes)
{
    uint8_t length[8];
    const uint64_t n = uint64_t(bytes.size());
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(n >> (8 * i));
    return std::fwrite(length, 1, 8, file) == 8 &&
           std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
}

/// Reads a file of the session folder whole and removes it. False when it cannot be opened.
bool takeSessionFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    // Detects a short read. The file is removed even then, so a session file can be taken only
    // once.
    const bool complete = bytes->size() == file.size();
    file.close();
    QFile::remove(path);
    return complete;
}

// Guards the writes below, which compute their byte count from the expected size: a smaller image
// would be read past its end.
bool levelIs(const pyramid &image, int32_t width, int32_t height, int32_t pixelType, int32_t channels)
{
    const pyramidLevel_t &level = image.levels[0];
    return level.ucData && level.width == width && level.height == height && image.pixelType == pixelType &&
           image.channels == channels;
}
} // namespace

// Overwrites these five options with the state the project is in and leaves the other options as
// they were.
void takeProjectSteps(projectJobOptions_t &options, const processingProject &project)
{
    options.autoAlign = project.standing.photosAligned();
    options.lensCorrectionMode = project.lensCorrectionMode;
    options.defringe = project.defringed;
    options.lcCorrection = project.tm.lcCorrection;
    options.hdrMedian = project.tm.hdrMedian;
}

int64_t projectSaveProgressMaximum(int photoCount, bool saveHdr, int32_t width, int32_t height)
{
    // Counts every sample twice and weighs the HDR image as two photos: 3 photos of 100 x 100 with
    // HDR give 2 * (3 + 2) * 10000 * 3 = 300000.
    const int64_t total =
        2 * (int64_t(photoCount) + 2 * int64_t(saveHdr ? 1 : 0)) * int64_t(width) * int64_t(height) * 3;
    // An empty project would give 0, so the maximum is kept at 1 or more.
    return total > 0 ? total : 1;
}

// Without a project or a file name nothing is written and result stays false, but finished() is
// still emitted.
void saveProjectWorker::doSaveProject()
{
    result = false;
    if (project && !fileName.isEmpty()) {
        // The previous project stays whole until the new one is complete on disk.
        stagedFile staged(fileName);
        if (freeNames.isSet())
            staged.placeUnderFreeName(freeNames);
        if (staged.create() && staged.stream()) {
            logMessage("Saving project: %s\n", fileName.toUtf8().constData());
            // The commit is reached only when writeProject succeeded; otherwise the half-written
            // stream never takes the target's place.
            result = writeProject(staged.stream()) && staged.commit();
            // With a numbered series the file may have landed under a later name than the one
            // asked for, so the name is read back after the commit.
            if (result)
                fileName = staged.targetPath();
            if (!result)
                logMessage("%s: cannot write '%s'\n", self, fileName.toUtf8().constData());
        }
    }
    emit finished();
}

// Stops at the first failure with the stream half written; the caller must then drop it.
bool saveProjectWorker::writeProject(FILE *file)
{
    processingProject *p = project;
    const int32_t width = p->width, height = p->height;
    // The per-photo arrays of the header have projectPhotoSlots entries, so a larger project would
    // write past them.
    if (width < 1 || height < 1 || p->photos.size() > projectPhotoSlots) {
        logMessage("%s: nothing to save\n", self);
        return false;
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height);

    std::unique_ptr<project_header_ver_5_t> header(new project_header_ver_5_t);
    project_header_ver_5_t &h = *header;
    // Offsets that are never set stay 0 in the file, and the magic keeps its closing zero because
    // strncpy fills at most all but its last byte.
    std::memset(static_cast<void *>(&h), 0, sizeof h);
    std::strncpy(h.magic, projectMagic, sizeof h.magic - 1);
    h.version = projectFileVersion;
    h.headerSize = projectHeaderSize;
    h.chunkSize = projectChunkSize;
    h.photoCapacity = projectPhotoSlots;
    h.layerCapacity = projectLayerSlots;
    h.hdrDataType = 0;
    h.streamBlocks = 1;
    h.width = width;
    h.height = height;
    // These dimensions belong to the ghost mask, which is likewise written only with embedded
    // inputs.
    if (embedInputs) {
        h.maskWidth = p->previewWidth;
        h.maskHeight = p->previewHeight;
    }
    h.bytesPerSample = 2;

    // The space before blockAreaStart stays open for the header, whose offsets are known only
    // after the blocks are written.
    if (fseeko(file, blockAreaStart, SEEK_SET) != 0)
        return false;
    // File position of the next block. Every block must add exactly the bytes it wrote, or all
    // later offsets point to the wrong place.
    int64_t m = blockAreaStart;

    // A buffer of the saver's own: the project's result image may hold a filtered result that a
    // save must not destroy.
    pyramid work;
    work.init();
    if (!work.makePyramid(width, height, 1, 2, 3, true, 0)) {
        logMessage("%s: out of memory\n", self);
        return false;
    }
    // Frees the buffer on every return below, the failing ones included.
    struct releaseOnExit {
        pyramid &image;
        ~releaseOnExit() { image.release(); }
    } releaseWork{work};
    uint16_t *samples = work.levels[0].usData;
    const int64_t sampleCount = int64_t(pixels) * 3;

    for (int i = 0; i < p->photos.size(); ++i) {
        imageInfo_t *photo = p->photos[i];
        QString name = QFileInfo(photo->path).fileName();
        // Cuts the five characters of the ending: "a.tif-lmpx" is stored as "a.tif".
        if (name.endsWith(QLatin1String("-lmpx")))
            name.chop(5);
        storeProjectText(h.photoName[i], projectPhotoNameBytes, name);

        if (embedInputs) {
            if (!p->readFromTempFile(photo, 0, &work, 0)) {
                logMessage("%s: Cannot read temp file\n", self);
                return false;
            }
            // Clears the low 4 bits of raw and 16-bit photos and the low 6 of others, giving up
            // fine precision for data that compresses better: 0x1234 becomes 0x1230 or 0x1200.
            const uint16_t keep = (photo->isRaw || photo->bytesPerSample == 2) ? 0xFFF0 : 0xFFC0;
            parallelBlocksOn(workerThreadCount(), sampleCount, [samples, keep](int, int64_t begin, int64_t end) {
                for (int64_t k = begin; k < end; ++k)
                    samples[k] &= keep;
            });
        } else if (i == 0) {
            work.clear(true); // stays zero for every photo
        }
        uint64_t written = 0;
        // Six bytes per pixel are three 16-bit samples. Without embedded inputs a zeroed block is
        // still written, so every photo has an offset.
        if (!writeCompressedData(file, work.levels[0].ucData, pixels * 6, &written, true)) {
            logMessage("%s: Cannot write image data\n", self);
            return false;
        }
        // Stored before m moves on, so the offset is the start of the block.
        h.photoOffset[i] = m;
        m += int64_t(written);

        QByteArray carrier;
        // A missing, incomplete or empty carrier is no error: the photo is saved with its
        // exifOffset left at 0.
        if (takeSessionFile(p->sessionPath + QString("dummy_%1.jpg").arg(i), &carrier) && !carrier.isEmpty()) {
            if (!writeLengthPrefixed(file, carrier)) {
                logMessage("fwrite failed\n");
                return false;
            }
            h.exifOffset[i] = m;
            m += int64_t(carrier.size()) + 8;
        }
        h.photoEv[i] = photo->ev;
        h.photoId[i] = projectPhotoIdOf(photo->id);
    }

    // A mask that is absent or of another size is only logged, and the project is saved without
    // it; a failed write ends the save.
    if (options.deghost && embedInputs) {
        if (levelIs(p->images.ghostMask, p->previewWidth, p->previewHeight, 1, 1)) {
            uint64_t written = 0;
            if (!writeCompressedData(file, p->images.ghostMask.levels[0].ucData,
                                     uint64_t(p->previewWidth) * uint64_t(p->previewHeight), &written, false)) {
                logMessage("%s: Cannot ghost mask data\n", self);
                return false;
            }
            h.ghostMaskOffset = m;
            m += int64_t(written);
        } else {
            logMessage("%s: no ghost mask at the preview size\n", self);
        }
    }

    // The merge's recovered curve goes with the photos it was recovered from: the reopened project
    // merges them with it, as this session would merge them again.
    if (embedInputs && p->curves.responseCurveDone && p->curves.responseCurveRecovered) {
        // Written as the plain bytes of the struct, so its layout is part of the file format.
        projectResponseCurve_t curve;
        std::copy(p->curves.recoveredCoefficients, p->curves.recoveredCoefficients + 6, curve.coefficients);
        for (int i = 0; i < p->photos.size(); ++i)
            curve.evlFix[i] = p->photos[i]->evlFix;
        if (std::fwrite(&curve, 1, sizeof curve, file) != sizeof curve) {
            logMessage("%s: Cannot write the response curve\n", self);
            return false;
        }
        h.responseCurveOffset = m;
        m += int64_t(sizeof curve);
    }

    storeProjectOptions(options, h);

    // Layer 0 is written whether enabled or not and has neither name nor mask; the others are
    // written only when enabled.
    for (int j = 0; j < projectLayerSlots; ++j) {
        if (j > 0 && !p->tm.layerEnabled[j])
            continue;
        if (j > 0) {
            storeProjectText(h.layerName[j], projectLayerNameBytes, options.layerNames[j]);
            uint64_t written = 0;
            // The size test comes first, so a mask that does not fit is never read. Unlike the
            // ghost mask, it makes the save fail.
            if (!levelIs(p->images.layerMasks[j], width, height, 1, 1) ||
                !writeCompressedData(file, p->images.layerMasks[j].levels[0].ucData, pixels, &written, false)) {
                logMessage("%s: Cannot write layer data\n", self);
                return false;
            }
            h.layerMaskOffset[j] = m;
            m += int64_t(written);
        }
        h.layerOpacity[j] = p->tm.layerSettings[j].opacity;

        // The settings pass through a file in the session folder because saveSettingsFile writes
        // to a path; takeSessionFile reads it back and removes it.
        const QString settingsPath = p->sessionPath + QString("lmpx_save_%1.lmsx").arg(j);
        if (!saveSettingsFile(settingsPath, p->tm.layerSettings[j])) {
            logMessage("%s: Cannot save tone mapping settings\n", self);
            return false;
        }
        // A project without the layer's settings would be refused by its own loader.
        QByteArray settings;
        if (!takeSessionFile(settingsPath, &settings) || settings.isEmpty()) {
            logMessage("%s: Cannot read tone mapping settings back\n", self);
            return false;
        }
        if (!writeLengthPrefixed(file, settings)) {
            logMessage("fwrite failed\n");
            return false;
        }
        h.layerSettingsOffset[j] = m;
        m += int64_t(settings.size()) + 8;
    }

    if (saveHdr) {
        uint64_t written = 0;
        // Twelve bytes per pixel are three channels of 4 bytes. An HDR image that was asked for
        // but does not match makes the save fail.
        if (!levelIs(p->hdr.hdrImage, width, height, 8, 3) ||
            !writeCompressedData(file, p->hdr.hdrImage.levels[0].ucData, pixels * 12, &written, true)) {
            logMessage("%s: Cannot write HDR image data\n", self);
            return false;
        }
        h.hdrOffset = m;
        m += int64_t(written);
        h.lcCorrection = options.lcCorrection;
        h.hdrMedian = options.hdrMedian;
    }

    // Everything the header points to is in place by now. The header must not be larger than
    // blockAreaStart, or it would overwrite the first photo.
    if (fseeko(file, 0, SEEK_SET) != 0 || std::fwrite(&h, 1, sizeof h, file) != sizeof h) {
        logMessage("fwrite failed\n");
        return false;
    }
    return true;
}

namespace
{
/// Kinds of photo whose metadata a project keeps in a carrier file.
bool kindHasMetadataCarrier(int kind)
{
    // A kind that is not listed gets no carrier here, and the save then goes on without metadata
    // for that photo.
    switch (kind) {
    case kindJpeg:
    case kindTiff:
    case kindRaw:
    case kindFits:
    case kindProjectPhoto:
    case kindJpeg2000:
    case kindHeif:
    case kindAvif:
    case kindJpegXl:
        return true;
    default:
        return false;
    }
}
} // namespace

// Works in two passes: the small pictures are made in parallel, then their tags are filled in one
// photo at a time, since all of them go through the project's one exiftool object.
void makeProjectMetadataCarriers(processingProject *project)
{
    const int photoTotal = int(project->photos.size());
    std::vector<int> kinds(static_cast<size_t>(photoTotal), int(kindUnknown));
    // The threads below read this copy of the kinds and leave the project's photo list alone.
    for (int i = 0; i < photoTotal; ++i)
        kinds[size_t(i)] = project->photos[i]->kind;
    const QString session = project->sessionPath;
    // Each thread sets only the entries of its own band, so no lock is needed. An entry left empty
    // means there is no carrier to fill.
    std::vector<QString> carriers(static_cast<size_t>(photoTotal));
    parallelBands(photoTotal, workerThreadCount(), [&](int, int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) {
            if (!kindHasMetadataCarrier(kinds[size_t(i)]))
                continue;
            // The picture's content does not matter; it only gives the tags and the profile a
            // valid JPEG to live in.
            QImage dummy(10, 10, QImage::Format_RGB32);
            dummy.fill(Qt::black);
            const QString name = session + QString("dummy_%1.jpg").arg(i);
            if (dummy.save(name, "JPG"))
                carriers[size_t(i)] = name;
        }
    });
    for (int i = 0; i < photoTotal; ++i) {
        const QString &carrier = carriers[size_t(i)];
        if (carrier.isEmpty())
            continue;
        const imageInfo_t *photo = project->photos[i];
        // A photo that came embedded in a project takes its tags from that project's carrier,
        // found by the photo's index there; any other takes them from its own source file.
        const QString source = project->isProjectEmbeddedInput() ? project->exifCarrierPath(int(photo->lmpx.index))
                                                                 : splitSubImagePath(photo->path);
        logMessage("Loading EXIF data from: '%s'\n", source.toUtf8().constData());
        bool ok = project->exiftool != nullptr;
        if (ok && photo->kind == kindFits) {
            const exifInfo_t &e = photo->exif;
            // For FITS the tags are written from the values already held in photo->exif instead of
            // being copied from the source.
            ok = project->exiftool->writeTags(carrier, e.exposureTime, e.fNumber, int(e.iso), e.focalLength,
                                              QString::fromLatin1(e.dateTime), QString::fromLatin1(e.cameraMake),
                                              QString::fromLatin1(e.cameraModel), false);
        } else if (ok) {
            ok = project->exiftool->copyTags(carrier, source, QString(), false, true, 300, true, true, true);
        }
        // The carrier is all that keeps the photo's profile: a reloaded photo takes its colours from
        // the profile found in it, so every photo that was read with a profile of its own (or one the
        // loading chose for it) gets that profile into its carrier.
        if (ok && settingsStore && settingsStore->colorManagement.enabled && !photo->inputProfilePath.isEmpty() &&
            QFileInfo(photo->inputProfilePath).isFile())
            ok = project->exiftool->embedICC(carrier, photo->inputProfilePath);
        // A failure is only logged. The carrier stays in the session folder, so the save still
        // stores it with whatever it holds.
        if (!ok)
            logMessage("%s: Exif transfer failed\n", "makeProjectMetadataCarriers");
    }
}
