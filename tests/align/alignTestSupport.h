#pragma once

#include "engine/align/alignTypes.h"
#include "engine/image/pyramid.h"

#include <QString>
#include <cstdint>
#include <vector>

/// An 8-bit gray image, rows contiguous.
struct grayImage_t {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

/// A real photo as 8-bit gray; empty when the file is missing or unreadable.
grayImage_t loadGraySample(const QString &relative);

/// The width x height window of source whose top-left pixel is (left, top).
grayImage_t cropGray(const grayImage_t &source, int left, int top, int width, int height);

/// A window of source warped so that output pixel q shows source point inverse(q) + (left, top),
/// bilinear; a plain textbook resampling independent of the program's warp.
grayImage_t warpGray(const grayImage_t &source, int left, int top, int width, int height,
                     const alignTransform_t &inverse);

/// An 8-bit one-channel alignment pyramid of the image with the given level count; lower levels
/// rebuilt and zero pixels raised to 1, as the preparation leaves them. The caller releases it.
pyramid alignPyramid(const grayImage_t &image, int levels);

/// Halvings of the smaller side while it exceeds 64, as the alignment pass counts its levels.
int alignLevelCount(int width, int height);

/// Textbook FAST-9 on a whole row-major image: for each start of the 16-pixel circle, are the next
/// nine (wrapping) all brighter than c + t or all darker than c - t.
bool textbookFast9(const uint8_t *image, int stride, int x, int y, int t);

/// The transform with the photo point of a base point.
void mapPoint(const alignTransform_t &t, double x, double y, double *px, double *py);

/// The inverse of a transform (3 x 3 adjugate, normalised).
alignTransform_t invertTransform(const alignTransform_t &t);
