// The road of the window's run: the Generate HDR dialog's road handed on, or one that takes a loaded
// HDR image or project as it stands, and the window's answers to what the road tells and asks.
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/image/processingProject.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/windowRoadReporter.h"
#include "gui/ui/styledMessageBox.h"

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
    auto *worker = new roadStepWorker(road, step);
    thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &roadStepWorker::doIt);
    startWorkerThread(worker, this, finished);
    thread->start(QThread::InheritPriority);
    return worker;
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
