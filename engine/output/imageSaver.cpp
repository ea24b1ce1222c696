/*
 * Writes float RGB images as Radiance RGBE, OpenEXR or 32-bit TIFF. The three writers share one
 * path: the size is checked, a staged file is created, and the image goes through a strip at a
 * time, each strip being mapped, colour transformed, scaled back and written. Only a complete file
 * is committed to its final name. The member failureCause keeps the first cause of a failure and
 * is cleared when a save starts; writtenPath is set only by a successful commit.
 */
#include "engine/output/imageSaver.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/version.h"
#include "engine/image/parallelPixels.h"
#include "engine/input/codecLibraries.h"
#include "engine/input/openExrModule.h"
#include "engine/platform/openMpBlockTime.h"
#include "engine/platform/stagedFile.h"

// Header-only here (the float to half conversion is inline); the OpenEXR library itself is only
// reached through the module.
#include <Imath/half.h>
#include <tiffio.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace
{

const char *const softwareName = "Lumetra";

// Twelve bytes for each of this many pixels, three floats, still fit in 64 bits, so the size
// computations that follow the check do not wrap.
constexpr uint64_t pixelLimit = 0x1555555555555555ull;

bool sizeAccepted(const float *pixels, int width, int height)
{
    return pixels && width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= pixelLimit;
}

// Gives null instead of throwing when memory runs out, so callers must test the pointer. The
// elements are left uninitialised.
template <class T> std::unique_ptr<T[]> tryAllocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

/// Maps the strip's source samples into buffer (channels 3 or 4, alpha 1) and runs the transform on
/// it. Without a transform and without normalisation the mapping and its inverse cancel, so the
/// samples are taken as they are and come out bit for bit.
void prepareStrip(const float *source, float *buffer, int64_t pixels, int channels, const hdrValueMapping_t &mapping,
                  bool normalize, cmsHTRANSFORM transform)
{
    const bool direct = !transform && !normalize;
    parallelBlocks(pixels, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const float *s = source + i * 3;
            float *d = buffer + i * channels;
            for (int c = 0; c < 3; ++c)
                d[c] = direct ? s[c] : float((double(s[c]) - mapping.minValue) / mapping.range);
            if (channels == 4)
                d[3] = 1.0f;
        }
    });
    // Runs in place once the whole strip is filled. The transform's pixel layout must therefore
    // match the channel count: RGBA float for 4, RGB float for 3.
    if (transform)
        cmsDoTransform(transform, buffer, buffer, cmsUInt32Number(pixels));
}

// Undoes the division by the range after the colour transform. With direct set the sample was
// never divided and passes through unchanged.
inline float finalValue(float t, double afterFactor, bool direct)
{
    return direct ? t : float(double(t) * afterFactor);
}

/// The loop over strips shared by the writers: prepare, then hand the strip to write(y0, rows,
/// buffer), then count the rows.
template <class Write>
bool forEachStrip(int width, int height, const float *pixels, float *buffer, int channels,
                  const hdrValueMapping_t &mapping, bool normalize, cmsHTRANSFORM transform, const runContext_t *run,
                  Write write)
{
    // The writers size their buffers with the same function and the same dimensions; a different
    // strip height here would overrun them.
    const int stripRows = hdrStripRows(width, height);
    setOpenMpBlockTime(0);
    for (int y0 = 0; y0 < height; y0 += stripRows) {
        // The last strip holds what is left: 100 rows in strips of 64 give 64 and then 36.
        const int rows = std::min(stripRows, height - y0);
        const int64_t count = int64_t(width) * rows;
        // The row offset is widened to 64 bits before multiplying, since row times width times 3
        // can exceed an int on large images.
        prepareStrip(pixels + int64_t(y0) * width * 3, buffer, count, channels, mapping, normalize, transform);
        if (!write(y0, rows, count))
            return false;
        // Rows count as progress only after they were written, so a failed strip does not advance
        // the run.
        advanceRun(run, rows);
    }
    return true;
}

} // namespace

// Keeps the first cause: a later, vaguer failure on the same file does not replace the text
// already recorded.
void imageSaver::noteFailure(stagedFile &target, int error)
{
    target.noteFailure(error);
    if (failureCause.isEmpty())
        failureCause = target.failureText();
}

// Common end of the three writers. A failed write skips the commit, and the 0 passed on carries no
// system error of its own; a cause noted during the writing stays in place.
bool imageSaver::committed(stagedFile &target, bool written)
{
    if (written && target.commit()) {
        writtenPath = target.targetPath();
        return true;
    }
    noteFailure(target, 0);
    return false;
}

// Chooses how samples reach the transform and return. Normalised with a range of 1 to 5, a value
// of 3 becomes 0.5 and stays so, as the factor is 1. Without normalisation and with a maximum of
// 8, a value of 4 enters the transform as 0.5 and is multiplied by 8 afterwards.
hdrValueMapping_t hdrValueMapping(bool normalize, double minValue, double maxValue)
{
    hdrValueMapping_t m;
    if (normalize) {
        m.minValue = minValue;
        // An image of one flat value would give a range of 0; 1.0 avoids the division by zero. The
        // other branch guards a maximum of 0 likewise.
        m.range = maxValue > minValue ? maxValue - minValue : 1.0;
        m.afterFactor = 1.0;
    } else {
        m.minValue = 0.0;
        m.range = maxValue != 0.0 ? maxValue : 1.0;
        m.afterFactor = m.range;
    }
    return m;
}

int hdrStripRows(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    // Aims at 262144 pixels a strip, within 1 to 64 rows and never more than the height. A width
    // of 6000 gives 43 rows, 2000 gives 64 instead of 131, and 300000 gives 1 where the division
    // yields 0.
    return std::min(height, std::max(1, std::min(64, 262144 / width)));
}

void encodeRgbe(float r, float g, float b, uint8_t out[4])
{
    // The largest value with an exponent byte of 255; beyond it the exponent would wrap.
    static const double largest = std::ldexp(255.0 / 256.0, 127);
    // The comparison is false for NaN as well as for negative values, so both become 0, and
    // infinity is cut to the largest value.
    auto clean = [](float v) { return v > 0.0f ? std::min(double(v), largest) : 0.0; };
    const double c[3] = {clean(r), clean(g), clean(b)};
    const double m = std::max(std::max(c[0], c[1]), c[2]);
    // Smaller values become the all-zero pixel that stands for black in this format. At the limit
    // the exponent is -124, so its byte stays well above 0.
    if (!(m >= 3e-38)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int e = 0;
    const double f = std::frexp(m, &e);
    const double k = f * 256.0 / m;
    // The largest channel lands between 128 and just under 256; the cast cuts off the fraction,
    // and the minimum guards against rounding up to 256.
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t(std::min(255.0, c[i] * k));
    out[3] = uint8_t(e + 128);
}

// Looks at the first pair only: a zero in either of its numbers means that no primaries are
// written, whatever the other six hold.
bool hdrPrimariesGiven(const double *primaries)
{
    return primaries && primaries[0] != 0.0 && primaries[1] != 0.0;
}

bool imageSaver::saveRadianceRGBE(const QString &fileName, cmsHTRANSFORM transform, int width, int height,
                                  const float *pixels, bool normalize, double minValue, double maxValue,
                                  const double *primaries)
{
    const char *self = "imageSaver::saveRadianceRGBE";
    failureCause.clear();
    if (!sizeAccepted(pixels, width, height))
        return false;
    logMessage("Save Radiance RGBE format...\n");
    stagedFile target(fileName);
    // The free-name series has to be handed over before create(), which sets up the file.
    if (freeNames.isSet())
        target.placeUnderFreeName(freeNames);
    FILE *file = target.create() ? target.stream() : nullptr;
    if (!file) {
        noteFailure(target, errno);
        logMessage("%s: Cannot write file %s: %s.\n", self, fileName.toLocal8Bit().constData(),
                   failureCause.toLocal8Bit().constData());
        return false;
    }
    QByteArray header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n";
    header += QByteArray("SOFTWARE=") + softwareName + " " + LUMETRA_VERSION + "\n";
    if (hdrPrimariesGiven(primaries)) {
        header += "PRIMARIES=";
        for (int i = 0; i < 8; ++i) {
            char value[64];
            std::snprintf(value, sizeof(value), "%lf ", primaries[i]);
            header += value;
        }
        header += "\n";
    }
    // The empty line ends the header; the size line after it gives the height first, with rows
    // running top to bottom and pixels left to right.
    header += "\n";
    char size[64];
    std::snprintf(size, sizeof(size), "-Y %d +X %d\n", height, width);
    header += size;
    if (fwrite(header.constData(), 1, size_t(header.size()), file) != size_t(header.size())) {
        noteFailure(target, errno);
        logMessage("%s: fwrite failed\n", self);
        return false;
    }

    // Room for one full strip, reused for each of them, so memory use does not grow with the
    // height of the image.
    const size_t stripPixels = size_t(width) * size_t(hdrStripRows(width, height));
    auto buffer = tryAllocate<float>(stripPixels * 3);
    auto rgbe = tryAllocate<uint8_t>(stripPixels * 4);
    if (!buffer || !rgbe) {
        logMessage("%s: Memory allocation failed.\n", self);
        return false;
    }
    const hdrValueMapping_t mapping = hdrValueMapping(normalize, minValue, maxValue);
    // Must follow the same condition as in prepareStrip(): if the two differed, samples would be
    // multiplied without having been divided, or the reverse.
    const bool direct = !transform && !normalize;
    const bool written = forEachStrip(
        width, height, pixels, buffer.get(), 3, mapping, normalize, transform, run, [&](int, int, int64_t count) {
            parallelBlocks(count, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
                for (int64_t i = begin; i < end; ++i) {
                    const float *t = buffer.get() + i * 3;
                    encodeRgbe(finalValue(t[0], mapping.afterFactor, direct),
                               finalValue(t[1], mapping.afterFactor, direct),
                               finalValue(t[2], mapping.afterFactor, direct), rgbe.get() + i * 4);
                }
            });
            // Counted in pixels of four bytes, so a short write shows as a smaller count.
            if (fwrite(rgbe.get(), 4, size_t(count), file) != size_t(count)) {
                noteFailure(target, errno);
                logMessage("%s: fwrite failed\n", self);
                return false;
            }
            return true;
        });
    return committed(target, written);
}

bool imageSaver::saveOpenEXR(const QString &fileName, cmsHTRANSFORM transform, int width, int height,
                             const float *pixels, bool normalize, double minValue, double maxValue,
                             const double *primaries, bool useFloat)
{
    const char *self = "imageSaver::saveOpenEXR";
    failureCause.clear();
    if (!sizeAccepted(pixels, width, height))
        return false;
    const int stripRows = hdrStripRows(width, height);
    // Sixteen bytes a pixel, the four-float working buffer, must not overflow a 64-bit size.
    if (uint64_t(width) * uint64_t(stripRows) > 0x0FFFFFFFFFFFFFFFull)
        return false;
    logMessage("Saving OpenEXR image format...\n");
    const size_t stripPixels = size_t(width) * size_t(stripRows);
    const size_t sampleSize = useFloat ? 4 : 2;
    auto buffer = tryAllocate<float>(stripPixels * 4);
    // The file takes one plane per colour, so the interleaved strip is split up. The fourth float
    // serves the RGBA transform and is not written.
    std::unique_ptr<char[]> planes[3];
    for (auto &plane : planes)
        plane = tryAllocate<char>(stripPixels * sampleSize);
    if (!buffer || !planes[0] || !planes[1] || !planes[2]) {
        logMessage("%s: Unable to allocate memory.\n", self);
        return false;
    }

    float chromaticities[8];
    const bool withPrimaries = hdrPrimariesGiven(primaries);
    if (withPrimaries)
        for (int i = 0; i < 8; ++i)
            chromaticities[i] = float(primaries[i]);
    // Asked before the staged file exists, so a missing library leaves nothing behind on disk.
    if (!openExrLibrary().available()) {
        logMessage("%s: OpenEXR support could not be loaded (%s).\n", self, openExrLibrary().error().c_str());
        return false;
    }

    stagedFile target(fileName);
    if (freeNames.isSet())
        target.placeUnderFreeName(freeNames);
    if (!target.create()) {
        noteFailure(target, errno);
        logMessage("%s: OpenEXR write error: cannot create the file: %s.\n", self,
                   failureCause.toLocal8Bit().constData());
        return false;
    }
    const hdrValueMapping_t mapping = hdrValueMapping(normalize, minValue, maxValue);
    const bool direct = !transform && !normalize;
    char error[512] = "";
    // Closed (which completes the file) before the staged file is committed or dropped.
    std::unique_ptr<lumetraExrWriter_t, void (*)(lumetraExrWriter_t *)> file(
        lumetraExrCreate(QFile::encodeName(target.temporaryPath()).constData(), width, height, useFloat,
                         withPrimaries ? chromaticities : nullptr, error, sizeof(error)),
        lumetraExrClose);
    if (!file) {
        noteFailure(target, errno);
        logMessage("%s: OpenEXR write error: %s.\n", self, error);
        return false;
    }
    const bool written = forEachStrip(
        width, height, pixels, buffer.get(), 4, mapping, normalize, transform, run,
        [&](int y0, int rows, int64_t count) {
            parallelBlocks(count, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
                for (int64_t i = begin; i < end; ++i) {
                    const float *t = buffer.get() + i * 4;
                    for (int c = 0; c < 3; ++c) {
                        const float v = finalValue(t[c], mapping.afterFactor, direct);
                        if (useFloat)
                            reinterpret_cast<float *>(planes[c].get())[i] = v;
                        else
                            reinterpret_cast<half *>(planes[c].get())[i] = half(v);
                    }
                }
            });
            const void *const strip[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
            if (!lumetraExrWriteRows(file.get(), strip, y0, rows, error, sizeof(error))) {
                // The library's stream fails right after the system call, so errno still tells a
                // write error; any other value is no cause of a write, and the folder's state is asked.
                const int code = errno;
                noteFailure(target, code == ENOSPC || code == EFBIG || code == EDQUOT || code == EIO ? code : 0);
                logMessage("%s: OpenEXR write error: %s.\n", self, error);
                return false;
            }
            return true;
        });
    // The cause was noted in the strip callback. The writer was declared after the staged file and
    // is thus destroyed, and closed, before it.
    if (!written)
        return false;
    // Committing with the writer still open would put an incomplete file under the final name.
    file.reset();
    return committed(target, true);
}

bool imageSaver::saveFloatTiff(const QString &fileName, cmsHTRANSFORM transform, int width, int height,
                               const float *pixels, bool normalize, double minValue, double maxValue,
                               const double *primaries, bool deflate)
{
    const char *self = "imageSaver::saveFloatTiff";
    failureCause.clear();
    if (!sizeAccepted(pixels, width, height))
        return false;
    // Classic TIFF addresses at most 4 GiB.
    if (uint64_t(width) * uint64_t(height) * 12u > 0xF0000000ull) {
        // The limit of 0xF0000000 bytes leaves 256 MiB below 4 GiB for the tags and directory. It
        // allows 335544320 pixels, so 20000 x 16000 passes.
        logMessage("%s: image too large for TIFF: %d x %d\n", self, width, height);
        return false;
    }
    stagedFile target(fileName);
    if (freeNames.isSet())
        target.placeUnderFreeName(freeNames);
    if (!target.create()) {
        noteFailure(target, errno);
        logMessage("%s: Cannot write file %s: %s.\n", self, fileName.toLocal8Bit().constData(),
                   failureCause.toLocal8Bit().constData());
        return false;
    }
    const int stripRows = hdrStripRows(width, height);
    auto buffer = tryAllocate<float>(size_t(width) * size_t(stripRows) * 3);
    if (!buffer) {
        logMessage("%s: Memory allocation failed.\n", self);
        return false;
    }
    TIFF *tiff = TIFFOpen(QFile::encodeName(target.temporaryPath()).constData(), "w");
    if (!tiff) {
        noteFailure(target, errno);
        logMessage("%s: Cannot write file %s.\n", self, fileName.toLocal8Bit().constData());
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Must be the height the strip loop uses, because the strip number below is the first row
    // divided by it.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(stripRows));
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, (QByteArray(softwareName) + " " + LUMETRA_VERSION).constData());
    if (deflate) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor belongs to the codec, so libtiff accepts this tag only after the
        // compression has been set.
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    } else {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    if (hdrPrimariesGiven(primaries)) {
        // The array holds the red, green and blue pairs first and the white point last, while TIFF
        // keeps the white point in a tag of its own.
        float white[2] = {float(primaries[6]), float(primaries[7])};
        float chroma[6];
        for (int i = 0; i < 6; ++i)
            chroma[i] = float(primaries[i]);
        TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
        TIFFSetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, chroma);
    }
    const hdrValueMapping_t mapping = hdrValueMapping(normalize, minValue, maxValue);
    const bool direct = !transform && !normalize;
    bool written = forEachStrip(width, height, pixels, buffer.get(), 3, mapping, normalize, transform, run,
                                [&](int y0, int rows, int64_t count) {
                                    float *b = buffer.get();
                                    if (!direct)
                                        for (int64_t i = 0; i < count * 3; ++i)
                                            b[i] = finalValue(b[i], mapping.afterFactor, false);
                                    // Three floats of four bytes for each pixel; the last strip is
                                    // shorter and passes its true size.
                                    const tmsize_t bytes = tmsize_t(count) * 12;
                                    if (TIFFWriteEncodedStrip(tiff, uint32_t(y0 / stripRows), b, bytes) != bytes) {
                                        noteFailure(target, errno);
                                        logMessage("%s: write failed\n", self);
                                        return false;
                                    }
                                    return true;
                                });
    // TIFFClose() returns nothing, so flushing first is the way to learn that the remaining data
    // or the directory could not be written.
    if (written && !TIFFFlush(tiff)) {
        noteFailure(target, errno);
        written = false;
    }
    // Closed on success and failure alike, and before the commit, so that libtiff no longer holds
    // the file when it gets its final name.
    TIFFClose(tiff);
    return committed(target, written);
}
