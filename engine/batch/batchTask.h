#pragma once

#include "engine/input/photoMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

/// One input photo of a batch task.
struct batchTaskItemCore_t {
    QString path;              ///< as it came from its source (scan, drop, dialog, task list)
    photoMetadata_t metadata;  ///< read through ExifTool; the cleared record when not read
    int32_t subImageCount = 1; ///< images in the file (multi-image RAW), never below 1
};

/// Every processing setting of one task. The fields carry the names of the task-list file's
/// "Settings" attributes ("-" written as "_"); the initial values are those a task list gives a
/// missing attribute, so a default record is what an attribute-less "Settings" element reads as.
struct batchTaskItemSettings_t {
    bool AutoCrop = true;
    bool AutoAlign = false;
    bool AutoLensCorrection = false;
    bool Defringe = false;
    int32_t AutoLensCorrectionMode = 5; ///< 1 full .. 7 distortion & vignetting
    bool PanoramaMode = false;
    int32_t HdrMethod = 0;          ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int32_t TrueHDRselectivity = 0; ///< 0..3
    int32_t Selectivity_HighReject = 0;
    int32_t Selectivity_LowReject = 0;
    int32_t ManualEVoption = 0; ///< index of a manual EV step; 0 = none
    bool EVAEB = false;
    bool EVauto = false;
    int32_t SmartMergeStrength = 0;
    bool Deghost = false;
    int32_t DeghostStrength = 4;
    int32_t DeghostSmoothness = 5;
    bool DeghostRepairOverUnder = false;
    int32_t DeghostBase = 0;
    uint8_t UsePreset = 0; ///< 0 SettingsFn, 1 PresetName, 2 PresetSeries
    bool ForceDisableAutoClip = false;
    QString SettingsFn;
    QString PresetName;
    QStringList PresetSeries;
    bool SaveHDR = false; ///< of older task lists only
    bool Denoise = false;
    int32_t DenoiseStrength = 0;
    int32_t DenoiseSoftness = 0;
    int32_t DenoiseColors = 0;
    int32_t LocalContrastOptions_HaloReduction = 0;
    double LocalContrastOptions_DenoiseStrength = 0.0;
    double LocalContrastOptions_DenoiseSoftness = 0.0;
};

/// The data of one task apart from its tile: what a task list stores and the runner reads.
struct batchTask_t {
    QString name;
    QList<batchTaskItemCore_t> coreList;
    batchTaskItemSettings_t settings;
    QString darkFrame;
    QString flatFrame;
    int32_t id = 0;

    QStringList photoPaths() const;
};

/// True when b would run exactly as a: the fields the chosen tone-mapping source and merge method
/// use, plus the ones every task uses. Names, photos, frames and SaveHDR don't count.
bool sameTaskSettings(const batchTaskItemSettings_t &a, const batchTaskItemSettings_t &b);

/// True when every record of the list has the first one's settings (fewer than two: true).
bool tasksHaveSameSettings(const QVector<const batchTaskItemSettings_t *> &settings);
