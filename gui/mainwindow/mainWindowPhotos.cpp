// The photo side of the main window: adding photos, the loader threads and their completion, the
// photo list and the exposure values of the photos.

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerThreads.h"
#include "engine/core/workerWiring.h"
#include "engine/hdr/exposureValues.h"
#include "engine/image/colorManagement.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/photoLoading.h"
#include "engine/image/processingProject.h"
#include "engine/image/rawPhotoLoad.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/input/rawLoadChoices.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/output/resultFinishing.h"
#include "engine/platform/userFolders.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "engine/tonemap/localContrast.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/core/skin.h"
#include "gui/hdr/EVselection.h"
#include "gui/mainwindow/loadOptions.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/photoOptionDialogs.h"
#include "gui/mainwindow/windowLoadReporter.h"
#include "gui/tools/cropTool.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/ui/spinner.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
const char *notFound = "%s: Id = %d not found\n";

bool kindOffersImportOptions(int kind)
{
    switch (kind) {
    case kindJpeg:
    case kindTiff:
    case kindBmp:
    case kindPng:
    case kindRaw:
    case kindJpeg2000:
    case kindPgm:
    case kindUnknown:
        return true;
    default:
        return false;
    }
}
} // namespace

int mainWindow::showBox(int type, const QString &text, const QString &id)
{
    styledMessageBox box(this, type, id, text, mbOk, false);
    return box.exec();
}

batch *mainWindow::batchWindowMade()
{
    if (batchWindow || !project)
        return batchWindow;
    batchWindow = new batch(this, project);
    // The batch runner replaced the working settings task by task; the main window takes back its own.
    connect(batchWindow, &batch::batchClosed, this, [this] {
        const bool last = settingsStore->misc.useLastPresetAsDefault;
        const QString path = last ? lastUsedPresetPath() : settingsStore->misc.defaultToneMappingSettings;
        // A file that cannot be read leaves the settings and the chosen preset tile as they are.
        if (loadSettingsFile(path, false, &project->tm.workSettings, false, [this](tmSettings_t *loaded, bool preset) {
                applyLoadedSettings(loaded, preset);
            }) == settingsFileLoaded)
            presetItemChanged(last ? 0xF000 : -1, true);
    });
    return batchWindow;
}

void mainWindow::batchLog(const QString &color, const QString &text)
{
    if (batchWindow)
        batchWindow->appendLog(applySkin("<font color=" + color + ">" + text + "</font>"));
}

// ---------------------------------------------------------------------------------------------
// Adding photos

void mainWindow::addImages()
{
    addImages(QStringList(), QList<lmpx_imageData_t>(), QStringList());
}

void mainWindow::addImagesFromRecent(QStringList path)
{
    addImages(QStringList(), QList<lmpx_imageData_t>(), path);
}

void mainWindow::addDroppedImages(QStringList files)
{
    if (startupParams.plugin || files.isEmpty() || (generateHdrDialog && generateHdrDialog->isVisible()))
        return;
    if (inputFileKind(files.first(), true) == kindProjectPhoto) {
        projectToLoad = files.first();
        loadProjectSlot();
        return;
    }
    if (settingsStore)
        addRecentPath(settingsStore->openSaveDialogs.openPhotoLast, files);
    addImages(files, QList<lmpx_imageData_t>(), QStringList());
}

void mainWindow::addFileToOpen(QString fname)
{
    // Files opened on the program icon arrive one by one; those within 250 ms of each other are
    // added together.
    if (!fileOpenTimer) {
        filesToOpen.clear();
        fileOpenTimer = new QTimer(this);
        fileOpenTimer->setSingleShot(true);
        connect(fileOpenTimer, &QTimer::timeout, this, &mainWindow::addFileToOpen_timeout);
    }
    if (!fname.isEmpty() && QFileInfo::exists(fname) &&
        (inputFileKind(fname, false) != kindUnknown || fileSuffix(fname).toLower() == "lmpx"))
        filesToOpen.append(fname);
    fileOpenTimer->start(250);
}

void mainWindow::addFileToOpen_timeout()
{
    const QStringList files = filesToOpen;
    // The timer is the sender: it goes once its signal has been delivered.
    fileOpenTimer->deleteLater();
    fileOpenTimer = nullptr;
    filesToOpen.clear();
    if (!files.isEmpty())
        addDroppedImages(files);
}

bool mainWindow::addImages(QStringList fnList, QList<lmpx_imageData_t> lpmx, QStringList startPath)
{
    if (!project || !settingsStore)
        return false;
    if (fnList.isEmpty() && !startPath.isEmpty() && QFileInfo(startPath.first()).isFile())
        fnList = startPath;
    if (fnList.isEmpty() && startupParams.plugin) {
        showBox(mbWarning, tr("This function is unavailable when working in plug-in mode."));
        return false;
    }
    if (cropMode)
        toggleCropMode();

    if (fnList.isEmpty()) {
        logMessage("startPath:\n");
        for (const QString &p : startPath)
            logMessage("- %s\n", p.toUtf8().constData());
        recentPathList_t recent = settingsStore->openSaveDialogs.openPhotoLast;
        if (startPath.isEmpty() && !recent.isEmpty())
            startPath = recent.first();
        while (!startPath.isEmpty() && !dirExists(dirOfPath(startPath.first())) && recent.size() > 1) {
            recent.removeFirst();
            startPath = recent.first();
        }
        if (startPath.isEmpty() || !dirExists(dirOfPath(startPath.first())))
            startPath = QStringList{defaultPhotoFolder()};
        logMessage("startPath-after:\n");
        for (const QString &p : startPath)
            logMessage("- %s\n", p.toUtf8().constData());

        QFileDialog dialog(this, tr("Add images"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(photoNameFilters());
        if (!settingsStore->openSaveDialogs.openPhotoLastFilter.isEmpty())
            dialog.selectNameFilter(settingsStore->openSaveDialogs.openPhotoLastFilter);
        if (!startPath.isEmpty()) {
            dialog.setDirectory(dirOfPath(startPath.first()));
            // A folder is where the dialog opens, not a name to fill in.
            for (const QString &p : startPath)
                if (!QFileInfo(p).isDir())
                    dialog.selectFile(p);
        }
        if (!settingsStore->openSaveDialogs.native)
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!dialog.exec() || dialog.selectedFiles().isEmpty())
            return false;
        fnList = dialog.selectedFiles();
        settingsStore->openSaveDialogs.openPhotoLastFilter = dialog.selectedNameFilter();
        addRecentPath(settingsStore->openSaveDialogs.openPhotoLast, fnList);
    }

    // A project among the names is loaded instead, and only the first one.
    for (const QString &name : fnList) {
        if (fileSuffix(name).toLower() != "lmpx")
            continue;
        if (fnList.size() > 1)
            showBox(mbWarning, tr("Loading just: %1.").arg(fileNameOfPath(name)),
                    "{ABF6E9E5-6631-4722-A60B-7C8FBB339C3D}");
        projectToLoad = name;
        loadProjectSlot();
        return true;
    }

    // Import options.
    int divisor = 1;
    bool autoRotate = true;
    const int firstKind = inputFileKind(fnList.first(), false);
    if (settingsStore->optionsOnLoad.enabled && !startupParams.plugin && !startupParams.autoProcess &&
        kindOffersImportOptions(firstKind)) {
        loadOptions dialog(this, firstKind == kindRaw, firstKind == kindJpeg2000);
        if (firstKind == kindTiff) {
            dialog.sizeCombo->setCurrentIndex(0);
            dialog.sizeCombo->setEnabled(false);
        }
        if (dialog.run() != QDialog::Accepted)
            return false;
        divisor = std::max(1, dialog.sizeCombo->currentData().toInt());
        autoRotate = dialog.autoRotate->isChecked();
        if (firstKind != kindTiff)
            settingsStore->optionsOnLoad.resize = divisor;
        settingsStore->optionsOnLoad.autoRotation = autoRotate;
    }

    // One add at a time: photos dropped while another add decodes would join a list being changed.
    if (loadPhoto.road) {
        logMessage("addImages: an add is still running\n");
        return false;
    }
    // The road's load: the probe and the load-option dialogs here, the decoding on the road's thread.
    roadSettings_t settings;
    settings.hdrLoad = project->hdrLoad;
    // An HDR image is normalised as the last Generate HDR job's "Auto tune" left the stored choice.
    settings.autoTune = !(settingsStore && settingsStore->generateHdr.dontPreprocess);
    auto reporter = std::make_shared<windowLoadReporter>(this);
    auto cancel = std::make_shared<roadCancelToken>();
    const std::shared_ptr<windowLoadReporter> keepReporter = reporter;
    const std::shared_ptr<roadCancelToken> keepCancel = cancel;
    // A step still running when the window lets go keeps its reporter and token alive.
    std::shared_ptr<processingRoad> road(new processingRoad(project, settings, reporter.get(), cancel.get()),
                                         [keepReporter, keepCancel](processingRoad *done) { delete done; });
    road->limitLoaderBuffers(loaderBufferLimit);
    photoLoadRequest_t request;
    request.files = fnList;
    request.embedded = lpmx;
    request.divisor = divisor;
    request.autoRotate = autoRotate;
    request.rawSubImagesHeld = rawSubImagesLoaded;
    const bool prepared = road->prepareLoad(request);
    rawSubImagesLoaded = road->rawSubImagesLoaded();
    if (!prepared) {
        reporter->detach();
        return false;
    }
    const QList<imageInfo_t *> &accepted = road->photosToDecode();

    // Start of loading.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (workspace)
        workspace->showSpinner();
    if (processingTabs)
        processingTabs->setCurrentIndex(0);
    updateUiState(false);
    if (workspace)
        workspace->clearImage();
    const imageInfo_t *first = accepted.first();
    // The bar shows the road's load, which counts the work of its decoders.
    startProgress(1, false);
    loadPhoto.requestedNames = fnList;
    loadPhoto.summary = photoLoadSummary_t();
    loadPhoto.photosLoading = true;
    loadPhoto.stopped = false;
    loadPhoto.lastName.clear();
    loadPhoto.lastEv = 0.0;
    loadPhoto.lastHdr = false;
    loadPhoto.lastKind = kindUnknown;
    loadPhoto.road = road;
    loadPhoto.reporter = reporter;
    loadPhoto.cancel = cancel;
    if (first->isHdr && settingsStore)
        storeHdrLoadNoise(settingsStore->loadHdr, project->hdrLoad);
    logMessage("To display: %s\n", first->path.toUtf8().constData());
    // The loaders ask ExifTool ahead for what the photos' completion will need; that waits for the
    // start-up watchdog, whose next tick may be most of a second away.
    if (project->exiftool)
        project->exiftool->endWatchdogIfAnswered();
    runLoadStep(roadStep_t::load);
    return true;
}

bool mainWindow::tellProbe(const photoProbe_t &probe)
{
    if (probe.refusal == 1) {
        // The decoder's reason, when it gave one, tells the user what is wrong with the file.
        QString text = tr("Failed to load") + ": " + probe.refusedFile + ".";
        if (!unattendedRun() && !probe.refusedMessage.isEmpty())
            text += "<br><br>" + probe.refusedMessage.toHtmlEscaped();
        if (unattendedRun())
            endUnattendedRun(probe.status, probe.file, probe.cause);
        else
            showBox(mbError, text);
    } else if (probe.refusal == 2) {
        endUnattendedRun(probe.status, probe.file, probe.cause);
    }
    return true;
}

roadLoadOptions_t mainWindow::askLoadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits)
{
    photoOptionDialogs_t &dialogs = photoOptionDialogs();
    // Without the dialogs the photos decode with the road's default choices.
    if (!dialogs.raw && !dialogs.fits)
        return roadLoadOptions_t::unanswered;
    if (!raw.isEmpty()) {
        const bool ok = dialogs.raw ? dialogs.raw(this, raw)
                                    : readyRawPhotos(project, raw, rawLoadChoices_t(), int(project->photos.size()));
        if (!ok)
            return roadLoadOptions_t::refused;
    }
    if (!fits.isEmpty() && dialogs.fits && !dialogs.fits(this, fits))
        return roadLoadOptions_t::refused;
    return roadLoadOptions_t::ready;
}

bool mainWindow::takeDecodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration)
{
    const photoOptionDialogs_t &dialogs = photoOptionDialogs();
    *rawCalibration = photo.isRaw && dialogs.rawFlatFrameInUse && dialogs.rawFlatFrameInUse(project);
    if (dialogs.decodeOptions)
        *options = dialogs.decodeOptions(project, photo);
    return true;
}

void mainWindow::showLoadedPhoto(imageInfo_t *photo, const loadedPhoto_t &outcome)
{
    if (photo->isHdr) {
        // A loaded HDR image went through the HDR step's noise filter: the road set the run's
        // local-contrast noise to match, and the panel shows it.
        takeHdrNoiseValues(project->run.localContrastNoiseStrength, project->run.localContrastNoiseSoftness);
    }
    if (outcome.exifCompleted)
        ++exifCompletions;
    if (project->photos.size() == 1 && sampleTargetBalancePanel && settingsStore &&
        settingsStore->colorManagement.enabled)
        sampleTargetBalancePanel->refreshColors();
    clearGhostMaskUndo();
    addImageItem(photo);
    logMessage("Loaded %s\n", photo->path.toUtf8().constData());
    updateImageInfoLabels();
    loadPhoto.lastName = fileNameOfPath(photo->path);
    loadPhoto.lastEv = photo->ev;
    loadPhoto.lastHdr = photo->isHdr;
    loadPhoto.lastKind = photo->kind;
}

void mainWindow::noteFailedPhoto(const imageInfo_t *photo)
{
    updateImageInfoLabels();
    loadPhoto.lastName = fileNameOfPath(photo->path);
    loadPhoto.lastEv = photo->ev;
    loadPhoto.lastHdr = photo->isHdr;
    loadPhoto.lastKind = photo->kind;
}

void mainWindow::warnAboutLoadedPhoto(const QString &file, const QString &text)
{
    warnUnattendedRun(file, text);
}

void mainWindow::tellLoadFailure(int status, const QString &file, const QString &cause)
{
    if (unattendedRun())
        endUnattendedRun(status, file, cause);
    else
        showBox(mbError, cause);
}

int mainWindow::askBox(int type, const QString &text, const QString &id, int buttons)
{
    styledMessageBox box(this, type, id, text, buttons, false);
    return box.exec();
}

void mainWindow::runLoadStep(roadStep_t step)
{
    loadPhoto.worker = startRoadStep(loadPhoto.road, step, loadPhoto.thread, &mainWindow::loadStepFinished);
}

void mainWindow::loadStepFinished(bool ok)
{
    if (!loadPhoto.worker)
        return;
    const roadStep_t step = loadPhoto.worker->step;
    deleteWorker(loadPhoto.worker);
    loadPhoto.thread = nullptr;
    if (ok && step == roadStep_t::load && !loadPhoto.stopped) {
        runLoadStep(roadStep_t::calibration);
        return;
    }
    completeLoad();
}

void mainWindow::stopLoad()
{
    loadPhoto.stopped = true;
    if (loadPhoto.cancel)
        loadPhoto.cancel->cancel();
    if (loadPhoto.reporter)
        loadPhoto.reporter->detach();
}

QString mainWindow::unreadableInputCause(const QString &path, const QString &probeMessage)
{
    return ::unreadableInputCause(path, probeMessage);
}

// ---------------------------------------------------------------------------------------------
// Photo rows

void mainWindow::addImageItem(imageInfo_t *photo)
{
    logMessage("addImageItem (a)\n");
    auto *item = new imageItem(0, photo, 0);
    const QSignalBlocker blocker(item);
    photoItems.append(item);
    const imageInfo_t *first = project->photos.isEmpty() ? photo : project->photos.first();
    item->setEnabled(!(project->loadedFromProjectFile && !first->lmpx.inputsEmbedded));
    logMessage("addImageItem (b)\n");
    connect(item, &imageItem::itemStateChanged, this, &mainWindow::imageItemStateChanged);
    connect(item, &imageItem::itemSelected, this, qOverload<int>(&mainWindow::imageItemChanged));
    if (item->evSlider)
        connect(item->evSlider, &slider::valueChanged, this, &mainWindow::evChanged);
    photoListLayout->insertWidget(0, item);
    ++photoCount;
    logMessage("addImageItem (c)\n");
}

void mainWindow::completeLoad()
{
    const std::shared_ptr<processingRoad> road = loadPhoto.road;
    if (loadPhoto.reporter)
        loadPhoto.reporter->detach();
    loadPhoto.road.reset();
    loadPhoto.reporter.reset();
    loadPhoto.cancel.reset();
    const QString lastName = loadPhoto.lastName;
    const double lastEv = loadPhoto.lastEv;
    const bool lastHdr = loadPhoto.lastHdr;
    const int lastKind = loadPhoto.lastKind;
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    finishProgress();
    if (loadPhoto.stopped) {
        // The window is going away: no report and no next step.
        loadPhoto.photosLoading = false;
        if (loadProject.worker)
            loadProject.worker->wake();
        if (photoOptionDialogs().release)
            photoOptionDialogs().release(project);
        return;
    }
    const photoLoadSummary_t &summary = loadPhoto.summary;
    if (!summary.firstError.isEmpty())
        showBox(mbError, summary.firstError);
    // A run with no one watching prints the box's text, where the photo must be named.
    if (!summary.firstWarning.isEmpty())
        showBox(mbWarning, unattendedRun() ? summary.namedWarning() : summary.firstWarning, loadWarningId);
    // An unattended run merges all of its photos or none: one that did not decode ends it, named
    // with the decoder's reason, before any road goes on with the rest.
    if (!summary.failedNames.isEmpty() && unattendedRun())
        endUnattendedRun(summary.firstFailure.status, summary.firstFailure.file, summary.firstFailure.cause);
    if (!summary.failedNames.isEmpty()) {
        QStringList lines;
        for (int i = 0; i < summary.failedNames.size(); ++i) {
            QString cause = summary.failedCauses.value(i);
            if (cause.endsWith('.'))
                cause.chop(1); // the list ends with its own full stop
            lines << (cause.isEmpty() ? summary.failedNames[i] : summary.failedNames[i] + ": " + cause);
        }
        showBox(mbError, tr("Failed to load") + ": <br><br>" + lines.join("<br>") + ".");
    }
    // The tiles lose their pictures of the old photos (the road's load made the rest of what they
    // made count for nothing); new ones are made once tone mapping is ready.
    invalidatePresets(false, false);

    const bool anyLoaded = summary.failedNames.size() < loadPhoto.requestedNames.size();
    if (anyLoaded && !project->photos.isEmpty()) {
        // The view holds a photo now: the hint on how to begin goes.
        if (workspace)
            workspace->startHint = false;
        // The EVs as the road's load assigned them; a load that stopped half-way assigned none.
        if (road && road->state() >= roadState_t::photosLoaded) {
            evAssignment = road->exposureValues();
            showExposureValues();
        } else {
            setEV();
        }
        // The zoom and the new image are drawn together.
        if (workspace)
            workspace->beginViewChanges();
        if (zoomControl && workspace) {
            const double ratio = devicePixelRatioF();
            const int iw = project->images.resultImage.levels[0].width,
                      ih = project->images.resultImage.levels[0].height;
            int fit = 100;
            if (iw > 0 && ih > 0)
                fit = std::min(int(workspace->width() * 100 * ratio / (project->width + 10)),
                               int(workspace->height() * 100 * ratio / (project->height + 10)));
            zoomControl->setFitScale(fit);
            // A new photo is seen whole: the zoom goes to the fit step, or to 100 % when the
            // photo is smaller than the view.
            if (fit <= 100)
                zoomControl->setFit();
            else
                zoomControl->set100();
        }
        if (lastHdr) {
            if (workspace)
                workspace->setImage(project->hdr.hdrImage, "HDR");
            refreshImageItems(true);
        } else {
            project->images.resultImage.updateLevels();
            if (workspace)
                workspace->setImage(project->images.resultImage,
                                    lastName + " (" + QString::number(lastEv, 'f', 2) + " EV)");
        }
        if (workspace)
            workspace->endViewChanges();
        if (workspace && crop)
            workspace->imageArea->fixedAspect = crop->aspectRatio();
        updateImageInfoLabels();
        updateColorProfileTips();
        updateColorManagementLabels();
    }
    if (summary.alreadyApplied)
        showBox(mbWarning, alreadyAppliedNotice(), alreadyAppliedNoticeId);
    evAutoFixed = false;
    if (anyLoaded && settingsStore && settingsStore->colorManagement.enabled &&
        settingsStore->colorManagement.inputProfile != 0)
        showBox(mbWarning, forcedInputProfileWarning(), forcedInputProfileId);
    const bool goesOn = unattendedExitStatus() == exitResultWritten && lastKind != kindProjectPhoto && anyLoaded;
    // An unattended run ends with a metadata copy from the reference photo: ExifTool, idle from
    // here to the save, gets ready for it as soon as it has read the photos.
    if (goesOn && !lastHdr && unattendedRun())
        warmUpMetadataWriting(project);
    if (!project->photos.isEmpty()) {
        const int mid = std::clamp(project->photos.midId, 0, int(project->photos.size()) - 1);
        imageItemChanged(project->photos[mid]->id, false, true);
    }
    // The window is usable again even when nothing loaded.
    updateUiState(true);

    if (!goesOn) {
        // The run is ending, or nothing loaded: no merge or tone mapping starts.
    } else if (!lastHdr) {
        showGenerateHDR(true);
    } else {
        // As after a merge: layer 0's record goes through the panels, which rebuild its tables
        // for the image's size and mark it ready; the starting settings went into the working
        // record only, and the first preview would otherwise be refused.
        if (layers)
            layers->itemChanged(0, false, true);
        // The loaded HDR image starts a road of its own.
        takeRoad(nullptr);
        toneMappingPrepare();
    }
    loadPhoto.photosLoading = false;
    // A project load waits for the photos before it reads the rest of its file.
    if (loadProject.worker)
        loadProject.worker->wake();
    if (photoOptionDialogs().release)
        photoOptionDialogs().release(project);
}

void mainWindow::startProgress(uint64_t max, bool useBreak)
{
    if (progressBar) {
        progressBar->setValue(0);
        progressBar->show();
        progressBar->setTextVisible(true);
    }
    if (breakButton)
        breakButton->setVisible(useBreak && !batchRunning && !startupParams.autoProcess);
    // A job cancelled before this one leaves its spent token to its own workers.
    renewJobCancel();
    barShowsRoad = false;
    progressCounter.exchange(0);
    progressMaximum.exchange(int64_t(max == 0 ? 1 : max));
    jobProgress.start(int64_t(max == 0 ? 1 : max));
    if (progressTimer)
        progressTimer->start();
}

void mainWindow::finishProgress()
{
    if (progressTimer)
        progressTimer->stop();
    if (progressBar) {
        progressBar->hide();
        progressBar->setValue(0);
        progressBar->setTextVisible(false);
    }
    if (breakButton) {
        breakButton->hide();
        breakButton->setEnabled(true);
    }
    renewJobCancel();
    progressCounter.exchange(0);
    jobProgress.start(1);
}

// ---------------------------------------------------------------------------------------------
// Photo list

void mainWindow::refreshImageItems(bool recomputeEv)
{
    if (photoScroll)
        photoScroll->setUpdatesEnabled(false);
    QList<imageItem *> sorted = photoItems;
    for (imageItem *row : sorted)
        photoListLayout->removeWidget(row);
    std::stable_sort(sorted.begin(), sorted.end(), [](imageItem *a, imageItem *b) {
        if (!a->evSlider)
            return false;
        return !b->evSlider || a->evSlider->value() > b->evSlider->value();
    });

    project->photos.orderByEv();
    const photoSet &photos = project->photos;

    if (beforeMenu)
        beforeMenu->clear();
    const bool hdrInput = !photos.isEmpty() && photos.first()->isHdr;
    QAction *previous = nullptr;
    const int rows = sorted.size();
    bool stopped = false;
    for (int i = 0; i < rows; ++i) {
        imageItem *row = sorted[i];
        photoListLayout->insertWidget(0, row);
        if (stopped)
            continue;
        const int idx = project->getImageInfoIdx(uint32_t(row->id));
        if (idx < 0) {
            logMessage(notFound, "processingProject::getImageInfoIdx", row->id);
            stopped = true;
            continue;
        }
        const imageInfo_t *photo = photos[idx];
        const QString name = fileNameOfPath(photo->path);
        QAction *action = row->selectAction;
        action->setText(hdrInput ? name : QString::number(photo->evDisplayed, 'f', 2) + " EV: " + name);
        if (beforeGroup)
            beforeGroup->addAction(action);
        if (beforeMenu)
            beforeMenu->insertAction(previous, action);
        previous = action;
        action->setShortcut(rows <= 9 ? QKeySequence(QString("Ctrl+%1").arg(rows - i)) : QKeySequence());
    }

    if (resultItem) {
        if (resultItem->nameLabel)
            resultItem->nameLabel->setVisible(!project->standing.hdrGenerated());
        resultItem->selectAction->setText("HDR");
        resultItem->setVisible(project->standing.hdrResult());
        if (beforeMenu) {
            beforeMenu->addSeparator();
            beforeMenu->addAction(resultItem->selectAction);
        }
        if (beforeGroup)
            beforeGroup->addAction(resultItem->selectAction);
        resultItem->selectAction->setShortcut(QKeySequence("Ctrl+0"));
    }

    if (recomputeEv && !photos.isEmpty()) {
        project->photos.computeEvStatistics();
        logMessage("evMin=%lf, evMax=%lf, evMean=%lf\n", project->photos.evMin, project->photos.evMax,
                   project->photos.evMean);
        logMessage("Invalidating response curve...\n");
        project->curves.responseCurveDone = false;
    }

    if (photoScroll) {
        photoScroll->setUpdatesEnabled(true);
        photoScroll->update();
        photoScroll->ensureVisible(0, 0, 50, 50);
        for (int i = 0; i < photoListLayout->count(); ++i) {
            auto *row = qobject_cast<imageItem *>(photoListLayout->itemAt(i)->widget());
            if (row && row != resultItem && row->includeBox && row->includeBox->isChecked()) {
                photoScroll->ensureWidgetVisible(row, 50, 50);
                break;
            }
        }
    }
}

void mainWindow::imageItemChanged(int id)
{
    imageItemChanged(id, false, true);
}

void mainWindow::imageItemChanged(int id, bool dontShow, bool force)
{
    // A row builds its selected look in its resize handler: one never selected at a resize has none.
    auto restyle = [](imageItem *w) {
        w->resizeEvent(nullptr);
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    };
    for (imageItem *row : photoItems) {
        const bool match = row->id == id;
        if (!force && match && row->property("imageItemSelected").toBool())
            return;
        row->setProperty("imageItemSelected", match);
        if (match)
            row->selectAction->setChecked(true);
        restyle(row);
        if (!match || dontShow)
            continue;
        const int idx = project->getImageInfoIdx(uint32_t(id));
        if (idx < 0)
            continue;
        imageInfo_t *photo = project->photos[idx];
        QApplication::setOverrideCursor(Qt::BusyCursor);
        if (photo->isHdr) {
            if (workspace)
                workspace->setImage(project->hdr.hdrImage, "HDR");
        } else {
            pyramid &image = project->images.resultImage;
            project->readFromTempFile(photo, 0, &image, 0);
            image.updateLevels();
            if (workspace)
                workspace->setImage(image,
                                    fileNameOfPath(photo->path) + " (" + QString::number(photo->ev, 'f', 2) + " EV)");
        }
        QApplication::restoreOverrideCursor();
    }
    if (resultItem) {
        if (uint32_t(id) == 0xffff) {
            if (!force && resultItem->property("imageItemSelected").toBool())
                return;
            resultItem->setProperty("imageItemSelected", true);
            resultItem->selectAction->setChecked(true);
            restyle(resultItem);
            if (!dontShow && workspace) {
                QApplication::setOverrideCursor(Qt::BusyCursor);
                workspace->setImage(project->hdr.hdrImage, "HDR");
                QApplication::restoreOverrideCursor();
            }
        } else {
            resultItem->setProperty("imageItemSelected", false);
            resultItem->selectAction->setChecked(false);
            restyle(resultItem);
        }
    }
    setShowSourcePhoto(true);
    if (workspace)
        workspace->refreshNavigator();
    updateUiState(uiEnabled);
    if (splitModeGroup && !splitModeGroup->actions().isEmpty() && !splitModeGroup->actions().first()->isChecked())
        showResultSlot();
}

void mainWindow::showBeforeSlot()
{
    if (!beforeGroup)
        return;
    QAction *checked = nullptr;
    for (QAction *a : beforeGroup->actions())
        if (a->isChecked()) {
            checked = a;
            break;
        }
    if (!checked)
        return;
    setShowSourcePhoto(true);
    if (workspace)
        workspace->refreshNavigator();
    updateUiState(true);
    imageItemChanged(checked->property("id").toInt(), false, true);
}

void mainWindow::showBefore_EV0()
{
    if (!beforeGroup)
        return;
    for (QAction *action : beforeGroup->actions()) {
        if (action->property("id").toUInt() == 0xffff)
            continue;
        action->setChecked(true);
        showBeforeSlot();
        return;
    }
}

void mainWindow::showResultSlot()
{
    setShowSourcePhoto(false);
    if (workspace)
        workspace->refreshNavigator();
    updateUiState(true);
    if (workspace && workspace->imageArea) {
        {
            QMutexLocker lock(&displayMutex);
            workspace->imageArea->render(false, false, 0, false);
        }
        workspace->imageArea->repaint();
    }
}

void mainWindow::setShowSourcePhoto(bool on)
{
    // The window's copy steers the before/after actions, the view's decides what is drawn: they
    // must never disagree.
    showSourcePhoto = on;
    if (workspace && workspace->imageArea)
        workspace->imageArea->showSourcePhoto = on;
}

bool mainWindow::removeImageItem(uint id)
{
    int index = -1;
    for (int i = 0; i < photoItems.size(); ++i)
        if (uint(photoItems[i]->id) == id) {
            index = i;
            break;
        }
    if (index < 0) {
        logMessage(notFound, "mainWindow::removeImageItem", int(id));
        return false;
    }
    imageItem *row = photoItems[index];
    const int idx = project->getImageInfoIdx(id);
    const QString path = idx >= 0 ? project->photos[idx]->path : QString();
    logMessage("Removing photo: %s (id=%d, i=%d)\n", path.toUtf8().constData(), int(id), index);
    photoListLayout->removeWidget(row);
    photoItems.removeAt(index);
    if (!row->includeBox || row->includeBox->isChecked())
        --photoCount;
    delete row;
    forgetWhatThePhotosMade(*project);
    project->removePhoto(id);
    clearGhostMaskUndo();
    return true;
}

void mainWindow::imageItemStateChanged(int id, int state)
{
    Q_UNUSED(id)
    Q_UNUSED(state)
    // Every row is read again: a row's box may have changed without its own signal (rows rebuilt).
    photoCount = 0;
    project->standing.hdrImageOutdated();
    bool usedChanged = false;
    for (imageItem *row : photoItems) {
        if (!row || row == resultItem)
            continue;
        const int idx = project->getImageInfoIdx(uint32_t(row->id));
        if (idx < 0)
            break;
        const bool used = !row->includeBox || row->includeBox->isChecked();
        usedChanged = usedChanged || project->photos[idx]->used != used;
        project->photos[idx]->used = used;
        photoCount += used ? 1 : 0;
    }
    if (usedChanged)
        clearGhostMaskUndo();
    updateUiState(true);
}

void mainWindow::updateThumbnails()
{
    project->makeThumbnail(&project->hdr.hdrInfo);
    if (resultItem)
        resultItem->updateThumbnail(&project->hdr.hdrInfo);
    for (imageItem *row : photoItems) {
        const int idx = project->getImageInfoIdx(uint32_t(row->id));
        if (idx < 0) {
            logMessage(notFound, "processingProject::getImageInfoIdx", row->id);
            break;
        }
        project->makeThumbnail(project->photos[idx]);
        row->updateThumbnail(project->photos[idx]);
    }
    refreshImageItems(false);
    if (project->tm.layersEnabled && layers)
        layers->updateThumbnails(true);
}

// ---------------------------------------------------------------------------------------------
// Exposure values

void mainWindow::setEV()
{
    if (project->photos.isEmpty())
        return;
    evAssignment = assignLoadedExposureValues(*project, rawSubImagesLoaded);
    showExposureValues();
}

void mainWindow::showExposureValues()
{
    if (!evSelection)
        return;
    // Each switch makes the selector report the source, and its slot writes the photos' EVs.
    const auto switchSource = [this](evSource_t source, int manualIndex) {
        switch (source) {
        case evSource_t::exifAeb:
            evSelection->setFromExifAEBslot(true);
            break;
        case evSource_t::exif:
            evSelection->setFromExifSlot(true);
            break;
        case evSource_t::manual:
            evSelection->manualSelectSlot(manualIndex);
            break;
        default:
            evSelection->setAutoSlot(true);
            break;
        }
    };
    switchSource(evAssignment.source, 0);
    // Told once the rows show the estimated values the warning is about.
    if (evAssignment.missingExifWarning && !startupParams.autoProcess)
        showBox(mbWarning,
                tr("No complete EXIF data found in input photos. Providing correct EV values is "
                   "necessary for proper calibration."),
                "{2DE766E0-0FC6-485B-9C11-118BB5CC26C9}");
}

void mainWindow::applyEvSource(int source, double step)
{
    if (project->photos.isEmpty() || project->photos.first()->isHdr)
        return;
    project->standing.hdrImageOutdated();
    const bool changed = setExposureValues(*project, evSource_t(source), step);
    // The rows show what the photos now hold.
    for (imageItem *row : photoItems) {
        const int idx = project->getImageInfoIdx(uint32_t(row->id));
        if (idx < 0) {
            logMessage(notFound, "processingProject::getImageInfoIdx", row->id);
            break;
        }
        if (row->evSlider) {
            const QSignalBlocker blocker(row->evSlider);
            row->evSlider->setValue(project->photos[idx]->evDisplayed);
        }
    }
    // Ghost masks painted for the old exposures do not fit the new ones.
    if (changed)
        clearGhostMaskUndo();
    refreshImageItems(true);
}

void mainWindow::EVmanualSelectSlot(int id)
{
    applyEvSource(int(evSource_t::manual), EVselection::manualStep(id));
}

void mainWindow::EVsetFromExifSlot()
{
    applyEvSource(int(evSource_t::exif), 0.0);
}

void mainWindow::EVsetFromExifAEBslot()
{
    applyEvSource(int(evSource_t::exifAeb), 0.0);
}

void mainWindow::EVautoSlot()
{
    applyEvSource(int(evSource_t::automatic), 0.0);
}

void mainWindow::evChanged()
{
    if (project->photos.isEmpty() || project->photos.first()->isHdr)
        return;
    project->standing.hdrImageOutdated();
    if (evSelection)
        evSelection->setEvSelectionState(0, false, false, true);
    bool changed = false;
    int senderId = -1;
    for (imageItem *row : photoItems) {
        const int idx = project->getImageInfoIdx(uint32_t(row->id));
        if (idx < 0) {
            logMessage(notFound, "processingProject::getImageInfoIdx", row->id);
            break;
        }
        if (!row->evSlider)
            continue;
        if (row->evSlider == sender())
            senderId = row->id;
        imageInfo_t *photo = project->photos[idx];
        const double value = row->evSlider->value();
        if (value != photo->evDisplayed)
            changed = true;
        photo->ev = photo->evDisplayed = value;
    }
    // A project being loaded fills the boxes with its EVs; the ghost-mask history it brings stays.
    if (changed && !loadProject.worker)
        clearGhostMaskUndo();
    if (senderId >= 0)
        imageItemChanged(senderId, false, true);
    refreshImageItems(true);
}
