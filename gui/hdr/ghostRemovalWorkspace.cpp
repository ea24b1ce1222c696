/*
 * Builds the drawing area inside the shared container and passes the area's signals on as its own,
 * so that a listener connects to the workspace and sees it, not the area, as the sender.
 */
#include "gui/hdr/ghostRemovalWorkspace.h"

#include "gui/hdr/ghostRemovalArea.h"

ghostRemovalWorkspace::ghostRemovalWorkspace(QWidget *parent) : zoomPanWorkspace(parent)
{
    area = new ghostRemovalArea(this);
    attachArea(area);
    wheelExtentExtra = 1;
    connect(area, &ghostRemovalArea::mouseMoved, this, &ghostRemovalWorkspace::mouseMoved);
    connect(area, &ghostRemovalArea::maskChanged, this, &ghostRemovalWorkspace::maskChanged);
    connect(area, &ghostRemovalArea::painted, this, &ghostRemovalWorkspace::painted);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinished);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinishedSlot);
}

ghostRemovalWorkspace::~ghostRemovalWorkspace() = default;

void ghostRemovalWorkspace::setScale(double s)
{
    // The base class goes first, because the cursor is made for the scale in force at that moment.
    zoomPanWorkspace::setScale(s);
    area->rebuildBrushCursor();
}

void ghostRemovalWorkspace::paintingFinishedSlot()
{
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}
