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

roadStepWorker::roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step, std::function<bool()> job)
    : step(step), runs(road != nullptr), road(std::move(road)), job(std::move(job))
{
}

void roadStepWorker::doIt()
{
    // A load named by its photos probes and decodes them; one without decodes what the road's
    // owner prepared (the window asks its questions before the decode).
    const bool ok = road && (job ? job() : !files.isEmpty() ? road->load(files) : road->runStep(step));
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
