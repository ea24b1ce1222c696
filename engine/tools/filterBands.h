#pragma once

#include <cstdint>

// Pixel loops of the filters page. Each runs one band of one pass over a 16-bit RGB image (three
// interleaved samples per pixel, rows one after another), reads its inputs from its band record
// and adds 1 to progressCounter after every finished row or column. Bands of one pass write
// disjoint rows or columns and read only the pass's source, so any band division gives the same
// bytes.

/// One band of a separable Gaussian pass (blur or unsharp mask).
struct _separableConvolution3_threadParams_t {
    int32_t mode = 0; ///< 0 blur, 1 unsharp mask
    int32_t pass = 0; ///< 0 horizontal over a band of rows, 1 vertical over a band of columns
    const uint16_t *source = nullptr;
    uint16_t *destination = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t first = 0;              ///< first row (pass 0) or column (pass 1)
    int32_t last = 0;               ///< one past the band's last row or column
    double amount = 0.0;            ///< pass 1: opacity (blur) or amount (unsharp mask)
    double threshold = 0.0;         ///< pass 1 of the unsharp mask: noise threshold, fraction of full scale
    const double *kernel = nullptr; ///< half kernel, tap i for offset +-i
    int32_t radius = 0;
};

/// One band of the shaped median of luminance.
struct _median_threadParams_t {
    const uint16_t *source = nullptr; ///< unchanged copy of the image
    uint16_t *destination = nullptr;  ///< the image itself
    int32_t width = 0;
    int32_t height = 0;
    int32_t first = 0;
    int32_t last = 0;
    double opacity = 1.0;
    double threshold = 0.0;        ///< minimum normalised luminance deviation of a replaced pixel
    const uint8_t *mask = nullptr; ///< (2r+1) x (2r+1) cells, row by row, 1 = used
    int32_t radius = 0;
    int32_t count = 0; ///< cells set to 1
};

/// One band of a separable bilateral pass in YCbCr.
struct _bilateral_threadParams_t {
    int32_t direction = 0; ///< 0 horizontal over rows, 1 vertical over columns
    const uint16_t *source = nullptr;
    uint16_t *destination = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int64_t first = 0;
    int64_t last = 0;
    double opacity = 1.0; ///< blend of this pass's result with its input
    int32_t radius = 0;
    const double *spatialKernel = nullptr;          ///< one-channel form, not read here
    const double *rangeTable = nullptr;             ///< one-channel form, not read here
    const double *luminanceSpatialKernel = nullptr; ///< 64 taps
    const double *luminanceRangeTable = nullptr;    ///< 65,536 entries
    const double *colorSpatialKernel = nullptr;     ///< 64 taps
    const double *colorRangeTable = nullptr;        ///< 65,536 entries
};

/// One band of the sample/target colour balance, in place.
struct _sampleTargetBalance_threadParams_t {
    uint16_t *image = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t first = 0;
    int32_t last = 0;
    double opacity = 1.0;
    double sampleRed[3] = {}; ///< shadows, midtones, highlights; fractions 0..1
    double sampleGreen[3] = {};
    double sampleBlue[3] = {};
    double targetRed[3] = {};
    double targetGreen[3] = {};
    double targetBlue[3] = {};
};

void separableConvolution3_thread(_separableConvolution3_threadParams_t *band);
void median_thread(_median_threadParams_t *band);
void bilateral_thread(_bilateral_threadParams_t *band);
void sampleTargetBalance_thread(_sampleTargetBalance_threadParams_t *band);

/// Fills kernel[0..63] with Gaussian taps and returns the radius (1..64): the taps are divided by
/// the sum of all 64 undivided taps, one at a time from offset 0, until one falls below 0.001;
/// that offset is the radius (the taps after it keep their undivided values). The band functions
/// divide by the sum of the taps they use, so only the cut-off depends on the division.
int32_t makeHalfGaussianKernel(double sigma, double *kernel);

/// The twelve shapes of the median filter's shape list: box, vertical bar, horizontal bar and cross,
/// each 3, 5 and 7 pixels across.
constexpr int medianShapeCount = 12;
/// Radius (1..3) of a shape index 0..11; out-of-range indices clamp to the list.
int32_t medianShapeRadius(int shapeIndex);
/// Fills mask ((2r+1) x (2r+1) cells, at least 49) for a shape index; returns the number of set cells.
int32_t makeMedianShapeMask(int shapeIndex, uint8_t *mask);
