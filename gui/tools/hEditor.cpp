/*
 * Paints a vertical hue strip with a triangle marker and turns mouse positions into a hue. The hue
 * field is the state in the middle: painting and the hover test read it through markerY, and
 * followPointer writes it. Pointer input alone emits changed; setHue just repaints, so a listener
 * may call it without causing a loop.
 */
#include "gui/tools/hEditor.h"

#include "gui/core/skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

hEditor::hEditor(QWidget *parent) : QWidget(parent) {}

int hEditor::markerY() const
{
    return hue < 0 ? 0 : int(hue * (height() - 1));
}

void hEditor::setHue(double _hue)
{
    hue = _hue;
    update();
}

void hEditor::paintEvent(QPaintEvent *)
{
    const double ratio = storePixelRatio();
    const QSize size(int(width() * ratio), int(height() * ratio));
    if (image.size() != size)
        image = QImage(size, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    const int w = size.width(), h = size.height();
    // The columns left of the strip stay transparent: room for the marker.
    const int firstColumn = int(6 * ratio + 1);
    // With ratio 1 and a width of 23, firstColumn is 7: columns 0..7 stay transparent and 8..22
    // take the colour. i / h stays below 1, so of 256 rows the last has hue 255 / 256.
    for (int i = 0; i < h; ++i) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(i));
        const QRgb colour = QColor::fromHsvF(double(i) / h, 1.0, 1.0).rgb();
        for (int j = 0; j < w; ++j)
            line[j] = j > firstColumn ? colour : qRgba(0, 0, 0, 0);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor marker = hovered ? QColor(40, 178, 83) : QColor(Qt::black);
    painter.setPen(marker);
    painter.setBrush(marker);
    const int y = markerY();
    const QPointF triangle[3] = {QPointF(0, y - 6), QPointF(0, y + 6), QPointF(6, y)};
    painter.drawPolygon(triangle, 3);
}

void hEditor::followPointer(int y)
{
    // The inverse of markerY, clamped because a drag can go past the widget's ends: at height 256,
    // y = 51 gives 0.2 and y = 300 gives 1.
    hue = std::min(std::max(double(y) / std::max(1, height() - 1), 0.0), 1.0);
    update();
    emit changed();
}

void hEditor::mousePressEvent(QMouseEvent *event)
{
    hovered = dragging = true;
    followPointer(event->pos().y());
}

void hEditor::mouseMoveEvent(QMouseEvent *event)
{
    const bool wasHovered = hovered;
    // A drag keeps the highlight even when the clamped marker is far from the pointer.
    hovered = dragging || std::abs(event->pos().y() - markerY()) <= 6;
    if (dragging)
        followPointer(event->pos().y());
    else if (hovered != wasHovered)
        update();
}

void hEditor::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

void hEditor::leaveEvent(QEvent *)
{
    hovered = dragging = false;
    update();
}
