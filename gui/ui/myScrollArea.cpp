/*
 * Turns arrow and letter presses into signals and leaves acting on them to the owner, so arrows do
 * not scroll by themselves. letterOf decides what counts as a letter both in event and in
 * keyPressEvent, which keeps the two in agreement.
 */
#include "gui/ui/myScrollArea.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QScrollBar>

void myScrollArea::setThinScrollBars()
{
    thinScrollBars = true;
    applyMargins();
}

void myScrollArea::applyMargins()
{
    if (!thinScrollBars)
        return;
    // The vertical bar takes precedence, so with both bars visible there is a gap on the right
    // alone.
    if (verticalScrollBar()->isVisible())
        setViewportMargins(0, 0, 3, 0);
    else if (horizontalScrollBar()->isVisible())
        setViewportMargins(0, 0, 0, 3);
    else
        setViewportMargins(0, 0, 0, 0);
}

QChar myScrollArea::letterOf(const QKeyEvent *event)
{
    if (event->text().isEmpty())
        return QChar();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QChar();
    const QChar ch = event->text().at(0).toLower();
    return ch >= QLatin1Char('a') && ch <= QLatin1Char('z') ? ch : QChar();
}

bool myScrollArea::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the key as a press instead of firing a one-letter
    // shortcut; with nobody connected to letter, such shortcuts keep working.
    if (event->type() == QEvent::ShortcutOverride &&
        isSignalConnected(QMetaMethod::fromSignal(&myScrollArea::letter)) &&
        !letterOf(static_cast<QKeyEvent *>(event)).isNull()) {
        event->accept();
        return true;
    }
    return QScrollArea::event(event);
}

void myScrollArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void myScrollArea::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        emit keyUp();
        event->accept();
        return;
    case Qt::Key_Down:
        emit keyDown();
        event->accept();
        return;
    case Qt::Key_Left:
        emit keyLeft();
        event->accept();
        return;
    case Qt::Key_Right:
        emit keyRight();
        event->accept();
        return;
    default:
        break;
    }
    const QChar ch = letterOf(event);
    if (!ch.isNull()) {
        emit letter(ch);
        event->accept();
        return;
    }
    // Other keys go on to the parent, as the base class is not called.
    event->ignore();
}

void myScrollArea::resizeEvent(QResizeEvent *event)
{
    applyMargins();
    QScrollArea::resizeEvent(event);
}
