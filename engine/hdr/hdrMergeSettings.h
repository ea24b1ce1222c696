#pragma once

#include "engine/lens/lensDetection.h"
#include "engine/platform/stagedFile.h"

#include <QString>

#include <cstdint>
#include <lcms2.h>

/// What one run asks of the merge worker (generateHDRworker): its lens step, the alignment's crop,
/// the merge, the noise filter after it and the HDR file written beside it. The run makes it before
/// the worker starts and the worker only reads it. A default record merges with True HDR at
/// selectivity 2 and writes nothing; the merged pixels depend on these defaults.
struct hdrMergeSettings_t {
    int32_t method = 0;      ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int32_t selectivity = 2; ///< trueHdrSelectivity 0..3
    int32_t rejectBrightest = 0;
    int32_t rejectDarkest = 0;
    int32_t smartMergeStrength = 1; ///< 0..5
    /// The run's "Auto tune": a True HDR merge recovers its response curve from the photos (else the
    /// standard curve), and the normalisation evaluates the image's histogram for the tone
    /// mapping's start values (else fixed ones). Each half can be left off alone.
    bool responseCurveRecovery = true;
    bool histogramEvaluation = true;
    bool ghostRemoval = false;
    int32_t antiGhostingMode = 0;
    bool ghostRemovalRepair = true;
    double ghostRemovalSmoothness = 5.0;
    bool saveHDR = false;
    QString saveHDRpath;
    /// With a stem set, a file that took saveHDRpath meanwhile stays and the image goes under the
    /// series' next free name.
    freshNames_t saveHDRfreeNames;
    bool previewRun = false;
    double exposureShift = 0.0; ///< natural-log shift of a preview merge
    bool useHistogramMatch = true;
    bool hdrFileInput = false; ///< built by photo loading for an HDR file
    bool noiseFilter = false;
    int32_t noiseFilterStrength = 2; ///< 1..10
    int32_t noiseFilterSoftness = 2; ///< 1..10
    int32_t noiseFilterColors = 2;   ///< 0..10
    /// The HDR file's colour conversion; the worker reads it while it writes and never owns it.
    cmsHTRANSFORM outputTransform = nullptr;
    double outputPrimaries[8] = {};
    double outputGamma = 2.2;

    // Crop choices of the alignment step.
    bool autoCropAfterAlignment = true; ///< crop the aligned photos to their common area

    // Lens step
    int32_t autoLensCorrectionMode =
        0; ///< 0 off; 1 TCA + distortion + vignetting, 2 TCA, 3 distortion,
           ///< 4 vignetting, 5 TCA + distortion, 6 TCA + vignetting, 7 distortion + vignetting
    bool defringe = false;
    bool defringeStrongerOnBorders = true;
    bool autoCropAfterLensCorrection = true;
    /// The camera, lens and per-photo focal lengths and apertures the lens correction works from.
    cameraAndLensInfo_t cameraAndLens;
};
