/*
 * Runs the long steps behind an HDR result: aligning the photos, building per-photo weight tables
 * and the camera response curve, merging the exposures, and preparing a single photo or a loaded
 * HDR file for the same later processing. Each step reads the photos and buffers of the shared
 * project, and reports its end through the finished signal, with any text for the user left in
 * message. Preparation has to come before the merge, which relies on the tables and the curve it
 * leaves in the project. The merge fills a private buffer and replaces the project's HDR image
 * only on success; after that the file is written, then the image is preprocessed, noise-filtered
 * and given its preview and thumbnail.
 */
#include "engine/hdr/generateHDRworker.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/deghostHistograms.h"
#include "engine/hdr/deghostWorker.h"
#include "engine/hdr/mergeCore.h"
#include "engine/hdr/normalization.h"
#include "engine/hdr/responseCurve.h"
#include "engine/hdr/smartMergeMask.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/downscale.h"
#include "engine/image/hdrWeights.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "engine/image/smoothing.h"
#include "engine/output/hdrImageFile.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <optional>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Exposure levels (evl) are natural logarithms, so this is the size of one EV step: dividing an
// evl difference by it gives EV.
constexpr double ln2 = 0.6931471805599453;
} // namespace

generateHDRworker::generateHDRworker(QObject *dialog, processingProject *project)
    : QObject(nullptr), dialog(dialog), project(project)
{
    // Whole-program comparisons (the same pictures before and after a change) need the sampling
    // repeatable from outside the process too.
    bool seeded = false;
    // toUInt reports failure for an unset, empty or non-numeric variable, and randomSeed then
    // stays as it was. A value of 0 parses, so it counts as a seed.
    const uint seed = qEnvironmentVariable("LUMETRA_SAMPLING_SEED").toUInt(&seeded);
    if (seeded)
        randomSeed = seed;
}

// The worker never ends a thread by itself: it may live in a thread it does not own (the photo
// loader makes one on its stack in the loader's thread, whose event loop must still carry the
// loader's finished signal). Whoever moves a worker to a thread of its own connects the worker's
// destruction to that thread's quit (the wiring of engine/core/workerWiring.h).
generateHDRworker::~generateHDRworker() = default;

// A positive threadCount set on the worker wins; otherwise the count is derived from the project's
// own thread setting.
int generateHDRworker::threads() const
{
    return threadCount > 0 ? threadCount : workerThreadCount(project->run.threads);
}

// ---------------------------------------------------------------------------------------------
// Preparation

void generateHDRworker::generateHDR_prepare()
{
    logMessage("Preparing to HDR generation...\n");
    message.clear();
    const QList<imageInfo_t *> &photos = project->photos.list();
    // The order holds indices into photos, used ones only, with the brightest first and the
    // darkest last. The code below relies on both ends of it.
    const std::vector<int> order = usedPhotosByEv(photos);
    if (order.empty()) {
        // The caller waits for finished: say so rather than leave it waiting.
        logMessage("%s: impossible\n", "generateHDRworker::generateHDR_prepare");
        message = tr("No photo is selected for merging.");
        emit finished(false);
        return;
    }
    // Stacking uses neither weight tables nor a response curve, so there is nothing to prepare
    // beyond knowing that a photo is selected.
    if (settings.method == hdrMethodStack) {
        emit finished(true);
        return;
    }

    // A table stays with its photo and is reused by later runs, so memory is taken only the first
    // time. Its contents are rewritten below for the current method.
    for (int index : order) {
        imageInfo_t *photo = photos[index];
        if (!photo->weightTable)
            photo->weightTable.reset(static_cast<double *>(std::malloc(sizeof(double) * hdrTableSize)));
        if (!photo->weightTable) {
            logMessage("%s: failed to allocate memory\n", "generateHDRworker::generateHDR_prepare");
            message = tr("Not enough memory.");
            emit finished(false);
            return;
        }
    }

    // Each photo's weight limits depend on where its exposure lies between the lowest, highest and
    // mean exposure of the set, so changing the set makes the old tables stale.
    if (settings.method == hdrMethodTrueHdr) {
        for (size_t k = 0; k < order.size(); ++k) {
            imageInfo_t *photo = photos[order[k]];
            double minw, maxw;
            trueHdrWeightLimits(photo->evl, project->photos.evlMin, project->photos.evlMax, project->photos.evlMean,
                                &minw, &maxw);
            logMessage("%d: evl=%lf, minw=%lf, maxw=%lf\n", int(k), photo->evl, minw, maxw);
            makeWeightTable(photo->weightTable.get(), settings.selectivity, minw, maxw);
            // The brightest photo always covers the shadows, the darkest the highlights.
            if (k == 0)
                std::fill(photo->weightTable.get(), photo->weightTable.get() + 32768, 1.0);
            // With a single photo both this condition and the one above hold, so its whole table
            // becomes 1.0 and no pixel value is left without weight. Both fills must follow
            // makeWeightTable, which would otherwise overwrite them.
            if (k + 1 == order.size())
                std::fill(photo->weightTable.get() + 32768, photo->weightTable.get() + hdrTableSize, 1.0);
        }
    } else {
        // The two ends of the order give the exposure span of the whole set, and every photo's
        // table is made relative to it.
        const float top = float(photos[order.front()]->ev);
        const float bottom = float(photos[order.back()]->ev);
        for (int index : order)
            makeSmartMergeWeightTable(photos[index]->weightTable.get(), top, bottom, photos[index]->ev);
    }
    // The index ranges describe the finished tables, so they are taken only after the 1.0 fills
    // above; taken earlier, they could cut off the shadows or highlights just added.
    for (int index : order)
        weightIndexRange(photos[index]->weightTable.get(), &photos[index]->weightFirst, &photos[index]->weightLast);

    if (settings.method == hdrMethodTrueHdr)
        chooseResponseCurve();
    emit finished(true);
}

// Settles which curve the True HDR merge uses, in this order: a curve already recovered for these
// photos, the identity curve, the standard curve, or a fresh recovery. The order matters, because
// the first case must keep the exposure fixes that all the others clear.
bool generateHDRworker::chooseResponseCurve()
{
    const QList<imageInfo_t *> &photos = project->photos.list();
    bool linear = true;
    // One used photo that is not FITS is enough to make the set non-linear; unused photos have no
    // say.
    for (const imageInfo_t *photo : photos)
        if (photo->used && !photo->isFits)
            linear = false;
    const bool dontRecover = !settings.responseCurveRecovery;

    // A curve recovered for this photo set stays with its exposure fixes: merging the same photos
    // again must give the same result.
    if (settings.selectivity != 0 && !linear && !dontRecover && project->curves.responseCurveDone &&
        project->curves.responseCurveRecovered) {
        logMessage("Reusing the recovered response curve\n");
        return true;
    }
    // Exposure fixes are only meaningful together with the recovered curve they were measured
    // with. Any other curve has to start from zero, or the old fixes would shift its exposures.
    for (imageInfo_t *photo : photos)
        photo->evlFix = 0.0;
    // With selectivity 0 or linear data no curve is needed. Clearing the recovered flag stops the
    // next run from taking the identity curve for a recovered one.
    if (settings.selectivity == 0 || linear) {
        writeIdentityResponseCurve(project->curves.responseCurve);
        project->curves.responseCurveDone = true;
        project->curves.responseCurveRecovered = false;
        return true;
    }
    // The default curve is read right after this call, so its tables have to be filled first.
    // Every table of the response curve starts as the same standard curve.
    project->curves.fillHdrTables();
    for (double *table : project->curves.responseCurve)
        std::copy(project->curves.defaultResponseCurve, project->curves.defaultResponseCurve + hdrTableSize, table);
    if (dontRecover) {
        logMessage("USING STANDARD RESPONSE CURVE\n");
        project->curves.responseCurveDone = true;
        project->curves.responseCurveRecovered = false;
        return true;
    }
    if (project->curves.responseCurveDone)
        return true;
    recoverResponseCurve();
    project->curves.responseCurveDone = true;
    project->curves.responseCurveRecovered = true;
    return true;
}

// Samples pixel values across the previews, searches for the polynomial that fits them, measures
// each photo's exposure error with that polynomial and writes the curve. The coefficients start as
// the standard ones, so when samples or photos are too few the middle steps are skipped and the
// standard curve is written, with all fixes at zero.
void generateHDRworker::recoverResponseCurve()
{
    const QList<imageInfo_t *> &photos = project->photos.list();
    double coefficients[6];
    std::copy(defaultResponseCoefficients, defaultResponseCoefficients + 6, coefficients);
    logMessage("Recover response curve...\n");
    QElapsedTimer timer;
    timer.start();

    // The reference is the used photo whose exposure is nearest the mean, and the strict
    // comparison lets the earlier photo win a tie. With levels 0, 0.69 and 1.39 and a mean of
    // 0.69, the second photo is chosen.
    int reference = -1;
    double distance = 1e6;
    for (int j = 0; j < photos.size(); ++j)
        if (photos[j]->used && std::fabs(photos[j]->evl - project->photos.evlMean) < distance) {
            distance = std::fabs(photos[j]->evl - project->photos.evlMean);
            reference = j;
        }

    // Unused photos keep their column in the sample matrix, so a column number is also the photo's
    // index in the list.
    const int n = int(std::min<qsizetype>(photos.size(), maxMergePhotos));
    std::vector<uint8_t> samples(size_t(n) * maxCurveSamples);
    const int rows = selectPixels(n, samples.data());
    for (imageInfo_t *photo : photos)
        photo->evlFix = 0.0;

    std::vector<bool> includedFlags(size_t(n), false);
    int includedCount = 0;
    if (rows <= 0) {
        logMessage("  Too few valid pixels found to be used for curve recovery. Using standard curve.\n");
    } else {
        for (int j = 0; j < n; ++j) {
            const double d = std::fabs(photos[j]->evl - photos[reference]->evl);
            // A photo takes part when it lies between half an EV and three EV from the reference:
            // closer ones add little contrast, farther ones share few well-exposed pixels. A
            // difference of 1 EV (0.69) is in, 0.2 EV (0.14) and 4 EV (2.77) are out. The
            // reference has a difference of 0 and so needs its own exception.
            const bool in = photos[j]->used && d <= 3.0 * ln2 && (j == reference || d >= 0.5 * ln2);
            if (!in)
                logMessage("  %d: too small or too big EV difference, skipping this photo\n", j);
            includedFlags[size_t(j)] = in;
            includedCount += in;
        }
        // The curve is found by comparing exposures, which takes the reference and at least one
        // other photo.
        if (includedCount < 2)
            logMessage("  Too few photos can be used for curve recovery. Using standard curve.\n");
    }

    if (rows > 0 && includedCount >= 2) {
        // A std::vector<bool> packs its flags into bits and cannot be passed as a bool array,
        // hence this plain copy.
        std::unique_ptr<bool[]> included(new bool[size_t(n)]);
        std::vector<double> exposure(static_cast<size_t>(n)), evl(static_cast<size_t>(n)),
            fixes(static_cast<size_t>(n));
        std::vector<const uint16_t *> previews(static_cast<size_t>(n));
        // The polynomial search takes linear exposures, while the fix measurement takes the
        // logarithmic levels, so both forms are laid out here.
        for (int j = 0; j < n; ++j) {
            included[size_t(j)] = includedFlags[size_t(j)];
            exposure[size_t(j)] = std::exp(photos[j]->evl);
            evl[size_t(j)] = photos[j]->evl;
            previews[size_t(j)] = photos[j]->preview.get();
        }
        int steps[6];
        // The coefficients go in holding the standard curve and are used from here on as the
        // result of the search.
        searchResponsePolynomial(samples.data(), n, rows, exposure.data(), included.get(), run.cancel, coefficients,
                                 steps);
        for (int k = 0; k < 6; ++k)
            logMessage("--- %d: %d\n", k, steps[k]);

        logMessage("evlFix_1\n");
        // This needs the coefficients just found, so it cannot move ahead of the search. The fixes
        // are natural logarithms like evl: 0.0953 is logged as 1.10x and 0.14 EV.
        measureExposureFixes(coefficients, previews.data(), int64_t(project->previewWidth) * project->previewHeight,
                             evl.data(), included.get(), n, reference, fixes.data());
        for (int j = 0; j < n; ++j) {
            photos[j]->evlFix = fixes[size_t(j)];
            logMessage("FIX: %d: %0.2fx (%0.2f EV)\n", j, std::exp(fixes[size_t(j)]), fixes[size_t(j)] / ln2);
        }
        logMessage("evlFix_done\n");
    }
    writeResponseCurve(coefficients, project->curves.responseCurve);
    std::copy(coefficients, coefficients + 6, project->curves.recoveredCoefficients);
    logMessage("Recover response curve... DONE\n");
}

// Draws random preview positions and keeps those that suit curve recovery. Each kept position
// fills one row of n bytes in buffer, the high byte of each photo's luminance, and the return
// value is the number of rows, or 0 when sampling is impossible or finds too little. The caller
// must provide room for n times maxCurveSamples bytes.
int generateHDRworker::selectPixels(int n, uint8_t *buffer)
{
    const QList<imageInfo_t *> &photos = project->photos.list();
    const int w = project->previewWidth, h = project->previewHeight;
    if (w <= 0 || h <= 0 || n <= 0 || n > photos.size())
        return 0;
    std::vector<double> factor(static_cast<size_t>(n)), evl(static_cast<size_t>(n));
    std::vector<int> usedList;
    for (int j = 0; j < n; ++j) {
        // The exposure relative to the lowest one of the set: a photo one EV above it, with no
        // fix, gets the factor 2.
        factor[size_t(j)] = std::exp(photos[j]->evl - project->photos.evlMin + photos[j]->evlFix);
        evl[size_t(j)] = photos[j]->evl;
        // A missing preview ends the sampling even for an unused photo, because the brightness sum
        // and the output rows below read all n previews.
        if (!photos[j]->preview)
            return 0;
        if (photos[j]->used)
            usedList.push_back(j);
    }
    // The trailing parentheses zero the map, so no position counts as visited at the start.
    std::unique_ptr<uint8_t[]> visited(new (std::nothrow) uint8_t[size_t(w) * size_t(h)]());
    if (!visited) {
        logMessage("%s: memory allocation failed\n", "generateHDRworker::selectPixels");
        return 0;
    }
    int bins[256] = {};
    // With a seed, each call builds a fresh generator and so repeats the same positions. Without
    // one, the thread's generator is seeded once and carries on from call to call.
    thread_local std::mt19937 threadGenerator{std::random_device{}()};
    std::mt19937 seeded(randomSeed.value_or(0));
    std::mt19937 &random = randomSeed ? seeded : threadGenerator;

    project->curves.fillHdrTables();
    const double *standard[3] = {project->curves.defaultResponseCurve, project->curves.defaultResponseCurve,
                                 project->curves.defaultResponseCurve};
    // This may be null when there is no ghost mask; the position test below then excludes nothing
    // on its account.
    const uint8_t *ghost = project->images.ghostMask.levels[0].ucData;
    // The radius is 2/7 of width plus height, which keeps samples out of the corners. A 600 by 400
    // preview gets about 286, while its corners lie about 361 from the centre.
    const double radius = (w + h) * 0.2857142857142857;
    std::vector<const uint16_t *> rgb(usedList.size());
    std::vector<double> usedFactor(usedList.size()), usedEvl(usedList.size());
    int rows = 0, failures = 0;
    for (;;) {
        // Scales a 32-bit random number to 0..w-1 by taking the high half of the product: with w =
        // 600, the draw 2^31 gives 300. The 64-bit cast keeps the product from overflowing.
        const int x = int((uint64_t(w) * random()) >> 32);
        const int y = int((uint64_t(h) * random()) >> 32);
        const size_t at = size_t(y) * size_t(w) + size_t(x);
        // The position's mean brightness, with mid-tones weighted most and black and white not at
        // all. The total starts at 1 so that a position black or white in every photo does not
        // divide by zero. Values 64 and 192 get weights 64 and 63, so the result is 16192 / 128 =
        // 126.
        uint32_t sum = 0, total = 1;
        for (int j = 0; j < n; ++j) {
            const uint32_t l = luminance16(photos[j]->preview.get() + at * 3);
            const uint32_t v = l >> 8;
            const uint32_t t = l < 32768 ? v : 255 - v;
            sum += v * t;
            total += t;
        }
        const int bin = int(std::min<uint32_t>(sum / total, 255));
        const double dx = x - w / 2, dy = y - h / 2;
        // Each brightness bin takes at most four samples, so that large even areas such as sky
        // cannot crowd out the other tones. These cheap tests come first to spare rejected
        // positions the comparison of photos below.
        bool accept = bins[bin] < 4 && !visited[at] && std::sqrt(dx * dx + dy * dy) < radius && x > 5 && x < w - 5 &&
                      y > 5 && y < h - 5 && !(ghost && ghost[at]);
        if (accept) {
            // Only used photos are compared, so the pointers, factors and levels are packed
            // without gaps.
            for (size_t k = 0; k < usedList.size(); ++k) {
                rgb[k] = photos[usedList[k]]->preview.get() + at * 3;
                usedFactor[k] = factor[size_t(usedList[k])];
                usedEvl[k] = evl[size_t(usedList[k])];
            }
            const double deviation = pairDeviation(int(usedList.size()), rgb.data(), usedFactor.data(), usedEvl.data(),
                                                   standard, project->curves.hdrWeightTable);
            // In effect the deviation may be at most 0.092 (0.4 / 4.348). Larger disagreement
            // between the photos would mislead the search, for instance where something moved.
            accept = deviation * 4.3478260869565215 <= 0.4;
        }
        if (accept) {
            // Samples are stored row by row: with five photos, row 3 of photo 2 goes to index 3 *
            // 5 + 2 = 17.
            for (int j = 0; j < n; ++j)
                buffer[size_t(rows) * size_t(n) + size_t(j)] =
                    uint8_t(luminance16(photos[j]->preview.get() + at * 3) >> 8);
            ++rows;
            ++bins[bin];
            visited[at] = 1;
            failures = 0;
            // The buffer has room for exactly this many rows, so the loop has to end here.
            if (rows == maxCurveSamples)
                return rows;
        } else if (++failures > 1000) {
            logMessage("  ctrOK=%d/%d N=%d\n", rows, 102, maxCurveSamples);
            // The counter restarts with every accepted position, so only 1001 misses in a row lead
            // here. At least 103 rows are needed: 102 or fewer are reported as 0, which makes the
            // caller fall back to the standard curve.
            return rows > 102.4 ? rows : 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Merge

bool generateHDRworker::makeSmartMergeMask(uint16_t *mask, int index, uint16_t *scratch)
{
    // The mask is the photo's luminance after an edge-preserving blur, done in two passes: along
    // the rows from the file into scratch, then along the columns from scratch into mask. Builds
    // running at the same time must each have their own scratch plane. Both planes hold one 16-bit
    // value per full-size pixel.
    const char *self = "generateHDRworker::makeSmartMergeMask";
    imageInfo_t *photo = project->photos[index];
    const int w = project->width, h = project->height;
    const int64_t pixels = int64_t(w) * h;
    const int t = threads();
    QTemporaryFile *file = photo->tempFiles[0].get();
    if (!file) {
        logMessage("%s: no temporary file\n", self);
        return false;
    }
    // The reads below go past the file's own buffer.
    file->flush();

    // Weights by luminance difference: they fall to about 0.37 at a difference of 1311, roughly 2%
    // of the 16-bit range, so the blur hardly crosses strong edges.
    std::vector<double> range(hdrTableSize);
    for (int i = 0; i < hdrTableSize; ++i)
        range[size_t(i)] = std::exp(-i * 0.000762951094834821);
    const double side = std::min(w, h);
    // Ties the blur's width to the shorter side, so a scene gets a similar mask at any resolution.
    // At 4000 pixels f is -0.005 and the weight falls to 0.61 at distance 10; at 2000 pixels it
    // does so at distance 5.
    const double f = -80000.0 / (side * side);
    double spatial[65], sum = 0.0;
    for (int i = 0; i < 65; ++i)
        spatial[i] = std::exp(double(i) * i * f);
    // The sum runs over entries 0 to 63, so after the division below those 64 weights add up to 1.
    for (int i = 0; i < 64; ++i)
        sum += spatial[i];
    int radius = 64;
    for (int i = 0; i < 65; ++i)
        spatial[i] /= sum;
    // The tail with little weight is dropped to save work. For a shorter side of 4000 the weights
    // are about 0.033 at distance 13 and 0.029 at 14, so the radius becomes 14.
    for (int i = 0; i < 64; ++i)
        if (spatial[i] < 0.03) {
            radius = i;
            break;
        }

    // Unless the caller gives one, the 16-bit working image serves as the one-channel scratch
    // plane; a project without one gets its own.
    std::vector<uint16_t> ownScratch;
    if (!scratch) {
        scratch = project->images.resultImage.levels[0].usData;
        // The working image holds three 16-bit values per pixel, so a one-channel plane needs only
        // a third of it: 24,000,000 values fit in 8,000,001 allocated pixels. Its previous content
        // is overwritten.
        if (!scratch || project->images.resultImage.levels[0].allocated < pixels / 3 + 1) {
            ownScratch.resize(size_t(pixels));
            scratch = ownScratch.data();
        }
    }
    const maskSmoothing_t smoothing = makeMaskSmoothing(spatial, radius, range.data());

    // Rows: each thread reads its own rows of the photo, turns them into luminance and filters
    // them at once, so the luminance never makes a round trip through memory. Every line is
    // filtered on its own, so the division into chunks does not change the result.
    constexpr int64_t rowsPerChunk = 8;
    // One pair of buffers per worker, picked by worker number, so threads share nothing and need
    // no lock, and the memory is reused from chunk to chunk.
    std::vector<std::vector<uint16_t>> rgb(size_t(std::max(t, 1))), luminance(size_t(std::max(t, 1)));
    std::atomic<bool> readFailed{false};
    parallelWorkerChunks(h, t, rowsPerChunk, [&](int worker, int64_t first, int64_t end) {
        // After one failed read the whole mask is useless, so the remaining chunks do nothing.
        if (readFailed.load(std::memory_order_relaxed))
            return;
        const int64_t count = (end - first) * w;
        std::vector<uint16_t> &in = rgb[size_t(worker)], &lum = luminance[size_t(worker)];
        in.resize(size_t(count) * 3);
        lum.resize(size_t(count));
        // The file holds three 16-bit values per pixel, 6 bytes: row 8 of a photo 6000 wide starts
        // at byte 288000.
        if (!readTempFileAt(file, first * w * 6, in.data(), count * 6)) {
            readFailed = true;
            return;
        }
        const uint16_t *s = in.data();
        // The weights 54, 183 and 19 add up to 256, so the shift brings white back to exactly
        // 65535 and the sum fits easily in 32 bits.
        for (int64_t i = 0; i < count; ++i)
            lum[size_t(i)] = uint16_t((54u * s[i * 3] + 183u * s[i * 3 + 1] + 19u * s[i * 3 + 2]) >> 8);
        smoothMaskLines(smoothing, 0, lum.data(), scratch + first * w, w, int32_t(end - first), 0, end - first, &run);
    });
    if (readFailed) {
        logMessage("%s: reading failed\n", self);
        return false;
    }
    // Each column reads scratch from top to bottom, so this pass can begin only when all rows are
    // filtered.
    parallelWorkerChunks(w, t, 64, [&](int, int64_t first, int64_t end) {
        smoothMaskLines(smoothing, 1, scratch, mask, w, h, first, end, &run);
    });
    return true;
}

// Merges the used photos into a new float RGB image, at full size from the temporary files or at
// preview size from memory. The pixels are cut into chunks, one record per chunk, and merged in
// passes of up to chunkCount chunks. On success minHDR and maxHDR hold the value range and
// hdrImage the result; every false return leaves all three unchanged.
bool generateHDRworker::generateHDR_core()
{
    const char *self = "generateHDRworker::generateHDR_core";
    const QList<imageInfo_t *> &photos = project->photos.list();
    const int width = settings.previewRun ? project->previewWidth : project->width;
    const int height = settings.previewRun ? project->previewHeight : project->height;
    const int64_t pixels = int64_t(width) * height;
    // Photos past maxMergePhotos take no part, and they are not counted as used below either.
    const int listCount = int(std::min<qsizetype>(photos.size(), maxMergePhotos));
    const int t = threads();
    // Four chunks per thread, taken as threads become free: on a busy machine a thread that gets
    // less processor time merges fewer chunks instead of holding up the pass.
    const int chunkCount = t > 1 ? t * 4 : 1;
    int64_t chunk;
    int passes;
    planMergePasses(pixels, chunkCount, listCount, &chunk, &passes);

    QElapsedTimer timer;
    if (!settings.previewRun) {
        logMessage("Generate HDR (method=%d)...\n", settings.method);
        timer.start();
    }
    int used = 0;
    for (int j = 0; j < listCount; ++j)
        used += photos[j]->used;
    if (used == 0 || pixels <= 0) {
        logMessage("%s: nothing to merge\n", self);
        // The step's caller shows the message, as it does for the preparation step.
        if (used == 0)
            message = tr("No photo is selected for merging.");
        return false;
    }
    int reject[2] = {settings.rejectBrightest, settings.rejectDarkest};
    // Rejection must leave at least two photos to merge, so both counts drop together until it
    // does or both are zero. With four used photos and rejections of 2 and 1, only one would
    // remain; one round gives 1 and 0, which leaves three.
    while (used - reject[0] - reject[1] < 2 && reject[0] + reject[1] > 0) {
        reject[0] = std::max(reject[0] - 1, 0);
        reject[1] = std::max(reject[1] - 1, 0);
    }
    pyramidLevel_t &target = project->hdr.hdrImage.levels[0];
    if (!target.fData || target.allocated < pixels) {
        logMessage("%s: no HDR image of the size\n", self);
        return false;
    }

    // The merge writes into its own buffer: a break or a failure leaves hdrImage as it was.
    std::unique_ptr<float, decltype(&std::free)> merged(
        static_cast<float *>(std::malloc(size_t(pixels) * 3 * sizeof(float))), &std::free);
    if (!merged) {
        logMessage("%s: failed to allocate memory\n", self);
        return false;
    }

    std::vector<std::unique_ptr<uint16_t[]>> masks(static_cast<size_t>(listCount));
    if (settings.method == hdrMethodSmartMerge) {
        logMessage("Preparing SmartMerge masks...\n");
        // The masks are independent: up to three are built at the same time, each on a thread of
        // its own, so that one mask's serial steps (reading its photo, the waits between the
        // bilateral passes) overlap the others' work. The first of a group uses the project's
        // working image as its scratch plane, the others their own.
        constexpr size_t together = 3;
        std::vector<int> order;
        for (int j = 0; j < listCount; ++j) {
            if (!photos[j]->used)
                continue;
            // All masks are allocated before any builder thread starts, so running out of memory
            // can return at once with nothing to wait for.
            masks[size_t(j)].reset(new (std::nothrow) uint16_t[size_t(pixels)]);
            if (!masks[size_t(j)]) {
                logMessage("%s: Failed to allocate memory for Smart Merge mask #%d.\n", self, j);
                return false;
            }
            order.push_back(j);
        }
        // Entry 0 stays null on purpose, which sends the first build of each group to the
        // project's working image. The loop below therefore starts at 1, and a single photo needs
        // no extra plane at all.
        std::vector<std::unique_ptr<uint16_t[]>> scratch(std::min(order.size(), together));
        for (size_t k = 1; k < scratch.size(); ++k) {
            scratch[k].reset(new (std::nothrow) uint16_t[size_t(pixels)]);
            if (!scratch[k]) {
                logMessage("%s: Failed to allocate memory for Smart Merge mask #%d.\n", self, order[k]);
                return false;
            }
        }
        // Seven used photos are built in groups of 3, 3 and 1. The scratch planes are reused by
        // every group, so a group has to finish before the next begins.
        for (size_t first = 0; first < order.size(); first += together) {
            const size_t count = std::min(together, order.size() - first);
            bool made[together] = {};
            std::vector<std::thread> builders;
            for (size_t k = 1; k < count; ++k)
                builders.emplace_back([this, &masks, &scratch, &made, &order, first, k] {
                    const int j = order[first + k];
                    made[k] = makeSmartMergeMask(masks[size_t(j)].get(), j, scratch[k].get());
                });
            made[0] = makeSmartMergeMask(masks[size_t(order[first])].get(), order[first]);
            // The joins come before the results are examined: the builders write into made, and
            // leaving this scope with a thread not joined would end the program.
            for (std::thread &builder : builders)
                builder.join();
            for (size_t k = 0; k < count; ++k)
                if (!made[k])
                    return false;
        }
        logMessage("SmartMerge masks done\n");
    }
    if (settings.method == hdrMethodTrueHdr)
        logMessage("TrueHDR selectivity=%d\n", settings.selectivity);

    // One record per chunk slot, reused in every pass. What is set here holds for the whole merge;
    // pixel ranges and input pointers are set anew for each pass.
    std::vector<_HDRgeneration_threadParams_t> records(static_cast<size_t>(chunkCount));
    for (auto &r : records) {
        std::memset(&r, 0, sizeof(r));
        r.project = project;
        r.method = settings.method;
        // True HDR with a selectivity other than 0 ignores both rejection counts; with selectivity
        // 0 they apply as in the other methods.
        const bool noRejection = settings.method == hdrMethodTrueHdr && settings.selectivity != 0;
        r.rejectBrightest = noRejection ? 0 : reject[0];
        r.rejectDarkest = noRejection ? 0 : reject[1];
        r.selectivity = settings.selectivity;
        r.deghost = settings.ghostRemoval;
        r.repair = settings.ghostRemovalRepair;
        // Strength 5 is neutral and gives 0, 3 gives 0.2 and 8 gives -0.3. The weight tables below
        // are made with the same formula, so a change here has to be made there too.
        r.smartMergeOffset = (5 - settings.smartMergeStrength) * 0.1;
        r.useHistogramMatch = settings.useHistogramMatch;
        // The user's shift is dropped only when ghosts are removed without histogram matching.
        r.exposureShift = (!settings.useHistogramMatch && settings.ghostRemoval) ? 0.0 : settings.exposureShift;
        r.output = merged.get();
        r.width = width;
        r.run = &run;
    }
    std::vector<double> minimum(static_cast<size_t>(chunkCount)), maximum(static_cast<size_t>(chunkCount));
    // Anti-ghost maps are read for True HDR only, even when ghost removal is switched on with
    // another method.
    const bool ghostMasks = settings.method == hdrMethodTrueHdr && settings.ghostRemoval;
    // The ghost areas' histogram-match tables, where the ghost removal made them for this job.
    std::vector<std::vector<double>> matchBlocks(static_cast<size_t>(listCount));
    if (ghostMasks && settings.useHistogramMatch)
        for (int j = 0; j < listCount; ++j)
            if (photos[j]->used)
                matchBlocks[size_t(j)] = ghostHistogramMatchBlock(photos[j]);
    // The records borrow pointers into matchBlocks, which must therefore keep its contents until
    // the last pass is over. A photo without a table gets null.
    for (auto &r : records)
        for (int j = 0; j < listCount; ++j)
            r.histMatch[j] = matchBlocks[size_t(j)].empty() ? nullptr : matchBlocks[size_t(j)].data();

    // Each pool thread's buffers for one piece of a band of every photo.
    struct pieceBuffers_t {
        std::vector<uint16_t> input;
        std::vector<uint8_t> ghost;
    };
    // At most 32768 pixels at a time, which is 192 KB of samples per photo.
    const int64_t mergePiece = std::min<int64_t>(chunk, 32768);
    std::vector<pieceBuffers_t> pieces(size_t(std::max(t, 1)));
    if (!settings.previewRun) {
        // Room is reserved for every listed photo, unused ones included, so that photo j's samples
        // start at j * mergePiece * 3. Preview runs read straight from memory and need none of
        // this.
        for (pieceBuffers_t &b : pieces) {
            b.input.resize(size_t(mergePiece) * 3 * size_t(listCount));
            if (ghostMasks)
                b.ghost.resize(size_t(mergePiece) * size_t(listCount));
        }
        // Samples still waiting in a file object's buffer would be missed by the reads below. It
        // is done once here, before several threads read the same files.
        for (int j = 0; j < listCount; ++j)
            if (photos[j]->used && photos[j]->tempFiles[0])
                photos[j]->tempFiles[0]->flush();
    }
    std::atomic<bool> readFailed{false};
    const std::vector<double> smartTables =
        settings.method == hdrMethodSmartMerge
            ? smartMergeWeightTables(project, (5 - settings.smartMergeStrength) * 0.1)
            : std::vector<double>();
    if (settings.method == hdrMethodSmartMerge && smartTables.empty()) {
        logMessage("%s: no weight table\n", self);
        return false;
    }
    for (auto &r : records)
        r.smartMergeTables = smartTables.empty() ? nullptr : smartTables.data();

    int64_t position = 0;
    bool last = false;
    bool firstPass = true;
    double lowest = 0.0, highest = 0.0;
    // Progress advances twice in each pass, and dividing by the number of passes keeps the total
    // the same however the work is split. A height of 4000 with 3 photos and 2 passes gives steps
    // of 30000, four in all.
    const int64_t progressStep = int64_t(double(project->height) * used / passes * 5.0);
    for (int pass = 1; !last; ++pass) {
        int started = 0;
        for (int slot = 0; slot < chunkCount && !last; ++slot) {
            _HDRgeneration_threadParams_t &r = records[size_t(slot)];
            r.firstPixel = position;
            // The final chunk takes what is left: 100 pixels in chunks of 40 become 40, 40 and 20.
            r.pixelCount = std::min(chunk, pixels - position);
            // Records carry over from the previous pass, so the old pointers are cleared; a photo
            // that is not used then stays null.
            std::fill(std::begin(r.input), std::end(r.input), nullptr);
            std::fill(std::begin(r.smartMergeMask), std::end(r.smartMergeMask), nullptr);
            std::fill(std::begin(r.antiGhostMask), std::end(r.antiGhostMask), nullptr);
            logMessage("Preparing chunk thread %d, startPtr=%lld, bufsize=%lld (firstChunk:%d, n=%d/%d)\n", slot,
                       (long long)r.firstPixel, (long long)r.pixelCount, firstPass ? 1 : 0, pass, passes);
            for (int j = 0; j < listCount; ++j) {
                imageInfo_t *photo = photos[j];
                if (!photo->used)
                    continue;
                if (!settings.previewRun) {
                    // Read by the band's thread below, piece by piece into buffers of its own; a
                    // cut-short file is refused here, before any band starts.
                    QTemporaryFile *file = photo->tempFiles[0].get();
                    if (!file) {
                        logMessage("tfInput=NULL\n");
                        return false;
                    }
                    if (file->size() < (r.firstPixel + r.pixelCount) * 6) {
                        logMessage("%s: photo file #%d is too short\n", self, j);
                        return false;
                    }
                    if (ghostMasks) {
                        QTemporaryFile *maskFile = photo->tempFiles[3].get();
                        if (!maskFile) {
                            logMessage("tfAGmask=NULL\n");
                            return false;
                        }
                        // An anti-ghost map has one byte per pixel, against the six of the photo
                        // itself.
                        if (maskFile->size() < r.firstPixel + r.pixelCount) {
                            logMessage("%s: ghost mask file #%d is too short\n", self, j);
                            return false;
                        }
                    }
                } else {
                    if (!photo->preview) {
                        logMessage("%s: no preview\n", self);
                        return false;
                    }
                    // Previews are already in memory, so the record points straight at the band's
                    // first pixel and nothing is copied.
                    r.input[j] = photo->preview.get() + r.firstPixel * 3;
                    if (ghostMasks && photo->ghostMask)
                        r.antiGhostMask[j] = photo->ghostMask.get() + r.firstPixel;
                }
                if (settings.method == hdrMethodSmartMerge)
                    r.smartMergeMask[j] = masks[size_t(j)].get() + r.firstPixel;
            }
            ++started;
            position += r.pixelCount;
            // Comparing with the total as well catches an image that divides evenly into chunks;
            // otherwise one more, empty chunk would follow.
            if (r.pixelCount < chunk || position == pixels) {
                logMessage("No more chunk threads\n");
                last = true;
            }
        }
        run.advance(progressStep);
        logMessage("Starting %d chunk threads\n", started);
        // Every slot has its own pixel range and its own entries in minimum and maximum, so the
        // bands run without locks.
        parallelWorkerChunks(started, t, 1, [&](int worker, int64_t slot, int64_t) {
            _HDRgeneration_threadParams_t &r = records[size_t(slot)];
            if (settings.previewRun) {
                HDRgeneration_thread(&r, &minimum[size_t(slot)], &maximum[size_t(slot)]);
                return;
            }
            // A band is read and merged a piece at a time, so its samples come to the merge from
            // the cache: a mapping would fault in every page of the files on every merge.
            pieceBuffers_t &buffers = pieces[size_t(worker)];
            // The start values lie outside any expected range, so the first piece replaces both of
            // them.
            double lo = 9e9, hi = 0.0;
            for (int64_t from = 0; from < r.pixelCount; from += mergePiece) {
                // The pieces work on a copy because r must stay as it is: each piece's offset is
                // counted from r.firstPixel.
                _HDRgeneration_threadParams_t part = r;
                part.firstPixel = r.firstPixel + from;
                part.pixelCount = std::min(mergePiece, r.pixelCount - from);
                for (int j = 0; j < listCount; ++j) {
                    if (!photos[j]->used)
                        continue;
                    uint16_t *in = buffers.input.data() + size_t(j) * size_t(mergePiece) * 3;
                    if (!readTempFileAt(photos[j]->tempFiles[0].get(), part.firstPixel * 6, in, part.pixelCount * 6)) {
                        readFailed = true;
                        return;
                    }
                    part.input[j] = in;
                    // A mask covers the whole image, so its pointer moves on with the piece. The
                    // photo samples were just read to the front of their buffer and need no such
                    // offset.
                    if (r.smartMergeMask[j])
                        part.smartMergeMask[j] = r.smartMergeMask[j] + from;
                    if (ghostMasks) {
                        uint8_t *ghost = buffers.ghost.data() + size_t(j) * size_t(mergePiece);
                        if (!readTempFileAt(photos[j]->tempFiles[3].get(), part.firstPixel, ghost, part.pixelCount)) {
                            readFailed = true;
                            return;
                        }
                        part.antiGhostMask[j] = ghost;
                    }
                }
                double partLow, partHigh;
                HDRgeneration_thread(&part, &partLow, &partHigh);
                lo = std::min(lo, partLow);
                hi = std::max(hi, partHigh);
                // Checked after each piece, so a cancelled merge stops within one piece per
                // thread. The partial range stored below is never used, since the whole result is
                // discarded.
                if (run.cancelled())
                    break;
            }
            minimum[size_t(slot)] = lo;
            maximum[size_t(slot)] = hi;
        });
        // Worker threads can only raise the flag; the failure is acted on here, once all bands of
        // the pass have ended.
        if (readFailed) {
            logMessage("%s: reading the photos failed\n", self);
            return false;
        }
        run.advance(progressStep);
        // The call goes through Qt's event system, so a dialog living in another thread is updated
        // there and not from this one. There is no dialog when the worker is used without a
        // window.
        if (dialog)
            QMetaObject::invokeMethod(dialog, "updateProgress");
        logMessage("Chunk threads done\n");
        for (int slot = 0; slot < started; ++slot) {
            // The very first band sets the range. Starting from the initial zeros would hold the
            // minimum at 0 even if the darkest merged value were 0.02.
            if (firstPass && slot == 0) {
                lowest = minimum[0];
                highest = maximum[0];
            }
            lowest = std::min(lowest, minimum[size_t(slot)]);
            highest = std::max(highest, maximum[size_t(slot)]);
        }
        firstPass = false;
        logMessage("Chunk done\n");
        if (run.cancelled())
            break;
    }

    if (run.cancelled()) {
        // The bands stopped early: a half-merged image must not pass for a result.
        logMessage("%s: cancelled, HDR image left as it was\n", self);
        return false;
    }
    minHDR = lowest;
    maxHDR = highest;
    logMessage("minHDR=%lf, maxHDR=%lf\n", minHDR, maxHDR);
    // Both buffers come from malloc, so the level can take over the new one and free it later in
    // the usual way. Pointers taken into the old buffer before the merge no longer hold after
    // this.
    if (target.allocated == pixels) {
        // Same buffer size: hand the merged buffer to the pyramid instead of copying it.
        std::free(target.ucData);
        float *buffer = merged.release();
        setLevelViews(target, buffer);
    } else {
        // The level's buffer is larger than this image needs, so it is kept and only its beginning
        // is overwritten.
        std::copy(merged.get(), merged.get() + pixels * 3, target.fData);
    }
    if (!settings.previewRun)
        logMessage("%s: %lld ms\n", self, (long long)timer.elapsed());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Steps

void generateHDRworker::generateHDR_function()
{
    message.clear();
    // The chain stops at the first step that fails, so nothing is merged without its ghost maps
    // and nothing is normalised without a merge. The listener gets a single finished signal either
    // way.
    emit finished(makeGhostMaps() && mergeAndWriteHdr() && normaliseMerged());
}

// Succeeds at once when ghost removal is off.
bool generateHDRworker::makeGhostMaps()
{
    if (!settings.ghostRemoval)
        return true;
    // The merge reads each photo's full-size anti-ghost map from slot 3: make them afresh from
    // the current ghost mask.
    scratchFailed = false;
    deghostWorker deghost(project, int(settings.ghostRemovalSmoothness));
    deghost.run = run;
    // The old maps are dropped first, so a failure part-way cannot leave a map from an earlier
    // ghost mask for the merge to read.
    for (imageInfo_t *photo : project->photos) {
        photo->tempFiles[3].reset();
    }
    if (!deghost.makeAntiGhostMasks(true)) {
        // hdrImage is untouched, so the project's flags still hold.
        message = tr("The ghost removal masks could not be written.");
        // Passed on so that the caller can tell a failure of the temporary storage from other
        // causes.
        scratchFailed = deghost.scratchFailed;
        return false;
    }
    return true;
}

// The file is written between the merge and normaliseMerged, so it holds the merged values before
// preprocessing and noise filtering. A failed save does not fail the step: hdrSaved and
// hdrSaveCause carry that outcome.
bool generateHDRworker::mergeAndWriteHdr()
{
    bool merged;
    {
        // The inner block limits the guard to the merge itself, so the file is written without
        // holding the busy flag.
        const busyFlagGuard_t busy(toneMappingBusy);
        merged = generateHDR_core();
    }
    // A failed or broken merge never touched hdrImage, so the project's flags still hold.
    if (!merged || run.cancelled())
        return false;
    logMessage(">>> saveHDR=%d\n", int(settings.saveHDR));
    logMessage(">>> saveHDRpath=%s\n", settings.saveHDRpath.toUtf8().constData());
    writeHdrFile(minHDR, maxHDR);
    return true;
}

// The results of an earlier save are cleared before anything else, so a run that saves nothing
// cannot report an old file as its own.
void generateHDRworker::writeHdrFile(double minValue, double maxValue)
{
    hdrSaved = false;
    hdrSavedPath.clear();
    hdrSaveCause.clear();
    if (!settings.saveHDR)
        return;
    const freshNames_t &names = settings.saveHDRfreeNames;
    hdrSaved =
        saveHdrImageFile(project, settings.saveHDRpath, settings.outputTransform, settings.outputPrimaries, minValue,
                         maxValue, &run, &hdrSaveCause, names.isSet() ? &names : nullptr, &hdrSavedPath);
}

// Turns the freshly merged image into one ready for tone mapping, then derives the 16-bit preview
// and the thumbnail from it.
bool generateHDRworker::normaliseMerged()
{
    {
        const busyFlagGuard_t busy(toneMappingBusy);
        hdrPreprocess();
        noiseFiltering();
        // The pyramid is updated last, so that it is built from the image as the two steps above
        // leave it.
        project->hdr.hdrImage.updateLevels(0, false, -1, QRect());
    }
    // Unlike a cancelled merge, this point is reached with hdrImage already replaced and perhaps
    // half processed, so the project is told to drop it and not to keep its former state.
    if (run.cancelled()) {
        project->standing.hdrImageDropped();
        return false;
    }
    // The preview is refreshed only where its buffer exists and the divisor is known; a divisor of
    // 0 could not scale anything.
    if (project->hdr.hdrInfo.preview && project->previewDivisor > 0)
        downscaleHdrToRgb16(project->previewDivisor, project->width, project->height,
                            project->hdr.hdrImage.levels[0].fData, project->hdr.hdrInfo.preview.get());
    project->makeThumbnail(&project->hdr.hdrInfo);
    project->standing.hdrImageMerged();
    return true;
}

// Finds the alignment relative to the middle photo, then applies it. The project is told that its
// photos are aligned only when both stages succeed and nobody cancelled in between.
void generateHDRworker::generateHDR_preAutoAlign()
{
    logMessage("Auto alignment prior to HDR generation (midId=%d)...\n", project->photos.midId);
    alignmentWorker aligner(project, nullptr);
    aligner.run = run;
    const bool crop = settings.autoCropAfterAlignment;
    logMessage("Auto crop = %d\n", crop ? 1 : 0);
    aligner.setParams(project->photos.midId, -1, QList<int>(), 3, crop, false);
    bool ok = aligner.autoAlign();
    messageIsWarning = aligner.shiftOnlyUsed;
    // Finding the alignment comes first and applying it second, so a cancellation noticed here
    // skips the applying stage altogether.
    if (ok && !run.cancelled()) {
        ok = aligner.applyAlignment();
        if (ok && !run.cancelled())
            project->standing.photosAutoAligned();
    }
    message = aligner.errorText;
    scratchFailed = !ok && aligner.scratchFailed;
    // On success the message can still carry this warning, and messageIsWarning tells the receiver
    // that it is not an error. On failure the aligner's own text stays.
    if (ok && aligner.shiftOnlyUsed)
        message = tr("The alignment might have failed because too few matching features were found. Shift-only "
                     "alignment was used for the affected photos. Please check the result or use the manual "
                     "alignment tool.");
    // A cancelled run reports failure even if the aligner itself succeeded.
    emit finished(ok && !run.cancelled());
}

// Handles the enhancement of one photo: the first used photo is read into the 16-bit working image
// and converted into hdrImage, so that the later steps can treat it like a merge.
void generateHDRworker::generateLDR_function()
{
    message.clear();
    // Held in an optional so that it can be released before the signals below: a slot called
    // directly from them would otherwise still find the busy flag set.
    std::optional<busyFlagGuard_t> busy(std::in_place, toneMappingBusy);
    logMessage("LDR preprocess...\n");
    QElapsedTimer timer;
    timer.start();
    imageInfo_t *photo = nullptr;
    for (imageInfo_t *candidate : project->photos)
        if (candidate->used) {
            photo = candidate;
            break;
        }
    const int64_t pixels = int64_t(project->width) * project->height;
    const pyramidLevel_t &source = project->images.resultImage.levels[0];
    const pyramidLevel_t &target = project->hdr.hdrImage.levels[0];
    // The read stands last in the condition because it fills the working image; the tests before
    // it make sure that a photo was found and both buffers are large enough.
    if (!photo || pixels <= 0 || !source.usData || source.allocated < pixels || !target.fData ||
        target.allocated < pixels || !project->readFromTempFile(photo, 0, &project->images.resultImage, 0)) {
        // Without the photo's pixels there is nothing to enhance: say so rather than pass off the
        // working image's old content as the result.
        logMessage("%s: no photo to enhance\n", "generateHDRworker::generateLDR_function");
        message = tr("Failed to read the photo.");
        busy.reset();
        emit finished(false);
        return;
    }
    project->tm.lcCorrection = 1.0;
    project->tm.hdrMedian = 0.4;
    LDRenhancementPreprocessBands(source.usData, target.fData, pixels, project->width, threads(), &run);
    logMessage("%s: %lld ms\n", "generateHDRworker::generateLDR_function", (long long)timer.elapsed());
    // An HDR file asked of an enhancement holds the photo as it came, before the noise filter, as a
    // merged one holds the merge.
    if (!run.cancelled())
        writeHdrFile(0.0, 1.0);
    noiseFiltering();
    // The pyramid is brought up to date only after the noise filter, so its levels match the
    // filtered image.
    project->hdr.hdrImage.updateLevels(0, false, -1, QRect());
    busy.reset();
    project->standing.photoEnhanced();
    // This has to follow photoEnhanced, so that for a cancelled run the drop is the project's last
    // word on the image.
    if (run.cancelled())
        project->standing.hdrImageDropped();
    emit finished(true);
}

// Gives the photo loader a callback that puts an HDR file through the same preprocessing and noise
// filter as a merge. The callback captures nothing and takes all it needs from the loader passed
// to it, so it cannot outlive anything it depends on.
void readyHdrInputPreparation(loadPhotoWorker &loader)
{
    loader.prepareHdrImage = [](loadPhotoWorker &w, float minimum, float maximum) {
        // A short-lived worker without a dialog: its two steps are called directly, so the loader
        // gets a return value and no finished signal is involved.
        generateHDRworker prepare(nullptr, w.project);
        prepare.run = w.run;
        hdrMergeSettings_t &loaded = prepare.settings;
        loaded.hdrFileInput = true;
        loaded.histogramEvaluation = w.autoTune;
        loaded.noiseFilter = w.noiseFilter;
        loaded.noiseFilterStrength = w.noiseStrength;
        loaded.noiseFilterSoftness = w.noiseSoftness;
        loaded.noiseFilterColors = w.noiseColors;
        loaded.outputGamma = 2.2;
        // The value range comes from the loaded file here, where a merge would have measured it.
        // It is set, like the settings, before the two calls below, which take no arguments.
        prepare.minHDR = minimum;
        prepare.maxHDR = maximum;
        prepare.hdrPreprocess();
        prepare.noiseFiltering();
        if (w.run.cancelled())
            return false;
        // The loader gets back the filter values actually applied. A cancelled run returns before
        // this and leaves its earlier values untouched.
        w.hdrResult[0] = prepare.noiseStrengthApplied;
        w.hdrResult[1] = prepare.noiseSoftnessApplied;
        return true;
    };
}
