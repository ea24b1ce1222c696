/*
 * Finds the screen a window belongs to and fits rectangles onto it. screenIndexOfWidget supplies
 * the index that availableGeometryOf turns into an area, while rectOnScreen works only on the
 * values passed in and asks the toolkit nothing.
 */
#include "gui/core/screenHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

bool anyHighDpiRatio(const QList<qreal> &ratios)
{
    for (const qreal ratio : ratios) {
        if (ratio > 1)
            return true;
    }
    return false;
}

bool anyHighDpiScreen()
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() > 1)
            return true;
    }
    return false;
}

int screenIndexOfWidget(const QWidget *widget)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (widget) {
        // pos() is relative to a parent, so this is a screen position only for a top-level widget.
        const QPoint centre = widget->pos() + QPoint(widget->width() / 2, widget->height() / 2);
        if (QScreen *screen = QGuiApplication::screenAt(centre))
            return screens.indexOf(screen);
    }
    return screens.indexOf(QGuiApplication::primaryScreen());
}

QRect availableGeometryOf(const QWidget *widget)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const int index = screenIndexOfWidget(widget);
    if (index < 0 || index >= screens.size())
        return QRect(0, 0, 1024, 768);
    return screens.at(index)->availableGeometry();
}

QRect rectOnScreen(const QRect &saved, const QRect &area, const QSize &minimum, const QSize &maximum)
{
    // The order settles conflicts: the minimum may exceed the area again, and the maximum has the
    // last word. With an area of 1000 x 700 at the origin, a saved 1200 x 600 at (100, 0) shrinks
    // to 1000 x 600, still sticks out on the right, and is centred at (0, 50).
    const QSize size = saved.size().boundedTo(area.size()).expandedTo(minimum).boundedTo(maximum);
    QRect placed(saved.topLeft(), size);
    if (!area.contains(placed))
        placed.moveTopLeft(
            QPoint(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2));
    return placed;
}
