/*
 * Keeps closed in step with the dock's close and show events.
 */
#include "ui/myDockWidget.h"

myDockWidget::myDockWidget(const QString &title, int dockIdArg) : QDockWidget(title), dockId(dockIdArg) {}

void myDockWidget::closeEvent(QCloseEvent *)
{
    closed = true;
}

void myDockWidget::showEvent(QShowEvent *)
{
    closed = false;
}
