/*
 * Lets QComboBox handle the key first, then emits returnPressed for Return or Enter.
 */
#include "gui/lens/myComboBox_returnAccept.h"

#include <QKeyEvent>

void myComboBox_returnAccept::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    QComboBox::keyPressEvent(event);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        emit returnPressed();
}
