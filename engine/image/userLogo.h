#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>

// The user logo that the result saver lays over the full-size 16-bit result.

/// Size of the logo (lw x lh) on an image of width x height: sizeMode 1 fits it into a fifth of the
/// image (never enlarged, at least 1 %), 2 makes its longer side fixedScale percent of the image's
/// longer side, 0 (and any other value) keeps it. Casts truncate.
QSize userLogoSize(int sizeMode, double fixedScale, int width, int height, int logoWidth, int logoHeight);

/// Top-left corner of the logo for location 0..8 (top left, top centre, top right, centre left,
/// centre, centre right, bottom left, bottom centre, anything else bottom right) with margin m.
QPoint userLogoPosition(int location, int width, int height, int logoWidth, int logoHeight, int margin);

/// Blends an ARGB logo (non-premultiplied 8-bit) onto a 16-bit RGB buffer with its top-left corner at
/// position: dst = trunc(dst x (1 - a / 255) + c x a x 257 / 255). Only the part inside the image is
/// blended.
void blendUserLogo(uint16_t *buffer, int width, int height, const QImage &logo, QPoint position);

/// Largest logo file that is read, bytes.
constexpr qint64 maxUserLogoBytes = 64 * 1024 * 1024;

/// Reads the user logo at path: a regular file of at most maxUserLogoBytes holding a 32-bit RGB or
/// ARGB image. With image null it only checks, decoding only when the format is not known before.
/// False for anything else (nothing is opened that could block: FIFOs and devices are refused).
bool readUserLogo(const QString &path, QImage *image);
