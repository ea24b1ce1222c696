// The window's side of HDR generation: it opens the Generate HDR dialog, follows the dialog's
// notices about changed photos and a dropped result, takes over the noise values the HDR step used
// for the local-contrast options, and goes on to tone mapping only with an image.
#include "engine/core/debugLog.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/paintOnce.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QDialog>

#include <algorithm>

void mainWindow::connectGenerateHdrDialog()
{
    if (!generateHdrDialog)
        return;
    connect(generateHdrDialog, &generateHDR::photosChanged, this, [this](int referenceId) {
        // The rows are sorted and renumbered first: a step may have changed the photos' order by EV.
        refreshImageItems(true);
        imageItemChanged(referenceId, false, true);
        showBeforeSlot();
        updateImageInfoLabels();
    });
    connect(generateHdrDialog, &generateHDR::hdrInvalidated, this, &mainWindow::hdrInvalidatedSlot);
    connect(generateHdrDialog, &generateHDR::noiseFilterApplied, this, &mainWindow::takeHdrNoiseValues);
    // The dialog's jobs run on the window's road, which goes on from their HDR image.
    generateHdrDialog->windowRoad = [this] {
        if (!currentRoad)
            ownRoad(nullptr);
        return currentRoad;
    };
}

void mainWindow::hdrInvalidatedSlot()
{
    // The photos went back to an earlier state (undo of a pre-step, a broken job): their rows show
    // them again, the result row goes, and the view returns from the dropped result to the
    // reference photo.
    updateImageInfoLabels();
    if (!project)
        return;
    // Rows, thumbnails and view change in turn, and each would paint the window at once.
    const paintOnce hold(this);
    updateThumbnails();
    refreshImageItems(true);
    if (!project->photos.isEmpty()) {
        // midId is the reference photo's place in the list, the rows go by photo id. Only the row is
        // chosen here: showBeforeSlot below shows the chosen row's photo, which would otherwise be
        // read and drawn twice.
        const int mid = std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1);
        imageItemChanged(int(project->photos[mid]->id), true, true);
    }
    showBeforeSlot();
}

void mainWindow::takeHdrNoiseValues(double strength, double softness)
{
    lcOptions *options = toneMappingPanel ? toneMappingPanel->options : nullptr;
    if (!options)
        return;
    // The values, on the sliders' grid, become their defaults too, so that resetting a slider
    // returns to what the HDR step used rather than to the constructed value.
    options->strengthSlider->setValue(strength);
    options->strengthSlider->defaultValue = options->strengthSlider->value();
    options->softnessSlider->setValue(softness);
    options->softnessSlider->defaultValue = options->softnessSlider->value();
    options->storeToOptions();
    options->checkChanged();
}

bool mainWindow::toneMappingSourcePresent() const
{
    return project && (project->standing.hdrGenerated() || project->standing.ldrEnhanced());
}
