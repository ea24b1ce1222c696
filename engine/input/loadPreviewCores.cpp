/*
 * Computes the figures behind the load-option previews: a colour average around a point, the
 * shares of clipped pixels, and automatic black and white points. The functions share no state and
 * do not call each other; each reads the caller's samples and writes plain numbers. The automatic
 * points come from one histogram over the used channels, whose lowest level, median and near-top
 * level are then placed on a gamma curve.
 */
#include "engine/input/loadPreviewCores.h"

#include "engine/image/pyramid.h"

#include <algorithm>
#include <cmath>
#include <vector>

int previewSampleAverage(const pyramid &preview, int cx, int cy, int radius, double average[3])
{
    const pyramidLevel_t &level = preview.levels[0];
    double sums[3] = {0, 0, 0};
    int n = 0;
    const int ch = std::max(1, preview.channels);
    if (level.ucData) {
        for (int y = cy - radius; y <= cy + radius; ++y) {
            if (y < 0 || y >= level.height)
                continue;
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x < 0 || x >= level.width)
                    continue;
                const int64_t index = (int64_t(y) * level.width + x) * ch;
                for (int c = 0; c < 3; ++c) {
                    // With fewer than three channels the last one is repeated, so a grey preview
                    // gives three equal averages.
                    const int64_t i = index + std::min(c, ch - 1);
                    sums[c] += preview.pixelType == 2 ? double(level.usData[i] / 256) : double(level.ucData[i]);
                }
                ++n;
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        average[c] = n > 0 ? sums[c] / n : 255.0;
    return n;
}

void fitsClipShares(const uint16_t *rgb, size_t pixels, double *blackPercent, double *whitePercent)
{
    size_t black = 0, white = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t *p = rgb + i * 3;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0)
            ++black;
        if (p[0] == 65535 || p[1] == 65535 || p[2] == 65535)
            ++white;
    }
    // An empty image divides by 1 and so reports 0 per cent for both.
    const double n = pixels > 0 ? double(pixels) : 1.0;
    if (blackPercent)
        *blackPercent = double(black) * 100.0 / n;
    if (whitePercent)
        *whitePercent = double(white) * 100.0 / n;
}

void fitsAutoLevels(const uint16_t *samples, int width, int height, int channels, int stride, double *black,
                    double *white)
{
    *black = 0;
    *white = 0;
    if (!samples || width < 1 || height < 1 || channels < 1)
        return;
    std::vector<int64_t> histogram(65536, 0);
    const int64_t pixels = int64_t(width) * height;
    for (int64_t p = 0; p < pixels; ++p)
        for (int c = 0; c < channels; ++c)
            ++histogram[samples[p * stride + c]];
    const int64_t S = pixels * channels;
    int lo = 65535;
    // Levels 0 and 65535 are left out as clipped; if nothing lies between, lo stays 65535 and the
    // function returns zeros.
    for (int i = 1; i < 65535; ++i)
        if (histogram[size_t(i)] > 0) {
            lo = i;
            break;
        }
    int hi = 0;
    for (int i = 65535; i >= 0; --i)
        if (histogram[size_t(i)] > 0) {
            hi = i;
            break;
        }
    if (lo >= hi)
        return;
    int m = 0;
    int64_t running = 0;
    for (int i = 0; i < 65536; ++i) {
        running += histogram[size_t(i)];
        if (running > (S - 1) / 2) {
            m = i;
            break;
        }
    }
    const int64_t unclipped = S - histogram[65535];
    // Allows one unclipped sample per 10000 pixels above the white level: with 20000 pixels, at
    // most 2 stay above it.
    const int64_t limit = unclipped > pixels / 10000 ? unclipped - pixels / 10000 - 1 : 0;
    int t = 0;
    running = 0;
    for (int i = 0; i < 65535; ++i) {
        running += histogram[size_t(i)];
        if (running > limit) {
            t = i + 1;
            break;
        }
    }
    if (!(m > lo && t > lo))
        return;
    const auto V = [](double x) { return std::pow(x / 65535.0, 1.0 / 2.2); };
    const double g0 = V(lo), gm = V(m), gt = V(t);
    const double b0 = std::max(0.0, g0 - std::max(0.01 * (gt - g0), 2.0 / 65535.0));
    // The first term solves b + 3 * (gm - b) = gt, putting the median a third of the way up: gm
    // 0.5 and gt 0.9 give 0.3, and 0.3 + 3 * 0.2 = 0.9. The limit b0 keeps b below the darkest
    // level.
    const double x = std::max(0.0, std::min(1.4999999999999998 * (gm - 0.3333333333333333 * gt), b0));
    const double b = std::floor(1000 * x) * 0.001;
    // White is handed back as its distance below 1, so w = 0.75 becomes 0.25.
    const double w = std::max(b + 3 * (gm - b), gt);
    *black = b;
    *white = w > 1 ? 0.0 : std::max(0.0, std::floor(1000 - 1000 * w) * 0.001);
}
