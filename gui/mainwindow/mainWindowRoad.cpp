// The road of the window's run: the Generate HDR dialog's road handed on, or one that takes a loaded
// HDR image or project as it stands, and the window's answers to what the road tells and asks.
#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/image/processingProject.h"
#include "engine/road/automaticRun.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/windowRoadReporter.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/view/mainWorkspace.h"

void mainWindow::ownRoad(std::shared_ptr<processingRoad> adopted)
{
    dropRoad();
    // The reporter and the token live as long as the road does, as a step may still run when the
    // window lets go of it; the window detaches the reporter then.
    auto reporter = std::make_shared<windowRoadReporter>(this);
    auto cancel = std::make_shared<roadCancelToken>();
    if (adopted) {
        adopted->handTo(reporter.get(), cancel.get());
        processingRoad *road = adopted.get();
        // The dialog's own reporter and token stay with the road too, through its first owner.
        currentRoad = std::shared_ptr<processingRoad>(road, [adopted, reporter, cancel](processingRoad *) {});
    } else {
        currentRoad =
            std::shared_ptr<processingRoad>(new processingRoad(project, roadSettings_t(), reporter.get(), cancel.get()),
                                            [reporter, cancel](processingRoad *done) { delete done; });
    }
    currentRoadReporter = reporter;
    currentRoadCancel = cancel;
}

void mainWindow::dropRoad()
{
    if (currentRoadReporter)
        currentRoadReporter->detach();
    currentRoad.reset();
    currentRoadReporter.reset();
    currentRoadCancel.reset();
}

void mainWindow::takeRoad(std::shared_ptr<processingRoad> handed)
{
    if (!handed || handed->state() < roadState_t::hdrNormalised)
        dropRoad();
    else
        ownRoad(std::move(handed));
}

std::shared_ptr<processingRoad> mainWindow::roadAt(roadState_t least)
{
    if (currentRoad && currentRoadCancel && !currentRoadCancel->cancelled() && currentRoad->state() >= least)
        return currentRoad;
    // The image in the project is taken as it stands: a loaded HDR image or project, or the tone
    // mapping the user works on when the run that made it was stopped.
    ownRoad(nullptr);
    currentRoad->takeLoadedState(least);
    return currentRoad;
}

roadStepWorker *mainWindow::startRoadStep(const std::shared_ptr<processingRoad> &road, roadStep_t step,
                                          QThread *&thread, void (mainWindow::*finished)(bool))
{
    return startRoadWorker(new roadStepWorker(road, step), thread, this, finished);
}

int mainWindow::askRoadQuestion(int type, const QString &text, const QString &id, int buttons)
{
    if (unattendedRun()) {
        reportUnattendedMessage(type, text);
        return affirmativeButton(buttons);
    }
    if (batchRunning.load()) {
        batchLog(type == mbError ? "#b06060" : "#b0b060", text);
        return affirmativeButton(buttons);
    }
    styledMessageBox box(this, type, id, text, buttons, false);
    return box.exec();
}

void mainWindow::roadFailed(int status, const QString &file, const QString &cause)
{
    logMessage("road failure %d %s: %s\n", status, file.toLocal8Bit().constData(), cause.toLocal8Bit().constData());
    const QString text = file.isEmpty() ? cause : file + ": " + cause;
    if (unattendedRun())
        endUnattendedRun(status, file, cause);
    else
        askRoadQuestion(mbError, text.toHtmlEscaped(), QString(), mbOk);
}

bool mainWindow::startAutomaticRun()
{
    if (!project || automaticJob.worker)
        return false;
    const unattendedRequest_t request = unattendedRequestFromCommandLine(startupParams);
    ownRoad(nullptr);
    if (!automaticRun::settingsFileUsable(request, currentRoadReporter.get()))
        return false;
    automatic = std::make_shared<automaticRun>(request, currentRoad.get(), project, currentRoadReporter.get());
    const std::shared_ptr<automaticRun> run = automatic;
    updateUiState(false);
    startProgress(0, false);
    barShowsRoad = true;
    automaticJob.worker =
        startRoadWorker(new roadStepWorker(currentRoad, roadStep_t::save, [run] { return run->run(); }),
                        automaticJob.thread, this, &mainWindow::automaticRunFinished);
    return true;
}

void mainWindow::automaticRunFinished(bool ok)
{
    const QString saved = automatic ? automatic->savedPicture() : QString();
    automatic.reset();
    deleteWorker(automaticJob.worker);
    finishProgress();
    // What the run made is on show while the window closes: the merged image, as a run through
    // the window shows it.
    if (ok && workspace && project && project->standing.roadState() >= roadState_t::hdrNormalised) {
        QString caption = "HDR";
        if (project->photos.size() == 1)
            caption = fileNameOfPath(project->photos.first()->path) + " (" +
                      QString::number(project->photos.first()->ev, 'f', 2) + " EV)";
        workspace->beginViewChanges();
        workspace->setImage(project->hdr.hdrImage, caption);
        workspace->endViewChanges();
    }
    // The plug-in host learns the picture's path from the title as the window closes.
    if (!saved.isEmpty())
        updateWindowTitle(saved);
    resultUnmodified = true;
    // A run that stopped with a cause has closed the window already.
    if (unattendedExitStatus() == exitResultWritten)
        close();
}
