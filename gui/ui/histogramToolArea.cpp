/*
 * Draws a levels histogram into an image that is kept between paints, and lets the user drag a
 * black and a white point beneath it. A resize only marks the picture stale; the next paint sizes
 * the image, turns the source bins into one value per pixel column, and renders bars, ramp,
 * handles and curves. Mouse events change points or display modes, render again and emit signals.
 * Measures exist twice: imageWidth, imageHeight and the names ending in Px count device pixels for
 * direct row access, while the others are logical units for the painter and the mouse.
 */
#include "gui/ui/histogramToolArea.h"

#include "engine/tonemap/editorTables.h"
#include "gui/core/skin.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

histogramToolArea::histogramToolArea(bool displayOnly, double uiScale) : displayOnly(displayOnly), uiScale(uiScale) {}

histogramToolArea::~histogramToolArea()
{
    delete image;
    freeColumns();
}

// Each pointer is reset after its delete, so a second call is harmless and renderHistogram can
// take a null cumulative to mean that there are no columns.
void histogramToolArea::freeColumns()
{
    for (double *&column : columns) {
        delete[] column;
        column = nullptr;
    }
    delete[] cumulative;
    cumulative = nullptr;
}

void histogramToolArea::setBlackPoint(double x, bool redraw)
{
    blackPoint = x;
    // The negated comparisons here and below also catch NaN, which fails every ordered comparison,
    // and replace it with the lower limit.
    if (!(whitePoint >= 1e-5))
        whitePoint = 1e-5;
    if (!(blackPoint >= 0))
        blackPoint = 0;
    if (whitePoint > 1)
        whitePoint = 1;
    if (blackPoint > 0.99999)
        blackPoint = 0.99999;
    // The point being set pushes the other one. With white at 0.5, a black of 0.7 moves white to
    // 0.7, and the gap rule below then settles black at 0.69999.
    if (whitePoint < blackPoint)
        whitePoint = blackPoint;
    if (std::fabs(whitePoint - blackPoint) < 1e-5)
        blackPoint = whitePoint - 1e-5;
    // Before the first rebuild imageWidth is 0 and there is nothing to redraw; that rebuild will
    // use the stored points.
    if (redraw && imageWidth != 0) {
        renderHistogram();
        update();
    }
}

void histogramToolArea::setWhitePoint(double x, bool redraw)
{
    whitePoint = x;
    if (!(whitePoint >= 1e-5))
        whitePoint = 1e-5;
    if (!(blackPoint >= 0))
        blackPoint = 0;
    if (whitePoint > 1)
        whitePoint = 1;
    if (blackPoint > 0.99999)
        blackPoint = 0.99999;
    // Mirror of the black case: with black at 0.5, a white of 0.3 pulls black down to 0.3 and then
    // to 0.29999.
    if (whitePoint < blackPoint)
        blackPoint = whitePoint;
    // The remaining gap keeps the divisor of the ramp in renderHistogram above zero.
    if (std::fabs(whitePoint - blackPoint) < 1e-5)
        blackPoint = whitePoint - 1e-5;
    if (redraw && imageWidth != 0) {
        renderHistogram();
        update();
    }
}

// The arrays must outlive their use here, because every rebuild after a resize reads them again.
// doubleBins must match their real element type, since it alone decides the cast in
// computeHistogram.
void histogramToolArea::setSourceHistograms(const void *luminance, const void *red, const void *green, const void *blue,
                                            int count, bool doubleBins)
{
    sourceHistograms[0] = luminance;
    sourceHistograms[1] = red;
    sourceHistograms[2] = green;
    sourceHistograms[3] = blue;
    binCount = count;
    binsAreDouble = doubleBins;
    if (imageWidth != 0) {
        computeHistogram();
        renderHistogram();
        update();
    }
}

void histogramToolArea::computeHistogram()
{
    freeColumns();
    const int n = imageWidth;
    if (n < 1)
        return;
    // The trailing parentheses zero the arrays, so a channel without a source stays flat instead
    // of holding garbage.
    for (double *&column : columns)
        column = new double[size_t(n)]();
    cumulative = new double[size_t(n)]();
    for (int c = 0; c < 4; ++c) {
        if (binCount < 1 || !sourceHistograms[c])
            continue;
        if (binsAreDouble)
            levelsHistogramColumns(static_cast<const double *>(sourceHistograms[c]), binCount, n, columns[c]);
        else
            levelsHistogramColumns(static_cast<const uint32_t *>(sourceHistograms[c]), binCount, n, columns[c]);
    }
    // One maximum is shared by all four channels, so their relative heights survive: peaks of 50
    // and 200 become 0.25 and 1. If everything is zero the division is skipped.
    double largest = 0;
    for (double *column : columns)
        for (int j = 0; j < n; ++j)
            largest = std::max(largest, column[j]);
    if (largest > 0)
        for (double *column : columns)
            for (int j = 0; j < n; ++j)
                column[j] /= largest;
    // Running sum of the mean of red, green and blue; luminance takes no part. Dividing by the
    // last sum makes the curve end at 1.
    const double third = 0.3333333333333333;
    for (int j = 0; j < n; ++j)
        cumulative[j] = (j > 0 ? cumulative[j - 1] : 0.0) + (columns[1][j] + columns[2][j] + columns[3][j]) * third;
    if (cumulative[n - 1] > 0) {
        const double last = cumulative[n - 1];
        for (int j = 0; j < n; ++j)
            cumulative[j] /= last;
    }
}

double histogramToolArea::scaled(double v) const
{
    // The factor is 1 / log10(20), so 0 stays 0 and 1 stays 1 while small values are lifted: 0.1
    // becomes about 0.355.
    return logScale == 1 ? std::log10(19 * v + 1) * 0.7686217868402407 : v;
}

void histogramToolArea::renderHistogram()
{
    // Mouse events and setters may get here before the first paint has created the image and
    // columns.
    if (!image || imageWidth < 1 || !cumulative)
        return;
    const int W = imageWidth;
    const int H = histHeightPx;

    // Ramp strip (previewing the levels mapping); the gap and handle rows stay transparent.
    for (int i = std::max(H, 0); i < imageHeight; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image->scanLine(i));
        const bool ramp = !displayOnly && i >= H + 1 && i <= H + stripHeightPx - 1;
        for (int j = 0; j < W; ++j) {
            if (!ramp) {
                row[j] = qRgba(0, 0, 0, 0);
                continue;
            }
            const double at = W > 1 ? double(j) / (W - 1) : 0.0;
            // Black maps to 0 and white to 255, clamped outside. With black 0.2 and white 0.6, the
            // position 0.4 gives 127.
            const int g = std::clamp(int((at - blackPoint) / (whitePoint - blackPoint) * 255), 0, 255);
            row[j] = qRgba(g, g, g, 255);
        }
    }

    // A column's bar tops are the same on every row; the logarithmic scale made them the cost of
    // the whole render when taken per pixel.
    std::vector<int> tops(size_t(W) * 3);
    // Tops count rows from above: with H = 200 a scaled value of 0.25 starts at row 150. Luminance
    // mode repeats one column for all three channels, which gives grey bars.
    for (int j = 0; j < W; ++j)
        for (int c = 0; c < 3; ++c)
            tops[size_t(j) * 3 + c] = int(H - H * scaled(colorMode == 1 ? columns[1 + c][j] : columns[0][j]));
    for (int i = 0; i < H; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image->scanLine(i));
        // Brightness rises from two thirds in the top row to almost full in the bottom one.
        const double shade = double(i + 2 * H) / (3 * H);
        for (int j = 0; j < W; ++j) {
            const int *top = &tops[size_t(j) * 3];
            const bool inside = blackPoint * W <= j && j <= whitePoint * W;
            const int bright = inside ? 255 : 200;
            const int dark = inside ? 60 : 30;
            const int background = inside ? 140 : 120;
            if (i < top[0] && i < top[1] && i < top[2]) {
                const int grey = int(background * shade);
                row[j] = qRgba(grey, grey, grey, 255);
                continue;
            }
            int rgb[3];
            // Each channel is bright from its own bar top downwards, so overlapping bars mix: red
            // with green shows yellow.
            for (int c = 0; c < 3; ++c)
                rgb[c] = int((i >= top[c] ? bright : dark) * shade);
            row[j] = qRgba(rgb[0], rgb[1], rgb[2], 200);
        }
    }

    // The image carries a device pixel ratio, so from here on coordinates are logical, unlike the
    // row loops above.
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!displayOnly) {
        const int half = handleSize / 2;
        for (int h = 0; h < 2; ++h) {
            const double x = (h == 0 ? blackPoint : whitePoint) * areaWidth;
            const QColor colour = h == hoverHandle ? QColor(40, 178, 83) : QColor(0, 0, 0);
            painter.setPen(colour);
            painter.setBrush(colour);
            const QPointF triangle[3] = {QPointF(x, stripHeight + histHeight + 1), QPointF(x - half, areaHeight - 1),
                                         QPointF(x + half, areaHeight - 1)};
            painter.drawPolygon(triangle, 3);
        }
    }
    painter.setBrush(Qt::NoBrush);
    const double ratio = storePixelRatio();
    auto outline = [&](const std::function<double(int)> &yAt) {
        QPainterPath path;
        for (int x = 0; x < areaWidth; ++x) {
            // Converts a logical x to a device column, at ratio 1.5 for instance 10 to 15; the
            // minimum guards the end of the arrays.
            const int index = std::min(int(x * ratio), W - 1);
            const QPointF p(x, yAt(index));
            if (x == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.drawPath(path);
    };
    painter.setPen(QColor(0, 0, 0, 120));
    outline([&](int index) { return (histHeight - 1) * (1 - cumulative[index]); });
    painter.setPen(QColor(0, 0, 0, 30));
    for (int c = 1; c <= 3; ++c) {
        const int source = colorMode == 1 ? c : 0;
        outline([&](int index) { return double(int(histHeight - histHeight * scaled(columns[source][index]))); });
    }
}

void histogramToolArea::rebuild()
{
    const double ratio = storePixelRatio();
    imageWidth = int(width() * ratio);
    imageHeight = int(height() * ratio);
    areaWidth = width();
    areaHeight = height();
    delete image;
    // At least one pixel keeps the image valid for an empty widget, while imageWidth stays 0 and
    // stops the drawing.
    image = new QImage(std::max(imageWidth, 1), std::max(imageHeight, 1), QImage::Format_ARGB32);
    image->setDevicePixelRatio(ratio);
    image->fill(Qt::transparent);
    // In display-only mode these sizes keep their initial 0, so the histogram gets all rows but
    // one.
    if (!displayOnly) {
        handleHeightPx = int(uiScale * 10 * ratio);
        stripHeightPx = imageHeight / 10;
        handleSize = int(uiScale * 10);
        stripHeight = areaHeight / 10;
    }
    histHeightPx = imageHeight - handleHeightPx - stripHeightPx - 1;
    histHeight = areaHeight - handleSize - stripHeight - 1;
    // Order matters: the columns need the new imageWidth, and the rendering needs both the columns
    // and the heights set above.
    computeHistogram();
    renderHistogram();
    needsRebuild = false;
}

void histogramToolArea::paintEvent(QPaintEvent *)
{
    if (needsRebuild)
        rebuild();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.3);
    } else if (sample.l >= 0) {
        // Drawn before the image, whose handle row is transparent, so the marker shows beneath the
        // handles. A negative sample.l draws none.
        const int x = int(areaWidth * sample.l);
        if (x >= 0 && x <= areaWidth) {
            painter.setPen(QColor(0, 0, 0, 110));
            painter.drawLine(QPointF(x, areaHeight - handleSize + 1), QPointF(x, areaHeight - 1));
        }
    }
    if (image)
        painter.drawImage(0, 0, *image);
}

// Outside the handle row a left click switches the vertical scale. A right click switches between
// colour and luminance anywhere, even on the handles.
void histogramToolArea::mousePressEvent(QMouseEvent *event)
{
    const bool inHandleRow = event->pos().y() >= histHeight + stripHeight + 1;
    if (displayOnly || !inHandleRow || event->button() != Qt::LeftButton) {
        if (event->button() == Qt::LeftButton)
            logScale = logScale == 1 ? 0 : 1;
        else if (event->button() == Qt::RightButton)
            colorMode = colorMode == 1 ? 0 : 1;
    } else {
        // A real pointer always moves onto the spot before pressing; take the handle under it now.
        QMouseEvent move(QEvent::MouseMove, event->localPos(), Qt::NoButton, Qt::NoButton, event->modifiers());
        mouseMoveEvent(&move);
        // Stays -1 if no handle lies under the pointer, and then no drag begins.
        dragHandle = hoverHandle;
    }
    renderHistogram();
    update();
}

void histogramToolArea::mouseReleaseEvent(QMouseEvent *)
{
    // Sent once when a drag ends; pointsMovedLive reports the steps in between.
    if (dragHandle >= 0)
        emit pointsMoved();
    dragHandle = -1;
}

void histogramToolArea::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    const int oldHover = hoverHandle;
    // During a drag the highlight stays on the dragged handle, even when the pointer leaves the
    // handle row.
    hoverHandle = dragHandle;
    if (dragHandle < 0 && pos.y() >= histHeight + stripHeight + 1) {
        const int half = handleSize / 2;
        const int bx = int(areaWidth * blackPoint);
        const int wx = int(areaWidth * whitePoint);
        // Black is tested first and wins where the handles overlap. With a handle size of 10 and
        // black at pixel 100, pixels 95 to 105 hit it.
        if (bx - half <= pos.x() && pos.x() <= bx + half)
            hoverHandle = 0;
        else if (wx - half <= pos.x() && pos.x() <= wx + half)
            hoverHandle = 1;
    }
    if (dragHandle >= 0 && areaWidth > 0) {
        // The setters clamp, so a pointer beyond the edge is fine; they skip redrawing because it
        // happens once below.
        if (dragHandle == 0)
            setBlackPoint(double(pos.x()) / areaWidth, false);
        else
            setWhitePoint(double(pos.x()) / areaWidth, false);
        emit pointsMovedLive();
    }
    setCursor(hoverHandle >= 0 || pos.y() < histHeight ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hoverHandle != oldHover || dragHandle >= 0) {
        renderHistogram();
        update();
    }
}

void histogramToolArea::leaveEvent(QEvent *)
{
    hoverHandle = dragHandle = -1;
    renderHistogram();
    update();
}

void histogramToolArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!displayOnly) {
        // Equal limits fix the height at 0.4 of the width, such as 120 for 300. The height never
        // feeds back into the width, so this settles.
        setMinimumHeight(int(0.4 * width()));
        setMaximumHeight(int(0.4 * width()));
    }
    // Leaving the work to the next paint lets several resizes share one rebuild.
    needsRebuild = true;
}
