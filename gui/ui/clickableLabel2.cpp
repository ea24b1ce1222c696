/*
 * Emits clicked() when the left button is released and, with underlineOnHover set, puts on a style
 * sheet when the pointer enters and clears it on leaving.
 */
#include "gui/ui/clickableLabel2.h"

#include <QMouseEvent>

void clickableLabel2::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void clickableLabel2::enterEvent(QEvent *event)
{
    if (underlineOnHover)
        setStyleSheet("QLabel {text-decoration: underline}");
    QLabel::enterEvent(event);
}

void clickableLabel2::leaveEvent(QEvent *event)
{
    if (underlineOnHover)
        setStyleSheet(QString());
    QLabel::leaveEvent(event);
}
