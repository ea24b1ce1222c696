/*
 * Runs the mask step before the local-contrast step, or rebuilds contrast planes alone; every path
 * emits finished(), even when there was nothing to do.
 */
#include "engine/tonemap/toneMappingPreprocessWorker.h"

#include "engine/image/processingProject.h"
#include "engine/tonemap/localContrast.h"

void toneMappingPreprocessWorker::doIt()
{
    if (!noToneMapping) {
        if (!project->standing.maskPrepared())
            prepareLocalContrastMask(project, &run);
        if (!project->standing.localContrastPrepared())
            localContrast(project, false, &run);
    }
    emit finished();
}

// Runs whatever the prepared flags say.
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
