// Closing the main window ends the run: ask when unsaved work would be lost, keep the settings as
// the "last used" preset, stop every job and wait for its thread, tell a plug-in host what to
// import, and write the interface settings and the window layout.

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/pluginCallback.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/image/processingProject.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/platform/registrySettings.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/settingsFile.h"
#include "gui/core/screenHelpers.h"
#include "gui/hdr/generateHDR.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/windowLoadReporter.h"
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toolBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QSlider>
#include <QTemporaryFile>
#include <QTimer>

namespace
{
// Window values kept at the top level of the key, removed with every group by a settings reset.
const char *const windowPlacementKeys[] = {"Screen", "WindowGeometry", "WindowMaximized"};
} // namespace

void mainWindow::waitForAllJobs(int loaderInterruptPass, int filterInterruptPass, bool projectJobs)
{
    // An automatic run stops at its next band, line or photo.
    if (automaticJob.worker && currentRoadCancel)
        currentRoadCancel->cancel();
    waitForWorkerToEnd(automaticJob.worker, automaticJob.thread, 50);
    // The add's road ends its wave of loaders; its finishing slot runs the next step or the end.
    waitForWorkerToEnd(loadPhoto.worker, loadPhoto.thread, loaderInterruptPass);
    waitForWorkerToEnd(savePhoto.worker, savePhoto.thread, 50);
    waitForWorkerToEnd(savePreprocessed.worker, savePreprocessed.thread, 50);
    waitForWorkerToEnd(toneMapping.worker, toneMapping.thread, 50);
    waitForWorkerToEnd(presetThumbs.worker, presetThumbs.thread, 50);
    waitForWorkerToEnd(lutThumbs.worker, lutThumbs.thread, 50);
    waitForWorkerToEnd(postProcess.worker, postProcess.thread, filterInterruptPass);
    waitForWorkerToEnd(transformWorker.worker, transformWorker.thread, 100);
    waitForWorkerToEnd(toneMappingPreview.worker, toneMappingPreview.thread, 30);
    // A Generate HDR step reads the project's photos: its job is cancelled as the Break button does.
    if (generateHdrDialog && generateHdrDialog->worker) {
        generateHdrDialog->cancelJob();
        waitForWorkerToEnd(generateHdrDialog->worker, generateHdrDialog->workerThread, 50);
    }
    if (projectJobs) {
        waitForWorkerToEnd(loadProject.worker, loadProject.thread, 20);
        waitForWorkerToEnd(saveProject.worker, saveProject.thread, 20);
    }
}

bool mainWindow::anyJobRunning() const
{
    return loadPhoto.worker || savePhoto.worker || savePreprocessed.worker || toneMapping.worker ||
           presetThumbs.worker || lutThumbs.worker || postProcess.worker || transformWorker.worker ||
           toneMappingPreview.worker || loadProject.worker || saveProject.worker ||
           (generateHdrDialog && generateHdrDialog->worker);
}

mainWindow::~mainWindow()
{
    releaseJobsAndProject();
}

void mainWindow::releaseJobsAndProject()
{
    if (jobsAndProjectReleased)
        return;
    jobsAndProjectReleased = true;
    logMessage("Destroy main window\n");
    // The docks report their hiding while QWidget's destructor (after this one) takes the children
    // down: the window, no longer a mainWindow by then, must not receive it.
    if (toolsDock)
        disconnect(toolsDock, nullptr, this, nullptr);
    if (processingDock)
        disconnect(processingDock, nullptr, this, nullptr);
    // A window deleted without being closed may still have jobs reading the project: stop them and
    // wait, or they would read freed images.
    if (anyJobRunning()) {
        stopBackgroundWork.exchange(true);
        cancelRuns();
        loadPhoto.abortLoading.exchange(true);
        stopLoad();
        if (loadProject.worker)
            loadProject.worker->wake();
        waitForAllJobs(20, 100, true);
    }
    // The thumbnail job renders from the project.
    if (presetThumbs.worker)
        stopPresetThumbs();
    // The LUT browser's thumbnail job reads the project's preview.
    if (lutSelector)
        lutSelector->stopThumbnailsNow();
    // A project file still open for a load goes with the window (its loader uses it until it ends).
    if (!loadProject.worker)
        closeProjectFile(projectFile);
    // The undo steps' files are the healing tool's own to release, before their folder goes.
    if (healing)
        healing->clearUndo();
    // The window's road works on the project: it goes first (its steps have ended above).
    dropRoad();
    // Deleting the project ends its ExifTool process and removes its session folder.
    delete project;
    project = nullptr;
    // The view and the layers tool outlive this destructor until the base class takes the children
    // down: whatever they still do then must find no project rather than a freed one.
    if (workspace) {
        workspace->project = nullptr;
        if (workspace->imageArea)
            workspace->imageArea->project = nullptr;
    }
    if (layers)
        layers->project = nullptr;
    // A window deleted while shown hides its docks from the base destructor, when this object is
    // no longer a main window: their signals must not reach its slots then.
    if (toolsDock)
        disconnect(toolsDock, nullptr, this, nullptr);
    if (processingDock)
        disconnect(processingDock, nullptr, this, nullptr);
    logMessage("Destroyed\n");
}

void mainWindow::logWorkers()
{
    logMessage("loadPhoto.worker=%p\n", static_cast<void *>(loadPhoto.worker));
    logMessage("savePhoto.worker=%p\n", static_cast<void *>(savePhoto.worker));
    logMessage("savePreprocessed.worker=%p\n", static_cast<void *>(savePreprocessed.worker));
    logMessage("toneMapping.worker=%p\n", static_cast<void *>(toneMapping.worker));
    logMessage("presetThumbs.worker=%p\n", static_cast<void *>(presetThumbs.worker));
    logMessage("lutThumbs.worker=%p\n", static_cast<void *>(lutThumbs.worker));
    logMessage("postProcess.worker=%p\n", static_cast<void *>(postProcess.worker));
    logMessage("transformWorker.worker=%p\n", static_cast<void *>(transformWorker.worker));
    logMessage("toneMappingPreview.worker=%p\n", static_cast<void *>(toneMappingPreview.worker));
    logMessage("loadProject.worker=%p\n", static_cast<void *>(loadProject.worker));
    logMessage("saveProject.worker=%p\n", static_cast<void *>(saveProject.worker));
}

void mainWindow::storeControlSettings()
{
    storePresetGridState();
    if (lutSelector)
        settingsStore->misc.lutSearches = lutSelector->searchHistory();
    if (crop) {
        settingsStore->misc.cropGuidelines = crop->guidesBox->currentIndex();
        settingsStore->misc.keepCropAspectRatioSelection = crop->aspectLock->locked;
        settingsStore->misc.distortionLockBoth = crop->distortionLock->locked;
        settingsStore->misc.keptAspectRatio = crop->aspectBox->currentData().toDouble();
    }
    if (healing) {
        settingsStore->misc.healingMode = healing->brushBox->currentIndex();
        settingsStore->misc.healingAlignment = healing->sourceBox->currentIndex();
        settingsStore->misc.healingSize = int(healing->sizeSlider->value());
        settingsStore->misc.healingSmoothness = healing->smoothnessSlider->value();
        settingsStore->misc.healingOpacity = healing->opacitySlider->value();
    }
    if (layers) {
        settingsStore->misc.maskPaintingIntelligent = layers->intelligentCheck->isChecked();
        settingsStore->misc.maskPaintingIntelligentThreshold = layers->thresholdSlider->value();
    }
}

void mainWindow::storeWindowLayout()
{
    auto key = openRegistryKey();
    key->setValue("WindowGeometry", geometry());
    key->setValue("WindowMaximized", maximized);
    key->setValue("WindowState", saveState(0));
    key->setValue("LeftDockGeometry", toolsDock->geometry());
    key->setValue("RightDockGeometry", processingDock->geometry());
    key->setValue("LeftDockFloating", toolsDock->isFloating());
    key->setValue("RightDockFloating", processingDock->isFloating());
    for (const auto &[name, panel] : panelStateKeys())
        if (panel)
            key->setValue(name, panel->opened);
    key->setValue("Screen", screenIndexOfWidget(this));
}

void mainWindow::closeEvent(QCloseEvent *event)
{
    // 1. Unsaved work asks first.
    if (project && !project->photos.isEmpty() && !resultUnmodified) {
        if (startupParams.plugin && project->standing.tmPrepared()) {
            styledMessageBox box(this, mbConfirmation,
                                 tr("Do you want to save the result before exiting and import it to Lightroom?"),
                                 mbYes | mbNo | mbCancel);
            const int answer = box.exec();
            if (answer == mbYes) {
                // The window closes when saving has finished.
                saveResultSlot(true, nullptr, false, QString(), true, false, QString());
                event->ignore();
                return;
            }
            if (answer == mbCancel) {
                event->ignore();
                return;
            }
        } else {
            styledMessageBox box(this, mbConfirmation, tr("Do you really want to exit?"), mbYes | mbNo);
            if (box.exec() != mbYes) {
                event->ignore();
                return;
            }
        }
    }
    logMessage("Closing the main window\n");

    // 2. The settings in force become the "last used" preset.
    if (!startupParams.plugin && !startupParams.autoProcess && settingsStore && project)
        saveSettingsFile(lastUsedPresetPath(), project->tm.workSettings);

    // 3. No further input, no new work.
    if (workspace)
        workspace->refreshView(false);
    setEnabled(false);
    stopBackgroundWork.exchange(true);
    cancelRuns();
    // The tone-mapping preparation sees the cancel between its planes; its finishing slot may still
    // ask for a redraw, so it ends before the redraw timer is silenced.
    waitForWorkerToEnd(toneMapping.worker, toneMapping.thread, 50);
    if (workspace && workspace->redrawTimer) {
        workspace->redrawTimer->stop();
        QObject::disconnect(workspace->redrawTimer, &QTimer::timeout, nullptr, nullptr);
    }
    loadPhoto.abortLoading.exchange(true);
    stopLoad();
    if (loadProject.worker)
        loadProject.worker->wake();

    // 4. Every job ends; its finishing slot still runs and clears its slot.
    logWorkers();
    logMessage("Waiting for threads to terminate...\n");
    waitForAllJobs(20, 100, true);
    if (postProcessUndoFile) {
        postProcessUndoFile->close();
        postProcessUndoFile->remove();
        delete postProcessUndoFile;
        postProcessUndoFile = nullptr;
    }
    logMessage("Threads should be terminated now\n");
    logWorkers();

    // 5. The plug-in host learns which file to import.
    if (startupParams.plugin)
        answerPluginHost(startupParams.pluginSrcDir, titleFilePath);

    // 6. Interface settings and layout; an automatic run leaves them as the user had them.
    if (!startupParams.autoProcess && settingsStore) {
        storeControlSettings();
        logMessage("Writing settings...\n");
        QString cause;
        if (!settingsStore->writeSettings(&cause)) {
            // The window still stands: the person learns now, not at the next start, that the
            // choices of this session are gone.
            styledMessageBox box(this, mbWarning,
                                 tr("The settings cannot be saved to '%1' (%2). The changes made in this session "
                                    "are lost.")
                                     .arg(QDir::toNativeSeparators(registryFilePath()), cause.toHtmlEscaped()),
                                 mbOk);
            box.exec();
        }
        // The docks are recorded hidden; start-up shows them again.
        toolsDock->hide();
        processingDock->hide();
        storeWindowLayout();
    }
    if (settingsStore && settingsStore->resetScheduled) {
        logMessage("RESET ALL SETTINGS...\n");
        auto key = openRegistryKey();
        for (const char *name : windowPlacementKeys)
            key->remove(name);
        for (const QString &group : key->childGroups())
            key->remove(group);
    }
    logMessage("Main window closed\n");
    event->accept();
    // Closing the main window ends the program, whatever other windows are still up.
    QCoreApplication::quit();
}
