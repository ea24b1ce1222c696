/*
 * Puts a manualAlignmentArea into the shared scroll and zoom container and passes its signals
 * outward. The origin, scale and centred pin live in the area; the methods here change them and
 * then redraw. scrollBarsSet lets another view follow this one, and setScrollBarsNoEmit applies
 * such a position without answering, so linked views do not echo each other.
 */
#include "gui/align/manualAlignmentWorkspace.h"

#include "gui/align/manualAlignmentArea.h"
#include "gui/ui/zoomWidget.h"

#include <QScrollBar>

manualAlignmentWorkspace::manualAlignmentWorkspace(QWidget *parent, processingProject *project, int kind)
    : zoomPanWorkspace(parent)
{
    area = new manualAlignmentArea(this, project, kind);
    attachArea(area);
    pageStepFollowsRange = true;
    connect(area, &manualAlignmentArea::painted, this, &manualAlignmentWorkspace::painted);
    connect(area, &manualAlignmentArea::paintingFinished, this, &manualAlignmentWorkspace::paintingFinished);
    connect(area, &manualAlignmentArea::pinGrabbed, this, &manualAlignmentWorkspace::pinGrabbed);
    // The preview has no pins to move, so this signal is left unconnected for it.
    if (kind != 2)
        connect(area, &manualAlignmentArea::pinMoved, this, &manualAlignmentWorkspace::pinMoved);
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
    // Only a missing image is handled here; after a valid one the caller must show it through
    // refreshView(true).
    if (image.levelCnt <= 0 || !image.levels[0].usData)
        refreshView(false);
}

void manualAlignmentWorkspace::clearImages()
{
    area->secondImage.init();
    area->maskImage.init();
    clearImage();
}

double manualAlignmentWorkspace::fitPercent() const
{
    // The percentage is cut down, 66.7 to 66, so the image does not outgrow the fit.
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
    // Scrolling has no effect while a pin is centred, so the bars are disabled.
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
    // Restarting the timer on each call puts off the smooth render until the calls pause.
    redrawTimer.stop();
    area->render(true, true);
    area->update();
    if (!area->liveAntiAliasing)
        redrawTimer.start();
}

void manualAlignmentWorkspace::setScale(double s)
{
    // Zooming about the pointer would move the centred pin away from the middle.
    if (area->centredPin >= 0)
        zoomAtCursor = false;
    zoomPanWorkspace::setScale(s);
    area->makeBrushCursor();
}

double manualAlignmentWorkspace::getScale() const
{
    return area->scale;
}

void manualAlignmentWorkspace::setScrollBarsNoEmit(int ox, int oy)
{
    zoomPanWorkspace::setScrollBars(ox, oy);
}

void manualAlignmentWorkspace::setScrollBars(int ox, int oy)
{
    zoomPanWorkspace::setScrollBars(ox, oy);
    if (!holdScrollSignal)
        emit scrollBarsSet(horizontalBar->value(), verticalBar->value());
}

void manualAlignmentWorkspace::zoomInOut(int x, int y)
{
    // The bars may move several times during the zoom; holding the signal leaves one report with
    // the final values.
    holdScrollSignal = true;
    zoomPanWorkspace::zoomInOut(x, y);
    holdScrollSignal = false;
    emit scrollBarsSet(horizontalBar->value(), verticalBar->value());
}
