#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct runContext_t;

/// How a direct JPEG decode ended.
enum jpegDecodeResult_t {
    jpegDecoded = 0,     ///< the buffer holds the image
    jpegUnsupported = 1, ///< colour model the direct path does not convert (CMYK, YCCK): nothing written
    jpegFailed = 2,      ///< unreadable, corrupt, or smaller than width x height (logged)
};

/// The width and height in the header of a JPEG file (the image as stored, before any turn), read
/// as the toolkit's JPEG reader reads them; false when the file does not start with the JPEG
/// signature or its header is unreadable.
bool readJpegSize(const QString &path, int *width, int *height);

/// Decodes the top-left width x height pixels of a baseline or progressive JPEG straight into
/// 16-bit RGB (each 8-bit sample x 257; grey files give three equal samples), turned on the way:
/// turn -1 none, 0 a quarter counter-clockwise, 1 a half, 2 a quarter clockwise. A quarter turn
/// makes out height x width. Rows are read a few at a time, so no full-size 8-bit copy exists.
/// rowsFinal, when given, is told on the decoding thread of each range of output rows (first,
/// count) that holds its final pixels: in order from the top unturned, from the bottom after a half
/// turn, all at once at the end after a quarter turn. Those rows are not written again.
/// damaged, when given, tells whether the library had to mend corrupt data to decode the file (a
/// file cut short is filled with grey). context, when given, is the run whose cancel stops the
/// decode between batches of rows (jpegFailed, the buffer part-way) and whose progress counts them.
jpegDecodeResult_t decodeJpegRgb16(const QString &path, int width, int height, int turn, uint16_t *out,
                                   const std::function<void(int first, int count)> &rowsFinal = nullptr,
                                   bool *damaged = nullptr, const runContext_t *context = nullptr);
