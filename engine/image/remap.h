#pragma once

#include "engine/image/transformParams.h"

#include <QRect>
#include <cstdint>

// Pixel moves between geometries on plain interleaved buffers (row-major, no row padding).

/// Rebuilds the inclusive rectangle rect (dst coordinates) of a level from the level below it
/// (src, half the size) by 2x bilinear interpolation; integer samples are truncated.
void upscaleRegion2x_u8(const uint8_t *src, uint8_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                        int32_t channels, QRect rect);
void upscaleRegion2x_u16(const uint16_t *src, uint16_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect);
void upscaleRegion2x_s16(const int16_t *src, int16_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect);
void upscaleRegion2x_f32(const float *src, float *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect);

/// The transform modes of the remaps and of the project's transform, as stored in history and project files.
enum transformMode_t : int32_t {
    transformRotateLeft = 0, ///< 90 degrees counter-clockwise
    transformRotate180 = 1,
    transformRotateRight = 2,  ///< 90 degrees clockwise
    transformMirror = 3,       ///< left-right
    transformFlip = 4,         ///< top-bottom
    transformCrop = 5,         ///< crop at (offsetX, offsetY) from a srcW x srcH image
    transformCropGeometry = 6, ///< crop with the geometry correction of params
    transformShift = 7,
};

/// True for the modes that swap width and height.
inline bool transformTurnsQuarter(int32_t mode)
{
    return mode == transformRotateLeft || mode == transformRotateRight;
}

/// In-place remap by transform mode (transformMode_t): the crop with geometry correction samples
/// bilinearly, with sinAngle and cosAngle of params->angle. outW x outH is the result size (already swapped for
/// modes 0 and 2). The image buffer holds the source and receives the result at its start;
/// scratch holds outW x outH pixels and is overwritten.
void remapGray16(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                 double sinAngle, double cosAngle, const transformParams_t *params, uint16_t *image, uint16_t *scratch);
/// As remapGray16 with three 16-bit channels.
void remapRgb16(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                double sinAngle, double cosAngle, const transformParams_t *params, uint16_t *image, uint16_t *scratch);
/// As remapGray16 with one 8-bit channel.
void remapGray8(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                double sinAngle, double cosAngle, const transformParams_t *params, uint8_t *image, uint8_t *scratch);
/// Remaps one channel (0..2) of a three-channel float image; scratch is one float plane of
/// outW x outH. Call it for channels 0, 1 and 2 to remap the whole image.
void remapRgbFloat(int32_t channel, int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH,
                   int32_t offsetX, int32_t offsetY, double sinAngle, double cosAngle, const transformParams_t *params,
                   float *image, float *scratch);
