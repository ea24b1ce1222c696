/*
 * Builds a project's ghost mask from its photos' previews, in place in the mask's first level.
 * makeAutomaticGhostMask scores the pixels in parallel bands, cuts the blurred scores at the
 * threshold from ghostThreshold, widens what is left and gives the marked pixels photo codes. The
 * same bytes hold scores first, then ghostUnassigned marks, then codes, so the order of the steps
 * is fixed. floodFill finds one connected region at a time and reports it as spans;
 * floodFillMaxDepth is shared state that the caller resets before a fill.
 */
#include "engine/hdr/ghostDetection.h"

#include "engine/core/debugLog.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/responseCurve.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

int floodFillMaxDepth = 0;

void ghostDetectVarianceFull_thread(_ghostDetectVarianceFull_threadParams_t record)
{
    processingProject *project = record.project;
    const QList<imageInfo_t *> &photos = project->photos.list();
    uint8_t *mask = project->images.ghostMask.levels[0].ucData;
    const double *curves[3] = {project->curves.responseCurve[0], project->curves.responseCurve[1],
                               project->curves.responseCurve[2]};
    project->curves.fillHdrTables();
    const double *reference = project->curves.hdrWeightTable;
    // Without the mask, a curve or the weight table the band leaves its part of the mask as it
    // was.
    if (!mask || !curves[0] || !curves[1] || !curves[2] || !reference)
        return;
    double factor[maxMergePhotos], evl[maxMergePhotos];
    const imageInfo_t *used[maxMergePhotos];
    int count = 0;
    // Only used photos with a preview take part, packed to the front of the arrays; the loop stops
    // at maxMergePhotos because the arrays end there.
    for (int j = 0; j < photos.size() && count < maxMergePhotos; ++j) {
        const imageInfo_t *photo = photos[j];
        if (!photo->used || !photo->preview)
            continue;
        used[count] = photo;
        // The exponential turns the distance from evlMin, plus the photo's own correction, into a
        // linear ratio: a photo at evlMin with evlFix 0 gets factor 1.
        factor[count] = std::exp(photo->evl - project->photos.evlMin + photo->evlFix);
        evl[count] = photo->evl;
        ++count;
    }
    const uint16_t *rgb[maxMergePhotos];
    for (int p = record.first; p < record.end; ++p) {
        for (int k = 0; k < count; ++k)
            rgb[k] = used[k]->preview.get() + int64_t(p) * 3;
        const double score = count > 1 ? pairDeviation(count, rgb, factor, evl, curves, reference) : 0.0;
        // A deviation of 0.1 gives 127 (127.5 cut down); 1.0 gives 1275, which min holds at 255
        // before the cast to a byte would wrap it.
        mask[p] = uint8_t(std::min(255, int(std::clamp(score, 0.0, 1.0) * 1275.0)));
    }
}

void floodFill(uint8_t *buffer, int width, int height, int x, int y, int newValue, int oldValue, int depth,
               ghostSpanList_t *spans)
{
    floodFillMaxDepth = std::max(floodFillMaxDepth, depth);
    // The starting pixel is not tested against oldValue; the caller must have done that, as the
    // checks before the two recursive calls do. Equal values are refused because filled pixels
    // would still look unfilled.
    if (depth > 2000 || newValue == oldValue || x < 0 || y < 0 || x >= width || y >= height)
        return;
    uint8_t *row = buffer + int64_t(y) * width;
    row[x] = uint8_t(newValue);
    int x1 = x, x2 = x;
    while (x1 > 0 && row[x1 - 1] == oldValue)
        row[--x1] = uint8_t(newValue);
    while (x2 < width - 1 && row[x2 + 1] == oldValue)
        row[++x2] = uint8_t(newValue);
    // Both ends are inclusive indexes into the whole buffer: in a mask 100 wide, columns 5 to 9 of
    // row 2 are recorded as 205 and 209.
    if (spans)
        spans->emplace_back(y * width + x1, y * width + x2);
    // The neighbours are tested afresh for each column, since the call for an earlier column may
    // already have filled them. This row's run was written before the recursion, so a call that
    // comes back here does not fill it again.
    for (int i = x1; i <= x2; ++i) {
        if (y > 0 && row[i - width] == oldValue)
            floodFill(buffer, width, height, i, y - 1, newValue, oldValue, depth + 1, spans);
        if (y < height - 1 && row[i + width] == oldValue)
            floodFill(buffer, width, height, i, y + 1, newValue, oldValue, depth + 1, spans);
    }
}

double ghostThreshold(int strength, int photoCount)
{
    // Each step of strength lowers the threshold, by 0.075 below 4 and by 0.05 above: strength 0
    // gives 0.7, 4 gives 0.4 and 9 gives 0.15.
    double c = 0.4 - (strength < 4 ? 0.075 : 0.05) * (strength - 4);
    logMessage("%s: threshold-pre: %lf\n", "manualDeghost::autoMask", c);
    if (photoCount > 3) {
        // More than three photos raise the threshold. Five photos at strength 4 give f = 1.1 and e
        // = 1 - 2/12 = 0.833, so 0.4 becomes 0.44 to the power 0.833, about 0.50. From 13 photos
        // on, e stays at 0.2.
        const double f = photoCount < 6 ? 1.1 : photoCount < 8 ? 1.2 : photoCount < 10 ? 1.3 : 1.4;
        const double e = std::max(1.0 - (photoCount - 3) / 12.0, 0.2);
        c = std::pow(f * c, e);
        logMessage("%s: threshold: %lf\n", "manualDeghost::autoMask", c);
    }
    return c;
}

int batchGhostBase(const QList<imageInfo_t *> &photos, int midIndex, int baseSetting)
{
    if (midIndex < 0 || midIndex >= photos.size())
        return -1;
    if (baseSetting == 1)
        return midIndex;
    if (baseSetting != 2 && baseSetting != 3)
        return -1;
    const double mid = photos[midIndex]->ev;
    int found = -1;
    double best = 0.0;
    for (int j = 0; j < photos.size(); ++j) {
        if (j == midIndex)
            continue;
        // The sign is chosen so that photos on the wanted side are not negative. With the mid
        // photo at 0 and others at -2, 2 and 4, setting 2 skips -2 and picks the photo at 2. A
        // photo with the same ev as the mid one gives 0 and fits both settings.
        const double difference = baseSetting == 2 ? photos[j]->ev - mid : mid - photos[j]->ev;
        if (difference < 0.0)
            continue;
        if (found < 0 || difference < best) {
            found = j;
            best = difference;
        }
    }
    return found;
}

ghostDetectionResult_t makeAutomaticGhostMask(processingProject *project, int strength, int smoothness, int baseIndex,
                                              int threads)
{
    ghostDetectionResult_t result;
    if (!project)
        return result;
    const int pw = project->previewWidth, ph = project->previewHeight;
    pyramidLevel_t &level = project->images.ghostMask.levels[0];
    const int64_t n = int64_t(pw) * ph;
    if (!level.ucData || n <= 0 || level.allocated < n)
        return result;
    uint8_t *mask = level.ucData;
    const double c = ghostThreshold(strength, int(project->photos.size()));
    deghostWorker worker(project, smoothness);
    uint8_t *scratch = worker.scratch(0);

    QElapsedTimer timer;
    timer.start();
    logMessage("auto anti ghost mask\n");
    parallelBands(n, std::clamp(threads, 1, 64), [&](int, int64_t begin, int64_t end) {
        ghostDetectVarianceFull_thread({int(begin), int(end), project});
    });
    const double detectMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    std::memset(scratch, 0, size_t(n));
    gaussianBlur8(mask, scratch, pw, ph, 7);
    // At c = 0.4 the limit is 102, which an evenly scored area reaches at a deviation of 0.08. The
    // blur before it lowers a lone high pixel towards its neighbours, so specks tend to drop out.
    const double limit = c * 255.0;
    for (int64_t i = 0; i < n; ++i)
        mask[i] = mask[i] >= limit ? ghostUnassigned : 0;
    std::memset(scratch, 0, size_t(n));
    gaussianBlur8(mask, scratch, pw, ph, 2);
    // The second blur spreads the marks outwards and leaves in-between values at their edges.
    // Whatever is above 0 becomes ghostUnassigned again, because the assignment loop and floodFill
    // compare with exactly that value.
    for (int64_t i = 0; i < n; ++i)
        if (mask[i])
            mask[i] = ghostUnassigned;
    const double filterMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    const QList<imageInfo_t *> &photos = project->photos.list();
    // 0 means that no base was given or that its index lies outside the list; the regions are then
    // assigned one by one.
    const uint8_t baseCode =
        baseIndex >= 0 && baseIndex < photos.size() ? uint8_t(ghostPhotoCode(photos[baseIndex]->id)) : 0;
    ghostSpanList_t spans;
    for (int64_t i = 0; i < n; ++i) {
        if (mask[i] != ghostUnassigned)
            continue;
        if (baseCode) {
            mask[i] = baseCode;
            continue;
        }
        spans.clear();
        floodFillMaxDepth = 0;
        // The scan runs in raster order, so i is the first unassigned pixel of its region, and
        // anything the fill leaves at its depth limit lies further on. The scan meets that rest
        // later and counts it as another region.
        floodFill(mask, pw, ph, int(i % pw), int(i / pw), ghostBestExposed, ghostUnassigned, 0, &spans);
        if (floodFillMaxDepth > 1000)
            logMessage("floodFill max_depth=%d\n", floodFillMaxDepth);
        // The fill records rows in the order of its recursion; sorting puts the spans in ascending
        // pixel order before they are handed on.
        std::sort(spans.begin(), spans.end());
        worker.bestExposedPhoto(int(i), &spans);
        ++result.regions;
    }
    for (int64_t i = 0; i < n; ++i)
        result.ghostPixels += mask[i] != 0;
    logMessage("Deghost auto: detect=%.3f ms, filter=%.3f ms, assign=%.3f ms, regions=%d\n", detectMs, filterMs,
               timer.nsecsElapsed() / 1e6, result.regions);
    logMessage("auto anti ghost mask - end\n");
    return result;
}

bool ghostMaskHasContent(const processingProject *project)
{
    if (!project)
        return false;
    const pyramidLevel_t &level = project->images.ghostMask.levels[0];
    if (!level.ucData)
        return false;
    const int64_t n = int64_t(level.width) * level.height;
    return std::any_of(level.ucData, level.ucData + n, [](uint8_t v) { return v != 0; });
}
