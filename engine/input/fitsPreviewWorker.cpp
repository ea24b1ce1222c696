/*
 * Runs one FITS preview decode into the caller's buffer, then measures its clipped shares, and
 * emits finished on success and failure alike, so the receiver must check success first.
 */
#include "engine/input/fitsPreviewWorker.h"

#include "engine/input/imageLoader.h"
#include "engine/input/loadPreviewCores.h"

fitsPreviewWorker::fitsPreviewWorker(QObject *parent) : QObject(parent) {}

void fitsPreviewWorker::doIt()
{
    imageLoader loader;
    success =
        output && loader.loadFITS(path, width, height, output, false, darkFrame, flatFrame, histograms, nullptr, black,
                                  white, gammaExponent, multipliers, &oneChannel, flipHorizontal, flipVertical, cache);
    // After a failed decode both percentages keep their earlier values.
    if (success)
        fitsClipShares(output, size_t(width) * size_t(height), &blackPercent, &whitePercent);
    emit finished();
}
