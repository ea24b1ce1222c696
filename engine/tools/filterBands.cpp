/*
 * Filters interleaved 16-bit RGB pictures band by band: a separable blur or sharpening, a median,
 * a bilateral filter and a colour balance by brightness zones, with helpers that build the blur
 * kernel and the median shapes. A band covers the rows or columns from first up to but not
 * including last, and writes only inside them, while the neighbourhood filters read beyond them
 * from the source. Source and destination therefore have to be separate buffers there, whereas the
 * colour balance works in place. Progress is counted once per finished row or column.
 */
#include "engine/tools/filterBands.h"

#include "engine/core/processGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
inline double clampSample(double v)
{
    return v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v);
}

/// A value that is whole in exact arithmetic: the rounding of floating-point sums and quotients
/// can leave it a few units in the last place below the whole number (a blur of a flat 65,535
/// gave 65,534.9999...), and truncation would then make a flat picture one step darker at every
/// pass. Nothing of the picture lies that close to a whole number but such rounding.
inline double settled(double v)
{
    const double whole = std::nearbyint(v);
    return std::fabs(v - whole) < 1e-7 ? whole : v;
}

// Settles before truncating, so 65534.99999999999 is stored as 65535 while 99.7 still becomes 99.
inline uint16_t truncSample(double v)
{
    return uint16_t(int64_t(clampSample(settled(v))));
}

// The weights add up to 1, so a grey pixel's luminance is its own sample value.
inline double luminance(const uint16_t *p)
{
    return clampSample(settled(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
}

// Signed, with weights that add up to 0: a grey pixel gives 0. chromaRed() follows the same rule.
inline double chromaBlue(const uint16_t *p)
{
    return 0.5 * p[2] - 0.1687 * p[0] - 0.3313 * p[1];
}

inline double chromaRed(const uint16_t *p)
{
    return 0.5 * p[0] - 0.4187 * p[1] - 0.0813 * p[2];
}

/// Writes the YCbCr colour back as RGB, blended with the source pixel s by opacity.
inline void storeBlended(uint16_t *out, const uint16_t *s, double y, double cb, double cr, double opacity)
{
    // Each channel is clamped before the blend, so a colour outside the range cannot pull the mix
    // beyond what opacity allows.
    const double c[3] = {clampSample(y + 1.402 * cr), clampSample(y - 0.34414 * cb - 0.71414 * cr),
                         clampSample(y + 1.772 * cb)};
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = truncSample(s[ch] * (1.0 - opacity) + opacity * c[ch]);
}
} // namespace

// Fills half a kernel, entry i being the weight at distance i, and returns the first index whose
// weight is below 0.001, at least 1. Sigma 1 gives about 0.570, 0.346, 0.077, 0.006 and 0.0002, so
// the result is 4. The weights are normalised over this one side only, so a two-sided sum has to
// be divided by its own total weight.
int32_t makeHalfGaussianKernel(double sigma, double *kernel)
{
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) {
        kernel[i] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
        sum += kernel[i];
    }
    for (int i = 0; i < 64; ++i) {
        kernel[i] /= sum;
        // Leaving here keeps the entries after i undivided, so they must not be used.
        if (kernel[i] < 0.001)
            return std::max(i, 1);
    }
    return 64;
}

int32_t medianShapeRadius(int shapeIndex)
{
    shapeIndex = std::min(std::max(shapeIndex, 0), medianShapeCount - 1);
    // Each shape comes in radii 1, 2 and 3: index 4 is the vertical bar (4 / 3 = 1) of radius 2.
    return shapeIndex % 3 + 1;
}

// Writes a square of side 2r + 1, row by row, so mask needs room for 49 bytes at radius 3. Returns
// the number of cells used: at radius 2, 25 for the box, 5 for a bar and 9 for the cross.
int32_t makeMedianShapeMask(int shapeIndex, uint8_t *mask)
{
    shapeIndex = std::min(std::max(shapeIndex, 0), medianShapeCount - 1);
    const int r = medianShapeRadius(shapeIndex);
    const int shape = shapeIndex / 3; // 0 box, 1 vertical bar, 2 horizontal bar, 3 cross
    const int side = 2 * r + 1;
    std::fill(mask, mask + side * side, uint8_t(0));
    int32_t count = 0;
    for (int dx = -r; dx <= r; ++dx)
        for (int dy = -r; dy <= r; ++dy) {
            const bool used = shape == 0 || (shape == 1 && dx == 0) || (shape == 2 && dy == 0) ||
                              (shape == 3 && (dx == 0 || dy == 0));
            if (used) {
                mask[(r + dy) * side + (r + dx)] = 1;
                ++count;
            }
        }
    return count;
}

void separableConvolution3_thread(_separableConvolution3_threadParams_t *band)
{
    const int w = band->width, h = band->height, r = band->radius;
    const double *k = band->kernel;
    const uint16_t *src = band->source;
    uint16_t *dst = band->destination;
    if (band->pass == 0) {
        for (int y = band->first; y < band->last; ++y) {
            const uint16_t *row = src + int64_t(y) * w * 3;
            uint16_t *out = dst + int64_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                double s[3] = {0, 0, 0}, weight = 0.0;
                // Taps outside the picture are dropped; at x = 0 with radius 2 only offsets 0 to 2
                // remain. Dividing by the weight actually gathered keeps the borders from
                // darkening.
                for (int o = std::max(-r, -x); o <= r && x + o < w; ++o) {
                    const double tap = k[std::abs(o)];
                    const uint16_t *p = row + int64_t(x + o) * 3;
                    s[0] += tap * p[0];
                    s[1] += tap * p[1];
                    s[2] += tap * p[2];
                    weight += tap;
                }
                for (int ch = 0; ch < 3; ++ch)
                    out[x * 3 + ch] = truncSample(s[ch] / weight);
            }
            ++progressCounter;
        }
        return;
    }
    // The second pass blurs down the columns of source and combines the result with the pixels
    // that destination already holds, so destination must contain the picture to be changed
    // beforehand.
    const int64_t stride = int64_t(w) * 3;
    for (int x = band->first; x < band->last; ++x) {
        for (int y = 0; y < h; ++y) {
            double b[3] = {0, 0, 0}, weight = 0.0;
            for (int o = std::max(-r, -y); o <= r && y + o < h; ++o) {
                const double tap = k[std::abs(o)];
                const uint16_t *p = src + (y + o) * stride + int64_t(x) * 3;
                b[0] += tap * p[0];
                b[1] += tap * p[1];
                b[2] += tap * p[2];
                weight += tap;
            }
            for (double &v : b)
                v = settled(v / weight);
            uint16_t *o = dst + y * stride + int64_t(x) * 3;
            // Mode 0 mixes in the blur: amount 0 keeps the pixel, 1 replaces it.
            if (band->mode == 0) {
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = truncSample(o[ch] * (1.0 - band->amount) + band->amount * b[ch]);
                continue;
            }
            int64_t d[3];
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = int64_t(o[ch] - b[ch]);
            // Mean difference of the three channels on a 0 to 1 scale; one decision for the whole
            // pixel. With 30000 against a blur of 20000 in each channel it is 0.1526; at threshold
            // 0.05 and amount 1, t is 0.1026 and the sample becomes 38974. The larger t is, the
            // smaller the share of the difference that is added.
            const double deviation = double(std::llabs(d[0]) + std::llabs(d[1]) + std::llabs(d[2])) / (3.0 * 65535.0);
            if (deviation > band->threshold) {
                const double t = deviation - band->threshold;
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = truncSample(o[ch] + band->amount * double(d[ch]) * (1.0 - t));
            }
        }
        ++progressCounter;
    }
}

void median_thread(_median_threadParams_t *band)
{
    const int w = band->width, h = band->height, r = band->radius, side = 2 * r + 1;
    std::vector<int> offsetX, offsetY;
    for (int dx = -r; dx <= r; ++dx)
        for (int dy = -r; dy <= r; ++dy)
            if (band->mask[(r + dy) * side + (r + dx)]) {
                offsetX.push_back(dx);
                offsetY.push_back(dy);
            }
    // Room for an 11 x 11 mask, so the radius may not exceed 5.
    std::vector<int> values(121);
    for (int y = band->first; y < band->last; ++y) {
        for (int x = 0; x < w; ++x) {
            int count = 0;
            double neighbourSum = 0.0, yc = 0.0, cb = 0.0, cr = 0.0;
            const uint16_t *centre = band->source + (int64_t(y) * w + x) * 3;
            for (size_t i = 0; i < offsetX.size(); ++i) {
                const int nx = x + offsetX[i], ny = y + offsetY[i];
                if (nx < 0 || nx >= w || ny < 0 || ny >= h)
                    continue;
                const uint16_t *p = band->source + (int64_t(ny) * w + nx) * 3;
                const double lum = luminance(p);
                values[count++] = int(lum);
                if (offsetX[i] != 0 || offsetY[i] != 0) {
                    neighbourSum += int(lum);
                } else {
                    // The centre's colour is picked up through the mask, which therefore has to
                    // include the centre cell, as each shape of makeMedianShapeMask() does.
                    yc = lum;
                    cb = chromaBlue(p);
                    cr = chromaRed(p);
                }
            }
            // With the centre alone there is no neighbour to compare, and the mean below would
            // divide by zero.
            if (count < 2)
                continue;
            // Only a pixel that stands out from its neighbours' mean is replaced: 40000 against
            // 20000 is 0.305, which passes a threshold of 0.3. Others are not written, so
            // destination must already hold them.
            if (std::fabs(neighbourSum / (count - 1) - yc) / 65535.0 <= band->threshold)
                continue;
            // Only the first count values belong to this pixel. An even count takes the upper
            // middle one, the third smallest of four.
            std::nth_element(values.begin(), values.begin() + count / 2, values.begin() + count);
            const double m = values[count / 2];
            storeBlended(band->destination + (int64_t(y) * w + x) * 3, centre, m, cb, cr, band->opacity);
        }
        ++progressCounter;
    }
}

// Filters along one direction per call: rows when direction is 0, otherwise columns. Start and
// step let one loop serve both.
void bilateral_thread(_bilateral_threadParams_t *band)
{
    const int w = band->width, h = band->height, r = band->radius;
    const bool rows = band->direction == 0;
    const int length = rows ? w : h;
    const int64_t step = rows ? 3 : int64_t(w) * 3;
    for (int64_t line = band->first; line < band->last; ++line) {
        const int64_t start = rows ? line * w * 3 : line * 3;
        for (int p = 0; p < length; ++p) {
            const uint16_t *c = band->source + start + p * step;
            const double yc = luminance(c);
            double wl = 0.0, wc = 0.0, sy = 0.0, scb = 0.0, scr = 0.0;
            for (int k = -r; k <= r; ++k) {
                const int q = p - k;
                if (q < 0 || q >= length)
                    continue;
                const uint16_t *n = band->source + start + q * step;
                const double yn = luminance(n);
                const double d = std::min(std::fabs(yn - yc), 65535.0);
                // Squared difference scaled to 0..65535, so the range tables need 65536 entries. A
                // difference of 1000 gives 15, and differences up to 255 share entry 0.
                const int idx = int(d * d / 65535.0);
                const double weightL = band->luminanceSpatialKernel[std::abs(k)] * band->luminanceRangeTable[idx];
                // Colour is also weighted by the luminance difference, so it is not smeared across
                // an edge in brightness.
                const double weightC = band->colorSpatialKernel[std::abs(k)] * band->colorRangeTable[idx];
                wl += weightL;
                wc += weightC;
                sy += weightL * yn / 65535.0;
                // The 0.5 added here is taken off again after the average.
                scb += weightC * (chromaBlue(n) + 0.5) / 65535.0;
                scr += weightC * (chromaRed(n) + 0.5) / 65535.0;
            }
            const double y = sy / wl * 65535.0;
            const double cb = scb / wc * 65535.0 - 0.5;
            const double cr = scr / wc * 65535.0 - 0.5;
            storeBlended(band->destination + start + p * step, c, y, cb, cr, band->opacity);
        }
        ++progressCounter;
    }
}

// Scales each channel by target over sample for shadows, midtones and highlights in turn, each
// step starting from the result of the one before. The zone weights come from the pixel's original
// luminance: at 0.5 they are 0.25, 1 and 0.25.
void sampleTargetBalance_thread(_sampleTargetBalance_threadParams_t *band)
{
    const double *sample[3] = {band->sampleRed, band->sampleGreen, band->sampleBlue};
    const double *target[3] = {band->targetRed, band->targetGreen, band->targetBlue};
    const double opacity = band->opacity;
    for (int y = band->first; y < band->last; ++y) {
        uint16_t *p = band->image + int64_t(y) * band->width * 3;
        for (int x = 0; x < band->width; ++x, p += 3) {
            const double l = (0.3086 * p[0] + 0.6094 * p[1] + 0.082 * p[2]) / 65535.0;
            const double shadow = (1.0 - l) * (1.0 - l);
            const double midComplement = (2.0 * l - 1.0) * (2.0 * l - 1.0);
            const double highlight = l * l;
            for (int ch = 0; ch < 3; ++ch) {
                const double value = p[ch];
                double v = value / 65535.0;
                const double *s = sample[ch], *t = target[ch];
                // A zero in the sample or the target switches the zone off for this channel. With
                // shadow 0.25 and a target 1.2 times the sample, v grows by 1.05.
                if (s[0] != 0.0 && t[0] != 0.0)
                    v = v * (1.0 - shadow) + v * shadow * t[0] / s[0];
                if (s[1] != 0.0 && t[1] != 0.0)
                    v = v * midComplement + v * (1.0 - midComplement) * t[1] / (s[1] + 0.01);
                if (s[2] != 0.0 && t[2] != 0.0)
                    v = v * (1.0 - highlight) + v * highlight * t[2] / (s[2] + 0.01);
                // Capping v at 1 before the blend stops an overshoot from outweighing the original
                // when opacity is below 1.
                p[ch] = truncSample(value * (1.0 - opacity) + opacity * std::min(v, 1.0) * 65535.0);
            }
        }
        ++progressCounter;
    }
}
