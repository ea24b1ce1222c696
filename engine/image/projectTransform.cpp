// The project's geometry transform: every image that follows the geometry is turned, mirrored or
// cropped at once, so that each stage of the pipeline can go on from the new geometry.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/image/downscale.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectSizes.h"
#include "engine/image/remap.h"

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
const char *const allocFailed = "%s: failed to allocate memory\n";

/// A one-level pyramid over a buffer the caller owns (nothing to release).
pyramid viewOf(void *buffer, int32_t width, int32_t height, int32_t pixelType, int32_t channels)
{
    pyramid d;
    d.init();
    if (d.makePyramid(width, height, 1, pixelType, channels, false, 0))
        setLevelViews(d.levels[0], buffer);
    return d;
}

bool makeOwned(pyramidOwner_t &owner, int32_t width, int32_t height, int32_t pixelType, int32_t channels)
{
    if (owner.p.makePyramid(width, height, 1, pixelType, channels, true, 0))
        return true;
    owner.p.release();
    logMessage(allocFailed, "pyramid::makePyramid");
    return false;
}
} // namespace

void processingProject::removeGhostMaskUndoFiles()
{
    for (int n = 1;; ++n) {
        const QString path = sessionPath + QString::asprintf("ghostMaskUndo_%d", n);
        if (!QFile::exists(path))
            break;
        QFile::remove(path);
    }
}

// Everything that can fail comes first: the scratch buffers, then the photos, each rewritten into
// a new temporary file that is installed only when all of them are written. A full disk or an
// unreadable photo file therefore leaves the project exactly as it was, photos included. What
// follows cannot fail any more, apart from the small preview buffers of the display.
bool processingProject::transformImage(int mode, int x1, int y1, int x2, int y2, const transformParams_t *params)
{
    const transformParams_t neutral;
    const transformParams_t &tp = (params && mode == transformCropGeometry) ? *params : neutral;
    logMessage("Transforming image... mode: %d, crop: %d,%d; %d,%d, centerX=%lf, centerY=%lf\n", mode, x1, y1, x2, y2,
               tp.centerX, tp.centerY);
    const char *self = "processingProject::transformImage";
    if (photos.isEmpty() || mode < transformRotateLeft || mode > transformCropGeometry || width <= 0 || height <= 0) {
        logMessage("%s: nothing to transform\n", self);
        return false;
    }
    const double radians = tp.angle * 0.017453292519943295;
    const double sinA = std::sin(radians), cosA = std::cos(radians);

    const int32_t w0 = width, h0 = height;
    int32_t nw = w0, nh = h0;
    if (mode >= transformCrop) {
        if (x1 < 0 || y1 < 0 || x2 <= x1 || y2 <= y1 || x2 > w0 || y2 > h0) {
            logMessage("%s: bad crop rectangle\n", self);
            return false;
        }
        nw = x2 - x1;
        nh = y2 - y1;
    } else {
        x1 = y1 = 0;
        if (transformTurnsQuarter(mode))
            std::swap(nw, nh);
    }
    const int32_t pw0 = previewWidth, ph0 = previewHeight;
    const int32_t divisor = previewDivisorFor(nw, nh);
    const int32_t pw = previewSideFor(nw, divisor), ph = previewSideFor(nh, divisor);
    const bool hdrInput = photos.first()->isHdr;
    const bool hdrStage = (hdrInput || standing.tmPrepared()) && hdr.hdrImage.levels[0].fData;
    const bool fullResult = images.resultPostProcessed && images.resultImage.levels[0].usData;

    // The one full-size scratch of the old size; the result's buffer serves unless it holds a result.
    pyramidOwner_t ownScratch;
    uint16_t *scratch = nullptr;
    if (!fullResult && images.resultImage.levels[0].usData &&
        images.resultImage.levels[0].allocated >= int64_t(w0) * h0) {
        scratch = images.resultImage.levels[0].usData;
    } else {
        if (!makeOwned(ownScratch, w0, h0, 2, 3))
            return false;
        scratch = ownScratch.p.levels[0].usData;
    }
    uint8_t *scratch8 = reinterpret_cast<uint8_t *>(scratch);

    pyramidOwner_t photoScratch;
    if (!hdrInput && !makeOwned(photoScratch, nw, nh, 2, 3))
        return false;
    // Old undo files of the layer masks are read into this; without it only the current step follows.
    pyramidOwner_t undoBuffer;
    bool undoBufferMade = makeOwned(undoBuffer, w0, h0, 1, 1);
    std::vector<uint8_t> oldGhostMask;
    try {
        if (mode < transformCrop && images.ghostMask.levels[0].ucData && pw0 > 0 && ph0 > 0)
            oldGhostMask.assign(images.ghostMask.levels[0].ucData,
                                images.ghostMask.levels[0].ucData + int64_t(pw0) * ph0);
    } catch (const std::bad_alloc &) {
        logMessage(allocFailed, self);
        return false;
    }

    // The photos, staged: each one's new slot-0 file and preview, held apart until every photo
    // is done; dropping them removes the new files.
    std::vector<imageInfo_t> staged(hdrInput ? 0 : size_t(photos.size()));
    auto discard = [&staged] { staged.clear(); };
    for (size_t i = 0; i < staged.size(); ++i) {
        imageInfo_t *photo = photos[int(i)];
        pyramid oldView = viewOf(scratch, w0, h0, 2, 3);
        if (!readFromTempFile(photo, 0, &oldView, int64_t(w0) * h0 * 6)) {
            logMessage("%s: photo %d could not be read; nothing was changed\n", self, photo->id);
            discard();
            return false;
        }
        remapRgb16(mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, scratch, photoScratch.p.levels[0].usData);
        pyramid newView = viewOf(scratch, nw, nh, 2, 3);
        imageInfo_t &s = staged[i];
        s.path = photo->path;
        s.preview.reset(static_cast<uint16_t *>(std::malloc(size_t(pw) * size_t(ph) * 6)));
        if (!s.preview || !writeToTempFile(&s, 0, &newView, int64_t(nw) * nh * 6)) {
            logMessage("%s: photo %d could not be written; nothing was changed\n", self, photo->id);
            discard();
            return false;
        }
        downscaleRgb16(divisor, nw, nh, scratch, s.preview.get());
        ++progressCounter;
    }
    if (!rescalePreviews(nw, nh)) {
        logMessage(allocFailed, self);
        discard();
        return false;
    }

    // From here on nothing fails.
    width = transformedWidth = nw;
    height = transformedHeight = nh;
    for (size_t i = 0; i < staged.size(); ++i) {
        imageInfo_t *photo = photos[int(i)];
        closeTempFiles(photo);
        photo->tempFiles[0] = std::move(staged[i].tempFiles[0]);
        photo->preview = std::move(staged[i].preview);
    }
    staged.clear();

    if (hdrStage) {
        float *scratchF = reinterpret_cast<float *>(scratch);
        for (int c = 0; c < 3; ++c)
            remapRgbFloat(c, mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, hdr.hdrImage.levels[0].fData, scratchF);
        if (hdr.hdrInfo.preview)
            downscaleHdrToRgb16(previewDivisor, nw, nh, hdr.hdrImage.levels[0].fData, hdr.hdrInfo.preview.get());
    }
    ++progressCounter;

    if (standing.tmPrepared()) {
        for (int k : {1, 2, 3, 4, 0})
            if (images.tmPlanes[k].levels[0].usData)
                remapGray16(mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, images.tmPlanes[k].levels[0].usData,
                            scratch);
    }
    ++progressCounter;

    // Deghosting mask: at preview size, never cropped; a crop discards it with its history.
    if (mode >= transformCrop) {
        images.ghostMask.clear();
        removeGhostMaskUndoFiles();
        ghostMaskUndoCount = 0;
    } else {
        if (!oldGhostMask.empty() && images.ghostMask.levels[0].ucData) {
            std::memcpy(images.ghostMask.levels[0].ucData, oldGhostMask.data(), oldGhostMask.size());
            remapGray8(mode, pw, ph, pw0, ph0, 0, 0, 0.0, 0.0, &neutral, images.ghostMask.levels[0].ucData, scratch8);
        }
        for (int n = 1;; ++n) {
            const QString path = sessionPath + QString::asprintf("ghostMaskUndo_%d", n);
            if (!QFile::exists(path))
                break;
            pyramidOwner_t buffer;
            if (pw0 <= 0 || ph0 <= 0 || !makeOwned(buffer, pw0, ph0, 1, 1)) {
                QFile::remove(path);
                continue;
            }
            if (!buffer.p.readRawData_b1(path))
                continue;
            remapGray8(mode, pw, ph, pw0, ph0, 0, 0, 0.0, 0.0, &neutral, buffer.p.levels[0].ucData, scratch8);
            pyramid out = viewOf(buffer.p.levels[0].ucData, pw, ph, 1, 1);
            out.dumpRawData_b1(path);
        }
    }

    // Layer masks: the live mask of every layer follows the geometry (a mask painted while history
    // recording was off holds content too); the current undo step is written from it and every
    // other undo file is turned in place.
    for (int i = 1; i < 10; ++i) {
        if (!tm.layerEnabled[i] || !images.layerMasks[i].levels[0].ucData)
            continue;
        uint8_t *live = images.layerMasks[i].levels[0].ucData;
        remapGray8(mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, live, scratch8);
        for (int j = 1;; ++j) {
            const QString path = sessionPath + QString::asprintf("layerUndo_%d_%d", i, j);
            const bool exists = QFile::exists(path);
            if (j > tm.layerUndoCount[i] && !exists)
                break;
            if (j == tm.layerUndoCount[i]) {
                pyramid out = viewOf(live, nw, nh, 1, 1);
                out.dumpRawData_b1(path);
            } else if (exists && undoBufferMade && undoBuffer.p.readRawData_b1(path)) {
                uint8_t *buffer = undoBuffer.p.levels[0].ucData;
                remapGray8(mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, buffer, scratch8);
                pyramid out = viewOf(buffer, nw, nh, 1, 1);
                out.dumpRawData_b1(path);
            }
        }
    }
    undoBuffer.p.release();

    if (fullResult)
        remapRgb16(mode, nw, nh, w0, h0, x1, y1, sinA, cosA, &tp, images.resultImage.levels[0].usData, scratch);

    if (!resizeWorkPyramids(nw, nh))
        logMessage("%s: the display buffers could not be made\n", self);
    if (hdrStage) {
        hdr.hdrImage.updateLevels(0, panoramaMode);
        // The detail layer is recomputed from the turned image rather than turned itself.
        rebuildHdrPreview();
    }
    if (standing.tmPrepared())
        for (int k : {1, 2, 3, 4, 0})
            images.tmPlanes[k].updateLevels(0, panoramaMode);
    if (fullResult)
        images.resultImage.updateLevels(0, panoramaMode);
    for (int i = 1; i < 10; ++i)
        if (tm.layerEnabled[i])
            images.layerMasks[i].updateLevels(0, panoramaMode);

    ++progressCounter;
    transformed = true;
    // Pins placed on the photos before the turn or crop no longer mark their points.
    manualPinsReady = false;
    if (mode >= transformCrop)
        cropped = true;
    logMessage("Transform complete!\n");
    return true;
}
