/*
 * Renders presets as thumbnails by running the real tone-mapping pass on a small level of the
 * project's HDR image. For each job the preset is copied into the project's working record, locked
 * panels are overwritten with the image's own values, the derived tables are rebuilt, and the
 * result is converted to a QImage. As all renders share that one record, generateThumbs holds
 * presetThumbsMutex for the whole run. Finished images leave by signal, identified by the job's
 * id.
 */
#include "engine/tonemap/presetThumbWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/image/whiteBalance.h"
#include "engine/tonemap/curveModel.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/lutLibrary.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/tonemap/toneMappingTables.h"

#include <lcms2.h>

#include <vector>

QMutex presetThumbsMutex;

namespace
{
bool hasImage(const processingProject *project)
{
    // Requires a non-null project. The level count is tested before it is used as an index, since
    // a count of 0 would give index -1.
    return !project->photos.isEmpty() && project->hdr.hdrImage.levelCnt > 0 &&
           project->hdr.hdrImage.levels[project->hdr.hdrImage.levelCnt - 1].fData;
}

} // namespace

void prepareToneMappingTables(processingProject *project, tmSettings_t *s)
{
    const int bands = toneMappingBandCount(int64_t(outputTableSize) * 4, project->run.threads);
    // Tables the record has not allocated are skipped, here and for the curves below.
    if (s->hueSelectiveTable)
        evaluateSaturationTable(selectiveModeHue, s->hueSelectiveTable, s->hueSelectivePoints);
    if (s->brightnessSelectiveTable)
        evaluateSaturationTable(selectiveModeBrightness, s->brightnessSelectiveTable, s->brightnessSelectivePoints);
    s->hueSelectiveOn = s->brightnessSelectiveOn = true;
    for (int c = 0; c < 4; ++c)
        if (s->curveTable[c])
            curveToLut16(s->curveTable[c], s->curve[c].points, s->curve[c].type);
    makeColorMatrix(s);
    temperatureTintToMultipliers(s->temperature, s->tint, s->whiteBalanceFactor);
    generateTMtable(s, bands);
    generateMaskOpWeights(s);
    for (int c = 0; c < 3; ++c)
        generateTmLUTs(s, c, bands);
    // Set last, once the tables above have been filled.
    s->ready = true;
}

QSize presetThumbSize(const processingProject *project)
{
    if (!project || project->photos.isEmpty() || project->hdr.hdrImage.levelCnt < 1)
        return QSize(148, 111);
    const pyramidLevel_t &level = project->hdr.hdrImage.levels[project->hdr.hdrImage.levelCnt - 1];
    if (level.width < 1 || level.height < 1)
        return QSize(148, 111);
    return QSize(level.width, level.height);
}

bool renderPresetThumb(processingProject *project, const tmSettings_t &preset, const presetThumbLocks_t &locks,
                       QImage *image)
{
    // Layer 0 must be enabled, because the preset is rendered as that layer.
    if (!project || !image || !hasImage(project) || !project->tm.layerEnabled[0])
        return false;
    const QSize size = presetThumbSize(project);
    const int w = size.width(), h = size.height();
    tmSettings_t *work = &project->tm.workSettings;
    // Overwrites what the previous thumbnail left in the record. The locked values must follow
    // this copy, or the preset would replace them, and must precede the tables, which are computed
    // from them.
    copyToneMappingSettings(work, &preset);
    work->layer = 0;
    const tmSettings_t &own = locks.layer0;
    if (locks.saturation) {
        work->saturation = own.saturation;
        work->hueSelectivePoints = own.hueSelectivePoints;
        work->brightnessSelectivePoints = own.brightnessSelectivePoints;
    }
    if (locks.colorAdjust) {
        work->temperature = own.temperature;
        work->balance = own.balance;
        work->tint = own.tint;
        work->hue = own.hue;
    }
    if (locks.vignette) {
        work->vignetteAmount = own.vignetteAmount;
        work->vignetteSize = own.vignetteSize;
        work->vignetteRoundness = own.vignetteRoundness;
        work->vignetteSmoothness = own.vignetteSmoothness;
        work->vignetteCenterX = own.vignetteCenterX;
        work->vignetteCenterY = own.vignetteCenterY;
    }
    if (locks.lut) {
        work->lutOpacity = own.lutOpacity;
        work->lutPath = own.lutPath;
    }
    // Built after the vignette lock has been applied, and from the full project size rather than
    // the thumbnail's.
    makeVignetteTable(work, project->width, project->height, vignetteTableEntries(project->width, project->height));
    // Cleared even when this preset has no LUT, so the record does not keep naming the previous
    // preset's file.
    work->loadedLutPath.clear();
    if (!work->lutPath.isEmpty())
        load3DLUT(work, nullptr, QString(), lutImportFolder());
    prepareToneMappingTables(project, work);

    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    doToneMapping(project, nullptr, nullptr, work, rgb.data(), false, true);
    // A stop may have cut the pass short, so the pixels are dropped and the caller's image stays
    // as it was.
    if (stopBackgroundWork)
        return false;
    QImage result(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uint8_t *p = rgb.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x, p += 3)
            row[x] = qRgb(p[0], p[1], p[2]);
        // Converts the row in place. A QRgb lies in memory as B, G, R, A on little-endian
        // machines, which fits the 8-bit BGRA transform; the last argument counts pixels, not
        // bytes.
        if (project->colour.ready() && !project->colour.sameProfiles() && project->colour.toDisplayBgra8())
            cmsDoTransform(project->colour.toDisplayBgra8(), row, row, cmsUInt32Number(w));
    }
    *image = result;
    return true;
}

presetThumbWorker::presetThumbWorker(processingProject *project, QList<presetThumbJob_t> jobs, presetThumbLocks_t locks)
    : project(project), jobs(std::move(jobs)), locks(std::move(locks))
{
}

void presetThumbWorker::generateThumbs()
{
    generateThumbs(-1);
}

void presetThumbWorker::generateThumbs(int id)
{
    {
        QMutexLocker locker(&presetThumbsMutex);
        if (project && hasImage(project)) {
            std::vector<bool> handled(size_t(jobs.size()), false);
            bool stopped = false;
            // The first pass takes visible jobs and the second the rest: with only the second of
            // three visible, the order is second, first, third.
            for (int pass = 0; pass < 2 && !stopped; ++pass)
                for (int k = 0; k < jobs.size() && !stopped; ++k) {
                    const presetThumbJob_t &job = jobs.at(k);
                    if (handled[size_t(k)] || (pass == 0 && !job.visible))
                        continue;
                    // Marked before the id is compared, so the second pass does not visit a
                    // filtered job again.
                    handled[size_t(k)] = true;
                    if (id == -1 || id == job.id) {
                        QImage image;
                        // A failed render sends no image, but the run goes on with the next job.
                        if (renderPresetThumb(project, job.settings, locks, &image))
                            emit finishedSingle(job.id, image);
                    }
                    stopped = stopRequested || stopBackgroundWork;
                }
        }
    }
    // Sent even when there was no image or the run was stopped, and only after the mutex is
    // released, so a receiver called directly can start another run without blocking on it.
    emit finished();
}
