#pragma once

#include "engine/lens/lensfunDb.h"

#include <QList>
#include <QString>
#include <QVector>

#include <functional>

class processingProject;

/// The camera model a photo without readable EXIF is matched as.
extern const char *const fullFrameCameraModel;

/// What the EXIF of one photo gives against the project's lens database.
struct lensDetection_t {
    QString cameraText;  ///< as ExifTool reports it; the full-frame model when nothing was read
    QString lensText;    ///< as ExifTool reports it
    double focal = 0;    ///< mm, as read (0 when not read)
    double aperture = 0; ///< f-number, as read (0 when not read)
    int bestCamera = -1; ///< index in the database's cameras, -1 when nothing matched
    int fullFrame = -1;  ///< index of the "Crop-factor 1.0 (Full Frame)" camera, -1 without one
    int camera = -1;     ///< camera to choose: bestCamera, else fullFrame, else -1 (keep the current one)
    int bestLens = -1;   ///< index in the database's lenses, -1 when nothing matched
    QList<int> genericLenses;
    int lens = -1; ///< lens to choose: bestLens, else the first generic lens, else -1
    /// 0 camera and lens found; -1 camera found but no lens (or only a generic one); -2 no camera
    /// (or only the full-frame fallback).
    int result = -2;
};

/// The file whose EXIF describes photo n: its source path, or its EXIF carrier for photos read
/// from a project file; a sub-image path names its container.
QString lensExifSourcePath(processingProject *project, int n);

/// Matches the camera and the lens of photo n through the project's ExifTool and lens database.
/// The lens is matched for the chosen camera, or for currentCamera when none is chosen. Without
/// searchAll only favourite and user entries are taken.
lensDetection_t detectPhotoCameraAndLens(processingProject *project, int n, const lensfunCamera_t &currentCamera,
                                         bool searchAll);

/// Camera and lens of the loaded photos, as ExifTool reports them.
struct cameraAndLensInfo_t {
    bool detected = false;
    QString camera;
    QString lens;
    QVector<double> focal;    ///< one per photo of the project
    QVector<double> aperture; ///< one per photo of the project
};

/// Asks ExifTool for the camera, lens, focal length and aperture of every photo of the project,
/// as the automatic lens correction takes them, into info: the focal lengths and apertures anew, the
/// camera and lens named by the last photo that ExifTool described (kept as they were otherwise).
/// afterEach runs after each photo (a progress step), when given.
void queryCameraAndLens(processingProject *project, cameraAndLensInfo_t &info,
                        const std::function<void()> &afterEach = {});
