/*
 * Chooses how to read a dark or flat frame from its file extension, and holds the checks and
 * arithmetic for applying such frames. The mismatch tests compare a frame's shooting data with the
 * photo's. For FITS samples, fitsFlatMean gives the scale that calibrateFitsSample expects, so the
 * mean is computed once over the flat before the samples are corrected.
 */
#include "input/calibrationFrames.h"

#include "core/debugLog.h"
#include "input/rawDecoder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

calibrationFileKind_t calibrationFileKindOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "tif" || suffix == "tiff")
        return calibrationFileTiff;
    if (suffix == "fit" || suffix == "fits" || suffix == "fts")
        return calibrationFileFits;
    // Only a path without an extension is refused; every other unknown extension goes to the raw
    // decoder.
    if (suffix.isEmpty())
        return calibrationFileOther;
    return calibrationFileRaw;
}

bool loadCalibrationImageFile(const QString &path, calibrationFileKind_t kind, int width, int height,
                              uint16_t *buffer)
{
    // To be connected to imageLoader::loadTIFF (first sample of each pixel) and imageLoader::loadFITS
    // (one channel, black 0, white 0, gamma 1) when the image decoders join.
    logMessage("%s: no decoder for '%s'\n", "loadCalibrationImageFile", path.toUtf8().constData());
    return false;
}

bool loadRawCalibrationFrame(const QString &path, int width, int height, uint16_t *buffer, const char *logName,
                             QString *message)
{
    if (!buffer || width < 1 || height < 1)
        return false;
    const calibrationFileKind_t kind = calibrationFileKindOfPath(path);
    bool ok = false;
    switch (kind) {
    case calibrationFileTiff:
    case calibrationFileFits:
        ok = loadCalibrationImageFile(path, kind, width, height, buffer);
        break;
    case calibrationFileRaw:
        ok = rawDecoder::load({"-D", path}, width, height, 0, 0, nullptr, buffer, nullptr, nullptr, 1.0, nullptr, -1,
                              nullptr, -1, false, false, nullptr, 0);
        break;
    case calibrationFileOther:
        logMessage("%s: bad image file format %d, '%s'\n", logName, int(kind), path.toUtf8().constData());
        break;
    }
    if (!ok) {
        // Zeroing removes partly decoded data, and a zero dark subtracts nothing.
        std::memset(buffer, 0, size_t(width) * size_t(height) * sizeof(uint16_t));
        if (message)
            *message = QCoreApplication::translate("rawLoadOptions", "Failed to prepare the calibration frame!");
    }
    return ok;
}

bool darkFrameMismatch(float frameExposure, int frameIso, float photoExposure, int photoIso)
{
    // The tolerance is 5% of the longer exposure: 10 s against 10.4 s passes (0.4 <= 0.52), 10 s
    // against 11 s does not (1 > 0.55).
    return frameIso != photoIso ||
           std::fabs(frameExposure - photoExposure) > std::max(0.05f * frameExposure, 0.05f * photoExposure);
}

bool flatFrameMismatch(float frameFNumber, float photoFNumber)
{
    return frameFNumber != photoFNumber;
}

double fitsFlatMean(const uint16_t *flat, size_t count)
{
    if (!flat || count == 0)
        return 1.0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += flat[i];
    // The floor of 1 keeps the mean usable as a divisor for an all-zero flat.
    return std::max(1.0, sum / double(count));
}

// A negative dark or flat means that frame is absent. Value 1000, dark 100, flat 2000 and mean
// 4000 give 900 * 4000 / 2000 = 1800.
double calibrateFitsSample(double value, int dark, int flat, double flatMean)
{
    if (dark >= 0)
        value = std::max(0.0, value - dark);
    if (flat >= 0) {
        // Flat samples at or below 5% of the mean are not applied, which also rules out division
        // by zero.
        if (flat / flatMean > 0.05)
            value = flatMean * value / flat;
        value = std::min(value, 65535.0);
    }
    return value;
}
