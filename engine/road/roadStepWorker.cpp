#include "engine/road/roadStepWorker.h"

#include "engine/road/processingRoad.h"

roadStepWorker::roadStepWorker(std::shared_ptr<processingRoad> road, roadStep_t step)
    : step(step), runs(road && road->stepRuns(step)), road(std::move(road))
{
}

void roadStepWorker::doIt()
{
    emit finished(road && road->runStep(step));
}
