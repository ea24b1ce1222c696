/*
 * Emits its own signal before the base class handles the event; showOpts reports option 0 and
 * changes nothing in the widget.
 */
#include "gui/ui/myQTabWidget.h"

void myQTabWidget::showOpts()
{
    emit optionSelected(0);
}

void myQTabWidget::enterEvent(QEvent *event)
{
    emit mouseHover(true);
    QTabWidget::enterEvent(event);
}

void myQTabWidget::leaveEvent(QEvent *event)
{
    emit mouseHover(false);
    QTabWidget::leaveEvent(event);
}

void myQTabWidget::resizeEvent(QResizeEvent *event)
{
    emit resized();
    QTabWidget::resizeEvent(event);
}
