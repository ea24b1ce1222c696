#pragma once

#include "engine/input/exifInfo.h"
#include "engine/input/photoMetadata.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QImage;
class exiftoolDaemon;
struct runContext_t;
struct fitsPreviewCache_t;
struct rawPreviewCache_t;
struct rawOpenedFile_t;

/// The program's image decoders behind one object. Users create it as a short-lived local object;
/// its only data is the project's ExifTool process for the metadata query. Its meta-object gives
/// the decoders' messages the translation context "imageLoader". Each format lives in its own
/// decoder file pair; the operations below forward to them.
/// Decoders return false on failure (with one debug-log line) and write into buffers that the
/// caller allocated for the probed size.
class imageLoader : public QObject
{
    Q_OBJECT

  public:
    explicit imageLoader(QObject *parent = nullptr);
    /// With the project's resident ExifTool, which getExifWithExiftool queries (not owned).
    explicit imageLoader(exiftoolDaemon *daemon, QObject *parent = nullptr);

    /// The run whose decodes these are (not owned; null: none): the TIFF, Radiance and RAW decoders
    /// stop when it is cancelled, between their strips, scanlines or stages, and count their rows
    /// into its progress.
    void decodeFor(const runContext_t *context) { run = context; }

    /// One row of the decoder table: a file kind (`inputFileKind_t` number) and its size probe.
    struct decoderEntry_t {
        int kind;
        const char *name;
        /// width, height in pixels; bits per sample (32 for float HDR data).
        bool (*probe)(const QString &path, int *width, int *height, int *bitsPerSample);
    };

    /// The decoders of the program's own readers; null for a kind handled elsewhere. A probe through
    /// this table also refuses a size outside the program's limits or one the file is too short to hold.
    static const decoderEntry_t *decoderForKind(int kind);

    /// Whether a size read from a header (of any kind, the toolkit's included) is believable: both
    /// sides positive, at most 2^32 pixels, and no more pixels than a file of that length can hold
    /// in its format; an uncompressed BMP must hold every byte of its rows. When not, logs it and
    /// gives the reason in reason.
    static bool sizeWithinLimits(int kind, const QString &path, int width, int height, int bitsPerSample,
                                 QString *reason);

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
    bool getOpenEXRinfo(const QString &path, int *width, int *height, double *chromaticities, bool *hasChromaticities);
    bool loadOpenEXR(const QString &path, int width, int height, float *out, float *minimum, float *maximum);

    // Camera RAW through LibRaw (see rawDecoder.h for the arguments of loadRAW_LIBRAW)
    int rawSubImages(const QString &path);
    /// Size and shooting data of sub-image `subImageIndex` (zero-based). halfWidth/halfHeight,
    /// the two multiplier sets and subImageCount may be null. `keep`: see rawDecoder::info.
    bool getRAWinfo_LIBRAW(const QString &path, int *width, int *height, int *halfWidth, int *halfHeight,
                           exifInfo_t *info, double *daylightMultipliers, double *cameraMultipliers, bool useHalfSize,
                           bool applyOrientation, int *subImageCount, int subImageIndex,
                           rawOpenedFile_t *keep = nullptr);
    bool loadRAW_LIBRAW(const QStringList &arguments, int width, int height, int frameWidth, int frameHeight,
                        double **histograms, uint16_t *output, QString *message, uint8_t *preview, double brightness,
                        const uint16_t *flatFrame, int flatBlack, const uint16_t *darkFrame, int darkBlack,
                        bool mirrorLeftRight, bool mirrorTopBottom, rawPreviewCache_t *cache, int threads,
                        rawOpenedFile_t *opened = nullptr);
    bool getThumbFromRAW_LIBRAW(const QString &path, QImage &image, int number);

    // JPEG XL (see jxlDecoder.h)
    bool getJPEGXLinfo(const QString &path, int *width, int *height, int *bits, std::vector<uint8_t> *picture);
    bool loadJPEGXL(const QString &path, int width, int height, uint16_t *out16, float *outFloat, float *minimum,
                    float *maximum, std::vector<uint8_t> *icc);

    // JPEG 2000 (see jpeg2000Decoder.h)
    bool getJPEG2000info(const QString &path, unsigned factor, int *width, int *height, int *bitDepth);
    bool loadJPEG2000(const QString &path, unsigned factor, uint16_t *out, std::vector<uint8_t> *icc, int maxWidth,
                      int maxHeight);

    // HEIC/HEIF and AVIF (see heifDecoder.h); loadNativelySupportedFormat returns a heifDecoder::readStatus_t.
    bool getNativelySupportedFormatInfo(const QString &path, int *width, int *height, int *bitDepth, int *subImages);
    int loadNativelySupportedFormat(const QString &path, int width, int height, uint16_t *out);
    bool getThumbFromNativelySupportedFormat(const QString &path, QImage **image, int number);

    /// Thumbnail of any input kind (see thumbnailByKind.h).
    bool getThumb(const QString &path, unsigned kind, QImage **image, int size, int number);

    /// Camera values through the project's ExifTool; false without one (see exiftoolMetadataQuery.h).
    bool getExifWithExiftool(const QString &path, photoMetadata_t &metadata, bool withWbLevels);

  private:
    exiftoolDaemon *daemon = nullptr;
    const runContext_t *run = nullptr;
};
