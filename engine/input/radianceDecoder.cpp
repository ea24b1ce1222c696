/*
 * Decodes Radiance RGBE images into float RGB. Both public calls open the file anew and run the
 * same header parser, so a caller can size its buffer from probe, and read then checks that size
 * against the file again. The header is taken character by character and the pixel data in larger
 * blocks from the same handle, so parsing must stop exactly after the resolution line. Each
 * scanline is first gathered as four bytes a pixel, then scaled into the output while the extremes
 * are tracked.
 */
#include "engine/input/radianceDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/runContext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{

const char *loadName = "imageLoader::loadRadianceRGBE";

// Reads the header up to the resolution line. Primaries are parsed only when asked for.
bool readHeader(FILE *file, int *width, int *height, double *primaries, bool *hasPrimaries)
{
    char line[256];
    if (readRadianceLine(file, line) < 0)
        return false;
    if (std::strcmp(line, "#?RADIANCE") != 0 && std::strcmp(line, "#?RGBE") != 0)
        return false;
    // Stays false without a FORMAT line, so such a file is refused. With several, the last one
    // decides.
    bool formatOk = false;
    for (;;) {
        const int length = readRadianceLine(file, line);
        if (length < 0)
            return false;
        // An empty line ends the header; the resolution line follows it.
        if (length == 0)
            break;
        // The line is split in place at the first '=': what precedes it becomes the key, the rest
        // the value. Lines without one, such as comments, are skipped.
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char *value = eq + 1;
        if (std::strcmp(line, "FORMAT") == 0) {
            // Compares only up to the first blank or tab, so trailing blanks do no harm. The
            // length test is needed because strncmp over n characters alone would accept a
            // shortened name such as "32-bit".
            const size_t n = std::strcspn(value, " \t");
            formatOk = n == std::strlen("32-bit_rle_rgbe") && std::strncmp(value, "32-bit_rle_rgbe", n) == 0;
        } else if (primaries && std::strcmp(line, "PRIMARIES") == 0) {
            // Parsed into a local array so that a malformed line leaves the caller's values
            // untouched; such a line fails the whole header.
            double p[8];
            if (std::sscanf(value, "%lf %lf %lf %lf %lf %lf %lf %lf", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6],
                            &p[7]) != 8)
                return false;
            std::memcpy(primaries, p, sizeof(p));
            if (hasPrimaries)
                *hasPrimaries = true;
        }
    }
    if (!formatOk)
        return false;
    if (readRadianceLine(file, line) < 0)
        return false;
    // Two characters and the terminator, matching the %2s limit. "-Y 480 +X 640" gives height 480
    // and width 640.
    char axis1[3], axis2[3];
    int first = 0, second = 0;
    if (std::sscanf(line, "%2s %d %2s %d", axis1, &first, axis2, &second) != 4)
        return false;
    // The axis texts are not examined: rows are always taken top to bottom.
    *height = first;
    *width = second;
    return true;
}

// Blockwise reader over the pixel data.
struct blockReader {
    // Borrowed: the caller keeps the file open and closes it.
    FILE *file;
    std::vector<uint8_t> buffer;
    // Equal values mean the block is used up, so the first read starts with a fill.
    size_t position = 0, filled = 0;

    // A short block is fine, as filled records what really arrived. False means that nothing more
    // could be read.
    bool fill()
    {
        filled = std::fread(buffer.data(), 1, buffer.size(), file);
        position = 0;
        return filled > 0;
    }
    // Copies across block borders: for 4 bytes with 1 left in the block it takes that one, refills
    // and takes 3 more. On false, dest may be partly written.
    bool read(uint8_t *dest, size_t n)
    {
        while (n > 0) {
            if (position == filled && !fill())
                return false;
            const size_t take = std::min(n, filled - position);
            std::memcpy(dest, buffer.data() + position, take);
            position += take;
            dest += take;
            n -= take;
        }
        return true;
    }
    bool byte(uint8_t &b)
    {
        if (position == filled && !fill())
            return false;
        b = buffer[position++];
        return true;
    }
};

} // namespace

// A last line without a line feed counts as end of file: its characters are dropped and -1 is
// returned.
int readRadianceLine(FILE *file, char *buffer)
{
    int length = 0;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF)
            return -1;
        if (c == '\n')
            break;
        // Leaves the 256th byte for the terminator. A carriage return counts towards the limit,
        // because it is removed only afterwards.
        if (length >= 255)
            return -1;
        buffer[length++] = char(c);
    }
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    buffer[length] = 0;
    return length;
}

// Width and height are written only on success, whereas primaries and hasPrimaries may already be
// set when a later header line fails.
bool radianceDecoder::probe(const QString &path, int *width, int *height, double *primaries, bool *hasPrimaries)
{
    if (hasPrimaries)
        *hasPrimaries = false;
    ownedFile_t file(openFileW(path, "rb"));
    if (!file)
        return false;
    // Stands in when the caller wants no values, so that a PRIMARIES line is still checked and
    // still reported through hasPrimaries.
    double localPrimaries[8];
    int w = 0, h = 0;
    if (!readHeader(file.get(), &w, &h, primaries ? primaries : localPrimaries, hasPrimaries))
        return false;
    if (w <= 0 || h <= 0)
        return false;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

// The extremes are written only when all rows were decoded; on false the output may hold some
// finished rows.
bool radianceDecoder::read(const QString &path, int width, int height, float *out, float *minimum, float *maximum,
                           const runContext_t *context)
{
    if (!out || !minimum || !maximum)
        return false;
    ownedFile_t file(openFileW(path, "rb"));
    if (!file)
        return false;
    int fileWidth = 0, fileHeight = 0;
    if (!readHeader(file.get(), &fileWidth, &fileHeight, nullptr, nullptr))
        return false;
    if (fileWidth != width || fileHeight != height || width <= 0 || height <= 0) {
        logMessage("%s: the file is %d x %d pixels, %d x %d were expected\n", loadName, fileWidth, fileHeight, width,
                   height);
        return false;
    }
    blockReader reader{file.get(), {}, 0, 0};
    std::vector<uint8_t> scanline;
    try {
        reader.buffer.resize(16384);
    } catch (const std::bad_alloc &) {
        logMessage("%s: failed to allocate memory for the read buffer\n", loadName);
        return false;
    }
    try {
        scanline.resize(size_t(width) * 4);
    } catch (const std::bad_alloc &) {
        logMessage("%s: failed to allocate memory for a scanline of %d pixels\n", loadName, width);
        return false;
    }

    // One factor per exponent byte, which saves a power for each pixel. The exponent is stored
    // with 128 added and the colour bytes count in 1/256, hence 136. For exponent 129 the factor
    // is 1/128, so a colour byte of 128 becomes 1.0.
    float scale[256];
    for (int e = 0; e < 256; ++e)
        scale[e] = float(std::ldexp(1.0, e - 136));
    float lo = 9e9f, hi = 0;
    const size_t w = size_t(width);

    for (int row = 0; row < height; ++row) {
        // A stopped run leaves the image part-way: the caller drops it.
        if (runCancelled(context))
            return false;
        if (context && row > 0)
            context->advance(1);
        uint8_t head[4];
        if (!reader.read(head, 4))
            return false;
        // Two bytes of 2 mark a run-length scanline; the next two repeat the width, high byte
        // first, so 7 and 128 stand for 1920. Other values are the first pixel of a flat scanline.
        if (head[0] == 2 && head[1] == 2) {
            if (size_t(head[2] << 8 | head[3]) != w)
                return false;
            // A run-length scanline stores all red bytes, then all green, blue and exponent bytes.
            // They are spread out here at a step of four, so both scanline kinds end up in the
            // same layout.
            for (int component = 0; component < 4; ++component) {
                size_t x = 0;
                while (x < w) {
                    uint8_t count;
                    // A count of 0 would move x nowhere, so it is treated as damaged data.
                    if (!reader.byte(count) || count == 0)
                        return false;
                    // Above 128 the count is a run: 131 means the next byte three times. Up to 128
                    // it is the number of literal bytes that follow.
                    if (count > 128) {
                        const size_t run = count - 128u;
                        uint8_t value;
                        // Keeps the run within this component's scanline and so within the buffer.
                        // As x is below w here, the subtraction cannot wrap.
                        if (run > w - x || !reader.byte(value))
                            return false;
                        for (size_t i = 0; i < run; ++i)
                            scanline[(x + i) * 4 + size_t(component)] = value;
                        x += run;
                    } else {
                        if (count > w - x)
                            return false;
                        for (size_t i = 0; i < count; ++i)
                            if (!reader.byte(scanline[(x + i) * 4 + size_t(component)]))
                                return false;
                        x += count;
                    }
                }
            }
        } else {
            // The four bytes already taken are pixel 0, so only w - 1 pixels remain to be read,
            // none for a width of 1.
            std::memcpy(scanline.data(), head, 4);
            if (w > 1 && !reader.read(scanline.data() + 4, (w - 1) * 4))
                return false;
        }
        // The offset is computed in size_t because row * width * 3 can exceed an int for large
        // images.
        float *o = out + size_t(row) * w * 3;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t *p = scanline.data() + x * 4;
            const float s = scale[p[3]];
            for (int c = 0; c < 3; ++c) {
                const float v = float(p[c]) * s;
                *o++ = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    // The scanlines before the last were counted as the next one began.
    if (context)
        context->advance(1);
    *minimum = lo;
    *maximum = hi;
    return true;
}
