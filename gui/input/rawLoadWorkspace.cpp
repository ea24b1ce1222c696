#include "gui/input/rawLoadWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/input/rawLoadArea.h"

#include <QApplication>
#include <QScrollBar>

#include <cmath>

rawLoadWorkspace::rawLoadWorkspace(QWidget *parent) : zoomPanWorkspace(parent)
{
    pageStepFollowsRange = true;
    area = new rawLoadArea(this);
    areaView_t v;
    v.widget = area;
    v.image = &area->image;
    v.scale = &area->scale;
    v.originX = &area->centreX;
    v.originY = &area->centreY;
    v.scrollX = &area->offsetX;
    v.scrollY = &area->offsetY;
    v.cursorX = &area->cursorImageX;
    v.cursorY = &area->cursorImageY;
    v.stale = &area->rebuildBuffer;
    v.liveAntiAliasing = &area->liveAntiAliasing;
    v.background = area->background;
    v.render = [this](bool fast) { area->render(fast); };
    attachArea(v);

    connect(area, &rawLoadArea::offsetsChanged, this, &rawLoadWorkspace::setScrollBars);
    connect(area, &rawLoadArea::wheelChanged, this, &rawLoadWorkspace::wheelChanged);
    connect(area, &rawLoadArea::wheelChanged, this, &rawLoadWorkspace::wheelScroll);
    connect(area, &rawLoadArea::dblClick, this, &rawLoadWorkspace::zoomInOut);
    connect(area, &rawLoadArea::clicked, this, &rawLoadWorkspace::clicked);
    connect(area, &rawLoadArea::acquireSample, this, &rawLoadWorkspace::acquireSample);
}

rawLoadWorkspace::~rawLoadWorkspace() = default;

void rawLoadWorkspace::resetView()
{
    area->image.init();
    area->centreX = 0;
    area->centreY = 0;
    area->sampleX = -1;
    area->sampleY = -1;
    area->sampleSize = 40;
    area->showImage = false;
    updateScrollRanges();
    area->render(true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

void rawLoadWorkspace::setImageShown(bool shown)
{
    area->showImage = shown;
    area->render(true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

double rawLoadWorkspace::fitPercent() const
{
    return std::trunc(zoomPanWorkspace::fitPercent());
}

void rawLoadWorkspace::enableEyedropper(bool en, bool showArea)
{
    area->eyedropperEnabled = en;
    area->showSampleArea = showArea;
    if (!en)
        area->setCursor(Qt::ArrowCursor);
    area->render(false);
    area->update();
}

// One notch moves the bar of the wheel's orientation by a share of its own range.
void rawLoadWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (!(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int d = dir > 0 ? 1 : (dir < 0 ? -1 : 0);
    QScrollBar *bar = orientation == 1 ? horizontalBar : verticalBar;
    const double extent = orientation == 1 ? width() : height();
    const double s = area->scale > 0 ? area->scale : 1.0;
    bar->setValue(int(bar->value() - d * (bar->maximum() - bar->minimum()) * 0.05 / s * extent * 0.001));
}
