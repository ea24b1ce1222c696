#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Per-pixel loops shared by the RAW, JPEG XL and JPEG 2000 decoders. Each loop is an OpenMP
// loop over rows (or samples) with a static schedule; every output sample belongs to one
// iteration, so results do not depend on the thread count.

/// Number of bins of one preview histogram.
constexpr int histogramBins = 2048;

/// Highest bin a preview pixel can reach (255 x 8).
constexpr int histogramTopBin = 2040;

/// Smallest and largest finite sample of a float image and whether any sample is infinite or NaN.
struct floatRange_t {
    float minimum = 3.4028235e38f;
    float maximum = -3.4028235e38f;
    bool nonFinite = false;
};

/// Range of `count` float samples (W x H x 3 for an RGB image) with `threads` threads.
floatRange_t floatSampleRange(const float *samples, size_t count, int threads);

/// Sensor data of an unpacked RAW file as the calibration and raw-mode loops see it.
struct rawSensorData_t {
    uint16_t *raw = nullptr; ///< one sample per sensor pixel, rows of rawWidth samples
    int rawWidth = 0;        ///< pixels per sensor row
    int rawHeight = 0;       ///< sensor rows
    int topMargin = 0;       ///< first row of the visible area
    int leftMargin = 0;      ///< first column of the visible area
    unsigned black = 0;      ///< black level in raw units
    unsigned maximum = 0;    ///< white level in raw units
};

/// One dark or flat frame: visible-area samples, row-major, row length = the frame width.
struct calibrationFrame_t {
    const uint16_t *samples = nullptr; ///< null when the frame is not used
    int black = 0;                     ///< black level of the frame's samples (raw units)
};

/// Largest flat sample at each position of the 2x2 colour block, counted from the visible
/// area's corner: 0 = (even row, even column), 1 = (even, odd), 2 = (odd, even), 3 = (odd, odd).
/// Maxima start at 0; only whole blocks inside the frame are visited.
void flatFrameMaxima(const uint16_t *flat, int width, int height, int maxima[4]);

/// Divides out the flat frame and subtracts the dark frame in place on the sensor data.
/// `width` x `height` is the frame size, which must lie inside the sensor's raw area from the
/// margins on; the caller checks that. Samples of a half block past the frame's last row or
/// column are left alone. The flat step runs only for even block origins (so not at all with
/// an odd margin); it divides by (f - flat black) / (Fk - flat black) only above 0.05.
void applyRawCalibration(const rawSensorData_t &sensor, int width, int height, const calibrationFrame_t &flat,
                         const int flatMaxima[4], const calibrationFrame_t &dark, int threads);

/// Visible area of `width` x `height` raw samples minus the black level (0 below it), one
/// sample per pixel. The caller checks that the area lies inside the raw data.
void copyRawVisibleArea(const rawSensorData_t &sensor, int width, int height, uint16_t *out, int threads);

/// LibRaw's processed image (four samples per pixel, `width` x `height`, rows of `width`) to
/// interleaved 16-bit RGB through `curve` (65536 entries), turned by LibRaw's flip bits: 4 swaps
/// rows and columns (the output is then `height` pixels wide), 2 reads the rows bottom up, 1 the
/// columns right to left. Every output row belongs to one iteration, so `threads` changes nothing
/// in the result; the threads also share the first touch of the output's pages.
void curveProcessedToRgb16(const uint16_t (*image)[4], int width, int height, int flip, const uint16_t *curve,
                           uint16_t *out, int threads);

/// LibRaw's processed image as the conversion loops read it: interleaved RGB rows.
struct processedImage_t {
    const void *data = nullptr; ///< 8-bit or native 16-bit samples
    int width = 0;              ///< pixels per row
    int height = 0;             ///< rows
};

/// Geometry and scaling of a conversion into an output buffer of `width` x image height pixels.
struct conversionParams_t {
    int width = 0;              ///< output width; at most the processed image's width
    double factor = 1.0;        ///< multiplied into every sample
    bool mirrorColumns = false; ///< left to right
    bool mirrorRows = false;    ///< top to bottom
    int threads = 1;
};

/// 8-bit RGB to 16-bit RGB: trunc(v x 256 x factor), at most 65535.
void convertProcessed8To16(const processedImage_t &image, const conversionParams_t &params, uint16_t *out);

/// 16-bit RGB to 16-bit RGB: trunc(v x factor), at most 65535.
void convertProcessed16To16(const processedImage_t &image, const conversionParams_t &params, uint16_t *out);

/// 16-bit RGB to the 8-bit preview: trunc((v >> 8) x factor), at most 255.
void convertProcessed16To8(const processedImage_t &image, const conversionParams_t &params, uint8_t *out);

/// 8-bit RGB to the 8-bit preview: trunc(v x factor), at most 255. With `histograms` (four
/// pointers, each to 2048 doubles, any may be null) the mean, red, green and blue histograms are
/// filled: counted per thread (min(threads, image height) threads), then summed and spread
/// over +-7 neighbouring bins with weights (8 - |d|) / 8. Histograms are overwritten.
void convertProcessed8To8(const processedImage_t &image, const conversionParams_t &params, uint8_t *out,
                          double *const *histograms);

/// Copies `path` in the local 8-bit encoding with its terminating NUL into `buffer` (4096 bytes,
/// OpenJPEG's file-name field). False when the name is empty, holds a NUL or needs 4096 bytes or more.
bool localPathBuffer(const QString &path, char buffer[4096]);
