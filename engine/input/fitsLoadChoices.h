#pragma once

#include <cstdint>

struct loadFitsSettings_t;
struct photoDecodeOptions_t;

/// How FITS photos are decoded as they load: the choices of the "Load FITS image" dialog, which
/// shows and edits this value and stores it when accepted. A run that asks no one (automatic mode,
/// a batch task) decodes with the value as it stands: as built here when no one has shown the
/// dialog. The ranges are those of the dialog's controls. The dialog's "Auto" sets the levels from
/// the photo it shows; the value holds the levels it found.
struct fitsLoadChoices_t {
    bool flipHorizontal = false;
    bool flipVertical = false;
    double black = 0.0;       ///< black point, fraction of the range 0..0.999
    double white = 0.0;       ///< part cut from the top of the range, 0..0.999
    double gamma = 1.0;       ///< 0.1..5; the decoder raises to its reciprocal
    double temperature = 1.0; ///< factor 0..2, 1 neutral; balances colour files only
    double tint = 1.0;        ///< factor 0..2, 1 neutral
    int32_t greyMode = 0;     ///< how a one-plane file is shown: 0 black & white, 2 colour (the "Mode" list's data)
    bool sameSettings = true; ///< one dialog for all FITS photos of an add
};

bool operator==(const fitsLoadChoices_t &a, const fitsLoadChoices_t &b);

/// Brings each number within its control's range and to its control's steps, as the dialog would
/// show it.
void keepFitsChoicesInRange(fitsLoadChoices_t &choices);

/// Takes the stored choices into choices as the dialog shows them; the white balance and the mode
/// are not stored and keep what choices held.
void takeStoredFitsChoices(fitsLoadChoices_t &choices, const loadFitsSettings_t &stored);

/// Writes the choices to the store as an accepted dialog does.
void storeFitsChoices(const fitsLoadChoices_t &choices, loadFitsSettings_t &stored);

/// The choices a run without questions decodes with: the photos over their whole range (no black
/// point, nothing cut from the top), all with the same settings; the rest as they stand.
fitsLoadChoices_t unattendedFitsChoices(fitsLoadChoices_t choices);

/// The loader's options of the choices: levels, gamma, white balance and flips. Calibration frames
/// are the caller's.
void takeFitsDecodeChoices(const fitsLoadChoices_t &choices, photoDecodeOptions_t &options);
