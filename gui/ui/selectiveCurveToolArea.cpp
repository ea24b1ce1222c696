/*
 * Shows a selective curve over a colour strip and lets knees be added, dragged, removed and
 * nudged. The pointer is mapped to position and value, the knees are sorted and sampled into a
 * curve, and background, handles and curve are drawn into an image that paintEvent copies out.
 * Only the sample marker is painted directly, so moving it needs no new image. A resize just sets
 * a flag; the next paint takes the sizes, rebuilds the samples and renders, in that order.
 */
#include "gui/ui/selectiveCurveToolArea.h"

#include "engine/tonemap/editorTables.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/core/skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

static_assert(kneeMoved == curveEditorArea::handleMoved, "the editors share the moved-knee reason");

selectiveCurveToolArea::selectiveCurveToolArea(int mode) : valueCut(mode == 2 ? 0.4 : 0), mode(mode)
{
    setCursor(crossCursor);
    if (mode == 2)
        setMinimumSize(50, 50);
    else
        setMinimumSize(100, 100);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The width is provisional until a layout sets it; resizeEvent works the height out again.
    setFixedHeight(heightForWidth(width()));
    resized = true;
}

int selectiveCurveToolArea::heightForWidth(int width) const
{
    // A width of 300 gives a height of 60, or 36 in mode 2.
    return int(width * (mode == 2 ? 0.12 : 0.2));
}

void selectiveCurveToolArea::takeSizes()
{
    areaWidth = width();
    areaHeight = height();
    deviceWidth = int(areaWidth * storePixelRatio());
    deviceHeight = int(areaHeight * storePixelRatio());
    makeImage();
}

void selectiveCurveToolArea::updateCurve(bool realloc)
{
    // Callers may come before the first paint, when no samples exist yet; sizes are then taken
    // here and the allocation is forced.
    if (!curveSamples) {
        takeSizes();
        realloc = true;
    }
    if (realloc)
        allocateSamples(areaWidth);
    sortHandles(knees, [](const selKneePoints_t &a, const selKneePoints_t &b) { return a.position < b.position; });
    evaluateSelectiveCurve(mode, curveSamples.get(), sampleCount, knees, false);
}

QPoint selectiveCurveToolArea::kneePixel(const selKneePoints_t &knee) const
{
    return QPoint(int((areaWidth - 1) * knee.position + 0.5),
                  areaHeight - 1 - int(knee.value / (1 - valueCut) * (areaHeight - 1) + 0.5));
}

// A sample of 1 lies on the bottom row and smaller ones lie higher: with height 20 and no cut, 1
// gives row 19 and 0 gives row 9.
double selectiveCurveToolArea::curveRow(double d) const
{
    return (areaHeight - 1) - 0.5 * ((1 - d) / (1 - valueCut)) * areaHeight;
}

void selectiveCurveToolArea::renderImage()
{
    // Sizes below 2 would divide by zero in the W - 1 and H - 1 terms.
    if (image.isNull() || deviceWidth < 2 || deviceHeight < 2)
        return;
    const int W = deviceWidth;
    const int H = deviceHeight;
    QVector<QColor> hues;
    if (mode != 1) {
        hues.resize(W);
        for (int j = 0; j < W; ++j)
            hues[j] = QColor::fromHsvF(std::min(double(j) / (W - 1), 1.0), 1.0, 1.0).toRgb();
    }
    for (int i = 0; i < H; ++i) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(i));
        // c runs from 1 in the top row to 0 in the bottom one. It fades the hue, dimmed to 0.8,
        // into mid grey: a red of 255 is 204 at the top and 127 at the bottom. For brightness it
        // adds up to 75 to green, and as grey ends at 180 the sum stays within 255.
        const double c = double(H - i - 1) / (H - 1);
        for (int j = 0; j < W; ++j) {
            if (mode == 1) {
                const double grey = double(j) / (W - 1) * 180;
                row[j] = qRgb(int(grey), int(grey + c * 75), int(grey));
            } else {
                const QColor &hue = hues[j];
                row[j] = qRgb(int(c * hue.red() * 0.8 + (127.5 - 127.5 * c)),
                              int(c * hue.green() * 0.8 + (127.5 - 127.5 * c)),
                              int(c * hue.blue() * 0.8 + (127.5 - 127.5 * c)));
            }
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawHandles(painter);
    if (curveSamples) {
        QPainterPath path;
        for (int j = 0; j < sampleCount; ++j) {
            const QPointF p(j, curveRow(curveSamples[j]));
            if (j == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.setPen(QColor(255, 255, 255, 190));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// Inverse of kneePixel. The clamps matter because a drag can leave the widget; in mode 2 the top
// edge would give 0.6 and is held at 0.5.
void selectiveCurveToolArea::mapPointer(const QPoint &pos, double &position, double &value) const
{
    position = pos.x() / double(areaWidth - 1);
    value = (1 - valueCut) * (1 - pos.y() / double(areaHeight - 1));
    if (mode == 2)
        value = std::min(value, 0.5);
    position = std::clamp(position, 0.0, 1.0);
    value = std::clamp(value, 0.0, 1.0);
}

void selectiveCurveToolArea::mousePressEvent(QMouseEvent *event)
{
    kneeAddedOrRemoved = false;
    // A real pointer always moves onto the spot before pressing; take the knee under it now.
    if (curveSamples)
        hoverIndex = handleAt(event->pos());
    const int k = knees.size();
    if (hoverIndex < 0 && event->button() == Qt::LeftButton) {
        // Clicks can bring the count up to maxSelectiveKnees - 1; past that a click on a free spot
        // adds nothing.
        if (k < maxSelectiveKnees - 1) {
            selKneePoints_t knee;
            mapPointer(event->pos(), knee.position, knee.value);
            knee.sigma = currentSigma;
            int i = 0;
            while (i < k - 1 && knee.position >= knees[i + 1].position)
                ++i;
            knees.insert(i, knee);
            hoverIndex = dragIndex = selectedIndex = i;
            kneeAddedOrRemoved = true;
            emit changed(kneeAdded);
        }
    } else if (hoverIndex >= 0 && event->button() == Qt::RightButton) {
        knees.removeAt(hoverIndex);
        hoverIndex = dragIndex = selectedIndex = -1;
        kneeAddedOrRemoved = true;
        emit changed(kneeRemoved);
    } else {
        // On a free spot hoverIndex is -1, so a button other than the left one clears the
        // selection here.
        dragIndex = selectedIndex = hoverIndex;
        if (hoverIndex >= 0)
            emit selectedKneePointChanged(hoverIndex, knees[hoverIndex]);
    }
    refresh();
    if (kneeAddedOrRemoved)
        emit curveChangedLive();
}

void selectiveCurveToolArea::mouseReleaseEvent(QMouseEvent *)
{
    if (dragIndex >= 0) {
        emit curveChanged();
        // The press that added a knee has already sent its reason, so its release does not report
        // a move too.
        if (!kneeAddedOrRemoved)
            emit changed(kneeMoved);
    }
    dragIndex = -1;
}

void selectiveCurveToolArea::mouseMoveEvent(QMouseEvent *event)
{
    // The upper bound guards against a knee list that was replaced by a shorter one during the
    // drag.
    if (dragIndex >= 0 && dragIndex < knees.size()) {
        mapPointer(event->pos(), knees[dragIndex].position, knees[dragIndex].value);
        refresh();
        emit curveChangedLive();
        return;
    }
    hoverAt(event->pos());
}

bool selectiveCurveToolArea::keyboardHandle()
{
    return !knees.isEmpty() && selectedIndex >= 0 && selectedIndex < knees.size();
}

// Keeps position and value within 0 to 1; the 0.5 ceiling that mapPointer sets in mode 2 does not
// apply to nudges.
void selectiveCurveToolArea::nudgeHandle(int i, double dx, double dy)
{
    selKneePoints_t &knee = knees[i];
    knee.position = std::clamp(dx != 0 ? knee.position + dx : knee.position, 0.0, 1.0);
    knee.value = std::clamp(dy != 0 ? knee.value + dy : knee.value, 0.0, 1.0);
}

void selectiveCurveToolArea::paintEvent(QPaintEvent *)
{
    if (resized) {
        takeSizes();
        updateCurve(true);
        renderImage();
        resized = false;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.3);
    painter.drawImage(0, 0, image);
    if (isEnabled() && curveSamples && sample.l >= 0) {
        const double x = mode == 1 ? (areaWidth - 1) * std::max({sample.r, sample.g, sample.b})
                                   : (areaWidth - 1) * hueDegrees(sample.r, sample.g, sample.b) / 360;
        // Rounds to the nearest sample and stays inside the array even when a channel exceeds 1.
        // In an area 361 wide a hue of 120 degrees reads sample 120.
        const int t = std::max(0, std::min(int(x + 0.5), std::min(areaWidth - 1, sampleCount - 1)));
        const double y = curveRow(curveSamples[t]);
        painter.setPen(QColor(255, 255, 255, 110));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(x, y), 3, 3);
    }
}

void selectiveCurveToolArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height depends on the width alone, so the resize this causes settles at once.
    setFixedHeight(heightForWidth(width()));
    resized = true;
}
