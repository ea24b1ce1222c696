/*
 * Keeps a borrowed pointer to the run in charge, which is never deleted here; setWindowBatchRun is
 * its only writer, and a null project merely skips the record.
 */
#include "gui/batch/windowBatchRun.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/image/processingProject.h"
#include "gui/batch/batchTaskRoad.h"

namespace
{
batchRunOptions_t *drivingRun = nullptr;
} // namespace

batchRunOptions_t *windowBatchRun()
{
    return drivingRun;
}

bool batchDrivesWindow()
{
    return drivingRun != nullptr;
}

void setWindowBatchRun(batchRunOptions_t *run, processingProject *project)
{
    drivingRun = run;
    if (project)
        project->run = batchTaskRunRecord(run);
}
