/*
 * Loads the user's logo, sizes and places it according to the settings, and blends it into a
 * 16-bit RGB image. prepareUserLogo drives the sequence: readUserLogo accepts and decodes the
 * file, userLogoSize and userLogoPosition turn settings into pixels, and blendUserLogo writes the
 * result into the caller's buffer. The position is computed from the logo's size after scaling, so
 * scaling has to come first.
 */
#include "engine/image/userLogo.h"

#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

QSize userLogoSize(int sizeMode, double fixedScale, int width, int height, int logoWidth, int logoHeight)
{
    if (sizeMode == 1) {
        // The tighter side decides: a 2400 x 800 logo on a 6000 x 4000 image gets min(0.5, 1.0) =
        // 0.5 and becomes 1200 x 400.
        const double s = std::clamp(std::min(width * 0.2 / logoWidth, height * 0.2 / logoHeight), 0.01, 1.0);
        return QSize(int(logoWidth * s), int(logoHeight * s));
    }
    if (sizeMode == 2) {
        // The 0.001 keeps the divisor above zero and, with the truncating casts, can cost a pixel:
        // 10 percent of a 6000 pixel side turns a 1000 x 500 logo into 599 x 299.
        const double f = fixedScale * 0.01 * std::max(width, height) / (std::max(logoWidth, logoHeight) + 0.001);
        return QSize(int(logoWidth * f), int(logoHeight * f));
    }
    return QSize(logoWidth, logoHeight);
}

QPoint userLogoPosition(int location, int width, int height, int logoWidth, int logoHeight, int margin)
{
    // The margin acts only on the outer positions, not on the centred ones. A logo larger than the
    // image can give negative coordinates, which blendUserLogo clips.
    const int left = margin, centreX = (width - logoWidth) / 2, right = width - margin - logoWidth;
    const int top = margin, centreY = (height - logoHeight) / 2, bottom = height - margin - logoHeight;
    switch (location) {
    case 0:
        return QPoint(left, top);
    case 1:
        return QPoint(centreX, top);
    case 2:
        return QPoint(right, top);
    case 3:
        return QPoint(left, centreY);
    case 4:
        return QPoint(centreX, centreY);
    case 5:
        return QPoint(right, centreY);
    case 6:
        return QPoint(left, bottom);
    case 7:
        return QPoint(centreX, bottom);
    default:
        return QPoint(right, bottom);
    }
}

void blendUserLogo(uint16_t *buffer, int width, int height, const QImage &logo, QPoint position)
{
    if (!buffer || logo.isNull())
        return;
    // The loop reads each pixel as 32-bit colour with alpha not yet multiplied in, so any other
    // format is converted first.
    const QImage argb = logo.format() == QImage::Format_ARGB32 ? logo : logo.convertToFormat(QImage::Format_ARGB32);
    // Clips the logo to the image: at x = -10 blending starts at image column 0 with logo column
    // 10.
    const int x0 = std::max(0, position.x()), x1 = std::min(width, position.x() + argb.width());
    const int y0 = std::max(0, position.y()), y1 = std::min(height, position.y() + argb.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    parallelBlocks(y1 - y0, 64, [&](int64_t begin, int64_t end) {
        for (int64_t y = y0 + begin; y < y0 + end; ++y) {
            const QRgb *source = reinterpret_cast<const QRgb *>(argb.constScanLine(int(y - position.y())));
            uint16_t *row = buffer + size_t(y) * size_t(width) * 3;
            for (int x = x0; x < x1; ++x) {
                const QRgb p = source[x - position.x()];
                const int a = qAlpha(p);
                const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
                uint16_t *d = row + size_t(x) * 3;
                for (int k = 0; k < 3; ++k) {
                    // Both terms are exact for a of 0 and 255: the buffer stays, or becomes c x 257.
                    const double v = d[k] * double(255 - a) / 255.0 + double(c[k] * a * 257) / 255.0;
                    // Half-transparent example: d = 10000, c = 200, a = 128 gives 4980.39 +
                    // 25800.78, stored as 30781.
                    d[k] = uint16_t(std::min(65535.0, v));
                }
            }
        }
    });
}

bool readUserLogo(const QString &path, QImage *image)
{
    QByteArray bytes;
    if (!readRegularFile(path, maxUserLogoBytes, bytes))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return false;
    const QImage::Format format = reader.imageFormat();
    const auto logoFormat = [](QImage::Format f) { return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32; };
    // Some readers only know the format once the image is decoded.
    if (format != QImage::Format_Invalid && !logoFormat(format))
        return false;
    // A check without an output image can stop here, since the format is already known to be
    // accepted.
    if (!image && format != QImage::Format_Invalid)
        return true;
    const QImage decoded = reader.read();
    // The format is tested again because it may have been unknown before decoding.
    if (decoded.isNull() || !logoFormat(decoded.format()))
        return false;
    if (image)
        *image = decoded;
    return true;
}

bool processingProject::prepareUserLogo(uint16_t *buffer, int width, int height, int location)
{
    if (!settingsStore || !buffer || width < 1 || height < 1)
        return false;
    const userLogoSettings_t &settings = settingsStore->userLogo;
    QImage logo;
    if (!readUserLogo(settings.path, &logo) || logo.width() < 1 || logo.height() < 1)
        return false;
    if (settings.size == 1 || settings.size == 2) {
        const QSize size = userLogoSize(settings.size, settings.fixedScale, width, height, logo.width(), logo.height());
        // A tiny logo can shrink to zero pixels on a side; that counts as success with the buffer
        // untouched.
        if (size.isEmpty())
            return true;
        // The size already carries the logo's proportions, apart from truncation, so it is applied
        // exactly.
        logo = logo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QPoint position = userLogoPosition(location, width, height, logo.width(), logo.height(), settings.margin);
    blendUserLogo(buffer, width, height, logo, position);
    return true;
}
