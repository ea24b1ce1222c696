#pragma once

#include "input/exifInfo.h"

#include <QObject>
#include <QString>

#include <cstdint>

struct fitsPreviewCache_t;

/// The program's image decoders behind one object. It has no data: users create it as a short-lived
/// local object; its meta-object gives the decoders' messages the translation context
/// "imageLoader". Each format lives in its own decoder file pair; the table below lists them.
/// Decoders return false on failure (with one debug-log line) and write into buffers that the
/// caller allocated for the probed size.
class imageLoader : public QObject
{
    Q_OBJECT

public:
    explicit imageLoader(QObject *parent = nullptr);

    /// One row of the decoder table: a file kind (`inputFileKind_t` number) and its size probe.
    struct decoderEntry_t {
        int kind;
        const char *name;
        /// width, height in pixels; bits per sample (32 for float HDR data).
        bool (*probe)(const QString &path, int *width, int *height, int *bitsPerSample);
    };

    /// The decoders of the program's own readers; null for a kind handled elsewhere.
    static const decoderEntry_t *decoderForKind(int kind);

    // TIFF (photos, 32-bit float HDR images, calibration frames)
    bool getTIFFinfo(const QString &path, int *width, int *height, int *bitsPerSample);
    /// Top-left requestedWidth x requestedHeight region (0: whole axis); 8/16 bits to out16,
    /// 32 bits to outFloat with the range; single channel writes only the first sample per pixel.
    bool loadTIFF(const QString &path, uint16_t *out16, float *outFloat, float *outMinimum, float *outMaximum,
                  exifInfo_t *info, int requestedWidth, int requestedHeight, bool singleChannel);

    // JPEG: only the EXIF block; the pixels come from the toolkit's reader.
    bool getExifFromJPEG(const QString &path, exifInfo_t *info);

    // FITS
    bool getFITSinfo(const QString &path, int *width, int *height, int *dataOffset, int *channels, int *bitpix,
                     exifInfo_t *info);
    /// See fitsDecoder::read for the meaning of each argument.
    bool loadFITS(const QString &path, int width, int height, uint16_t *out16, bool singleChannel,
                  const uint16_t *darkFrame, const uint16_t *flatFrame, double *const *histograms, exifInfo_t *info,
                  double black, double white, double gammaExponent, const double *whiteBalance, bool *outGrey,
                  bool flipHorizontal, bool flipVertical, fitsPreviewCache_t *cache);

    // Radiance RGBE
    bool getRadianceRGBEinfo(const QString &path, int *width, int *height, double *primaries, bool *hasPrimaries);
    bool loadRadianceRGBE(const QString &path, int width, int height, float *out, float *minimum, float *maximum);

    // OpenEXR
    bool getOpenEXRinfo(const QString &path, int *width, int *height, double *chromaticities,
                        bool *hasChromaticities);
    bool loadOpenEXR(const QString &path, int width, int height, float *out, float *minimum, float *maximum);
};
