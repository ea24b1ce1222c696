// The unattended run of the task list: the options dialog's checks, the loop that starts each task
// on a road of its own, the batch log, the elapsed time, the user's break and the end of a run.
#include "gui/batch/batch.h"

#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchTexts.h"
#include "engine/batch/presetPaths.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/platform/sleepInhibitor.h"
#include "engine/platform/systemShutdown.h"
#include "engine/platform/taskbarProgress.h"
#include "engine/road/batchTaskRun.h"
#include "engine/road/roadSettings.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/tmSettings.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/batchTaskRoad.h"
#include "gui/batch/listContainer.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/output/encoderOptionsForm.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace
{
/// Below this much free space (MiB) at the destination a run stops before the task.
constexpr double minimumDestinationMiB = 32.0;

// Tells copyRunOptions which of the two option forms holds the colour space and EXIF choices: the
// JPEG form for these formats, the TIFF form for the others.
bool jpegLikeFormat(int format)
{
    return format == int(outputFormat_t::jpeg) || format == int(outputFormat_t::jpeg2000) ||
           format == int(outputFormat_t::heic) || format == int(outputFormat_t::jpegXl);
}
} // namespace

// One hook for the whole process, handed out by reference so that a caller can set it. While it is
// empty, startNextTask measures the free space with diskFreeMB.
std::function<double(const QString &folder)> &batch::diskFreeHook()
{
    static std::function<double(const QString &)> hook;
    return hook;
}

// The text is taken as HTML, so callers escape what may hold markup, as startNextTask does with
// the folder name. The levels used here are 0 for a task's header, 1 for notes, 2 for success, 3
// for warnings and 4 for errors.
void batch::appendLog(int level, const QString &text)
{
    appendLog(applySkin(batchLogHtml(level, text)));
}

// The callers here pass elapsedTimer.elapsed(), so the argument is in milliseconds.
QString batch::formatTime(int sec)
{
    return formatBatchTime(sec);
}

// With init the clock restarts, as at the start of a run; otherwise it is started only if it has
// never run. finishRun reads the total time back from this label, so the label's text is also part
// of the log.
void batch::updateElapsedTime(bool init)
{
    if (init || !elapsedTimer.isValid())
        elapsedTimer.start();
    elapsedLabel->setText(" " + formatTime(int(elapsedTimer.elapsed())) + " ");
}

void batch::updateElapsedTime()
{
    updateElapsedTime(false);
}

// Shrinks or grows the options dialog to what its present contents need, then centres it. The old
// minimum size is lifted first, since it would otherwise keep the dialog from getting smaller, and
// the layout is invalidated so that its cached sizes are computed anew.
void batch::adjustOptionsSize()
{
    optionsDialog->adjustSize();
    optionsDialog->ensurePolished();
    optionsDialog->setMinimumSize(0, 0);
    if (QLayout *layout = optionsDialog->layout()) {
        layout->invalidate();
        layout->activate();
    }
    optionsDialog->setMinimumSize(optionsDialog->minimumSizeHint());
    optionsDialog->resize(optionsDialog->minimumSizeHint());
    centerOnScreen(optionsDialog);
}

// Checks the choices before the options dialog may close. On a failure the dialog stays open on
// its first tab; accepting it lets the exec() in runTasks return Accepted, and the run goes on
// from there.
void batch::startProcessing()
{
    QTabWidget *tabs = optionsTabs;
    // Each combo has its own value for no output: batchFormatNone, 0 for the project and a
    // negative number for HDR. One real choice among the three is enough.
    if (formatCombo->currentData().toInt() == batchFormatNone && projectCombo->currentData().toInt() == 0 &&
        hdrCombo->currentData().toInt() < 0) {
        styledMessageBox(optionsDialog, mbError, tr("Select at least one output to save."), mbOk).exec();
        if (tabs)
            tabs->setCurrentIndex(0);
        return;
    }
    // Only the custom folder can be checked here; with output beside the input, the folder differs
    // by task and startNextTask checks it.
    if (saveToCustomRadio->isChecked() && !dirExists(nativeAbsolutePath(outputFolderEdit->lineEdit->text()))) {
        styledMessageBox(optionsDialog, mbError, tr("The user-defined output folder does not exist!"), mbOk).exec();
        if (tabs)
            tabs->setCurrentIndex(0);
        outputFolderEdit->lineEdit->setFocus();
        return;
    }
    optionsDialog->accept();
}

// The thumbnail worker is stopped before the tasks are touched. When runTasks returns false,
// nothing has started and finishRun will not be called, so the worker is restarted here.
void batch::runAll()
{
    stopThumbnailWorker();
    taskContainer->selectAll(0);
    // A run that starts ends in finishRun, which writes the same and restarts the thumbnails.
    if (runTasks(taskContainer->items))
        return;
    logMessage("Batch completed\n");
    startThumbnailWorker();
}

// Follows the same pattern as runAll, but leaves the selection as it is and runs just the selected
// tasks.
void batch::runSelected()
{
    stopThumbnailWorker();
    if (runTasks(taskContainer->selectedItems()))
        return;
    logMessage("Batch completed\n");
    startThumbnailWorker();
}

void batch::breakBatchJob()
{
    // The question's event loop still delivers clicks, so a second Break must not open a second
    // question.
    if (breakQuestionOpen)
        return;
    // A task on the road waits with its next step until the question is answered, as a task run
    // through the main window waited in the question's loop. The question's loop also serves the
    // run's own events (a task's end, the zero-delay start of the next one): those wait for the
    // answer too, so that a Yes is heard before the run decides whether to go on.
    QPointer<batchTaskRoad> held = taskRoad;
    // Between two tasks there is no road to hold; then only deferWhileBreakIsAsked keeps the run
    // from moving on.
    if (held)
        held->hold(true);
    breakQuestionOpen = true;
    styledMessageBox box(this, mbConfirmation,
                         tr("Batch job is running. Do you really want to terminate it? If you say yes, the currently "
                            "running task will be completed, but next won't be started."),
                         mbYes | mbNo);
    if (box.exec() == mbYes) {
        // This does not cancel the task on the road; endTask and startNextTask read the flag once
        // that task is done.
        jobBreak = true;
        appendLog(3, "***" + tr("Batch break requested") + "***");
        logBreakButton->setEnabled(false);
    }
    // Must be cleared before the kept step runs, or that step would be deferred again with nobody
    // left to start it.
    breakQuestionOpen = false;
    if (held)
        held->hold(false);
    if (afterBreakQuestion) {
        // The step is moved out and the member emptied first, because the step may lead to a new
        // question that stores another one.
        const std::function<void()> step = std::move(afterBreakQuestion);
        afterBreakQuestion = nullptr;
        // From the event loop, not from inside the Break button's click.
        QTimer::singleShot(0, this, step);
    }
}

// Returns true when the step was kept for later, and the caller must then do nothing more; false
// means the caller goes on itself. There is a single slot, which is enough because a run has one
// next step at a time: a task's end, or the start of the task after it.
bool batch::deferWhileBreakIsAsked(std::function<void()> step)
{
    if (!breakQuestionOpen)
        return false;
    afterBreakQuestion = std::move(step);
    return true;
}

namespace
{
/// The choices of the options dialog that hold for the whole run, into the run's record and into
/// the record of the batch output.
void copyRunOptions(batch *b, batchRunOptions_t *p, batchResultTask_t &out)
{
    const int format = b->formatCombo->currentData().toInt();
    const bool jpegLike = jpegLikeFormat(format);
    p->batchFormat = format;
    p->batchProjectFormat = b->projectCombo->currentData().toInt();
    p->batchHdrFormat = b->hdrCombo->currentData().toInt();
    saveOptsTiff *tiff = b->tiffOptions;
    saveOptsJpeg *jpeg = b->jpegOptions;
    // The stored value is the position in the combo box, not its item data, so the order of the
    // entries matters. The same holds for the raw white balance below.
    p->batchColorSpace = jpegLike ? jpeg->convertTo->currentIndex() : tiff->convertTo->currentIndex();
    resizeResult *resize = outputFormatFromCode(format) == outputFormat_t::tiff ? tiff->resize : jpeg->resize;
    p->batchResizeLongEdge = resize->longEdge->value();
    p->batchResize = resize->isChecked();
    exifOpts *exif = jpegLike ? jpeg->exif : tiff->exif;
    p->batchTransferExif = exif->isChecked();
    p->batchKeepGeolocation = exif->keepGps->isChecked();
    p->batchKeepMakerNotes = exif->keepMakerNotes->isChecked();
    p->batchDpi = exif->dpi->value();
    p->batchUserLogo = b->userLogoGroup->isChecked();
    p->batchLogoLocation = b->logoCombo->currentData().toInt();
    p->batchOverwrite = b->overwriteRadio->isChecked();
    p->batchRawColorSpace = b->rawColorSpaceCombo->currentData().toInt();
    p->batchRawWhiteBalance = b->rawWhiteBalanceCombo->currentIndex();
    p->batchRawNoiseFiltering = b->rawNoiseGroup->isChecked();
    p->batchRawWavelet = int(b->waveletSlider->value());
    p->batchRawMedian = int(b->medianSlider->value());
    p->batchRawOther = b->rawOtherGroup->isChecked();
    p->batchRawBrightness = b->brightnessSlider->value();
    p->batchRawContrast = b->contrastSlider->value();
    p->batchRawAutoBrighten = b->autoBrightnessCheck->isChecked();
    p->batchRawRecoverHighlights = b->recoverHighlightsCheck->isChecked();
    p->batchHdrColorSpace = b->hdrColorSpaceCombo->currentData().toInt();

    // Comes last, since it is given the run options filled in above.
    takeRunOutputChoices(*p, encoderOptionsOf(tiff, jpeg), out);
}
} // namespace

// Asks for the options, sets up the window and the run's state, and starts the first task. True
// means that the run has started, not that it is over: the rest happens from the event loop and
// ends in finishRun. Each return of false comes before any run state is changed, so the callers
// only have to restart the thumbnails.
bool batch::runTasks(const QList<batchTaskItem *> &tasks)
{
    auto *window = qobject_cast<mainWindow *>(mainWindowWidget);
    if (tasks.isEmpty() || !window || !project)
        return false;

    // Pointers into the task items, used just for the comparison that follows; differing settings
    // lead to a notice and do not stop the run.
    QVector<const batchTaskItemSettings_t *> settingsOfTasks;
    for (batchTaskItem *item : tasks)
        settingsOfTasks.append(&item->settings);
    if (!tasksHaveSameSettings(settingsOfTasks))
        styledMessageBox(this, mbInformation,
                         tr("The tasks to be run have different settings. Each task will use its own settings.") +
                             "\n\n" +
                             tr("To ensure that all tasks use the same settings, select all tasks and edit their "
                                "settings before running the batch. If shown, first click \"Apply settings to all "
                                "selected tasks\"."),
                         mbOk)
            .exec();

    if (optionsTabs)
        optionsTabs->setCurrentIndex(0);
    optionsDialog->setTitle(tr("Batch processing options"));
    adjustOptionsSize();
    // Runs again once the dialog's own event loop is going, when the dialog is shown and its size
    // hints can have changed.
    QTimer::singleShot(0, this, &batch::adjustOptionsSize);
    if (optionsDialog->exec() != QDialog::Accepted)
        return false;
    const QString outputFolder = nativeAbsolutePath(outputFolderEdit->lineEdit->text());
    // Asked before the run begins, as nobody may be present at the end. finishRun reads the same
    // check box again.
    if (shutdownCheck->isChecked()) {
        styledMessageBox ask(this, mbConfirmation,
                             tr("Do you really want to shutdown the computer when batch processing is finished? "
                                "Please make sure that Lumetra is the only user application running."),
                             mbYes | mbNo);
        if (ask.exec() != mbYes)
            return false;
    }

    jobRunning = true;
    jobBreak = false;
    jobFailed = false;
    logLines.clear();
    logView->clear();
    pages->setCurrentIndex(1);
    taskScrollArea->setMinimumHeight(150);
    const int n = tasks.size();
    runProgress->setMaximum(n);
    runProgress->setValue(0);
    runProgress->show();
    // The taskbar button exists once the window has been shown, which a run implies.
    if (!taskbar)
        taskbar = std::make_unique<taskbarProgress>();
    taskbar->setMaximum(n);
    taskbar->setValue(0);
    taskbar->setVisible(true);
    updateElapsedTime(true);
    elapsedLabel->show();
    elapsedTick->start();
    logBreakButton->show();
    logBreakButton->setEnabled(true);
    setControlsEnabled(false);
    // Override cursors are stacked, so this call needs exactly one restoreOverrideCursor, which
    // finishRun makes.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (keepAwake.acquire(tr("Batch processing")))
        logMessage("sleepInhibitor: held while the batch runs\n");
    else
        logMessage("sleepInhibitor: none held (%s); the computer may sleep during the run\n",
                   qUtf8Printable(keepAwake.lastError));

    // Starts from defaults so that nothing of an earlier run remains, such as its output path or
    // calibration frames.
    runOptions = batchRunOptions_t();
    batchRunning.store(true);
    runOutput = batchResultTask_t();
    copyRunOptions(this, &runOptions, runOutput);
    runOptions.batchOutputFolder = outputFolder;
    // Kept apart from runOptions.batchOutputFolder, which startNextTask overwrites for each task.
    runFolder = outputFolder;
    runQueue.clear();
    for (batchTaskItem *task : tasks)
        runQueue.append(task);
    runIndex = 0;
    startNextTask();
    return true;
}

// Takes the next task from the queue, checks its destination and output name, and puts it on a
// road of its own. It returns while the task is still working; the road's finished signal leads to
// endTask, which queues the next call. A task that is refused here also goes through endTask, so
// there is one way on.
void batch::startNextTask()
{
    if (deferWhileBreakIsAsked([this] { startNextTask(); }))
        return;
    auto *window = qobject_cast<mainWindow *>(mainWindowWidget);
    const int n = int(runQueue.size());
    // Tested before the break flag: after the last task, or after endTask has moved runIndex to
    // the end, the run finishes without a second message about the stop.
    if (runIndex >= n || !window) {
        finishRun();
        return;
    }
    if (jobBreak) {
        // Confirmed after the last task's end was written: that end said nothing of the stop.
        if (!jobFailed)
            appendLog(1, tr("Batch job stopped by the user."));
        finishRun();
        return;
    }
    // k counts from 1 for the log and the progress bars, while the queue counts from 0. With three
    // tasks, the first call makes k = 1 and takes entry 0; after the third, runIndex is 3 and the
    // next call finishes the run.
    const int k = ++runIndex;
    batchTaskItem *task = runQueue.at(k - 1);
    taskStartTime = elapsedTimer.elapsed();
    appendLog(0, batchTaskHeaderText(k, n, task->name()));
    runProgress->setValue(k);
    taskbar->setValue(k);
    window->newProject(true, false, {});
    // Points into the task item rather than copying, so the item must outlive its task; finishRun
    // resets the pointer.
    runOptions.batchTask = &task->settings;
    // The folder of the task's first photo is used. A task without photos gets the folder of an
    // empty path, which still has to pass the existence check below.
    if (saveToInputRadio->isChecked())
        runOptions.batchOutputFolder = dirOfPath(task->coreList.isEmpty() ? QString() : task->coreList.first().path);
    else
        runOptions.batchOutputFolder = runFolder;
    const bool calibrated = task->acceptsCalibration;
    // Assigned even when empty, because runOptions is shared by the tasks and would otherwise
    // carry the previous task's frames over.
    runOptions.batchDarkFrame = calibrated ? task->darkFrame : QString();
    runOptions.batchFlatFrame = calibrated ? task->flatFrame : QString();

    const QString destination = runOptions.batchOutputFolder;
    const auto freeSpace = [](const QString &folder) {
        return diskFreeHook() ? diskFreeHook()(folder) : diskFreeMB(folder);
    };
    const QString scratch = settingsStore ? settingsStore->scratchpad.pathCurrent : QString();
    const double scratchFree = freeSpace(scratch);
    const double destinationFree = freeSpace(destination);
    if (!dirExists(destination)) {
        appendLog(4, tr("The destination folder '%1' does not exist.")
                         .arg(QDir::toNativeSeparators(destination).toHtmlEscaped()));
        // A missing folder or a full disk ends the whole run, not just this task. jobFailed keeps
        // endTask from writing that the user stopped it.
        jobBreak = jobFailed = true;
        endTask(false);
        return;
    }
    appendLog(1, availableDiskSpaceText(scratchFree, destinationFree));
    // Exactly 32 MiB is still enough; 31.9 stops the run.
    if (destinationFree < minimumDestinationMiB) {
        appendLog(4, tr("Not enough disk space, stopping"));
        jobBreak = jobFailed = true;
        endTask(false);
        return;
    }
    QString checked;
    // A refused name ends this task alone: jobBreak stays unset and the next task gets its turn.
    if (!batchOutputPath(destination, task->name(), checked)) {
        appendLog(4, tr("Invalid batch output path."));
        endTask(false);
        return;
    }
    // Taken again from the checked path, so that the folder and the output path agree.
    runOptions.batchOutputFolder = dirOfPath(checked);
    const QStringList extensions =
        batchOutputExtensions(runOptions.batchFormat, runOptions.batchProjectFormat, runOptions.batchHdrFormat);
    const batchOutputBase_t base = settleBatchOutputBase(checked, extensions, task->settings, runOptions.batchOverwrite,
                                                         skipExistingCheck->isChecked());
    if (base.skip) {
        // A skipped task is logged as a warning and ends without the success line.
        appendLog(3, batchPathLogText(tr("Skipping task, target file already exists"), checked));
        endTask(false);
        return;
    }
    runOptions.batchOutputPath = base.base;
    runOutput.destinationFolder = runOptions.batchOutputFolder;
    runOutput.basePath = base.base;
    if (!runOptions.batchDarkFrame.isEmpty())
        appendLog(1, batchPathLogText(tr("Dark frame"), runOptions.batchDarkFrame));
    if (!runOptions.batchFlatFrame.isEmpty())
        appendLog(1, batchPathLogText(tr("Flat frame"), runOptions.batchFlatFrame));

    // Built after the folder, base path and frames have been settled, as it is made from these
    // records.
    const batchTaskJob_t job = batchTaskJobOf(task->settings, task->photoPaths(), runOptions, runOutput, settingsStore);
    auto *road = new batchTaskRoad(this, job);
    taskRoad = road;
    // The road is read before it is given up. deleteLater is needed because this can run inside
    // the road's own finished signal, where deleting it at once would destroy the sender.
    const auto ended = [this, road](bool ok) {
        const bool stopped = road->cancelled();
        taskRoad = nullptr;
        road->deleteLater();
        if (!ok && !stopped)
            appendLog(4, tr("Task ended with error"));
        endTask(ok);
    };
    // The result is captured by value, so a task that ends while the break question is open can be
    // handled after the answer.
    connect(road, &batchTaskRoad::finished, this, [this, ended](bool ok) {
        if (!deferWhileBreakIsAsked([ended, ok] { ended(ok); }))
            ended(ok);
    });
    // A road that did not start is put away here, and the run goes on with the next task.
    if (!road->start()) {
        taskRoad = nullptr;
        road->deleteLater();
        appendLog(4, tr("Task ended with error"));
        endTask(false);
    }
}

// Closes the log of one task, whether it ran, failed or was skipped, and queues the next step.
// Only success writes a line here; the reason for a failure has already been logged by the caller.
void batch::endTask(bool success)
{
    logMessage("time.elapsed()=%d\n", int(elapsedTimer.elapsed()));
    logMessage("startTime=%d\n", int(taskStartTime));
    if (success)
        appendLog(2, tr("Task completed successfully") +
                         " &nbsp; &nbsp; &nbsp; T = " + formatTime(int(elapsedTimer.elapsed() - taskStartTime)));
    if (jobBreak) {
        if (!jobFailed)
            appendLog(1, tr("Batch job stopped by the user."));
        appendLog(1, batchLogSeparator());
        // With the index at the end, startNextTask goes straight to finishRun.
        runIndex = int(runQueue.size());
    } else {
        appendLog(1, batchLogSeparator());
    }
    // The next task starts from the event loop, not from inside the step that ended this one.
    QTimer::singleShot(0, this, &batch::startNextTask);
}

// Undoes what runTasks set up and writes the closing lines. It runs once the queue is used up,
// after a break, or when the main window is gone, which is why the window is tested again.
void batch::finishRun()
{
    auto *window = qobject_cast<mainWindow *>(mainWindowWidget);
    // Depends on the break flag alone, so the line also appears when single tasks failed or were
    // skipped.
    if (!jobBreak)
        appendLog(2, "<h1>" + tr("Done!") + "</h1>");
    appendLog(1, "T = " + elapsedLabel->text() + "<br>");
    if (window)
        window->newProject(true, false, {});
    // Dropped before the controls are enabled again, when the user may change or remove the tasks
    // it points into.
    runOptions.batchTask = nullptr;
    runQueue.clear();
    runIndex = 0;
    batchRunning.store(false);
    jobRunning = false;
    runProgress->hide();
    taskbar->hide();
    elapsedLabel->hide();
    logBreakButton->hide();
    elapsedTick->stop();
    setControlsEnabled(true);
    QApplication::restoreOverrideCursor();
    keepAwake.release();

    // Requested only after the log is written and the sleep inhibitor released; a refusal is
    // logged and the program goes on as usual.
    if (shutdownCheck->isChecked() && !requestSystemShutdown())
        appendLog(4, tr("Failed to shutdown the system"));
    logMessage("Batch completed\n");
    startThumbnailWorker();
}
