// The road from loaded photos to the first tone-mapped preview: the exposure checks before the
// Generate HDR dialog, the new HDR image taken into the view, the road's tone-mapping preparation
// step in a worker thread and what follows it (preview, preset thumbnails, the unattended save).
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/outputName.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/image/processingProject.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/paintOnce.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/spinner.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace
{
void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

void mainWindow::showGenerateHDR()
{
    showGenerateHDR(false);
}

void mainWindow::showGenerateHDR(bool loading)
{
    static const char *const where = "mainWindow::showGenerateHDR";
    logMessage("%s #1\n", where);
    if (cropMode)
        toggleCropMode();
    if (!generateHdrDialog || !project || !generateButton || !generateButton->isEnabled())
        return;
    logMessage("%s #2\n", where);
    stopPresetThumbs();
    logMessage("%s #3\n", where);

    generateHdrDialog->setTitle(generateButton->text());
    generateHdrDialog->autoStart = loading;
    const bool unattended = startupParams.autoProcess;

    int used = 0;
    imageInfo_t *usedPhoto = nullptr;
    for (imageInfo_t *photo : project->photos)
        if (photo->used) {
            ++used;
            usedPhoto = photo;
        }
    logMessage("%s #4\n", where);
    if (used == 1 && project->photos.size() > 1) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        project->readFromTempFile(usedPhoto, 0, &project->images.resultImage, 0);
        QApplication::restoreOverrideCursor();
    }

    logMessage("%s #5\n", where);
    bool fixEvs = false;
    if (!project->photos.isEmpty()) {
        const bool aebAvailable = evAssignment.exifAebAvailable && !evAutoFixed;
        const bracketEvCheck_t check = checkBracketEvs(project->photos.list(), project->photos.midId, aebAvailable);
        // The source the rows show: the user may have chosen another since the photos loaded.
        const evSource_t shown =
            evSelection && evSelection->exifButton->isChecked() ? evSource_t::exif : evSource_t::automatic;
        if (!evAutoFixed && evSelection &&
            exifEvsContradicted(project->photos.list(), project->photos.midId, shown, aebAvailable)) {
            evSelection->setAutoSlot(true);
            fixEvs = true;
            if (!unattended)
                showBox(mbWarning,
                        tr("The EV calculated from EXIF data seem to be incorrect (bad values written by the "
                           "camera?). Lumetra automatically estimated the EV values by comparing the photos."),
                        "{2BE0518D-FE01-4A2C-9387-D655761C2DB1}");
        }
        logMessage("%s #6\n", where);
        // The distances are taken again: the automatic estimate has just replaced the EVs.
        const double minDiff = fixEvs
                                   ? checkBracketEvs(project->photos.list(), project->photos.midId, false).minEvDistance
                                   : check.minEvDistance;
        if (!(minDiff >= 0.01) && !evAutoFixed && !unattended)
            showBox(mbWarning,
                    tr("Warning! There are photos that have the same EV value. It is all right as far as it was "
                       "intended."),
                    "{72AC086A-13FD-4A2F-BFA9-10173596FC5A}");
    }
    logMessage("%s #7\n", where);
    if (fixEvs)
        evAutoFixed = true;

    logMessage("%s #8\n", where);
    if (project->photos.size() > 1)
        for (const imageInfo_t *photo : project->photos)
            logMessage("- %s: %.2lf EV\n", photo->path.toLocal8Bit().constData(), photo->ev);

    logMessage("%s #9\n", where);
    QString folder;
    if (!project->photos.isEmpty() && !project->photos.first()->path.isEmpty()) {
        const imageInfo_t *first = project->photos.first();
        // A photo of a project carries only its name, which has no folder: the project file's stands in.
        folder =
            dirOfPath(first->kind == kindProjectPhoto && !first->lmpx.projectPath.isEmpty() ? first->lmpx.projectPath
                                                                                            : first->path);
    }
    if ((startupParams.plugin || unattended) && !startupParams.outputDir.isEmpty() &&
        QFileInfo(startupParams.outputDir).isDir())
        folder = startupParams.outputDir;

    logMessage("%s #10\n", where);
    const QString extension = hdrFileExtension(settingsStore ? settingsStore->savingResult.hdrFormat : 0);

    logMessage("%s #11\n", where);
    genHDR_options *options = generateHdrDialog->options;
    if (options && options->savePath) {
        if (!startupParams.outputHdrFn.isEmpty()) {
            options->saveHdr->setChecked(true);
            // An unattended run settles the folder when the merge starts, without questions.
            options->savePath->setPath(commandLineOutputPath(startupParams, startupParams.outputHdrFn), unattended,
                                       unattended);
        } else {
            QStringList sources;
            for (const imageInfo_t *photo : project->photos)
                sources << photo->path;
            // The name is kept for later runs on the same photos; photos added since get a new one.
            if ((hdrSavePath.isEmpty() || sources != hdrSavePathSources) && !project->photos.isEmpty()) {
                hdrSavePathSources = sources;
                const int mid = std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1);
                const QString pattern = settingsStore ? settingsStore->savingResult.defaultOutputFileName : QString();
                hdrSavePath = folder + "/" +
                              expandOutputNameTemplate(sources, project->photos[mid]->path, pattern, true, false) +
                              extension;
            }
            options->savePath->setPath(hdrSavePath, true, true);
        }
    }

    logMessage("%s #12\n", where);
    generateHdrDialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
    generateHdrDialog->setWindowState(generateHdrDialog->windowState() & ~Qt::WindowMinimized);

    logMessage("%s #13\n", where);
    const int result = generateHdrDialog->exec();
    updateThumbnails();
    if (result == QDialog::Accepted) {
        // A job can end accepted without an image (an unattended merge that failed): tone mapping
        // would then read whatever the buffers hold.
        if (!toneMappingSourcePresent()) {
            logMessage("%s: no HDR image to tone-map\n", where);
            return;
        }
        // The merge's road goes on with the tone mapping in the window.
        takeRoad(generateHdrDialog->takeRoad());
        hdrGenerated();
    } else {
        // A job that stopped short of an image leaves the window's road where it stopped.
        if (std::shared_ptr<processingRoad> stopped = generateHdrDialog->takeRoad())
            takeRoad(std::move(stopped));
        if (generateHdrDialog->gotoCropRequested)
            toggleCropMode();
    }
}

void mainWindow::hdrGenerated()
{
    // The window changes in many steps from here to the start of the preparation (the merged image,
    // the layer panel, the tone-mapping page and dock, the zoom), and most of them paint the view at
    // once. Held until the preparation runs, the window is painted once, while it runs.
    const paintOnce hold(this);
    if (navigatorOverlay) {
        navigatorOverlay->setImage(nullptr, 0, 0, 0);
        if (navigatorOverlay->hideTimer)
            navigatorOverlay->hideTimer->stop();
        navigatorOverlay->hide();
    }
    // The merged image, then the result item and the layer that show it, are drawn once.
    if (workspace) {
        workspace->beginViewChanges();
        QString caption = "HDR";
        if (project->photos.size() == 1)
            caption = fileNameOfPath(project->photos.first()->path) + " (" +
                      QString::number(project->photos.first()->ev, 'f', 2) + " EV)";
        workspace->setImage(project->hdr.hdrImage, caption);
    }
    if (project->standing.hdrResult())
        imageItemChanged(0xffff);
    if (layers)
        layers->itemChanged(0, false, true);
    if (workspace)
        workspace->endViewChanges();
    toneMappingPrepare();
    resultUnmodified = false;
    updateWindowTitle(titleFilePath);
}

void mainWindow::toneMappingPrepare()
{
    // One preparation at a time: a second would write the same planes as the running one.
    if (!project || toneMapping.worker)
        return;
    if (panoramaIndicator)
        panoramaIndicator->setVisible(project->panoramaMode);
    updateUiState(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (workspace)
        workspace->showSpinner();

    if (processingTabs) {
        processingTabs->blockSignals(true);
        preparingToneMapping = true;
        processingTabs->setCurrentIndex(1);
        rightTabChanged(1);
        processingTabs->blockSignals(false);
        preparingToneMapping = false;
    }
    if (layers)
        layers->setVisible(project->tm.layersEnabled);
    if (toolsDock)
        toolsDock->show();
    processPendingEvents();

    if (zoomControl) {
        if (zoomControl->fitScale <= 100) {
            zoomControl->setFit();
        } else {
            zoomControl->set100();
            if (workspace)
                workspace->setScale(1.0);
        }
    }

    project->standing.planesDropped();
    // The bar shows the road's step, which knows the work its planes take.
    startProgress(0, true);

    // The road's preparation step, on a thread of its own: the road of the merge the window took
    // over, or one that takes the HDR image as loaded.
    const std::shared_ptr<processingRoad> road = roadAt(roadState_t::hdrNormalised);
    // A run that saves nothing tone-mapped ends without the planes.
    roadSettings_t wanted = road->settings();
    wanted.noToneMapping = startupParams.no_tonemapping;
    road->setSettings(wanted);
    takeLocalContrastOptions(project->run);
    barShowsRoad = true;
    toneMapping.worker = startRoadStep(road, roadStep_t::toneMappingPreparation, toneMapping.thread,
                                       &mainWindow::toneMappingPrepareFinished);
}

void mainWindow::renderViewAndRepaint(bool toneMapped)
{
    if (!workspace || !workspace->imageArea)
        return;
    {
        QMutexLocker lock(&displayMutex);
        workspace->imageArea->render(false, toneMapped && workspace->toneMappingView, 0, false);
    }
    workspace->imageArea->repaint();
}

void mainWindow::toneMappingPrepareFinished(bool prepared)
{
    const bool ok = prepared && !startupParams.no_tonemapping;
    project->standing.toneMappingPrepared(ok);
    updateUiState(true);

    if (ok) {
        if (workspace) {
            workspace->setUpdatesEnabled(false);
            renderViewAndRepaint(true);
            workspace->setUpdatesEnabled(true);
        }
        // The first preview shows the settings of the chosen preset: its tile stays chosen.
        doToneMapping(presetTile_t::keep);
    }
    if (ok)
        invalidatePresets(true, false);
    deleteWorker(toneMapping.worker);

    if (!ok && processingTabs)
        processingTabs->setCurrentIndex(0);
    finishProgress();
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    processPendingEvents();

    if (lutSelector && lutSelector->isVisible())
        lutSelector->refresh(true);
    if (processingTabs && toolsTabs && processingTabs->currentIndex() == 1 && toolsTabs->currentIndex() == 0 &&
        project->standing.tmPrepared() && presetScroll)
        for (presetItem *tile : presetItems)
            if (tile->property("imageItemSelected").toBool()) {
                presetScroll->ensureWidgetVisible(tile);
                break;
            }
}

void mainWindow::toneMappingPrepareOnOptionsChange(bool justMicro)
{
    if (!project || toneMapping.worker)
        return;
    updateUiState(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (workspace)
        workspace->showSpinner();
    processPendingEvents();

    project->standing.localContrastDropped();
    startProgress(uint64_t(std::max(1, project->hdr.hdrImage.levels[0].width)), false);
    if (workspace)
        workspace->refreshView(false);

    takeLocalContrastOptions(project->run);
    auto *worker = new toneMappingPreprocessWorker(project);
    toneMapping.worker = worker;
    toneMapping.thread = new QThread;
    worker->run = windowJobRun();
    worker->moveToThread(toneMapping.thread);
    if (justMicro)
        connect(toneMapping.thread, &QThread::started, worker, &toneMappingPreprocessWorker::regenerateJustMicro);
    else
        connect(toneMapping.thread, &QThread::started, worker, &toneMappingPreprocessWorker::regenerate);
    startWorkerThread(worker, this, &mainWindow::toneMappingPrepareOnOptionsChangeFinished);
    toneMapping.thread->start(QThread::InheritPriority);
}

void mainWindow::toneMappingPrepareOnOptionsChangeFinished()
{
    project->standing.localContrastRemade();
    if (!project->photos.isEmpty()) {
        imageInfo_t *reference =
            project->photos[std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1)];
        // The preparation used the result buffer as scratch: the reference photo goes back into it.
        if (!reference->isHdr && project->readFromTempFile(reference, 0, &project->images.resultImage, 0))
            project->images.resultImage.updateLevels();
    }
    renderViewAndRepaint(true);
    doToneMapping(nullptr);

    deleteWorker(toneMapping.worker);
    finishProgress();
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    processPendingEvents();
    if (workspace)
        workspace->refreshView(true);
    updateUiState(true);

    renderViewAndRepaint(true);
    doToneMapping(nullptr);
    renderViewAndRepaint(false);
}
