/*
 * Builds per-bin gain tables that match the brightness distribution of two photos. The project
 * method looks up both previews and their exposures; the table function counts histograms for red,
 * green, blue and their mean, turns them into smoothed cumulative shares, and looks up each bin of
 * the darker photo in the brighter one. Failures are logged and leave the caller's tables
 * untouched.
 */
#include "engine/image/histogramMatch.h"

#include "engine/core/debugLog.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"

#include <cmath>
#include <cstdlib>

namespace
{
void cumulate(double *table, int64_t pixelCount)
{
    // The running sum must finish before the division; the last bin then holds 1, as each pixel
    // was counted once.
    for (int i = 1; i < histogramBins; ++i)
        table[i] += table[i - 1];
    for (int i = 0; i < histogramBins; ++i)
        table[i] /= double(pixelCount);
}

// First bin m with value <= table[m]; the last bin when none.
int firstReaching(const double *table, double value)
{
    for (int m = 0; m < histogramBins; ++m)
        if (value <= table[m])
            return m;
    return histogramBins - 1;
}
} // namespace

bool histogramMatchTables(const uint16_t *reference, const uint16_t *photo, int64_t pixelCount, double refExposure,
                          double photoExposure, double *den[4], double *num[4], bool *refDarker)
{
    if (!reference || !photo || pixelCount <= 0) {
        logMessage("%s: no preview data\n", "processingProject::prepareHistogramMatch");
        return false;
    }
    // Histograms of both photos, then their cumulative forms in the same blocks.
    double *tables[16] = {};
    bool ok = true;
    for (auto &table : tables) {
        // Zeroed memory is required, since the counting below only increments.
        table = static_cast<double *>(std::calloc(histogramBins, sizeof(double)));
        ok = ok && table;
    }
    if (!ok) {
        // Tables that could not be allocated are null, which free() accepts.
        for (auto &table : tables)
            std::free(table);
        logMessage("%s: failed to allocate memory\n", "processingProject::prepareHistogramMatch");
        return false;
    }
    double **histRef = tables, **histIdx = tables + 4, **cumRef = tables + 8, **cumIdx = tables + 12;
    for (int64_t p = 0; p < pixelCount; ++p) {
        const uint16_t *a = reference + p * 3;
        const uint16_t *b = photo + p * 3;
        // Dropping 4 bits maps 0..65535 to bins 0..4095.
        const int r = a[0] >> 4, g = a[1] >> 4, bl = a[2] >> 4;
        histRef[0][r] += 1;
        histRef[1][g] += 1;
        histRef[2][bl] += 1;
        histRef[3][(r + g + bl) / 3] += 1;
        const int r2 = b[0] >> 4, g2 = b[1] >> 4, b2 = b[2] >> 4;
        histIdx[0][r2] += 1;
        histIdx[1][g2] += 1;
        histIdx[2][b2] += 1;
        histIdx[3][(r2 + g2 + b2) / 3] += 1;
    }
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < histogramBins; ++i) {
            cumRef[k][i] = histRef[k][i];
            cumIdx[k][i] = histIdx[k][i];
        }
        cumulate(cumRef[k], pixelCount);
        cumulate(cumIdx[k], pixelCount);
        smoothenHistogram(cumRef[k]);
        smoothenHistogram(cumIdx[k]);
    }
    // Equal exposures count as a darker reference.
    const bool refBrighter = refExposure > photoExposure;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < histogramBins; ++l) {
            if (refBrighter) {
                const int m = firstReaching(cumRef[k], cumIdx[k][l]);
                // If photo bin 99 has the cumulative share the reference reaches at bin 199, the
                // gain is 200 / 100 = 2. Adding 1 to both avoids dividing by zero at bin 0.
                num[k][l] = double(m + 1) / double(l + 1);
                den[k][l] = 1.0;
            } else {
                // The same lookup with the roles swapped: the gain goes to den, and num stays 1.
                const int m = firstReaching(cumIdx[k], cumRef[k][l]);
                den[k][l] = double(m + 1) / double(l + 1);
                num[k][l] = 1.0;
            }
        }
    if (refDarker)
        *refDarker = !refBrighter;
    for (auto &table : tables)
        std::free(table);
    return true;
}

bool processingProject::prepareHistogramMatch(int ref, int idx, double *den[4], double *num[4], bool *refDarker)
{
    if (ref < 0 || idx < 0 || ref >= photos.size() || idx >= photos.size()) {
        logMessage("%s: bad photo index (%d, %d)\n", "processingProject::prepareHistogramMatch", ref, idx);
        return false;
    }
    const imageInfo_t *refPhoto = photos[ref];
    const imageInfo_t *photo = photos[idx];
    // Both previews must hold previewWidth x previewHeight RGB pixels, as one count serves both.
    return histogramMatchTables(refPhoto->preview.get(), photo->preview.get(),
                                int64_t(previewWidth) * int64_t(previewHeight), std::exp(refPhoto->evl),
                                std::exp(photo->evl), den, num, refDarker);
}
