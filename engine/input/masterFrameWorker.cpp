/*
 * Runs one job, storing its result before finished() is emitted.
 */
#include "engine/input/masterFrameWorker.h"

void masterFrameWorker::doIt()
{
    outcome = makeMasterFrame(job, &failedPath, {}, {}, tagCopier, [this](int done) { emit progressed(done); });
    emit finished();
}
