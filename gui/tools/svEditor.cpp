/*
 * Paints a saturation/value square for one hue pixel by pixel, with a small square marker at the
 * current point. The public setters store their values and repaint without a signal, so an owner
 * can feed values back without causing a loop. A press or a drag goes through followPointer, which
 * turns the position into saturation and value and emits changed().
 */
#include "gui/tools/svEditor.h"

#include "gui/core/skin.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

svEditor::svEditor(QWidget *parent) : QWidget(parent) {}

double svEditor::markerHue(double hue)
{
    // QColor reports greys with hue -1, which is no hue at all for the pen.
    const double h = hue < 0 ? 0.0 : hue;
    // Half a turn around the hue circle that stays within 0..1: 0.2 gives 0.7, and 0.7 gives 0.2.
    return h < 0.5 ? h + 0.5 : h - 0.5;
}

void svEditor::setHue(double _hue)
{
    hue = _hue;
    update();
}

void svEditor::setSaturationAndValue(double _saturation, double _value)
{
    saturation = _saturation;
    value = _value;
    update();
}

void svEditor::paintEvent(QPaintEvent *)
{
    const double ratio = storePixelRatio();
    const QSize size(int(width() * ratio), int(height() * ratio));
    if (image.size() != size)
        image = QImage(size, QImage::Format_ARGB32);
    // Once the ratio is set, a painter on the image works in logical coordinates. The pixel loop
    // therefore runs over w and h, while the marker is placed with width() and height().
    image.setDevicePixelRatio(ratio);
    const int w = size.width(), h = size.height();
    // A grey square has no hue; it is drawn as the red one would be without saturation, so greys.
    const double shownHue = hue < 0 ? 0.0 : hue;
    for (int i = 0; i < h; ++i) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(i));
        for (int j = 0; j < w; ++j)
            line[j] = QColor::fromHsvF(shownHue, hue < 0 ? 0.0 : double(j) / w, double(h - 1 - i) / h).rgb();
    }
    QPainter onImage(&image);
    onImage.setRenderHint(QPainter::Antialiasing);
    onImage.setPen(QColor::fromHsvF(markerHue(hue), 1.0, hovered ? 1.0 : 0.75));
    const double x = saturation * (width() - 1), y = height() - 1 - value * (height() - 1);
    onImage.drawRect(QRectF(x - 4, y - 4, 8, 8));
    onImage.end();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void svEditor::followPointer(const QPoint &position)
{
    // The divisor is at least 1, so a widget one pixel wide does not divide by zero. The clamping
    // below keeps a drag that leaves the square on its edge.
    const double w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    saturation = std::min(std::max(position.x() / w, 0.0), 1.0);
    value = std::min(std::max(1.0 - position.y() / h, 0.0), 1.0);
    update();
    emit changed();
}

void svEditor::mousePressEvent(QMouseEvent *event)
{
    hovered = dragging = true;
    followPointer(event->pos());
}

void svEditor::mouseMoveEvent(QMouseEvent *event)
{
    const double x = saturation * (width() - 1), y = height() - 1 - value * (height() - 1);
    const bool wasHovered = hovered;
    hovered = dragging || (std::fabs(event->pos().x() - x) <= 4 && std::fabs(event->pos().y() - y) <= 4);
    if (dragging)
        followPointer(event->pos());
    else if (hovered != wasHovered)
        update();
}

void svEditor::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

void svEditor::leaveEvent(QEvent *)
{
    hovered = dragging = false;
    update();
}
