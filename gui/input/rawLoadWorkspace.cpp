/*
 * Keeps the sample point and eyedropper display of a RAW preview, which live in the drawing area,
 * in step with the shared zoom container. The base class calculates the fit, which is cut to a
 * whole percent here (66.7 becomes 66).
 */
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
    attachArea(area);
    connect(area, &rawLoadArea::acquireSample, this, &rawLoadWorkspace::acquireSample);
}

rawLoadWorkspace::~rawLoadWorkspace() = default;

void rawLoadWorkspace::resetView()
{
    area->sampleX = -1;
    area->sampleY = -1;
    area->sampleSize = 40;
    clearImage();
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

// Works only with the zoom-with-Ctrl setting on, and returns when Ctrl alone is held. With a bar
// range of 1000, a width of 800 and scale 0.5, a notch moves 1000 * 0.05 / 0.5 * 800 * 0.001 = 80
// units, towards the minimum for positive dir.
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
