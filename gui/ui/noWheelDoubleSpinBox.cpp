/*
 * Marks wheel events ignored, on which Qt offers them to the parent.
 */
#include "gui/ui/noWheelDoubleSpinBox.h"

#include <QWheelEvent>

void NoWheelDoubleSpinBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
