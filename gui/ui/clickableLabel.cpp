/*
 * Makes a line edit behave like a label: it is read-only, takes no focus, drops a selection as
 * soon as one appears and emits clicked() on a left-button release.
 */
#include "gui/ui/clickableLabel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

clickableLabel::clickableLabel(const QString &text, QWidget *parent, bool clickable) : QLineEdit(text, parent)
{
    setReadOnly(true);
    setProperty(clickable ? "editableLabelClickable" : "editableLabel", true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QLineEdit::selectionChanged, this, &clickableLabel::deselectMe);
}

void clickableLabel::deselectMe()
{
    // deselect() changes the selection and so enters this slot again; the test ends that
    // recursion.
    if (hasSelectedText())
        deselect();
}

void clickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLineEdit::mouseReleaseEvent(event);
}

void clickableLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // Tiles show their own menus: the event goes on to the parent.
    event->ignore();
}
