/*
 * Lets the base class draw the button, then lays a one-pixel column over one edge, picked by the
 * disabled, checked or unchecked state and left out while the mouse is over it.
 */
#include "gui/ui/myQPushButton.h"

#include "gui/core/skin.h"

#include <QPainter>

void myQPushButton::enterEvent(QEvent *event)
{
    hovered = true;
    QPushButton::enterEvent(event);
}

void myQPushButton::leaveEvent(QEvent *event)
{
    hovered = false;
    QPushButton::leaveEvent(event);
}

void myQPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    const int n = height() - 2;
    if (n < 1)
        return;
    // The three images are replaced together, so testing the height of one is enough for the
    // cache.
    if (!lineChecked || lineChecked->height() != n) {
        lineChecked.reset(new QImage(1, n, QImage::Format_ARGB32));
        lineDisabled.reset(new QImage(1, n, QImage::Format_ARGB32));
        lineUnchecked.reset(new QImage(1, n, QImage::Format_ARGB32));
        const QRgb disabled = adjustColorForSkin(QColor(0x40, 0x40, 0x40)).rgba();
        const QRgb unchecked = adjustColorForSkin(QColor(0x4e, 0x4e, 0x4e)).rgba();
        for (int i = 0; i < n; ++i) {
            // Gray rises from 96 at the top towards 114: with n = 18 the last row gets 96 + 17 =
            // 113.
            const int g = int(18.0 / n * i + 96);
            lineChecked->setPixel(0, i, adjustColorForSkin(QColor(g, g, g)).rgba());
            lineDisabled->setPixel(0, i, disabled);
            lineUnchecked->setPixel(0, i, unchecked);
        }
    }
    if (hovered)
        return;
    const QImage &line = !isEnabled() ? *lineDisabled : isChecked() ? *lineChecked : *lineUnchecked;
    QPainter painter(this);
    painter.drawImage(lineAtLeft ? 0 : width() - 1, 1, line);
}
