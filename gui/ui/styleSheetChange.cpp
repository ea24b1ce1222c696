/*
 * Compares the sheet texts first and ignores a null widget.
 */
#include "gui/ui/styleSheetChange.h"

#include <QString>
#include <QWidget>

void setChangedStyleSheet(QWidget *widget, const QString &sheet)
{
    if (widget && widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}
