/*
 * Loads gray photos and cuts plain or warped windows from them, and gives simple reference
 * versions of the corner test, the level count and the transform arithmetic. A loaded image passes
 * through cropGray or warpGray and can then be turned into a pyramid. warpGray walks the output
 * pixels and asks mapPoint where each one comes from, so it needs an already inverted transform,
 * which invertTransform can supply.
 */
#include "tests/align/alignTestSupport.h"

#include "tests/support/testSupport.h"

#include <QImage>
#include <QRect>
#include <cmath>

grayImage_t loadGraySample(const QString &relative)
{
    grayImage_t out;
    QImage image(samplePath(relative));
    if (image.isNull())
        return out;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes: a
    // width of 5 takes 8 bytes there but 5 here.
    for (int y = 0; y < out.height; ++y) {
        const uchar *row = image.constScanLine(y);
        std::copy(row, row + out.width, out.pixels.begin() + std::ptrdiff_t(y) * out.width);
    }
    return out;
}

// The window must lie inside source: at() does not check its arguments, and a column past the
// right edge would read from the next row.
grayImage_t cropGray(const grayImage_t &source, int left, int top, int width, int height)
{
    grayImage_t out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.pixels[size_t(y) * size_t(width) + size_t(x)] = source.at(left + x, top + y);
    return out;
}

grayImage_t warpGray(const grayImage_t &source, int left, int top, int width, int height,
                     const alignTransform_t &inverse)
{
    grayImage_t out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sx, sy;
            mapPoint(inverse, x, y, &sx, &sy);
            sx += left;
            sy += top;
            // floor, not a plain cast: -0.5 must become -1 and fail the test below, while a cast
            // would give 0.
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            double value = 0;
            if (ix >= 0 && iy >= 0 && ix + 1 < source.width && iy + 1 < source.height) {
                const double fx = sx - ix, fy = sy - iy;
                value = (1 - fx) * (1 - fy) * source.at(ix, iy) + fx * (1 - fy) * source.at(ix + 1, iy) +
                        (1 - fx) * fy * source.at(ix, iy + 1) + fx * fy * source.at(ix + 1, iy + 1);
            }
            out.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::lround(value));
        }
    return out;
}

pyramid alignPyramid(const grayImage_t &image, int levels)
{
    pyramid p;
    p.init();
    if (!p.makePyramid(image.width, image.height, levels, 1, 1))
        return p;
    std::copy(image.pixels.begin(), image.pixels.end(), p.levels[0].ucData);
    // Needs level 0 filled first. Zeros are raised only afterwards, so the rebuild still sees the
    // pixels as given.
    p.updateLevels(0, false, -1, QRect());
    for (int L = 0; L < p.levelCnt; ++L) {
        uint8_t *d = p.levels[L].ucData;
        const int64_t n = int64_t(p.levels[L].width) * p.levels[L].height;
        for (int64_t i = 0; i < n; ++i)
            if (d[i] == 0)
                d[i] = 1;
    }
    return p;
}

int alignLevelCount(int width, int height)
{
    // A smaller side of 640 goes 320, 160, 80, 40 and gives 4; a side of 64 gives 0.
    int side = std::min(width, height);
    int k = 0;
    while (side > 64 && k < 16) {
        side /= 2;
        ++k;
    }
    return k;
}

bool textbookFast9(const uint8_t *image, int stride, int x, int y, int t)
{
    static const int cx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
    static const int cy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};
    const int c = image[y * stride + x];
    for (int start = 0; start < 16; ++start) {
        bool allBright = true, allDark = true;
        for (int k = 0; k < 9; ++k) {
            // Start 12 covers entries 12 to 15 and then 0 to 4.
            const int i = (start + k) % 16;
            const int v = image[(y + cy[i]) * stride + x + cx[i]];
            allBright = allBright && v > c + t;
            allDark = allDark && v < c - t;
        }
        if (allBright || allDark)
            return true;
    }
    return false;
}

void mapPoint(const alignTransform_t &t, double x, double y, double *px, double *py)
{
    const double w = t.g * x + t.h * y + 1.0;
    *px = (t.a * x + t.b * y + t.c) / w;
    *py = (t.d * x + t.e * y + t.f) / w;
}

alignTransform_t invertTransform(const alignTransform_t &t)
{
    const double a = t.a, b = t.b, c = t.c, d = t.d, e = t.e, f = t.f, g = t.g, h = t.h;
    // Row-major adjugate with the ninth coefficient taken as 1. Dividing by adj[8] = a * e - b * d
    // makes it 1 again, so that value must not be zero.
    const double adj[9] = {e - f * h,     c * h - b,     b * f - c * e, f * g - d,    a - c * g,
                           c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
    alignTransform_t r;
    r.a = adj[0] / adj[8];
    r.b = adj[1] / adj[8];
    r.c = adj[2] / adj[8];
    r.d = adj[3] / adj[8];
    r.e = adj[4] / adj[8];
    r.f = adj[5] / adj[8];
    r.g = adj[6] / adj[8];
    r.h = adj[7] / adj[8];
    return r;
}
