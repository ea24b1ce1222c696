/*
 * Splits the shared ghost mask into one soft weight map per used photo, and settles which photo
 * fills a region meant for the best exposed one. makeAntiGhostMasks first marks each photo's own
 * pixels, then grows and smooths them at preview size, and for a full run enlarges the map and
 * writes it to a temporary file. bestExposedPhoto edits the ghost mask itself, so its choice
 * reaches the maps only if it runs before them. All photos share the same two scratch buffers, so
 * they are handled one after another.
 */
#include "engine/hdr/deghostWorker.h"

#include "engine/core/debugLog.h"
#include "engine/image/processingProject.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

deghostWorker::deghostWorker(processingProject *project, int smoothness) : project(project), smoothness(smoothness) {}

uint8_t *deghostWorker::scratch(int which)
{
    const int64_t bytes = int64_t(std::max(project->width, 0)) * std::max(project->height, 0);
    // Capacity is compared in bytes, so a plane with wider samples can serve with fewer pixels.
    // Its contents are overwritten by the maps.
    const pyramidLevel_t &plane = project->images.tmPlanes[which].levels[0];
    if (plane.ucData &&
        plane.allocated * project->images.tmPlanes[which].bytesPerSample * project->images.tmPlanes[which].channels >=
            bytes)
        return plane.ucData;
    // The worker's own buffer only grows, and the pointer stays valid until a larger size is asked
    // for.
    if (int64_t(ownScratch[which].size()) < bytes)
        ownScratch[which].assign(size_t(bytes), 0);
    return ownScratch[which].data();
}

bool deghostWorker::makeAntiGhostMasks(bool full)
{
    const QList<imageInfo_t *> &photos = project->photos.list();
    const int pw = project->previewWidth, ph = project->previewHeight;
    const int w = project->width, h = project->height;
    // Kept at 1 or more, as it is used below as a divisor and as the blur scale.
    const int d = std::max(project->previewDivisor, 1);
    const uint8_t *ghost = project->images.ghostMask.levels[0].ucData;
    const int64_t previewPixels = int64_t(pw) * ph;
    if (photos.isEmpty())
        return true;
    if (!ghost || previewPixels <= 0) {
        logMessage("%s: no ghost mask\n", "deghostWorker::makeAntiGhostMasks");
        return false;
    }
    const int longer = std::max(pw, ph);
    if (full)
        logMessage("Making full deghost maps...\n");
    uint8_t *scratch1 = scratch(0);
    uint8_t *scratch2 = full ? scratch(1) : nullptr;

    QElapsedTimer timer;
    timer.start();
    // Remembers which photos own a pixel at all. For the others the blurs are skipped and the
    // full-size map is simply zeros.
    std::vector<bool> nonEmpty(size_t(photos.size()), false);
    for (int n = 0; n < photos.size(); ++n) {
        imageInfo_t *photo = photos[n];
        if (!photo->used)
            continue;
        if (!photo->ghostMask)
            photo->ghostMask.reset(static_cast<uint8_t *>(std::calloc(size_t(previewPixels), 1)));
        if (!photo->ghostMask) {
            logMessage("%s: failed to allocate memory\n", "deghostWorker::makeAntiGhostMasks");
            return false;
        }
        // All masks are split off before any is blurred, so a cancel later on leaves the remaining
        // photos with hard 0 or 255 masks.
        const uint8_t code = uint8_t(ghostPhotoCode(photo->id));
        bool any = false;
        for (int64_t i = 0; i < previewPixels; ++i) {
            const bool mine = ghost[i] == code;
            photo->ghostMask[i] = mine ? 255 : 0;
            any = any || mine;
        }
        nonEmpty[size_t(n)] = any;
    }
    logMessage("Deghost masks (%s): split=%.3f ms\n", full ? "full" : "preview", timer.nsecsElapsed() / 1e6);

    int expand, smooth, rawExpand, rawSmooth;
    antiGhostRadii(longer, smoothness, &expand, &smooth, &rawExpand, &rawSmooth);
    logMessage("makeAntiGhostMasks, %d, expand=%d, smooth=%d", smoothness, rawExpand, rawSmooth);
    logMessage("-> expand=%d, smooth=%d\n", expand, smooth);
    uint8_t shaping[256];
    antiGhostShapingTable(shaping);

    bool result = true;
    for (int n = 0; n < photos.size(); ++n) {
        imageInfo_t *photo = photos[n];
        if (!photo->used)
            continue;
        if (run.cancelled())
            return false;
        const bool any = nonEmpty[size_t(n)];
        uint8_t *mask = photo->ghostMask.get();
        timer.restart();
        if (any) {
            // Growing is a blur after which every pixel that is not 0 becomes 255. The blur
            // truncates, so pixels with too small a share stay 0 and the growth can end short of
            // the radius. The factor 1.3 is truncated too: expand 2 gives radius 2, expand 10
            // gives 13.
            gaussianBlur8(mask, scratch1, pw, ph, int(expand * 1.3));
            for (int64_t i = 0; i < previewPixels; ++i)
                if (mask[i])
                    mask[i] = 255;
        }
        // Progress advances for empty masks as well, so each used photo counts the same: twice h /
        // 2 here, plus 2 x h in a full run. For h = 4001 that makes 4000 + 8002.
        run.advance(h / 2);
        const double expandMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        if (any) {
            gaussianBlur8(mask, scratch1, pw, ph, smooth);
            // The table bends the soft edge: 100 drops to 69 and 128 to 113, while 192 and above
            // become 255, so the inside keeps full weight.
            for (int64_t i = 0; i < previewPixels; ++i)
                mask[i] = shaping[mask[i]];
        }
        run.advance(h / 2);
        logMessage("Deghost mask #%d: expand=%.3f ms, smooth=%.3f ms, empty=%d\n", n, expandMs,
                   timer.nsecsElapsed() / 1e6, any ? 0 : 1);
        if (!full || w < 1 || h < 1)
            continue;

        timer.restart();
        // Only every d-th row is enlarged, and the rows between copy the one above. Row 0 is a
        // multiple of d, so the copy never reaches before the buffer.
        for (int y = 0; y < h; ++y) {
            uint8_t *row = scratch1 + int64_t(y) * w;
            if (!any)
                std::memset(row, 0, size_t(w));
            else if (y % d != 0)
                std::memcpy(row, row - w, size_t(w));
            else
                enlargeMaskRow(mask, pw, d, w, y, row);
            run.advance(1);
        }
        const double resizeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        // Smooths away the d x d blocks left by the enlargement; with a divisor of 4 the radius is
        // 12 pixels.
        if (any)
            gaussianBlur8(scratch1, scratch2, w, h, 3 * d);
        const double blurMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        pyramid view;
        view.init();
        view.makePyramid(w, h, 1, 1, 1, false, 0);
        // The view only borrows scratch1, so the file has to be written before the next photo
        // reuses the buffer.
        view.levels[0].ucData = scratch1;
        if (!project->writeToTempFile(photo, 3, &view, 0)) {
            result = false;
            // Tells a failed write apart from a cancel or a missing mask, which also return false.
            scratchFailed = true;
        }
        logMessage("Deghost mask #%d: resize=%.3f ms, full blur=%.3f ms, write=%.3f ms\n", n, resizeMs, blurMs,
                   timer.nsecsElapsed() / 1e6);
        run.advance(h);
    }
    return result;
}

void deghostWorker::bestExposedPhoto(int first, const ghostSpanList_t *spans)
{
    const QList<imageInfo_t *> &photos = project->photos.list();
    uint8_t *ghost = project->images.ghostMask.levels[0].ucData;
    const int64_t pixels = int64_t(project->previewWidth) * project->previewHeight;
    if (!ghost || pixels <= 0)
        return;
    // Scores are sums over the region, comparable because each photo is measured on the same
    // pixels. Spans are clipped to the image. Without spans the scan starts at first while the
    // fill below starts at 0, so first must not lie beyond the region's first pixel.
    auto scoreOf = [&](const uint16_t *preview) {
        double score = 0.0;
        if (spans) {
            for (const auto &span : *spans)
                for (int64_t i = std::max(span.first, 0); i <= span.second && i < pixels; ++i)
                    score += bestExposedScore(preview + i * 3);
        } else {
            for (int64_t i = std::max(first, 0); i < pixels; ++i)
                if (ghost[i] == ghostBestExposed)
                    score += bestExposedScore(preview + i * 3);
        }
        return score;
    };
    // Scores can be negative, so best = 0 is no usable threshold; the first usable photo is taken
    // whatever its score.
    int winner = -1;
    double best = 0.0;
    for (int n = 0; n < photos.size(); ++n) {
        const imageInfo_t *photo = photos[n];
        if (!photo->used || !photo->preview)
            continue;
        const double score = scoreOf(photo->preview.get());
        if (winner < 0 || score > best) {
            winner = n;
            best = score;
        }
    }
    const uint8_t fill = winner < 0 ? 0 : uint8_t(ghostPhotoCode(photos[winner]->id));
    if (spans) {
        for (const auto &span : *spans)
            for (int64_t i = std::max(span.first, 0); i <= span.second && i < pixels; ++i)
                ghost[i] = fill;
    } else {
        for (int64_t i = 0; i < pixels; ++i)
            if (ghost[i] == ghostBestExposed)
                ghost[i] = fill;
    }
}
