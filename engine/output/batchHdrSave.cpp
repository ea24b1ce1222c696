// The batch task's HDR output, a member of the project kept beside the writers it drives.

#include "engine/batch/batchRunOptions.h"
#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/hdrFileColour.h"
#include "engine/image/processingProject.h"
#include "engine/output/hdrImageFile.h"
#include "engine/platform/stagedFile.h"

#include <QFileInfo>

#include <cstring>

void processingProject::saveBatchHdr(double minValue, double maxValue)
{
    if (!run.batchHdr || run.batchHdr->batchHdrFormat < 0)
        return;
    batchRunOptions_t &task = *run.batchHdr;
    const char *suffix = task.batchHdrFormat == 0 ? ".exr" : task.batchHdrFormat == 1 ? ".hdr" : ".hdr.tif";
    const QString name = QFileInfo(task.batchOutputPath).fileName() + suffix;
    QString path;
    if (!safeChildPath(task.batchOutputFolder, name, path)) {
        task.batchHdrSaved = false;
        logMessage("Invalid batch HDR output path\n");
        return;
    }
    const bool colourManaged = settingsStore ? settingsStore->colorManagement.enabled : true;
    const int space = colourManaged && settingsStore ? settingsStore->savingResult.hdrConvertTo : 0;
    // A conversion asked for and not to be had writes nothing: the task's file would be in other
    // colours than it says.
    hdrFileColour colour;
    if (!colour.make(this, path, space))
        return;
    // Unless the user asked to replace: a file that took the name since the task chose it stays,
    // and the image goes under the next free name of the task's numbering.
    freshNames_t freeNames;
    if (!task.batchOverwrite)
        freeNames = {path.left(path.size() - int(std::strlen(suffix))), QString::fromLatin1(suffix), 1};
    QString written;
    task.batchHdrSaved = saveHdrImageFile(this, path, colour.conversion(), colour.filePrimaries(), minValue, maxValue,
                                          nullptr, nullptr, &freeNames, &written);
    if (task.batchHdrSaved)
        task.batchHdrPath = written;
}
