// The generation worker's processing after a merge: normalisation of the HDR image with its
// tone-mapping start values, and noise filtering. The pixel work lives in normalization and
// noiseFilter; these members hand them the run's settings and the project's image.
#include "engine/core/debugLog.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/noiseFilter.h"
#include "engine/hdr/normalization.h"
#include "engine/image/processingProject.h"

#include <QElapsedTimer>

#include <memory>
#include <new>

// Normalises the merged image and sets the tone-mapping start values lcCorrection and hdrMedian.
// The histogram is filled by applyResponseCurve and then read by evaluateHistogram, so their order
// matters.
void generateHDRworker::hdrPreprocess()
{
    logMessage("HDR preprocess...\n");
    QElapsedTimer timer;
    timer.start();
    // The trailing parentheses zero the bins. With nothrow a failed allocation gives null, and the
    // method returns with image and start values unchanged.
    std::unique_ptr<int32_t[]> histogram(new (std::nothrow) int32_t[hdrHistogramBins]());
    if (!histogram) {
        logMessage("%s: memory allocation failed\n", "generateHDRworker::hdrPreprocess");
        return;
    }
    applyResponseCurve(histogram.get(), float(minHDR), float(maxHDR), settings.method);
    // Without evaluation fixed start values are used; the response curve has been applied in
    // either case.
    if (!settings.histogramEvaluation) {
        project->tm.lcCorrection = 1.0;
        project->tm.hdrMedian = 0.4;
    } else {
        evaluateHistogram(histogram.get());
    }
    logMessage("%s: %lld ms\n", "generateHDRworker::hdrPreprocess", (long long)timer.elapsed());
}

void generateHDRworker::applyResponseCurve(int32_t *histogram, float min, float max, int32_t method)
{
    // Widened before multiplying: 50,000 x 50,000 pixels would overflow 32 bits.
    const int64_t pixels = int64_t(project->width) * project->height;
    const pyramidLevel_t &image = project->hdr.hdrImage.levels[0];
    if (!image.fData || image.allocated < pixels)
        return;
    applyResponseCurveBands(image.fData, pixels, threads(), histogram, hdrHistogramBins, min, max, settings.method,
                            settings.selectivity);
}

void generateHDRworker::evaluateHistogram(const int32_t *histogram)
{
    evaluateLuminanceHistogram(histogram, int64_t(project->width) * project->height, &project->tm.lcCorrection,
                               &project->tm.hdrMedian);
}

// Filters the HDR image in place. The threshold depends on hdrMedian, so hdrPreprocess has to set
// that first.
void generateHDRworker::noiseFiltering()
{
    if (!settings.noiseFilter)
        return;
    logMessage("Noise filtering...\n");
    const int64_t width = project->width, height = project->height;
    const pyramidLevel_t &image = project->hdr.hdrImage.levels[0];
    // Nothing is filtered when the image has no float data or its buffer holds fewer pixels than
    // the project size.
    if (!image.fData || image.allocated < width * height)
        return;
    const double threshold = noiseThreshold(width, height, project->tm.hdrMedian, settings.noiseFilterStrength,
                                            settings.hdrFileInput, project->photos.list());
    double softness = 0.0;
    // The applied strength and softness are stored only when denoising ran to its end; after any
    // other result they keep their previous values.
    if (denoiseImage(image.fData, width, height, threshold, settings.noiseFilterStrength, settings.noiseFilterSoftness,
                     settings.noiseFilterColors, threads(), &softness, &run) == denoiseDone) {
        noiseStrengthApplied = threshold;
        noiseSoftnessApplied = softness;
    }
}
