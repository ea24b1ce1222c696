/*
 * Provides what curve editors have in common: hit testing and drawing of handles, the cached image
 * and control by keys. The derived class supplies the handle positions and moves, the sampling and
 * the painting. refresh samples the curve before it renders, while hover and focus changes leave
 * the curve alone and only render again. An arrow press emits curveChanged(), and its release
 * emits changed(handleMoved).
 */
#include "gui/ui/curveEditorArea.h"

#include "gui/core/skin.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

curveEditorArea::curveEditorArea()
{
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    // The pointer is drawn at the screen's own resolution, whatever ratio the editor draws at.
    const bool highDpi = screenPixelRatio() > 1.0;
    crossCursor = QCursor(QPixmap(highDpi ? QStringLiteral(":/resources/cursors-new/cross-black@2x.png")
                                          : QStringLiteral(":/resources/cursors-new/cross-black.png")),
                          15, 15);
    setFocusPolicy(Qt::StrongFocus);
}

int curveEditorArea::handleAt(const QPoint &pos) const
{
    for (int i = 0; i < handleCount(); ++i) {
        const QPoint d = handlePixel(i) - pos;
        // The distance is rounded first, so a handle is hit below 4.5 pixels: 4.4 becomes 4 and
        // counts, 4.5 becomes 5 and does not. Where handles overlap, the lowest index wins.
        if (int(std::sqrt(double(d.x()) * d.x() + double(d.y()) * d.y()) + 0.5) < 5)
            return i;
    }
    return -1;
}

void curveEditorArea::drawHandles(QPainter &painter) const
{
    for (int i = 0; i < handleCount(); ++i) {
        const QPoint at = handlePixel(i);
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
}

void curveEditorArea::makeImage()
{
    image = QImage(std::max(deviceWidth, 1), std::max(deviceHeight, 1), QImage::Format_ARGB32);
    image.setDevicePixelRatio(storePixelRatio());
}

void curveEditorArea::allocateSamples(int n)
{
    // n intervals have n + 1 end points: 256 gives 257 samples, and a negative n still leaves one.
    // The new entries are uninitialised until the curve is sampled.
    sampleCount = std::max(n, 0) + 1;
    curveSamples.reset(new double[size_t(sampleCount)]);
}

void curveEditorArea::hoverAt(const QPoint &pos)
{
    const int hovered = handleAt(pos);
    if (hovered != hoverIndex) {
        hoverIndex = hovered;
        renderImage();
        update();
    }
}

void curveEditorArea::refresh()
{
    updateCurve(false);
    renderImage();
    update();
}

void curveEditorArea::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (!isArrowKey(key) && key != Qt::Key_Plus && key != Qt::Key_Minus) {
        QWidget::keyPressEvent(event);
        return;
    }
    // This must come before selectedIndex is used, since that may still be -1.
    if (!keyboardHandle())
        return;
    // Plus and Minus stop at the last and first handle. An arrow moves by one logical pixel: in a
    // plot 200 wide the step is 1/200 = 0.005.
    if (key == Qt::Key_Plus)
        selectedIndex = std::min(selectedIndex + 1, handleCount() - 1);
    else if (key == Qt::Key_Minus)
        selectedIndex = std::max(selectedIndex - 1, 0);
    else if (key == Qt::Key_Left || key == Qt::Key_Right)
        nudgeHandle(selectedIndex, (key == Qt::Key_Left ? -1.0 : 1.0) / width(), 0);
    else
        nudgeHandle(selectedIndex, 0, (key == Qt::Key_Up ? 1.0 : -1.0) / height());
    refresh();
    if (isArrowKey(key))
        emit curveChanged();
}

void curveEditorArea::keyReleaseEvent(QKeyEvent *event)
{
    // Releases made by auto-repeat are skipped, so holding an arrow down gives a single report at
    // the end.
    if (isArrowKey(event->key()) && !event->isAutoRepeat())
        emit changed(handleMoved);
    else
        QWidget::keyReleaseEvent(event);
}

void curveEditorArea::focusInEvent(QFocusEvent *)
{
    renderImage();
    update();
}

void curveEditorArea::focusOutEvent(QFocusEvent *)
{
    renderImage();
    update();
}

void curveEditorArea::enterEvent(QEvent *)
{
    setFocus();
}
