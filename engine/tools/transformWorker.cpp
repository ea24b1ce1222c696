/*
 * Hands the stored mode, crop edges and parameters to the project's transformImage, keeps the
 * outcome in success and then emits finished(), even when project is null.
 */
#include "engine/tools/transformWorker.h"

#include "engine/image/processingProject.h"

transformWorker::transformWorker(processingProject *project, QObject *owner, uint8_t mode, cropRect rect,
                                 transformParams_t params)
    : project(project), owner(owner), mode(mode), rect(rect), params(params)
{
}

void transformWorker::transformImage()
{
    success = project && project->transformImage(mode, rect.x1, rect.y1, rect.x2, rect.y2, &params);
    emit finished();
}
