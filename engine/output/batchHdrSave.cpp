// The batch task's HDR output, a member of the project kept beside the writers it drives.

#include "engine/batch/batchRunOptions.h"
#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/output/imageSaver.h"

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
    const float *pixels = hdr.hdrImage.levels[0].fData;
    if (!pixels || hdr.hdrImage.pixelType != 8 || hdr.hdrImage.channels != 3 || hdr.hdrImage.levels[0].width != width ||
        hdr.hdrImage.levels[0].height != height) {
        // No merged image of the project's size: nothing a writer could be handed.
        task.batchHdrSaved = false;
        logMessage("%s: no HDR image\n", "processingProject::saveBatchHdr");
        return;
    }

    const savingResultSettings_t saving = settingsStore ? settingsStore->savingResult : savingResultSettings_t();
    const bool colourManaged = settingsStore ? settingsStore->colorManagement.enabled : true;
    double primaries[8] = {};
    cmsHTRANSFORM transform = nullptr;
    const int space = saving.hdrConvertTo;
    if (colourManaged && space > 0) {
        colorSpacePrimaries_t target;
        colorSpacePrimaries(space, &target, nullptr);
        std::copy(target.v, target.v + 8, primaries);
        // Linear data in, linear data out: through the first photo's input profile into the
        // linear profile of the chosen space.
        const int format = task.batchHdrFormat == 0 ? int(TYPE_RGBA_FLT) : int(TYPE_RGB_FLT);
        cmsHPROFILE output = createLinearRgbProfile(space);
        if (!output ||
            !getProfileTransform(photos.isEmpty() ? nullptr : photos.first(), QString(), output, format, &transform))
            return;
    }

    imageSaver saver;
    // Unless the user asked to replace: a file that took the name since the task chose it stays,
    // and the image goes under the next free name of the task's numbering.
    if (!task.batchOverwrite)
        saver.freeNames = {path.left(path.size() - int(std::strlen(suffix))), QString::fromLatin1(suffix), 1};
    const bool normalize = saving.hdrNormalize;
    if (task.batchHdrFormat == 0)
        task.batchHdrSaved = saver.saveOpenEXR(path, transform, width, height, pixels, normalize, minValue, maxValue,
                                               primaries, saving.exrFloat);
    else if (task.batchHdrFormat == 1)
        task.batchHdrSaved =
            saver.saveRadianceRGBE(path, transform, width, height, pixels, normalize, minValue, maxValue, primaries);
    else
        task.batchHdrSaved = saver.saveFloatTiff(path, transform, width, height, pixels, normalize, minValue, maxValue,
                                                 primaries, saving.hdrFormatTiffCompression);
    if (task.batchHdrSaved)
        task.batchHdrPath = saver.writtenPath;
    if (transform)
        cmsDeleteTransform(transform);
}
