/*
 * Carries the FITS load choices between the stored settings, the dialog's value and the photo
 * loader's options. Stored numbers are brought into range on the way in, while the copies out to
 * the store and to the loader go as they stand, so the value must already be in range by then.
 */
#include "engine/input/fitsLoadChoices.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/rounding.h"

// The doubles are compared exactly, so near values match only once both have been rounded to the
// same steps.
bool operator==(const fitsLoadChoices_t &a, const fitsLoadChoices_t &b)
{
    return a.flipHorizontal == b.flipHorizontal && a.flipVertical == b.flipVertical && a.black == b.black &&
           a.white == b.white && a.gamma == b.gamma && a.temperature == b.temperature && a.tint == b.tint &&
           a.greyMode == b.greyMode && a.sameSettings == b.sameSettings;
}

void keepFitsChoicesInRange(fitsLoadChoices_t &c)
{
    c.black = onControlSteps(c.black, 0.0, 0.999, 3);
    c.white = onControlSteps(c.white, 0.0, 0.999, 3);
    c.gamma = onControlSteps(c.gamma, 0.1, 5.0, 3);
    c.temperature = onControlSteps(c.temperature, 0.0, 2.0, 3);
    c.tint = onControlSteps(c.tint, 0.0, 2.0, 3);
    // Mode 1 does not exist: 1, like any number but 2, becomes 0.
    c.greyMode = c.greyMode == 2 ? 2 : 0;
}

void takeStoredFitsChoices(fitsLoadChoices_t &c, const loadFitsSettings_t &f)
{
    c.flipHorizontal = f.flipHorizontal;
    c.flipVertical = f.flipVertical;
    c.black = f.black;
    c.white = f.white;
    c.gamma = f.gamma;
    c.sameSettings = f.loadAllWithTheSameSettings;
    // Runs last, so it also corrects the temperature, tint and mode that c already held.
    keepFitsChoicesInRange(c);
}

void storeFitsChoices(const fitsLoadChoices_t &c, loadFitsSettings_t &f)
{
    f.flipHorizontal = c.flipHorizontal;
    f.flipVertical = c.flipVertical;
    f.black = c.black;
    f.white = c.white;
    f.gamma = c.gamma;
    f.loadAllWithTheSameSettings = c.sameSettings;
    // Set on every store, whatever it held before; the choices have no field for it.
    f.autoPreview = true;
}

fitsLoadChoices_t unattendedFitsChoices(fitsLoadChoices_t c)
{
    c.black = c.white = 0.0;
    c.sameSettings = true;
    return c;
}

// The mode and sameSettings have no option here and stay behind.
void takeFitsDecodeChoices(const fitsLoadChoices_t &c, photoDecodeOptions_t &o)
{
    o.fitsBlack = c.black;
    o.fitsWhite = c.white;
    o.fitsGamma = c.gamma;
    o.fitsTemperature = c.temperature;
    o.fitsTint = c.tint;
    o.fitsFlipHorizontal = c.flipHorizontal;
    o.fitsFlipVertical = c.flipVertical;
}
