#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

/// Sends a mouse event with explicit held buttons (QTest's moves carry none in this toolkit version).
inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
