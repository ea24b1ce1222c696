#pragma once

#include "engine/input/exifInfo.h"

struct runContext_t;

#include <QString>

#include <cstddef>
#include <cstdint>

/// The program's own TIFF reader: one image in strips, chunky samples of 8, 16 or 32 (float) bits,
/// 1, 3 or 4 samples per pixel, uncompressed, LZW (new and old style), Deflate or PackBits, with
/// the horizontal and floating-point predictors. Tiles and other layouts are refused.
class tiffDecoder
{
  public:
    /// Size and bits per sample (8, 16 or 32); the outputs are zeroed first and set only on success.
    static bool probe(const QString &path, int *width, int *height, int *bitsPerSample);

    /// Decodes the top-left outWidth x outHeight region (0 or larger than the image: whole axis).
    /// 8/16 bits go to out16 (RGB, or first sample only in single-channel mode), 32 bits to
    /// outFloat with the sample range in outMinimum/outMaximum. info is released, then filled from
    /// the file, and stays filled also on failure. The run, when given, stops the decode between
    /// strips (false) and counts each strip's rows.
    static bool read(const QString &path, uint16_t *out16, float *outFloat, float *outMinimum, float *outMaximum,
                     exifInfo_t *info, int requestedWidth, int requestedHeight, bool singleChannel,
                     const runContext_t *context = nullptr);

    /// Same as read, on a TIFF file held in memory (used by read and by the fuzzer).
    static bool decodeMemory(const uint8_t *data, uint64_t size, uint16_t *out16, float *outFloat, float *outMinimum,
                             float *outMaximum, exifInfo_t *info, int requestedWidth, int requestedHeight,
                             bool singleChannel, const runContext_t *context = nullptr);
};

struct lzwState_t;

/// Creates the LZW state and its code table when *state is null; false (with a message on
/// standard output) when an allocation fails.
bool lzwInitState(lzwState_t **state);
void lzwFreeState(lzwState_t *state);

/// Decodes one strip of new-style (MSB-first) LZW codes into exactly `wanted` bytes.
bool lzwDecodeStrip(lzwState_t *state, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination,
                    uint64_t wanted);
/// Decodes one strip of old-style (LSB-first) LZW codes into exactly `wanted` bytes.
bool lzwDecodeStripOldStyle(lzwState_t *state, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination,
                            uint64_t wanted);

/// Decodes one LZW strip, choosing new or old style from its first bytes.
bool lzwDecode(const uint8_t *source, uint64_t sourceBytes, uint8_t *destination, uint64_t wanted);

/// Expands one PackBits strip into exactly `wanted` bytes.
bool packBitsDecode(const uint8_t *source, uint64_t sourceBytes, uint8_t *destination, uint64_t wanted);
