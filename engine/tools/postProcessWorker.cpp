/*
 * Runs the filters on level 0 of the project's result image. Each worker slot passes its saved
 * values to an image function, which checks the image, prepares kernels, tables or a mask, and has
 * runPass spread rows or columns over bands. The separable filters go from image to scratch and
 * back, the median reads a copy, and the balance works in place. Whatever can fail comes before
 * the first write to the image. runPass blocks, which lets bands point at buffers local to its
 * caller.
 */
#include "engine/tools/postProcessWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/tonemap/toneMappingRender.h"
#include "engine/tools/filterBands.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace
{
bool usableImage(const pyramid &image)
{
    const pyramidLevel_t &level = image.levels[0];
    return image.pixelType == 2 && image.channels == 3 && level.usData && level.width > 0 && level.height > 0;
}

/// Runs one pass: `lines` rows or columns cut into at most 64 bands (parallelBands);
/// fill(record, first, last) prepares each band's record; waits for all of them.
template <class Record, class Fill> void runPass(int bands, int64_t lines, void (*function)(Record *), Fill fill)
{
    // The inner min caps a large request at 64 and the outer max lifts 0 or a negative one to 1.
    // Each band builds its own record, so bands share only what fill points them at; fill itself
    // is captured by reference and must stay callable from several threads at once.
    parallelBands(lines, std::max(1, std::min(bands, 64)), [function, &fill](int, int64_t first, int64_t last) {
        Record record{};
        fill(record, first, last);
        function(&record);
    });
}

/// A scratch copy of the image's level 0 size, one level; released on every path out.
struct scratchImage_t {
    pyramid image;
    // init() comes first so that the destructor's release() has a defined state to work on even
    // when make() was never called.
    scratchImage_t() { image.init(); }
    ~scratchImage_t() { image.release(); }
    bool make(const pyramid &like)
    {
        const pyramidLevel_t &level = like.levels[0];
        if (!image.makePyramid(level.width, level.height, 1, 2, 3, true, 0)) {
            image.release();
            return false;
        }
        return true;
    }
    uint16_t *data() { return image.levels[0].usData; }
};

bool separableFilter(pyramid &image, int mode, double amount, double sigma, double threshold, int bands)
{
    if (!usableImage(image))
        return false;
    double kernel[64];
    const int32_t radius = makeHalfGaussianKernel(sigma, kernel);
    scratchImage_t scratch;
    if (!scratch.make(image))
        return false;
    const int32_t w = image.levels[0].width, h = image.levels[0].height;
    uint16_t *result = image.levels[0].usData;
    // Returns a record filler for one pass. The inner lambda copies pass, source and destination
    // because they are parameters of this call and are gone when runPass uses the filler; kernel
    // is taken by reference, which holds because the array outlives both passes.
    auto fill = [&](int pass, const uint16_t *source, uint16_t *destination, double passAmount, double passThreshold) {
        return [=, &kernel](_separableConvolution3_threadParams_t &r, int64_t first, int64_t last) {
            r.mode = mode;
            r.pass = pass;
            r.source = source;
            r.destination = destination;
            r.width = w;
            r.height = h;
            r.first = int32_t(first);
            r.last = int32_t(last);
            r.amount = passAmount;
            r.threshold = passThreshold;
            r.kernel = kernel;
            r.radius = radius;
        };
    };
    // Pass 0 leaves the image intact and fills scratch. Pass 1 must wait for all of it, since a
    // column reads rows that different bands of pass 0 wrote. Amount and threshold belong to pass
    // 1, so pass 0 gets zeros.
    runPass(bands, h, &separableConvolution3_thread, fill(0, result, scratch.data(), 0.0, 0.0));
    runPass(bands, w, &separableConvolution3_thread, fill(1, scratch.data(), result, amount, threshold));
    return true;
}
} // namespace

bool gaussianBlurImage(pyramid &image, double opacity, double sigma, int bands)
{
    return separableFilter(image, 0, opacity, sigma, 0.0, bands);
}

bool sharpenImage(pyramid &image, double amount, double sigma, double threshold, int bands)
{
    return separableFilter(image, 1, amount, sigma, threshold, bands);
}

bool medianFilterImage(pyramid &image, double opacity, double threshold, int shapeIndex, int bands)
{
    if (!usableImage(image))
        return false;
    uint8_t mask[121];
    const int32_t radius = medianShapeRadius(shapeIndex);
    const int32_t count = makeMedianShapeMask(shapeIndex, mask);
    scratchImage_t copy;
    if (!copy.make(image))
        return false;
    const int32_t w = image.levels[0].width, h = image.levels[0].height;
    // A median needs its neighbours' old values while the bands overwrite the image, so all reads
    // go to this copy. The size is multiplied as size_t to keep large images from overflowing 32
    // bits, and assumes rows without padding.
    std::memcpy(copy.data(), image.levels[0].usData, size_t(w) * size_t(h) * 3 * sizeof(uint16_t));
    runPass(bands, h, &median_thread, [&](_median_threadParams_t &r, int64_t first, int64_t last) {
        r.source = copy.data();
        r.destination = image.levels[0].usData;
        r.width = w;
        r.height = h;
        r.first = int32_t(first);
        r.last = int32_t(last);
        r.opacity = opacity;
        r.threshold = threshold;
        r.mask = mask;
        r.radius = radius;
        r.count = count;
    });
    return true;
}

bool bilateralFilterImage(pyramid &image, double opacity, double luminanceSigma, double threshold, double colorSigma,
                          int bands)
{
    if (!usableImage(image))
        return false;
    std::unique_ptr<double[]> luminanceRange(new (std::nothrow) double[65536]);
    std::unique_ptr<double[]> colorRange(new (std::nothrow) double[65536]);
    if (!luminanceRange || !colorRange) {
        logMessage("%s: failed to allocate memory\n", "postProcessWorker::bilateralFilter");
        return false;
    }
    for (int i = 0; i < 65536; ++i) {
        // The exponent is linear in i. A threshold of 0.5 makes the luminance weight fall to 1/e
        // near entry 328 (65535 x 0.25 / 50); the colour weight, which ignores the threshold, gets
        // there near entry 1311. The threshold must be above 0, or entry 0 would be 0 / 0.
        luminanceRange[i] = std::exp(-50.0 * i / (65535.0 * threshold * threshold));
        colorRange[i] = std::exp(-50.0 * i / 65535.0);
    }
    double luminanceKernel[64], colorKernel[64];
    // One radius serves both kernels, so the wider one decides. All 64 taps are filled whatever
    // radius is returned, so the narrower kernel has values beyond its own cut-off.
    const int32_t radius = std::max(makeHalfGaussianKernel(luminanceSigma, luminanceKernel),
                                    makeHalfGaussianKernel(colorSigma, colorKernel));
    scratchImage_t scratch;
    if (!scratch.make(image))
        return false;
    const int32_t w = image.levels[0].width, h = image.levels[0].height;
    auto fill = [&](int direction, const uint16_t *source, uint16_t *destination) {
        return [&, direction, source, destination](_bilateral_threadParams_t &r, int64_t first, int64_t last) {
            r.direction = direction;
            r.source = source;
            r.destination = destination;
            r.width = w;
            r.height = h;
            r.first = first;
            r.last = last;
            r.opacity = opacity;
            r.radius = radius;
            r.spatialKernel = luminanceKernel;
            r.rangeTable = luminanceRange.get();
            r.luminanceSpatialKernel = luminanceKernel;
            r.luminanceRangeTable = luminanceRange.get();
            r.colorSpatialKernel = colorKernel;
            r.colorRangeTable = colorRange.get();
        };
    };
    uint16_t *result = image.levels[0].usData;
    // Both passes get the same opacity, and each blends with its own input: the vertical pass
    // mixes with the horizontal result in scratch, not with the original image.
    runPass(bands, h, &bilateral_thread, fill(0, result, scratch.data()));
    runPass(bands, w, &bilateral_thread, fill(1, scratch.data(), result));
    return true;
}

bool sampleTargetBalanceImage(pyramid &image, const postProcessValues_t &values, int bands)
{
    const pyramidLevel_t &level = image.levels[0];
    // Must come before usableImage, which would turn an empty image into a failure.
    if (level.width <= 0 || level.height <= 0 || !level.usData)
        return true;
    if (!usableImage(image))
        return false;
    runPass(bands, level.height, &sampleTargetBalance_thread,
            [&](_sampleTargetBalance_threadParams_t &r, int64_t first, int64_t last) {
                r.image = level.usData;
                r.width = level.width;
                r.height = level.height;
                r.first = int32_t(first);
                r.last = int32_t(last);
                r.opacity = values.balanceOpacity;
                // Turns rows of red, green and blue, one row per tonal range, into one array per
                // channel indexed by tonal range.
                for (int row = 0; row < 3; ++row) {
                    r.sampleRed[row] = values.balanceSample[row][0];
                    r.sampleGreen[row] = values.balanceSample[row][1];
                    r.sampleBlue[row] = values.balanceSample[row][2];
                    r.targetRed[row] = values.balanceTarget[row][0];
                    r.targetGreen[row] = values.balanceTarget[row][1];
                    r.targetBlue[row] = values.balanceTarget[row][2];
                }
            });
    return true;
}

int postProcessWorker::bands() const
{
    return workerThreadCount(project ? project->run.threads : threadRule_t::interactive);
}

void postProcessWorker::prepareForPostProcessing()
{
    logMessage("Tone mapping entire photo...\n");
    // A render that could not run leaves resultImage as it was: the filters must not start on it.
    if (project && toneMapAllLayers(project)) {
        project->images.resultImage.updateLevels(0, false, -1, QRect());
        succeeded = true;
    }
    emit finished();
}

void postProcessWorker::gaussianBlur()
{
    // The && keeps a null project from being dereferenced: neither the filter nor bands() is
    // evaluated, and the job ends with succeeded false. Only level 0 is rewritten; unlike
    // prepareForPostProcessing, this slot does not call updateLevels.
    succeeded =
        project && gaussianBlurImage(project->images.resultImage, values.blurOpacity, values.blurSigma, bands());
    emit finished();
}

void postProcessWorker::sharpen()
{
    succeeded = project && sharpenImage(project->images.resultImage, values.sharpenAmount, values.sharpenSigma,
                                        values.sharpenThreshold, bands());
    emit finished();
}

void postProcessWorker::medianFilter()
{
    succeeded = project && medianFilterImage(project->images.resultImage, values.medianOpacity, values.medianThreshold,
                                             values.medianShape, bands());
    emit finished();
}

void postProcessWorker::bilateralFilter()
{
    succeeded = project && bilateralFilterImage(project->images.resultImage, values.bilateralOpacity,
                                                values.bilateralLuminanceSigma, values.bilateralThreshold,
                                                values.bilateralColorSigma, bands());
    emit finished();
}

void postProcessWorker::sampleTargetBalance()
{
    succeeded = project && sampleTargetBalanceImage(project->images.resultImage, values, bands());
    emit finished();
}
