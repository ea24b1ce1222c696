// The window's side of HDR generation: it opens the Generate HDR dialog, follows the dialog's
// notices about changed photos and a dropped result, and goes on to tone mapping only with an image.
#include "core/debugLog.h"
#include "hdr/generateHDR.h"
#include "image/processingProject.h"
#include "mainwindow/mainWindow.h"

#include <QDialog>

void mainWindow::connectGenerateHdrDialog()
{
    if (!generateHdrDialog)
        return;
    connect(generateHdrDialog, &generateHDR::photosChanged, this, [this](int referenceId) {
        imageItemChanged(referenceId);
        showBeforeSlot();
        updateImageInfoLabels();
    });
    connect(generateHdrDialog, &generateHDR::hdrInvalidated, this, [this] { updateImageInfoLabels(); });
}

bool mainWindow::toneMappingSourcePresent() const
{
    return project && (project->hdrGenerated || project->ldrEnhanced);
}
