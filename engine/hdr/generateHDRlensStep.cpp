// The generation worker's lens step: lens correction and defringe before merging.

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKneePoints.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/processingProject.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "engine/lens/lensMatching.h"
#include "engine/lens/lensfunDb.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// Modes 1 to 7 name the corrections to run: 1 is all three, 2, 3 and 4 are TCA, distortion or
// vignetting alone, and 5, 6 and 7 are the pairs. Mode 5, for example, passes here and in
// modeHasDistortion but not in modeHasVignetting. Any other value, 0 included, passes none of the
// three tests.
bool modeHasTca(int mode)
{
    return mode == 1 || mode == 2 || mode == 5 || mode == 6;
}

bool modeHasDistortion(int mode)
{
    return mode == 1 || mode == 3 || mode == 5 || mode == 7;
}

bool modeHasVignetting(int mode)
{
    return mode == 1 || mode == 4 || mode == 6 || mode == 7;
}

// Turns an entry into one that asks for no lens correction, for photos without valid calibration
// data and for the run that only defringes. The crop factor ratio becomes the neutral 1.0.
void switchOff(calibData_t &data)
{
    data.lens.enabled = data.tca.enabled = data.vignetting.enabled = false;
    data.cropfactor_ratio = 1.0;
}

void logDistortion(const calibData_t &c)
{
    logMessage("- lens.model=%d\n", c.lens.model);
    logMessage("- lens.poly3.focal=%lf\n", c.lens.poly3.focal);
    logMessage("- lens.poly3.k1=%lf\n", c.lens.poly3.k1);
    logMessage("- lens.poly5.focal=%lf\n", c.lens.poly5.focal);
    logMessage("- lens.poly5.k1=%lf\n", c.lens.poly5.k1);
    logMessage("- lens.poly5.k2=%lf\n", c.lens.poly5.k2);
    logMessage("- lens.ptlens.focal=%lf\n", c.lens.ptlens.focal);
    logMessage("- lens.ptlens.a=%lf\n", c.lens.ptlens.a);
    logMessage("- lens.ptlens.b=%lf\n", c.lens.ptlens.b);
    logMessage("- lens.ptlens.c=%lf\n", c.lens.ptlens.c);
}

// Runs the correction engine synchronously with the default defringe curve when asked for.
bool runLensCorrection(processingProject *project, const std::vector<calibData_t> &calib, bool autoCrop,
                       const int32_t crop[4], bool defringe, bool strongerOnBorders, const runContext_t &run,
                       QString *error)
{
    // Declared outside the if because the worker gets a bare pointer into it, which has to stay
    // valid until doCorrection returns. A null pointer is passed instead when defringing is off.
    std::vector<double> table;
    if (defringe) {
        selKneePointList_t knees;
        defaultHueKneePoints(knees);
        table = makeDefringeTable(knees);
    }
    lensCorrectionWorker worker(project, 0.5, 0.5, autoCrop, crop[0], crop[1], crop[2], crop[3],
                                defringe ? table.data() : nullptr, defringeTableScaleDefault, 2.0, strongerOnBorders);
    // The worker receives addresses, not copies, so calib must be neither resized nor destroyed
    // while it runs. At most 200 entries are handed over.
    for (size_t k = 0; k < calib.size() && k < 200; ++k)
        worker.calibData[k] = &calib[k];
    worker.run = run;
    worker.doCorrection();
    *error = worker.errorText;
    return worker.status;
}

} // namespace

// Matches camera and lens, builds one calibration entry per photo and runs the correction on the
// project. Without a match it can still defringe. Each path emits finished once, after message and
// messageIsWarning are set, so that a receiver finds them complete.
void generateHDRworker::generateHDR_preLensCorrection()
{
    logMessage("Lens correction prior to HDR generation ...\n");
    message.clear();
    messageIsWarning = false;
    const int n = int(project->photos.size());
    const int mode = settings.autoLensCorrectionMode;
    // Without a settings store the search covers everything, as it does when the favourites
    // restriction is off.
    const bool searchAll = !(settingsStore && settingsStore->lensFun.favouriteSearchOnly);

    lensfunCamera_t camera;
    lensfunLens_t lens;
    bool found = false;
    if (mode >= 1 && project->lensDatabase()) {
        int cameraIndex = -1, fullFrameIndex = -1;
        // The lens search needs the matched camera, so it runs only after this succeeds. Both
        // indices are range-checked before use, and found becomes true only when camera and lens
        // are both known.
        if (matchCamera(project, settings.cameraAndLens.camera, cameraIndex, fullFrameIndex, searchAll) &&
            cameraIndex >= 0 && cameraIndex < project->lensDatabase()->cameras.size()) {
            camera = project->lensDatabase()->cameras[cameraIndex];
            int lensIndex = -1;
            QList<int> generic;
            if (matchLens(project, camera, settings.cameraAndLens.camera, settings.cameraAndLens.lens, lensIndex,
                          generic, searchAll) &&
                lensIndex >= 0 && lensIndex < project->lensDatabase()->lenses.size()) {
                lens = project->lensDatabase()->lenses[lensIndex];
                found = true;
            }
        }
    }
    logMessage("autoLensCorrectionMode=%d, autoFromExifOk=%d\n", mode, int(found));

    const int32_t w = project->width, h = project->height;
    QString error;
    if (mode >= 1 && found) {
        std::vector<calibData_t> calib(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            calibData_t &c = calib[size_t(i)];
            // The focal and aperture lists may be shorter than the photo list; a missing entry
            // counts as 0.0.
            const double focal = i < settings.cameraAndLens.focal.size() ? settings.cameraAndLens.focal[i] : 0.0;
            const double aperture =
                i < settings.cameraAndLens.aperture.size() ? settings.cameraAndLens.aperture[i] : 0.0;
            // When nothing was detected the && skips the database lookup, and the entry is
            // switched off below.
            const bool valid = settings.cameraAndLens.detected &&
                               project->lensDatabase()->getInterpolatedCalibData(camera, lens, focal, aperture, c);
            if (!valid) {
                switchOff(c);
            } else {
                // The mode can only take corrections away: one that the calibration data left
                // disabled stays disabled even if the mode asks for it.
                c.tca.enabled = c.tca.enabled && modeHasTca(mode);
                c.lens.enabled = c.lens.enabled && modeHasDistortion(mode);
                c.vignetting.enabled = c.vignetting.enabled && modeHasVignetting(mode);
            }
            logMessage("%d: valid=%d,%d, tca=%d,lens=%d,vig=%d\n", i, int(settings.cameraAndLens.detected), int(valid),
                       int(c.tca.enabled), int(c.lens.enabled), int(c.vignetting.enabled));
            logDistortion(c);
        }

        // Starts with the full frame, corners inclusive, and shrinks to the area common to all
        // photos, so that one crop fits the whole bracket. With left edges 12 and 20 the result is
        // 20; with right edges 5990 and 5980 it is 5980.
        int32_t crop[4] = {0, 0, w - 1, h - 1};
        for (int i = 0; i < n; ++i) {
            int32_t x1, y1, x2, y2;
            computeAutoCrop(project, &calib[size_t(i)], 0.5, 0.5, x1, y1, x2, y2);
            crop[0] = std::max(crop[0], x1);
            crop[1] = std::max(crop[1], y1);
            crop[2] = std::min(crop[2], x2);
            crop[3] = std::min(crop[3], y2);
        }
        const bool autoCrop = settings.autoCropAfterLensCorrection;
        logMessage("Auto crop = %d\n", int(autoCrop));

        if (!runLensCorrection(project, calib, autoCrop, crop, settings.defringe, settings.defringeStrongerOnBorders,
                               run, &error)) {
            message = error;
            messageIsWarning = false;
            emit finished(false);
            return;
        }
        // Recorded only after success, so a failed run leaves both project values as they were.
        project->lensCorrectionMode = mode;
        project->defringed = settings.defringe;

        message = tr("Detected camera and lens") + ": " + camera.model + ", " + lens.model;
        // This adds a warning only; the correction has already run by now with the parts the mode
        // selected.
        if (project->flatFieldApplied && modeHasVignetting(mode)) {
            if (!message.isEmpty())
                message += ".<br><br>";
            message += tr("The flat field correction has been applied when RAW was imported. Applying vignette "
                          "correction does no longer make sense.");
            messageIsWarning = true;
        }
        emit finished(true);
        return;
    }

    if (mode >= 1) {
        // Stays as the final message unless the defringe run below fails and replaces it with its
        // own error.
        message = tr("Camera and lens models cannot be determined.") + " " +
                  tr("Please try the manual lens correction and see the possible options.");
        if (settings.defringe)
            message += "<br><br>" + tr("Only defringe will be applied.");
    }
    if (settings.defringe) {
        // With every entry switched off, the worker is left with defringing alone. The zero crop
        // goes with autoCrop false.
        std::vector<calibData_t> calib(static_cast<size_t>(n));
        for (calibData_t &c : calib)
            switchOff(c);
        const int32_t none[4] = {0, 0, 0, 0};
        if (!runLensCorrection(project, calib, false, none, true, settings.defringeStrongerOnBorders, run, &error)) {
            message = error;
            messageIsWarning = false;
            emit finished(false);
            return;
        }
        project->defringed = true;
    }
    // Reports true only for mode 0, where no lens correction was requested. With a mode of 1 or
    // more this point means that no lens was matched, so the result is false even if defringing
    // succeeded.
    emit finished(mode == 0);
}
