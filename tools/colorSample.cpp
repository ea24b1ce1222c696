/*
 * Paints two colours side by side and reports a left-button release as clicked().
 */
#include "tools/colorSample.h"

#include <QMouseEvent>
#include <QPainter>

colorSample::colorSample(QWidget *parent, const QColor &left, const QColor &right)
    : QFrame(parent), leftColor(left), rightColor(right)
{
    setMinimumSize(16, 16);
}

void colorSample::setColors(const QColor &left, const QColor &right)
{
    leftColor = left;
    rightColor = right;
    update();
}

void colorSample::paintEvent(QPaintEvent *event)
{
    // The frame comes first; contentsRect() then keeps the fills inside it.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect r = contentsRect();
    // An odd width gives its spare pixel to the right half, leaving no gap: 15 splits into 7 and
    // 8.
    const int half = r.width() / 2;
    painter.fillRect(QRect(r.left(), r.top(), half, r.height()), leftColor);
    painter.fillRect(QRect(r.left() + half, r.top(), r.width() - half, r.height()), rightColor);
}

void colorSample::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}
