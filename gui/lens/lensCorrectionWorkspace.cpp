#include "gui/lens/lensCorrectionWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/lens/lensCorrectionArea.h"

#include <QApplication>
#include <QScrollBar>

lensCorrectionWorkspace::lensCorrectionWorkspace(processingProject *owningProject, QWidget *parent)
    : zoomPanWorkspace(parent), project(owningProject)
{
    area = new lensCorrectionArea(project, this);
    areaView_t v;
    v.widget = area;
    v.image = &area->image;
    v.scale = &area->s;
    v.originX = &area->cx;
    v.originY = &area->cy;
    v.scrollX = &area->ox;
    v.scrollY = &area->oy;
    v.cursorX = &area->cursorX;
    v.cursorY = &area->cursorY;
    v.stale = &area->needsReallocation;
    v.liveAntiAliasing = &area->liveAntiAliasing;
    v.background = area->background;
    v.render = [this](bool fast) { area->render(fast); };
    attachArea(v);

    connect(area, &lensCorrectionArea::offsetsChanged, this, &lensCorrectionWorkspace::setScrollBars);
    connect(area, &lensCorrectionArea::wheelChanged, this, &lensCorrectionWorkspace::wheelChanged);
    connect(area, &lensCorrectionArea::wheelChanged, this, &lensCorrectionWorkspace::wheelScroll);
    connect(area, &lensCorrectionArea::dblClick, this, &lensCorrectionWorkspace::zoomInOut);
    connect(area, &lensCorrectionArea::clicked, this, &lensCorrectionWorkspace::clicked);
    connect(area, &lensCorrectionArea::LCcenterMoved, this, &lensCorrectionWorkspace::LCcenterMoved);
    connect(area, &lensCorrectionArea::mouseMoved, this, &lensCorrectionWorkspace::mouseMoved);
    clearImages();
}

lensCorrectionWorkspace::~lensCorrectionWorkspace() = default;

// One notch moves by a share of the vertical bar's range, in both orientations.
void lensCorrectionWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int step = dir > 0 ? 1 : -1;
    QScrollBar *bar = orientation == 2 ? verticalBar : horizontalBar;
    const double extent = orientation == 2 ? area->height() : area->width();
    const double s = area->s > 0 ? area->s : 1.0;
    const double range = verticalBar->maximum() - verticalBar->minimum();
    bar->setValue(int(bar->value() - range * step * 0.05 / s * extent * 0.001));
}

void lensCorrectionWorkspace::refreshView(bool shown)
{
    area->imageShown = shown;
    area->render(true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

void lensCorrectionWorkspace::clearImages()
{
    area->image.init();
    area->edgeImage.init();
    area->cx = area->cy = 0;
    updateScrollRanges();
    refreshView(false);
}
