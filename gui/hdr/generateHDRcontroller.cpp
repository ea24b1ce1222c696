// Job control of the Generate HDR dialog: one job runs lens correction, automatic alignment,
// preparation and the merge (or a single photo's enhancement) as consecutive worker steps, each in
// a new worker on a new thread. The steps leave their messages in the worker; the controller turns
// them into message boxes or batch-log lines and decides the next step.
#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/batch/batchTexts.h"
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/hdrTiffFinishing.h"
#include "engine/road/processingRoad.h"
#include "engine/tonemap/localContrast.h"
#include "gui/core/skin.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{
const char *const lensFailedId = "{8A61734C-BB59-4457-9FB8-62350CA726C7}";
const char *const generationFailedId = "{9EEFBB07-7456-4B33-AF46-7811C09DB539}";
const char *const overwriteId = "{5219B9F7-161C-4715-81AA-BD43768BEF21}";

void busyCursor()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void restoreCursor()
{
    QApplication::restoreOverrideCursor();
}
} // namespace

uint64_t preStepsProgressMaximum(int photoCount, int height, bool aligned, bool alignWanted, int lensCorrectionMode,
                                 bool lensWanted)
{
    if (aligned)
        return 0;
    const uint64_t n = uint64_t(std::max(photoCount, 0)), h = uint64_t(std::max(height, 0));
    uint64_t m = 0;
    if (alignWanted && n > 0)
        m += (n - 1) * (h / 4 + h) + 2 * h;
    if (lensCorrectionMode == 0 && lensWanted)
        m += n * h;
    return m;
}

uint64_t mergeProgressMaximum(int photoCount, int width, int height, int method, bool ghostRemoval, bool noiseFilter,
                              bool saveHdr)
{
    const uint64_t n = uint64_t(std::max(photoCount, 0));
    const uint64_t w = uint64_t(std::max(width, 0)), h = uint64_t(std::max(height, 0));
    uint64_t m = 10 * n * h;
    if (method == 1)
        m += n * w;
    if (ghostRemoval)
        m += 3 * n * h;
    if (noiseFilter)
        m += 15 * (w + 2 * h) + h + w;
    if (saveHdr)
        m += h;
    return m;
}

uint64_t ldrProgressMaximum(int width, int height, bool noiseFilter)
{
    const uint64_t w = uint64_t(std::max(width, 0)), h = uint64_t(std::max(height, 0));
    return noiseFilter ? (w + h) + h + 15 * (w + 2 * h) : h;
}

int antiGhostingModeFor(bool batchMode, bool autoProcess, bool plugin, int autoToTm, bool autoToTmPlugin,
                        bool autoToTmAutoGhostRemoval)
{
    int mode = !batchMode && !autoProcess ? 1 : 0;
    // A job that runs straight on to tone mapping cannot stop for the ghost dialog.
    if (autoToTm == 2 && (!plugin || autoToTmPlugin) && autoToTmAutoGhostRemoval)
        mode = 0;
    return mode;
}

bool generateHDR::batchRun() const
{
    return project && project->batchMode;
}

const batchTaskItemSettings_t *generateHDR::taskSettings() const
{
    return batchRun() && project->runningBatch ? project->runningBatch->batchTask : nullptr;
}

bool generateHDR::unattended() const
{
    return startupParams.autoProcess || startupParams.plugin;
}

void generateHDR::batchLine(const QString &html)
{
    if (batchLog)
        batchLog(html);
}

void generateHDR::batchWarning(const QString &text)
{
    batchLine(applySkin("<font color=#b0b060>" + text + "</font>"));
}

void generateHDR::batchStepLine(const QString &text)
{
    batchLine(applySkin("<font color=#c0c0c0>" + text + "</font>"));
}

void generateHDR::batchLevel(int level, const QString &text)
{
    batchLine(batchLogHtml(level, text));
}

bool generateHDR::stepRuns(int state) const
{
    const roadSettings_t &s = runSettings;
    switch (state) {
    case 0:
        return (s.autoLensCorrection || s.defringe) && project->lensCorrectionMode == 0 && !project->photosAligned &&
               !project->defringed;
    case 1:
        return !ldrMode && s.autoAlign && !project->photosAligned;
    case 2:
        return !ldrMode;
    default:
        return true;
    }
}

void generateHDR::generateHDRslot()
{
    startHdrJob(settings());
}

void generateHDR::startHdrJob(roadSettings_t s)
{
    // One job at a time: a second start would leave the running step without its controller.
    if (!project || worker)
        return;
    const bool batch = batchRun();
    if (s.saveHdr && unattended() && !batch) {
        // No one is there to be asked about the folder: the run makes it as the road does, or ends.
        QString cause;
        if (!settleUnattendedHdrPath(s.saveHdrPath, &cause)) {
            endUnattendedRun(exitSaveFailed, s.saveHdrPath, cause);
            return;
        }
    }
    if (s.saveHdr) {
        const QString text = s.saveHdrPath;
        QString savePath;
        // The field's own checks would ask about an existing file a second time, and a "No" there
        // would end in the missing-folder error below: the existing file and the folder are
        // judged here alone.
        if (options->savePath->setPath(text, true, true) && !text.isEmpty())
            savePath = nativeAbsolutePath(text);
        if (!savePath.isEmpty() && dirExists(dirOfPath(savePath))) {
            if (fileExists(savePath)) {
                if (batch) {
                    batchWarning(tr("HDR output file already exists, overwriting."));
                } else if (!unattended()) {
                    styledMessageBox box(this, mbWarning, overwriteId, tr("HDR output file already exists. Overwrite?"),
                                         mbYes | mbNo, false);
                    // A question the user chose not to see again lets the job go on; one closed
                    // without an answer overwrites nothing.
                    const bool suppressed = box.cbDontShowAgain && box.cbDontShowAgain->isChecked();
                    const int reply = box.exec();
                    if (reply != mbYes && !(reply == 0 && suppressed))
                        return;
                }
            }
            s.saveHdrPath = savePath;
        } else {
            options->saveHdr->setChecked(false);
            s.saveHdr = false;
            s.saveHdrPath.clear();
            if (batch) {
                batchWarning(tr("Directory does not exist. HDR save disabled."));
            } else {
                styledMessageBox box(this, mbError, tr("Directory does not exist. HDR save disabled."), mbOk);
                box.exec();
                return;
            }
        }
    } else {
        s.saveHdrPath.clear();
    }

    runSettings = s;
    const uint64_t maximum =
        preStepsProgressMaximum(project->photos.size(), project->height, project->photosAligned, s.autoAlign,
                                project->lensCorrectionMode, s.autoLensCorrection || s.defringe);
    setControlsEnabled(false);
    busyCursor();
    startProgress(maximum, true);
    if (s.saveHdr)
        buildOutputTransform(s.saveHdrPath, s.hdrColorSpace);
    ldrMode = false;
    generateHDR_state = 0;
    generateHDRrun();
}

void generateHDR::buildOutputTransform(const QString &savePath, int space)
{
    hdrColour.make(project, savePath, space);
}

void generateHDR::enhanceLDRslot()
{
    startLdrJob(settings());
}

void generateHDR::startLdrJob(const roadSettings_t &s)
{
    if (!project || worker)
        return;
    runSettings = s;
    const uint64_t maximum = ldrProgressMaximum(project->width, project->height, s.ldrNoiseFilter);
    setControlsEnabled(false);
    busyCursor();
    startProgress(maximum, true);
    ldrMode = true;
    generateHDR_state = 0;
    generateHDRrun();
}

void generateHDR::gotoCropSlot()
{
    gotoCropRequested = true;
    if (project && project->photos.size() == 1)
        enhanceLDRslot();
    else
        generateHDRslot();
}

void generateHDR::generateHDRrun()
{
    if (!project)
        return;
    const bool batch = batchRun();
    const roadSettings_t &s = runSettings;
    auto *w = new generateHDRworker(this, project);
    takeMergeSettings(*w, s);
    // Lens correction and alignment crop as the task says (one choice for both); without a task
    // record, as the batch window's stored choice says.
    if (taskSettings())
        w->batchTaskAutoCrop = s.autoAlignCrop;
    else
        w->batchTaskAutoCrop = !settingsStore || settingsStore->generateHdr.batchAutoCrop;
    if (!ldrMode) {
        const newProjectSettings_t defaults;
        const newProjectSettings_t &np = settingsStore ? settingsStore->newProject : defaults;
        w->antiGhostingMode = antiGhostingModeFor(batch, startupParams.autoProcess, startupParams.plugin, np.autoToTm,
                                                  np.autoToTmPlugin, np.autoToTmAutoGhostRemoval);
        hdrColour.giveTo(*w);
    } else {
        takeSinglePhotoSettings(*w, s);
    }
    worker = w;

    if (generateHDR_state == 0) {
        const bool dont = !s.autoTune;
        if (settingsStore) {
            settingsStore->generateHdr.dontRecoverResponseCurve = dont;
            settingsStore->generateHdr.dontNormalize = dont;
            settingsStore->generateHdr.dontPreprocess = dont;
        }
        project->panoramaMode = s.panoramaMode;
        invalidateHDR();
        QCoreApplication::processEvents();
        // The events may have ended the job (the dialog closed, the project cleared).
        if (worker != w)
            return;
    }
    if (generateHDR_state > 3) {
        logMessage("BAD generateHDR_state = %d\n", generateHDR_state);
        deleteWorker(worker);
        abortJob();
        return;
    }

    void (generateHDRworker::*slot)() = nullptr;
    while (!slot) {
        switch (generateHDR_state) {
        case 0:
            if (!stepRuns(0)) {
                generateHDR_state = 1;
                break;
            }
            takeCameraAndLens(*w, cameraAndLensInfo);
            if (batch) {
                const bool lens = s.autoLensCorrection, fringe = s.defringe;
                const QString text = lens && fringe ? tr("Lens correction") + " & " + tr("Defringe")
                                     : lens         ? tr("Lens correction")
                                                    : tr("Defringe");
                batchStepLine(text + "...");
            }
            slot = &generateHDRworker::generateHDR_preLensCorrection;
            break;
        case 1:
            if (stepRuns(1)) {
                if (batch)
                    batchStepLine(tr("Auto alignment..."));
                slot = &generateHDRworker::generateHDR_preAutoAlign;
            } else if (gotoCropRequested) {
                deleteWorker(worker);
                restoreCursor();
                setControlsEnabled(true);
                finishProgress();
                storeLastSettings();
                reject();
                return;
            } else {
                generateHDR_state = 2;
            }
            break;
        case 2:
            if (stepRuns(2))
                slot = &generateHDRworker::generateHDR_prepare;
            else
                generateHDR_state = 3;
            break;
        default:
            if (!ldrMode) {
                if (batch) {
                    batchStepLine(tr("HDR generation..."));
                    if (w->ghostRemoval && w->method == 0)
                        batchStepLine(tr("Ghost removal..."));
                }
                if (w->ghostRemoval && w->method == 0 && w->antiGhostingMode == 0) {
                    if (generateHDRmanualSteps().initializeDeghost) {
                        generateHDRmanualSteps().initializeDeghost(project);
                    } else if (manualDeghost *dialog = deghostDialog()) {
                        dialog->selectivity = s.selectivity;
                        dialog->batchBase = s.ghostRemovalBase;
                        dialog->batchStrength = s.ghostRemovalStrength;
                        dialog->batchSmoothness = s.ghostRemovalSmoothness;
                        dialog->initialize();
                    }
                }
                slot = &generateHDRworker::generateHDR_function;
            } else {
                if (batch)
                    batchStepLine(tr("LDR enhancement..."));
                slot = &generateHDRworker::generateLDR_function;
            }
            break;
        }
    }

    // An unattended run ends with a metadata copy from the middle photo: ExifTool gets ready for
    // it while the image is merged and tone mapped.
    if (unattendedRun() && !batch)
        project->warmUpMetadataWriting();

    auto *thread = new QThread();
    workerThread = thread;
    w->moveToThread(thread);
    startWorkerThread(w, this, &generateHDR::generateHDRfinished);
    connect(thread, &QThread::started, w, slot);
    thread->start(QThread::InheritPriority);
}

void generateHDR::refreshMainWindow()
{
    // The window selects rows by photo id; midId is the reference photo's place in the list, which
    // differs from its id once the list was sorted by EV.
    if (project && !project->photos.isEmpty())
        emit photosChanged(int(project->photos[std::clamp(int(project->midId), 0, project->photos.size() - 1)]->id));
    clearGhostMaskUndo();
}

void generateHDR::clearGhostMaskUndo()
{
    if (generateHDRmanualSteps().clearDeghostMaskUndo)
        generateHDRmanualSteps().clearDeghostMaskUndo();
    else if (manualDeghost *dialog = deghostDialog())
        dialog->clearMaskUndo();
}

manualDeghost *generateHDR::deghostDialog() const
{
    return options && options->deghost ? options->deghost->dialog : nullptr;
}

void generateHDR::abortJob()
{
    hdrBreakRequested.exchange(false);
    breakButton->setEnabled(true);
    restoreCursor();
    setControlsEnabled(true);
    finishProgress();
    invalidateHDR();
    // Nobody is there to press a button again: a batch task ends here, and the main window ends
    // the runner's step when the dialog closes.
    if (batchRun())
        reject();
}

void generateHDR::endJob()
{
    restoreCursor();
    setControlsEnabled(true);
    finishProgress();
    storeLastSettings();
}

void generateHDR::generateHDRfinished(bool status)
{
    if (!worker || !project)
        return;
    const bool batch = batchRun();
    const QString savedPath = worker->saveHDR ? worker->saveHDRpath : QString();
    const bool hdrSaved = worker->hdrSaved;
    const QString hdrSaveCause = worker->hdrSaveCause;
    const QString hdrFailure = hdrFileFailureCause(*worker);
    QString text = worker->message;
    const int antiGhostingMode = worker->antiGhostingMode;
    const bool isWarning = worker->messageIsWarning;
    const double strengthApplied = worker->noiseStrengthApplied;
    const double softnessApplied = worker->noiseSoftnessApplied;
    if (batch)
        emit batchHaloReduction(taskSettings() && taskSettings()->LocalContrastOptions_HaloReduction != 0);
    emit noiseFilterApplied(maskNoiseStrength(strengthApplied), softnessApplied);
    deleteWorker(worker);
    QWidget *mainWindow = parentWidget() ? parentWidget() : this;

    switch (generateHDR_state) {
    case 0: {
        const QString boxText = "<html>" + tr("Lens correction") + ":<br><br>" + text + "</html>";
        const QString line = QString(text).replace("<br>", " ");
        if (!status) {
            logMessage("Lens correction failed\n");
            restoreCursor();
            if (!batch && !unattended()) {
                styledMessageBox box(this, mbWarning, lensFailedId, boxText, mbOk | mbCancel, false);
                if (box.exec() == mbCancel) {
                    abortJob();
                    return;
                }
            } else if (batch) {
                batchWarning("- " + line);
            }
            busyCursor();
        } else {
            if (!text.isEmpty()) {
                if (!isWarning) {
                    if (batch)
                        batchLevel(1, "- " + line);
                } else if (!batch) {
                    styledMessageBox box(this, mbWarning, QString(), boxText, mbOk, true);
                    box.exec();
                } else {
                    batchLevel(3, "- " + line);
                }
            }
            logMessage("Lens correction done\n");
            refreshMainWindow();
        }
        project->removeLayerUndoFiles();
        break;
    }
    case 1: {
        if (hdrBreakRequested.load()) {
            abortJob();
            return;
        }
        const QString line = QString(text).replace("<br>", " ");
        if (!status && !text.isEmpty()) {
            if (unattended()) {
                endUnattendedRun(exitNothingToMerge, QString(), tr("alignment") + ": " + line);
            } else if (!batch) {
                restoreCursor();
                styledMessageBox box(mainWindow, mbError, text, mbOk);
                box.exec();
            } else {
                batchLevel(4, line);
            }
            abortJob();
            return;
        }
        if (!status || isWarning) {
            logMessage("Alignment might have failed.\n");
            restoreCursor();
            const QString doubt = tr("The alignment might have failed because too few matching features were found. "
                                     "Please check the result or use the manual alignment tool.");
            if (!batch) {
                styledMessageBox box(mainWindow, mbWarning, alignDoubtfulId, text.isEmpty() ? doubt : text, mbOk,
                                     false);
                box.exec();
            } else {
                batchWarning(text.isEmpty() ? doubt : line);
            }
            busyCursor();
        }
        if (status) {
            logMessage("Alignment done\n");
            refreshMainWindow();
        }
        if (gotoCropRequested) {
            endJob();
            reject();
            return;
        }
        project->removeLayerUndoFiles();
        break;
    }
    case 2: {
        finishProgress();
        if (!status) {
            logMessage("HDR generation failed (at prepare stage)\n");
            if (!text.isEmpty()) {
                restoreCursor();
                if (!batch && !unattended()) {
                    styledMessageBox box(this, mbError, generationFailedId,
                                         "<html>" + tr("HDR generation") + ":<br><br>" + text + "</html>", mbOk, false);
                    box.exec();
                    abortJob();
                    return;
                }
                if (batch)
                    batchLevel(4, "- " + QString(text).replace("<br>", " "));
                // No merge follows a failed preparation: the run ends rather than save nothing.
                if (unattended()) {
                    endUnattendedRun(exitNothingToMerge, QString(),
                                     tr("HDR generation") + ": " + QString(text).replace("<br>", " "));
                    abortJob();
                    return;
                }
                busyCursor();
            }
        }
        if (hdrBreakRequested.load()) {
            abortJob();
            return;
        }
        const bool ghostRemoval = runSettings.ghostRemoval;
        const int method = runSettings.method;
        if (method == 0 && ghostRemoval && !startupParams.autoProcess && antiGhostingMode != 0 && !batch) {
            restoreCursor();
            setControlsEnabled(true);
            const auto &manual = generateHDRmanualSteps().manualDeghost;
            const int chosenSelectivity = runSettings.selectivity;
            bool accepted = true;
            if (manual) {
                accepted = manual(this, project, chosenSelectivity);
            } else if (manualDeghost *dialog = deghostDialog()) {
                dialog->project = project;
                dialog->selectivity = chosenSelectivity;
                accepted = dialog->exec() == QDialog::Accepted;
            } else {
                logMessage("%s: the manual ghost removal is not available\n", "generateHDR::generateHDRfinished");
            }
            if (!accepted) {
                invalidateHDR();
                return;
            }
            // The merge follows the ghost removal dialog as the user left it: the settings store
            // gets its choices only when the merge has ended.
            if (const manualDeghost *dialog = deghostDialog()) {
                runSettings.ghostRemovalRepair = dialog->repairCheck->isChecked();
                runSettings.ghostRemovalSmoothness = int(dialog->smoothness->value());
            }
            setControlsEnabled(false);
            busyCursor();
        }
        startProgress(mergeProgressMaximum(project->photos.size(), project->width, project->height, method,
                                           ghostRemoval, runSettings.noiseFilter, runSettings.saveHdr),
                      true);
        break;
    }
    case 3: {
        if (generateHDRmanualSteps().releaseDeghostJob)
            generateHDRmanualSteps().releaseDeghostJob();
        else if (manualDeghost *dialog = deghostDialog())
            dialog->releaseJob();
        if (!status) {
            logMessage("HDR generation failed\n");
            // A merge that ran out of memory or could not map its files says nothing itself; without
            // a word the job would end as if it had made an image.
            if (text.isEmpty() && !hdrBreakRequested.load())
                text = tr("HDR generation failed");
            if (!text.isEmpty()) {
                restoreCursor();
                if (!batch && !unattended()) {
                    styledMessageBox box(this, mbError, generationFailedId,
                                         "<html>" + tr("HDR generation") + ":<br><br>" + text + "</html>", mbOk, false);
                    box.exec();
                    abortJob();
                    return;
                }
                const QString line = QString(text).replace("<br>", " ");
                if (batch)
                    batchLevel(4, "- " + line);
                else
                    logMessage("Error: %s\n", line.toUtf8().constData());
                // The merge made no image: an unattended run ends before anything is tone mapped.
                if (unattended()) {
                    endUnattendedRun(exitNothingToMerge, QString(), tr("HDR generation") + ": " + line);
                    abortJob();
                    return;
                }
                busyCursor();
            }
        } else if (!savedPath.isEmpty()) {
            if (hdrSaved && QFileInfo(savedPath).suffix().toLower() == "tif")
                finishHdrTiff(project, savedPath);
            if (hdrSaved)
                lastSavedHdrPath = savedPath;
            const QString cannot =
                tr("Cannot write file: %1. You may not have the required permissions.").arg(savedPath.toHtmlEscaped());
            const QString unicode = tr("The unicode characters in path or file name may also be the problem.");
            // The system's own word for it, so a full disk does not read as a permissions problem.
            const QString cause = hdrSaveCause.isEmpty() ? QString() : "<br><br>" + hdrSaveCause.toHtmlEscaped();
            if (!batch && !hdrSaved && unattendedRun()) {
                logMessage("Saving failed: %s\n", savedPath.toUtf8().constData());
                endUnattendedRun(exitSaveFailed, savedPath, hdrFailure);
                abortJob();
                return;
            }
            if (!batch && !hdrSaved) {
                styledMessageBox box(this, mbError, cannot + "<br><br>" + unicode + cause, mbOk);
                box.exec();
            } else if (batch) {
                if (hdrSaved)
                    batchLevel(1, batchPathLogText(tr("Saved as"), savedPath));
                else
                    batchLevel(4, cannot + " " + unicode + QString(cause).replace("<br><br>", " "));
            }
        }
        if (!hdrBreakRequested.load()) {
            endJob();
            accept();
        } else {
            abortJob();
        }
        return;
    }
    default:
        logMessage("BAD generateHDR_state = %d\n", generateHDR_state);
        abortJob();
        return;
    }

    if (!hdrBreakRequested.load()) {
        ++generateHDR_state;
        generateHDRrun();
    } else {
        abortJob();
    }
}

void generateHDR::startProgress(uint64_t max, bool useBreak)
{
    progressBar->setValue(0);
    progressBar->show();
    breakButton->setVisible(useBreak && !batchRun() && !startupParams.autoProcess);
    progressCounter.exchange(0);
    progressMaximum.exchange(max == 0 ? 1 : int64_t(max));
    progressBar->setTextVisible(true);
    progressTimer->start();
}

void generateHDR::finishProgress()
{
    progressTimer->stop();
    progressBar->hide();
    breakButton->hide();
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressCounter.exchange(0);
}

void generateHDR::updateProgress()
{
    const int64_t maximum = std::max<int64_t>(progressMaximum.load(), 1);
    const int64_t counter = std::max<int64_t>(progressCounter.load(), 0);
    const uint64_t percent = uint64_t(counter) * 100 / uint64_t(maximum);
    progressBar->setValue(int(std::min<uint64_t>(percent, 100)));
    if (++progressCalls % 4 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void generateHDR::breakSlot()
{
    logMessage("%s\n", "generateHDR::breakSlot");
    hdrBreakRequested.exchange(true);
    breakButton->setEnabled(false);
}
