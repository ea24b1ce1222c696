/*
 * Renders one layer's tone-mapped picture for display, cut into pieces that several threads work
 * through. The preview pass comes first: its pieces count histograms of a small pyramid level, the
 * sums become cumulative percentages, autoClipping may turn those into black and white points, and
 * the 8-bit picture is stretched between them. The screen pass then renders the visible area from
 * the same settings record, so it sees points already updated. One mutex covers both passes,
 * because the histogram scratch, preview buffers and view caches outlive the call.
 */
#include "engine/tonemap/toneMappingPass.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingBand.h"
#include "engine/view/screenCaches.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int histogramBins = 4096;
// Counters one piece needs: four histograms of 4096 bins, 16,384 in all, or 64 KB as int32_t.
constexpr int sliceCounters = 4 * histogramBins;
} // namespace

int toneMappingBandCount(int64_t pixels, threadRule_t threads)
{
    // The division rounds down, so 40,000 pixels give 2 bands even with 8 worker threads. The
    // outer max keeps the count at 1 for tiny or empty areas, since callers divide by numbers
    // derived from it.
    return int(std::max<int64_t>(1, std::min<int64_t>(workerThreadCount(threads), pixels / 16384)));
}

// Many small pieces instead of one per thread: a piece costs little to hand out, while a thread
// that is late for any reason (another process, a slow wake-up) otherwise holds the whole render
// up by its last piece; the live preview's few rows need the finer cut most.
int toneMappingPieceCount(int64_t pixels, threadRule_t threads)
{
    const int bands = toneMappingBandCount(pixels, threads);
    if (bands <= 1)
        return 1;
    // Up to 16 pieces per band, but none averaging under 4096 pixels: 200,000 pixels on 8 threads
    // give 8 bands, and min(128, 48) makes 48 pieces.
    return int(std::max<int64_t>(bands, std::min<int64_t>(int64_t(bands) * 16, pixels / 4096)));
}

void stretchLevels8(uint8_t *buffer, int64_t count, double black, double white)
{
    if (!buffer)
        return;
    for (int64_t i = 0; i < count; ++i) {
        // Black is scaled to bytes while the divisor stays in 0..1, so the result lands on the
        // 0..255 scale: with black 0.1 and white 0.9, byte 200 becomes (200 - 25.5) / 0.8 = 218.1,
        // stored as 218.
        const double v = (buffer[i] - 255.0 * black) / (white - black);
        // With equal points a byte exactly at black gives 0/0, a NaN that must be caught before
        // the cast; brighter bytes give infinity, which min brings down to 255.
        if (std::isnan(v) || v <= 0.0)
            buffer[i] = 0;
        else
            buffer[i] = uint8_t(std::min(v, 255.0));
    }
}

double autoClipping(processingProject *project, tmSettings_t *settings, bool mayEmit)
{
    // Entry 0 is the mean of the three channels' cumulative percentages. Without it the points and
    // the actual percentages stay untouched.
    const double *t = settings->cumulativeHistogram[0];
    if (!t)
        return 0.0;
    if (settings->autoClipping) {
        // Black goes to the first bin that reaches its percentage, white to the last bin still at
        // or under 100 minus its own; a search that finds nothing leaves bin 0.
        int f = 0, i = 0;
        for (int k = 0; k < histogramBins; ++k)
            if (t[k] >= settings->blackClipPercent) {
                f = k;
                break;
            }
        for (int k = histogramBins - 1; k >= 0; --k)
            if (t[k] <= 100.0 - settings->whiteClipPercent) {
                i = k;
                break;
            }
        // A narrow histogram can cross the points. With every pixel in bin 2000 and both clips at
        // 0.5, f is 2000 and i is 1999, so f drops to 1998; with both at 0, i becomes 1.
        if (f >= i) {
            if (f > 0)
                f = std::max(i - 1, 0);
            else if (i == 0)
                i = 1;
        }
        // A percentage under 1e-4 leaves that end's point at the value it had, so one end can
        // follow the histogram while the other does not.
        if (settings->blackClipPercent >= 1e-4)
            settings->blackPointValue = f / 4095.0;
        if (settings->whiteClipPercent >= 1e-4)
            settings->whitePointValue = i / 4095.0;
        if ((settings->blackClipPercent < 1e-4 || settings->whiteClipPercent < 1e-4) && mayEmit) {
            logMessage("disableAutoClipping\n");
            // doToneMapping calls this with toneMappingMutex held, so a directly connected slot
            // runs under that lock.
            emit project->disableAutoClipping();
        }
    }
    // Truncates, then clamps, so that points outside 0..1 still index the table: 0.5 reads bin
    // 2047, 1.2 reads bin 4095.
    auto bin = [](double v) { return std::min(histogramBins - 1, std::max(0, int(4095.0 * v))); };
    settings->blackClipPercentActual = t[bin(settings->blackPointValue)];
    settings->whiteClipPercentActual = 100.0 - t[bin(settings->whitePointValue)];
    return settings->whiteClipPercentActual;
}

void doToneMapping(processingProject *project, screenCaches_t *screen, uint8_t *pixelMask, tmSettings_t *settings,
                   uint8_t *out8, bool skipPreview, bool noResample, const runContext_t *run)
{
    const char *self = "processingProject::doToneMapping";
    // The range test must come first, as the layer indexes layerEnabled. A refused call returns
    // before the lock and leaves previewRequested as it was.
    if (settings->layer < 0 || settings->layer > 9 || !project->tm.layerEnabled[settings->layer]) {
        logMessage("%s: Trying to tonemap non-existing layer: %d\n", self, settings->layer);
        return;
    }
    if (!settings->ready) {
        logMessage("%s: Trying to tonemap using invalid tone mapping settings (not precalculated)\n", self);
        return;
    }
    QMutexLocker locker(&toneMappingMutex);
    const int layer = settings->layer;

    if (!skipPreview && !pixelMask) {
        // A caller's out8 must hold three bytes per pixel of level levelCnt - 1; without out8 the
        // pass goes on to the last excess level.
        const int level = out8 ? project->hdr.hdrImage.levelCnt - 1
                               : project->hdr.hdrImage.levelCnt + project->hdr.hdrImage.excessLevels - 1;
        const pyramidLevel_t &hl = project->hdr.hdrImage.levels[level];
        const int w = hl.width, h = hl.height;
        const int64_t pixels = int64_t(w) * h;
        // Each piece counts into histograms of its own that are cleared and summed afterwards: fewer,
        // larger pieces here.
        const int b = std::min(toneMappingPieceCount(pixels, project->run.threads),
                               4 * toneMappingBandCount(pixels, project->run.threads));
        if (project->tm.histogramScratch.size() < size_t(b) * sliceCounters)
            project->tm.histogramScratch.resize(size_t(b) * sliceCounters);
        // The scratch only grows and still holds the counts of an earlier pass, so the part used
        // now has to be cleared.
        std::fill(project->tm.histogramScratch.begin(),
                  project->tm.histogramScratch.begin() + size_t(b) * sliceCounters, 0);
        // The flag is cleared at the end of the call, so when several layers are rendered in a row
        // after one request, the first takes the preview buffer.
        uint8_t *target8 = out8 ? out8 : (project->tm.previewRequested ? project->images.previewBuffer : nullptr);
        // An upper layer keeps its own small picture; layer 0's stays in the preview buffer.
        uint8_t *layerPicture = nullptr;
        if (!target8 && layer > 0 && project->tm.layersEnabled) {
            project->images.layerPreviews[layer].resize(size_t(pixels) * 3);
            target8 = layerPicture = project->images.layerPreviews[layer].data();
        }
        uint8_t *beforeLut = !out8 && project->tm.previewRequested ? project->images.previewBuffer2 : nullptr;
        std::vector<_toneMapping_threadParams_t> bands(static_cast<size_t>(b));
        for (int k = 0; k < b; ++k) {
            _toneMapping_threadParams_t &r = bands[size_t(k)];
            // The last piece takes the remainder: 1,000,003 pixels in 32 pieces give 31,250 each
            // and 31,253 for the last.
            r.firstPixel = pixels / b * k;
            r.endPixel = k == b - 1 ? pixels : pixels / b * (k + 1);
            r.pixelCount = pixels;
            r.imageWidth = project->width;
            r.imageHeight = project->height;
            r.width = w;
            r.height = h;
            r.scale = double(w) / project->hdr.hdrImage.levels[0].width;
            r.hdrMedian = project->tm.hdrMedian;
            r.lcCorrection = project->tm.lcCorrection;
            r.hdr = hl.fData;
            r.lcPlaneMedium = project->images.tmPlanes[lcPlaneMediumIndex].levels[level].usData;
            r.lcPlaneLarge = project->images.tmPlanes[lcPlaneLargeIndex].levels[level].usData;
            r.lcPlaneSmall = project->images.tmPlanes[lcPlaneSmallIndex].levels[level].usData;
            r.maskPlane = project->images.tmPlanes[maskPlaneIndex].levels[level].usData;
            r.gradientPlane = project->images.tmPlanes[gradientPlaneIndex].levels[level].usData;
            r.detailLayer = project->images.detailLayer.levels[level].sData;
            r.out8 = target8;
            r.out8BeforeLut = beforeLut;
            // Four histograms per piece let the threads count without sharing a counter.
            int32_t *slice = project->tm.histogramScratch.data() + size_t(k) * sliceCounters;
            for (int c = 0; c < 4; ++c)
                r.histograms[c] = slice + c * histogramBins;
            r.settings = settings;
            r.sharpnessScale = 1.0;
            r.uninterruptible = 1;
            r.run = run;
            r.resampleFactor = 1;
            r.interactive = 1;
        }
        runToneMappingBands(bands);

        for (int c = 0; c < 4; ++c) {
            int32_t *hist = settings->histogram[c];
            if (!hist)
                continue;
            std::fill(hist, hist + histogramBins, 0);
            for (int k = 0; k < b; ++k) {
                const int32_t *slice =
                    project->tm.histogramScratch.data() + size_t(k) * sliceCounters + c * histogramBins;
                for (int i = 0; i < histogramBins; ++i)
                    hist[i] += slice[i];
            }
        }
        if (pixels > 0 && settings->cumulativeHistogram[0]) {
            // Running sums in percent of the pixels, one per channel; entry 0 gets their mean, so
            // channels at 10, 20 and 30 in a bin give 20.
            double sum[3] = {};
            for (int i = 0; i < histogramBins; ++i) {
                double total = 0.0;
                for (int c = 0; c < 3; ++c) {
                    if (settings->histogram[1 + c])
                        sum[c] += double(settings->histogram[1 + c][i]) / double(pixels) * 100.0;
                    if (settings->cumulativeHistogram[1 + c])
                        settings->cumulativeHistogram[1 + c][i] = sum[c];
                    total += sum[c];
                }
                settings->cumulativeHistogram[0][i] = total / 3.0;
            }
        }
        // Has to stay between the cumulative sums it reads and the stretches that use its points.
        autoClipping(project, settings, out8 == nullptr);
        if (out8) {
            stretchLevels8(out8, pixels * 3, settings->blackPointValue, settings->whitePointValue);
        } else if (layerPicture) {
            stretchLevels8(layerPicture, pixels * 3, settings->blackPointValue, settings->whitePointValue);
            // The transform counts pixels, whereas the stretch above counts bytes.
            if (project->colour.ready() && !project->colour.sameProfiles() && project->colour.toDisplayRgb8())
                cmsDoTransform(project->colour.toDisplayRgb8(), layerPicture, layerPicture, cmsUInt32Number(pixels));
        } else if (project->tm.previewRequested) {
            for (uint8_t *buffer : {project->images.previewBuffer, project->images.previewBuffer2}) {
                if (!buffer)
                    continue;
                stretchLevels8(buffer, pixels * 3, settings->blackPointValue, settings->whitePointValue);
                if (project->colour.ready() && !project->colour.sameProfiles() && project->colour.toDisplayRgb8())
                    cmsDoTransform(project->colour.toDisplayRgb8(), buffer, buffer, cmsUInt32Number(pixels));
            }
        }
    }

    if (!out8 && screen) {
        // Stays false while the cache is being rewritten, so that a half-filled one does not count
        // as drawn.
        screen->screenCachesToneMapped = false;
        int f = 1;
        if (!noResample && settingsStore && settingsStore->performance.liveToneMapping)
            f = std::max(1, settingsStore->performance.resample);
        const int64_t sw = std::max(0, screen->visibleWidth), sh = std::max(0, screen->visibleHeight);
        // Rounded up so that a partial block at the edge is covered: 1081 rows at f = 4 make 271.
        const int64_t rows = (sh + f - 1) / f, columns = (sw + f - 1) / f;
        int b = toneMappingPieceCount(rows * columns, project->run.threads);
        if (rows > 0)
            b = int(std::min<int64_t>(b, rows));
        // The records of a hundred-odd pieces take 33 KB: kept between the renders that follow a
        // slider, whose fresh pages would otherwise cost more than filling them in.
        thread_local std::vector<_toneMapping_threadParams_t> bands;
        // Resets each record to its defaults, so fields not set below, such as out8, carry nothing
        // over from the previous render.
        bands.assign(static_cast<size_t>(b), _toneMapping_threadParams_t());
        for (int k = 0; k < b; ++k) {
            _toneMapping_threadParams_t &r = bands[size_t(k)];
            // Pieces start on whole blocks of f rows, so no block is split between two. For 1920
            // by 1080 at f = 4, 270 block rows in 31 pieces put piece 1 at block rows 8 to 17,
            // pixels 61,440 to 130,560.
            r.firstPixel = k * rows / b * sw * f;
            r.endPixel = k == b - 1 ? sw * sh : (k + 1) * rows / b * sw * f;
            r.firstPixel = std::min(r.firstPixel, sw * sh);
            r.endPixel = std::min(r.endPixel, sw * sh);
            r.pixelMask = pixelMask;
            r.pixelCount = sw * sh;
            r.imageWidth = project->width;
            r.imageHeight = project->height;
            r.width = int32_t(sw);
            r.height = int32_t(sh);
            r.originX = screen->visibleOriginX;
            r.originY = screen->visibleOriginY;
            r.scale = screen->viewZoom;
            r.hdrMedian = project->tm.hdrMedian;
            r.lcCorrection = project->tm.lcCorrection;
            r.hdr = screen->screenHdr;
            r.lcPlaneMedium = screen->screenLcMedium;
            r.lcPlaneLarge = screen->screenLcLarge;
            r.lcPlaneSmall = screen->screenLcSmall;
            r.maskPlane = screen->screenMaskPlane;
            r.gradientPlane = screen->screenGradient;
            r.detailLayer = screen->screenDetail;
            r.out16 = screen->screenCache[layer];
            r.layerMask = screen->screenLayerMask[layer];
            r.settings = settings;
            r.sharpnessScale = screen->screenSharpnessScale;
            r.uninterruptible = 1;
            r.run = run;
            r.resampleFactor = f;
            r.interactive = 1;
        }
        // Without the view's buffers there is nothing to render; the area still counts as drawn.
        if (screen->screenHdr && screen->screenCache[layer])
            runToneMappingBands(bands);
        screen->screenCachesToneMapped = true;
    }
    // A render into out8 leaves a pending preview request for a later call.
    if (!out8)
        project->tm.previewRequested = false;
    locker.unlock();
    // A pass outside a run counted on the program's counter, which the job that shows it resets.
    if (!run || !run->progress)
        progressCounter.exchange(0);
}
