/*
 * Renders layers in ascending order, then emits finished() even if none qualified.
 */
#include "engine/tonemap/toneMappingPreviewWorker.h"

#include "engine/image/processingProject.h"
#include "engine/tonemap/toneMappingPass.h"

void toneMappingPreviewWorker::doIt()
{
    for (int k = 0; k < 10; ++k) {
        // A chosen layer's enabled state is checked by doToneMapping instead.
        if (layer >= 0 ? k != layer : !project->tm.layerEnabled[k])
            continue;
        doToneMapping(project, screen, nullptr, &project->tm.layerSettings[k], nullptr, false, false, &run);
    }
    emit finished();
}
