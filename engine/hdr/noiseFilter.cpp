/*
 * Removes noise from a float RGB image in place, working on square-rooted YCbCr. denoiseImage
 * converts the image, runs a five-level wavelet shrinkage on each channel, smooths the two colour
 * channels if asked, and converts back. A level smooths rows, then columns, then shrinks the
 * detail lost by the smoothing; two spare planes swap roles from level to level while the
 * remaining detail gathers in the image channel. Passes are split into parallel bands, and each
 * must be finished before the next starts.
 */
#include "engine/hdr/noiseFilter.h"

#include "engine/core/debugLog.h"
#include "engine/core/runContext.h"
#include "engine/image/imageInfo.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/smoothing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Indexed by softness - 1. The factor enters waveletLevelThreshold squared in a negative exponent,
// so a higher softness, with its smaller factor, keeps more of the threshold on coarse levels.
const double softnessFactors[10] = {10, 3, 2, 1, 0.85, 0.7, 0.6, 0.52, 0.44, 0.36};

bool cancelled(const runContext_t *run)
{
    return runCancelled(run);
}

void advance(const runContext_t *run, int64_t units)
{
    advanceRun(run, units);
}

/// Sample k of the buffer a band reads: the image channel (stride 3) or a plane.
inline float *bufferAt(const _waveletDenoise_threadParams_t *r, int32_t which)
{
    return which == 0 ? r->buffers[0] + r->channel : r->buffers[which];
}

/// The a-trous smoothing of one line of n samples (stride apart) into out.
inline void smoothLine(const float *in, int64_t n, int64_t step, float *out)
{
    // The weights 1/4, 1/2 and 1/4 add up to 1, so a flat line stays flat; a 4 between 8 and 0
    // stays 4. Later samples still read earlier ones from in, so out must be a separate buffer.
    for (int64_t j = 0; j < n; ++j) {
        const float sides = in[mirroredIndex(j - step, n)] + in[mirroredIndex(j + step, n)];
        out[j] = std::fmaf(0.5f, in[j], 0.25f * sides);
    }
}

// Shrinks towards 0 by t instead of cutting off, which avoids a jump at the limit: with t = 0.2,
// 0.5 becomes 0.3, -0.5 becomes -0.3 and 0.1 becomes 0. A NaN fails both tests and becomes 0.
inline float softThreshold(float b, float t)
{
    if (b < -t)
        return b + t;
    if (b > t)
        return b - t;
    return 0.0f;
}
} // namespace

double noiseSoftnessFactor(int softness)
{
    return softnessFactors[std::clamp(softness, 1, 10) - 1];
}

// Grows with the median, the shorter side and the strength: median 0.1, side 4000 and strength 2
// give 0.1 * 4e-7 * 4000 * 2 = 0.00032. A high mean ISO swaps in a larger constant; from 1600 on
// it is 7.2e-7, which makes 0.000576. The lower limits on side and median keep small or nearly
// black images from a threshold close to 0.
double noiseThreshold(int64_t width, int64_t height, double hdrMedian, int strength, bool hdrFileInput,
                      const QList<imageInfo_t *> &photos)
{
    const double side = double(std::max<int64_t>(600, std::min(width, height)));
    const double m = std::max(hdrMedian, 0.06);
    double t = m * 4e-7 * side * strength;
    // An empty list has to leave here, since the mean below divides by its size.
    if (hdrFileInput || photos.isEmpty())
        return t;
    double isoSum = 0.0;
    bool rawWithoutFilter = false;
    for (const imageInfo_t *photo : photos) {
        // A photo without an ISO counts as 100 and pulls the mean down: 3200 and an unknown one
        // give 1650, still in the top step.
        isoSum += photo->exif.iso > 0 ? photo->exif.iso : 100;
        rawWithoutFilter = rawWithoutFilter || (photo->isRaw && !photo->noiseFiltering);
    }
    const double iso = isoSum / photos.size();
    if (iso >= 1600)
        t = m * 7.2e-7 * side * strength;
    else if (iso >= 800)
        t = m * 6.4e-7 * side * strength;
    else if (iso >= 400)
        t = m * 5.6e-7 * side * strength;
    // One raw photo without its own filtering is enough to raise the threshold for the whole set.
    if (rawWithoutFilter)
        t *= 1.4;
    if (photos.size() > 1)
        t *= 5.0 / 6.0;
    return t;
}

// The square root compresses the bright end, and yCbCrToRgb_thread needs the same squareRoot value
// to undo it. The chroma factors add up to 0, so a grey pixel lands on 0.5 in both chroma
// channels.
void rgbToYCbCr_thread(float *image, int64_t first, int64_t end, bool squareRoot)
{
    for (int64_t p = first; p < end; ++p) {
        float *px = image + p * 3;
        float r = px[0], g = px[1], b = px[2];
        if (squareRoot) {
            r = std::sqrt(std::max(r, 0.0f));
            g = std::sqrt(std::max(g, 0.0f));
            b = std::sqrt(std::max(b, 0.0f));
        }
        px[0] = 0.299f * r + 0.587f * g + 0.114f * b;
        px[1] = -0.1687f * r - 0.3313f * g + 0.5f * b + 0.5f;
        px[2] = 0.5f * r - 0.4187f * g - 0.0813f * b + 0.5f;
    }
}

// Limits the result to 0..1 before squaring, so anything brighter comes out as 1; with squareRoot
// on, 0.5 comes out as 0.25.
void yCbCrToRgb_thread(float *image, int64_t first, int64_t end, bool squareRoot)
{
    for (int64_t p = first; p < end; ++p) {
        float *px = image + p * 3;
        const float y = px[0], cb = px[1] - 0.5f, cr = px[2] - 0.5f;
        float rgb[3] = {y + 1.402f * cr, y - 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb};
        for (int c = 0; c < 3; ++c) {
            float v = std::clamp(rgb[c], 0.0f, 1.0f);
            // clamp lets a NaN through because its comparisons are false, so it is turned into
            // black here.
            if (!(v == v))
                v = 0.0f;
            px[c] = squareRoot ? v * v : v;
        }
    }
}

// Smooths rows from the source into the destination plane. Copying each row to the band's own line
// buffer first closes the gaps between interleaved samples when the source is the image.
void waveletRows_thread(_waveletDenoise_threadParams_t *r)
{
    const float *source = bufferAt(r, r->source);
    const int64_t stride = r->source == 0 ? 3 : 1;
    float *line = r->buffers[3];
    for (int64_t y = r->first; y < r->end; ++y) {
        const float *row = source + y * r->width * stride;
        for (int64_t x = 0; x < r->width; ++x)
            line[x] = row[x * stride];
        smoothLine(line, r->width, r->step, r->buffers[r->destination] + y * r->width);
        advance(r->run, 1);
    }
}

// Smooths the destination plane's columns in place, so waveletRows_thread must have finished the
// whole plane. The band's line buffer keeps the unsmoothed column while out takes the result.
void waveletColumns_thread(_waveletDenoise_threadParams_t *r)
{
    float *plane = r->buffers[r->destination];
    float *line = r->buffers[3];
    std::vector<float> out(size_t(r->height));
    for (int64_t x = r->first; x < r->end; ++x) {
        for (int64_t y = 0; y < r->height; ++y)
            line[y] = plane[y * r->width + x];
        smoothLine(line, r->height, r->step, out.data());
        for (int64_t y = 0; y < r->height; ++y)
            plane[y * r->width + x] = out[size_t(y)];
        advance(r->run, 1);
    }
}

// Takes the source minus its smoothed copy as this level's detail and shrinks it. Level 0 replaces
// the image channel with its detail, as the smoothed copy already sits in a plane; later levels
// add theirs. Their source plane may be overwritten because no later step reads it before filling
// it again.
void waveletThreshold_thread(_waveletDenoise_threadParams_t *r)
{
    float *image = r->buffers[0] + r->channel;
    float *source = bufferAt(r, r->source);
    const int64_t stride = r->source == 0 ? 3 : 1;
    const float *destination = r->buffers[r->destination];
    for (int64_t p = r->first; p < r->end; ++p) {
        const float detail = softThreshold(source[p * stride] - destination[p], r->threshold);
        if (r->source == 0) {
            image[p * 3] = detail;
        } else {
            image[p * 3] += detail;
            source[p] = detail;
        }
        // Bands are cut by pixel and may begin inside a row; counting row starts reports each row
        // once over all bands.
        if (p % r->width == 0)
            advance(r->run, 1);
    }
}

// Adds the last smoothed plane to the gathered details. Had nothing been shrunk, this would
// restore the channel up to rounding, since each detail is what one smoothing took away.
void waveletRecombine_thread(_waveletDenoise_threadParams_t *r)
{
    float *image = r->buffers[0] + r->channel;
    const float *coarse = r->buffers[r->destination];
    for (int64_t p = r->first; p < r->end; ++p)
        image[p * 3] += coarse[p];
}

// Level 0 gets 0.8 * threshold whatever e is, as sqrt(1) - 1 is 0. At level 3 the root term is 1:
// e = 1 keeps exp(-2.6), about 0.07, of that, and e = 0.36 about 0.71.
double waveletLevelThreshold(double threshold, double e, int level)
{
    return 0.8 * threshold * std::exp(-2.6 * e * e * (double(std::sqrt(float(level + 1))) - 1.0));
}

// Returns false on a cancel; the channel can then hold a partial sum of details, so the caller
// must drop the image.
bool waveletDenoise(float *image, float *planes[2], int64_t width, int64_t height, int channel, double threshold,
                    double e, int threads, const runContext_t *run)
{
    if (width <= 0 || height <= 0)
        return true;
    threads = std::clamp(threads, 1, 64);
    const int64_t longest = std::max(width, height);
    // One buffer per band, as long as the longer side because it serves both rows and columns.
    std::vector<std::vector<float>> lines(static_cast<size_t>(threads),
                                          std::vector<float>(static_cast<size_t>(longest)));
    _waveletDenoise_threadParams_t base{};
    base.width = width;
    base.height = height;
    base.buffers[0] = image;
    base.buffers[1] = planes[0];
    base.buffers[2] = planes[1];
    base.channel = channel;
    base.run = run;
    auto pass = [&](int64_t count, void (*function)(_waveletDenoise_threadParams_t *)) {
        parallelBands(count, threads, [&](int band, int64_t begin, int64_t end) {
            _waveletDenoise_threadParams_t r = base;
            r.first = begin;
            r.end = end;
            r.buffers[3] = lines[size_t(band)].data();
            function(&r);
        });
    };
    const int64_t pixels = width * height;
    for (int h = 0; h < 5; ++h) {
        // Levels 0 to 4 write planes 1, 2, 1, 2, 1 and read the image, then 1, 2, 1, 2, so each
        // reads what the one before wrote. The sample distance doubles from 1 to 16.
        base.destination = h % 2 == 0 ? 1 : 2;
        base.source = h == 0 ? 0 : (h % 2 == 0 ? 2 : 1);
        base.step = int64_t(1) << h;
        base.threshold = float(waveletLevelThreshold(threshold, e, h));
        pass(height, waveletRows_thread);
        if (cancelled(run))
            return false;
        pass(width, waveletColumns_thread);
        if (cancelled(run))
            return false;
        pass(pixels, waveletThreshold_thread);
    }
    if (cancelled(run))
        return false;
    // Level 4 wrote plane 1; an even number of levels would leave the coarsest result in plane 2.
    base.destination = 1;
    pass(pixels, waveletRecombine_thread);
    return true;
}

// Smooths chroma along one direction and copies luminance unchanged. Neighbours lose weight with
// distance and with luminance difference, so colours hardly bleed across edges: a difference of a
// tenth of lumaRange gives index 655 and, with the table from smoothChroma, a factor of about
// 0.61.
void bilateral_f_thread(_bilateral_f_threadParams_t *r)
{
    const int64_t lineLength = r->direction == 0 ? r->width : r->height;
    const int64_t stride = r->direction == 0 ? 3 : int64_t(r->width) * 3;
    // A black image has no luminance range: every neighbour then counts as equally close.
    const double inverseRange = r->lumaRange > 0.0f ? 1.0 / r->lumaRange : 0.0;
    for (int64_t line = r->first; line < r->end; ++line) {
        const int64_t start = r->direction == 0 ? line * r->width * 3 : line * 3;
        const float *in = r->source + start;
        float *out = r->destination + start;
        for (int64_t i = 0; i < lineLength; ++i) {
            const float *p = in + i * stride;
            const double c = std::clamp(double(p[0]), 0.0, 65535.0);
            double sumCb = 0.0, sumCr = 0.0, sumW = 0.0;
            // The window is cut at the ends of the line, and dividing by sumW makes up for the
            // missing neighbours.
            const int64_t from = std::max<int64_t>(-r->radius, -i);
            const int64_t to = std::min<int64_t>(r->radius, lineLength - 1 - i);
            for (int64_t k = from; k <= to; ++k) {
                const float *q = p + k * stride;
                const double range = std::min(1.0, std::fabs(q[0] - c) * inverseRange);
                double index = range * 65535.0 * range;
                if (!(index >= 0.0))
                    index = 0.0;
                const double w =
                    r->spatialWeights[k < 0 ? -k : k] * r->rangeTable[std::min(int64_t(index), int64_t(65535))];
                sumCb += w * q[1];
                sumCr += w * q[2];
                sumW += w;
            }
            const double cb = sumW > 0.0 ? std::clamp(sumCb / sumW, 0.0, 65535.0) : p[1];
            const double cr = sumW > 0.0 ? std::clamp(sumCr / sumW, 0.0, 65535.0) : p[2];
            float *o = out + i * stride;
            o[0] = p[0];
            o[1] = float(r->opacity * cb + (1.0 - r->opacity) * p[1]);
            o[2] = float(r->opacity * cr + (1.0 - r->opacity) * p[2]);
        }
        advance(r->run, 1);
    }
}

namespace
{
/// The chroma smoothing of an image in YCbCr; false without memory (image unchanged).
bool smoothChroma(float *image, int64_t width, int64_t height, int colors, int threads, const runContext_t *run)
{
    const int64_t pixels = width * height;
    std::unique_ptr<float[]> intermediate(new (std::nothrow) float[size_t(pixels) * 3]);
    if (!intermediate) {
        logMessage("%s: memory allocation failed\n", "generateHDRworker::noiseFiltering");
        return false;
    }
    std::unique_ptr<double[]> rangeTable(new (std::nothrow) double[65536]);
    if (!rangeTable) {
        logMessage("%s: failed to allocate memory\n", "generateHDRworker::noiseFiltering");
        return false;
    }
    for (int j = 0; j < 65536; ++j)
        rangeTable[size_t(j)] = std::exp(-50.0 * j / 65535.0);
    const double side = double(std::max<int64_t>(600, std::min(width, height)));
    double spatial[64], sum = 0.0;
    for (int d = 0; d < 64; ++d) {
        // Side 4000 and colors 2 make the divisor 8, and more colors widen the curve. colors must
        // be at least 1, or this divides by zero.
        spatial[d] = std::exp(-double(d) * d / (1.25e-7 * side * side * colors * colors));
        sum += spatial[d];
    }
    int radius = 63;
    for (int d = 0; d < 64; ++d)
        spatial[d] /= sum;
    // Takes the first distance whose normalised weight is under 0.001, 7 for a divisor of 8;
    // otherwise the radius stays 63, the table's last entry.
    for (int d = 0; d < 64; ++d)
        if (spatial[d] < 0.001) {
            radius = d;
            break;
        }
    float lumaRange = 0.0f;
    for (int64_t p = 0; p < pixels; ++p)
        lumaRange = std::max(lumaRange, image[p * 3]);

    _bilateral_f_threadParams_t base{};
    base.run = run;
    base.lumaRange = lumaRange;
    base.width = int32_t(width);
    base.height = int32_t(height);
    base.opacity = 1.0;
    base.radius = radius;
    base.spatialWeights = spatial;
    base.rangeTable = rangeTable.get();
    // Rows go into the intermediate buffer and columns come back from it, so the result ends up in
    // image.
    for (int direction = 0; direction < 2; ++direction) {
        base.direction = direction;
        base.source = direction == 0 ? image : intermediate.get();
        base.destination = direction == 0 ? intermediate.get() : image;
        parallelBands(direction == 0 ? height : width, threads, [&](int, int64_t begin, int64_t end) {
            _bilateral_f_threadParams_t r = base;
            r.first = begin;
            r.end = end;
            bilateral_f_thread(&r);
        });
    }
    return true;
}
} // namespace

// Both planes are allocated before the image is touched, so denoiseNoMemory leaves it as it was.
// After denoiseBroken it is still in YCbCr and partly filtered, and must not be used.
denoiseResult_t denoiseImage(float *image, int64_t width, int64_t height, double threshold, int strength, int softness,
                             int colors, int threads, double *softnessApplied, const runContext_t *run)
{
    const int64_t pixels = width * height;
    if (!image || pixels <= 0)
        return denoiseDone;
    std::unique_ptr<float[]> plane1(new (std::nothrow) float[size_t(pixels)]);
    std::unique_ptr<float[]> plane2(new (std::nothrow) float[size_t(pixels)]);
    if (!plane1 || !plane2) {
        logMessage("%s: memory allocation failed\n", "generateHDRworker::noiseFiltering");
        return denoiseNoMemory;
    }
    float *planes[2] = {plane1.get(), plane2.get()};
    parallelBands(pixels, threads,
                  [&](int, int64_t begin, int64_t end) { rgbToYCbCr_thread(image, begin, end, true); });

    const double e = noiseSoftnessFactor(softness);
    logMessage("Noise filtering (0), strength=%d(%lf), softness=%d(%lf)...\n", strength, threshold, softness, e);
    if (!waveletDenoise(image, planes, width, height, 0, threshold, e, threads, run) || cancelled(run))
        return denoiseBroken;
    logMessage("Noise filtering (1)...\n");
    if (!waveletDenoise(image, planes, width, height, 1, threshold, e, threads, run) || cancelled(run))
        return denoiseBroken;
    logMessage("Noise filtering (2)...\n");
    if (!waveletDenoise(image, planes, width, height, 2, threshold, e, threads, run) || cancelled(run))
        return denoiseBroken;
    // The two cases meet at 0.5 for e = 1; below that, e = 0.85 gives 0.575 and e = 0.36 gives
    // 0.82.
    if (softnessApplied)
        *softnessApplied = e >= 1.0 ? 0.5 : 1.0 - e / 2.0;

    // The two smoothing passes would report height and width units, so leaving them out reports
    // the same total.
    if (colors < 1) {
        advance(run, width + height);
    } else {
        logMessage("Noise filtering (4), colors=%d...\n", colors);
        // If this runs out of memory the image is still valid YCbCr, so the conversion back runs
        // either way.
        smoothChroma(image, width, height, colors, threads, run);
    }
    parallelBands(pixels, threads,
                  [&](int, int64_t begin, int64_t end) { yCbCrToRgb_thread(image, begin, end, true); });
    return denoiseDone;
}
