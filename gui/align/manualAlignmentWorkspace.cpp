#include "gui/align/manualAlignmentWorkspace.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/align/manualAlignmentArea.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QScrollBar>

manualAlignmentWorkspace::manualAlignmentWorkspace(QWidget *parent, processingProject *project, int kind)
    : zoomPanWorkspace(parent)
{
    area = new manualAlignmentArea(this, project, kind);
    areaView_t v;
    v.widget = area;
    v.image = &area->image;
    v.scale = &area->s;
    v.originX = &area->originX;
    v.originY = &area->originY;
    v.scrollX = &area->scrollX;
    v.scrollY = &area->scrollY;
    v.cursorX = &area->pointerX;
    v.cursorY = &area->pointerY;
    v.stale = &area->needsRealloc;
    v.liveAntiAliasing = &area->liveAntiAliasing;
    v.background = area->background;
    v.render = [this](bool fast) { area->render(fast, true); };
    attachArea(v);
    pageStepFollowsRange = true;

    connect(area, &manualAlignmentArea::offsetsChanged, this, &manualAlignmentWorkspace::setScrollBarsAndEmit);
    connect(area, &manualAlignmentArea::wheelChanged, this, &manualAlignmentWorkspace::wheelChanged);
    connect(area, &manualAlignmentArea::wheelChanged, this, &manualAlignmentWorkspace::wheelScroll);
    connect(area, &manualAlignmentArea::dblClick, this, &manualAlignmentWorkspace::zoomInOutHeld);
    connect(area, &manualAlignmentArea::painted, this, &manualAlignmentWorkspace::painted);
    connect(area, &manualAlignmentArea::paintingFinished, this, &manualAlignmentWorkspace::paintingFinished);
    connect(area, &manualAlignmentArea::pinGrabbed, this, &manualAlignmentWorkspace::pinGrabbed);
    if (kind != 2)
        connect(area, &manualAlignmentArea::pinMoved, this, &manualAlignmentWorkspace::pinMoved);
    connect(area, &manualAlignmentArea::clicked, this, &manualAlignmentWorkspace::clicked);
    updateScrollRanges();
    refreshView(false);
}

manualAlignmentWorkspace::~manualAlignmentWorkspace() = default;

void manualAlignmentWorkspace::setImage(const pyramid &image)
{
    area->image = image;
    area->originX = image.levelCnt > 0 ? image.levels[0].width / 2 : 0;
    area->originY = image.levelCnt > 0 ? image.levels[0].height / 2 : 0;
    updateScrollRanges();
    if (image.levelCnt <= 0 || !image.levels[0].usData)
        refreshView(false);
}

void manualAlignmentWorkspace::clearImages()
{
    area->image.init();
    area->secondImage.init();
    area->maskImage.init();
    area->originX = area->originY = 0;
    updateScrollRanges();
    refreshView(false);
}

void manualAlignmentWorkspace::refreshView(bool shown)
{
    area->imageShown = shown;
    area->render(true, true);
    area->update();
    centerX = horizontalBar->value();
    centerY = verticalBar->value();
}

double manualAlignmentWorkspace::fitPercent() const
{
    return int(zoomPanWorkspace::fitPercent());
}

void manualAlignmentWorkspace::centreOnPin(int pin)
{
    area->centredPin = pin;
    if (pin < 0) {
        area->originX = area->imageWidth() / 2;
        area->originY = area->imageHeight() / 2;
    } else {
        area->originX = int(area->pins[pin].x());
        area->originY = int(area->pins[pin].y());
    }
    horizontalBar->setEnabled(pin < 0);
    verticalBar->setEnabled(pin < 0);
    area->render(true, true);
    area->update();
}

void manualAlignmentWorkspace::setPaintingModeEnabled(bool en)
{
    area->paintingMode = en;
    area->updateCursor();
    emit paintingModeToggled(en);
}

bool manualAlignmentWorkspace::paintingModeEnabled() const
{
    return area->paintingMode;
}

void manualAlignmentWorkspace::redrawImage()
{
    if (!area->imageShown)
        return;
    redrawTimer.stop();
    area->render(true, true);
    area->update();
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

void manualAlignmentWorkspace::setScale(double s)
{
    if (area->centredPin >= 0)
        zoomAtCursor = false;
    zoomPanWorkspace::setScale(s);
    area->makeBrushCursor();
}

double manualAlignmentWorkspace::getScale() const
{
    return area->s;
}

void manualAlignmentWorkspace::setScrollBarsNoEmit(int ox, int oy)
{
    zoomPanWorkspace::setScrollBars(ox, oy);
}

void manualAlignmentWorkspace::setScrollBarsAndEmit(int ox, int oy)
{
    zoomPanWorkspace::setScrollBars(ox, oy);
    if (!holdScrollSignal)
        emit scrollBarsSet(horizontalBar->value(), verticalBar->value());
}

void manualAlignmentWorkspace::zoomInOutHeld(int x, int y)
{
    holdScrollSignal = true;
    zoomInOut(x, y);
    holdScrollSignal = false;
    emit scrollBarsSet(horizontalBar->value(), verticalBar->value());
}

// One notch moves by a share of the vertical bar's range, in both orientations.
void manualAlignmentWorkspace::wheelScroll(int dir, QPoint, int orientation)
{
    if (dir == 0 || !(settingsStore && settingsStore->misc.zoomWithCtrl))
        return;
    if (QApplication::keyboardModifiers() == Qt::ControlModifier)
        return;
    const int a = dir > 0 ? 1 : -1;
    const double s = area->s > 0 ? area->s : 1.0;
    const double range = verticalBar->maximum() - verticalBar->minimum();
    QScrollBar *bar = orientation == 2 ? verticalBar : horizontalBar;
    const double extent = orientation == 2 ? area->height() : area->width();
    bar->setValue(int(bar->value() - a * range * 0.05 / s * extent * 0.001));
}
