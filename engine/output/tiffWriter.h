#pragma once

#include <QString>
#include <cstdint>

/// Writes an uncompressed baseline TIFF (little-endian, one strip per 64 KiB or so) of
/// `width` x `height` pixels with `samplesPerPixel` 1 (grey) or 3 (RGB) interleaved 16-bit
/// samples per pixel, rows top to bottom. The file is written under a temporary name and
/// replaces `path` in one step, so a failed write leaves an existing file as it was.
/// Returns false and logs one line on failure.
bool writeTiff16(const QString &path, int width, int height, int samplesPerPixel, const uint16_t *samples);
