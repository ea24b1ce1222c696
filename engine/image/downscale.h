#pragma once

#include <cstdint>

/// Width of a downscale result: ceil(width / factor), as the single-precision quotient rounded up.
int32_t downscaledSize(int32_t size, int32_t factor);

/// Box reduction of 16-bit RGB by an integer factor (1 copies, 2 averages with shifts, others
/// average the block cut at the image border, truncated). destination holds
/// downscaledSize(width) x downscaledSize(height) pixels; width and height are the source size.
void downscaleRgb16(int32_t factor, int32_t width, int32_t height, const uint16_t *source, uint16_t *destination);

/// Rows firstBlockRow..endBlockRow-1 of downscaleRgb16's result, on the calling thread: each result
/// row reads source rows factor x row .. factor x (row + 1) - 1 (the last ones cut at the border).
void downscaleRgb16Rows(int32_t factor, int32_t width, int32_t height, const uint16_t *source, uint16_t *destination,
                        int64_t firstBlockRow, int64_t endBlockRow);

/// Box reduction of float RGB to 16-bit RGB with one stop of gain: trunc(clamp(2 x mean x 65535)).
void downscaleHdrToRgb16(int32_t factor, int32_t width, int32_t height, const float *source, uint16_t *destination);
