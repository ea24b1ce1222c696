// The road of the window's run: the Generate HDR dialog's road handed on, or one that takes a loaded
// HDR image or project as it stands, and the window's answers to what the road tells and asks.
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/image/processingProject.h"
#include "engine/road/processingRoad.h"
#include "gui/batch/windowBatchRun.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/windowRoadReporter.h"
#include "gui/ui/styledMessageBox.h"

namespace
{
/// A road over the window's project that reports to the window; its reporter and cancel token live
/// as long as it does (a step may still run when the window lets go of it). adopted, when given, is
/// the road taken on; else a new one is made.
std::shared_ptr<processingRoad> windowOwnedRoad(mainWindow *window, std::shared_ptr<processingRoad> adopted,
                                                const std::shared_ptr<roadCancelToken> &cancel)
{
    auto reporter = std::make_shared<windowRoadReporter>(window);
    if (adopted) {
        adopted->handTo(reporter.get(), cancel.get());
        processingRoad *road = adopted.get();
        // The dialog's own reporter and token stay with the road too, through its first owner.
        return std::shared_ptr<processingRoad>(road, [adopted, reporter, cancel](processingRoad *) {});
    }
    return std::shared_ptr<processingRoad>(
        new processingRoad(window->project, roadSettings_t(), reporter.get(), cancel.get()),
        [reporter, cancel](processingRoad *done) { delete done; });
}
} // namespace

void mainWindow::takeRoad(std::shared_ptr<processingRoad> handed)
{
    currentRoad.reset();
    currentRoadCancel.reset();
    if (!handed || handed->state() < roadState_t::hdrNormalised)
        return;
    currentRoadCancel = std::make_shared<roadCancelToken>();
    currentRoad = windowOwnedRoad(this, std::move(handed), currentRoadCancel);
}

std::shared_ptr<processingRoad> mainWindow::roadAt(roadState_t least)
{
    if (currentRoad && currentRoadCancel && !currentRoadCancel->cancelled() && currentRoad->state() >= least)
        return currentRoad;
    // The image in the project is taken as it stands: a loaded HDR image or project, or the tone
    // mapping the user works on when the run that made it was stopped.
    currentRoadCancel = std::make_shared<roadCancelToken>();
    currentRoad = windowOwnedRoad(this, nullptr, currentRoadCancel);
    currentRoad->takeLoadedState(least);
    return currentRoad;
}

int mainWindow::askRoadQuestion(int type, const QString &text, const QString &id, int buttons)
{
    if (unattendedRun() && !batchDrivesWindow()) {
        reportUnattendedMessage(type, text);
        return affirmativeButton(buttons);
    }
    if (batchRunning.load() || batchDrivesWindow()) {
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
    if (unattendedRun() && !batchDrivesWindow())
        endUnattendedRun(status, file, cause);
    else
        askRoadQuestion(mbError, text.toHtmlEscaped(), QString(), mbOk);
}
