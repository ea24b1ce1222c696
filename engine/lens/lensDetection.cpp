/*
 * Turns the EXIF of a project's photos into camera and lens choices from the lens database.
 * Detection reads the texts through ExifTool, fills in fallback texts, then matches the camera
 * before the lens, because the lens search needs that camera's mount and compact flag. Both
 * matches leave an index at -1 when nothing fits, and the chosen entries and the result code are
 * derived from those indices. The second query does no matching: it walks the photos and collects
 * what ExifTool reports.
 */
#include "engine/lens/lensDetection.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/lensMatching.h"

const char *const fullFrameCameraModel = "Crop-factor 1.0 (Full Frame)";

QString lensExifSourcePath(processingProject *project, int n)
{
    if (!project || n < 0 || n >= project->photos.size())
        return QString();
    return project->metadataSourcePath(n);
}

lensDetection_t detectPhotoCameraAndLens(processingProject *project, int n, const lensfunCamera_t &currentCamera,
                                         bool searchAll)
{
    lensDetection_t d;
    if (!project || !project->lensDatabase())
        return d;
    const bool read =
        project->exiftool && project->exiftool->detectCameraAndLens(lensExifSourcePath(project, n), d.cameraText,
                                                                    d.lensText, d.focal, d.aperture);
    if (!read && d.cameraText.isEmpty())
        d.cameraText = fullFrameCameraModel;
    // Nothing read names no lens either: as for a photo whose EXIF has none. An empty text would
    // match any lens whose name holds a doubled or trailing blank (an empty word).
    if (d.lensText.isEmpty())
        d.lensText = "Generic";

    const QList<lensfunCamera_t> &cameras = project->lensDatabase()->cameras;
    const QList<lensfunLens_t> &lenses = project->lensDatabase()->lenses;
    matchCamera(project, d.cameraText, d.bestCamera, d.fullFrame, searchAll);
    // fullFrame can be set although no camera matched, since matchCamera notes that entry apart
    // from its search; it then serves as the fallback.
    if (d.bestCamera >= 0 && d.bestCamera < cameras.size())
        d.camera = d.bestCamera;
    else if (d.fullFrame >= 0 && d.fullFrame < cameras.size())
        d.camera = d.fullFrame;

    // A reference, not a copy: it points into the database list or at the caller's camera.
    const lensfunCamera_t &camera = d.camera >= 0 ? cameras.at(d.camera) : currentCamera;
    matchLens(project, camera, d.cameraText, d.lensText, d.bestLens, d.genericLenses, searchAll);
    if (d.bestLens >= 0 && d.bestLens < lenses.size())
        d.lens = d.bestLens;
    else if (!d.genericLenses.isEmpty() && d.genericLenses.first() >= 0 && d.genericLenses.first() < lenses.size())
        d.lens = d.genericLenses.first();

    // The fallback text itself can match the full-frame entry, which makes bestCamera equal
    // fullFrame and counts as no camera. With both at 7 the result is -2, even if a lens was
    // found.
    if (d.bestCamera < 0 || d.bestCamera == d.fullFrame)
        d.result = -2;
    else if (d.bestLens < 0 || d.genericLenses.contains(d.bestLens))
        d.result = -1;
    else
        d.result = 0;
    return d;
}

void queryCameraAndLens(processingProject *project, cameraAndLensInfo_t &info, const std::function<void()> &afterEach)
{
    info.focal.clear();
    info.aperture.clear();
    if (!project)
        return;
    for (int i = 0; i < project->photos.size(); ++i) {
        const imageInfo_t *photo = project->photos[i];
        const QString path = photo->kind == kindProjectPhoto ? project->exifCarrierPath(i) : photo->path;
        double focal = 0.0, aperture = 0.0;
        info.detected = project->exiftool && project->exiftool->detectCameraAndLens(
                                                 splitSubImagePath(path), info.camera, info.lens, focal, aperture);
        // Appended after a failed read too, as 0, so entry i still belongs to photo i.
        info.focal.append(focal);
        info.aperture.append(aperture);
        logMessage("cameraAndLensInfo:\n");
        logMessage("- camera: %s\n", info.camera.toUtf8().constData());
        logMessage("- lens: %s\n", info.lens.toUtf8().constData());
        logMessage("- focal: %lf\n", focal);
        logMessage("- aperture: %lf\n", aperture);
        if (afterEach)
            afterEach();
    }
}
