/*
 * The holder that switched updates off switches them on again, so the window must outlive it.
 */
#include "gui/ui/paintOnce.h"

#include <QWidget>

paintOnce::paintOnce(QWidget *window)
{
    if (window && window->isVisible() && window->updatesEnabled()) {
        held = window;
        held->setUpdatesEnabled(false);
    }
}

paintOnce::~paintOnce()
{
    if (held)
        held->setUpdatesEnabled(true);
}
