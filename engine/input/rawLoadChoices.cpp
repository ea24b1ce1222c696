/*
 * Carries the RAW development choices between the settings store, the dialog's value and the
 * decoder. Stored values come in through takeStoredRawChoices, and storeRawChoices writes them
 * back. For a decode the choices are split in two: rawArgumentOptionsFor fills what the argument
 * list is built from, takeRawDecodeChoices what the loader applies itself. A decode needs both
 * halves, since contrast and the mirrors are in the second alone.
 */
#include "engine/input/rawLoadChoices.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/rounding.h"
#include "engine/input/photoMetadata.h"

#include <algorithm>

void keepRawChoicesInRange(rawLoadChoices_t &c)
{
    c.temperature = onControlSteps(c.temperature, 0.0, 2.0, 3);
    c.tint = onControlSteps(c.tint, 0.0, 2.0, 3);
    // Whole numbers need no stepping, just their limits: a stored 25 becomes 20 and a 0 becomes 1.
    c.waveletDenoising = std::clamp(c.waveletDenoising, 1, 20);
    c.medianFilter = std::clamp(c.medianFilter, 0, 5);
    c.brightness = onControlSteps(c.brightness, 0.1, 10.0, 2);
    c.contrast = onControlSteps(c.contrast, 0.8, 2.0, 2);
}

bool rawBrightnessOptionsUsed(const rawLoadChoices_t &c)
{
    return c.otherOptions && (c.autoBrightness || c.recoverHighlights);
}

void takeStoredRawChoices(rawLoadChoices_t &c, const loadRawSettings_t &r, bool colorManaged)
{
    c.otherOptions = r.other;
    c.recoverHighlights = r.recoverHighlights;
    c.autoBrightness = r.autoBrighten;
    c.brightness = r.brightness;
    c.contrast = r.contrast;
    c.noiseFiltering = r.noiseFilter;
    c.waveletDenoising = r.noiseFilterWavelet;
    c.medianFilter = r.noiseFilterMedian;
    c.rggb = r.rggb;
    c.sameSettings = r.loadAllWithTheSameSettings;
    // The camera presets and the sampled balance belong to the photo they were chosen on.
    c.whiteBalanceMode = r.whiteBalance == rawWbAutoWhole ? rawWbAutoWhole : rawWbAsShot;
    c.temperature = r.temperature;
    c.tint = r.tint;
    // A stored code outside this list, 6 for example, leaves the 1 set below.
    const int codes[] = {1, 2, 3, 4, 5, 7};
    c.colorSpace = 1;
    if (colorManaged)
        for (int code : codes)
            if (r.colorSpace == code)
                c.colorSpace = code;
    keepRawChoicesInRange(c);
}

void storeRawChoices(const rawLoadChoices_t &c, loadRawSettings_t &r, bool colorManaged)
{
    if (colorManaged)
        r.colorSpace = c.colorSpace;
    // The mode is stored as chosen, camera presets included; the reduction to two modes happens in
    // takeStoredRawChoices.
    r.whiteBalance = c.whiteBalanceMode;
    r.temperature = c.temperature;
    r.tint = c.tint;
    r.other = c.otherOptions;
    r.recoverHighlights = c.recoverHighlights;
    r.autoBrighten = c.autoBrightness;
    r.brightness = c.brightness;
    r.contrast = c.contrast;
    r.noiseFilter = c.noiseFiltering;
    r.noiseFilterWavelet = c.waveletDenoising;
    r.noiseFilterMedian = c.medianFilter;
    r.rggb = c.rggb;
    r.loadAllWithTheSameSettings = c.sameSettings;
    r.autoPreview = true;
}

rawArgumentOptions_t rawArgumentOptionsFor(const rawLoadChoices_t &c, const double asShot[3],
                                           const photoMetadata_t &metadata, bool autoRotation)
{
    rawArgumentOptions_t o;
    o.whiteBalanceMode = c.whiteBalanceMode;
    o.temperature = c.temperature;
    o.tint = c.tint;
    // Without as-shot multipliers all three become 1.0, which favours no channel.
    for (int k = 0; k < 3; ++k)
        o.cameraMultipliers[k] = asShot ? asShot[k] : 1.0;
    // The metadata's set 0 is skipped: levels 0 to 7 here come from sets 1 to 8.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            o.cameraLevels[k][i] = metadata.wbLevels[k + 1][i];
    o.noiseFiltering = c.noiseFiltering;
    o.waveletDenoising = c.waveletDenoising;
    o.medianFilter = c.medianFilter;
    o.otherOptions = c.otherOptions;
    o.recoverHighlights = c.recoverHighlights;
    o.autoBrightness = c.autoBrightness;
    o.brightness = c.brightness;
    o.colorSpace = c.colorSpace;
    o.autoRotation = autoRotation;
    // The store may be absent; colour management then counts as on, with algorithm 4 for the
    // decode and 0 for the preview.
    o.colorManagement = settingsStore ? settingsStore->colorManagement.enabled : true;
    o.demosaicAlgorithm = settingsStore ? settingsStore->loadRaw.demosaicAlgorithm : 4;
    o.demosaicAlgorithmPreview = settingsStore ? settingsStore->loadRaw.demosaicAlgorithmPreview : 0;
    return o;
}

void takeRawDecodeChoices(const rawLoadChoices_t &c, photoDecodeOptions_t &o)
{
    // The loader's factor is fed from contrast; the brightness choice travels in the argument
    // options. With contrast 1.3 and otherOptions off the factor is 1.0.
    o.rawBrightness = c.otherOptions ? c.contrast : 1.0;
    o.rawMirrorLeftRight = c.mirrorLeftRight;
    o.rawMirrorTopBottom = c.mirrorTopBottom;
}
