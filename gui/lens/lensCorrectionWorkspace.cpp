/*
 * Creates the drawing area, attaches it to the zoom container and passes its two signals on as the
 * workspace's own.
 */
#include "gui/lens/lensCorrectionWorkspace.h"

#include "gui/lens/lensCorrectionArea.h"

lensCorrectionWorkspace::lensCorrectionWorkspace(processingProject *owningProject, QWidget *parent)
    : zoomPanWorkspace(parent), project(owningProject)
{
    area = new lensCorrectionArea(project, this);
    attachArea(area);
    connect(area, &lensCorrectionArea::LCcenterMoved, this, &lensCorrectionWorkspace::LCcenterMoved);
    connect(area, &lensCorrectionArea::mouseMoved, this, &lensCorrectionWorkspace::mouseMoved);
    clearImages();
}

lensCorrectionWorkspace::~lensCorrectionWorkspace() = default;

// Dereferences area, so the constructor can call it only after creating the area.
void lensCorrectionWorkspace::clearImages()
{
    area->edgeImage.init();
    clearImage();
}
