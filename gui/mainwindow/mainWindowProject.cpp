// The project commands of the main window: a new, empty job; saving the job into a project file;
// loading one back through the photo import and the project loader.
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/outputName.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/workerThreads.h"
#include "engine/image/imageInfo.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/output/saveProjectWorker.h"
#include "engine/platform/wideFile.h"
#include "engine/road/roadSettings.h"
#include "engine/view/screenCaches.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/mainwindow/statusMessageList.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/colorAdjustGroup.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/tools/vignetteGroup.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/spinner.h"
#include "gui/ui/styledMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QToolBar>

#include <algorithm>

// When set, this replaces the file dialog of both saving and loading. The returned string is used
// as the user's choice, so a hook reports a cancelled dialog by returning an empty string.
std::function<QString(bool save, const QString &title, const QString &proposal, const QString &filter)>
    mainWindow::projectFileDialogHook;
// When set, this replaces the disk query in newProject. It must return the figure in the unit of
// lowScratchSpaceMb: a hook that returns 100.0 brings up the low-space warning, one that returns
// 4096.0 does not.
std::function<double(const QString &folder)> mainWindow::scratchFreeSpaceHook;

namespace
{
const char *const loadSlotName = "mainWindow::loadProjectSlot";
const char *const loadFinishedName = "mainWindow::loadProjectFinished";

/// Below this much free space on the scratch-pad volume (MiB) a new project warns.
constexpr double lowScratchSpaceMb = 2048.0;

// Built at each call rather than kept in a constant, so the translated part follows the translator
// installed at that moment.
QString projectFilter()
{
    return mainWindow::tr("Lumetra project") + " (*.lmpx)";
}

// An empty result means that nothing was chosen, and both callers stop on it. The save flag picks
// between the save and the open dialog; title, start and filter are handled alike for both.
QString askProjectFile(bool save, const QString &title, const QString &start)
{
    if (mainWindow::projectFileDialogHook)
        return mainWindow::projectFileDialogHook(save, title, start, projectFilter());
    // The settings keep the dialog options as a plain number, which has to be turned back into Qt
    // flags. Without a settings store the dialog runs with no options set.
    const auto options = QFileDialog::Options(settingsStore ? settingsStore->fileDialogOptions : 0);
    return save ? QFileDialog::getSaveFileName(nullptr, title, start, projectFilter(), nullptr, options)
                : QFileDialog::getOpenFileName(nullptr, title, start, projectFilter(), nullptr, options);
}

/// The window has a slot of that signature (another part of the window provides it by name).
bool invokeByName(QObject *target, const char *slot)
{
    // The meta-object stores signatures without superfluous spaces, hence the normalizing before
    // the lookup. indexOfMethod gives -1 for an unknown method, so index 0 already counts as
    // found.
    return target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slot)) >= 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// New project

void mainWindow::newProject()
{
    // The plug-in check stands in the commands because the three-argument newProject does not make
    // it.
    if (startupParams.plugin) {
        showBox(mbWarning, tr("This function is unavailable when working in plug-in mode."));
        return;
    }
    newProject(false, false, QStringList());
}

void mainWindow::newProjectFromRecent()
{
    newProjectFromRecent(QStringList());
}

// The path is passed on as the starting point of the photo import, so it has an effect only when
// the settings ask for the file dialog after a new project.
void mainWindow::newProjectFromRecent(QStringList path)
{
    if (startupParams.plugin) {
        showBox(mbWarning, tr("This function is unavailable when working in plug-in mode."));
        return;
    }
    newProject(false, false, path);
}

// Passing true for justClose suppresses both the question and the photo import. Passing true for
// inConstructor keeps the start-up parameters, which the first job still needs.
void mainWindow::newProjectInConstructor()
{
    newProject(true, true, QStringList());
    // The start-up code shows the docks and the plug-in tool bar once it has placed the window.
    if (processingDock)
        processingDock->hide();
    if (pluginToolBar)
        pluginToolBar->hide();
}

// A handler installed in the manual steps takes precedence. Otherwise the deghost dialog is
// reached through its chain of owners, and each link is tested because any of them may not exist;
// with a link absent there is nothing to clear.
void mainWindow::clearGhostMaskUndo()
{
    if (generateHDRmanualSteps().clearDeghostMaskUndo)
        generateHDRmanualSteps().clearDeghostMaskUndo();
    else if (generateHdrDialog && generateHdrDialog->options && generateHdrDialog->options->deghost &&
             generateHdrDialog->options->deghost->dialog)
        generateHdrDialog->options->deghost->dialog->clearMaskUndo();
}

// The question is put here, whether or not the job holds photos. newProject then runs with
// justClose set, so the user is not asked a second time.
void mainWindow::closeProject()
{
    if (startupParams.plugin) {
        showBox(mbWarning, tr("This function is unavailable when working in plug-in mode."));
        return;
    }
    styledMessageBox box(this, mbConfirmation, tr("Close current project?"), mbYes | mbNo);
    if (box.exec() != mbYes)
        return;
    newProject(true, false, QStringList());
}

// Resets the window and the project to an empty job. The early returns come before the first
// change, so a missing session directory or a refused confirmation leaves the current job as it
// was. After that the order matters: background work ends first, then the photo rows go, then the
// project data, and the views and panels are refreshed from the emptied state.
void mainWindow::newProject(bool justClose, bool inConstructor, QStringList startPath)
{
    if (!project)
        return;
    if (!dirExists(project->sessionPath)) {
        showBox(mbError, "The session temporary directory does not exist. Please restart Lumetra.");
        return;
    }
    // Without a configured scratch path the parent of the session directory is measured. The
    // session path must end in a separator for this: "/tmp/work/s1/" gives "/tmp/work/s1/.." and
    // thus "/tmp/work", whereas without the slash ".." would become part of the last name.
    QString scratch = settingsStore ? settingsStore->scratchpad.pathCurrent : QString();
    if (scratch.isEmpty())
        scratch = QDir(project->sessionPath + "..").absolutePath();
    // Low space only warns and the new project goes on. The comparison is strict, so 2047.9 warns
    // and exactly 2048.0 does not.
    const double freeMb = scratchFreeSpaceHook ? scratchFreeSpaceHook(scratch) : diskFreeMB(scratch);
    logMessage("Scratchpad disk free space: %.1lf MB / %.1lf MB\n", freeMb, diskTotalMB(scratch));
    if (freeMb < lowScratchSpaceMb)
        showBox(mbWarning, tr("There is little free disk space for temporary data ('%1': %2 MB). Please consider "
                              "selecting a different location.")
                               .arg(QDir::toNativeSeparators(scratch), QString::number(freeMb, 'f', 1)));
    if (!justClose && !project->photos.isEmpty()) {
        styledMessageBox box(this, mbConfirmation, tr("Are you sure you want to start a new project?"), mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }

    const QByteArray rule(61, '@');
    logMessage("%s\nNew project\n%s\n", rule.constData(), rule.constData());
    logMessage("* Stopping threads...\n");
    // The finishing slots of the workers run meanwhile and clear their slots; the project saver and
    // loader are left alone: they end on their own and keep their files consistent.
    stopBackgroundWork.exchange(true);
    // The stop flag is raised before the runs are cancelled and stays up during the wait, so
    // workers can see it for as long as they are being waited for. It is lowered afterwards
    // because work of the next job would otherwise meet a flag that still says stop.
    cancelRuns();
    waitForAllJobs(50, 50, false);
    stopBackgroundWork.exchange(false);
    renewJobCancel();

    if (settingsStore && settingsStore->newProject.resetColorAdjustment) {
        logMessage("* Clearing color adjust...\n");
        // The slot is called by name, so its presence is checked first; calling a method that does
        // not exist would do no more than make Qt print a warning.
        if (colorAdjustPanel && invokeByName(colorAdjustPanel, "colorAdjustResetSlot(bool)"))
            QMetaObject::invokeMethod(colorAdjustPanel, "colorAdjustResetSlot", Q_ARG(bool, false));
    }

    logMessage("* Removing items...\n");
    // The ids are collected before anything is removed, so the removal does not iterate over
    // photoItems while rows are being taken out. It then runs from the last row to the first.
    QList<int> ids;
    for (imageItem *row : photoItems)
        ids.append(row->id);
    for (int i = ids.size() - 1; i >= 0; --i)
        removeImageItem(uint(ids[i]));

    logMessage("* Reseting...\n");
    // The tiles drop the old picture and take the size of an empty project's placeholder.
    if (lutSelector)
        lutSelector->clearThumbs();
    // This is a toggle, so it may be called only while healing is on; an unconditional call would
    // switch healing on for the empty job.
    if (healingMode)
        toggleHealingMode();
    resultUnmodified = false;
    updateWindowTitle(QString());
    // With this path empty, the next save builds its proposal from the output name template
    // instead of offering the previous job's file.
    currentProjectPath.clear();
    projectToLoad.clear();
    // The proposed HDR file is named after the photos it merges: the next bracket gets its own.
    hdrSavePath.clear();
    for (QString &name : projectLayerNames)
        name.clear();
    project->cleanupProject();
    if (screenCaches_t *caches = viewScreenCaches())
        caches->screenCachesFilled = caches->screenCachesToneMapped = false;
    if (photoScroll)
        photoScroll->verticalScrollBar()->setValue(0);
    if (toneMappingScroll)
        toneMappingScroll->verticalScrollBar()->setValue(0);
    // During construction the start-up parameters stay as they are, since the first job runs under
    // them. Every later reset drops both flags, and from then on the plug-in checks in the project
    // commands let the user through.
    if (!inConstructor) {
        // A job started after the first one runs interactively.
        startupParams.autoProcess = false;
        startupParams.plugin = false;
    }
    if (workspace) {
        workspace->clearImage();
        workspace->updateViewport();
        workspace->refreshView(false);
    }
    if (imageSizeLabel)
        imageSizeLabel->setText("0x0");
    if (photoCountLabel)
        photoCountLabel->setText("0");
    refreshImageItems(false);
    updateUiState(true);

    if (settingsStore) {
        loadRawSettings_t &raw = settingsStore->loadRaw;
        // Only the modes 0 and 1 carry over to the next job; anything else falls back to 0. A
        // stored 1 stays 1, while 3 or -1 becomes 0. Temperature and tint go back to the neutral
        // factor 1.0 in either case.
        if (raw.whiteBalance > 1 || raw.whiteBalance < 0)
            raw.whiteBalance = 0;
        raw.temperature = 1.0;
        raw.tint = 1.0;
        // The inner raw is the options dialog and hides the settings record of the same name. It
        // is told last, after the stored values have been reset, so that it picks up the new ones.
        if (rawLoadOptions *raw = madeRawLoadOptions(project))
            raw->takeStoredWhiteBalance();
    }
    if (processingTabs)
        processingTabs->setCurrentIndex(0);
    // The element type is spelled out because the panels are of different classes, from which the
    // compiler could not deduce a common list type. Panels that do not exist are skipped.
    for (toolBox *panel :
         std::initializer_list<toolBox *>{colorSaturationPanel, colorAdjustPanel, vignettePanel, lutPanel})
        if (panel)
            panel->switchEffectOn();
    clearGhostMaskUndo();
    if (evSelection)
        evSelection->setEvSelectionState(0, false, false, true);
    if (layers)
        layers->resetSlots();
    clearHistory(-1);
    // The row shows only while it holds a message; the interface state above ran before it was emptied.
    if (statusMessageRow) {
        statusMessageRow->setMessage(dialogMessage_t());
        statusMessageRow->hide();
    }
    if (statusMessages) {
        statusMessages->clearMessages();
        statusMessages->hide();
    }
    logMessage("* Done\n");

    // This comes last because the import adds photos to the job that has just been emptied.
    // Closing a job never gets here.
    if (!justClose && settingsStore && settingsStore->newProject.showFileOpen)
        addImages(QStringList(), QList<lmpx_imageData_t>(), startPath);
}

// ---------------------------------------------------------------------------------------------
// Saving

projectJobOptions_t mainWindow::projectOptionsFromControls() const
{
    // Reads the current choices from the widgets into a plain record, so it must run on the GUI
    // thread. Controls that do not exist leave their fields at the defaults of the record.
    // applyProjectOptions is the way back when a project is loaded.
    projectJobOptions_t o;
    // The first checked button decides: EXIF gives 1, AEB gives 2, automatic gives 3, and 0 stands
    // for none of them.
    if (evSelection)
        o.evSource = evSelection->exifButton->isChecked()   ? 1
                     : evSelection->aebButton->isChecked()  ? 2
                     : evSelection->autoButton->isChecked() ? 3
                                                            : 0;
    if (project)
        takeProjectSteps(o, *project);
    // The last argument is true for a job of fewer than two photos. applyProjectOptions makes the
    // same distinction when it picks the denoise group to fill, so the two conditions have to stay
    // in step.
    if (const generateHDR *d = generateHdrDialog)
        takeMergeChoices(o, d->settings(), project && project->photos.size() < 2);
    if (toneMappingPanel && toneMappingPanel->options) {
        const lcOptions *lc = toneMappingPanel->options;
        o.haloReduction = lc->haloCheck->isChecked();
        o.lcNoiseStrength = lc->strengthSlider->value();
        o.lcNoiseSoftness = lc->softnessSlider->value();
        o.whitePointThreshold = lc->whiteBlowSlider->value();
    }
    // Starts at 1 because slot 0 is the base image, not an adjustment layer.
    for (int j = 1; j < projectLayerSlots; ++j)
        o.layerNames[j] = projectLayerNames[j];
    return o;
}

void mainWindow::saveProjectSlot()
{
    saveProjectSlot(QString(), QString());
}

// Only the folder of the recent entry is used. A non-empty folder makes saveProjectSlot compose a
// fresh file name there, even if the job already has a project file.
void mainWindow::saveProjectFromRecent(QStringList path)
{
    saveProjectSlot(QString(), path.isEmpty() ? QString() : QDir::cleanPath(dirOfPath(path.first())));
}

// Runs on the GUI thread up to the start of the writer and returns while the file is still being
// written; saveProjectFinished does the rest. A given fn skips the file dialog but not the options
// dialog. A given path replaces the proposed name by one from the template, placed in that folder.
void mainWindow::saveProjectSlot(QString fn, QString path)
{
    // The worker pointer doubles as the busy mark: while it is set, a second save is refused here
    // and a load is refused in loadProjectSlot.
    if (!project || !settingsStore || project->photos.isEmpty() || saveProject.worker)
        return;

    // The file name.
    QString proposal = fn.isEmpty() ? currentProjectPath : fn;
    if (proposal.isEmpty() || !path.isEmpty()) {
        QStringList sources;
        for (const imageInfo_t *photo : project->photos)
            sources << splitSubImagePath(photo->path);
        // Keeps the index of the middle photo inside the list: with 3 photos a midId of 7 becomes
        // 2. The upper bound cannot drop below 0, because an empty job has already returned.
        const int current = std::clamp(int(project->photos.midId), 0, int(project->photos.size()) - 1);
        const QString expanded = expandOutputNameTemplate(
            sources, sources.value(current), settingsStore->savingResult.defaultOutputFileName, false, false);
        // The folder is chosen in this order: the first photo's folder if the settings prefer it
        // and no path was given, then the given path, then the folder of the last saved project.
        // If none applies it stays empty.
        QString folder;
        if (settingsStore->savingResult.saveToSourceDirByDefault && path.isEmpty())
            folder = dirOfPath(sources.first());
        else if (!path.isEmpty())
            folder = path;
        else if (!settingsStore->openSaveDialogs.saveProjectLast.isEmpty() &&
                 !settingsStore->openSaveDialogs.saveProjectLast.first().isEmpty())
            folder = dirOfPath(settingsStore->openSaveDialogs.saveProjectLast.first().first());
        const QString name = fileNameOfPath(expanded);
        // A remembered folder may have been deleted or unmounted since. The bare name is then
        // proposed and the dialog chooses where to open.
        proposal = !folder.isEmpty() && dirExists(folder) ? folder + "/" + name : name;
    }
    QString target = fn;
    if (target.isEmpty()) {
        target = askProjectFile(true, tr("Save as"), proposal);
        if (target.isEmpty())
            return;
        // The suffix is appended, not exchanged: "job" becomes "job.lmpx" and "job.tif" becomes
        // "job.tif.lmpx", while "JOB.LMPX" stays. A name passed in as fn is taken as it is.
        if (fileSuffix(target).toLower() != "lmpx")
            target += ".lmpx";
    }
    // Saving records the file in the save list and only its folder in the open list; loading does
    // it the other way round. Both entries are made before the options dialog, so they stay even
    // if that dialog is cancelled.
    addRecentPath(settingsStore->openSaveDialogs.saveProjectLast, {target});
    addRecentPath(settingsStore->openSaveDialogs.openProjectLast, {dirOfPath(target)});

    // What the file embeds.
    const imageInfo_t *first = project->photos.first();
    bool saveHdr = false, embedInputs = false;
    const bool mergedHdr =
        project->standing.hdrGenerated() && project->standing.hdrResult() && project->photos.size() >= 2;
    // True for a job loaded from a project file that did not embed its photos. Saving such a job
    // cannot embed them either, and the merged HDR image could not be made again from the file.
    const bool photosAbsent = project->loadedFromProjectFile && !first->lmpx.inputsEmbedded;
    saveProjectOpts dialog(this, int(project->photos.size()));
    dialog.generatedHdrBox->setEnabled(mergedHdr && !photosAbsent);
    dialog.inputImagesBox->setEnabled(!photosAbsent);
    // A locked box must still show what will be written, because its state is read after the
    // dialog. With a merged image but no photos it is locked on, so the image is kept; with no
    // merged image it is locked off.
    if (!dialog.generatedHdrBox->isEnabled())
        dialog.generatedHdrBox->setChecked(mergedHdr);
    if (!dialog.inputImagesBox->isEnabled())
        dialog.inputImagesBox->setChecked(false);
    // A merge of the stored photos would bring back the image without what was done to it since:
    // the file keeps the image itself, whatever the box said the last time.
    if (project->standing.hdrEdited())
        dialog.keepEditedHdr();
    if (dialog.exec() != QDialog::Accepted)
        return;
    saveHdr = dialog.generatedHdrBox->isChecked();
    embedInputs = dialog.inputImagesBox->isChecked();

    // Everything the writer needs of the dialogs and panels is read here, on the GUI thread: the
    // writer's thread never touches a widget.
    auto *worker = new saveProjectWorker;
    // The worker gets the project pointer, not a copy, so it reads the same object the window
    // shows. The options, by contrast, are a snapshot taken now.
    worker->fileName = target;
    worker->saveHdr = saveHdr;
    worker->embedInputs = embedInputs;
    worker->project = project;
    worker->options = projectOptionsFromControls();
    saveProject.worker = worker;
    saveProject.thread = new QThread;

    updateUiState(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (workspace)
        workspace->showSpinner();
    // The maximum depends on whether the HDR image is written and on its size, so it can be
    // computed only after the options dialog has been accepted.
    startProgress(
        uint64_t(projectSaveProgressMaximum(int(project->photos.size()), saveHdr, project->width, project->height)),
        false);

    makeProjectMetadataCarriers(project);

    // The worker is moved before the thread starts, so the started signal runs doSaveProject in
    // the new thread and not in the GUI thread. Qt allows the move only for an object without a
    // parent.
    worker->moveToThread(saveProject.thread);
    connect(saveProject.thread, &QThread::started, worker, &saveProjectWorker::doSaveProject);
    // The finishing slot is handed over before the thread is started, so even a very short save
    // cannot end unnoticed.
    startWorkerThread(worker, this, &mainWindow::saveProjectFinished);
    saveProject.thread->start(QThread::InheritPriority);
}

// Undoes what saveProjectSlot set up: progress, busy cursor, spinner and interface state. Without
// a worker there is nothing to finish, and restoring the cursor would then take off one that
// something else had set.
void mainWindow::saveProjectFinished()
{
    saveProjectWorker *worker = saveProject.worker;
    if (!worker)
        return;
    finishProgress();
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    // A failed save leaves currentProjectPath alone, so the next attempt proposes the previous
    // file, or a template name if there was none.
    const bool ok = worker->result;
    if (!ok)
        showBox(mbError, tr("Failed to save project."));
    else
        currentProjectPath = worker->fileName;
    updateUiState(true);
    if (project && project->standing.tmPrepared() && processingTabs && processingTabs->currentIndex() == 1)
        showResultSlot();
    else
        showBeforeSlot();
    if (workspace && workspace->imageArea)
        workspace->imageArea->update();
    if (ok)
        logMessage("Project saved: %s\n", worker->fileName.toUtf8().constData());
    // Deleted last, because the file name for the path and the log line is read from the worker.
    deleteWorker(saveProject.worker);
    saveProject.thread = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

void mainWindow::loadProjectSlot()
{
    // A project named among added or dropped files arrives here.
    const QString fn = projectToLoad;
    // The name is used once. It is copied first, since the reset during loading clears this member
    // as well.
    projectToLoad.clear();
    loadProjectSlot(fn, nullptr, QString());
}

// The entry may be a file or a folder: loadProjectSlot opens an existing file directly and
// otherwise starts its dialog at the path. For an empty list value(0) gives an empty string, which
// leads to the dialog too.
void mainWindow::loadProjectFromRecent(QStringList path)
{
    loadProjectSlot(QString(), nullptr, path.value(0));
}

// Reads settings into target without opening the project as the current job. Returns -1 if there
// is no project, otherwise the result of the reader.
int mainWindow::loadTMSettingsFromProject(const QString &fileName, bool preset, tmSettings_t *target)
{
    if (!project)
        return -1;
    return readProjectBaseSettings(fileName, project->sessionPath, preset, target, false);
}

// Works in two ways. With a header pointer it only copies the file's header there: no questions,
// no reset, and the current job stays. With a null pointer it replaces the job: it reads the
// header, starts the photo import and a worker for the rest, and returns before they are done.
// loadProjectFinished then completes the load or clears it away.
void mainWindow::loadProjectSlot(QString fn, project_header_ver_5_t *header, QString path)
{
    if (!project)
        return;
    if (!header) {
        if (startupParams.plugin) {
            showBox(mbWarning, tr("This function is unavailable when working in plug-in mode."));
            return;
        }
        if (loadProject.worker || saveProject.worker)
            return;
        if (!project->photos.isEmpty()) {
            styledMessageBox box(this, mbConfirmation, tr("Close current project?"), mbYes | mbNo);
            if (box.exec() != mbYes)
                return;
        }
        // The question has just been answered, hence justClose. The job is emptied before a file
        // is picked, so cancelling the dialog below leaves an empty job.
        newProject(true, false, QStringList());
        if (!path.isEmpty() && QFileInfo(path).isFile())
            fn = path;
        if (fn.isEmpty()) {
            QString start;
            if (!path.isEmpty()) {
                start = path;
            } else if (settingsStore && settingsStore->savingResult.saveToSourceDirByDefault) {
                if (!project->photos.isEmpty())
                    start = dirOfPath(project->photos.first()->path);
            } else if (settingsStore && !settingsStore->openSaveDialogs.openProjectLast.isEmpty() &&
                       !settingsStore->openSaveDialogs.openProjectLast.first().isEmpty()) {
                start = dirOfPath(settingsStore->openSaveDialogs.openProjectLast.first().first());
            }
            fn = askProjectFile(false, tr("Load project"), start);
            if (fn.isEmpty())
                return;
        }
        if (settingsStore) {
            addRecentPath(settingsStore->openSaveDialogs.openProjectLast, {fn});
            addRecentPath(settingsStore->openSaveDialogs.saveProjectLast, {dirOfPath(fn)});
        }
        logMessage("Load project: %s\n", fn.toUtf8().constData());
    }

    // The header: read, checked and brought to version 5.
    openedProject_t opened = openProjectFile(fn, loadSlotName);
    // A file that could not be opened and an unsupported version each get their own message. Any
    // other outcome short of opened ends the call without a message here.
    if (opened.outcome == openedProject_t::notOpened) {
        showBox(mbError, tr("Cannot access file: %1.").arg(fn.isEmpty() ? QString() : nativeAbsolutePath(fn)));
        return;
    }
    if (opened.outcome == openedProject_t::unsupported)
        showBox(mbError, tr("Unsupported project version."));
    if (opened.outcome != openedProject_t::opened)
        return;
    if (header) {
        // A header-only read leaves nothing open behind it.
        *header = *opened.header;
        closeProjectFile(opened.file);
        return;
    }
    // File and header now belong to the window and must outlive this call: the worker receives
    // only the handle and a raw pointer to the header. loadProjectFinished closes the one and
    // releases the other.
    projectFile = opened.file;
    projectHeader = std::move(opened.header);

    updateUiState(false);
    // Lets the changed interface repaint before the load starts. User input is held back so that
    // no click can start another command halfway through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    project->loadedFromProjectFile = true;

    // Names and descriptors are built in the same order, so entry i of one belongs to entry i of
    // the other. A photo stored as "a.jpg" is imported as "a.jpg-lmpx".
    const QList<lmpx_imageData_t> descriptors = projectPhotoDescriptors(*projectHeader, fn);
    QStringList names;
    for (const lmpx_imageData_t &d : descriptors)
        names << projectText(projectHeader->photoName[d.index], projectPhotoNameBytes) + "-lmpx";
    // Both flags are set before the import and the worker begin. The worker watches them through
    // pointers, so starting it first could show it the state left by an earlier import.
    loadPhoto.photosLoading.exchange(true);
    loadPhoto.abortLoading.exchange(false);

    auto *worker = new loadProjectWorker;
    worker->project = project;
    worker->fileName = fn;
    worker->file = projectFile;
    worker->header = projectHeader.get();
    worker->photosLoading = &loadPhoto.photosLoading;
    worker->loadingAborted = &loadPhoto.abortLoading;
    loadProject.worker = worker;

    if (!names.isEmpty() && addImages(names, descriptors, QStringList())) {
        loadProject.thread = new QThread;
        worker->moveToThread(loadProject.thread);
        connect(loadProject.thread, &QThread::started, worker, &loadProjectWorker::doLoadProject);
        // Passing this as the context makes the lambda run in the GUI thread, where the override
        // cursor may be changed, although the signal comes from the worker's thread.
        connect(worker, &loadProjectWorker::busyCursorRequested, this,
                [] { QApplication::setOverrideCursor(Qt::BusyCursor); });
        startWorkerThread(worker, this, &mainWindow::loadProjectFinished);
        loadProject.thread->start(QThread::InheritPriority);
        // Override cursors form a stack. This takes off the one set above; the worker asks for its
        // own later, and loadProjectFinished removes that one.
        QApplication::restoreOverrideCursor();
    } else {
        // The import did not start, so the flags are turned back and the finishing method is
        // called directly. It also takes off the busy cursor, which is why this branch does not
        // restore it.
        loadPhoto.photosLoading.exchange(false);
        loadPhoto.abortLoading.exchange(true);
        loadProjectFinished();
    }
}

// The project takes the header's options first, because some of the boxes below are set from the
// project and not from the header. The photos must be in place already, since their number decides
// which denoise group is filled.
void mainWindow::applyProjectOptions(const project_header_ver_5_t &h)
{
    takeProjectOptions(project, h);

    if (generateHDR *d = generateHdrDialog) {
        {
            // These three controls are set without their handlers running; the blockers last until
            // the end of the inner block. The other controls signal their changes as usual.
            const QSignalBlocker a(d->alignAutoCheck), b(d->lensAutoCheck), c(d->lensModeCombo);
            d->defringeCheck->setChecked(project->defringed);
            d->alignAutoCheck->setChecked(project->standing.photosAligned());
            d->alignCropCheck->setChecked(true);
            d->lensAutoCheck->setChecked(h.lensCorrectionMode > 0);
            d->lensCropCheck->setChecked(true);
            const int mode = h.lensCorrectionMode;
            // Modes 1 to 7 are entries 0 to 6 of the list, so mode 3 selects entry 2. Any other
            // value selects entry 4, and for mode 0 the list is disabled as well.
            d->lensModeCombo->setCurrentIndex(mode >= 1 && mode <= 7 ? mode - 1 : 4);
            d->lensModeCombo->setEnabled(mode != 0);
        }
        genHDR_options *g = d->options;
        genHDR_denoise *noise = project->photos.size() < 2 ? d->ldrNoiseFilter : g->denoise;
        if (noise) {
            noise->setChecked(h.denoise != 0);
            noise->strength->setValue(h.denoiseStrength);
            noise->softness->setValue(h.denoiseSoftness);
            noise->colors->setValue(h.denoiseColors);
        }
        g->methodCombo->setCurrentIndex(h.hdrMethod);
        if (g->deghost)
            g->deghost->setChecked(h.deghost != 0);
        if (g->saveHdr)
            g->saveHdr->setChecked(false);
        if (g->selectivity) {
            g->selectivity->selectivityCombo->setCurrentIndex(h.selectivity);
            g->selectivity->rejectBrightest->setValue(h.rejectBrightest);
            g->selectivity->rejectDarkest->setValue(h.rejectDarkest);
        }
        if (g->smartMergeOptions)
            g->smartMergeOptions->strength->setValue(h.smartMergeStrength);
        if (d->panoramaCheck)
            d->panoramaCheck->setChecked(h.panorama360 != 0);
    }
    if (toneMappingPanel && toneMappingPanel->options) {
        lcOptions *lc = toneMappingPanel->options;
        lc->strengthSlider->setValue(h.lcNoiseStrength);
        lc->softnessSlider->setValue(h.lcNoiseSoftness);
        lc->whiteBlowSlider->setValue(h.whitePointThreshold);
        lc->haloCheck->setChecked(h.haloReduction != 0);
        // A project with halo reduction switches the panel to advanced. One without it leaves the
        // mode as the user had it.
        if (h.haloReduction != 0)
            toneMappingPanel->setAdvanced(true);
        // Must follow the four assignments above, so that the values of the project are stored and
        // not a mixture with earlier ones.
        lc->storeToOptions();
    }
}

// Completes a load on the GUI thread, called when the worker ends or directly when the import
// could not start. The open file is needed for the layers and the response curve, so it is closed
// only after both are read. A failure in the checks or while reading the layers leads to the
// cleanup at the end.
void mainWindow::loadProjectFinished()
{
    logMessage("%s #1\n", loadFinishedName);
    loadProjectWorker *worker = loadProject.worker;
    // The tests run from left to right, so each pointer is checked before it is used. A single
    // photo that failed to load fails the whole project.
    bool ok = worker && worker->result && projectFile && projectHeader && project && !project->photos.isEmpty() &&
              loadPhoto.summary.failedNames.isEmpty();

    if (ok) {
        // Exposure values: each photo takes the value of the slot it was read from, shown in its row.
        takeProjectExposureValues(project, *projectHeader);
        for (imageItem *row : photoItems) {
            if (row->id == -1)
                break;
            const int idx = project->getImageInfoIdx(uint32_t(row->id));
            if (idx < 0)
                break;
            if (row->evSlider) {
                // Without the blocker each row would report its new value as if the user had moved
                // the slider. The change is announced once for all rows, by evChanged after the
                // loop.
                const QSignalBlocker blocker(row->evSlider);
                row->evSlider->setValue(project->photos[idx]->ev);
            }
        }
        evChanged();

        // Layers and their settings, each adjustment layer with its row. The history starts again
        // with one starting row for each layer in use.
        QList<loadedProjectLayer_t> loaded;
        ok = readProjectLayers(project, projectFile, *projectHeader, &loaded);
        if (ok) {
            clearHistory(-1);
            for (const loadedProjectLayer_t &layer : loaded) {
                const int e = layer.slot;
                projectLayerNames[e] = layer.name;
                if (layers) {
                    // A layer stored without a name shows the default name of its slot, while
                    // projectLayerNames keeps the empty string, so the default is not saved as a
                    // name of its own.
                    layers->showSlot(e, layer.name.isEmpty() ? layers->slotName(e) : layer.name);
                    const QSignalBlocker block(layers->rows[e]->opacitySlider);
                    layers->rows[e]->opacitySlider->setValue(project->tm.layerSettings[e].opacity);
                }
            }
        }
    }

    if (ok) {
        // A layer's record read from the file holds its values but none of the tables the tone
        // mapping works from, and a record without them renders nothing. Each loaded layer goes
        // through the panels as a click on its tile does; the base image comes last, so the panels
        // show it and it stays the current layer.
        for (int e = 1; e < projectLayerSlots; ++e) {
            // Slots not in use have nothing to prepare, and layers already marked ready have their
            // tables. Slot 0 is left out because it is handled after the loop.
            if (!project->tm.layerEnabled[e] || project->tm.layerSettings[e].ready)
                continue;
            project->tm.currentLayer = e;
            applySettingsToPanels(this, &project->tm.layerSettings[e], true);
        }
        project->tm.currentLayer = 0;
        applySettingsToPanels(this, &project->tm.layerSettings[0], true);

        skipDisabledHistoryItems();
        // Read now because the file is closed next, but applied only at the end of the load.
        // Without a stored curve a null pointer is passed there.
        projectResponseCurve_t storedCurve;
        const bool curveStored = readProjectResponseCurve(projectFile, *projectHeader, storedCurve);
        closeProjectFile(projectFile);
        finishProgress();
        QApplication::restoreOverrideCursor();
        if (workspace && workspace->busySpinner)
            workspace->busySpinner->hide();
        currentProjectPath = worker->fileName;

        // Taking the header out of the member leaves the window without one from here on. The
        // local owner keeps it alive for the steps below, which read it down to the choice between
        // the HDR view and the merge dialog.
        const std::unique_ptr<project_header_ver_5_t> h = std::move(projectHeader);
        applyProjectOptions(*h);
        // Last, after the EVs and the photo rows, which drop a curve of other photos.
        finishProjectLoad(project, *h, curveStored ? &storedCurve : nullptr);

        updateUiState(true);
        deleteWorker(loadProject.worker);
        loadProject.thread = nullptr;
        logMessage("Project loaded.\n");
        updateThumbnails();
        if (layers)
            layers->updateThumbnails(true);
        // An offset other than 0 means that the file contains an HDR image, and the job continues
        // as if it had just been generated. Otherwise the photos still have to be merged, so the
        // merge dialog is shown.
        if (h->hdrOffset != 0) {
            // The project's HDR image starts a road of its own.
            takeRoad(nullptr);
            hdrGenerated();
        } else {
            showGenerateHDR();
        }
        return;
    }

    // Failure: nothing of the file stays, the job is empty.
    closeProjectFile(projectFile);
    deleteWorker(loadProject.worker);
    loadProject.thread = nullptr;
    projectHeader.reset();
    finishProgress();
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    // With justClose set there is neither a question nor a photo import. The error follows the
    // reset, so the user reads it in front of an already empty job.
    newProject(true, false, QStringList());
    showBox(mbError, tr("Failed to load project."));
}
