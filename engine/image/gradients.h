#pragma once

#include <cstdint>

/// 3x3 Sobel gradient magnitude of the mean of a 16-bit RGB image into a 16-bit plane, 0 on the
/// border; radial weighs it by the cube of the distance from the centre (in units of the shorter
/// side, at most 1), so that edges near the centre are suppressed.
void sobelMagnitude(const uint16_t *source, uint16_t *destination, int32_t width, int32_t height, bool radial);

/// 3x3 Sobel gradient magnitude of a 16-bit plane with a gain of 32, into a 16-bit plane, 0 on the border.
void sobelMagnitude16(const uint16_t *source, uint16_t *destination, int32_t width, int32_t height);
