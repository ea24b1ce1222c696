#include "engine/input/tiffDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/runContext.h"
#include "engine/input/exifParser.h"

#include <QFile>
#include <QtEndian>
#include <QtGlobal>

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{

const int lzwClear = 256;
const int lzwEoi = 257;
const int lzwFirstFree = 258;
const int lzwMaxBits = 12;
const int lzwTableSize = 5119; // 4096 codes and 1023 spare entries

// A code's string is always an earlier stretch of the strip's own output: the previous code's
// string followed by the byte after it. So an entry keeps where that stretch starts and how long
// it is, and decoding copies it instead of walking prefix links byte by byte.
struct lzwEntry_t {
    uint32_t offset; // start of the string in the strip's output
    uint16_t length; // 0 for an unused entry
};

} // namespace

struct lzwState_t {
    int bits = 9;
    uint32_t accumulator = 0;
    int accumulated = 0;
    uint32_t mask = 511;
    uint64_t bitsLeft = 0;
    int32_t previous = -1;
    int32_t freeEntry = lzwFirstFree;
    int32_t widthChange = 510;
    lzwEntry_t *table = nullptr;
};

bool lzwInitState(lzwState_t **state)
{
    if (!*state) {
        *state = new (std::nothrow) lzwState_t;
        if (!*state) {
            std::printf("No space for LZW state block.\n");
            return false;
        }
    }
    if (!(*state)->table) {
        (*state)->table = static_cast<lzwEntry_t *>(std::calloc(lzwTableSize, sizeof(lzwEntry_t)));
        if (!(*state)->table) {
            std::printf("No space for LZW code table.\n");
            return false;
        }
    }
    return true;
}

void lzwFreeState(lzwState_t *state)
{
    if (!state)
        return;
    std::free(state->table);
    delete state;
}

namespace
{

// Only entries below the free entry were ever filled; resetting their length is enough, because
// an entry of length 0 is never walked.
void lzwClearTable(lzwState_t *s, bool oldStyle)
{
    const int32_t used = std::min(s->freeEntry, int32_t(lzwTableSize));
    for (int32_t i = lzwFirstFree; i < used; ++i)
        s->table[i].length = 0;
    s->bits = 9;
    s->mask = 511;
    s->freeEntry = lzwFirstFree;
    s->widthChange = oldStyle ? 511 : 510;
}

template <bool OldStyle>
bool lzwDecodeImpl(lzwState_t *s, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination, uint64_t wanted)
{
    lzwClearTable(s, OldStyle);
    // The state lives in locals while decoding: stores through the byte pointer of the output
    // would otherwise force every field to be reloaded from memory.
    int bits = 9;
    uint32_t mask = 511;
    const uint64_t totalBits = sourceBytes * 8;
    uint64_t bitPosition = 0;
    int32_t previous = -1;
    int32_t freeEntry = lzwFirstFree;
    int32_t widthChange = OldStyle ? 511 : 510;
    lzwEntry_t *const table = s->table;

    uint8_t *op = destination;
    uint64_t left = wanted;
    uint64_t previousStart = 0; // where the previous code's string begins in the output

    // Takes the next code; -1 when the strip's bits are used up. A code of at most 12 bits at any
    // bit offset lies within four bytes, so one load serves it; only the last bytes of the strip
    // are gathered one by one, and nothing past the strip's end is read.
    auto nextCode = [&]() -> int {
        const uint64_t byte = bitPosition >> 3;
        const unsigned shift = unsigned(bitPosition & 7);
        if (bitPosition + 32 <= totalBits) {
            // Four whole bytes are left from here: the code needs nothing else.
            bitPosition += uint64_t(bits);
            if (OldStyle)
                return int((qFromLittleEndian<quint32>(source + byte) >> shift) & mask);
            return int((qFromBigEndian<quint32>(source + byte) << shift) >> (32 - bits));
        }
        if (totalBits - bitPosition < uint64_t(bits)) {
            std::printf("LZWDecode: Strip not terminated with EOI code.\n");
            return -1;
        }
        bitPosition += uint64_t(bits);
        uint32_t word = 0;
        for (uint64_t i = 0; i < 4 && byte + i < sourceBytes; ++i)
            word |= OldStyle ? uint32_t(source[byte + i]) << (8 * i) : uint32_t(source[byte + i]) << (24 - 8 * i);
        if (OldStyle)
            return int((word >> shift) & mask);
        return int((word << shift) >> (32 - bits));
    };
    auto clearTable = [&] {
        s->freeEntry = freeEntry;
        lzwClearTable(s, OldStyle);
        bits = 9;
        mask = 511;
        freeEntry = lzwFirstFree;
        widthChange = OldStyle ? 511 : 510;
    };

    // The previous code's string length is kept here rather than read back from its entry.
    uint32_t previousLength = 0;
    bool ok = true;
    while (left > 0) {
        int code = nextCode();
        if (unsigned(code - lzwClear) < 2u) {
            if (code == lzwEoi)
                break;
            clearTable();
            code = nextCode();
            if (code < 0 || code == lzwEoi)
                break;
            if (code >= 256) {
                std::printf("LZWDecode: Corrupted LZW table\n");
                ok = false;
                break;
            }
            previousStart = uint64_t(op - destination);
            *op++ = uint8_t(code);
            --left;
            previous = code;
            previousLength = 1;
            continue;
        }
        if (code < 0)
            break;
        // A code is at most 12 bits, so only the free entry and a missing previous entry (no
        // Clear at the start) can leave the table.
        if (freeEntry >= lzwTableSize || previous < 0) {
            std::printf("Corrupted LZW table\n");
            ok = false;
            break;
        }
        // The new entry is the previous string plus the first byte of this code's string, which
        // is the byte right after the previous string in the output.
        lzwEntry_t &fresh = table[freeEntry];
        fresh.offset = uint32_t(previousStart);
        fresh.length = uint16_t(previousLength + 1);
        if (++freeEntry > widthChange) {
            if (++bits > lzwMaxBits)
                bits = lzwMaxBits;
            mask = (1u << bits) - 1;
            widthChange = OldStyle ? int32_t(mask) : int32_t(mask) - 1;
        }
        previous = code;
        previousStart = uint64_t(op - destination);

        if (code < 256) {
            *op++ = uint8_t(code);
            --left;
            previousLength = 1;
            continue;
        }
        const uint32_t length = table[code].length;
        if (length == 0) {
            std::printf(OldStyle ? "Wrong length of decoded string: data probably corrupted\n"
                                 : "Wrong length of decoded string\n");
            ok = false;
            break;
        }
        previousLength = length;
        const uint8_t *from = destination + table[code].offset;
        // Only the first bytes that fit are written when the string runs past the strip's end.
        const uint64_t n = length > left ? left : length;
        if (n <= 16 && left >= 16 && from + n <= op) {
            // Short strings (most of them): two 8-byte moves; the bytes beyond n are rewritten
            // by the strings that follow, and both ranges stay inside the strip.
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + 8, 8);
            std::memcpy(op, &a, 8);
            std::memcpy(op + 8, &b, 8);
        } else if (from + n <= op) {
            std::memcpy(op, from, n);
        } else {
            // The string that ends with its own first byte overlaps its output: copy forward.
            for (uint64_t i = 0; i < n; ++i)
                op[i] = from[i];
        }
        op += n;
        left -= n;
        if (length > n)
            break;
    }
    // Kept in the state so that the next strip clears only the entries this one filled.
    s->freeEntry = freeEntry;
    s->bits = bits;
    s->mask = mask;
    s->previous = previous;
    if (!ok)
        return false;
    if (left > 0) {
        std::printf("Not enough data at (short %llu bytes)\n", (unsigned long long)left);
        return false;
    }
    return true;
}

} // namespace

bool lzwDecodeStrip(lzwState_t *state, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination,
                    uint64_t wanted)
{
    return lzwDecodeImpl<false>(state, source, sourceBytes, destination, wanted);
}

bool lzwDecodeStripOldStyle(lzwState_t *state, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination,
                            uint64_t wanted)
{
    return lzwDecodeImpl<true>(state, source, sourceBytes, destination, wanted);
}

namespace
{

bool lzwDecodeWithState(lzwState_t *state, const uint8_t *source, uint64_t sourceBytes, uint8_t *destination,
                        uint64_t wanted)
{
    if (sourceBytes >= 2 && source[0] == 0 && (source[1] & 1)) {
        std::printf("Old-style LZW codes, convert file\n");
        return lzwDecodeStripOldStyle(state, source, sourceBytes, destination, wanted);
    }
    return lzwDecodeStrip(state, source, sourceBytes, destination, wanted);
}

} // namespace

bool lzwDecode(const uint8_t *source, uint64_t sourceBytes, uint8_t *destination, uint64_t wanted)
{
    lzwState_t *state = nullptr;
    const bool ok = lzwInitState(&state) && lzwDecodeWithState(state, source, sourceBytes, destination, wanted);
    lzwFreeState(state);
    return ok;
}

bool packBitsDecode(const uint8_t *source, uint64_t sourceBytes, uint8_t *destination, uint64_t wanted)
{
    uint64_t in = 0, out = 0;
    while (in < sourceBytes) {
        const int n = source[in++];
        if (n == 128)
            continue;
        if (n < 128) {
            const uint64_t run = uint64_t(n) + 1;
            if (run > sourceBytes - in || run > wanted - out)
                return false;
            std::memcpy(destination + out, source + in, run);
            in += run;
            out += run;
        } else {
            const uint64_t run = uint64_t(257 - n);
            if (in >= sourceBytes || run > wanted - out)
                return false;
            std::memset(destination + out, source[in++], run);
            out += run;
        }
    }
    return out == wanted;
}

namespace
{

void applyHorizontalPredictor(uint8_t *row, uint64_t rowBytes, uint32_t bytesPerSample, uint32_t samples,
                              bool bigEndian)
{
    const uint64_t stride = uint64_t(samples) * bytesPerSample;
    if (bytesPerSample == 1) {
        for (uint64_t i = stride; i < rowBytes; ++i)
            row[i] = uint8_t(row[i] + row[i - stride]);
    } else if (bytesPerSample == 2) {
        for (uint64_t i = stride; i + 1 < rowBytes; i += 2) {
            uint8_t *p = row + i, *q = row + i - stride;
            if (bigEndian) {
                const uint16_t v = uint16_t((p[0] << 8 | p[1]) + (q[0] << 8 | q[1]));
                p[0] = uint8_t(v >> 8);
                p[1] = uint8_t(v);
            } else {
                const uint16_t v = uint16_t((p[1] << 8 | p[0]) + (q[1] << 8 | q[0]));
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
        }
    } else {
        for (uint64_t i = stride; i + 3 < rowBytes; i += 4) {
            uint8_t *p = row + i, *q = row + i - stride;
            if (bigEndian) {
                const uint32_t a = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                const uint32_t b = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
                const uint32_t v = a + b;
                p[0] = uint8_t(v >> 24);
                p[1] = uint8_t(v >> 16);
                p[2] = uint8_t(v >> 8);
                p[3] = uint8_t(v);
            } else {
                uint32_t a, b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, q, 4);
                const uint32_t v = a + b;
                std::memcpy(p, &v, 4);
            }
        }
    }
}

// temp holds at least rowBytes bytes.
void applyFloatPredictor(uint8_t *row, uint64_t rowBytes, uint32_t samples, std::vector<uint8_t> &temp)
{
    for (uint64_t i = samples; i < rowBytes; ++i)
        row[i] = uint8_t(row[i] + row[i - samples]);
    const uint64_t planeBytes = rowBytes / 4;
    for (uint64_t i = 0; i < planeBytes; ++i) {
        temp[i * 4 + 0] = row[3 * planeBytes + i];
        temp[i * 4 + 1] = row[2 * planeBytes + i];
        temp[i * 4 + 2] = row[1 * planeBytes + i];
        temp[i * 4 + 3] = row[i];
    }
    std::memcpy(row, temp.data(), planeBytes * 4);
}

inline float readFloat(const uint8_t *p, bool bigEndian)
{
    uint32_t bits = bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline bool nonFinite(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

} // namespace

bool tiffDecoder::probe(const QString &path, int *width, int *height, int *bitsPerSample)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (bitsPerSample)
        *bitsPerSample = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
        return false;
    const qint64 size = file.size();
    uchar *map = file.map(0, size);
    if (!map)
        return false;
    exifInfo_t info{};
    parseTiffHeader(map, uint64_t(size), &info, true);
    file.unmap(map);
    const bool ok = info.width >= 1 && info.width <= 2147483647 && info.height >= 1 && info.height <= 2147483647 &&
                    (info.bitsPerSample == 8 || info.bitsPerSample == 16 || info.bitsPerSample == 32);
    if (ok) {
        if (width)
            *width = int(info.width);
        if (height)
            *height = int(info.height);
        if (bitsPerSample)
            *bitsPerSample = int(info.bitsPerSample);
    }
    return ok;
}

bool tiffDecoder::read(const QString &path, uint16_t *out16, float *outFloat, float *outMinimum, float *outMaximum,
                       exifInfo_t *info, int requestedWidth, int requestedHeight, bool singleChannel,
                       const runContext_t *context)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
        return false;
    const qint64 size = file.size();
    uchar *map = file.map(0, size);
    if (!map) {
        logMessage("%s: mapping failed\n", "imageLoader::loadTIFF");
        return false;
    }
    const bool ok = decodeMemory(map, uint64_t(size), out16, outFloat, outMinimum, outMaximum, info, requestedWidth,
                                 requestedHeight, singleChannel, context);
    file.unmap(map);
    return ok;
}

bool tiffDecoder::decodeMemory(const uint8_t *data, uint64_t size, uint16_t *out16, float *outFloat, float *outMinimum,
                               float *outMaximum, exifInfo_t *info, int requestedWidth, int requestedHeight,
                               bool singleChannel, const runContext_t *context)
{
    if (!info || size < 8)
        return false;
    parseTiffHeader(data, size, info, true);

    // Validation: every rule that fails refuses the file before anything is allocated.
    if (info->width < 1 || info->width > 2147483647 || info->height < 1 || info->height > 2147483647)
        return false;
    if (requestedWidth < 0 || requestedHeight < 0)
        return false;
    const uint64_t width = info->width, height = info->height;
    const uint64_t outWidth =
        requestedWidth == 0 || uint64_t(requestedWidth) > width ? width : uint64_t(requestedWidth);
    const uint64_t outHeight =
        requestedHeight == 0 || uint64_t(requestedHeight) > height ? height : uint64_t(requestedHeight);
    if (info->rowsPerStrip == 0)
        info->rowsPerStrip = uint32_t(height);
    // Without the tag a TIFF holds one sample per pixel (grey), as the format defines.
    if (info->samplesPerPixel == 0)
        info->samplesPerPixel = 1;

    const uint32_t bits = info->bitsPerSample, samples = info->samplesPerPixel;
    if (bits != 8 && bits != 16 && bits != 32)
        return false;
    if (samples != 1 && samples != 3 && samples != 4)
        return false;
    if (bits == 32 ? !(outFloat && outMinimum && outMaximum) : !out16)
        return false;
    const uint32_t compression = info->compression;
    if (compression != 1 && compression != 5 && compression != 8 && compression != 32946 && compression != 32773)
        return false;
    const uint32_t predictor = info->predictor;
    if (predictor > 3 || (predictor == 3 && bits != 32))
        return false;
    const uint64_t rowsPerStrip = info->rowsPerStrip;
    const uint64_t stripCount = (height - 1) / rowsPerStrip + 1;
    if (info->stripOffsets.empty() || info->stripByteCounts.empty() ||
        info->stripOffsetCount != info->stripByteCountCount || info->stripOffsetCount != stripCount)
        return false;
    const uint32_t bytesPerSample = bits / 8;
    const uint64_t pixelBytes = uint64_t(bytesPerSample) * samples;
    const uint64_t rowBytes = pixelBytes * width;
    const uint64_t bufferRows = std::min<uint64_t>(height, rowsPerStrip);
    if (rowBytes > 2147483647 / bufferRows)
        return false;
    for (uint64_t k = 0; k < stripCount; ++k) {
        const uint64_t offset = info->stripOffsets[k], count = info->stripByteCounts[k];
        if (offset > size || count < 1 || count > size - offset || count > 2147483647)
            return false;
        const uint64_t rows = std::min(rowsPerStrip, height - k * rowsPerStrip);
        if (compression == 1 && count < rowBytes * rows)
            return false;
    }

    const bool inPlace = compression == 1 && (predictor == 0 || predictor == 1);
    // Left uninitialised: every decoder fills a strip's expected bytes completely or fails, and
    // only those bytes are read (a single-strip image would otherwise zero its whole size first).
    std::unique_ptr<uint8_t[]> strip;
    std::vector<uint8_t> temp;
    if (!inPlace) {
        strip.reset(new (std::nothrow) uint8_t[bufferRows * rowBytes]);
        if (!strip) {
            logMessage("%s: failed to allocate memory\n", "imageLoader::loadTIFF");
            return false;
        }
    }
    // The floating-point predictor reorders each row's bytes through a row of scratch.
    if (predictor == 3) {
        try {
            temp.resize(rowBytes);
        } catch (const std::bad_alloc &) {
            logMessage("%s: failed to allocate memory\n", "imageLoader::loadTIFF");
            return false;
        }
    }

    // One LZW state serves all strips of the call; every strip starts from a cleared table.
    struct stateOwner {
        lzwState_t *state = nullptr;
        ~stateOwner() { lzwFreeState(state); }
    } lzw;
    if (compression == 5 && !lzwInitState(&lzw.state))
        return false;

    const bool bigEndian = info->bigEndian;
    const bool floatBigEndian = bigEndian && predictor != 3;
    const uint64_t outChannels = singleChannel ? 1 : 3;
    float minimum = 3.4028235e38f, maximum = -3.4028235e38f;

    for (uint64_t k = 0; k < stripCount; ++k) {
        // A stopped run leaves the image part-way: the caller drops it.
        if (runCancelled(context))
            return false;
        if (context && k > 0)
            context->advance(int64_t(rowsPerStrip));
        const uint8_t *source = data + info->stripOffsets[k];
        const uint64_t count = info->stripByteCounts[k];
        const uint64_t firstRow = k * rowsPerStrip;
        const uint64_t rows = std::min(rowsPerStrip, height - firstRow);
        const uint64_t expected = rows * rowBytes;
        const uint8_t *pixels = source;

        if (compression == 1) {
            if (!inPlace) {
                std::memcpy(strip.get(), source, expected);
                pixels = strip.get();
            }
        } else if (compression == 5) {
            if (!lzwDecodeWithState(lzw.state, source, count, strip.get(), expected))
                return false;
            pixels = strip.get();
        } else if (compression == 8 || compression == 32946) {
            uLongf destLength = uLongf(expected);
            if (uncompress(strip.get(), &destLength, source, uLong(count)) != Z_OK || destLength != expected)
                return false;
            pixels = strip.get();
        } else {
            if (!packBitsDecode(source, count, strip.get(), expected))
                return false;
            pixels = strip.get();
        }

        // Strips below the requested region are still decoded: a broken one fails the call. Their
        // rows are not stored, so the predictor, which cannot fail, is left out for them.
        if (firstRow >= outHeight)
            continue;
        const uint64_t storeRows = std::min(rows, outHeight - firstRow);

        // 16-bit RGB(A) with the horizontal predictor, the usual photo TIFF: the running sums go
        // straight into the output, one pass instead of undoing the predictor in the strip first.
        // Each channel is its own sum modulo 2^16, so a fourth sample plays no part in the first three.
        if (predictor == 2 && bits == 16 && samples >= 3 && !singleChannel) {
            for (uint64_t r = 0; r < storeRows; ++r) {
                const uint8_t *p = pixels + r * rowBytes;
                uint16_t *o = out16 + (firstRow + r) * outWidth * 3;
                uint16_t red = 0, green = 0, blue = 0;
                for (uint64_t x = 0; x < outWidth; ++x, p += pixelBytes, o += 3) {
                    if (bigEndian) {
                        red = uint16_t(red + qFromBigEndian<quint16>(p));
                        green = uint16_t(green + qFromBigEndian<quint16>(p + 2));
                        blue = uint16_t(blue + qFromBigEndian<quint16>(p + 4));
                    } else {
                        red = uint16_t(red + qFromLittleEndian<quint16>(p));
                        green = uint16_t(green + qFromLittleEndian<quint16>(p + 2));
                        blue = uint16_t(blue + qFromLittleEndian<quint16>(p + 4));
                    }
                    o[0] = red;
                    o[1] = green;
                    o[2] = blue;
                }
            }
            continue;
        }

        if (predictor == 2 || predictor == 3) {
            for (uint64_t r = 0; r < storeRows; ++r) {
                uint8_t *row = strip.get() + r * rowBytes;
                if (predictor == 2)
                    applyHorizontalPredictor(row, rowBytes, bytesPerSample, samples, bigEndian);
                else
                    applyFloatPredictor(row, rowBytes, samples, temp);
            }
        }

        for (uint64_t r = 0; r < storeRows; ++r) {
            const uint8_t *p = pixels + r * rowBytes;
            const uint64_t outIndex = (firstRow + r) * outWidth * outChannels;
            if (bits == 32) {
                float *o = outFloat + outIndex;
                for (uint64_t x = 0; x < outWidth; ++x, p += pixelBytes) {
                    const float red = readFloat(p, floatBigEndian);
                    const float green = samples == 1 ? red : readFloat(p + 4, floatBigEndian);
                    const float blue = samples == 1 ? red : readFloat(p + 8, floatBigEndian);
                    if (nonFinite(red) || (!singleChannel && (nonFinite(green) || nonFinite(blue)))) {
                        logMessage("%s: Nonfinite TIFF sample.\n", "imageLoader::loadTIFF");
                        return false;
                    }
                    if (singleChannel) {
                        *o++ = red;
                        minimum = std::min(minimum, red);
                        maximum = std::max(maximum, red);
                    } else {
                        *o++ = red;
                        *o++ = green;
                        *o++ = blue;
                        minimum = std::min({minimum, red, green, blue});
                        maximum = std::max({maximum, red, green, blue});
                    }
                }
            } else {
                uint16_t *o = out16 + outIndex;
                if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && bits == 16 && samples == 3 && !singleChannel && !bigEndian) {
                    std::memcpy(o, p, outWidth * 6); // little-endian samples on a little-endian host
                    continue;
                }
                if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && bits == 16 && samples >= 3 && !singleChannel && !bigEndian) {
                    for (uint64_t x = 0; x < outWidth; ++x, p += pixelBytes, o += 3)
                        std::memcpy(o, p, 6); // little-endian samples on a little-endian host
                    continue;
                }
                for (uint64_t x = 0; x < outWidth; ++x, p += pixelBytes) {
                    uint16_t v[3];
                    const uint32_t used = samples == 1 ? 1 : 3;
                    for (uint32_t c = 0; c < used; ++c) {
                        const uint8_t *s = p + c * bytesPerSample;
                        v[c] = bits == 8   ? uint16_t(s[0] * 257)
                               : bigEndian ? uint16_t(s[0] << 8 | s[1])
                                           : uint16_t(s[1] << 8 | s[0]);
                    }
                    if (used == 1)
                        v[1] = v[2] = v[0];
                    *o++ = v[0];
                    if (!singleChannel) {
                        *o++ = v[1];
                        *o++ = v[2];
                    }
                }
            }
        }
    }
    // The strips before the last were counted as the next one began.
    if (context)
        context->advance(int64_t(height - (stripCount - 1) * rowsPerStrip));
    if (bits == 32) {
        *outMinimum = minimum;
        *outMaximum = maximum;
    }
    return true;
}
