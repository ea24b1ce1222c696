// Job control of the Generate HDR dialog: a job drives a processing road over the dialog's project,
// one road step at a time on a thread of its own, so that the dialog stays responsive. The road
// orders the steps and asks its questions through the dialog's reporter; the dialog answers them
// with its boxes, and after each step refreshes the window and starts the next.
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/sharedHelpers.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultFinishing.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "engine/tonemap/localContrast.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/generateHDRreporter.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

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

int antiGhostingModeFor(bool autoProcess, bool plugin, int autoToTm, bool autoToTmPlugin, bool autoToTmAutoGhostRemoval)
{
    int mode = !autoProcess ? 1 : 0;
    // A job that runs straight on to tone mapping cannot stop for the ghost dialog.
    if (autoToTm == 2 && (!plugin || autoToTmPlugin) && autoToTmAutoGhostRemoval)
        mode = 0;
    return mode;
}

bool generateHDR::unattended() const
{
    return startupParams.autoProcess || startupParams.plugin;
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
    if (s.saveHdr && unattended()) {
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
                if (!unattended()) {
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
            styledMessageBox box(this, mbError, tr("Directory does not exist. HDR save disabled."), mbOk);
            box.exec();
            return;
        }
    } else {
        s.saveHdrPath.clear();
    }

    runSettings = s;
    setControlsEnabled(false);
    busyCursor();
    // The job's road sizes the bar once it is made.
    startProgress(0, true);
    ldrMode = false;
    startJob();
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
    setControlsEnabled(false);
    busyCursor();
    startProgress(0, true);
    ldrMode = true;
    startJob();
}

void generateHDR::gotoCropSlot()
{
    gotoCropRequested = true;
    if (project && project->photos.size() == 1)
        enhanceLDRslot();
    else
        generateHDRslot();
}

void generateHDR::startJob()
{
    roadSettings_t s = runSettings;
    const newProjectSettings_t defaults;
    const newProjectSettings_t &np = settingsStore ? settingsStore->newProject : defaults;
    antiGhostingMode = ldrMode ? 0
                               : antiGhostingModeFor(startupParams.autoProcess, startupParams.plugin, np.autoToTm,
                                                     np.autoToTmPlugin, np.autoToTmAutoGhostRemoval);
    lensCorrectionFailed = ghostRemovalRefused = mergeProgressStarted = prepareStopped = deghostJobReleased = false;
    const bool dont = !s.autoTune;
    if (settingsStore) {
        settingsStore->generateHdr.dontRecoverResponseCurve = dont;
        settingsStore->generateHdr.dontNormalize = dont;
        settingsStore->generateHdr.dontPreprocess = dont;
    }
    project->panoramaMode = s.panoramaMode;
    invalidateHDR();

    // The job runs on the window's road, from the photos the window loaded (a dialog without a
    // window makes its own); the job's reporter and cancel token watch it from here and live as long
    // as it does, which may be longer than the dialog when a step is still running.
    cancel = std::make_shared<roadCancelToken>();
    reporter = std::make_shared<generateHDRreporter>(this);
    const std::shared_ptr<generateHDRreporter> keepReporter = reporter;
    const std::shared_ptr<roadCancelToken> keepCancel = cancel;
    std::shared_ptr<processingRoad> held = road ? road : windowRoad ? windowRoad() : nullptr;
    if (held) {
        held->handTo(reporter.get(), cancel.get());
        held->setSettings(s);
        road = std::shared_ptr<processingRoad>(held.get(), [held, keepReporter, keepCancel](processingRoad *) {});
    } else {
        road = std::shared_ptr<processingRoad>(new processingRoad(project, s, reporter.get(), cancel.get()),
                                               [keepReporter, keepCancel](processingRoad *done) { delete done; });
    }
    road->takeLoadedPhotos();
    road->useCameraAndLens(cameraAndLensInfo);
    // The bar spans lens correction and alignment together, or the single photo's enhancement.
    progressFromJob = true;
    progressSpan = ldrMode ? road->progressUnitsOf({roadStep_t::merge})
                           : road->progressUnitsOf({roadStep_t::lens, roadStep_t::alignment});
    road->spanProgress(progressSpan);

    // An unattended run ends with a metadata copy from the middle photo: ExifTool gets ready for
    // it while the image is merged and tone mapped.
    if (unattendedRun())
        warmUpMetadataWriting(project);
    runJob();
}

std::shared_ptr<processingRoad> generateHDR::takeRoad()
{
    if (worker)
        return nullptr;
    return std::exchange(road, nullptr);
}

void generateHDR::runJob()
{
    if (!road || !project)
        return;
    // The road orders the steps up to the normalised HDR image, or up to the aligned photos when
    // the user asked to go on to cropping; the dialog hears each as it begins and ends.
    const roadState_t target = gotoCropRequested ? roadState_t::photosAligned : roadState_t::hdrNormalised;
    processingRoad *const running = road.get();
    jobStep = road->nextStep();
    worker =
        new roadStepWorker(road, roadStep_t::normalisation, [running, target] { return running->runUntil(target); });
    startRoadWorker(worker, workerThread, this, &generateHDR::roadRunFinished);
}

void generateHDR::stepBegins(roadStep_t step)
{
    jobStep = step;
    if (step == roadStep_t::merge)
        startMergeProgress();
}

void generateHDR::stepEnded(roadStep_t step, bool ok, bool skipped)
{
    if (!project || !road)
        return;
    emit noiseFilterApplied(maskNoiseStrength(road->noiseStrengthApplied()), road->noiseSoftnessApplied());
    if (step == roadStep_t::lens && ok && !skipped && !lensCorrectionFailed) {
        logMessage("Lens correction done\n");
        refreshMainWindow();
    } else if (step == roadStep_t::alignment && ok && !skipped && project->standing.photosAligned()) {
        logMessage("Alignment done\n");
        refreshMainWindow();
    } else if (step == roadStep_t::merge || (step == roadStep_t::deghost && !ok && !ghostRemovalRefused)) {
        releaseDeghostJob();
    }
}

void generateHDR::releaseDeghostJob()
{
    if (prepareStopped || deghostJobReleased)
        return;
    deghostJobReleased = true;
    if (generateHDRmanualSteps().releaseDeghostJob)
        generateHDRmanualSteps().releaseDeghostJob();
    else if (manualDeghost *dialog = deghostDialog())
        dialog->releaseJob();
}

void generateHDR::startMergeProgress()
{
    if (mergeProgressStarted)
        return;
    mergeProgressStarted = true;
    if (ldrMode)
        return;
    startProgress(uint64_t(road->progressUnitsOf({roadStep_t::deghost, roadStep_t::merge, roadStep_t::normalisation})),
                  true);
}

roadGhostMask_t generateHDR::makeGhostMask(roadSettings_t *s)
{
    if (antiGhostingMode == 0) {
        // No one stops for the ghost removal dialog: its automatic mask is made as it would make it.
        startMergeProgress();
        if (generateHDRmanualSteps().initializeDeghost) {
            generateHDRmanualSteps().initializeDeghost(project);
        } else if (manualDeghost *dialog = deghostDialog()) {
            dialog->selectivity = s->selectivity;
            dialog->initialize();
        }
        return roadGhostMask_t::ready;
    }
    if (!startupParams.autoProcess) {
        finishProgress();
        restoreCursor();
        setControlsEnabled(true);
        const auto &manual = generateHDRmanualSteps().manualDeghost;
        bool accepted = true;
        if (manual) {
            accepted = manual(this, project, s->selectivity);
        } else if (manualDeghost *dialog = deghostDialog()) {
            dialog->project = project;
            dialog->selectivity = s->selectivity;
            accepted = dialog->exec() == QDialog::Accepted;
        } else {
            logMessage("%s: the manual ghost removal is not available\n", "generateHDR::makeGhostMask");
        }
        if (!accepted) {
            ghostRemovalRefused = true;
            return roadGhostMask_t::refused;
        }
        // The merge follows the ghost removal dialog as the user left it: the settings store
        // gets its choices only when the merge has ended.
        if (const manualDeghost *dialog = deghostDialog()) {
            s->ghostRemovalRepair = runSettings.ghostRemovalRepair = dialog->repairCheck->isChecked();
            s->ghostRemovalSmoothness = runSettings.ghostRemovalSmoothness = int(dialog->smoothness->value());
        }
        setControlsEnabled(false);
        busyCursor();
    }
    startMergeProgress();
    return roadGhostMask_t::ready;
}

int generateHDR::answerNotice(roadStep_t step, const roadNotice_t &notice)
{
    (void)step;
    QWidget *mainWindow = parentWidget() ? parentWidget() : this;
    const QString &text = notice.text;
    const QString line = QString(text).replace("<br>", " ");
    const QString lensBoxText = "<html>" + tr("Lens correction") + ":<br><br>" + text + "</html>";
    switch (notice.kind) {
    case roadNoticeKind_t::lensFailed:
        lensCorrectionFailed = true;
        logMessage("Lens correction failed\n");
        restoreCursor();
        if (!unattended()) {
            styledMessageBox box(this, mbWarning, lensFailedId, lensBoxText, mbOk | mbCancel, false);
            if (box.exec() == mbCancel)
                return mbCancel;
        } else {
            // The photos are merged uncorrected: whoever started the run hears of it.
            reportUnattendedMessage(mbWarning, lensBoxText);
        }
        busyCursor();
        return mbOk;
    case roadNoticeKind_t::lensRemark:
        return mbOk;
    case roadNoticeKind_t::lensWarning: {
        styledMessageBox box(this, mbWarning, QString(), lensBoxText, mbOk, true);
        box.exec();
        return mbOk;
    }
    case roadNoticeKind_t::alignFailed:
        // A broken job says nothing more.
        if (jobCancelled())
            return mbOk;
        if (unattended()) {
            endUnattendedRun(notice.scratch ? exitSaveFailed : exitNothingToMerge, QString(),
                             tr("alignment") + ": " + line);
        } else {
            restoreCursor();
            styledMessageBox box(mainWindow, mbError, text, mbOk);
            box.exec();
        }
        return mbOk;
    case roadNoticeKind_t::alignDoubtful: {
        if (jobCancelled())
            return mbOk;
        logMessage("Alignment might have failed.\n");
        restoreCursor();
        styledMessageBox box(mainWindow, mbWarning, alignDoubtfulId, text, mbOk, false);
        box.exec();
        busyCursor();
        return mbOk;
    }
    case roadNoticeKind_t::prepareFailed:
        logMessage("HDR generation failed (at prepare stage)\n");
        if (!text.isEmpty()) {
            restoreCursor();
            if (!unattended()) {
                styledMessageBox box(this, mbError, generationFailedId,
                                     "<html>" + tr("HDR generation") + ":<br><br>" + text + "</html>", mbOk, false);
                box.exec();
                prepareStopped = true;
                return mbCancel;
            }
            // No merge follows a failed preparation: the run ends rather than save nothing.
            if (unattended()) {
                endUnattendedRun(exitNothingToMerge, QString(), tr("HDR generation") + ": " + line);
                prepareStopped = true;
                return mbCancel;
            }
            busyCursor();
        }
        return mbOk;
    case roadNoticeKind_t::mergeFailed: {
        logMessage("HDR generation failed\n");
        // A merge that ran out of memory or could not map its files says nothing itself; without
        // a word the job would end as if it had made an image.
        QString words = text;
        if (words.isEmpty() && !jobCancelled())
            words = tr("HDR generation failed");
        if (words.isEmpty())
            return mbOk;
        restoreCursor();
        if (!unattended()) {
            styledMessageBox box(this, mbError, generationFailedId,
                                 "<html>" + tr("HDR generation") + ":<br><br>" + words + "</html>", mbOk, false);
            box.exec();
            return mbOk;
        }
        const QString wordsLine = QString(words).replace("<br>", " ");
        logMessage("Error: %s\n", wordsLine.toUtf8().constData());
        // The merge made no image: an unattended run ends before anything is tone mapped.
        if (unattended())
            endUnattendedRun(notice.scratch ? exitSaveFailed : exitNothingToMerge, QString(),
                             tr("HDR generation") + ": " + wordsLine);
        else
            busyCursor();
        return mbOk;
    }
    case roadNoticeKind_t::hdrFileWritten:
        // A TIFF came with its tags and profile from the writer.
        lastSavedHdrPath = notice.file;
        return mbOk;
    case roadNoticeKind_t::hdrFileFailed: {
        const QString cannot =
            tr("Cannot write file: %1. You may not have the required permissions.").arg(notice.file.toHtmlEscaped());
        const QString unicode = tr("The unicode characters in path or file name may also be the problem.");
        // The system's own word for it, so a full disk does not read as a permissions problem.
        const QString cause =
            notice.systemCause.isEmpty() ? QString() : "<br><br>" + notice.systemCause.toHtmlEscaped();
        if (unattendedRun()) {
            logMessage("Saving failed: %s\n", notice.file.toUtf8().constData());
            endUnattendedRun(exitSaveFailed, notice.file, notice.cause);
            return mbCancel;
        }
        styledMessageBox box(this, mbError, cannot + "<br><br>" + unicode + cause, mbOk);
        box.exec();
        return mbOk;
    }
    case roadNoticeKind_t::evsContradicted:
        // A load's notice: the dialog's steps come after it.
        break;
    case roadNoticeKind_t::resultWritten:
    case roadNoticeKind_t::metadataFailed:
    case roadNoticeKind_t::resultFailed:
    case roadNoticeKind_t::editorFailed:
        // The dialog's job ends with the HDR image: the result is the window's to save.
        break;
    }
    return roadNoticeUnanswered;
}

int generateHDR::askBox(int type, const QString &text, const QString &id, int buttons)
{
    if (unattended()) {
        logMessage("Unattended run, message not shown: %s\n", text.toLocal8Bit().constData());
        return affirmativeButton(buttons);
    }
    styledMessageBox box(this, type, id, text, buttons, false);
    return box.exec();
}

void generateHDR::refreshMainWindow()
{
    // The window selects rows by photo id; midId is the reference photo's place in the list, which
    // differs from its id once the list was sorted by EV.
    if (project && !project->photos.isEmpty())
        emit photosChanged(
            int(project->photos[std::clamp(int(project->photos.midId), 0, project->photos.size() - 1)]->id));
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
    breakButton->setEnabled(true);
    restoreCursor();
    setControlsEnabled(true);
    finishProgress();
    invalidateHDR();
}

void generateHDR::endJob()
{
    restoreCursor();
    setControlsEnabled(true);
    finishProgress();
    storeLastSettings();
}

void generateHDR::roadRunFinished(bool ok)
{
    if (!worker || !project || !road)
        return;
    deleteWorker(worker);
    if (ghostRemovalRefused) {
        invalidateHDR();
        return;
    }
    // A run stopped past the alignment no longer needs what the ghost removal made for its merge.
    if (!ok && jobStep >= roadStep_t::deghost && jobStep <= roadStep_t::merge)
        releaseDeghostJob();
    if (!ok || jobCancelled()) {
        // The job stays open for another try.
        abortJob();
        return;
    }
    endJob();
    if (road->state() >= roadState_t::hdrNormalised)
        accept();
    else
        reject(); // the user goes on to cropping the aligned photos
}

void generateHDR::startProgress(uint64_t max, bool useBreak)
{
    progressBar->setValue(0);
    progressBar->show();
    breakButton->setVisible(useBreak && !startupParams.autoProcess);
    progressSpan = int64_t(max);
    if (progressFromJob && road) {
        road->spanProgress(progressSpan);
    } else {
        // Before a job's road is made (it takes the span then), the bar counts on the program's counter.
        progressCounter.exchange(0);
        progressMaximum.exchange(max == 0 ? 1 : int64_t(max));
    }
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
    progressFromJob = false;
    progressCounter.exchange(0);
}

void generateHDR::updateProgress()
{
    uint64_t percent = 0;
    if (progressFromJob && reporter) {
        percent = uint64_t(std::lround(reporter->progressHeard() * 100.0));
    } else {
        const int64_t maximum = std::max<int64_t>(progressMaximum.load(), 1);
        const int64_t counter = std::max<int64_t>(progressCounter.load(), 0);
        percent = uint64_t(counter) * 100 / uint64_t(maximum);
    }
    progressBar->setValue(int(std::min<uint64_t>(percent, 100)));
    if (++progressCalls % 4 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void generateHDR::breakSlot()
{
    logMessage("%s\n", "generateHDR::breakSlot");
    cancelJob();
    breakButton->setEnabled(false);
}

void generateHDR::cancelJob()
{
    // The job's token reaches the loops of its steps and the road between them.
    if (cancel)
        cancel->cancel();
}

bool generateHDR::jobCancelled() const
{
    return cancel && cancel->cancelled();
}
