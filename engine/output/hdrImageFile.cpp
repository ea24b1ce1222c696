/*
 * Writes the project's merged HDR image to a file whose suffix picks the format. The image and the
 * saving options are checked and gathered here, while an imageSaver does the writing and reports
 * the name used and the cause of a failure. A float TIFF gets a second stage through ExifTool,
 * which adds tags and a colour profile to the file already in place.
 */
#include "engine/output/hdrImageFile.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/imageSaver.h"

#include <QFileInfo>

hdrFileForm_t hdrFileFormOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "hdr")
        return hdrFileForm_t::radiance;
    if (suffix == "exr")
        return hdrFileForm_t::openExr;
    if (suffix == "tif" || suffix == "tiff")
        return hdrFileForm_t::floatTiff;
    return hdrFileForm_t::none;
}

bool saveHdrImageFile(processingProject *project, const QString &path, cmsHTRANSFORM transform, const double *primaries,
                      double minValue, double maxValue, const runContext_t *run, QString *failureCause,
                      const freshNames_t *freeNames, QString *writtenPath)
{
    // Cleared before the first early return, so a refusal for a missing image or an unknown suffix
    // does not leave an older cause standing.
    if (failureCause)
        failureCause->clear();
    const hdrFileForm_t form = hdrFileFormOf(path);
    if (!project || form == hdrFileForm_t::none)
        return false;
    const pyramid &image = project->hdr.hdrImage;
    const float *pixels = image.levels[0].fData;
    // The writers get a bare pointer plus the project's width and height, so a level of another
    // size or layout would make them read outside the pixels.
    if (!pixels || image.pixelType != 8 || image.channels != 3 || image.levels[0].width != project->width ||
        image.levels[0].height != project->height) {
        // No merged image of the project's size: nothing a writer could be handed.
        logMessage("%s: no HDR image\n", "saveHdrImageFile");
        return false;
    }
    const savingResultSettings_t saving = settingsStore ? settingsStore->savingResult : savingResultSettings_t();
    // Eight zeros are what hdrPrimariesGiven() takes as no primaries, so a null from the caller
    // ends up writing none.
    const double none[8] = {};
    if (!primaries)
        primaries = none;
    imageSaver saver;
    saver.run = run;
    // Without names from the caller the saver's own member stays unset, and the file is aimed at
    // path itself.
    if (freeNames)
        saver.freeNames = *freeNames;
    bool saved = false;
    switch (form) {
    case hdrFileForm_t::radiance:
        saved = saver.saveRadianceRGBE(path, transform, project->width, project->height, pixels, saving.hdrNormalize,
                                       minValue, maxValue, primaries);
        break;
    case hdrFileForm_t::openExr:
        saved = saver.saveOpenEXR(path, transform, project->width, project->height, pixels, saving.hdrNormalize,
                                  minValue, maxValue, primaries, saving.exrFloat);
        break;
    case hdrFileForm_t::floatTiff:
        saved = saver.saveFloatTiff(path, transform, project->width, project->height, pixels, saving.hdrNormalize,
                                    minValue, maxValue, primaries, saving.hdrFormatTiffCompression);
        break;
    case hdrFileForm_t::none:
        break;
    }
    if (!saved) {
        if (failureCause)
            *failureCause = saver.failureCause;
        return false;
    }
    // The TIFF form is the one that carries the photos' tags and its colours' profile.
    if (form == hdrFileForm_t::floatTiff)
        finishHdrTiff(project, saver.writtenPath);
    // The saver's name is passed on instead of path, since the two differ when the image went
    // under a free name.
    if (writtenPath)
        *writtenPath = saver.writtenPath;
    return true;
}

bool finishHdrTiff(processingProject *project, const QString &tiffPath)
{
    if (!project || !project->exiftool) {
        logMessage("finishHdrTiff: no ExifTool\n");
        return false;
    }
    // An index outside the list leaves the source empty; the copy is still called with that, and
    // the profile step follows regardless.
    const int mid = project->photos.midId;
    QString source;
    if (mid >= 0 && mid < project->photos.size())
        source = project->isProjectEmbeddedInput() ? project->exifCarrierPath(mid)
                                                   : splitSubImagePath(project->photos[mid]->path);
    const bool tags = project->exiftool->copyTags(tiffPath, source, QString(), false, false, 300, true, true, true);
    const QString profilePath = project->sessionPath + "~profile_hdr_tif.icc";
    const int space = settingsStore ? settingsStore->savingResult.hdrConvertTo : 0;
    // The profile follows the same hdrConvertTo option as the saving settings, with 0 when there
    // is no settings store. It describes the colours and converts no pixels.
    cmsHPROFILE profile = createRgbProfile(space, false);
    // embedICC() takes a path, so the profile goes through a file in the session folder. The
    // handle is closed below even when the saving failed.
    const bool written = profile && saveIccProfile(profile, profilePath);
    if (profile)
        cmsCloseProfile(profile);
    // Skipped when the profile file was not written, which avoids embedding one left there by an
    // earlier call.
    const bool embedded = written && project->exiftool->embedICC(tiffPath, profilePath);
    logMessage("finishHdrTiff: tags %d, profile %d, source '%s'\n", int(tags), int(embedded), qUtf8Printable(source));
    return tags && embedded;
}
