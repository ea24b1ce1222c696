#include "gui/batch/windowBatchRun.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/image/processingProject.h"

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

projectRun_t batchTaskRunRecord(batchRunOptions_t *run)
{
    projectRun_t record;
    if (!run)
        return record;
    record.threads = threadRule_t::batch;
    record.quietMessages = true;
    record.batchHdr = run;
    if (const batchTaskItemSettings_t *task = run->batchTask) {
        record.ownLocalContrastNoise = true;
        record.localContrastNoiseStrength = task->LocalContrastOptions_DenoiseStrength;
        record.localContrastNoiseSoftness = task->LocalContrastOptions_DenoiseSoftness;
    }
    return record;
}

void setWindowBatchRun(batchRunOptions_t *run, processingProject *project)
{
    drivingRun = run;
    if (project)
        project->run = batchTaskRunRecord(run);
}
