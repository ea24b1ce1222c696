// Fuzzes the RAW decoder as a photo's load uses it: LibRaw's parsers behind the sub-image count,
// the size and shooting data, the embedded thumbnail, and for small images the decode with the
// program's output options into a buffer of the size the probe gave.
#include "engine/input/rawArguments.h"
#include "engine/input/rawDecoder.h"
#include "fuzzInput.h"

#include <QImage>
#include <QStringList>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "raw");
    const QString &path = input.path;
    rawDecoder::subImages(path);
    QImage thumbnail;
    rawDecoder::thumbnail(path, thumbnail, 1);
    rawInfoRequest_t request;
    request.wantHalfSize = true;
    request.wantMultipliers = true;
    rawShootingInfo_t shooting;
    rawOpenedFile_t opened;
    if (!rawDecoder::info(path, request, shooting, &opened))
        return 0;
    // A half-size decode (the options dialog's preview, a photo loaded at half size) takes another
    // road through the decoder's output stage.
    const bool half = size % 2 == 1 && request.halfWidth > 0 && request.halfHeight > 0;
    const int w = half ? request.halfWidth : request.width, h = half ? request.halfHeight : request.height;
    if (w < 1 || h < 1 || double(w) * h > fuzzMaxPixels)
        return 0;
    rawArgumentOptions_t options;
    options.noiseFiltering = size % 7 == 0;
    options.waveletDenoising = 100;
    options.medianFilter = 1;
    options.otherOptions = size % 11 == 0;
    options.recoverHighlights = options.autoBrightness = true;
    const QStringList arguments = rawArguments(options, 0, half, false) << path;
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    QString message;
    rawDecoder::load(arguments, w, h, 0, 0, nullptr, out.data(), &message, nullptr, 1.0, nullptr, 0, nullptr, 0,
                     size % 3 == 0, size % 5 == 0, nullptr, 1, &opened);
    return 0;
}
