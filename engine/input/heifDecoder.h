#pragma once

#include <QString>

#include <cstdint>

class QImage;

/// HEIC/HEIF and AVIF photos through libheif. Frame 0 is the file's primary image; further
/// frames are the other top-level images in file order. Sizes are upright: libheif applies the
/// file's rotation and mirroring, so probing and loading report the same size.
/// Log lines name "imageLoader::..." since imageLoader's operations forward here.
class heifDecoder
{
  public:
    /// Status of read().
    enum readStatus_t { readOk = 0, readFailed = -1, readCopyFailed = -2 };

    /// Size of frame 0; bit depth is always 16 and the sub-image count 1.
    static bool probe(const QString &path, int *width, int *height, int *bitDepth, int *subImages);

    /// Decodes frame 0, which must be `width` x `height`, into interleaved 16-bit RGB: 8-bit
    /// samples x 257, deeper ones widened to 16 bits by bit replication; alpha is dropped.
    /// The output is written only after the whole frame decoded.
    static int read(const QString &path, int width, int height, uint16_t *out);

    /// The thumbnail stored for frame `number` - 1 (frame 0 when the file has fewer), as ARGB32
    /// with alpha 255. On success *image is deleted and replaced. False when there is none.
    static bool thumbnail(const QString &path, QImage **image, int number);
};
