#include "gui/ui/selectiveCurveToolArea.h"

#include "engine/tonemap/editorTables.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/core/skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

selectiveCurveToolArea::selectiveCurveToolArea(int mode) : valueCut(mode == 2 ? 0.4 : 0), mode(mode)
{
    setMouseTracking(true);
    // The pointer is drawn at the screen's own resolution, whatever ratio the editor draws at.
    const bool highDpi = screenPixelRatio() > 1.0;
    crossCursor = QCursor(QPixmap(highDpi ? QStringLiteral(":/resources/cursors-new/cross-black@2x.png")
                                          : QStringLiteral(":/resources/cursors-new/cross-black.png")),
                          15, 15);
    setCursor(crossCursor);
    if (mode == 2)
        setMinimumSize(50, 50);
    else
        setMinimumSize(100, 100);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(heightForWidth(width()));
    resized = true;
}

int selectiveCurveToolArea::heightForWidth(int width) const
{
    return int(width * (mode == 2 ? 0.12 : 0.2));
}

void selectiveCurveToolArea::takeSizes()
{
    areaWidth = width();
    areaHeight = height();
    deviceWidth = int(areaWidth * storePixelRatio());
    deviceHeight = int(areaHeight * storePixelRatio());
    image = QImage(std::max(deviceWidth, 1), std::max(deviceHeight, 1), QImage::Format_ARGB32);
    image.setDevicePixelRatio(storePixelRatio());
}

void selectiveCurveToolArea::updateCurve(bool realloc)
{
    if (!curveSamples) {
        takeSizes();
        realloc = true;
    }
    if (realloc) {
        sampleCount = std::max(areaWidth, 0) + 1;
        curveSamples.reset(new double[size_t(sampleCount)]);
    }
    const int k = knees.size();
    auto follow = [](int &index, int i, int j) {
        if (index == i)
            index = j;
        else if (index == j)
            index = i;
    };
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j)
            if (knees[j].position < knees[i].position) {
                std::swap(knees[i], knees[j]);
                follow(hoverIndex, i, j);
                follow(dragIndex, i, j);
                follow(selectedIndex, i, j);
            }
    evaluateSelectiveCurve(mode, curveSamples.get(), sampleCount, knees, false);
}

QPoint selectiveCurveToolArea::kneePixel(const selKneePoints_t &knee) const
{
    return QPoint(int((areaWidth - 1) * knee.position + 0.5),
                  areaHeight - 1 - int(knee.value / (1 - valueCut) * (areaHeight - 1) + 0.5));
}

double selectiveCurveToolArea::curveRow(double d) const
{
    return (areaHeight - 1) - 0.5 * ((1 - d) / (1 - valueCut)) * areaHeight;
}

void selectiveCurveToolArea::renderImage()
{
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
    for (int i = 0; i < knees.size(); ++i) {
        const QPoint at = kneePixel(knees[i]);
        const bool hovered = i == hoverIndex;
        const QColor colour = hovered ? QColor(0, 0, 0) : QColor(0, 0, 0, 100);
        painter.setPen(colour);
        painter.setBrush(colour);
        const int radius = hovered ? 4 : 3;
        painter.drawEllipse(QPointF(at), radius, radius);
        if (i == selectedIndex && hasFocus()) {
            painter.setPen(QColor(0, 0, 0, 100));
            painter.setBrush(Qt::NoBrush);
            const int ring = hovered ? 8 : 6;
            painter.drawEllipse(QPointF(at), ring, ring);
        }
    }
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

int selectiveCurveToolArea::kneeAt(const QPoint &pos) const
{
    for (int i = 0; i < knees.size(); ++i) {
        const QPoint d = kneePixel(knees[i]) - pos;
        if (int(std::sqrt(double(d.x()) * d.x() + double(d.y()) * d.y()) + 0.5) < 5)
            return i;
    }
    return -1;
}

void selectiveCurveToolArea::mapPointer(const QPoint &pos, double &position, double &value) const
{
    position = pos.x() / double(areaWidth - 1);
    value = (1 - valueCut) * (1 - pos.y() / double(areaHeight - 1));
    if (mode == 2)
        value = std::min(value, 0.5);
    position = std::clamp(position, 0.0, 1.0);
    value = std::clamp(value, 0.0, 1.0);
}

void selectiveCurveToolArea::refresh()
{
    updateCurve(false);
    renderImage();
    update();
}

void selectiveCurveToolArea::mousePressEvent(QMouseEvent *event)
{
    kneeAddedOrRemoved = false;
    // A real pointer always moves onto the spot before pressing; take the knee under it now.
    if (curveSamples)
        hoverIndex = kneeAt(event->pos());
    const int k = knees.size();
    if (hoverIndex < 0 && event->button() == Qt::LeftButton) {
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
        if (!kneeAddedOrRemoved)
            emit changed(kneeMoved);
    }
    dragIndex = -1;
}

void selectiveCurveToolArea::mouseMoveEvent(QMouseEvent *event)
{
    if (dragIndex >= 0 && dragIndex < knees.size()) {
        mapPointer(event->pos(), knees[dragIndex].position, knees[dragIndex].value);
        refresh();
        emit curveChangedLive();
        return;
    }
    const int hovered = kneeAt(event->pos());
    if (hovered != hoverIndex) {
        hoverIndex = hovered;
        renderImage();
        update();
    }
}

void selectiveCurveToolArea::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (!isArrowKey(key) && key != Qt::Key_Plus && key != Qt::Key_Minus) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (knees.isEmpty() || selectedIndex < 0 || selectedIndex >= knees.size())
        return;
    if (key == Qt::Key_Plus)
        selectedIndex = std::min(selectedIndex + 1, int(knees.size()) - 1);
    else if (key == Qt::Key_Minus)
        selectedIndex = std::max(selectedIndex - 1, 0);
    else {
        selKneePoints_t &knee = knees[selectedIndex];
        if (key == Qt::Key_Left)
            knee.position -= 1.0 / width();
        else if (key == Qt::Key_Right)
            knee.position += 1.0 / width();
        else if (key == Qt::Key_Up)
            knee.value += 1.0 / height();
        else
            knee.value -= 1.0 / height();
        knee.position = std::clamp(knee.position, 0.0, 1.0);
        knee.value = std::clamp(knee.value, 0.0, 1.0);
    }
    refresh();
    if (isArrowKey(key))
        emit curveChanged();
}

void selectiveCurveToolArea::keyReleaseEvent(QKeyEvent *event)
{
    if (isArrowKey(event->key()) && !event->isAutoRepeat())
        emit changed(kneeMoved);
    else
        QWidget::keyReleaseEvent(event);
}

void selectiveCurveToolArea::focusInEvent(QFocusEvent *)
{
    renderImage();
    update();
}

void selectiveCurveToolArea::focusOutEvent(QFocusEvent *)
{
    renderImage();
    update();
}

void selectiveCurveToolArea::enterEvent(QEvent *)
{
    setFocus();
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
    setFixedHeight(heightForWidth(width()));
    resized = true;
}
