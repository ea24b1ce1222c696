#include "engine/input/heifDecoder.h"

#include "engine/core/debugLog.h"

#include <QFile>
#include <QImage>

#include <libheif/heif.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace
{

/// Context, handles and decoded image of one call, released on every path.
struct heifSession_t {
    heif_context *context = nullptr;
    heif_image_handle *frame = nullptr;
    heif_image_handle *thumbnail = nullptr;
    heif_image *image = nullptr;
    ~heifSession_t()
    {
        if (image)
            heif_image_release(image);
        if (thumbnail)
            heif_image_handle_release(thumbnail);
        if (frame)
            heif_image_handle_release(frame);
        if (context)
            heif_context_free(context);
    }
};

bool openFile(const QString &path, heifSession_t &session)
{
    session.context = heif_context_alloc();
    if (!session.context)
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.contains('\0'))
        return false;
    return heif_context_read_from_file(session.context, name.constData(), nullptr).code == heif_error_Ok;
}

/// Frame `index`: 0 the primary image, then the other top-level images in file order; frame 0
/// when the file has fewer frames than `index` + 1.
bool openFrame(heifSession_t &session, int index)
{
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(session.context, &primary).code != heif_error_Ok)
        return false;
    heif_item_id chosen = primary;
    const int count = heif_context_get_number_of_top_level_images(session.context);
    if (index > 0 && count > index) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        const int listed = heif_context_get_list_of_top_level_image_IDs(session.context, ids.data(), count);
        ids.resize(static_cast<size_t>(std::max(0, listed)));
        ids.erase(std::remove(ids.begin(), ids.end(), primary), ids.end());
        if (static_cast<size_t>(index) <= ids.size())
            chosen = ids[static_cast<size_t>(index) - 1];
    }
    return heif_context_get_image_handle(session.context, chosen, &session.frame).code == heif_error_Ok;
}

/// The library decodes what the coded stream says, whatever size the file states: a file of a few
/// hundred bytes may state 64 x 49 and decode to 12544 x 16384. Before a decode, the library's own
/// size limit is set from the sizes the handle states (shown and stored), with room for the
/// padding of tiles, so that a stream far larger than its image is refused before its memory is
/// taken. False when the handle states no usable size.
bool limitDecodeToStatedSize(heif_context *context, const heif_image_handle *handle)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        return false;
    const int64_t stated = std::max({int64_t(width), int64_t(height), int64_t(heif_image_handle_get_ispe_width(handle)),
                                     int64_t(heif_image_handle_get_ispe_height(handle))});
    // Grid tiles overhang the image and a small image may be one tile of 512: twice the larger
    // side, and never below 1024, holds every honest file and keeps a false one to a few megabytes
    // beyond what its image takes.
    const int64_t limit = std::min<int64_t>(std::max<int64_t>(2 * stated, 1024), std::numeric_limits<int>::max());
    heif_context_set_maximum_image_size_limit(context, int(limit));
    return true;
}

/// Logs the library's refusal of a decode, with its reason.
void logDecodeFailure(const char *self, const heif_error &error)
{
    logMessage("%s: HEIF decoding failed: %s\n", self, error.message ? error.message : "");
}

/// Widens a sample of `bits` (8 to 16) to 16 bits by repeating its top bits below it.
inline uint16_t widenSample(uint32_t value, int bits)
{
    return static_cast<uint16_t>((value << (16 - bits)) | (value >> (2 * bits - 16)));
}

} // namespace

bool heifDecoder::probe(const QString &path, int *width, int *height, int *bitDepth, int *subImages)
{
    if (!width || !height || !bitDepth || !subImages)
        return false;
    try {
        heifSession_t session;
        if (!openFile(path, session) || !openFrame(session, 0))
            return false;
        const int w = heif_image_handle_get_width(session.frame);
        const int h = heif_image_handle_get_height(session.frame);
        if (w <= 0 || h <= 0)
            return false;
        *width = w;
        *height = h;
        *bitDepth = 16;
        *subImages = 1;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

int heifDecoder::read(const QString &path, int width, int height, uint16_t *out)
{
    if (!out || width <= 0 || height <= 0)
        return readFailed;
    try {
        heifSession_t session;
        if (!openFile(path, session) || !openFrame(session, 0))
            return readFailed;
        if (heif_image_handle_get_width(session.frame) != width ||
            heif_image_handle_get_height(session.frame) != height)
            return readFailed;
        const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(session.frame);
        const bool deep = lumaBits > 8;
        const heif_chroma chroma = deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB;
        if (!limitDecodeToStatedSize(session.context, session.frame))
            return readFailed;
        const heif_error decoded =
            heif_decode_image(session.frame, &session.image, heif_colorspace_RGB, chroma, nullptr);
        if (decoded.code != heif_error_Ok) {
            logDecodeFailure("imageLoader::loadNativelySupportedFormat", decoded);
            return readCopyFailed;
        }
        const heif_image *image = session.image;
        const int bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        // The decoded frame must match the frame's stated size, or rows would be misread.
        if (!plane || static_cast<int64_t>(stride) < static_cast<int64_t>(width) * (deep ? 6 : 3) ||
            heif_image_get_width(image, heif_channel_interleaved) != width ||
            heif_image_get_height(image, heif_channel_interleaved) != height || bits < 8 || bits > 16 ||
            (bits > 8) != deep) {
            logMessage("%s: Unsupported pixel format, %s.\n", "imageLoader::loadNativelySupportedFormat",
                       deep ? "{interleaved RRGGBB}" : "{interleaved RGB}");
            return readFailed;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
            uint16_t *target = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
            if (deep) {
                for (int i = 0; i < width * 3; ++i) {
                    const uint32_t value = row[2 * i] | (static_cast<uint32_t>(row[2 * i + 1]) << 8);
                    target[i] = widenSample(value & ((1u << bits) - 1), bits);
                }
            } else {
                for (int i = 0; i < width * 3; ++i)
                    target[i] = static_cast<uint16_t>(row[i] * 257);
            }
        }
        return readOk;
    } catch (const std::bad_alloc &) {
        return readFailed;
    }
}

bool heifDecoder::thumbnail(const QString &path, QImage **image, int number)
{
    if (!image || number < 1)
        return false;
    try {
        heifSession_t session;
        if (!openFile(path, session) || !openFrame(session, number - 1))
            return false;
        heif_item_id thumbnailId = 0;
        if (heif_image_handle_get_list_of_thumbnail_IDs(session.frame, &thumbnailId, 1) < 1)
            return false;
        if (heif_image_handle_get_thumbnail(session.frame, thumbnailId, &session.thumbnail).code != heif_error_Ok)
            return false;
        // A thumbnail larger than its image is none; what it states is all it may decode to.
        const int statedWidth = heif_image_handle_get_width(session.thumbnail);
        const int statedHeight = heif_image_handle_get_height(session.thumbnail);
        if (statedWidth > heif_image_handle_get_width(session.frame) ||
            statedHeight > heif_image_handle_get_height(session.frame) ||
            !limitDecodeToStatedSize(session.context, session.thumbnail)) {
            logMessage("%s: thumbnail of %d x %d refused\n", "imageLoader::getThumbFromNativelySupportedFormat",
                       statedWidth, statedHeight);
            return false;
        }
        const bool deep = heif_image_handle_get_luma_bits_per_pixel(session.thumbnail) > 8;
        const heif_chroma chroma = deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
        const heif_error decoded =
            heif_decode_image(session.thumbnail, &session.image, heif_colorspace_RGB, chroma, nullptr);
        if (decoded.code != heif_error_Ok) {
            logDecodeFailure("imageLoader::getThumbFromNativelySupportedFormat", decoded);
            return false;
        }
        const int width = heif_image_get_width(session.image, heif_channel_interleaved);
        const int height = heif_image_get_height(session.image, heif_channel_interleaved);
        if (width != statedWidth || height != statedHeight) {
            logMessage("%s: thumbnail decoded to %d x %d, stated %d x %d\n",
                       "imageLoader::getThumbFromNativelySupportedFormat", width, height, statedWidth, statedHeight);
            return false;
        }
        const int bits = heif_image_get_bits_per_pixel_range(session.image, heif_channel_interleaved);
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(session.image, heif_channel_interleaved, &stride);
        if (!plane || width <= 0 || height <= 0 ||
            static_cast<int64_t>(stride) < static_cast<int64_t>(width) * (deep ? 8 : 4) || bits < 8 || bits > 16 ||
            (bits > 8) != deep) {
            logMessage("%s: Unsupported pixel format, %s.\n", "imageLoader::getThumbFromNativelySupportedFormat",
                       deep ? "{interleaved RRGGBBAA}" : "{interleaved RGBA}");
            return false;
        }
        auto *thumbnail = new QImage(width, height, QImage::Format_ARGB32);
        if (thumbnail->isNull()) {
            delete thumbnail;
            return false;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
            auto *line = reinterpret_cast<QRgb *>(thumbnail->scanLine(y));
            for (int x = 0; x < width; ++x) {
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    if (deep) {
                        const uint32_t value =
                            row[x * 8 + c * 2] | (static_cast<uint32_t>(row[x * 8 + c * 2 + 1]) << 8);
                        rgb[c] = static_cast<int>(std::min<uint32_t>(value >> (bits - 8), 255));
                    } else {
                        rgb[c] = row[x * 4 + c];
                    }
                }
                // The thumbnail's own alpha is ignored: lists show it on an opaque tile.
                line[x] = qRgba(rgb[0], rgb[1], rgb[2], 255);
            }
        }
        delete *image;
        *image = thumbnail;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
