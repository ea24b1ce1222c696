#include "engine/tonemap/toneMappingPreprocessWorker.h"

#include "engine/image/processingProject.h"
#include "engine/tonemap/localContrast.h"

void toneMappingPreprocessWorker::doIt()
{
    if (!noToneMapping) {
        if (!project->tm.maskPrepared)
            prepareLocalContrastMask(project);
        if (!project->tm.localContrastPrepared)
            localContrast(project, false);
    }
    emit finished();
}

void toneMappingPreprocessWorker::regenerate()
{
    localContrast(project, false);
    emit finished();
}

void toneMappingPreprocessWorker::regenerateJustMicro()
{
    localContrast(project, true);
    emit finished();
}
