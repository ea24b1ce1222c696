#include "engine/road/roadStepWorker.h"

#include "engine/road/processingRoad.h"

roadStepWorker::roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step)
    : step(step), runs(road && road->stepRuns(step)), road(std::move(road))
{
}

roadStepWorker::roadStepWorker(std::shared_ptr<processingRoad> road, const QStringList &files)
    : step(roadStep_t::load), runs(road != nullptr), files(files), road(std::move(road))
{
}

void roadStepWorker::doIt()
{
    const bool ok = road && (step == roadStep_t::load ? road->load(files) : road->runStep(step));
    {
        std::lock_guard<std::mutex> locked(doneLock);
        done = true;
    }
    doneChanged.notify_all();
    emit finished(ok);
}

void roadStepWorker::waitUntilDone()
{
    std::unique_lock<std::mutex> locked(doneLock);
    doneChanged.wait(locked, [this] { return done; });
}
