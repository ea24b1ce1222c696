/*
 * Sends focus and Return signals ahead of the normal combo box handling, and restyles the box
 * according to whether the index it is given is 0.
 */
#include "gui/ui/myQComboBox.h"

#include <QKeyEvent>
#include <QStyle>

void myQComboBox::setCheckedIndex(int i)
{
    // Called directly because setCurrentIndex emits nothing when i is already current.
    if (checkedStyle)
        currentIndexChangedSlot(i);
    setCurrentIndex(i);
}

void myQComboBox::currentIndexChangedSlot(int i)
{
    if (!checkedStyle)
        return;
    setProperty("checked", i != 0);
    // Style sheet rules on a property are evaluated again when the widget is repolished.
    style()->unpolish(this);
    style()->polish(this);
}

void myQComboBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit returnKeyPressed();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void myQComboBox::focusInEvent(QFocusEvent *event)
{
    emit focusIn();
    QComboBox::focusInEvent(event);
}

void myQComboBox::focusOutEvent(QFocusEvent *event)
{
    emit focusOut();
    QComboBox::focusOutEvent(event);
}
