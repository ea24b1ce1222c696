#pragma once

#include "engine/input/exifInfo.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

/// The decoded image that the FITS preview keeps between calls, so that a change of black,
/// white, gamma or white balance does not read and calibrate the file again.
struct fitsPreviewCache_t {
    uint16_t *image = nullptr;       ///< owned (malloc), 3 values per pixel, after calibration and flips
    const void *darkFrame = nullptr; ///< identity of the dark frame used
    const void *flatFrame = nullptr; ///< identity of the flat frame used
    QString path;
    int64_t fileSize = 0;
    QDateTime lastModified;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0; ///< 1 or 3
    bool flipHorizontal = false;
    bool flipVertical = false;

    /// Frees the image and forgets the file.
    void release();
};

/// The program's own reader of the primary image of a FITS file (BITPIX 8, 16, 32, -32; one grey
/// plane or three colour planes).
class fitsDecoder
{
  public:
    /// Reads the header. Every output may be null; width and height are written only when both are
    /// asked for; info (when given) receives exposure, gain, aperture, focal length, date and the
    /// telescope and instrument names.
    static bool probe(const QString &path, int *width, int *height, int *dataOffset, int *channels, int *bitpix,
                      exifInfo_t *info);

    /// Decodes to 16 bits (3 values per pixel, or 1 in single-channel mode for a grey file) with
    /// black point and white cut (fractions of the range), a gamma exponent, optional white-balance
    /// multipliers (3, colour files only), flips, optional dark and flat frames (3 x 16-bit values
    /// per pixel, file orientation), optional histograms (4 arrays of 2048 bins: combined, red,
    /// green, blue; each may be null) and an optional cache. 32-bit integers keep the upper 16 bits
    /// of the value offset by 2^31, unless the data spans less than 65536: then its own minimum..maximum
    /// is stretched over 0..65535. A main block without an image (NAXIS 0) is refused with its own message.
    static bool read(const QString &path, int width, int height, uint16_t *out16, bool singleChannel,
                     const uint16_t *darkFrame, const uint16_t *flatFrame, double *const *histograms, exifInfo_t *info,
                     double black, double white, double gammaExponent, const double *whiteBalance, bool *outGrey,
                     bool flipHorizontal, bool flipVertical, fitsPreviewCache_t *cache);
};
