/*
 * Edits 8-bit layer masks, where 0 is empty and 255 full, by brush strokes, bucket fills and
 * gradients, and builds the matching cursors and style icons. The free functions do the pixel work
 * on raw buffers and share maskColourWeight, which limits an edit to pixels resembling a sampled
 * colour. layerMaskPainter holds the current brush, its strength and two stamps, and picks the
 * buffers of the project's current layer for fills and gradients. A style change goes through
 * setStyle, which renews stamps and cursors together; a zoom change needs only rebuildStamps.
 */
#include "engine/view/maskPaint.h"

#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/view/healingPaint.h"
#include "engine/view/screenCaches.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

// Gives 32 styles in the order 4 * k + c: four sizes for each of eight tips, round for k below 4
// and square from there on. Hardness falls from 0.8 to 0.2 while softness rises from 0.06 to 0.24.
// Index 2 is thus the round, hardest tip of size 22 at ratio 1. setStyle and makeBrushStyleIcon
// take these indices, so reordering changes what they select.
std::vector<brushStyle_t> maskBrushStyles(double pixelRatio)
{
    static const int sizes[4] = {56, 40, 22, 8};
    std::vector<brushStyle_t> styles;
    for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 4; ++c) {
            brushStyle_t s;
            s.size = int32_t(sizes[c] * pixelRatio);
            s.hardness = 0.8 - 0.2 * (k % 4);
            s.softness = 0.06 * (k % 4 + 1);
            s.squareShape = k >= 4;
            styles.push_back(s);
        }
    }
    return styles;
}

// Slider 10 gives 1.0, 9 gives 0.5 and 0 about 0.048. Values above 10 would raise a negative base
// to a fractional power and give NaN.
double maskStrengthForSlider(int value)
{
    return 1.0 / (1.0 + std::pow(double(10 - value), 1.3));
}

// A higher slider value means a lower exponent and so a more tolerant match: 0 gives 19, 4 gives
// 7, 8 gives 2 and 10 gives 0. At exponent 0 each pixel above the threshold of maskColourWeight
// has full weight. The value must not be negative because of the square root.
int32_t similarityExponentForSlider(int value)
{
    return int32_t(19.0 - 6.0 * std::sqrt(double(value)));
}

// Compares square roots of the channels and of the mean, and lets the worst of the four
// similarities decide. An exact match leaves m = 0.7, which the factor 1 / 0.7 scales to weight 1.
// If one channel's roots differ by 0.35 and the rest by less, m is 0.35 and exponent 2 gives 0.25.
double maskColourWeight(const rgblDouble_t &sample, float pr, float pg, float pb, int32_t exponent)
{
    const double t = std::sqrt((sample.r + sample.g + sample.b) / 3.0);
    const double sr = 1.0 - std::fabs(std::sqrt(sample.r) - std::sqrt(double(pr)));
    const double sg = 1.0 - std::fabs(std::sqrt(sample.g) - std::sqrt(double(pg)));
    const double sb = 1.0 - std::fabs(std::sqrt(sample.b) - std::sqrt(double(pb)));
    const float mean = (pr + pg + pb) / 3.0f;
    const double sL = 1.0 - std::fabs(t - std::sqrt(double(mean)));
    const double m = std::min({sL, sr, sg, sb}) - 0.3;
    // Below the threshold the colours do not match; an even exponent would turn the negative
    // distance into a positive weight.
    if (!(m > 0.0))
        return 0.0;
    // 2.0408 is 1 / 0.7 squared, so this branch gives the same result as pow without calling it.
    const double w = exponent == 2 ? m * m * 2.0408163265306123 : std::pow(m * 1.4285714285714286, exponent);
    return std::clamp(w, 0.0, 1.0);
}

// Stamps the dabs of one segment into the mask, each dab working on the result of the one before.
// With rgb the stamp is also weighted by likeness to sample; with a null rgb it is applied as it
// is. Each pass covers a share of what is left: stamp value 255 at strength 0.5 takes a linear
// brush from 0 to 127, then to 190.
void paintMaskSegment(uint8_t *mask, const float *rgb, int32_t width, int32_t height, QPoint previous, QPoint current,
                      const brushStamp_t &stamp, double strength, const rgblDouble_t &sample, bool erase,
                      int32_t exponent)
{
    // The stamp must be exactly 2 * radius + 1 wide, since rows and columns are addressed from its
    // centre. The negated comparison also turns away a NaN strength.
    if (!mask || !stamp.data || width <= 0 || height <= 0 || stamp.width <= 0 || !(strength > 0.0) ||
        stamp.width != 2 * stamp.radius + 1)
        return;
    const int32_t r = stamp.radius, w = stamp.width;
    std::vector<QPoint> dabs;
    for (const QPoint &d : segmentDabs(previous, current, std::max(1, r / 6)))
        if (d.x() + r >= 0 && d.x() - r < width && d.y() + r >= 0 && d.y() - r < height)
            dabs.push_back(d);
    if (dabs.empty())
        return;
    // The box around all dabs, clipped to the mask, with exclusive maxima. Dabs wholly outside
    // were dropped above, so it cannot be empty, and minX is the base of the weight cache's index.
    int32_t minX = width, maxX = 0, minY = height, maxY = 0;
    for (const QPoint &d : dabs) {
        minX = std::min(minX, std::max(0, d.x() - r));
        maxX = std::max(maxX, std::min(width, d.x() + r + 1));
        minY = std::min(minY, std::max(0, d.y() - r));
        maxY = std::max(maxY, std::min(height, d.y() + r + 1));
    }
    // Tables by byte value: the stamp's contribution, and the share of it that a mask value still
    // lets through. Softness 0.06 and 0.12 use the linear falloff. 0.18 and 0.24 use the square
    // root, which slows the build-up: at mask value 64 about half gets through instead of three
    // quarters.
    double strengthTab[256], alphaTab[256];
    const bool linear = stamp.softness <= 0.16000000000000003;
    for (int i = 0; i < 256; ++i) {
        strengthTab[i] = std::trunc(i * strength);
        alphaTab[i] = linear ? 1.0 - i / 255.0 : 1.0 - std::sqrt(i / 255.0);
    }
    const int64_t rows = maxY - minY, cols = maxX - minX;
    // Works row by row with the dabs inside, so a pixel belongs to one band and sees the dabs in
    // stroke order. The result therefore does not depend on how the rows are split, and no two
    // bands write the same pixel.
    const auto body = [&](int64_t begin, int64_t end) {
        std::vector<double> weightCache;
        std::vector<uint8_t> cached;
        if (rgb) {
            weightCache.assign(size_t(cols), 0.0);
            cached.assign(size_t(cols), 0);
        }
        for (int64_t y = minY + begin; y < minY + end; ++y) {
            // The cache holds one row of weights. Dabs lie a fraction of a radius apart and
            // overlap heavily, so a pixel's weight is computed at most once per row instead of
            // once per dab.
            if (rgb)
                std::fill(cached.begin(), cached.end(), 0);
            for (const QPoint &d : dabs) {
                if (y < d.y() - r || y > d.y() + r)
                    continue;
                const uint8_t *stampRow = stamp.data + (y - d.y() + r) * w;
                const int32_t x1 = std::max(0, d.x() - r), x2 = std::min(width - 1, d.x() + r);
                uint8_t *maskRow = mask + y * width;
                for (int32_t x = x1; x <= x2; ++x) {
                    const int J = stampRow[x - d.x() + r];
                    double K = strengthTab[J];
                    // The weight is at most 1, so an unweighted contribution of 0 stays 0 and the
                    // colour comparison can be skipped.
                    if (K == 0.0)
                        continue;
                    const int M = maskRow[x];
                    if ((erase && M == 0) || (!erase && M == 255))
                        continue;
                    if (rgb) {
                        const size_t c = size_t(x - minX);
                        if (!cached[c]) {
                            const float *px = rgb + (y * width + x) * 3;
                            weightCache[c] = maskColourWeight(sample, px[0], px[1], px[2], exponent);
                            cached[c] = 1;
                        }
                        K = std::trunc(J * weightCache[c] * strength);
                    }
                    // Truncation works differently in the two directions: with K = 1 and a linear
                    // brush, a mask value of 200 stays 200 when painting but drops to 199 when
                    // erasing.
                    if (erase)
                        maskRow[x] = uint8_t(std::max(0.0, std::trunc(M - K * (1.0 - alphaTab[M]))));
                    else
                        maskRow[x] = uint8_t(std::min(255.0, std::trunc(K * alphaTab[M] + M)));
                }
            }
        }
    };
    // Estimates the stamp pixels visited. The limit is lower with colour weighting, as each pixel
    // costs more: a 21-pixel stamp goes parallel from 19 dabs with rgb and from 149 without.
    const int64_t work = int64_t(dabs.size()) * std::min(height, w) * std::min(width, w);
    if (work >= (rgb ? 8192 : 65536))
        parallelBlocks(rows, 0, body);
    else
        body(0, rows);
}

// A plain fill sets the whole mask and ignores sample, rgb and exponent. A weighted fill needs rgb
// and otherwise leaves the mask alone. Filling raises a pixel to its weight and never lowers it,
// so repeating it changes nothing, while each erase subtracts again: with u = 127 a value of 200
// stays 200 or falls to 73.
void fillMask(uint8_t *mask, const float *rgb, int32_t width, int32_t height, const rgblDouble_t &sample, bool erase,
              bool plain, int32_t exponent)
{
    if (!mask || width < 1 || height < 1)
        return;
    const int64_t n = int64_t(width) * height;
    if (plain) {
        std::fill(mask, mask + n, erase ? uint8_t(0) : uint8_t(255));
        return;
    }
    if (!rgb)
        return;
    parallelBlocks(n, 65536, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const int M = mask[i];
            if ((erase && M == 0) || (!erase && M == 255))
                continue;
            const int u = int(255.0 * maskColourWeight(sample, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], exponent));
            if (erase)
                mask[i] = uint8_t(std::max(0, M - u));
            else if (M < u)
                mask[i] = uint8_t(u);
        }
    });
}

// Keeps the derived points on the line from start to end. Handle 5 (radial only) reads innerRatio
// back from innerPoint and handle 3 reads position back from midpoint; then both points are
// recomputed, which snaps a dragged point onto the line. With start (0, 0), end (100, 0) and ratio
// 0.5, a midpoint dragged to (80, 10) gives position 0.4 and returns to (80, 0).
void updateGradientGeometry(maskGradient_t &gr, bool radial)
{
    const QPointF a = gr.end - gr.start;
    const double d = QPointF::dotProduct(a, a);
    double g = gr.innerRatio, e = d, f = 1.0;
    if (radial) {
        if (gr.handle == 5 && d > 0.0) {
            g = std::clamp(QPointF::dotProduct(a, gr.innerPoint - gr.start) / d, 0.05, 0.95);
            gr.innerRatio = g;
        }
        // The radial ramp covers only the part between innerPoint and end, so position is a
        // fraction of that part. The ratio has to be settled first for this reason.
        e = d * (1.0 - g);
        f = 1.0 - g;
    }
    if (gr.handle == 3 && d > 0.0 && e > 0.0)
        gr.position = std::clamp(QPointF::dotProduct(a, gr.end - gr.midpoint) / e, 0.1, 0.9);
    gr.midpoint = gr.end - f * gr.position * a;
    if (radial)
        gr.innerPoint = gr.start + g * a;
}

// Adds a ramp from 0 at B to full at A to source, saturating at 255. The radial form is centred on
// A, reaches 0 at the distance of B and is full within innerRatio of that distance. destination
// may be source itself, as each pixel reads only its own value, but then a second call adds the
// ramp again.
void drawGradientValues(uint8_t *destination, const uint8_t *source, const float *rgb, int32_t width, int32_t height,
                        double originX, double originY, QPointF B, QPointF A, double position,
                        const rgblDouble_t &sample, bool radial, bool inversed, double innerRatio, bool intelligent,
                        int32_t exponent)
{
    if (!destination || !source || width <= 0 || height <= 0 || (intelligent && !rgb))
        return;
    const double dx = A.x() - B.x(), dy = A.y() - B.y(), L2 = dx * dx + dy * dy;
    const double invLen = L2 > 0.0 ? 1.0 / std::sqrt(L2) : 0.0;
    const double kg = 1.0 / (1.0 - std::clamp(innerRatio, 0.05, 0.95));
    const double ux = L2 > 0.0 ? dx / L2 : 0.0, uy = L2 > 0.0 ? dy / L2 : 0.0;
    // position is where the ramp reaches one half. Inverting mirrors o, so p is mirrored too and
    // the halfway point stays in place. At exactly 0 or 1 the curve below would degenerate to a
    // constant, hence the replacement values.
    double p = inversed ? 1.0 - position : position;
    if (p <= 0.0)
        p = 0.01;
    else if (p >= 1.0)
        p = 0.99;
    const int64_t pixels = int64_t(width) * height;
    const auto body = [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const double py = originY + double(y);
            for (int32_t x = 0; x < width; ++x) {
                const int64_t i = y * width + x;
                const int S = source[i];
                // A full pixel cannot rise further, but it must still be written because
                // destination may be a different buffer.
                if (S == 255) {
                    destination[i] = 255;
                    continue;
                }
                const double px = originX + double(x);
                double o;
                if (radial)
                    o = L2 > 0.0 ? (1.0 - std::hypot(px - A.x(), py - A.y()) * invLen) * kg : 0.0;
                else
                    o = (px - B.x()) * ux + (py - B.y()) * uy;
                // When A and B coincide o stays 0; inverting it would fill the whole mask.
                if (inversed && L2 > 0.0)
                    o = 1.0 - o;
                double v;
                if (o <= 0.0) {
                    v = 0.0;
                } else if (o >= 1.0) {
                    v = 1.0;
                } else {
                    // Bends the ramp so that o = p gives s = 0.5, then smooths both ends. For p =
                    // 0.25 and o = 0.25, s is 0.1875 / 0.375 = 0.5 and v is 0.5, which lifts a
                    // source value of 100 to 227.
                    const double s = (1.0 - p) * o / ((1.0 - 2.0 * p) * o + p);
                    v = s * s * (3.0 - 2.0 * s);
                }
                if (intelligent && v > 0.0)
                    v *= maskColourWeight(sample, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], exponent);
                destination[i] = uint8_t(std::min(255.0, std::trunc(v * 255.0 + S)));
            }
        }
    };
    if (pixels >= 65536)
        parallelBlocks(height, 0, body);
    else
        body(0, height);
}

layerMaskPainter::layerMaskPainter(processingProject *project, double pixelRatio)
    : eraserPixmap(QStringLiteral(":/resources/eraserModifier.png")), renderRatio(pixelRatio > 0 ? pixelRatio : 1.0),
      styles(maskBrushStyles(pixelRatio)), project(project)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    deviceRatio = screen ? screen->devicePixelRatio() : 1.0;
    gradientCursor = makeGradientCursor(deviceRatio);
    // Comes last because it builds the cursors, which need styles, renderRatio and deviceRatio.
    setStyle(2, 1.0);
}

// brush.size is a radius in device pixels and z the ring's diameter in logical ones: size 22 at
// ratio 1 gives 44. The inner ring shows the hardness, about 35 across for a round tip of hardness
// 0.8. The hot spot is the middle of the (z + 8)-pixel picture.
QCursor layerMaskPainter::makeCursor(bool eraser) const
{
    const int32_t z = std::max(2, int32_t(2 * brush.size / renderRatio));
    const double h = brush.hardness;
    const double inner = brush.squareShape ? z - z * std::pow(1.0 - h, 1.3) : z * h;
    const QImage ring = brushRingImage(z, deviceRatio, inner, brush.squareShape, int(z / 10), 0.1 * z * h);
    if (eraser)
        return ringCursorWithBadge(ring, eraserPixmap, deviceRatio);
    const int c = int((z + 8) / 2.0);
    return QCursor(QPixmap::fromImage(ring), c, c);
}

QCursor layerMaskPainter::makeGradientCursor(double x)
{
    if (!(x > 0))
        x = 1.0;
    const int side = int(38 * x);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    {
        QPainter painter(&picture);
        // At x = 1 the bars cover pixels 2 to 8 and 14 to 20 around centre 11, leaving the target
        // pixel uncovered.
        const int centre = qRound(10 * x) + 1, length = qRound(8 * x) - 1, thick = std::max(1, qRound(2 * x) - 1);
        const int near = qRound(x) + 1, far = qRound(13 * x) + 1, across = centre - thick / 2;
        const QRect bars[4] = {QRect(near, across, length, thick), QRect(far, across, length, thick),
                               QRect(across, near, thick, length), QRect(across, far, thick, length)};
        // Source mode replaces pixels, so the white bars overwrite the dark outlines instead of
        // blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &bar : bars)
            painter.fillRect(bar.adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 230));
        for (const QRect &bar : bars)
            painter.fillRect(bar, QColor(255, 255, 255, 230));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QPixmap art(x <= 1 ? QStringLiteral(":/resources/cursors-new/gradient.png")
                                 : QStringLiteral(":/resources/cursors-new/gradient@2x.png"));
        if (!art.isNull()) {
            const int margin = x <= 1 ? 14 : 28;
            const QRect from(margin, margin, art.width() - margin, art.height() - margin);
            const double scaleTo = x / (x <= 1 ? 1.0 : 2.0);
            painter.drawPixmap(QRectF(15 * x, 15 * x, from.width() * scaleTo, from.height() * scaleTo), art,
                               QRectF(from));
        }
    }
    // Set only after painting, because the coordinates above are device pixels and a ratio on the
    // image would make the painter scale them.
    picture.setDevicePixelRatio(x);
    return QCursor(QPixmap::fromImage(picture), 11, 11);
}

// Draws the style's real stamp, scaled to the icon, with the current strength as opacity; icons
// therefore go stale when the strength changes. At ratio 1 size 56 gives radius 14, which fits the
// 32-pixel square. A stamp too large for the square gets the plus sign instead.
QIcon layerMaskPainter::makeBrushStyleIcon(int index) const
{
    if (index < 0 || index >= int(styles.size()))
        return QIcon();
    const brushStyle_t &style = styles[size_t(index)];
    const int n = int(32 * renderRatio);
    const int r = int(style.size / (60.0 * renderRatio) * (n / 2 - 1));
    if (n < 2 * r + 1) {
        // The plus template in the grey of disabled icons.
        QImage plus(QStringLiteral(":/resources/plus.png"));
        plus = plus.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < plus.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(plus.scanLine(y));
            for (int x = 0; x < plus.width(); ++x)
                row[x] = qRgba(128, 128, 128, qAlpha(row[x]));
        }
        return plus.isNull() ? QIcon() : QIcon(QPixmap::fromImage(plus));
    }
    // makeBrush fills a pair of stamps; only a is drawn, yet both must be freed on each way out.
    brushStamp_t a, b;
    if (!allocateStamp(a, r) || !allocateStamp(b, r)) {
        freeStamp(a);
        freeStamp(b);
        return QIcon();
    }
    makeBrush(a, b, style.hardness, style.softness, style.squareShape);
    QImage normal(n, n, QImage::Format_ARGB32), disabled(n, n, QImage::Format_ARGB32),
        active(n, n, QImage::Format_ARGB32);
    normal.fill(0);
    disabled.fill(0);
    active.fill(0);
    const int origin = n / 2 - r;
    // The square root keeps weak brushes visible: strength 0.25 still draws at half opacity.
    const double root = std::sqrt(std::max(0.0, strength));
    for (int y = 0; y < a.width; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const int v = int(a.data[y * a.width + x] * root);
            const int px = origin + x, py = origin + y;
            if (px < 0 || py < 0 || px >= n || py >= n)
                continue;
            normal.setPixel(px, py, qRgba(255, 255, 255, v));
            disabled.setPixel(px, py, qRgba(255, 255, 255, int(0.3 * v)));
            active.setPixel(px, py, qRgba(30, 30, 30, v));
        }
    }
    freeStamp(a);
    freeStamp(b);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(active), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(active), QIcon::Selected, QIcon::Off);
    return icon;
}

layerMaskPainter::~layerMaskPainter()
{
    freeStamp(stampImage);
    freeStamp(stampScreen);
}

// brush must be assigned first, as the stamps and both cursors are derived from it. An index out
// of range changes nothing, the strength included.
void layerMaskPainter::setStyle(int index, double newStrength)
{
    if (index < 0 || index >= int(styles.size()))
        return;
    brush = styles[size_t(index)];
    rebuildStamps(stampZoom);
    strength = newStrength;
    brushCursor = makeCursor(false);
    eraserCursor = makeCursor(true);
}

// stampImage is in full-resolution pixels and stampScreen in view pixels, so only the first
// depends on zoom: size 22 at zoom 0.5 gives radius 44 and 22. If either allocation fails both are
// released, and stampZoom keeps the last zoom that worked, which setStyle uses again.
void layerMaskPainter::rebuildStamps(double zoom)
{
    if (!(zoom > 0.0))
        return;
    if (!allocateStamp(stampImage, int32_t(brush.size / zoom + 0.5)) || !allocateStamp(stampScreen, brush.size)) {
        freeStamp(stampImage);
        freeStamp(stampScreen);
        return;
    }
    makeBrush(stampImage, stampScreen, brush.hardness, brush.softness, brush.squareShape);
    stampZoom = zoom;
}

// Changes only level 0 of the current layer's mask; the other levels and the screen caches are not
// updated here.
void layerMaskPainter::bucketFill(const rgblDouble_t &sample, bool erase, bool plain)
{
    if (!project)
        return;
    const int32_t layer = project->tm.currentLayer;
    if (layer < 1 || layer > 9 || project->images.layerMasks[layer].levelCnt < 1)
        return;
    const pyramidLevel_t &m = project->images.layerMasks[layer].levels[0];
    const bool weighted = intelligent && !plain;
    // Colours are used only if the picture has the mask's size, since both are read with the same
    // index. Otherwise rgb is null and a weighted fill does nothing.
    const float *rgb = project->hdr.hdrImage.levelCnt > 0 && project->hdr.hdrImage.levels[0].width == m.width &&
                               project->hdr.hdrImage.levels[0].height == m.height
                           ? project->hdr.hdrImage.levels[0].fData
                           : nullptr;
    fillMask(m.ucData, rgb, m.width, m.height, sample, erase, !weighted, similarityExponent);
}

// With screen it draws a preview into the visible cache, starting from screenMaskBackup each time,
// so repeated previews replace one another. Without it the gradient is added to the level 0 mask
// in place, so it should be called once per finished gradient.
void layerMaskPainter::drawMaskGradient(screenCaches_t *screen, QPointF B, QPointF A, double position,
                                        const rgblDouble_t &sample, bool radial, bool inversed, double innerRatio,
                                        int32_t viewOriginX, int32_t viewOriginY, double zoom)
{
    if (!project)
        return;
    const int32_t layer = project->tm.currentLayer;
    if (layer < 1 || layer > 9)
        return;
    if (screen) {
        uint8_t *mask = screen->screenLayerMask[layer];
        if (!mask || !screen->screenMaskBackup)
            return;
        // Cache element (k, d) is view pixel (max(origin, 0) + k, ...); A and B go to view pixels.
        const QPointF a(viewOriginX + zoom * A.x(), viewOriginY + zoom * A.y());
        const QPointF b(viewOriginX + zoom * B.x(), viewOriginY + zoom * B.y());
        drawGradientValues(mask, screen->screenMaskBackup, screen->screenHdr, screen->visibleWidth,
                           screen->visibleHeight, std::max(viewOriginX, 0), std::max(viewOriginY, 0), b, a, position,
                           sample, radial, inversed, innerRatio, intelligent, similarityExponent);
        return;
    }
    if (project->images.layerMasks[layer].levelCnt < 1)
        return;
    const pyramidLevel_t &m = project->images.layerMasks[layer].levels[0];
    const float *rgb = project->hdr.hdrImage.levelCnt > 0 && project->hdr.hdrImage.levels[0].width == m.width &&
                               project->hdr.hdrImage.levels[0].height == m.height
                           ? project->hdr.hdrImage.levels[0].fData
                           : nullptr;
    drawGradientValues(m.ucData, m.ucData, rgb, m.width, m.height, 0.0, 0.0, B, A, position, sample, radial, inversed,
                       innerRatio, intelligent, similarityExponent);
}
