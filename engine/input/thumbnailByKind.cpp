/*
 * Makes a thumbnail by handing the file to the reader for its input kind. Some readers fill a
 * QImage they are given, and intoCallersImage adapts those to the caller's pointer; others take
 * the pointer itself. The program's own TIFF and JPEG 2000 paths probe the dimensions first, size
 * their buffers from them, decode to RGB samples and reduce these to 8 bits. TIFF is the one kind
 * with a second attempt.
 */
#include "engine/input/thumbnailByKind.h"

#include "engine/core/filePaths.h"
#include "engine/input/heifDecoder.h"
#include "engine/input/jpeg2000Decoder.h"
#include "engine/input/jxlDecoder.h"
#include "engine/input/rawDecoder.h"
#include "engine/input/tiffDecoder.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace
{

/// JPEG, TIFF, BMP, PNG: the toolkit reader, format from the content, scaled on reading so the
/// height is `size`.
bool toolkitThumbnail(const QString &path, QImage *image, int size)
{
    if (!image || size < 1)
        return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    const QSize stored = reader.size();
    if (stored.isValid() && stored.height() > 0) {
        // Multiplied in 64 bits, since width times size can pass the int range. 6000 x 4000 at
        // size 200 gives 300 x 200.
        const qint64 width = static_cast<qint64>(stored.width()) * size / stored.height();
        reader.setScaledSize(stored.scaled(static_cast<int>(std::max<qint64>(1, width)), size, Qt::KeepAspectRatio));
    }
    return reader.read(image);
}

/// TIFF through the program's own decoder: the whole image, 8/16-bit samples by their high byte,
/// float samples clamped to 0..1, then scaled so the height is `size`.
bool ownTiffThumbnail(const QString &path, QImage **image, int size)
{
    int width = 0, height = 0, bits = 0;
    // A successful probe guarantees positive dimensions and 8, 16 or 32 bits, so the height is a
    // valid divisor further down.
    if (size < 1 || !tiffDecoder::probe(path, &width, &height, &bits))
        return false;
    try {
        const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        // Exactly one buffer has elements: the decoder wants float output with its minimum and
        // maximum for 32-bit samples, and 16-bit output otherwise. The empty one is passed as
        // null.
        std::vector<uint16_t> pixels16(bits == 32 ? 0 : samples);
        std::vector<float> pixelsFloat(bits == 32 ? samples : 0);
        exifInfo_t info{};
        float minimum = 0, maximum = 0;
        const bool ok = tiffDecoder::read(path, pixels16.empty() ? nullptr : pixels16.data(),
                                          pixelsFloat.empty() ? nullptr : pixelsFloat.data(), &minimum, &maximum, &info,
                                          width, height, false);
        if (!ok)
            return false;
        QImage full(width, height, QImage::Format_RGB32);
        if (full.isNull())
            return false;
        for (int y = 0; y < height; ++y) {
            const size_t row = static_cast<size_t>(y) * width * 3;
            auto *line = reinterpret_cast<QRgb *>(full.scanLine(y));
            for (int x = 0; x < width; ++x) {
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    const size_t i = row + static_cast<size_t>(x) * 3 + c;
                    // Adding 0.5 rounds to nearest: a sample of 0.5 gives 127.5, then 128. The
                    // decoder widens 8-bit samples by 257, so the shift restores them: 200 arrives
                    // as 51400, whose high byte is 200.
                    rgb[c] = bits == 32 ? static_cast<int>(std::clamp(pixelsFloat[i], 0.0f, 1.0f) * 255.0f + 0.5f)
                                        : pixels16[i] >> 8;
                }
                line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
            }
        }
        // A very wide, low image can hit the cap of 1 << 20 columns; keeping the aspect ratio then
        // makes its height smaller than size.
        const qint64 scaledWidth = std::max<qint64>(1, static_cast<qint64>(width) * size / height);
        auto *thumbnail = new QImage(full.scaled(static_cast<int>(std::min<qint64>(scaledWidth, 1 << 20)), size,
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
        if (thumbnail->isNull()) {
            delete thumbnail;
            return false;
        }
        // The caller's old image goes only after the new one is complete, so the failures above
        // leave it untouched. Deleting null is harmless.
        delete *image;
        *image = thumbnail;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

/// Kinds decoded by the program's own readers. TIFF comes here only when the toolkit has no TIFF
/// reader; FITS, Radiance RGBE and OpenEXR files have no thumbnail.
bool ownDecoderThumbnail(const QString &path, unsigned kind, QImage **image, int size)
{
    switch (kind) {
    case kindTiff:
        return ownTiffThumbnail(path, image, size);
    case kindFits:
    case kindRadiance:
    case kindOpenExr:
    default:
        return false;
    }
}

// Decodes at a reduced resolution in place of scaling. The first probe gives the full height for
// choosing the factor, the second the dimensions at that factor, and the read has to use the same
// factor and dimensions.
bool jpeg2000Thumbnail(const QString &path, QImage **image, int size)
{
    int width = 0, height = 0, bits = 0;
    if (size < 1 || !jpeg2000Decoder::probe(path, 0, &width, &height, &bits))
        return false;
    // Beyond the codestream's levels the decode would fail; stay within them (but at least 1).
    unsigned factor = jpeg2000ThumbnailFactor(height, size);
    const int levels = jpeg2000Decoder::resolutionLevels(path);
    // With 3 levels, a factor of 4 is lowered to 2.
    if (levels > 1)
        factor = std::min(factor, static_cast<unsigned>(levels - 1));
    // The reduced size depends on the image's origin as well; the probe gives what OpenJPEG decodes.
    int w = 0, h = 0;
    if (!jpeg2000Decoder::probe(path, factor, &w, &h, &bits))
        return false;
    try {
        std::vector<uint16_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
        if (!jpeg2000Decoder::read(path, factor, pixels.data(), nullptr, w, h))
            return false;
        auto *thumbnail = new QImage(w, h, QImage::Format_ARGB32);
        if (thumbnail->isNull()) {
            delete thumbnail;
            return false;
        }
        for (int y = 0; y < h; ++y) {
            const uint16_t *source = pixels.data() + static_cast<size_t>(y) * w * 3;
            auto *line = reinterpret_cast<QRgb *>(thumbnail->scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgba(source[x * 3] >> 8, source[x * 3 + 1] >> 8, source[x * 3 + 2] >> 8, 255);
        }
        delete *image;
        *image = thumbnail;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

// Height 4000 and size 300 give the divisor 13: 13 >> 2 and 13 >> 3 are above zero and raise the
// factor to 3, 13 >> 4 is zero and stops it. The reduced height is 500; a fourth halving would
// give 250.
unsigned jpeg2000ThumbnailFactor(int height, int size)
{
    if (height <= 0 || size <= 0)
        return 1;
    const int divisor = height / size;
    unsigned factor = 1;
    // The limit also keeps the shift count at 30 or less, within the width of an int.
    while (factor < 30 && (divisor >> (factor + 1)) > 0)
        ++factor;
    return factor;
}

namespace
{

/// Runs a reader that fills an existing image; without one, a new image is made and handed over on success.
template <typename R> bool intoCallersImage(QImage **image, R reader)
{
    if (*image)
        return reader(**image);
    // On failure the caller's pointer stays null, which lets the TIFF case try its second decoder
    // with the same argument.
    auto *fresh = new QImage;
    if (!reader(*fresh)) {
        delete fresh;
        return false;
    }
    *image = fresh;
    return true;
}

} // namespace

bool thumbnailByKind(const QString &path, unsigned kind, QImage **image, int size, int number)
{
    if (!image)
        return false;
    switch (kind) {
    case kindJpeg:
    case kindBmp:
    case kindPng:
        return intoCallersImage(image, [&](QImage &target) { return toolkitThumbnail(path, &target, size); });
    case kindTiff:
        // The toolkit may lack a TIFF reader or refuse the file; the program's own decoder then
        // gets its turn and, on success, replaces the image the pointer holds.
        if (intoCallersImage(image, [&](QImage &target) { return toolkitThumbnail(path, &target, size); }))
            return true;
        return ownDecoderThumbnail(path, kind, image, size);
    case kindRaw:
        return intoCallersImage(image, [&](QImage &target) { return rawDecoder::thumbnail(path, target, number); });
    case kindJpegXl:
        return getJPEGXLThumbnail(path, image, size);
    case kindJpeg2000:
        return jpeg2000Thumbnail(path, image, size);
    case kindHeif:
    case kindAvif:
        return heifDecoder::thumbnail(path, image, number);
    case kindFits:
    case kindRadiance:
    case kindOpenExr:
        return ownDecoderThumbnail(path, kind, image, size);
    default:
        return false;
    }
}
