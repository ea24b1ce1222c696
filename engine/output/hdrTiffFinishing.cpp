/*
 * Adds photo tags and a colour profile to a finished HDR TIFF through the project's ExifTool. The
 * two steps are independent: a failed tag copy does not stop the profile, and the result is true
 * only when both succeeded.
 */
#include "engine/output/hdrTiffFinishing.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"

bool finishHdrTiff(processingProject *project, const QString &tiffPath)
{
    if (!project || !project->exiftool) {
        logMessage("finishHdrTiff: no ExifTool\n");
        return false;
    }
    const int mid = project->photos.midId;
    QString source;
    // The index is checked because a project may have no usable middle photo; the source then
    // stays empty.
    if (mid >= 0 && mid < project->photos.size())
        source = project->isProjectEmbeddedInput() ? project->exifCarrierPath(mid)
                                                   : splitSubImagePath(project->photos[mid]->path);
    const bool tags = project->exiftool->copyTags(tiffPath, source, QString(), false, false, 300, true, true, true);
    const QString profilePath = project->sessionPath + "~profile_hdr_tif.icc";
    const int space = settingsStore ? settingsStore->savingResult.hdrConvertTo : 0;
    cmsHPROFILE profile = createRgbProfile(space, false);
    // A profile that could not be created is neither saved nor closed, and the embedding below is
    // skipped with it.
    const bool written = profile && saveIccProfile(profile, profilePath);
    if (profile)
        cmsCloseProfile(profile);
    const bool embedded = written && project->exiftool->embedICC(tiffPath, profilePath);
    logMessage("finishHdrTiff: tags %d, profile %d, source '%s'\n", int(tags), int(embedded), qUtf8Printable(source));
    return tags && embedded;
}
