/*
 * Forwards each call to the decoder of its format and returns that decoder's result unchanged,
 * keeping no state between calls. Four small adapters give the decoders' differing probe
 * signatures one common shape, so a caller that knows only a kind number can look up a table row
 * and ask for size and depth. The member functions bypass the table and offer each format's fuller
 * argument list.
 */
#include "input/imageLoader.h"

#include "input/exrDecoder.h"
#include "input/fitsDecoder.h"
#include "input/jpegExif.h"
#include "input/radianceDecoder.h"
#include "input/tiffDecoder.h"

namespace {

bool probeTiff(const QString &path, int *width, int *height, int *bits)
{
    return tiffDecoder::probe(path, width, height, bits);
}

// FITS marks floating-point samples with a negative BITPIX, so the sign is dropped to get a depth:
// -32 gives 32, and 16 stays 16. The depth is written even when the probe fails, so check the
// result first.
bool probeFits(const QString &path, int *width, int *height, int *bits)
{
    int bitpix = 0;
    const bool ok = fitsDecoder::probe(path, width, height, nullptr, nullptr, &bitpix, nullptr);
    *bits = bitpix < 0 ? -bitpix : bitpix;
    return ok;
}

// The depth is fixed at 32 because the pixels are delivered as floats, however the file packs
// them; the two nulls leave out the primaries.
bool probeRadiance(const QString &path, int *width, int *height, int *bits)
{
    *bits = 32;
    return radianceDecoder::probe(path, width, height, nullptr, nullptr);
}

bool probeExr(const QString &path, int *width, int *height, int *bits)
{
    // Scratch space for values that the table's signature has no room for; they are dropped on
    // return.
    double chromaticities[8];
    bool has = false;
    *bits = 32;
    return exrDecoder::probe(path, width, height, chromaticities, &has);
}

// inputFileKind_t numbers: 1 TIFF, 5 FITS, 6 Radiance RGBE, 7 OpenEXR. The library-based decoders
// (RAW, JPEG 2000, JPEG XL, HEIC) join this table in their own file pairs.
const imageLoader::decoderEntry_t decoderTable[] = {
    {1, "TIFF", probeTiff},
    {5, "FITS", probeFits},
    {6, "Radiance RGBE", probeRadiance},
    {7, "OpenEXR", probeExr},
};

} // namespace

imageLoader::imageLoader(QObject *parent) : QObject(parent) {}

// Scans the rows in order and returns a pointer into the static table, so the caller must not free
// it. Kind 5 gives the FITS row, kind 2 gives null.
const imageLoader::decoderEntry_t *imageLoader::decoderForKind(int kind)
{
    for (const decoderEntry_t &entry : decoderTable)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

bool imageLoader::getTIFFinfo(const QString &path, int *width, int *height, int *bitsPerSample)
{
    return tiffDecoder::probe(path, width, height, bitsPerSample);
}

bool imageLoader::loadTIFF(const QString &path, uint16_t *out16, float *outFloat, float *outMinimum,
                           float *outMaximum, exifInfo_t *info, int requestedWidth, int requestedHeight,
                           bool singleChannel)
{
    return tiffDecoder::read(path, out16, outFloat, outMinimum, outMaximum, info, requestedWidth, requestedHeight,
                             singleChannel);
}

bool imageLoader::getExifFromJPEG(const QString &path, exifInfo_t *info)
{
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which would call itself without end.
    return ::getExifFromJPEG(path, info);
}

bool imageLoader::getFITSinfo(const QString &path, int *width, int *height, int *dataOffset, int *channels,
                              int *bitpix, exifInfo_t *info)
{
    return fitsDecoder::probe(path, width, height, dataOffset, channels, bitpix, info);
}

bool imageLoader::loadFITS(const QString &path, int width, int height, uint16_t *out16, bool singleChannel,
                           const uint16_t *darkFrame, const uint16_t *flatFrame, double *const *histograms,
                           exifInfo_t *info, double black, double white, double gammaExponent,
                           const double *whiteBalance, bool *outGrey, bool flipHorizontal, bool flipVertical,
                           fitsPreviewCache_t *cache)
{
    // Nothing is kept here, so a cache meant to serve several calls has to live with the caller.
    return fitsDecoder::read(path, width, height, out16, singleChannel, darkFrame, flatFrame, histograms, info, black,
                             white, gammaExponent, whiteBalance, outGrey, flipHorizontal, flipVertical, cache);
}

bool imageLoader::getRadianceRGBEinfo(const QString &path, int *width, int *height, double *primaries,
                                      bool *hasPrimaries)
{
    return radianceDecoder::probe(path, width, height, primaries, hasPrimaries);
}

bool imageLoader::loadRadianceRGBE(const QString &path, int width, int height, float *out, float *minimum,
                                   float *maximum)
{
    return radianceDecoder::read(path, width, height, out, minimum, maximum);
}

bool imageLoader::getOpenEXRinfo(const QString &path, int *width, int *height, double *chromaticities,
                                 bool *hasChromaticities)
{
    return exrDecoder::probe(path, width, height, chromaticities, hasChromaticities);
}

bool imageLoader::loadOpenEXR(const QString &path, int width, int height, float *out, float *minimum,
                              float *maximum)
{
    return exrDecoder::read(path, width, height, out, minimum, maximum);
}
