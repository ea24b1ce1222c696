#pragma once

#include <cstddef>
#include <cstdint>

struct pyramid;

// Pixel work of the RAW and FITS load-option previews, kept apart from their dialogs.

/// Sums the shown 8-bit colour over the (2 radius + 1)² window centred on (cx, cy) of level 0,
/// skipping pixels outside the image (a 16-bit preview counts its samples / 256), and writes
/// the averages; 255 each when no pixel of the window lies inside. Returns the pixel count.
int previewSampleAverage(const pyramid &preview, int cx, int cy, int radius, double average[3]);

/// Shares (per cent) of pixels clipped to black (all three samples 0) and to white (any sample
/// 65535) in a 16-bit RGB image.
void fitsClipShares(const uint16_t *rgb, size_t pixels, double *blackPercent, double *whitePercent);

/// Automatic black and white points of the FITS options over the first `channels` samples of
/// each pixel of a `stride`-sample image; both 0 when the histogram gives nothing usable.
void fitsAutoLevels(const uint16_t *samples, int width, int height, int channels, int stride, double *black,
                    double *white);
