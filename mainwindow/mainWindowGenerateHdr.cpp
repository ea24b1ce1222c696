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

void mainWindow::showGenerateHDR()
{
    if (!generateHdrDialog || !project)
        return;
    generateHdrDialog->autoStart = false;
    const int result = generateHdrDialog->exec();
    if (result == QDialog::Accepted) {
        // A job can end accepted without an image (an unattended merge that failed): tone mapping
        // would then read whatever the buffers hold.
        if (!toneMappingSourcePresent()) {
            logMessage("%s: no HDR image to tone-map\n", "mainWindow::showGenerateHDR");
            return;
        }
        logMessage("%s: tone mapping is not available yet\n", "mainWindow::showGenerateHDR");
    } else if (generateHdrDialog->gotoCropRequested) {
        toggleCropMode();
    }
}
