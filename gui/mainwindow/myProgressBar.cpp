/*
 * Takes the base class's size hint and widens it to 5000.
 */
#include "gui/mainwindow/myProgressBar.h"

QSize myProgressBar::sizeHint() const
{
    QSize hint = QProgressBar::sizeHint();
    hint.setWidth(5000);
    return hint;
}
