/*
 * Builds the tables that match the brightness distribution of single photos to that of a preview
 * merge. makeGhostHistogramMatch runs the whole chain: it fills each photo's cumulative
 * histograms, runs a plain merge, and derives the match tables by comparing the two. The photos'
 * histogram blocks carry the state between the steps, entries 0 to 3 for the photo and 4 to 7 for
 * the match. Both sides go through ghostHistogramBin and cumulate, so their bins can be compared
 * directly.
 */
#include "engine/hdr/deghostHistograms.h"

#include "engine/core/debugLog.h"
#include "engine/core/sharedHelpers.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/processingProject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace
{

// Running sum divided by the pixel count, then smoothed.
void cumulate(double *table, int64_t pixels)
{
    // After this loop the last bin holds the pixel count, and the division brings the table to the
    // range 0 to 1. The callers reject a pixel count of 0 beforehand.
    for (int i = 1; i < histogramBins; ++i)
        table[i] += table[i - 1];
    for (int i = 0; i < histogramBins; ++i)
        table[i] /= double(pixels);
    smoothenHistogram(table);
}

bool curvesPresent(const processingProject *project)
{
    return project->curves.responseCurve[0] && project->curves.responseCurve[1] && project->curves.responseCurve[2];
}

// a: the smallest exposure factor exp(evl + evlFix) of all photos.
double smallestFactor(const processingProject *project)
{
    double a = 0.0;
    // The flag lets the first photo set the minimum whatever its value. An empty list would give
    // 0, but both callers turn that away.
    bool first = true;
    for (const imageInfo_t *photo : project->photos) {
        const double f = std::exp(photo->evl + photo->evlFix);
        if (first || f < a)
            a = f;
        first = false;
    }
    return a;
}

// The photo's eight histogram blocks, made where the loader did not make them; false when one
// cannot be allocated.
bool histogramBlocks(imageInfo_t *photo)
{
    // calloc leaves a new block all zero. ghostHistogramMatchReady relies on that, as a table not
    // yet filled has 0 in its first entry.
    for (mallocBlock_t<double> &block : photo->histograms) {
        if (!block)
            block.reset(static_cast<double *>(std::calloc(histogramBins, sizeof(double))));
        if (!block)
            return false;
    }
    return true;
}

} // namespace

int ghostHistogramBin(double x)
{
    // The negated comparison also catches the NaN that sqrt returns for a negative x. The upper
    // bound is tested before the conversion because a double too large for int has no defined
    // result. For example, 0.25 gives 2047.5 and so bin 2047.
    const double v = std::sqrt(x) * 4095.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 4095.0)
        return 4095;
    return int(v);
}

bool makeGhostInputHistograms(processingProject *project)
{
    const char *self = "manualDeghost::makeInputHistograms";
    if (!project || !curvesPresent(project) || project->photos.isEmpty())
        return false;
    const int64_t pixels = int64_t(project->previewWidth) * project->previewHeight;
    if (pixels <= 0)
        return false;
    const double a = smallestFactor(project);
    // The top of the red curve serves as full scale for all three channels, which keeps their
    // ratios intact.
    const double b = project->curves.responseCurve[0][65535];
    const double *curve[3] = {project->curves.responseCurve[0], project->curves.responseCurve[1],
                              project->curves.responseCurve[2]};
    std::unique_ptr<double[]> counts(new (std::nothrow) double[size_t(4) * histogramBins]);
    if (!counts) {
        logMessage("%s: failed to allocate memory\n", self);
        return false;
    }
    bool all = true;
    for (imageInfo_t *photo : project->photos) {
        if (!histogramBlocks(photo)) {
            logMessage("%s: failed to allocate memory\n", self);
            return false;
        }
        // A photo without a preview is skipped and makes the result false, but the remaining
        // photos still get their histograms.
        if (!photo->preview) {
            logMessage("%s: photo %d has no preview\n", self, photo->id);
            all = false;
            continue;
        }
        // Divides out the photo's own exposure. The photo with the smallest factor is scaled by 1
        // / b, so its brightest red lands in bin 4095; with twice that factor the same code gives
        // 0.5 and bin 2895.
        const double scale = a / (std::exp(photo->evl + photo->evlFix) * b);
        std::fill(counts.get(), counts.get() + size_t(4) * histogramBins, 0.0);
        double *h[4] = {counts.get(), counts.get() + histogramBins, counts.get() + 2 * histogramBins,
                        counts.get() + 3 * histogramBins};
        for (int64_t p = 0; p < pixels; ++p) {
            const uint16_t *s = photo->preview.get() + p * 3;
            int bins[3];
            for (int c = 0; c < 3; ++c) {
                bins[c] = ghostHistogramBin(curve[c][s[c]] * scale);
                h[c][bins[c]] += 1.0;
            }
            // The fourth table counts the mean of the three bins, not the bin of a mean value:
            // bins 100, 200 and 301 count in bin 200.
            h[3][(bins[0] + bins[1] + bins[2]) / 3] += 1.0;
        }
        for (int k = 0; k < 4; ++k) {
            std::copy(h[k], h[k] + histogramBins, photo->histograms[k].get());
            cumulate(photo->histograms[k].get(), pixels);
        }
    }
    return all;
}

bool prepareGhostHistogramMatch(processingProject *project)
{
    const char *self = "manualDeghost::prepareHistogramMatch";
    if (!project || !curvesPresent(project) || project->photos.isEmpty())
        return false;
    const int64_t pixels = int64_t(project->previewWidth) * project->previewHeight;
    // The loop below reads three floats for each preview pixel, so the level must hold at least
    // that many pixels of three channels.
    const pyramidLevel_t &hdr = project->hdr.hdrImage.levels[0];
    if (pixels <= 0 || !hdr.fData || hdr.allocated < pixels || project->hdr.hdrImage.pixelType != 8 ||
        project->hdr.hdrImage.channels != 3) {
        logMessage("%s: no preview merge\n", self);
        return false;
    }
    // The trailing parentheses zero the tables, which the counting below needs.
    std::unique_ptr<double[]> tables(new (std::nothrow) double[size_t(4) * histogramBins]());
    if (!tables) {
        logMessage("%s: failed to allocate memory\n", self);
        return false;
    }
    // Same scale as for the photos, but without a division by one photo's exposure factor.
    const double scale = smallestFactor(project) / project->curves.responseCurve[0][65535];
    double *h[4] = {tables.get(), tables.get() + histogramBins, tables.get() + 2 * histogramBins,
                    tables.get() + 3 * histogramBins};
    for (int64_t p = 0; p < pixels; ++p) {
        const float *v = hdr.fData + p * 3;
        int bins[3];
        for (int c = 0; c < 3; ++c) {
            bins[c] = ghostHistogramBin(double(v[c]) * scale);
            h[c][bins[c]] += 1.0;
        }
        h[3][(bins[0] + bins[1] + bins[2]) / 3] += 1.0;
    }
    for (double *table : h)
        cumulate(table, pixels);
    bool all = true;
    for (imageInfo_t *photo : project->photos) {
        for (int k = 0; k < 4; ++k) {
            const double *own = photo->histograms[k].get();
            double *match = photo->histograms[4 + k].get();
            // Missing blocks are not made here. makeGhostInputHistograms has to run first, as it
            // allocates all eight.
            if (!own || !match) {
                all = false;
                continue;
            }
            for (int bin = 0; bin < histogramBins; ++bin) {
                const double u = own[bin];
                const double *begin = h[k], *end = h[k] + histogramBins;
                // The linear search does not require the smoothed table to be in ascending order.
                // When no bin reaches u, the top bin is taken.
                const double *at = std::find_if(begin, end, [u](double value) { return !(value < u); });
                const int m = at == end ? histogramBins - 1 : int(at - begin);
                // If bin 99 of the photo matches bin 199 of the merge, the entry is 200 / 100 = 2.
                // Adding 1 on both sides avoids a division by 0 and keeps each entry above 0.
                match[bin] = double(m + 1) / double(bin + 1);
            }
        }
    }
    return all;
}

bool ghostHistogramMatchReady(const imageInfo_t *photo)
{
    // Only the R, G and B tables are tested, the ones ghostHistogramMatchBlock copies. The first
    // entry speaks for its whole table.
    for (int k = 4; k < 7; ++k)
        if (!photo->histograms[k] || !(photo->histograms[k][0] > 0.0))
            return false;
    return true;
}

std::vector<double> ghostHistogramMatchBlock(const imageInfo_t *photo)
{
    std::vector<double> block;
    if (!ghostHistogramMatchReady(photo))
        return block;
    block.resize(size_t(3) * histogramBins);
    for (int c = 0; c < 3; ++c)
        std::copy(photo->histograms[4 + c].get(), photo->histograms[4 + c].get() + histogramBins,
                  block.begin() + c * histogramBins);
    return block;
}

bool makeGhostHistogramMatch(processingProject *project, int selectivity)
{
    if (!project)
        return false;
    // Has to come before the match, since it allocates the blocks and fills the photo histograms
    // that prepareGhostHistogramMatch reads.
    makeGhostInputHistograms(project);
    // The match tables are made from a merge without ghost removal and without matching.
    generateHDRworker worker(nullptr, project);
    // Matching is switched off because its tables are what this merge is made for. The match step
    // then runs only if the merge succeeded, as it reads the result from project->hdr.
    hdrMergeSettings_t &plain = worker.settings;
    plain.method = 0;
    plain.selectivity = selectivity;
    plain.ghostRemoval = false;
    plain.antiGhostingMode = 1;
    plain.previewRun = true;
    plain.exposureShift = 0.0;
    plain.outputGamma = 2.2;
    plain.useHistogramMatch = false;
    return worker.generateHDR_core() && prepareGhostHistogramMatch(project);
}
