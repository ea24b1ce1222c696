/*
 * Paints one of two pixmaps, chosen by the widget's enabled state.
 */
#include "gui/ui/userIcon.h"

#include <QPainter>

void userIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, isEnabled() ? enabledPixmap : disabledPixmap);
}
