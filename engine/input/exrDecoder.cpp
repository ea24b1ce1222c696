#include "engine/input/exrDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/input/codecLibraries.h"
#include "engine/input/decoderFailure.h"
#include "engine/input/openExrModule.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("imageLoader", text);
}

const uint64_t maximumPixels = 1537228672809129301ull; // three floats per pixel stay addressable

// Walks the attribute list of every header in the file and refuses an attribute whose declared
// size runs past the end of the file. The library would otherwise allocate and try to fill such
// an attribute (a 460-byte file claiming a 1 GB string takes seconds) before it reports the error.
bool attributeSizesFit(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the library reports the open failure itself
    const qint64 size = file.size();
    if (size < 8)
        return true;
    const uchar *data = file.map(0, size);
    if (!data)
        return true;
    const uint64_t end = uint64_t(size);
    const bool multiPart = (data[5] & 0x10) != 0; // version flags byte 1, bit 12
    uint64_t p = 8;
    bool ok = true;
    auto nameEnd = [&](uint64_t from) -> uint64_t {
        for (uint64_t i = from; i < end; ++i)
            if (data[i] == 0)
                return i;
        return end;
    };
    bool headerEnded = true;
    for (int header = 0; ok && headerEnded && p < end; ++header) {
        if (multiPart && header > 0 && data[p] == 0)
            break;           // the empty header that ends a multi-part header list
        headerEnded = false; // a header cut short leaves the rest to the library
        while (p < end) {
            const uint64_t nameStop = nameEnd(p);
            if (nameStop >= end)
                break;
            if (nameStop == p) { // empty name: end of this header
                ++p;
                headerEnded = true;
                break;
            }
            const uint64_t typeStop = nameEnd(nameStop + 1);
            if (typeStop >= end || end - typeStop - 1 < 4)
                break;
            const uint8_t *q = data + typeStop + 1;
            const uint32_t attributeSize =
                uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
            const uint64_t valueStart = typeStop + 5;
            if (attributeSize > end - valueStart) {
                ok = false;
                break;
            }
            p = valueStart + attributeSize;
        }
        if (!multiPart)
            break;
    }
    file.unmap(const_cast<uchar *>(data));
    return ok;
}

// The module (and the OpenEXR library) missing fails a read like a broken file.
bool moduleLoaded(const char *name)
{
    if (openExrLibrary().available())
        return true;
    logMessage("%s: OpenEXR support could not be loaded (%s).\n", name, openExrLibrary().error().c_str());
    return false;
}

} // namespace

bool exrDecoder::probe(const QString &path, int *width, int *height, double *chromaticities, bool *hasChromaticities)
{
    const char *name = "imageLoader::getOpenEXRinfo";
    if (!width || !height || !chromaticities || !hasChromaticities)
        return false;
    *width = 0;
    *height = 0;
    *hasChromaticities = false; // the eight values stay as they were unless the file has them
    if (!attributeSizesFit(path)) {
        logMessage("%s: OpenEXR read error: %s.\n", name, "header attribute larger than the file");
        return false;
    }
    if (!moduleLoaded(name))
        return false;
    lumetraExrHeader_t header;
    char error[512] = "";
    if (!lumetraExrReadHeader(path.toLocal8Bit().constData(), &header, error, sizeof(error))) {
        logMessage("%s: OpenEXR read error: %s.\n", name, error);
        noteDecoderFailure(tr("OpenEXR read error: %1").arg(QString::fromLocal8Bit(error)));
        return false;
    }
    if (!lumetraExrWindowValid(header.minX, header.minY, header.maxX, header.maxY)) {
        logMessage("%s: Invalid OpenEXR image dimensions.\n", name);
        noteDecoderFailure(tr("the image size in its header is not valid"));
        return false;
    }
    if (header.hasChromaticities) {
        std::copy(header.chromaticities, header.chromaticities + 8, chromaticities);
        *hasChromaticities = true;
    }
    *width = header.maxX - header.minX + 1;
    *height = header.maxY - header.minY + 1;
    logMessage("OpenEXR image size: %d x %d\n", *width, *height);
    return true;
}

bool exrDecoder::read(const QString &path, int width, int height, float *out, float *minimum, float *maximum)
{
    const char *name = "imageLoader::loadOpenEXR";
    if (!out || !minimum || !maximum || width <= 0 || height <= 0 || uint64_t(width) > maximumPixels / uint64_t(height))
        return false;
    if (!attributeSizesFit(path)) {
        logMessage("%s: OpenEXR read error: %s.\n", name, "header attribute larger than the file");
        return false;
    }
    if (!moduleLoaded(name))
        return false;
    char error[512] = "";
    switch (lumetraExrReadPixels(path.toLocal8Bit().constData(), width, height, out, error, sizeof(error))) {
    case lumetraExrOk:
        break;
    case lumetraExrSizeMismatch:
        logMessage("%s: OpenEXR image dimensions do not match the destination.\n", name);
        noteDecoderFailure(tr("the image size differs from the one its header gave"));
        return false;
    case lumetraExrOffsetTooLarge:
        logMessage("%s: OpenEXR data window offset is too large.\n", name);
        return false;
    default:
        logMessage("%s: OpenEXR read error: %s.\n", name, error);
        noteDecoderFailure(tr("OpenEXR read error: %1").arg(QString::fromLocal8Bit(error)));
        return false;
    }

    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    const uint64_t n = uint64_t(width) * uint64_t(height) * 3;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, out + i, 4);
        if ((bits & 0x7f800000u) == 0x7f800000u) {
            logMessage("%s: Nonfinite OpenEXR sample.\n", name);
            noteDecoderFailure(tr("the image holds samples that are not numbers (NaN) or infinite"));
            return false;
        }
        lo = std::min(lo, out[i]);
        hi = std::max(hi, out[i]);
    }
    *minimum = lo;
    *maximum = hi;
    return true;
}
