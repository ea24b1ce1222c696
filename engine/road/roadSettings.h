#pragma once

#include "engine/hdr/exposureValues.h"
#include "engine/image/projectFileFormat.h"
#include "engine/input/fitsLoadChoices.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/input/rawLoadChoices.h"
#include "engine/output/resultEncoders.h"
#include "engine/output/resultSaveSettings.h"
#include "engine/platform/stagedFile.h"

#include <QString>

#include <cstdint>

struct batchTaskItemSettings_t;
struct generateHdrSettings_t;
struct loadHdrSettings_t;
class programOptionsSettings;

/// The result a run writes unless told otherwise: a JPEG in sRGB, a logo in the bottom right corner.
inline resultSaveSettings_t roadResultDefaults()
{
    resultSaveSettings_t result;
    result.format = outputFormat_t::jpeg;
    result.convertTo = 1;
    result.logoLocation = 8;
    return result;
}

/// What one run of the road from photos to an HDR image does, whoever asked for it: the command
/// line ("--auto", "--plugin"), a batch task and the "Generate HDR" dialog each fill this plain
/// value, and the steps read nothing else. No value travels through a widget. Every number is
/// within the range its control in the dialog can show.
struct roadSettings_t {
    /// How a finished HDR image is taken in (its colour space, noise filter and panorama switch);
    /// such an image goes from the load straight to the tone mapping.
    hdrLoadSettings_t hdrLoad;
    /// How RAW photos are developed as they load. The command line and a batch task name none of
    /// it: an unattended run decodes as the "Load RAW image" dialog stands when no one has shown it.
    rawLoadChoices_t raw;
    /// How FITS photos are decoded as they load. The command line and a batch task name none of it:
    /// an unattended run decodes as the "Load FITS image" dialog stands when no one has shown it,
    /// over the photos' whole range.
    fitsLoadChoices_t fits;
    // Lens correction and defringing, before alignment.
    bool autoLensCorrection = false;
    bool autoLensCrop = true;
    int32_t lensMode = 5; ///< 1 full, 2 CA, 3 distortion, 4 vignetting, 5 CA + distortion, 6 CA + vignetting, 7
                          ///< distortion + vignetting
    bool defringe = false;
    bool defringeStrongerOnBorders = true;
    // Alignment.
    bool autoAlign = false;
    bool autoAlignCrop = true;
    bool panoramaMode = false;
    // The noise filter of the merge.
    bool noiseFilter = false;
    int32_t noiseFilterStrength = 2; ///< 1..10
    int32_t noiseFilterSoftness = 2; ///< 1..10
    int32_t noiseFilterColors = 2;   ///< 1..10
    // The noise filter of a single photo's enhancement, stored apart from the merge's.
    bool ldrNoiseFilter = false;
    int32_t ldrNoiseFilterStrength = 2; ///< 1..10
    int32_t ldrNoiseFilterSoftness = 2; ///< 1..10
    int32_t ldrNoiseFilterColors = 2;   ///< 1..10
    // The merge.
    int32_t method = 0;             ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int32_t selectivity = 2;        ///< True HDR selectivity 0..3
    int32_t rejectBrightest = 0;    ///< 0..3
    int32_t rejectDarkest = 0;      ///< 0..3
    int32_t smartMergeStrength = 1; ///< 0..5
    /// Response-curve recovery, normalisation and preprocessing of the merge ("Auto tune").
    bool autoTune = true;
    // Ghost removal.
    bool ghostRemoval = false;
    int32_t ghostRemovalStrength = 4;   ///< 0..9
    int32_t ghostRemovalSmoothness = 5; ///< 1..10
    bool ghostRemovalRepair = true;
    int32_t ghostRemovalBase = 0; ///< a batch task's base photo: 0 undefined, 1 0 EV, 2 brighter, 3 darker
    /// Where a bracket's EVs come from, when the run names it (a batch task); otherwise the best
    /// source the photos have.
    evChoice_t evChoice;
    // The HDR image written beside the run (True HDR only, unless of any input).
    bool saveHdr = false;
    QString saveHdrPath;
    /// The HDR file is the run's own output (a batch task's): written whatever the merge method, for
    /// a single photo's enhancement and for an HDR image taken in as well.
    bool saveHdrOfAnyInput = false;
    /// With a stem set, a file that took saveHdrPath meanwhile stays and the image goes under the
    /// series' next free name (a batch task that does not replace files).
    freshNames_t saveHdrFreeNames;
    /// The linear RGB space the HDR file's colours are converted into (the options' choice, 1..6 as
    /// colorSpacePrimaries numbers them); 0 keeps the photos' colours, as a run without colour
    /// management does.
    int32_t hdrColorSpace = 0;

    // ---- After the merge: tone mapping and the result file ----
    /// The run ends with the HDR image: the tone-mapping preparation makes no planes.
    bool noToneMapping = false;
    /// A settings file for layer 0, loaded before the preparation; empty keeps the project's layers.
    QString toneMappingSettingsPath;
    /// The result file and how it is written: the road writes it under a temporary name and moves
    /// it onto result.fileName. An empty file name: the run ends with the HDR image.
    resultSaveSettings_t result = roadResultDefaults();
    /// The result's long edge in pixels, as the command line and a batch task name it: the save
    /// brings it into the range a resize takes once the picture's size is known, in place of the
    /// result's own resize; 0 keeps that.
    int32_t resizeLongEdge = 0;
};

/// The colour space an HDR file written beside a merge is converted into, as the options say.
int32_t hdrColorSpaceFromStored(const programOptionsSettings &store);

/// The run the "Generate HDR" dialog starts with: the choices the user left last time (the
/// per-camera lens choices are the dialog's to add).
roadSettings_t roadSettingsFromStored(const programOptionsSettings &store);

/// The merge the user chose last in the "Generate HDR" dialog, as stored; the single-photo noise
/// filter keeps its defaults. A run that names only part of its merge starts from this.
roadSettings_t roadSettingsFromStoredMerge(const generateHdrSettings_t &stored);

/// The lens mode as the dialog can show it: 1..7, anything else its default, chromatic aberration
/// and distortion (5).
int32_t validLensMode(int32_t mode);

/// One noise filter for a bracket and a single photo alike, as a run without the dialog names it;
/// the three sliders run 1..10, and a value outside is filtered at the nearest end.
void setEveryNoiseFilter(roadSettings_t &s, bool on, int32_t strength, int32_t softness, int32_t colors);

/// The merge choices a project file keeps, as a run's settings hold them: below two photos the
/// single photo's noise filter, else the merge's.
void takeMergeChoices(projectJobOptions_t &options, const roadSettings_t &s, bool singlePhoto);

/// The HDR load options of a batch task: the batch window's colour space, the task's noise filter
/// and panorama choice; without a task record those of kept stay.
hdrLoadSettings_t hdrLoadSettingsFromTask(const batchTaskItemSettings_t *task, int32_t colorSpace,
                                          const hdrLoadSettings_t &kept);

/// The run a batch task asks for; what the task does not hold keeps the stored choice. An HDR image
/// is taken in with the batch window's colour space, hdrColorSpace.
roadSettings_t roadSettingsFromTask(const batchTaskItemSettings_t &task, const generateHdrSettings_t &stored,
                                    int32_t hdrColorSpace);
