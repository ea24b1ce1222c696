/*
 * Loads dark and flat frames from disk and supplies the arithmetic and checks for using them. A
 * loader first settles the file's kind, then demands the exact photo size of a TIFF before
 * decoding it. The RAW-side loaders fill one sample per pixel and the FITS-side loader three, so
 * their buffers are not interchangeable. For FITS photos, fitsFlatMean() is computed once and then
 * handed to calibrateFitsSample() for each sample. The mismatch tests compare shooting values and
 * leave the wording to calibrationMismatchMessage().
 */
#include "engine/input/calibrationFrames.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/sharedHelpers.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawDecoder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

QStringList calibrationFrameSuffixes(bool fitsPhotos)
{
    const QStringList tiffFits{"tif", "tiff", "fit", "fits", "fts"};
    return fitsPhotos ? tiffFits : tiffFits + QStringList{"pgm"} + rawFileSuffixes();
}

calibrationFileKind_t calibrationFileKindOfPath(const QString &path)
{
    // By content where the toolkit can tell, so that a JPEG, PNG or Radiance file is refused as a
    // bad format instead of being handed to the RAW decoder.
    switch (inputFileKind(path, false)) {
    case kindTiff:
        return calibrationFileTiff;
    case kindFits:
        return calibrationFileFits;
    case kindRaw:
        return calibrationFileRaw;
    default:
        return calibrationFileOther;
    }
}

bool loadCalibrationImageFile(const QString &path, calibrationFileKind_t kind, int width, int height, uint16_t *buffer)
{
    if (!buffer || width < 1 || height < 1)
        return false;
    imageLoader loader;
    if (kind == calibrationFileTiff) {
        // The decoder reads a top-left region of a larger file and less of a smaller one; a frame
        // must match the photos exactly, so the first directory's size is checked first.
        int fileWidth = 0, fileHeight = 0, bits = 0;
        if (!loader.getTIFFinfo(path, &fileWidth, &fileHeight, &bits) || fileWidth != width || fileHeight != height ||
            (bits != 8 && bits != 16)) {
            logMessage("%s: frame '%s' is %d x %d, %d bits; expected %d x %d, 8 or 16 bits\n",
                       "loadCalibrationImageFile", path.toUtf8().constData(), fileWidth, fileHeight, bits, width,
                       height);
            return false;
        }
        exifInfo_t info{};
        return loader.loadTIFF(path, buffer, nullptr, nullptr, nullptr, &info, width, height, true);
    }
    if (kind == calibrationFileFits) {
        bool grey = false;
        return loader.loadFITS(path, width, height, buffer, true, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 1.0,
                               nullptr, &grey, false, false, nullptr);
    }
    // Camera RAW ends here as well: this loader has no branch for it, and makeMasterFrame() sends
    // such frames to rawDecoder instead.
    logMessage("%s: no decoder for '%s'\n", "loadCalibrationImageFile", path.toUtf8().constData());
    return false;
}

bool loadRawCalibrationFrame(const QString &path, int width, int height, uint16_t *buffer, const char *logName,
                             QString *message, exifInfo_t *info, bool *infoValid)
{
    // Set before the first return, so the caller reads a defined value even when the arguments are
    // refused.
    if (infoValid)
        *infoValid = false;
    // This return leaves the buffer as it was, since without a pointer and a size there is nothing
    // that could be zeroed.
    if (!buffer || width < 1 || height < 1)
        return false;
    const calibrationFileKind_t kind = calibrationFileKindOfPath(path);
    bool ok = false;
    imageLoader loader;
    switch (kind) {
    case calibrationFileTiff: {
        int fileWidth = 0, fileHeight = 0, bits = 0;
        exifInfo_t scratch{};
        // The decoder gets a record to fill even when the caller wants no shooting values; the
        // scratch one is then dropped.
        exifInfo_t *record = info ? info : &scratch;
        exifInfoRelease(*record);
        // The order matters: the header supplies the numbers being compared, and pixels are
        // decoded only after size and depth agree, as the decoder would accept a file of another
        // size.
        ok = loader.getTIFFinfo(path, &fileWidth, &fileHeight, &bits) && fileWidth == width && fileHeight == height &&
             (bits == 8 || bits == 16) &&
             loader.loadTIFF(path, buffer, nullptr, nullptr, nullptr, record, width, height, true);
        if (infoValid)
            *infoValid = ok && info;
        break;
    }
    case calibrationFileFits: {
        exifInfo_t scratch{};
        exifInfo_t *record = info ? info : &scratch;
        exifInfoRelease(*record);
        bool grey = false;
        ok = loader.loadFITS(path, width, height, buffer, true, nullptr, nullptr, nullptr, record, 0.0, 0.0, 1.0,
                             nullptr, &grey, false, false, nullptr);
        if (infoValid)
            *infoValid = ok && info;
        break;
    }
    case calibrationFileRaw: {
        // The file the shooting data was read from is decoded without opening it again.
        rawOpenedFile_t opened;
        if (info) {
            exifInfoRelease(*info);
            // A failed read of the shooting data does not stop the decoding, so the function can
            // return true with infoValid false.
            const bool read = loader.getRAWinfo_LIBRAW(path, nullptr, nullptr, nullptr, nullptr, info, nullptr, nullptr,
                                                       false, true, nullptr, 0, &opened);
            if (infoValid)
                *infoValid = read;
        }
        // Without info no header was read, and the opened record is passed on just as it was
        // constructed.
        ok = rawDecoder::load({"-D", path}, width, height, 0, 0, nullptr, buffer, nullptr, nullptr, 1.0, nullptr, -1,
                              nullptr, -1, false, false, nullptr, 0, &opened);
        break;
    }
    case calibrationFileOther:
        logMessage("%s: bad image file format %d, '%s'\n", logName, int(inputFileKind(path, false)),
                   path.toUtf8().constData());
        break;
    }
    if (!ok) {
        // Reached by each kind that failed, including an unsupported one, so a caller that goes on
        // regardless subtracts zeros rather than leftovers.
        std::memset(buffer, 0, size_t(width) * size_t(height) * sizeof(uint16_t));
        if (message)
            *message = QCoreApplication::translate("calibrationFrames", "Failed to prepare the calibration frame!");
    }
    return ok;
}

bool darkFrameMismatch(float frameExposure, int frameIso, float photoExposure, int photoIso)
{
    // The tolerance follows the longer exposure: 30 s against 31 s differs by 1 with 1.55 allowed
    // and passes, while 30 s against 32 s differs by 2 with 1.6 allowed and is reported.
    return frameIso != photoIso ||
           std::fabs(frameExposure - photoExposure) > std::max(0.05f * frameExposure, 0.05f * photoExposure);
}

bool darkFrameDiffers(float frameExposure, int frameIso, float photoExposure, int photoIso)
{
    return frameIso != photoIso || frameExposure != photoExposure;
}

bool flatFrameMismatch(float frameFNumber, float photoFNumber)
{
    return frameFNumber != photoFNumber;
}

// The stride moves from pixel to pixel while channels says how many samples to take there: with
// stride 3 and channels 1 the samples 0, 3, 6 and so on are averaged.
double fitsFlatMean(const uint16_t *flat, size_t pixels, int channels, int stride)
{
    if (!flat || pixels == 0 || channels <= 0)
        return 1.0;
    double sum = 0;
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < channels; ++c)
            sum += flat[p * size_t(stride) + size_t(c)];
    // Held at 1 or more because calibrateFitsSample() divides by this mean; a black flat would
    // make it 0.
    return std::max(1.0, sum / double(pixels * size_t(channels)));
}

// Dark comes before flat, as the flat should scale the signal without its offset. With value 1000,
// dark 100, flat 20000 and mean 25000, the 900 left after the dark becomes 900 x 25000 / 20000 =
// 1125.
double calibrateFitsSample(double value, int dark, int flat, double flatMean)
{
    if (dark >= 0)
        value = std::max(0.0, value - dark);
    if (flat >= 0) {
        // A very dark flat sample would blow up noise, so the value is kept undivided: 1000
        // against a mean of 25000 is 0.04. The test also keeps a flat sample of 0 out of the
        // divisor.
        if (flat / flatMean > 0.05)
            value = flatMean * value / flat;
        // The cap belongs to the flat step, because subtracting a dark cannot raise a value.
        value = std::min(value, 65535.0);
    }
    return value;
}

bool loadFitsCalibrationFrame(const QString &path, int width, int height, uint16_t *buffer, const char *logName,
                              exifInfo_t *info)
{
    if (!buffer || width < 1 || height < 1)
        return false;
    const calibrationFileKind_t kind = calibrationFileKindOfPath(path);
    imageLoader loader;
    exifInfo_t scratch{};
    exifInfo_t *record = info ? info : &scratch;
    exifInfoRelease(*record);
    bool ok = false;
    if (kind == calibrationFileTiff) {
        int fileWidth = 0, fileHeight = 0, bits = 0;
        // The last argument is false here but true in the RAW-side loaders, in keeping with three
        // samples per pixel instead of one.
        ok = loader.getTIFFinfo(path, &fileWidth, &fileHeight, &bits) && fileWidth == width && fileHeight == height &&
             (bits == 8 || bits == 16) &&
             loader.loadTIFF(path, buffer, nullptr, nullptr, nullptr, record, width, height, false);
    } else if (kind == calibrationFileFits) {
        bool grey = false;
        ok = loader.loadFITS(path, width, height, buffer, false, nullptr, nullptr, nullptr, record, 0.0, 0.0, 1.0,
                             nullptr, &grey, false, false, nullptr);
    } else {
        logMessage("%s: bad image file format %d, '%s'\n", logName, int(inputFileKind(path, false)),
                   path.toLocal8Bit().constData());
    }
    // Three samples per pixel are cleared, so the buffer must have room for width x height x 3
    // values even when loading fails.
    if (!ok)
        std::memset(buffer, 0, size_t(width) * size_t(height) * 3 * sizeof(uint16_t));
    return ok;
}

QString calibrationMismatchMessage(const QString &framePath, const exifInfo_t &frameInfo, const QString &lightPath,
                                   const exifInfo_t &lightInfo)
{
    // One formatter serves both sides, so equal settings read the same. Six significant digits
    // hide the float's error: an f-number stored as 2.79999995 is shown as 2.8.
    const auto describe = [](const exifInfo_t &info) {
        return QStringLiteral("(<b>exposure: %1, ISO : %2, f %3</b>)")
            .arg(exposureTimeText(info.exposureTime, int(info.exposureNumerator), int(info.exposureDenominator)))
            .arg(info.iso)
            .arg(double(info.fNumber), 0, 'g', 6);
    };
    return QCoreApplication::translate(
               "rawLoadOptions",
               "The exposure settings of the calibration frame <i>'%1'</i> %2<br><br>do not match the light image "
               "<i>'%3'</i> %4.<br><br>The dark frame should match in exposure time and ISO, while the flat frame "
               "should match with aperture.")
        .arg(framePath, describe(frameInfo), lightPath, describe(lightInfo));
}
