#include "gui/ui/scrollWhenLaidOut.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

void ensureVisibleWhenLaidOut(QScrollArea *area, QWidget *child, int xMargin, int yMargin)
{
    if (!area || !child)
        return;
    // Queued behind the layout requests the caller's changes posted.
    const QPointer<QWidget> shown(child);
    QTimer::singleShot(0, area, [area, shown, xMargin, yMargin] {
        if (shown)
            area->ensureWidgetVisible(shown, xMargin, yMargin);
    });
}
