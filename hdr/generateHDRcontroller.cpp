// Job control of the Generate HDR dialog. The step machine that runs lens correction, alignment,
// preparation and the merge is not part of the program yet: the buttons say so in the log.
#include "core/debugLog.h"
#include "core/processGlobals.h"
#include "hdr/generateHDR.h"
#include "image/processingProject.h"

#include <QProgressBar>

void generateHDR::generateHDRslot()
{
    logMessage("%s: HDR generation is not available\n", "generateHDR::generateHDRslot");
}

void generateHDR::enhanceLDRslot()
{
    logMessage("%s: LDR enhancement is not available\n", "generateHDR::enhanceLDRslot");
}

void generateHDR::gotoCropSlot()
{
    gotoCropRequested = true;
    if (project && project->photos.size() == 1)
        enhanceLDRslot();
    else
        generateHDRslot();
}

void generateHDR::updateProgress()
{
    const int64_t maximum = progressMaximum.load();
    if (maximum > 0)
        progressBar->setValue(int(qBound<int64_t>(0, progressCounter.load() * 100 / maximum, 100)));
}

void generateHDR::breakSlot()
{
    hdrBreakRequested = true;
}
