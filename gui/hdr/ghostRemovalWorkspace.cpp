#include "gui/hdr/ghostRemovalWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/hdr/ghostRemovalArea.h"

#include <QApplication>
#include <QScrollBar>

ghostRemovalWorkspace::ghostRemovalWorkspace(QWidget *parent) : zoomPanWorkspace(parent)
{
    area = new ghostRemovalArea(this);
    areaView_t v;
    v.widget = area;
    v.image = &area->image;
    v.scale = &area->scale;
    v.originX = &area->originX;
    v.originY = &area->originY;
    v.scrollX = &area->scrollX;
    v.scrollY = &area->scrollY;
    v.cursorX = &area->mouseX;
    v.cursorY = &area->mouseY;
    v.stale = &area->canvasStale;
    v.liveAntiAliasing = &area->liveAntiAliasing;
    v.background = area->background;
    v.render = [this](bool fast) { area->render(fast); };
    attachArea(v);

    connect(area, &ghostRemovalArea::offsetsChanged, this, &ghostRemovalWorkspace::setScrollBars);
    connect(area, &ghostRemovalArea::wheelChanged, this, &ghostRemovalWorkspace::wheelChanged);
    connect(area, &ghostRemovalArea::wheelChanged, this, &ghostRemovalWorkspace::wheelScroll);
    connect(area, &ghostRemovalArea::mouseMoved, this, &ghostRemovalWorkspace::mouseMoved);
    connect(area, &ghostRemovalArea::maskChanged, this, &ghostRemovalWorkspace::maskChanged);
    connect(area, &ghostRemovalArea::clicked, this, &ghostRemovalWorkspace::clicked);
    connect(area, &ghostRemovalArea::painted, this, &ghostRemovalWorkspace::painted);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinished);
    connect(area, &ghostRemovalArea::dblClick, this, &ghostRemovalWorkspace::zoomInOut);
    connect(area, &ghostRemovalArea::paintingFinished, this, &ghostRemovalWorkspace::paintingFinishedSlot);
}

ghostRemovalWorkspace::~ghostRemovalWorkspace() = default;

void ghostRemovalWorkspace::setScale(double s)
{
    zoomPanWorkspace::setScale(s);
    area->rebuildBrushCursor();
}

void ghostRemovalWorkspace::paintingFinishedSlot()
{
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

// One notch moves by a share of the vertical bar's range, in both orientations.
void ghostRemovalWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int step = dir > 0 ? 1 : -1;
    QScrollBar *bar = orientation == 2 ? verticalBar : horizontalBar;
    const double extent = orientation == 2 ? area->height() + 1 : area->width() + 1;
    const double s = area->scale > 0 ? area->scale : 1.0;
    const double range = verticalBar->maximum() - verticalBar->minimum();
    bar->setValue(int(bar->value() - range * step * 0.05 / s * extent * 0.001));
}

void ghostRemovalWorkspace::setImagePresent(bool present)
{
    area->imagePresent = present;
    area->render(true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

void ghostRemovalWorkspace::clearImage()
{
    area->image.init();
    area->originX = area->originY = 0;
    updateScrollRanges();
    setImagePresent(false);
}
