/*
 * Reads the tags of a TIFF or BigTIFF header held in memory into an exifInfo_t. parseTiffHeader
 * settles the byte order and format, then parseExifDirectory sets the limits of one walk and
 * starts the recursive readDirectory. bigEndian and bigTiff must be set in the record before a
 * directory is read, because the number readers and the entry layout depend on them. An entry with
 * a bad type, count or offset is logged and skipped, so values read earlier stay. Values that
 * combine several tags are worked out after the walk, when the order of the tags no longer
 * matters.
 */
#include "engine/input/exifParser.h"

#include "engine/core/debugLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>

// Assigning a value-initialised record zeroes the plain fields and empties the strip arrays
// through their own assignment; a memset would corrupt the vectors.
void exifInfoRelease(exifInfo_t &info)
{
    info = exifInfo_t{};
}

namespace
{

// Builds the number byte by byte, so p needs no alignment and the host's byte order plays no part:
// bytes 01 02 give 0x0102 for "MM" data and 0x0201 otherwise. The caller must make sure that the
// bytes lie inside the block.
uint16_t get16(const exifInfo_t *info, const uint8_t *p)
{
    return info->bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t get32(const exifInfo_t *info, const uint8_t *p)
{
    // Each byte is widened to uint32_t before a large shift; as a plain int, a byte of 0x80 or
    // more shifted by 24 would not fit.
    return info->bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                           : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint64_t get64(const exifInfo_t *info, const uint8_t *p)
{
    // a is the half stored first: the high one in big-endian data, the low one in little-endian
    // data.
    const uint64_t a = get32(info, p), b = get32(info, p + 4);
    return info->bigEndian ? (a << 32 | b) : (b << 32 | a);
}

// Copies a text value: at most maxChars characters and at most size bytes, stopping at a NUL.
// An empty value leaves a text read earlier alone: phones store some tags twice, the later copy blank.
void copyText(char *dest, size_t maxChars, const uint8_t *src, uint64_t size)
{
    if (size == 0 || src[0] == 0)
        return;
    size_t n = 0;
    while (n < maxChars && n < size && src[n] != 0) {
        dest[n] = char(src[n]);
        ++n;
    }
    // n can equal maxChars here, so dest needs maxChars + 1 bytes: 31 goes with a char[32], 39
    // with a char[40].
    dest[n] = 0;
}

// Reads a strip array (StripOffsets or StripByteCounts); false when the allocation failed.
bool readStripArray(const exifInfo_t *info, const uint8_t *value, uint32_t type, uint64_t count,
                    std::vector<uint64_t> &array, uint32_t &arrayCount)
{
    // Emptying both first makes a repeated tag replace the earlier strips, and leaves a count of 0
    // if the allocation fails.
    array.clear();
    arrayCount = 0;
    try {
        array.resize(size_t(count));
    } catch (const std::exception &) { // bad_alloc or length_error: a count no file can hold
        return false;
    }
    const uint32_t size = exifTypeSize(type);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *p = value + i * size;
        // The caller admits types 3, 4, 16 and 18, so size is 2, 4 or 8, and shorter values are
        // widened to 64 bits.
        array[i] = size == 2 ? get16(info, p) : size == 4 ? get32(info, p) : get64(info, p);
    }
    arrayCount = uint32_t(count);
    return true;
}

// Turns anything outside 1 to 2147483647 into 0, the record's mark for an unknown ISO, so the
// narrowing cast cannot wrap.
int32_t isoFromValue(int64_t v)
{
    return v >= 1 && v <= 2147483647 ? int32_t(v) : 0;
}

} // namespace

// Bytes per component, indexed by the TIFF type code. 0 marks a code that is not handled, and
// readDirectory skips such an entry before any value is read.
uint32_t exifTypeSize(uint32_t type)
{
    static const uint8_t sizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 0, 0, 0, 8, 8, 8};
    return type < 19 ? sizes[type] : 0;
}

// Signed types are cast to their own width first so that the sign survives: byte 0xFF is 255 as
// type 1 but -1 as type 6. Text, rational and floating-point types are logged and give 0.
int64_t exifGetInteger(const exifInfo_t *info, const uint8_t *value, uint32_t type)
{
    switch (type) {
    case 1:
        return value[0];
    case 3:
        return get16(info, value);
    case 4:
        return get32(info, value);
    case 6:
        return int8_t(value[0]);
    case 8:
        return int16_t(get16(info, value));
    case 9:
        return int32_t(get32(info, value));
    case 16:
    case 17:
    case 18:
        return int64_t(get64(info, value));
    default:
        logMessage("EXIF: Illegal format code %d in Exif header\n", int(type));
        return 0;
    }
}

// Integer types go through exifGetInteger and are converted. For rationals the raw parts are also
// handed out through the optional pointers, which other types leave untouched.
double exifGetReal(const exifInfo_t *info, const uint8_t *value, uint32_t type, uint32_t *numerator,
                   uint32_t *denominator)
{
    switch (type) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
        return double(exifGetInteger(info, value, type));
    case 5:
    case 10: {
        const uint32_t num = get32(info, value), den = get32(info, value + 4);
        if (numerator)
            *numerator = num;
        if (denominator)
            *denominator = den;
        // The parts have already been stored at this point, so a zero denominator gives the value
        // 0 while the caller still sees the stored fraction.
        if (den == 0)
            return 0;
        // Type 10 is signed: the stored bits 0xFFFFFFFF over 2 mean -0.5, not about 2.1 billion.
        return type == 5 ? double(num) / double(den) : double(int32_t(num)) / double(int32_t(den));
    }
    case 11: {
        const uint32_t bits = get32(info, value);
        float f;
        // get32 has put the bits in host order; memcpy then reinterprets them as a float without
        // breaking the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        const uint64_t bits = get64(info, value);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default:
        logMessage("EXIF: Illegal format code %d in Exif header\n", int(type));
        return 0;
    }
}

namespace
{
// What one walk through a header's directories has read. Each directory is read once, and all
// of them together hold no more entries than the block has room for: directories that point back
// at themselves or at each other, however often, cost no more than one read of the block.
struct directoryWalk_t {
    // Offsets of the directories entered so far, counted from the start of the block.
    std::set<uint64_t> read;
    // Entries that may still be read, shared by the nested directories of the walk.
    uint64_t entriesLeft = 0;
};

// Checks that the directory fits the block, charges its entries to the walk, then stores the known
// tags in info. Sub-directories are read at once, in the middle of the loop, so for fields where
// the first value wins, the order of the entries decides. Nesting levels 0 to 4 are accepted.
void readDirectory(uint64_t directory, const uint8_t *base, uint64_t length, int nesting, exifInfo_t *info,
                   directoryWalk_t &walk)
{
    if (nesting > 4) {
        logMessage("Maximum Exif directory nesting exceeded (corrupt Exif header)\n");
        return;
    }
    const bool big = info->bigTiff;
    const uint64_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, fieldSize = big ? 8 : 4;
    // Comparing by subtraction avoids the overflow that directory + countSize could have with a
    // 64-bit offset.
    if (directory > length || length - directory < countSize)
        return;
    const uint8_t *dir = base + directory;
    const uint64_t entries = big ? get64(info, dir) : get16(info, dir);
    const uint64_t room = length - directory - countSize;
    // Dividing the room avoids overflow from a huge BigTIFF count. With length 100 and a classic
    // directory at 8, room is 90, so at most 7 entries of 12 bytes pass.
    if (entries > room / entrySize) {
        logMessage("EXIF: Illegally sized Exif subdirectory (%d entries)\n", int(entries));
        return;
    }
    if (!walk.read.insert(directory).second) {
        logMessage("EXIF: Exif directory at %llu linked twice (corrupt Exif header)\n",
                   static_cast<unsigned long long>(directory));
        return;
    }
    // Catches directories at different offsets that share bytes. A classic block of 1200 bytes
    // allows 100 entries: after one directory of 60, another of 60 exceeds the 40 left and is
    // refused.
    if (entries > walk.entriesLeft) {
        logMessage("EXIF: Exif directories overlap (corrupt Exif header)\n");
        return;
    }
    walk.entriesLeft -= entries;

    for (uint64_t e = 0; e < entries; ++e) {
        const uint8_t *entry = dir + countSize + e * entrySize;
        const uint32_t tag = get16(info, entry);
        const uint32_t type = get16(info, entry + 2);
        const uint32_t typeSize = exifTypeSize(type);
        if (typeSize == 0) {
            logMessage("EXIF: Illegal number format %d for tag %04x in Exif\n", int(type), tag);
            continue;
        }
        const uint64_t count = big ? get64(info, entry + 4) : get32(info, entry + 4);
        // The limit also keeps byteSize small, at most 65536 x 8 bytes, so the product below
        // cannot overflow.
        if (count < 1 || count > 65536) {
            logMessage("EXIF: Too many components %d for tag %04x in Exif\n", int(count), tag);
            continue;
        }
        const uint64_t byteSize = count * typeSize;
        const uint8_t *field = entry + (big ? 12 : 8);
        const uint8_t *value = field;
        // A value that fits the field (4 bytes, or 8 in BigTIFF) is stored in the entry itself; a
        // longer one is replaced by its offset. Two 16-bit numbers are inline in a classic file,
        // three are not.
        if (byteSize > fieldSize) {
            const uint64_t offset = big ? get64(info, field) : get32(info, field);
            if (offset > length || byteSize > length - offset) {
                logMessage("EXIF: Illegal value pointer for tag %04x in Exif\n", tag);
                continue;
            }
            value = base + offset;
            info->maxValueOffset = std::max(info->maxValueOffset, offset);
        }

        // Both readers take the first component only, whatever the count.
        auto integer = [&] { return exifGetInteger(info, value, type); };
        auto real = [&] { return float(exifGetReal(info, value, type)); };

        switch (tag) {
        case 256:
            // A width left from an earlier parse without reset counts as the first one too. The
            // return ends this directory alone; a directory that linked to it goes on with its
            // next entry.
            if (info->width != 0) {
                // Only the first image's tags are taken: a second image width ends the reading.
                logMessage("EXIF: Image width (tag 0100) given a second time; the rest of the directory is "
                           "not read\n");
                return;
            }
            info->width = uint64_t(integer());
            break;
        case 257:
            info->height = uint64_t(integer());
            break;
        case 258:
            info->bitsPerSample = uint32_t(integer());
            break;
        case 259:
            info->compression = uint32_t(integer());
            break;
        case 271:
            copyText(info->cameraMake, 31, value, byteSize);
            break;
        case 272:
            copyText(info->cameraModel, 39, value, byteSize);
            break;
        case 273:
        case 279:
            if (type == 3 || type == 4 || type == 16 || type == 18) {
                const bool ok =
                    tag == 273
                        ? readStripArray(info, value, type, count, info->stripOffsets, info->stripOffsetCount)
                        : readStripArray(info, value, type, count, info->stripByteCounts, info->stripByteCountCount);
                if (!ok)
                    return;
            }
            break;
        case 274:
            // -1 means no orientation has been read yet. The first tag settles it, even an invalid
            // one, which becomes 0.
            if (info->orientation == -1) {
                const int64_t v = integer();
                if (v > 8 || v < 0) {
                    logMessage("EXIF: Undefined rotation value %d in Exif\n", int(v));
                    info->orientation = 0;
                } else {
                    info->orientation = int32_t(v);
                }
            }
            break;
        case 277:
            info->samplesPerPixel = uint32_t(integer());
            break;
        case 278:
            info->rowsPerStrip = uint32_t(integer());
            break;
        case 306:
        case 36867:
            // The first non-blank date wins, from either tag; 19 characters is the length of
            // "YYYY:MM:DD HH:MM:SS".
            if (info->dateTime[0] == 0)
                copyText(info->dateTime, 19, value, byteSize);
            break;
        case 317:
            info->predictor = uint32_t(integer());
            break;
        case 33434: {
            info->exposureTime = 0;
            uint32_t num = 0, den = 0;
            info->exposureTime = float(exifGetReal(info, value, type, &num, &den));
            // The fraction is kept only for rational types: 1/250 gives 0.004 with numerator 1 and
            // denominator 250.
            if (type == 5 || type == 10) {
                info->exposureNumerator = num;
                info->exposureDenominator = den;
            }
            break;
        }
        case 33437: {
            const float f = real();
            // A stored 0 becomes 1.0, so the aperture tags below, which fill in only when fNumber
            // is 0, do not replace it.
            info->fNumber = f == 0 ? 1.0f : f;
            break;
        }
        case 34665:
        case 40965: {
            // The link is an offset from the same base as the value pointers, so the sub-directory
            // gets the same block and the same walk.
            const uint64_t sub = get32(info, value);
            if (sub > length)
                logMessage("EXIF: Illegal Exif or interop ofset directory link\n");
            else
                readDirectory(sub, base, length, nesting + 1, info, walk);
            break;
        }
        case 34675:
            logMessage("ICC_PROFILE is present in EXIF!\n");
            break;
        case 34850:
            info->exposureProgram = int32_t(integer());
            break;
        case 34855: {
            int64_t v = integer();
            // Values from 1 to 49 are scaled by 200, so 16 becomes 3200, while 50 and above are
            // taken as they stand.
            if (v >= 1 && v <= 49)
                v *= 200;
            info->iso = isoFromValue(v);
            break;
        }
        case 37377:
            // The value is a base-2 logarithm: 8 means 1/256 s. It serves only while no exposure
            // time is known; tag 33434 overwrites it if it comes later.
            if (info->exposureTime == 0)
                info->exposureTime = float(1.0 / std::exp2(exifGetReal(info, value, type)));
            break;
        case 37378:
        case 37381:
            // These values are logarithmic as well: 4 gives 2^(4/2) = f/4. An f-number read
            // earlier is kept.
            if (info->fNumber == 0)
                info->fNumber = float(std::exp2(exifGetReal(info, value, type) / 2));
            break;
        case 37380:
            info->exposureBias = real();
            break;
        case 37383:
            info->meteringMode = int32_t(integer());
            break;
        case 37384:
            info->lightSource = int32_t(integer());
            break;
        case 37386:
            info->focalLength = real();
            break;
        case 40962:
        case 40963: {
            // Width and height share one field that keeps the larger, so their order does not
            // matter.
            const int32_t v = int32_t(integer());
            if (v > info->exifPixelDimension)
                info->exifPixelDimension = v;
            break;
        }
        case 41486:
            info->focalPlaneXResolution = real();
            break;
        case 41488:
            // Stores the unit's length in millimetres; an unknown code leaves the earlier value.
            switch (integer()) {
            case 1:
            case 2:
                info->focalPlaneUnit = 25.4f;
                break;
            case 3:
                info->focalPlaneUnit = 10.0f;
                break;
            case 4:
                info->focalPlaneUnit = 1.0f;
                break;
            case 5:
                info->focalPlaneUnit = 0.001f;
                break;
            default:
                break;
            }
            break;
        case 41493:
            // EXIF stores ExposureIndex as a RATIONAL, so it is read as a real value.
            if (info->iso == 0) {
                // The range is tested before the cast, since converting a double that does not fit
                // an int32_t is undefined.
                const double v = exifGetReal(info, value, type);
                info->iso = v >= 1 && v <= 2147483647.0 ? int32_t(v) : 0;
            }
            break;
        case 41986:
            info->exposureMode = int32_t(integer());
            break;
        case 41987:
            info->whiteBalance = int32_t(integer());
            break;
        case 41989:
            info->focalLength35mm = real();
            break;
        default:
            break;
        }
    }

    // The link to a second top-level directory (a thumbnail's) is never followed.
    const uint64_t linkPos = directory + countSize + entries * entrySize;
    // The entry count was checked against the room, so linkPos cannot pass length. A block that
    // ends right after its entries is accepted without a link.
    if (length - linkPos >= fieldSize) {
        const uint64_t link = big ? get64(info, base + linkPos) : get32(info, base + linkPos);
        if (link > length)
            logMessage("EXIF: Illegal subdirectory link in Exif header\n");
        else if (link != 0)
            logMessage("Second DIR found in EXIF, but skipping...\n");
    }
}
} // namespace

// Each call starts a fresh walk whose entry budget is the number of entries that would fill the
// whole block. info->bigTiff must already be right, because it sets the entry size.
void parseExifDirectory(uint64_t directory, const uint8_t *base, uint64_t length, int nesting, exifInfo_t *info)
{
    directoryWalk_t walk;
    walk.entriesLeft = length / (info->bigTiff ? 20 : 12);
    readDirectory(directory, base, length, nesting, info, walk);
}

// With reset false the record keeps its earlier values, and the fields that take only a first
// value then count them as already read.
void parseTiffHeader(const uint8_t *data, uint64_t length, exifInfo_t *info, bool reset)
{
    if (reset)
        exifInfoRelease(*info);
    // Set after the clearing, which would turn it into 0, and needed because readDirectory takes
    // an orientation only while the field is -1.
    info->orientation = -1;
    if (length < 8 || !data)
        return;
    if (data[0] == 'I' && data[1] == 'I') {
        info->bigEndian = false;
    } else if (data[0] == 'M' && data[1] == 'M') {
        info->bigEndian = true;
    } else {
        logMessage("EXIF: Invalid Exif alignment marker.\n");
        return;
    }
    const uint16_t version = get16(info, data + 2);
    uint64_t first;
    uint64_t minimum, countSize;
    if (version == 42) {
        first = get32(info, data + 4);
        minimum = 8;
        countSize = 2;
    } else if (version == 43) {
        info->bigTiff = true;
        if (length < 16)
            return;
        // A BigTIFF header states its offset size, which must be 8, followed by a word that must
        // be 0.
        if (get16(info, data + 4) != 8 || get16(info, data + 6) != 0) {
            logMessage("EXIF: Unsupported BigTIFF format\n");
            return;
        }
        first = get64(info, data + 8);
        minimum = 16;
        countSize = 8;
    } else {
        logMessage("EXIF: Invalid TIFF version\n");
        return;
    }
    // The first directory may not start inside the header, and its entry count must fit before the
    // end of the block.
    if (first < minimum || first > length || length - first < countSize) {
        logMessage("EXIF: Invalid offset for first Exif IFD value\n");
        return;
    }
    // Uncompressed is the default for a file without tag 259; set before the walk so that the tag
    // can replace it.
    info->compression = 1;
    parseExifDirectory(first, data, length, 0, info);

    if (info->focalPlaneXResolution != 0) {
        // Pixels divided by pixels per unit, times millimetres per unit: 6000 pixels at 6350 per
        // inch give 6000 x 25.4 / 6350 = 24 mm.
        info->ccdWidth = float(info->exifPixelDimension) * info->focalPlaneUnit / info->focalPlaneXResolution;
        // Derived only when the file gave no 35 mm value. Without a known unit ccdWidth is 0, and
        // the test prevents dividing by it. A 50 mm lens on a 24 mm wide sensor gives 50 / 24 x 36
        // + 0.5 = 75.5.
        if (info->focalLength != 0 && info->focalLength35mm == 0 && info->ccdWidth > 0)
            info->focalLength35mm = info->focalLength / info->ccdWidth * 36.0f + 0.5f;
    }
    // No orientation tag was met, so the working mark -1 becomes the documented 0 for unknown.
    if (info->orientation == -1)
        info->orientation = 0;
}
