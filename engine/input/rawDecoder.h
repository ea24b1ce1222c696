#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

#include <libraw/libraw.h>

class QImage;

/// The RAW options dialog's kept decoder: the unpacked sensor data of one file and sub-image,
/// so that a new preview with other output options skips opening and unpacking. Owned and
/// emptied by the dialog; filled only by rawDecoder::load. Used by one thread at a time.
struct rawPreviewCache_t {
    LibRaw *decoder = nullptr;                 ///< holds the unpacked data of `path`
    libraw_processed_image_t *image = nullptr; ///< last processed image
    libraw_output_params_t defaultParams{};    ///< parameters before the first call applied arguments
    libraw_output_params_t usedParams{};       ///< parameters of the last successful call
    int shotSelect = 0;                        ///< sub-image index of the kept data
    unsigned unpackWarnings = 0;               ///< LibRaw's process_warnings right after unpacking
    QStringList arguments;                     ///< argument list of the last successful call
    QString path;                              ///< file of the last successful call
    qint64 fileSize = 0;                       ///< its size then
    QDateTime lastModified;                    ///< its modification time then
    int fileOpens = 0;                         ///< how often a file was opened and unpacked (diagnostics)

    rawPreviewCache_t() = default;
    rawPreviewCache_t(const rawPreviewCache_t &) = delete;
    rawPreviewCache_t &operator=(const rawPreviewCache_t &) = delete;
    ~rawPreviewCache_t() { clear(); }

    /// Releases the processed image and the decoder and forgets the file.
    void clear();
};

/// Shooting data read from a RAW file, as the photo's EXIF record takes it over.
struct rawShootingInfo_t {
    QString cameraMake;     ///< at most 31 characters
    QString cameraModel;    ///< at most 39 characters
    QString dateTime;       ///< ctime text (with its newline), at most 31 characters; empty without
    float fNumber = 0;      ///< 1.0 when the file's value is not in (0.00001, 100]
    float focalLength = 0;  ///< millimetres
    float exposureTime = 0; ///< seconds
    int iso = 0;
    bool exposureFractionSet = false; ///< the two fields below were set (0 < exposure < 1)
    int exposureNumerator = 0;
    int exposureDenominator = 0;
};

/// Result of reading a RAW file's size and shooting data without decoding pixels.
struct rawInfoRequest_t {
    int width = 0, height = 0; ///< output size (rotated when `applyOrientation`)
    bool wantHalfSize = false; ///< fill halfWidth/halfHeight
    int halfWidth = 0, halfHeight = 0;
    bool useHalfSize = false;     ///< report the half size as width and height too
    bool applyOrientation = true; ///< false: the size as stored, not rotated
    bool wantMultipliers = false; ///< fill the two multiplier sets (when 3 colours or more)
    bool multipliersSet = false;
    double daylightMultipliers[3] = {}; ///< LibRaw's pre_mul
    double cameraMultipliers[3] = {};   ///< LibRaw's cam_mul
    int subImageCount = 1;              ///< LibRaw's raw_count
    int subImageIndex = 0;              ///< zero-based
};

/// A RAW file that rawDecoder::info opened and parsed, kept for the rawDecoder::load of the same
/// file that follows, so that a decode opens and parses the file once. The load takes the
/// processor over, whether it can use it or not, so one handle serves one load. Owns what it holds.
struct rawOpenedFile_t {
    LibRaw *decoder = nullptr;              ///< opened and identified; nothing unpacked
    libraw_output_params_t defaultParams{}; ///< parameters before any option was applied
    unsigned progressFlags = 0;             ///< LibRaw's progress right after opening
    int shotSelect = 0;                     ///< sub-image the file was opened for
    QString path;                           ///< the file
    qint64 fileSize = 0;                    ///< its size when opened
    QDateTime lastModified;                 ///< its modification time when opened

    rawOpenedFile_t() = default;
    rawOpenedFile_t(const rawOpenedFile_t &) = delete;
    rawOpenedFile_t &operator=(const rawOpenedFile_t &) = delete;
    ~rawOpenedFile_t() { clear(); }

    /// Releases the processor and forgets the file.
    void clear();
};

/// Camera RAW decoding through LibRaw, steered by a dcraw-style argument list.
/// Log lines name "imageLoader::..." since imageLoader's RAW operations forward here.
struct runContext_t;

namespace rawDecoder
{

/// Number of images in the file; 1 when it cannot be read.
int subImages(const QString &path);

/// Reads the size and shooting data of sub-image `request.subImageIndex`. With `keep`, the opened
/// file is handed to it for the load that follows (emptied first; left empty on failure).
bool info(const QString &path, rawInfoRequest_t &request, rawShootingInfo_t &shooting, rawOpenedFile_t *keep = nullptr);

/// Decodes a RAW file. Parameters in the order of imageLoader::loadRAW_LIBRAW:
/// `arguments` (last element = path); expected output `width` x `height`; calibration frame
/// size; `histograms` (four pointers to 2048 doubles, or null; preview only); `output` 16-bit RGB
/// (or one sample per pixel with "-D"); `message` for the user (cleared first); `preview` 8-bit
/// RGB, written only without `output`; `brightness` multiplied into every sample; flat and dark
/// frames with their black levels (negative = the file's black level); mirror flags; `cache`
/// (preview worker only); `threads` (below 1 or too many = workerThreadCount()); `opened` (or null):
/// the file as info kept it, used in place of opening it again when it is the same unchanged file
/// opened for the same sub-image and size options; emptied in every case. `context` (or null): the
/// run whose cancel stops the decode between LibRaw's stages (false).
bool load(const QStringList &arguments, int width, int height, int frameWidth, int frameHeight, double **histograms,
          uint16_t *output, QString *message, uint8_t *preview, double brightness, const uint16_t *flatFrame,
          int flatBlack, const uint16_t *darkFrame, int darkBlack, bool mirrorLeftRight, bool mirrorTopBottom,
          rawPreviewCache_t *cache, int threads, rawOpenedFile_t *opened = nullptr,
          const runContext_t *context = nullptr);

/// Reads the embedded thumbnail of the one-based sub-image `number` (0 and 1: the first).
bool thumbnail(const QString &path, QImage &image, int number);

/// The warning text for LibRaw's process_warnings bits (empty when none is listed).
QString warningText(unsigned warnings);

} // namespace rawDecoder
