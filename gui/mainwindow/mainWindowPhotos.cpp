// The photo side of the main window: adding photos, the loader threads and their completion, the
// photo list and the exposure values of the photos.

#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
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
#include "engine/platform/userFolders.h"
#include "engine/tonemap/localContrast.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingTables.h"
#include "gui/core/skin.h"
#include "gui/hdr/EVselection.h"
#include "gui/mainwindow/loadOptions.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/photoOptionDialogs.h"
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

void mainWindow::endBatchStep(int code, const char *where)
{
    logMessage("%s: Exit batch job task\n", where);
    batchResult = code;
    batchLoop.exit(code);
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
    if (project->batchMode) {
        // A task's photos are given; no file dialog opens for an empty one.
        if (fnList.isEmpty())
            return false;
        if (project->runningBatch)
            project->runningBatch->batchStep = batchTask.format == formatNone ? batchStepNoToneMapping : 0;
    }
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
        !project->batchMode && kindOffersImportOptions(firstKind)) {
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

    // Probing.
    photoProbe_t probe = probePhotos(*project, fnList, lpmx, divisor, autoRotate);
    rawSubImagesLoaded = rawSubImagesLoaded || probe.rawSubImages;
    if (project->batchMode)
        for (const auto &remark : probe.remarks)
            batchLog("#b0b060", remark.second);
    if (probe.refusal == 1) {
        // The decoder's reason, when it gave one, tells the user what is wrong with the file.
        QString text = tr("Failed to load") + ": " + probe.refusedFile + ".";
        if (!unattendedRun() && !project->batchMode && !probe.refusedMessage.isEmpty())
            text += "<br><br>" + probe.refusedMessage.toHtmlEscaped();
        if (unattendedRun()) {
            endUnattendedRun(probe.status, probe.file, probe.cause);
        } else if (project->batchMode) {
            if (!probe.refusedMessage.isEmpty())
                batchLog("#b06060", probe.refusedMessage);
            batchLog("#b06060", text);
        } else {
            showBox(mbError, text);
        }
        return false;
    }
    if (probe.refusal == 2) {
        if (project->batchMode && !probe.refusedMessage.isEmpty())
            batchLog("#b06060", probe.refusedMessage);
        endUnattendedRun(probe.status, probe.file, probe.cause);
        return false;
    }
    const QList<imageInfo_t *> &accepted = probe.accepted;
    auto discardAll = [&]() {
        for (imageInfo_t *photo : accepted)
            discardProbedPhoto(*project, photo);
        probe.accepted.clear();
    };
    QList<imageInfo_t *> rawPhotos, fitsPhotos;
    for (imageInfo_t *photo : accepted) {
        if (photo->isRaw)
            rawPhotos.append(photo);
        else if (photo->isFits)
            fitsPhotos.append(photo);
    }
    if (accepted.isEmpty())
        return false;

    // RAW and FITS options.
    photoOptionDialogs_t &dialogs = photoOptionDialogs();
    if (!rawPhotos.isEmpty()) {
        bool ok = true;
        if (dialogs.raw) {
            ok = dialogs.raw(this, rawPhotos);
        } else {
            ok = readyRawPhotos(project, rawPhotos, rawLoadChoices_t(), int(project->photos.size()));
        }
        if (!ok) {
            discardAll();
            return false;
        }
    }
    if (!fitsPhotos.isEmpty() && dialogs.fits && !dialogs.fits(this, fitsPhotos)) {
        discardAll();
        return false;
    }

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
    uint64_t maximum = uint64_t(std::max(0, project->width + project->height)) * uint64_t(fnList.size()) * 4;
    const bool hdrNoise = first->isHdr && project->hdrLoad.noiseFilter;
    if (hdrNoise)
        maximum += uint64_t(std::max(0, project->width + 2 * project->height)) * 15;
    startProgress(maximum, false);
    QMutexLocker lock(&loadPhoto.mutex);
    loadPhoto.requestedNames = fnList;
    loadPhoto.summary = photoLoadSummary_t();
    loadPhoto.loadingNames.clear();
    loadPhoto.pendingPhotos = accepted;
    loadPhoto.photosLoading = true;
    if (first->isHdr && settingsStore)
        storeHdrLoadNoise(settingsStore->loadHdr, project->hdrLoad);
    addImagesStartThreads();
    return true;
}

QString mainWindow::unreadableInputCause(const QString &path, const QString &probeMessage)
{
    return ::unreadableInputCause(path, probeMessage);
}

// ---------------------------------------------------------------------------------------------
// Loader threads

void mainWindow::addImagesStartThreads()
{
    const int threads = workerThreadCount();
    const int w = project->probedWidth, h = project->probedHeight;
    const int n = loaderWaveSize(loadPhoto.pendingPhotos.size(), threads, w, h);
    logMessage("Starting image load threads (n=%d)\n", n);
    if (n < 1)
        return;
    // The loaders ask ExifTool ahead for what the photos' completion will need; that waits for the
    // start-up watchdog, whose next tick may be most of a second away.
    if (project->exiftool)
        project->exiftool->endWatchdogIfAnswered();

    int prepared = 0;
    for (int i = 0; i < n; ++i) {
        pyramid &buffer = loadPhoto.buffers[i];
        const bool allowed = i < 2 || loaderBufferLimit < 0 || i < loaderBufferLimit;
        if (!allowed || !lendLoaderBuffer(project, i, w, h, buffer)) {
            if (w > 0 && h > 0)
                logMessage("%s: failed to allocate memory\n", "pyramid::makePyramid");
            logMessage("Couldn't allocate buffer for image loading in more than 2 threads. Load just 2 now and "
                       "postpone the rest.\n");
            buffer.init();
            break;
        }

        loadPhoto.thread[i] = new QThread;
        imageInfo_t *photo = loadPhoto.pendingPhotos.takeFirst();
        loadPhoto.loadingNames.append(photo->path);
        if (i == 0) {
            loadPhoto.firstShownId = photo->id;
            logMessage("To display: %s\n", photo->path.toUtf8().constData());
        }
        auto *worker = new loadPhotoWorker;
        setUpLoader(*worker, *project, photo, i, buffer);
        const photoOptionDialogs_t &dialogs = photoOptionDialogs();
        worker->rawCalibration = photo->isRaw && dialogs.rawFlatFrameInUse && dialogs.rawFlatFrameInUse(project);
        if (dialogs.decodeOptions)
            worker->decodeOptions = dialogs.decodeOptions(project, *photo);
        loadPhoto.worker[i] = worker;
        worker->moveToThread(loadPhoto.thread[i]);
        connect(loadPhoto.thread[i], &QThread::started, worker, &loadPhotoWorker::loadPhoto);
        startWorkerThread(worker, this, &mainWindow::addImagesFinished);
        ++prepared;
    }
    const int each = loaderThreadsEach(threads, prepared);
    for (int i = 0; i < prepared; ++i) {
        loadPhoto.worker[i]->rawThreads = each;
        loadPhoto.thread[i]->start(QThread::InheritPriority);
    }
}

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

void mainWindow::addImagesFinished(int status, QString errorMsg, int workerId)
{
    // A completion runs the event loop while it waits in message boxes and in the HDR generation
    // dialog. A loader that finishes meanwhile reaches this slot again, on the same thread and
    // while the outer call may hold loadPhoto.mutex: it waits in the queue and is handled after
    // the completion in progress, in arrival order.
    loadPhoto.waitingFinishes.append({status, errorMsg, workerId});
    if (loadPhoto.completing) {
        ++loadPhoto.finishesDeferred;
        logMessage("addImagesFinished worker_id=%d waits for the completion in progress\n", workerId);
        return;
    }
    loadPhoto.completing = true;
    while (!loadPhoto.waitingFinishes.isEmpty()) {
        const loaderFinish_t next = loadPhoto.waitingFinishes.takeFirst();
        loadPhoto.completingSlot = next.workerId;
        completeLoader(next.status, next.errorMsg, next.workerId);
    }
    loadPhoto.completingSlot = -1;
    loadPhoto.completing = false;
}

void mainWindow::completeLoader(int status, QString errorMsg, int workerId)
{
    bool complete = false;
    imageInfo_t *lastPhoto = nullptr;
    QString lastName;
    double lastEv = 0.0;
    bool lastHdr = false;
    int lastKind = kindUnknown;
    {
        QMutexLocker lock(&loadPhoto.mutex);
        logMessage("addImagesFinished (a) worker_id=%d\n", workerId);
        if (workerId < 0 || workerId >= imageLoadContext::slotCount || !loadPhoto.worker[workerId])
            return;
        loadPhotoWorker *worker = loadPhoto.worker[workerId];
        imageInfo_t *photo = worker->photo;
        const int kind = photo->kind;

        const bool hdrNoise = status == 0 && photo->isHdr;
        const loadedPhoto_t loaded = takeLoadedPhoto(*project, *worker, status, errorMsg);
        if (loaded.taken && hdrNoise) {
            // A loaded HDR image went through the HDR step's noise filter: the local-contrast mask
            // is filtered to match, as after a merge.
            if (project->batchMode && project->runningBatch && project->runningBatch->batchTask)
                takeBatchHaloReduction(project->runningBatch->batchTask->LocalContrastOptions_HaloReduction != 0);
            takeHdrNoiseValues(maskNoiseStrength(worker->hdrResult[0]), worker->hdrResult[1]);
        }
        logMessage("addImagesFinished (a2) worker_id=%d\n", workerId);
        loadPhoto.summary.take(photo->path, loaded);
        if (!loaded.taken) {
            status = status == 0 ? 1 : status;
        } else {
            const QString realPath = splitSubImagePath(photo->path);
            if (loaded.exifCompleted)
                ++exifCompletions;
            if (project->photos.size() == 1 && sampleTargetBalancePanel && settingsStore &&
                settingsStore->colorManagement.enabled)
                sampleTargetBalancePanel->refreshColors();
            clearGhostMaskUndo();
            logMessage("addImagesFinished (e) worker_id=%d\n", workerId);
            addImageItem(photo);
            logMessage("Loaded worker_id=%d, %s\n", workerId, photo->path.toUtf8().constData());
            if (project->batchMode)
                batchLog("#c0c0c0", tr("Loaded") + ": " + nativeAbsolutePath(realPath));
            if (loaded.damaged) {
                const QString damage = damagedPhotoWarning();
                warnUnattendedRun(realPath, damage);
                if (project->batchMode && batchWindow)
                    batchWindow->appendLog(3, nativeAbsolutePath(realPath).toHtmlEscaped() + ": " + damage);
            }
        }
        loadPhoto.loadingNames.removeOne(photo->path);
        updateImageInfoLabels();
        complete = loadPhoto.loadingNames.isEmpty() && loadPhoto.pendingPhotos.isEmpty();

        if (workerId >= 2)
            loadPhoto.buffers[workerId].release();
        loadPhoto.buffers[workerId].init();
        lastName = fileNameOfPath(photo->path);
        lastEv = photo->ev;
        lastHdr = photo->isHdr;
        lastKind = kind;
        if (status != 0)
            discardProbedPhoto(*project, photo);
        else
            lastPhoto = photo;
        worker->photo = nullptr;
        deleteWorker(loadPhoto.worker[workerId]);
        loadPhoto.thread[workerId] = nullptr;
        loadPhoto.completingSlot = -1; // the slot is free for the next wave

        if (loadPhoto.loadingNames.isEmpty() && !loadPhoto.pendingPhotos.isEmpty())
            addImagesStartThreads();
    }
    Q_UNUSED(lastPhoto)
    if (!complete)
        return;

    // The add is complete.
    QApplication::restoreOverrideCursor();
    if (workspace && workspace->busySpinner)
        workspace->busySpinner->hide();
    finishProgress();
    const bool batchMode = project->batchMode;
    const photoLoadSummary_t &summary = loadPhoto.summary;
    if (!summary.firstError.isEmpty()) {
        if (batchMode)
            batchLog("#b06060", summary.firstError);
        else
            showBox(mbError, summary.firstError);
    }
    if (!summary.firstWarning.isEmpty()) {
        if (batchMode)
            batchLog("#b0b060", QString(summary.firstWarning).replace("<br><br>", "<br>"));
        else
            // A run with no one watching prints the box's text, where the photo must be named.
            showBox(mbWarning, unattendedRun() ? summary.namedWarning() : summary.firstWarning, loadWarningId);
    }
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
        const QString names = lines.join("<br>");
        if (batchMode)
            batchLog("#b06060", tr("Failed to load") + ": <br>" + names);
        else
            showBox(mbError, tr("Failed to load") + ": <br><br>" + names + ".");
    }
    forgetWhatThePhotosMade(*project);
    // The tiles lose their pictures of the old photos; new ones are made once tone mapping is ready.
    invalidatePresets(false, false);

    const bool anyLoaded = summary.failedNames.size() < loadPhoto.requestedNames.size();
    if (anyLoaded && !project->photos.isEmpty()) {
        // The view holds a photo now: the hint on how to begin goes.
        if (workspace)
            workspace->startHint = false;
        setEV();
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
    if (summary.alreadyApplied) {
        if (batchMode)
            batchLog("#b0b060", alreadyAppliedNotice());
        else
            showBox(mbWarning, alreadyAppliedNotice(), alreadyAppliedNoticeId);
    }
    evAutoFixed = false;
    if (!batchMode && anyLoaded && settingsStore && settingsStore->colorManagement.enabled &&
        settingsStore->colorManagement.inputProfile != 0)
        showBox(mbWarning, forcedInputProfileWarning(), forcedInputProfileId);
    const bool goesOn = unattendedExitStatus() == exitResultWritten && lastKind != kindProjectPhoto && anyLoaded;
    // An unattended run ends with a metadata copy from the reference photo: ExifTool, idle from
    // here to the save, gets ready for it as soon as it has read the photos.
    if (goesOn && !lastHdr && unattendedRun() && !batchMode)
        project->warmUpMetadataWriting();
    if (!project->photos.isEmpty()) {
        const int mid = std::clamp(project->photos.midId, 0, int(project->photos.size()) - 1);
        imageItemChanged(project->photos[mid]->id, false, true);
    }
    // The window is usable again even when nothing loaded.
    updateUiState(true);

    if (!goesOn) {
        // The run is ending, or nothing loaded: no merge or tone mapping starts.
        if (batchMode)
            endBatchStep(1, "mainWindow::addImagesFinished");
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
    progressCounter.exchange(0);
    progressMaximum.exchange(int64_t(max == 0 ? 1 : max));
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
    breakRequested.exchange(false);
    progressCounter.exchange(0);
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
            resultItem->nameLabel->setVisible(!project->hdr.hdrGenerated);
        resultItem->selectAction->setText("HDR");
        resultItem->setVisible(project->hdr.hdrResult);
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
    project->hdr.hdrGenerated = false;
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
    const batchTaskItemSettings_t *task =
        project->batchMode && project->runningBatch ? project->runningBatch->batchTask : nullptr;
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
    if (evAssignment.missingExifWarning && !startupParams.autoProcess) {
        const QString text = tr("No complete EXIF data found in input photos. Providing correct EV values is "
                                "necessary for proper calibration.");
        // A batch run tells it only for a True HDR task.
        if (project->batchMode) {
            if (task && task->HdrMethod == 0)
                batchLog("#b0b060", text);
        } else {
            showBox(mbWarning, text, "{2DE766E0-0FC6-485B-9C11-118BB5CC26C9}");
        }
    }

    // A batch task brings its own EV choice.
    if (task && project->photos.size() > 1) {
        const batchEvChoice_t choice = batchEvChoice(task->ManualEVoption, task->EVAEB, task->EVauto, evAssignment);
        if (choice.switchSource)
            switchSource(choice.source, task->ManualEVoption);
        if (choice.logLevel == 3 && batchWindow)
            batchWindow->appendLog(3, choice.logText.toHtmlEscaped());
        else
            batchLog(choice.logLevel == 0 ? "#c0c0c0" : "#b0b060", choice.logText);
    }
}

void mainWindow::applyEvSource(int source, double step)
{
    if (project->photos.isEmpty() || project->photos.first()->isHdr)
        return;
    project->hdr.hdrGenerated = false;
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
    project->hdr.hdrGenerated = false;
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
