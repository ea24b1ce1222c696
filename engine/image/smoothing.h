#pragma once

#include <cstdint>

struct runContext_t;

/// Index i of a line of n samples, reflected at both ends as often as needed (-k reads k,
/// (n - 1) + k reads (n - 1) - k): any i lands inside 0..n - 1, so a filter step longer than half
/// the line still reads inside it. The edge rule of every symmetric smoothing pass.
inline int64_t mirroredIndex(int64_t i, int64_t n)
{
    if (n <= 1)
        return 0;
    const int64_t period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

/// Band record of bilateral16_thread: one band of lines of a separable bilateral pass.
struct _bilateral_threadParams_t {
    int32_t direction;            ///< 0 filters along rows, any other value along columns
    const uint16_t *source;       ///< plane read
    uint16_t *destination;        ///< plane written; not the source
    int32_t width;                ///< pixels of both planes
    int32_t height;               ///< pixels of both planes
    int64_t first;                ///< first line of the band (row for direction 0, else column)
    int64_t end;                  ///< line behind the band's last
    double blend;                 ///< weight of the filtered value in the output, 0..1
    int32_t radius;               ///< pixels reached to each side
    const double *spatialWeights; ///< radius + 1 entries, by distance 0..radius
    const double *rangeWeights;   ///< 65536 entries, by trunc(d * d / 65535) of the sample difference d
    const runContext_t *run;      ///< advanced by each line and polled between lines, or null
};

/// Edge-blind blur of a 16-bit plane in place by a forward-and-backward first-order recursive
/// filter in 16.16 fixed point; sigma in pixels. wrap reads columns around the ends (360-degree
/// panoramas, period width - 1). Does nothing for width < 2, an empty plane or sigma below ~0.18.
void recursiveSmooth16(uint16_t *image, int32_t width, int32_t height, double sigma, bool wrap);

/// Signed 16-bit detail layer of a float RGB HDR image normalised to 0..1: 2.5 x (gamma-encoded
/// luminance x 32767 minus its smoothed version), clamped to the int16 range.
void computeDetailLayer(int32_t width, int32_t height, const float *hdr, int16_t *detail, bool panoramaMode);

/// Filters the lines first..end-1 of the record; advances the record's run by 1 per line and stops
/// between lines when it is cancelled.
void bilateral16_thread(_bilateral_threadParams_t *params);
