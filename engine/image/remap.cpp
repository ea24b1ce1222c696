/*
 * Resamples pixel buffers in two ways: doubling a region of a smaller image, and rotating,
 * mirroring, shifting, cropping or warping a whole one. Both walk the output pixels and compute
 * where each comes from, so the work splits into independent blocks. A remap reads image, writes
 * into scratch and copies the result back over image, packed in rows of outW; the caller supplies
 * both buffers and tracks the new size itself.
 */
#include "engine/image/remap.h"

#include "engine/image/parallelPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{

// Interpolated values are weighted means of stored samples, so they stay within T's range. Integer
// results lose their fraction: 10 and 13 averaged give 11, -3 and 0 give -1.
template <class T> T storeSample(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else
        return static_cast<T>(static_cast<int32_t>(v)); // truncation toward zero
}

// On each axis, even destination coordinates take a source pixel as it is and odd ones average it
// with the next. With sw 4, x 5 gives c0 2 and wx 0.5, the mean of columns 2 and 3. The rectangle
// is in destination pixels and must lie inside dst.
template <class T>
void upscaleRegion(const T *src, T *dst, int32_t sw, int32_t sh, int32_t dw, int32_t channels, QRect rect)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || channels <= 0 || !rect.isValid())
        return;
    const int64_t rw = rect.width();
    // One flat index covers the rectangle, so a block may start in mid-row: with left 10 and width
    // 4, index 6 is x 12 in the second row.
    const int64_t count = rw * rect.height();
    parallelBlocks(count, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const int32_t y = rect.top() + int32_t(i / rw);
            const int32_t x = rect.left() + int32_t(i % rw);
            int32_t r0 = y / 2;
            double wy = 0;
            // The last row has no successor and is repeated. The clamp also serves odd sizes: a
            // height of 9 halves to 4, and y 8 gives r0 4, pulled back to row 3.
            if (r0 < sh - 1)
                wy = (y & 1) ? 0.5 : 0.0;
            else
                r0 = sh - 1;
            const int32_t r1 = r0 + 1 < sh ? r0 + 1 : r0;
            int32_t c0 = x / 2;
            double wx = 0;
            if (c0 < sw - 1)
                wx = (x & 1) ? 0.5 : 0.0;
            else
                c0 = sw - 1;
            const int32_t c1 = c0 + 1 < sw ? c0 + 1 : c0;
            const T *a = src + (int64_t(r0) * sw + c0) * channels;
            const T *b = src + (int64_t(r0) * sw + c1) * channels;
            const T *d = src + (int64_t(r1) * sw + c0) * channels;
            const T *e = src + (int64_t(r1) * sw + c1) * channels;
            T *out = dst + (int64_t(y) * dw + x) * channels;
            for (int32_t c = 0; c < channels; ++c) {
                const double top = a[c] - a[c] * wx + wx * b[c];
                const double bottom = d[c] - d[c] * wx + wx * e[c];
                out[c] = storeSample<T>(top - top * wy + wy * bottom);
            }
        }
    });
}

// Truncates toward zero; positions beyond the 32-bit range (and NaN) count as negative.
int32_t truncToInt(double v)
{
    // Casting a double outside the int32_t range is undefined behaviour, so such values are caught
    // first. The test is negated because comparisons with NaN are false.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Geometry of mode 6, fixed for one call.
struct geometry_t {
    double cx, cy, m;
    double dX, dY, kX, kY, scale, pX, pY, sinA, cosA;
    geometry_t(int32_t srcW, int32_t srcH, const transformParams_t &p, double s, double c)
    {
        cx = std::trunc(srcW * p.centerX); // an integer centre; trunc keeps odd values defined
        cy = std::trunc(srcH * p.centerY);
        // With a shorter side of 101, m is 0.02, so a point 50 pixels from the centre has radius
        // 1.
        m = 2.0 / (std::min(srcW, srcH) - 1);
        dX = p.distortionX;
        dY = p.distortionY;
        kX = p.distortionFactorX;
        kY = p.distortionFactorY;
        scale = p.scale;
        pX = p.perspectiveX;
        pY = p.perspectiveY;
        sinA = s;
        cosA = c;
    }
    // At k 0 the power formula reduces to s, so the shortcut only spares pow. The curve passes
    // through s 0.04 for every k, as 25 * 0.04 is 1; s 1 with k 1 gives 25.
    static double term(double s, double k) { return k == 0 ? s : 0.04 * std::pow(25.0 * s, k + 1.0); }
    // Takes an output pixel to the source position it samples: distortion and scale about the
    // centre, then rotation, then perspective, each working on the previous result.
    void map(int32_t x, int32_t y, int32_t offsetX, int32_t offsetY, double &sx, double &sy) const
    {
        const double dx = double(x) + offsetX - cx;
        const double dy = double(y) + offsetY - cy;
        const double s = (dx * dx + dy * dy) * (m * m);
        const double tX = dX != 0 ? term(s, kX) : 0.0;
        const double tY = dY != 0 ? term(s, kY) : 0.0;
        // The distortion factor is 1 where tX is 1. With dX 0.1 and tX 0.25 it is 0.9 + 0.025 =
        // 0.925, sampling nearer the centre. A larger scale samples farther out, so the picture
        // shrinks.
        const double X = (1.0 - dX + dX * tX) * scale * dx;
        const double Y = (1.0 - dY + dY * tY) * scale * dy;
        const double xr = cosA * X - sinA * Y;
        const double yr = cosA * Y + sinA * X;
        // Each axis is stretched in proportion to the other, using the values from before this
        // step: m 0.02, yr 50 and pX 0.1 give a factor of 1.1.
        sx = cx + xr * (1.0 + yr * m * pX);
        sy = cy + yr * (1.0 + xr * m * pY);
    }
};

// Remaps into out (stride outW, outChannels samples per pixel, of which channels are written,
// from source sample srcChannel0 on, source pixels of srcStride samples).
template <class T>
void remapInto(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
               double sinAngle, double cosAngle, const transformParams_t *params, const T *image, int32_t srcStride,
               int32_t srcChannel0, int32_t channels, T *out)
{
    if (outW <= 0 || outH <= 0)
        return;
    const transformParams_t neutral;
    const geometry_t g(srcW, srcH, params ? *params : neutral, sinAngle, cosAngle);
    // Rows always in parallel: a remap touches whole images.
    parallelBlocks(outH, 0, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int32_t y = int32_t(rowBegin); y < int32_t(rowEnd); ++y) {
            T *line = out + int64_t(y) * outW * channels;
            for (int32_t x = 0; x < outW; ++x) {
                T *o = line + int64_t(x) * channels;
                // Source rows are taken to be as long as output rows unless a case changes it:
                // quarter turns swap the sides, so they are outH long, and a crop reads rows of
                // srcW.
                int64_t sx = 0, sy = 0, stride = outW;
                switch (mode) {
                case transformRotateLeft:
                    // For a source 3 wide and 2 high, outH is 3, and output pixel (0, 0) reads
                    // source (2, 0), the top-right corner.
                    sx = outH - 1 - y;
                    sy = x;
                    stride = outH;
                    break;
                case transformRotate180:
                    sx = outW - 1 - x;
                    sy = outH - 1 - y;
                    break;
                case transformRotateRight:
                    sx = y;
                    sy = outW - 1 - x;
                    stride = outH;
                    break;
                case transformMirror:
                    sx = outW - 1 - x;
                    sy = y;
                    break;
                case transformFlip:
                    sx = x;
                    sy = outH - 1 - y;
                    break;
                case transformCrop:
                    // No bounds test follows: offsets plus output size have to stay within the
                    // source.
                    sx = int64_t(x) + offsetX;
                    sy = int64_t(y) + offsetY;
                    stride = srcW;
                    break;
                case transformShift:
                    sx = int64_t(x) + offsetX;
                    sy = int64_t(y) + offsetY;
                    // With offsetX 5 and outW 100, content moves left and columns 95 to 99 have no
                    // source. Scratch is copied back whole, so its earlier content shows there.
                    if (sx < 0 || sy < 0 || sx >= outW || sy >= outH)
                        continue; // no source: the output pixel keeps what scratch held
                    break;
                case transformCropGeometry: {
                    double fxs, fys;
                    g.map(x, y, offsetX, offsetY, fxs, fys);
                    const int32_t ix = truncToInt(fxs), iy = truncToInt(fys);
                    // Interpolation also needs the pixels to the right and below, so the last
                    // column and row cannot be a base: with srcW 100, ix goes up to 98.
                    if (ix < 0 || iy < 0 || ix >= srcW - 1 || iy >= srcH - 1) {
                        for (int32_t c = 0; c < channels; ++c)
                            o[c] = 0;
                        continue;
                    }
                    const double fx = fxs - std::floor(fxs), fy = fys - std::floor(fys);
                    const T *s00 = image + (int64_t(iy) * srcW + ix) * srcStride + srcChannel0;
                    const T *s10 = s00 + srcStride;
                    const T *s01 = s00 + int64_t(srcW) * srcStride;
                    const T *s11 = s01 + srcStride;
                    // The four weights sum to 1: fx 0.25 and fy 0.5 give 0.375, 0.125, 0.375 and
                    // 0.125.
                    for (int32_t c = 0; c < channels; ++c)
                        o[c] = storeSample<T>(s00[c] * (1 - fx) * (1 - fy) + s10[c] * fx * (1 - fy) +
                                              s01[c] * (1 - fx) * fy + s11[c] * fx * fy);
                    continue;
                }
                default:
                    continue;
                }
                const T *s = image + (sy * stride + sx) * srcStride + srcChannel0;
                for (int32_t c = 0; c < channels; ++c)
                    o[c] = s[c];
            }
        }
    });
}

// Writing straight into image would destroy pixels still to be read, hence the detour through
// scratch. Both buffers need room for outW * outH * C samples.
template <class T, int C>
void remapInterleaved(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX,
                      int32_t offsetY, double sinAngle, double cosAngle, const transformParams_t *params, T *image,
                      T *scratch)
{
    if (!image || !scratch || outW <= 0 || outH <= 0)
        return;
    remapInto<T>(mode, outW, outH, srcW, srcH, offsetX, offsetY, sinAngle, cosAngle, params, image, C, 0, C, scratch);
    const int64_t samples = int64_t(outW) * outH * C;
    parallelBlocks(samples, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        std::memcpy(image + begin, scratch + begin, size_t(end - begin) * sizeof(T));
    });
}

} // namespace

void upscaleRegion2x_u8(const uint8_t *src, uint8_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                        int32_t channels, QRect rect)
{
    upscaleRegion(src, dst, srcWidth, srcHeight, dstWidth, channels, rect);
}
void upscaleRegion2x_u16(const uint16_t *src, uint16_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect)
{
    upscaleRegion(src, dst, srcWidth, srcHeight, dstWidth, channels, rect);
}
void upscaleRegion2x_s16(const int16_t *src, int16_t *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect)
{
    upscaleRegion(src, dst, srcWidth, srcHeight, dstWidth, channels, rect);
}
void upscaleRegion2x_f32(const float *src, float *dst, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                         int32_t channels, QRect rect)
{
    upscaleRegion(src, dst, srcWidth, srcHeight, dstWidth, channels, rect);
}

void remapGray16(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                 double sinAngle, double cosAngle, const transformParams_t *params, uint16_t *image, uint16_t *scratch)
{
    remapInterleaved<uint16_t, 1>(mode, outW, outH, srcW, srcH, offsetX, offsetY, sinAngle, cosAngle, params, image,
                                  scratch);
}

void remapRgb16(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                double sinAngle, double cosAngle, const transformParams_t *params, uint16_t *image, uint16_t *scratch)
{
    remapInterleaved<uint16_t, 3>(mode, outW, outH, srcW, srcH, offsetX, offsetY, sinAngle, cosAngle, params, image,
                                  scratch);
}

void remapGray8(int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH, int32_t offsetX, int32_t offsetY,
                double sinAngle, double cosAngle, const transformParams_t *params, uint8_t *image, uint8_t *scratch)
{
    remapInterleaved<uint8_t, 1>(mode, outW, outH, srcW, srcH, offsetX, offsetY, sinAngle, cosAngle, params, image,
                                 scratch);
}

// Remaps one of three interleaved channels per call, so scratch needs just outW * outH floats. The
// copy back touches this channel's samples only; the others keep their old layout and stay
// readable for their own calls, which need the same geometry arguments.
void remapRgbFloat(int32_t channel, int32_t mode, int32_t outW, int32_t outH, int32_t srcW, int32_t srcH,
                   int32_t offsetX, int32_t offsetY, double sinAngle, double cosAngle, const transformParams_t *params,
                   float *image, float *scratch)
{
    if (!image || !scratch || outW <= 0 || outH <= 0 || channel < 0 || channel > 2)
        return;
    remapInto<float>(mode, outW, outH, srcW, srcH, offsetX, offsetY, sinAngle, cosAngle, params, image, 3, channel, 1,
                     scratch);
    const int64_t n = int64_t(outW) * outH;
    parallelBlocks(n, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            image[i * 3 + channel] = scratch[i];
    });
}
