/*
 * Compares task settings by their effect instead of field by field. Fields that count for every
 * task come first; then UsePreset and HdrMethod select which further fields matter. A new setting
 * has to be added to sameTaskSettings in the matching place, or tasks that differ in it count as
 * equal.
 */
#include "engine/batch/batchTask.h"

QStringList batchTask_t::photoPaths() const
{
    QStringList paths;
    paths.reserve(coreList.size());
    for (const batchTaskItemCore_t &core : coreList)
        paths.append(core.path);
    return paths;
}

bool sameTaskSettings(const batchTaskItemSettings_t &a, const batchTaskItemSettings_t &b)
{
    // Dependent values count even when their switch is off in both records, so two tasks without
    // Denoise but with different DenoiseStrength differ. The local-contrast denoise values are
    // doubles and must match exactly.
    if (a.AutoCrop != b.AutoCrop || a.AutoAlign != b.AutoAlign || a.AutoLensCorrection != b.AutoLensCorrection ||
        a.Defringe != b.Defringe || a.AutoLensCorrectionMode != b.AutoLensCorrectionMode ||
        a.PanoramaMode != b.PanoramaMode || a.HdrMethod != b.HdrMethod || a.UsePreset != b.UsePreset ||
        a.Denoise != b.Denoise || a.DenoiseStrength != b.DenoiseStrength || a.DenoiseSoftness != b.DenoiseSoftness ||
        a.DenoiseColors != b.DenoiseColors || a.ForceDisableAutoClip != b.ForceDisableAutoClip ||
        a.LocalContrastOptions_HaloReduction != b.LocalContrastOptions_HaloReduction ||
        a.LocalContrastOptions_DenoiseStrength != b.LocalContrastOptions_DenoiseStrength ||
        a.LocalContrastOptions_DenoiseSoftness != b.LocalContrastOptions_DenoiseSoftness)
        return false;

    // Both records have the same UsePreset by now, so a's value speaks for both. With 1, equal
    // PresetName is enough even if SettingsFn differs.
    switch (a.UsePreset) {
    case 1:
        if (a.PresetName != b.PresetName)
            return false;
        break;
    case 0:
        if (a.SettingsFn != b.SettingsFn)
            return false;
        break;
    default:
        if (a.PresetSeries != b.PresetSeries)
            return false;
        break;
    }

    const bool sameRejection =
        a.Selectivity_HighReject == b.Selectivity_HighReject && a.Selectivity_LowReject == b.Selectivity_LowReject;
    // Deghosting and EV fields count for method 0 only, SmartMergeStrength for method 1 only;
    // leftovers from another method are ignored.
    switch (a.HdrMethod) {
    case 0:
        return sameRejection && a.Deghost == b.Deghost && a.DeghostRepairOverUnder == b.DeghostRepairOverUnder &&
               a.DeghostBase == b.DeghostBase && a.DeghostStrength == b.DeghostStrength &&
               a.DeghostSmoothness == b.DeghostSmoothness && a.TrueHDRselectivity == b.TrueHDRselectivity &&
               a.EVAEB == b.EVAEB && a.EVauto == b.EVauto && a.ManualEVoption == b.ManualEVoption;
    case 1:
        return sameRejection && a.SmartMergeStrength == b.SmartMergeStrength;
    case 2:
        return sameRejection;
    default:
        return true;
    }
}

bool tasksHaveSameSettings(const QVector<const batchTaskItemSettings_t *> &settings)
{
    // Starting at 1 means first() is reached only with two or more entries, so an empty list gives
    // true. The pointers must not be null.
    for (int i = 1; i < settings.size(); ++i)
        if (!sameTaskSettings(*settings.first(), *settings.at(i)))
            return false;
    return true;
}
