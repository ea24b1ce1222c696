#include "engine/tonemap/toneMappingPreprocessWorker.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/core/commandLine.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/localContrast.h"

void toneMappingPreprocessWorker::doIt()
{
    // A batch task that saves nothing tone-mapped ends without the planes.
    const bool skip = startupParams.no_tonemapping || (project->batchMode && project->runningBatch &&
                                                       project->runningBatch->batchStep == batchStepNoToneMapping);
    if (!skip) {
        if (!project->tm.maskPrepared)
            prepareLocalContrastMask(project, &run);
        if (!project->tm.localContrastPrepared)
            localContrast(project, false, &run);
    }
    emit finished();
}

void toneMappingPreprocessWorker::regenerate()
{
    localContrast(project, false, &run);
    emit finished();
}

void toneMappingPreprocessWorker::regenerateJustMicro()
{
    localContrast(project, true, &run);
    emit finished();
}
