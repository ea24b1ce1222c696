/*
 * Gathers the image decoders behind one object: most methods hand their arguments to the decoder
 * of one format, and the TIFF, Radiance and RAW loaders also pass on the run set by decodeFor. A
 * guarded size query goes through decoderForKind: the entry's probe is an instance of probeRow,
 * which calls the format's adapter and then lets sizeBelievable weigh the claimed pixels against
 * the limits and the file length. decoderTable is generated at compile time from probeTable, so
 * the two cannot drift apart. sizeWithinLimits applies the same guard to a size the caller already
 * has and adds an exact length test for BMP. The direct info methods return the decoder's answer
 * without this guard.
 */
#include "engine/input/imageLoader.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/input/exiftoolMetadataQuery.h"
#include "engine/input/exrDecoder.h"
#include "engine/input/fitsDecoder.h"
#include "engine/input/heifDecoder.h"
#include "engine/input/jpeg2000Decoder.h"
#include "engine/input/jpegExif.h"
#include "engine/input/jxlDecoder.h"
#include "engine/input/radianceDecoder.h"
#include "engine/input/rawDecoder.h"
#include "engine/input/thumbnailByKind.h"
#include "engine/input/tiffDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace
{

// The adapters from here to probeJpegXl give each decoder's probe the one signature that
// probeRow_t stores; TIFF already takes these arguments.
bool probeTiff(const QString &path, int *width, int *height, int *bits)
{
    return tiffDecoder::probe(path, width, height, bits);
}

// The sign of BITPIX marks floating-point samples, so its magnitude is the number of bits: -32
// gives 32 and 16 stays 16.
bool probeFits(const QString &path, int *width, int *height, int *bits)
{
    // Starts at 0 so that *bits gets a defined value even when the probe fails before setting it.
    int bitpix = 0;
    const bool ok = fitsDecoder::probe(path, width, height, nullptr, nullptr, &bitpix, nullptr);
    *bits = bitpix < 0 ? -bitpix : bitpix;
    return ok;
}

// The bit depth is a constant of the format here, so it is set even when the probe then fails.
bool probeRadiance(const QString &path, int *width, int *height, int *bits)
{
    *bits = 32;
    return radianceDecoder::probe(path, width, height, nullptr, nullptr);
}

// The chromaticities land in local storage and are dropped, because the table's signature has room
// for the size and depth alone.
bool probeExr(const QString &path, int *width, int *height, int *bits)
{
    double chromaticities[8];
    bool has = false;
    *bits = 32;
    return exrDecoder::probe(path, width, height, chromaticities, &has);
}

// Uses a default request, so the size is that of the default sub-image settings. Width and height
// are copied even when info fails, so only the return value says whether they count.
bool probeRaw(const QString &path, int *width, int *height, int *bits)
{
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    *bits = 16;
    const bool ok = rawDecoder::info(path, request, shooting);
    *width = request.width;
    *height = request.height;
    return ok;
}

// Factor 0 asks for the full size, without any halving.
bool probeJpeg2000(const QString &path, int *width, int *height, int *bits)
{
    return jpeg2000Decoder::probe(path, 0, width, height, bits);
}

// Serves both the HEIC/HEIF and the AVIF row; the count of sub-images is not needed for the size
// check.
bool probeHeif(const QString &path, int *width, int *height, int *bits)
{
    int subImages = 0;
    return heifDecoder::probe(path, width, height, bits, &subImages);
}

// The null last argument leaves out the picture data that getJPEGXLinfo can ask for.
bool probeJpegXl(const QString &path, int *width, int *height, int *bits)
{
    return jxlDecoder::probe(path, width, height, bits, nullptr);
}

// A claimed size is believed only when the file is long enough to hold it. Uncompressed data
// (FITS) needs its bits per sample for every pixel; new-style Radiance RLE packs at most 127
// pixels of one component into 2 bytes; the compressed formats are allowed 2^18 pixels per byte,
// which a flat 50-megapixel photo still meets with its headers alone while a header of a few
// hundred bytes claiming 40000 x 40000 does not.
constexpr double uncompressed = -1; // bits per sample / 8 bytes for every pixel
// Four components at 2 bytes per 127 pixels make 8 bytes, so 1270 x 1000 pixels need a file of at
// least 80000 bytes.
constexpr double radianceRle = 8.0 / 127.0;
// At this ratio 40000 x 40000 pixels need about 6104 bytes.
constexpr double compressed = 1.0 / 262144.0;

// What the size guard knows of one format. In toolkitRows probe is null, so only rows of
// probeTable may be given to checkedProbe.
struct probeRow_t {
    int kind;
    const char *name;
    bool (*probe)(const QString &path, int *width, int *height, int *bits);
    // A negative value is a marker, not a ratio: sizeBelievable then works the bytes out from the
    // bits per sample.
    double bytesPerPixel;
};

// Kinds whose pixels the toolkit reads (JPEG, BMP, PNG) have no row.
constexpr probeRow_t probeTable[] = {
    {kindTiff, "TIFF", probeTiff, compressed},        {kindRaw, "RAW", probeRaw, compressed},
    {kindFits, "FITS", probeFits, uncompressed},      {kindRadiance, "Radiance RGBE", probeRadiance, radianceRle},
    {kindOpenExr, "OpenEXR", probeExr, compressed},   {kindJpeg2000, "JPEG 2000", probeJpeg2000, compressed},
    {kindHeif, "HEIC/HEIF", probeHeif, compressed},   {kindAvif, "AVIF", probeHeif, compressed},
    {kindJpegXl, "JPEG XL", probeJpegXl, compressed},
};

// The program's limits for any decoded image: positive sides, and at most 2^32 pixels, so that
// three floats per pixel stay far inside the address space.
constexpr uint64_t maximumPixels = uint64_t(1) << 32;

// The toolkit reads the pixels of these kinds; the size its reader gives is checked the same way.
// An RLE-compressed BMP packs at most 255 pixels into 2 bytes.
constexpr probeRow_t toolkitRows[] = {
    {kindJpeg, "JPEG", nullptr, compressed},
    {kindPng, "PNG", nullptr, compressed},
    {kindBmp, "BMP", nullptr, 2.0 / 255.0},
};

// Searches both tables, so the row it returns may have a null probe. A null result makes
// sizeBelievable check the limits alone.
const probeRow_t *rowForKind(int kind)
{
    for (const probeRow_t &row : probeTable)
        if (row.kind == kind)
            return &row;
    for (const probeRow_t &row : toolkitRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The one guard of every probed size; reason is the text for the person (or the unattended run's
// last line).
bool sizeBelievable(const probeRow_t *row, const QString &path, int width, int height, int bits, QString *reason)
{
    // A null row is a valid input, so the log needs a general name for it.
    const char *name = row ? row->name : "image";
    // Negative sides become 0 first, since a cast of -1 to uint64_t would give a huge number. Each
    // side is below 2^31, so the product stays below 2^62 and cannot wrap.
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    // The limit itself is allowed: 65536 x 65536 is exactly 2^32 and passes, one more column does
    // not.
    if (width < 1 || height < 1 || pixels > maximumPixels) {
        logMessage("%s: %s size %d x %d is outside the limits\n", "imageLoader::decoderForKind", name, width, height);
        if (reason)
            *reason = imageLoader::tr("the header claims %1 x %2 pixels, outside the limits of the program")
                          .arg(width)
                          .arg(height);
        return false;
    }
    // Without a row there is no ratio to weigh the file length with.
    if (!row)
        return true;
    // A 16-bit FITS of 4000 x 3000 takes 2 bytes per pixel, so it needs 24000000 bytes. The lower
    // bound of 1 bit keeps the factor above zero if the probe reported no depth.
    const double perPixel = row->bytesPerPixel < 0 ? std::max(1, bits) / 8.0 : row->bytesPerPixel;
    // QFileInfo gives 0 for a file that does not exist, so every claimed size is then refused
    // below.
    const qint64 length = QFileInfo(path).size();
    // Compared as double because the ratios are fractions. Header bytes are not added to the need,
    // so the test errs on the side of accepting.
    if (double(pixels) * perPixel > double(length)) {
        logMessage("%s: %s size %d x %d cannot be held by a file of %lld bytes\n", "imageLoader::decoderForKind", name,
                   width, height, static_cast<long long>(length));
        if (reason)
            *reason = imageLoader::tr("the header claims %1 x %2 pixels, more than a file of %3 bytes can hold")
                          .arg(width)
                          .arg(height)
                          .arg(length);
        return false;
    }
    return true;
}

// The bytes an uncompressed BMP needs from its start to the end of its last row (rows padded to
// 4 bytes, as the format has them and the toolkit reads them); -1 when the header packs its pixels
// (run-length BI_RLE8 and BI_RLE4, or a kind the toolkit does not read) or cannot be read, and the
// ratio of the table row is all that is known.
qint64 bmpUncompressedLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // 34 bytes reach just past the compression field, which starts at 30 and is 4 bytes long.
    const QByteArray head = file.read(34);
    // Reads a little-endian number by starting at its highest byte: 36 00 00 00 (hex) gives 54. It
    // does not check the range, so the size of head must be tested before each use.
    const auto at = [&head](int offset, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(head[offset + i]);
        return v;
    };
    // 26 bytes are the 14-byte file header and the 12-byte core header, the least that either
    // branch below reads.
    if (head.size() < 26 || !head.startsWith("BM"))
        return -1;
    const quint32 dataOffset = at(10, 4);
    const quint32 headerSize = at(14, 4);
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12) { // the OS/2 core header has 16-bit sides and no compression
        width = qint16(at(18, 2));
        height = qint16(at(20, 2));
        bits = at(24, 2);
    } else if (headerSize >= 40 && head.size() >= 34) {
        // The signed cast matters: a negative height is valid in a BMP and means that the rows are
        // stored from the top down.
        width = qint32(at(18, 4));
        height = qint32(at(22, 4));
        bits = at(28, 2);
        compression = at(30, 4);
    } else {
        return -1;
    }
    // These kinds store every pixel at its full width; bit fields only change which bits hold
    // which colour, so the row formula below holds for all three.
    enum { biRgb = 0, biBitfields = 3, biAlphaBitfields = 6 };
    if (compression != biRgb && compression != biBitfields && compression != biAlphaBitfields)
        return -1;
    // Only a zero height is refused, since its sign gives the row order; a negative width has no
    // such meaning.
    if (width <= 0 || height == 0 || bits <= 0)
        return -1;
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // is 4 words, so 16 bytes.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // With data at offset 54 and a height of -10, rows of 16 bytes end at 54 + 160 = 214.
    return qint64(dataOffset) + stride * std::abs(height);
}

// The probe has to run first because it fills the values that the guard reads. The table's
// signature has no place for a reason, so a refusal is only logged; the outputs then still hold
// the refused size.
bool checkedProbe(const probeRow_t &row, const QString &path, int *width, int *height, int *bits)
{
    if (!row.probe(path, width, height, bits))
        return false;
    return sizeBelievable(&row, path, *width, *height, *bits, nullptr);
}

// A plain function pointer cannot carry a row with it, so the row number is a template argument
// and each row gets a function of its own.
template <size_t Row> bool probeRow(const QString &path, int *width, int *height, int *bits)
{
    return checkedProbe(probeTable[Row], path, width, height, bits);
}

// Expands to one entry per index, pairing row 0 with probeRow<0>, row 1 with probeRow<1> and so
// on.
template <size_t... Rows> constexpr auto makeDecoderTable(std::index_sequence<Rows...>)
{
    return std::array<imageLoader::decoderEntry_t, sizeof...(Rows)>{
        {{probeTable[Rows].kind, probeTable[Rows].name, probeRow<Rows>}...}};
}

// The length comes from probeTable itself, so a row added there appears here without another edit.
constexpr auto decoderTable = makeDecoderTable(std::make_index_sequence<std::size(probeTable)>());

/// Copies a text into a fixed field, cut to fit and always terminated.
template <size_t N> void copyField(char (&field)[N], const QString &text)
{
    // Latin-1 has one byte per character, so the cut below cannot split a character.
    const QByteArray bytes = text.toLatin1();
    // One place is kept for the terminator: a field of 8 takes at most 7 characters of a longer
    // text.
    const size_t length = std::min(size_t(bytes.size()), N - 1);
    std::memcpy(field, bytes.constData(), length);
    field[length] = 0;
}

} // namespace

imageLoader::imageLoader(QObject *parent) : QObject(parent) {}

imageLoader::imageLoader(exiftoolDaemon *daemon, QObject *parent) : QObject(parent), daemon(daemon) {}

// Runs the general guard first and then, for BMP, compares the file with the exact length of its
// rows. The ratio alone is too loose there, because it has to allow for run-length packing.
bool imageLoader::sizeWithinLimits(int kind, const QString &path, int width, int height, int bitsPerSample,
                                   QString *reason)
{
    // A photo kept in a project file has no file of its own whose length could be weighed.
    if (!sizeBelievable(kind == kindProjectPhoto ? nullptr : rowForKind(kind), path, width, height, bitsPerSample,
                        reason))
        return false;
    if (kind != kindBmp)
        return true;
    // The toolkit reads a BMP cut short without a word and leaves its missing rows black.
    const qint64 needed = bmpUncompressedLength(path);
    // A 24-bit BMP of 100 x 100 with its data at 54 needs 30054 bytes. A file of 20000 bytes
    // passes the ratio, which asks for about 79, and is refused here.
    const qint64 length = QFileInfo(path).size();
    // A negative need means that the exact length is unknown, so the ratio check already passed
    // has to do.
    if (needed < 0 || length >= needed)
        return true;
    logMessage("%s: BMP of %d x %d needs %lld bytes, the file has %lld\n", "imageLoader::sizeWithinLimits", width,
               height, static_cast<long long>(needed), static_cast<long long>(length));
    if (reason)
        *reason =
            tr("the file is damaged or cut short: its pixels need %1 bytes, the file has %2").arg(needed).arg(length);
    return false;
}

// Returns a pointer into a static table, which the caller must not free. JPEG, PNG and BMP give
// null because their rows are in toolkitRows.
const imageLoader::decoderEntry_t *imageLoader::decoderForKind(int kind)
{
    for (const decoderEntry_t &entry : decoderTable)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

bool imageLoader::getTIFFinfo(const QString &path, int *width, int *height, int *bitsPerSample)
{
    return tiffDecoder::probe(path, width, height, bitsPerSample);
}

// The run is null unless decodeFor was called on this object before.
bool imageLoader::loadTIFF(const QString &path, uint16_t *out16, float *outFloat, float *outMinimum, float *outMaximum,
                           exifInfo_t *info, int requestedWidth, int requestedHeight, bool singleChannel)
{
    return tiffDecoder::read(path, out16, outFloat, outMinimum, outMaximum, info, requestedWidth, requestedHeight,
                             singleChannel, run);
}

bool imageLoader::getExifFromJPEG(const QString &path, exifInfo_t *info)
{
    // The leading :: picks the free function; without it the name would find this method, which
    // would call itself without end.
    return ::getExifFromJPEG(path, info);
}

// Gives bitpix with its sign, unlike probeFits, so the caller can tell float from integer samples.
bool imageLoader::getFITSinfo(const QString &path, int *width, int *height, int *dataOffset, int *channels, int *bitpix,
                              exifInfo_t *info)
{
    return fitsDecoder::probe(path, width, height, dataOffset, channels, bitpix, info);
}

// The run is not passed on here, so cancelling it does not reach this decoder through this call.
bool imageLoader::loadFITS(const QString &path, int width, int height, uint16_t *out16, bool singleChannel,
                           const uint16_t *darkFrame, const uint16_t *flatFrame, double *const *histograms,
                           exifInfo_t *info, double black, double white, double gammaExponent,
                           const double *whiteBalance, bool *outGrey, bool flipHorizontal, bool flipVertical,
                           fitsPreviewCache_t *cache)
{
    return fitsDecoder::read(path, width, height, out16, singleChannel, darkFrame, flatFrame, histograms, info, black,
                             white, gammaExponent, whiteBalance, outGrey, flipHorizontal, flipVertical, cache);
}

bool imageLoader::getRadianceRGBEinfo(const QString &path, int *width, int *height, double *primaries,
                                      bool *hasPrimaries)
{
    return radianceDecoder::probe(path, width, height, primaries, hasPrimaries);
}

bool imageLoader::loadRadianceRGBE(const QString &path, int width, int height, float *out, float *minimum,
                                   float *maximum)
{
    return radianceDecoder::read(path, width, height, out, minimum, maximum, run);
}

bool imageLoader::getOpenEXRinfo(const QString &path, int *width, int *height, double *chromaticities,
                                 bool *hasChromaticities)
{
    return exrDecoder::probe(path, width, height, chromaticities, hasChromaticities);
}

bool imageLoader::loadOpenEXR(const QString &path, int width, int height, float *out, float *minimum, float *maximum)
{
    return exrDecoder::read(path, width, height, out, minimum, maximum);
}

int imageLoader::rawSubImages(const QString &path)
{
    return rawDecoder::subImages(path);
}

// Translates the optional output pointers into a request, runs rawDecoder::info once and copies
// back what was asked for. An output that the caller leaves null is skipped.
bool imageLoader::getRAWinfo_LIBRAW(const QString &path, int *width, int *height, int *halfWidth, int *halfHeight,
                                    exifInfo_t *info, double *daylightMultipliers, double *cameraMultipliers,
                                    bool useHalfSize, bool applyOrientation, int *subImageCount, int subImageIndex,
                                    rawOpenedFile_t *keep)
{
    rawInfoRequest_t request;
    // Asking for either half side is enough to request the half size; useHalfSize alone requests
    // it too.
    request.wantHalfSize = halfWidth || halfHeight || useHalfSize;
    request.useHalfSize = useHalfSize;
    request.applyOrientation = applyOrientation;
    request.wantMultipliers = daylightMultipliers || cameraMultipliers;
    request.subImageIndex = subImageIndex;
    rawShootingInfo_t shooting;
    const bool ok = rawDecoder::info(path, request, shooting, keep);
    // Width and height are written even on failure, while the other outputs are touched only after
    // success.
    if (width)
        *width = request.width;
    if (height)
        *height = request.height;
    if (!ok)
        return false;
    if (halfWidth)
        *halfWidth = request.halfWidth;
    if (halfHeight)
        *halfHeight = request.halfHeight;
    if (subImageCount)
        *subImageCount = request.subImageCount;
    // Without multipliers in the file's answer the caller's arrays keep their old contents, so
    // they need a sensible value beforehand.
    if (request.multipliersSet) {
        for (int c = 0; c < 3; ++c) {
            if (daylightMultipliers)
                daylightMultipliers[c] = request.daylightMultipliers[c];
            if (cameraMultipliers)
                cameraMultipliers[c] = request.cameraMultipliers[c];
        }
    }
    if (info) {
        copyField(info->cameraMake, shooting.cameraMake);
        copyField(info->cameraModel, shooting.cameraModel);
        copyField(info->dateTime, shooting.dateTime);
        info->fNumber = shooting.fNumber;
        info->focalLength = shooting.focalLength;
        info->exposureTime = shooting.exposureTime;
        // Without a fraction the numerator and denominator in info stay as the caller left them;
        // exposureTime is set in both cases.
        if (shooting.exposureFractionSet) {
            info->exposureNumerator = uint32_t(shooting.exposureNumerator);
            info->exposureDenominator = uint32_t(shooting.exposureDenominator);
        }
        info->iso = shooting.iso;
    }
    return true;
}

bool imageLoader::loadRAW_LIBRAW(const QStringList &arguments, int width, int height, int frameWidth, int frameHeight,
                                 double **histograms, uint16_t *output, QString *message, uint8_t *preview,
                                 double brightness, const uint16_t *flatFrame, int flatBlack, const uint16_t *darkFrame,
                                 int darkBlack, bool mirrorLeftRight, bool mirrorTopBottom, rawPreviewCache_t *cache,
                                 int threads, rawOpenedFile_t *opened)
{
    return rawDecoder::load(arguments, width, height, frameWidth, frameHeight, histograms, output, message, preview,
                            brightness, flatFrame, flatBlack, darkFrame, darkBlack, mirrorLeftRight, mirrorTopBottom,
                            cache, threads, opened, run);
}

bool imageLoader::getThumbFromRAW_LIBRAW(const QString &path, QImage &image, int number)
{
    return rawDecoder::thumbnail(path, image, number);
}

bool imageLoader::getJPEGXLinfo(const QString &path, int *width, int *height, int *bits, std::vector<uint8_t> *picture)
{
    return jxlDecoder::probe(path, width, height, bits, picture);
}

bool imageLoader::loadJPEGXL(const QString &path, int width, int height, uint16_t *out16, float *outFloat,
                             float *minimum, float *maximum, std::vector<uint8_t> *icc)
{
    return jxlDecoder::read(path, width, height, out16, outFloat, minimum, maximum, icc);
}

bool imageLoader::getJPEG2000info(const QString &path, unsigned factor, int *width, int *height, int *bitDepth)
{
    return jpeg2000Decoder::probe(path, factor, width, height, bitDepth);
}

bool imageLoader::loadJPEG2000(const QString &path, unsigned factor, uint16_t *out, std::vector<uint8_t> *icc,
                               int maxWidth, int maxHeight)
{
    return jpeg2000Decoder::read(path, factor, out, icc, maxWidth, maxHeight);
}

bool imageLoader::getNativelySupportedFormatInfo(const QString &path, int *width, int *height, int *bitDepth,
                                                 int *subImages)
{
    return heifDecoder::probe(path, width, height, bitDepth, subImages);
}

// The result is a status number, not a bool, so it must not be tested as true or false.
int imageLoader::loadNativelySupportedFormat(const QString &path, int width, int height, uint16_t *out)
{
    return heifDecoder::read(path, width, height, out);
}

bool imageLoader::getThumbFromNativelySupportedFormat(const QString &path, QImage **image, int number)
{
    return heifDecoder::thumbnail(path, image, number);
}

bool imageLoader::getThumb(const QString &path, unsigned kind, QImage **image, int size, int number)
{
    return thumbnailByKind(path, kind, image, size, number);
}

bool imageLoader::getExifWithExiftool(const QString &path, photoMetadata_t &metadata, bool withWbLevels)
{
    // The kind is worked out again from the path, as the caller does not supply one. As above, ::
    // avoids a call to this method itself.
    return ::getExifWithExiftool(daemon, path, inputFileKind(path, false), metadata, withWbLevels);
}
