/*
 * Prepares the project's mask and local contrast, or recomputes the latter on request, and ends
 * each run with finished().
 */
#include "tonemap/toneMappingPreprocessWorker.h"

#include "core/commandLine.h"
#include "image/processingProject.h"
#include "tonemap/localContrast.h"

void toneMappingPreprocessWorker::doIt()
{
    if (!startupParams.no_tonemapping) {
        if (!project->maskPrepared)
            prepareLocalContrastMask(project);
        if (!project->localContrastPrepared)
            localContrast(project, false);
    }
    // Also emitted when both steps were skipped, so a waiting receiver still hears back.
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
