/*
 * Runs the tone-mapping pass on the chosen layer records, then emits finished().
 */
#include "tonemap/toneMappingPreviewWorker.h"

#include "image/processingProject.h"
#include "tonemap/toneMappingPass.h"

void toneMappingPreviewWorker::doIt()
{
    for (int k = 0; k < 10; ++k) {
        // With layer 3 only record 3 runs, enabled or not; with -1, each enabled one.
        if (layer >= 0 ? k != layer : !project->layerEnabled[k])
            continue;
        doToneMapping(project, nullptr, &project->layerSettings[k], nullptr, false, false);
    }
    emit finished();
}
