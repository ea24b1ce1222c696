#pragma once

#include "engine/input/rawArguments.h"

struct loadRawSettings_t;
struct photoDecodeOptions_t;
struct photoMetadata_t;

/// How RAW photos are developed as they load: the choices of the "Load RAW image" dialog, which
/// shows and edits this value and stores it when accepted. A run that asks no one (automatic mode,
/// a batch task) decodes with the value as it stands: as built here when no one has shown the
/// dialog. The ranges are those of the dialog's controls.
struct rawLoadChoices_t {
    int whiteBalanceMode = rawWbAsShot; ///< one of rawWhiteBalanceMode_t
    double temperature = 1.0;           ///< factor 0..2, 1 neutral
    double tint = 1.0;                  ///< factor 0..2, 1 neutral
    bool noiseFiltering = false;
    int waveletDenoising = 2; ///< 1..20
    int medianFilter = 1;     ///< passes 0..5
    bool otherOptions = false;
    double brightness = 1.0; ///< 0.1..10
    double contrast = 1.0;   ///< 0.8..2, the loader's brightness factor
    bool autoBrightness = false;
    bool recoverHighlights = false;
    int colorSpace = 1; ///< "Convert to" code: 1 sRGB, 2 Adobe RGB, 3 Wide Gamut, 4 ProPhoto, 5 ACES, 7 DCI-P3
    bool mirrorLeftRight = false;
    bool mirrorTopBottom = false;
    bool rggb = false;        ///< "LoadRAW/RGGB", carried through and never offered
    bool sameSettings = true; ///< one dialog for all RAW photos of an add
};

/// Brings each number within its control's range and to its control's steps, as the dialog would
/// show it: a value from a store or a task decodes as the same value shown and accepted.
void keepRawChoicesInRange(rawLoadChoices_t &choices);

/// "Other options" with "Auto adjust brightness" or "Recover highlights": the development of a
/// single photo, which the merge of a bracket cannot calibrate.
bool rawBrightnessOptionsUsed(const rawLoadChoices_t &choices);

/// Takes the stored choices into choices as the dialog shows them: the white balance only as "As
/// shot" or the automatic balance of the whole image, the colour space sRGB without colour
/// management. The flips are not stored and keep what choices held.
void takeStoredRawChoices(rawLoadChoices_t &choices, const loadRawSettings_t &stored, bool colorManaged);

/// Writes the choices to the store as an accepted dialog does: the colour space only with colour
/// management, since the dialog then shows sRGB whatever was chosen.
void storeRawChoices(const rawLoadChoices_t &choices, loadRawSettings_t &stored, bool colorManaged);

/// What a decoding argument list is built from: the choices, made on a photo with these as-shot
/// multipliers (red/green, 1, blue/green), camera white-balance levels and auto-rotation; colour
/// management and the demosaicing come from the settings store. No grey sample is set.
rawArgumentOptions_t rawArgumentOptionsFor(const rawLoadChoices_t &choices, const double asShot[3],
                                           const photoMetadata_t &metadata, bool autoRotation);

/// The loader's options of the choices: the brightness factor (the contrast, with "Other options")
/// and the mirrors. Calibration frames are the caller's.
void takeRawDecodeChoices(const rawLoadChoices_t &choices, photoDecodeOptions_t &options);
