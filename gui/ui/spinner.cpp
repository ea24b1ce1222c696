/*
 * Advances currentDot on a timer and repaints; each dot's shade depends on its distance from
 * currentDot.
 */
#include "gui/ui/spinner.h"

#include <QPainter>
#include <cmath>

spinner::spinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(80, 80);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QWidget { background-color: transparent; }"));
    connect(&timer, &QTimer::timeout, this, &spinner::timerSlot);
    timer.start(100);
}

void spinner::timerSlot()
{
    // The timer keeps running while hidden; only the work is skipped.
    if (!isVisible())
        return;
    currentDot = (currentDot + 1) % dotCount;
    repaint();
}

QColor spinner::dotColour(int i) const
{
    // Steps 0 to 5 from currentDot are black with alpha rising from 29 to 179, steps 6 to 11 white
    // from 0 to 147.
    const int d = ((i - currentDot) % 12 + 12) % 12;
    const int x = int(d * 255 / 12.0 - 128);
    if (x < 0)
        return QColor(0, 0, 0, int(1.4 * x + 357 / 12.0 + 179.2));
    return QColor(255, 255, 255, int(1.4 * x));
}

void spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 200));
    const int cx = width() / 2, cy = height() / 2;
    for (int i = 0; i < dotCount; ++i) {
        const double theta = (i * 30.0 + rotation) * M_PI / 180.0;
        const QPointF centre(cx + (cx - 2 * dotRadius) * std::cos(theta), cy + (cy - 2 * dotRadius) * std::sin(theta));
        painter.setBrush(dotColour(i));
        painter.drawEllipse(centre, dotRadius, dotRadius);
        // Twelve dots turn the ring back by 2.4 degrees per paint.
        rotation -= 0.2;
    }
}
