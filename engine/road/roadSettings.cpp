/*
 * Builds the plain settings value of a run from the stored options or from a batch task, holding
 * numbers to their ranges on the way. Both routes begin with the stored merge; the options route
 * then adds the single photo's filter, the panorama switch and the load choices, while the task
 * route writes its own choices over that base. A last step copies merge choices from such a value
 * into a project's options. No state is shared between calls.
 */
#include "engine/road/roadSettings.h"

#include "engine/batch/batchTask.h"
#include "engine/core/programOptionsSettings.h"

#include <algorithm>

int32_t validLensMode(int32_t mode)
{
    // Falls back instead of clamping, because the modes are kinds and not a scale: 0 and 8 both
    // give 5, where a clamp would give 1 and 7.
    return mode >= 1 && mode <= 7 ? mode : 5;
}

namespace
{

/// The noise filter's three sliders run 1..10: a value outside is filtered at the nearest end.
int32_t noiseStep(int32_t value)
{
    return std::clamp(value, 1, 10);
}

void setNoise(roadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors)
{
    s.noiseFilter = on;
    s.noiseFilterStrength = noiseStep(strength);
    s.noiseFilterSoftness = noiseStep(softness);
    s.noiseFilterColors = noiseStep(colors);
}

void setLdrNoise(roadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors)
{
    s.ldrNoiseFilter = on;
    s.ldrNoiseFilterStrength = noiseStep(strength);
    s.ldrNoiseFilterSoftness = noiseStep(softness);
    s.ldrNoiseFilterColors = noiseStep(colors);
}

} // namespace

void setEveryNoiseFilter(roadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors)
{
    setNoise(s, on, strength, softness, colors);
    setLdrNoise(s, on, strength, softness, colors);
}

void takeMergeChoices(projectJobOptions_t &options, const roadSettings_t &s, bool singlePhoto)
{
    options.denoise = singlePhoto ? s.ldrNoiseFilter : s.noiseFilter;
    options.denoiseStrength = singlePhoto ? s.ldrNoiseFilterStrength : s.noiseFilterStrength;
    options.denoiseSoftness = singlePhoto ? s.ldrNoiseFilterSoftness : s.noiseFilterSoftness;
    options.denoiseColors = singlePhoto ? s.ldrNoiseFilterColors : s.noiseFilterColors;
    options.deghost = s.ghostRemoval;
    // Only the lower end is held here: -1 becomes 0, while the upper ends rest on the clamps of
    // the functions that filled s.
    options.hdrMethod = std::max(0, s.method);
    options.selectivity = std::max(0, s.selectivity);
    options.rejectBrightest = s.rejectBrightest;
    options.rejectDarkest = s.rejectDarkest;
    options.smartMergeStrength = s.smartMergeStrength;
    options.panorama360 = s.panoramaMode;
}

// autoTune comes out false only when its option is shown and all three "dont" flags are set; with
// two of them set it stays true.
roadSettings_t roadSettingsFromStoredMerge(const generateHdrSettings_t &g)
{
    // Fields not assigned below keep the struct's defaults, such as panorama off and HDR colour
    // space 0, until a caller sets them.
    roadSettings_t s;
    s.autoLensCorrection = g.autoLensCorrection;
    s.autoLensCrop = g.autoLensCorrectionAutoCrop;
    s.lensMode = validLensMode(g.autoLensCorrectionMode);
    s.defringe = g.defringe;
    s.defringeStrongerOnBorders = g.defringeStrongerOnBorders;
    s.autoAlign = g.autoAlign;
    s.autoAlignCrop = g.autoAlignAutoCrop;
    setNoise(s, g.noiseFilter, g.noiseFilterStrength, g.noiseFilterSoftness, g.noiseFilterColors);
    s.method = std::clamp(g.method, 0, 2);
    s.selectivity = std::clamp(g.trueHdrSelectivity, 0, 3);
    s.rejectBrightest = std::clamp(g.rejectBrightest, 0, 3);
    s.rejectDarkest = std::clamp(g.rejectDarkest, 0, 3);
    s.smartMergeStrength = std::clamp(g.smartMergeStrength, 0, 5);
    // The "Auto tune" box shows only when the options ask for it; hidden, the merge tunes itself.
    s.autoTune = !g.showAutoTuneOption || !(g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess);
    s.ghostRemoval = g.ghostRemoval;
    // Strength counts from 0 and smoothness from 1, so a stored 0 stays 0 here but becomes 1 on
    // the next line.
    s.ghostRemovalStrength = std::clamp(g.ghostRemovalStrength, 0, 9);
    s.ghostRemovalSmoothness = std::clamp(g.ghostRemovalSmoothness, 1, 10);
    s.ghostRemovalRepair = g.ghostRemovalRepair;
    s.saveHdr = g.saveHdrToFile;
    return s;
}

int32_t hdrColorSpaceFromStored(const programOptionsSettings &store)
{
    // Without colour management the photos' colours have no profile to be converted from.
    return store.colorManagement.enabled ? std::clamp(store.savingResult.hdrConvertTo, 0, 6) : 0;
}

roadSettings_t roadSettingsFromStored(const programOptionsSettings &store)
{
    roadSettings_t s = roadSettingsFromStoredMerge(store.generateHdr);
    s.hdrColorSpace = hdrColorSpaceFromStored(store);
    const enhanceLdrSettings_t &ldr = store.enhanceLdr;
    setLdrNoise(s, ldr.noiseFilter, ldr.noiseFilterStrength, ldr.noiseFilterSoftness, ldr.noiseFilterColors);
    s.panoramaMode = store.processing.panoramaMode;
    takeStoredRawChoices(s.raw, store.loadRaw, store.colorManagement.enabled);
    takeStoredFitsChoices(s.fits, store.loadFits);
    s.hdrLoad = hdrLoadSettingsFromStored(store.loadHdr);
    return s;
}

hdrLoadSettings_t hdrLoadSettingsFromTask(const batchTaskItemSettings_t *task, int32_t colorSpace,
                                          const hdrLoadSettings_t &kept)
{
    hdrLoadSettings_t s = kept;
    // Comes before the null check, so the colour space changes even without a task.
    setHdrLoadColorSpace(s, colorSpace);
    if (task) {
        setHdrLoadNoise(s, task->Denoise, task->DenoiseStrength, task->DenoiseSoftness, task->DenoiseColors);
        s.panoramaMode = task->PanoramaMode;
    }
    return s;
}

roadSettings_t roadSettingsFromTask(const batchTaskItemSettings_t &task, const generateHdrSettings_t &stored,
                                    int32_t hdrColorSpace)
{
    // Must come first, as it assigns the whole struct and would wipe the task's values. What the
    // task does not name, such as defringeStrongerOnBorders and autoTune, keeps its stored value.
    roadSettings_t s = roadSettingsFromStoredMerge(stored);
    s.autoLensCorrection = task.AutoLensCorrection;
    // The task has a single crop switch, which also sets autoAlignCrop below; the stored options
    // keep two.
    s.autoLensCrop = task.AutoCrop;
    s.lensMode = validLensMode(task.AutoLensCorrectionMode);
    s.defringe = task.Defringe;
    s.autoAlign = task.AutoAlign;
    s.autoAlignCrop = task.AutoCrop;
    s.panoramaMode = task.PanoramaMode;
    // Filling both filters alike means takeMergeChoices records the same values whether or not the
    // run has a single photo.
    setEveryNoiseFilter(s, task.Denoise, task.DenoiseStrength, task.DenoiseSoftness, task.DenoiseColors);
    s.method = std::clamp(task.HdrMethod, 0, 2);
    s.selectivity = std::clamp(task.TrueHDRselectivity, 0, 3);
    s.rejectBrightest = std::clamp(task.Selectivity_HighReject, 0, 3);
    s.rejectDarkest = std::clamp(task.Selectivity_LowReject, 0, 3);
    s.smartMergeStrength = std::clamp(task.SmartMergeStrength, 0, 5);
    s.ghostRemoval = task.Deghost;
    s.ghostRemovalStrength = std::clamp(task.DeghostStrength, 0, 9);
    s.ghostRemovalSmoothness = std::clamp(task.DeghostSmoothness, 1, 10);
    s.ghostRemovalRepair = task.DeghostRepairOverUnder;
    s.ghostRemovalBase = task.DeghostBase;
    s.evChoice.given = true;
    s.evChoice.manualIndex = task.ManualEVoption;
    s.evChoice.aeb = task.EVAEB;
    s.evChoice.automatic = task.EVauto;
    // The task's HDR file is the batch run's choice, named with the task's output.
    s.saveHdr = false;
    // Starts from default load settings, so stored HDR load options play no part; the pointer is
    // never null, so the task's filter and panorama switch apply.
    s.hdrLoad = hdrLoadSettingsFromTask(&task, hdrColorSpace, hdrLoadSettings_t());
    s.fits = unattendedFitsChoices(fitsLoadChoices_t());
    return s;
}
