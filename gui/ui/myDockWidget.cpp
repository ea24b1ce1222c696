/*
 * Turns close and show events into one flag, so the later of the two decides its value.
 */
#include "gui/ui/myDockWidget.h"

myDockWidget::myDockWidget(const QString &title, int dockIdArg, QWidget *parent)
    : QDockWidget(title, parent), dockId(dockIdArg)
{
}

void myDockWidget::closeEvent(QCloseEvent *)
{
    closed = true;
}

void myDockWidget::showEvent(QShowEvent *)
{
    closed = false;
}
