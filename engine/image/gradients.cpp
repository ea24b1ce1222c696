/*
 * Computes edge strength with a 3x3 Sobel filter, in parallel blocks of rows. Both public
 * functions check their input, zero images too small to have an interior, and give the shared
 * filter a callback that turns a pixel position into a brightness. Source and destination must not
 * overlap, since neighbouring rows are still read after a row is written.
 */
#include "engine/image/gradients.h"

#include "engine/image/parallelPixels.h"

#include <algorithm>
#include <cmath>

namespace
{

template <class Intensity> void sobel(uint16_t *destination, int32_t width, int32_t height, bool radial, Intensity I)
{
    const int32_t hx = width / 2, hy = height / 2;
    const double shorter = std::min(width, height);
    parallelBlocks(height, 0, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int32_t y = int32_t(rowBegin); y < int32_t(rowEnd); ++y) {
            uint16_t *out = destination + int64_t(y) * width;
            // Border pixels lack some of their eight neighbours, so they are zeroed and the
            // callback is never asked for a position outside the image.
            if (y == 0 || y == height - 1) {
                std::fill(out, out + width, uint16_t(0));
                continue;
            }
            out[0] = 0;
            out[width - 1] = 0;
            for (int32_t x = 1; x < width - 1; ++x) {
                const double a = I(x - 1, y - 1), b = I(x, y - 1), c = I(x + 1, y - 1);
                const double d = I(x - 1, y), f = I(x + 1, y);
                const double g = I(x - 1, y + 1), h = I(x, y + 1), k = I(x + 1, y + 1);
                const double gx = -a + c - 2 * d + 2 * f - g + k;
                const double gy = -a - 2 * b - c + g + 2 * h + k;
                double m = std::sqrt(gx * gx + gy * gy);
                // In a 600 x 400 image a pixel 100 from the centre gets (100 / 400)^3, about 0.016
                // of its gradient, while a corner keeps about 0.73.
                if (radial) {
                    const double dy = double(y - hy), dx = double(x - hx);
                    const double r = std::min(std::sqrt(dy * dy + dx * dx) / shorter, 1.0);
                    m = m * r * r * r;
                }
                // Clamped before scaling, since a strong edge exceeds 1 and would not fit 16 bits.
                out[x] = uint16_t(std::min(m, 1.0) * 65535);
            }
        }
    });
}

} // namespace

void sobelMagnitude(const uint16_t *source, uint16_t *destination, int32_t width, int32_t height, bool radial)
{
    if (!source || !destination || width <= 0 || height <= 0)
        return;
    if (width < 3 || height < 3) {
        std::fill(destination, destination + int64_t(width) * height, uint16_t(0));
        return;
    }
    sobel(destination, width, height, radial, [&](int32_t x, int32_t y) {
        const uint16_t *p = source + (int64_t(y) * width + x) * 3;
        // Three full samples add up to 196605, which this factor scales to about 1.0.
        return double(uint32_t(p[0]) + p[1] + p[2]) * 5.08634063223214e-6;
    });
}

void sobelMagnitude16(const uint16_t *source, uint16_t *destination, int32_t width, int32_t height)
{
    if (!source || !destination || width <= 0 || height <= 0)
        return;
    if (width < 3 || height < 3) {
        std::fill(destination, destination + int64_t(width) * height, uint16_t(0));
        return;
    }
    // The gain makes faint edges saturate: a vertical step of 512 becomes 0.25, and the kernel
    // weights 1 + 2 + 1 bring it to full scale.
    sobel(destination, width, height, false,
          [&](int32_t x, int32_t y) { return double(uint32_t(source[int64_t(y) * width + x]) << 5) / 65535.0; });
}
