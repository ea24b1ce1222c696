#include "engine/road/roadSettings.h"

#include "engine/batch/batchTask.h"
#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"

#include <algorithm>

namespace
{

/// The lens modes run 1..7; anything else is the dialog's default, chromatic aberration and
/// distortion.
int32_t validLensMode(int32_t mode)
{
    return mode >= 1 && mode <= 7 ? mode : 5;
}

} // namespace

roadSettings_t roadSettingsFromStored(const generateHdrSettings_t &g)
{
    roadSettings_t s;
    s.autoLensCorrection = g.autoLensCorrection;
    s.autoLensCrop = g.autoLensCorrectionAutoCrop;
    s.lensMode = validLensMode(g.autoLensCorrectionMode);
    s.defringe = g.defringe;
    s.defringeStrongerOnBorders = g.defringeStrongerOnBorders;
    s.autoAlign = g.autoAlign;
    s.autoAlignCrop = g.autoAlignAutoCrop;
    s.noiseFilter = g.noiseFilter;
    s.noiseFilterStrength = g.noiseFilterStrength;
    s.noiseFilterSoftness = g.noiseFilterSoftness;
    s.noiseFilterColors = g.noiseFilterColors;
    s.method = std::clamp(g.method, 0, 2);
    s.selectivity = std::clamp(g.trueHdrSelectivity, 0, 3);
    s.rejectBrightest = std::clamp(g.rejectBrightest, 0, 3);
    s.rejectDarkest = std::clamp(g.rejectDarkest, 0, 3);
    s.smartMergeStrength = g.smartMergeStrength;
    s.ghostRemoval = g.ghostRemoval;
    s.ghostRemovalStrength = g.ghostRemovalStrength;
    s.ghostRemovalSmoothness = g.ghostRemovalSmoothness;
    s.ghostRemovalRepair = g.ghostRemovalRepair;
    s.saveHdr = g.saveHdrToFile;
    return s;
}

roadSettings_t roadSettingsFromCommandLine(const startupParams_t &p, const generateHdrSettings_t &stored)
{
    // What the command line does not name keeps the user's last choice, as the dialog shows it.
    roadSettings_t s = roadSettingsFromStored(stored);
    s.autoLensCorrection = p.autoLensCorrection;
    s.autoLensCrop = p.autoLensCrop;
    s.lensMode = validLensMode(p.lensMode);
    s.defringe = p.defringe;
    s.autoAlign = p.autoAlign;
    s.autoAlignCrop = p.autoAlignCrop;
    s.panoramaMode = p.panoramaMode;
    s.noiseFilter = p.noiseFilter;
    s.noiseFilterStrength = p.noiseFilterStrength;
    s.noiseFilterSoftness = p.noiseFilterSoftness;
    s.noiseFilterColors = p.noiseFilterColors;
    s.method = p.smartMerge ? 1 : p.stack ? 2 : 0;
    s.selectivity = 2;
    s.smartMergeStrength = 1;
    s.ghostRemoval = p.autoDeghost;
    s.saveHdr = !p.outputHdrFn.isEmpty();
    s.saveHdrPath = p.outputHdrFn;
    return s;
}

roadSettings_t roadSettingsFromTask(const batchTaskItemSettings_t &task, const generateHdrSettings_t &stored)
{
    roadSettings_t s = roadSettingsFromStored(stored);
    s.autoLensCorrection = task.AutoLensCorrection;
    s.autoLensCrop = task.AutoCrop;
    s.lensMode = validLensMode(task.AutoLensCorrectionMode);
    s.defringe = task.Defringe;
    s.autoAlign = task.AutoAlign;
    s.autoAlignCrop = task.AutoCrop;
    s.panoramaMode = task.PanoramaMode;
    s.noiseFilter = task.Denoise;
    s.noiseFilterStrength = task.DenoiseStrength;
    s.noiseFilterSoftness = task.DenoiseSoftness;
    s.noiseFilterColors = task.DenoiseColors;
    s.method = std::clamp(task.HdrMethod, 0, 2);
    s.selectivity = std::clamp(task.TrueHDRselectivity, 0, 3);
    s.rejectBrightest = std::clamp(task.Selectivity_HighReject, 0, 3);
    s.rejectDarkest = std::clamp(task.Selectivity_LowReject, 0, 3);
    s.smartMergeStrength = task.SmartMergeStrength;
    s.ghostRemoval = task.Deghost;
    if (task.Deghost) {
        s.ghostRemovalStrength = task.DeghostStrength;
        s.ghostRemovalSmoothness = task.DeghostSmoothness;
        s.ghostRemovalRepair = task.DeghostRepairOverUnder;
    }
    // The batch writes a task's HDR file itself, in the form the run asked for.
    s.saveHdr = false;
    return s;
}
