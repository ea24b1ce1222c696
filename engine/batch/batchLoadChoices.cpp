/*
 * Overwrites the passed-in RAW choices field by field with the batch run's options; fields not
 * assigned here pass through unchanged.
 */
#include "engine/batch/batchLoadChoices.h"

#include "engine/batch/batchRunOptions.h"

rawLoadChoices_t batchRawLoadChoices(const batchRunOptions_t &run, rawLoadChoices_t c)
{
    // The "Convert to" codes of the dialog's list, its first one the fallback.
    const int offered[] = {1, 2, 3, 4, 5, 7};
    // The fallback is set first, so a code outside the list, such as 6, matches nothing and leaves
    // 1.
    c.colorSpace = offered[0];
    for (int code : offered)
        if (run.batchRawColorSpace == code)
            c.colorSpace = code;
    c.noiseFiltering = run.batchRawNoiseFiltering;
    c.waveletDenoising = int(run.batchRawWavelet);
    c.medianFilter = int(run.batchRawMedian);
    c.otherOptions = run.batchRawOther;
    c.brightness = run.batchRawBrightness;
    c.contrast = run.batchRawContrast;
    c.autoBrightness = run.batchRawAutoBrighten;
    c.recoverHighlights = run.batchRawRecoverHighlights;
    // Any value other than 1 counts as "As shot".
    c.whiteBalanceMode = run.batchRawWhiteBalance == 1 ? rawWbAutoWhole : rawWbAsShot;
    c.temperature = c.tint = 1.0;
    // Runs after the last assignment, so it sees the run's values as stored.
    keepRawChoicesInRange(c);
    return c;
}
