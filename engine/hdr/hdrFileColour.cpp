/*
 * Prepares the colour conversion and the path of an HDR file, and words the reason when saving
 * fails. make comes before giveTo, which passes on the raw transform pointer while the object
 * stays its owner. The object must therefore outlive the worker's use of the transform, or give it
 * up through leave.
 */
#include "engine/hdr/hdrFileColour.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

hdrFileColour::~hdrFileColour()
{
    if (transform)
        cmsDeleteTransform(transform);
}

bool hdrFileColour::make(processingProject *project, const QString &savePath, int space)
{
    // This invalidates a pointer that giveTo handed out earlier, so no worker may still be using
    // it.
    if (transform)
        cmsDeleteTransform(transform);
    transform = nullptr;
    std::fill(primaries, primaries + 8, 0.0);
    gamma = 2.2;
    if (space <= 0 || !project)
        return true;
    colorSpacePrimaries_t chosen;
    colorSpacePrimaries(space, &chosen, &gamma);
    std::copy(chosen.v, chosen.v + 8, primaries);
    const bool exr = QFileInfo(savePath).suffix().toLower() == "exr";
    cmsHPROFILE linear = createLinearRgbProfile(space);
    cmsHTRANSFORM made = nullptr;
    bool ok = false;
    // Without a photo (an HDR image alone) the input profile is the default one.
    if (linear)
        ok = project->getProfileTransform(project->photos.isEmpty() ? nullptr : project->photos.first(), QString(),
                                          linear, exr ? TYPE_RGBA_FLT : TYPE_RGB_FLT, &made);
    if (!ok)
        logMessage("Error! getProfileTransform failed!\n");
    transform = ok ? made : nullptr;
    return ok;
}

void hdrFileColour::giveTo(hdrMergeSettings_t &settings) const
{
    settings.outputTransform = transform;
    std::copy(primaries, primaries + 8, settings.outputPrimaries);
    settings.outputGamma = gamma;
}

bool settleUnattendedHdrPath(QString &path, QString *cause)
{
    path = nativeAbsolutePath(path);
    const QString folder = dirOfPath(path);
    // mkdir makes a single level, so a missing parent makes it fail, and the last test confirms
    // that the folder exists. The path keeps its absolute form even when the result is false.
    if (path.isEmpty() || (!dirExists(folder) && !QDir().mkdir(folder)) || !dirExists(folder)) {
        if (cause)
            *cause = QCoreApplication::translate("hdrFileColour", "Directory does not exist. HDR save disabled.");
        return false;
    }
    return true;
}

QString hdrFileFailureCause(const generateHDRworker &worker)
{
    return worker.hdrSaveCause.isEmpty() ? QStringLiteral("the HDR image could not be saved") : worker.hdrSaveCause;
}
