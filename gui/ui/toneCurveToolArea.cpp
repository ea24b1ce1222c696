/*
 * Draws a tone curve over its histogram and lets the user edit its knots. The knots, in the range
 * 0 to 1, are the data: updateCurve() sorts and samples them, renderImage() draws everything but
 * the sample marker into an image, and paintEvent() puts that on screen. A change to the knots
 * must pass through these steps in this order. A resize only sets a flag, and the next paint
 * rebuilds the buffers. Areas read each other's samples through siblings.
 */
#include "gui/ui/toneCurveToolArea.h"

#include "engine/tonemap/editorTables.h"
#include "gui/core/skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

const QColor curveColours[4] = {QColor(0, 0, 0), QColor(80, 0, 0), QColor(0, 40, 0), QColor(0, 0, 100)};
const QColor markerColours[4] = {QColor(0, 0, 0, 170), QColor(80, 0, 0, 190), QColor(0, 40, 0, 190),
                                 QColor(0, 0, 100, 190)};

} // namespace

static_assert(curveKnotMoved == curveEditorArea::handleMoved, "the editors share the moved-knot reason");

toneCurveToolArea::toneCurveToolArea(int channel) : channel(channel)
{
    setMinimumSize(100, 100);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    gridPen = QPen(QColor(255, 255, 255, 70), 0.6);
    gridPen.setDashPattern({4, 4});
    // Must come before resizeBuffers(), which samples the knots.
    reset();
    resize(100, 100);
    setMinimumHeight(100);
    setMaximumHeight(100);
    // Makes the first paint rebuild everything at the real size; the buffers made below serve
    // until then.
    resized = true;
    resizeBuffers(100, 100);
    selectedIndex = 0;
}

// Changes the data only. The caller has to update the samples and the image, and keyboardHandle()
// repairs a selection that no longer exists.
void toneCurveToolArea::reset()
{
    knots = curveKnots_t{QPointF(0, 0), QPointF(1, 1)};
    mode = curveModeSpline;
    modified = false;
}

// Keeps every size twice: logical pixels for the mouse, the curve and the painter, device pixels
// for the histogram and the loops that write single pixels. At a ratio of 1.5 a width of 200 gives
// 300 device pixels.
void toneCurveToolArea::computeGeometry(int width, int height)
{
    const double ratio = storePixelRatio();
    areaWidth = width;
    areaHeight = height;
    marginX = marginY = curveAxisMargin(width);
    innerWidth = areaWidth - marginX;
    innerHeight = areaHeight - marginY;
    deviceWidth = int(width * ratio);
    deviceHeight = int(height * ratio);
    deviceMarginX = deviceMarginY = curveAxisMargin(deviceWidth);
    deviceInnerWidth = deviceWidth - deviceMarginX;
    deviceInnerHeight = deviceHeight - deviceMarginY;
}

void toneCurveToolArea::resizeBuffers(int width, int height)
{
    // First, because the image, the bars and the samples all take their sizes from it.
    computeGeometry(width, height);
    makeImage();
    // Zeroed, with one spare entry, so the array is never empty even when the margin leaves no
    // room.
    histogramBars.reset(new int[size_t(std::max(deviceInnerWidth, 0)) + 1]());
    updateHistogram();
    updateCurve(true);
}

void toneCurveToolArea::updateCurve(bool realloc)
{
    // Lets the curve be updated before any buffers exist, by taking the widget's current size.
    if (!curveSamples) {
        computeGeometry(width(), height());
        makeImage();
        realloc = true;
    }
    if (realloc)
        allocateSamples(innerWidth);
    // Interpolation gets the knots by rising x, although a dragged knot may have passed its
    // neighbour.
    sortHandles(knots, [](const QPointF &a, const QPointF &b) { return !(a.x() >= b.x()); });
    interpolateCurve(curveSamples.get(), sampleCount, knots, mode);
}

void toneCurveToolArea::updateHistogram()
{
    if (!histogramBars)
        return;
    spreadHistogramBars(histogramSource, histogramSource ? histogramBins : 0, deviceInnerWidth, deviceInnerHeight,
                        histogramBars.get());
}

QPoint toneCurveToolArea::knotPixel(const QPointF &knot) const
{
    // Screen rows count downwards, so y is flipped: with an innerHeight of 91, a knot at y = 1
    // lands on row 0 and one at y = 0 on row 90. Adding 0.5 rounds to the nearest pixel.
    return QPoint(int((innerWidth - 1) * knot.x() + 0.5) + marginX,
                  innerHeight - 1 - int((innerHeight - 1) * knot.y() + 0.5));
}

void toneCurveToolArea::renderImage()
{
    // Also protects the divisions by W and H below.
    if (image.isNull() || !histogramBars || deviceInnerWidth < 1 || deviceInnerHeight < 1)
        return;
    const int W = deviceInnerWidth;
    const int H = deviceInnerHeight;
    image.fill(Qt::transparent);

    // Backdrop of the plot: the histogram bars darker, outside the black and white points dimmer.
    for (int i = 0; i < H; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(i)) + deviceMarginX;
        for (int j = 0; j < W; ++j) {
            // Row 0 is the top. With H = 100 a bar of 30 darkens rows 69 to 99, and a bar of 0
            // still darkens the last row.
            int s = histogramBars[j] < H - 1 - i ? 128 : 93;
            const double at = double(j) / W;
            // With a black point of 0.1 and W = 200, columns 0 to 19 are dimmed, from 128 to 89 or
            // from 93 to 65.
            if (at < blackPoint || at > whitePoint)
                s = int(s * 0.7);
            int r = s, g = s, b = s;
            if (channel == 1)
                r += 16;
            else if (channel == 2)
                g += 10;
            else if (channel == 3)
                b += 18;
            row[j] = qRgba(r, g, b, 80);
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(gridPen);
    for (int i = 1; i <= 4; ++i) {
        const int y = int(innerHeight * 0.2 * i);
        painter.drawLine(QPointF(marginX, y), QPointF(deviceWidth, y));
        const int x = int(innerWidth * 0.2 * i) + marginX;
        painter.drawLine(QPointF(x, 0), QPointF(x, innerHeight));
    }
    // The diagonal is the straight curve, as a reference for the edited one.
    painter.drawLine(QPointF(marginX, innerHeight - 1), QPointF(areaWidth, 0));

    drawHandles(painter);

    // Curves B, G, R, L so that L lies on top; the L plot shows the modified channel curves too.
    painter.setBrush(Qt::NoBrush);
    for (int c = 3; c >= 0; --c) {
        // Until siblings is filled, an area still finds its own curve through this.
        const toneCurveToolArea *area = siblings[c] ? siblings[c] : (c == channel ? this : nullptr);
        if (!area || !area->curveSamples)
            continue;
        if (channel != 0 && c != channel)
            continue;
        if (channel == 0 && c != 0 && !area->modified)
            continue;
        QColor colour = curveColours[c];
        colour.setAlpha(c == channel ? 190 : 60);
        painter.setPen(QPen(colour, 1.3));
        QPainterPath path;
        // A sibling may have been sampled at another size, so the shorter of the two lengths
        // counts.
        const int n = std::min(area->sampleCount, sampleCount);
        for (int j = 0; j < n; ++j) {
            const QPointF p(j + marginX, (innerHeight - 1) - (innerHeight - 1) * area->curveSamples[j]);
            if (j == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.drawPath(path);
    }
    // Painting ends before the pixels are written directly. The bars then overwrite the margins
    // completely, covering parts of handles that reach into them.
    painter.end();

    // Axis bars: the output ramp on the left, the levels-mapped input ramp below.
    auto channelRgb = [this](int v) {
        return qRgba(channel == 0 || channel == 1 ? v : 0, channel == 0 || channel == 2 ? v : 0,
                     channel == 0 || channel == 3 ? v : 0, 255);
    };
    for (int i = 0; i < H; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(i));
        const int v = std::clamp(int(255 - 255.0 * i / H), 0, 255);
        // The last margin column stays transparent as a gap between bar and plot; row H does the
        // same below.
        for (int j = 0; j < deviceMarginX; ++j)
            row[j] = j == deviceMarginX - 1 ? qRgba(0, 0, 0, 0) : channelRgb(v);
    }
    const double range = whitePoint - blackPoint;
    for (int i = H; i < deviceHeight; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(i));
        for (int j = 0; j < deviceWidth; ++j) {
            if (j < deviceMarginX || i == H) {
                row[j] = qRgba(0, 0, 0, 0);
                continue;
            }
            // With black point 0.2 and white point 0.8, the middle of the axis gives 0.3 / 0.6 *
            // 255, cut to 127. Positions outside the two points are clamped to 0 or 255.
            const int v = std::clamp(int((double(j - deviceMarginX) / W - blackPoint) / range * 255), 0, 255);
            row[j] = channelRgb(v);
        }
    }
}

void toneCurveToolArea::mousePressEvent(QMouseEvent *event)
{
    // Both flags describe the current press and last until the release, which derives its reason
    // from them.
    knotAdded = false;
    knotRemoved = false;
    // A real pointer always moves onto the spot before pressing; take the knot under it now.
    hoverIndex = handleAt(event->pos());
    const int k = knots.size();
    if (hoverIndex < 0 && event->button() == Qt::LeftButton) {
        // Clicks can therefore fill a curve up to maxCurveKnots - 1 knots.
        if (k < maxCurveKnots - 1) {
            const QPointF knot(std::clamp((event->pos().x() - marginX) / double(innerWidth - 1), 0.0, 1.0),
                               std::clamp(1 - event->pos().y() / double(innerHeight - 1), 0.0, 1.0));
            int i = 0;
            while (i < k - 1 && knot.x() >= knots[i + 1].x())
                ++i;
            knots.insert(i, knot);
            // The new knot is held at once, so the same press can go on to drag it.
            hoverIndex = dragIndex = selectedIndex = i;
            knotAdded = true;
        }
    } else if (hoverIndex >= 0 && event->button() == Qt::RightButton) {
        // Two knots always remain.
        if (k > 2) {
            knots.removeAt(hoverIndex);
            // With no knot held, the release sends only changed(); the removal itself is announced
            // by curveChangedLive() below.
            hoverIndex = dragIndex = -1;
            knotRemoved = true;
            if (selectedIndex > 0)
                --selectedIndex;
        }
    } else {
        // Takes the knot under the pointer, or drops the selection when a button other than the
        // left is pressed on an empty spot.
        dragIndex = selectedIndex = hoverIndex;
    }
    refresh();
    if (knotAdded || knotRemoved) {
        modified = true;
        emit curveChangedLive();
    }
}

void toneCurveToolArea::mouseReleaseEvent(QMouseEvent *)
{
    // Holding a knot is enough, even if it was not moved.
    if (dragIndex >= 0) {
        modified = true;
        emit curveChanged();
    }
    emit changed(knotAdded ? curveKnotAdded : knotRemoved ? curveKnotRemoved : curveKnotMoved);
    dragIndex = -1;
}

void toneCurveToolArea::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    if (dragIndex >= 0 && dragIndex < knots.size()) {
        const double fy = pos.y() / double(innerHeight - 1);
        // The pointer may leave the plot during a drag; the knot then stops at the edge.
        knots[dragIndex] = QPointF(std::clamp((pos.x() - marginX) / double(innerWidth - 1), 0.0, 1.0),
                                   fy > 1 ? 0.0 : std::min(1 - fy, 1.0));
        refresh();
        modified = true;
        emit curveChangedLive();
        // Cursor shape and hover stay as they are while a knot is dragged.
        return;
    }
    setCursor(pos.x() > marginX && pos.y() < innerHeight ? crossCursor : QCursor(Qt::ArrowCursor));
    hoverAt(pos);
}

bool toneCurveToolArea::keyboardHandle()
{
    if (knots.isEmpty())
        return false;
    // A reset or preset can leave fewer knots than the index assumes: index 4 with two knots falls
    // back to 0.
    if (selectedIndex < 0 || selectedIndex >= knots.size())
        selectedIndex = 0;
    return true;
}

// Needs a valid i. It moves the knot within 0 to 1 and does not update samples or image itself.
void toneCurveToolArea::nudgeHandle(int i, double dx, double dy)
{
    QPointF &knot = knots[i];
    knot = QPointF(std::clamp(dx != 0 ? knot.x() + dx : knot.x(), 0.0, 1.0),
                   std::clamp(dy != 0 ? knot.y() + dy : knot.y(), 0.0, 1.0));
    // The history, presets and settings files store an unmodified curve as a straight one.
    modified = true;
}

void toneCurveToolArea::paintEvent(QPaintEvent *)
{
    if (resized) {
        resizeBuffers(width(), height());
        // The L plot draws its siblings' samples, and hidden tabs get no paint of their own, so L
        // brings them to its size before rendering itself.
        if (channel == 0)
            for (toneCurveToolArea *sibling : siblings)
                if (sibling && sibling != this) {
                    sibling->resizeBuffers(width(), height());
                    sibling->renderImage();
                }
        renderImage();
        resized = false;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.3);
    } else if (sample.l >= 0 && curveSamples) {
        const double c = channel == 0 ? sample.l : channel == 1 ? sample.r : channel == 2 ? sample.g : sample.b;
        const int a = int(innerWidth * c);
        // With an innerWidth of 90, a value of 0.5 reads sample 45; a value of 1.2 would give 108
        // and gets no marker.
        if (a >= 0 && a <= innerWidth && a < sampleCount) {
            painter.setPen(markerColours[channel]);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(
                QRectF(a + marginX - 3, (innerHeight - 1) - (innerHeight - 1) * curveSamples[a] - 3, 6, 6));
        }
    }
    // Drawn after the marker, which shows through the partly transparent backdrop.
    painter.drawImage(0, 0, image);
}

void toneCurveToolArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Fixing the height to the width keeps the area square. The resize this may cause has the same
    // width, so it settles.
    setMinimumHeight(width());
    setMaximumHeight(width());
    resized = true;
}
