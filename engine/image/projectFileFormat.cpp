/*
 * Turns the header of a project file, whatever its version from 1 to 5, into one checked 200-slot
 * structure, and converts options, text and embedded photos to and from that structure.
 * readProjectHeader picks a path by the stored version number and sends older layouts through a
 * chain of upgrade steps, each adding what the previous layout lacked. Limits are tested on the
 * raw header first, since the upgrades overwrite the capacities, and once more on the result. The
 * header then drives the block readers: readEmbeddedPhoto takes offsets, sizes and the stream form
 * from it. No state is kept between calls.
 */
#include "engine/image/projectFileFormat.h"

#include "engine/core/compressedData.h"
#include "engine/core/debugLog.h"
#include "engine/platform/wideFile.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Both arrays must have the same N, so a size mismatch between two header layouts fails to
// compile. The whole field is copied, including what follows the NUL.
template <size_t N> void copyField(char (&to)[N], const char (&from)[N])
{
    std::memcpy(to, from, N);
}

// The search stops at the field's end, so an unterminated field cannot lead the scan into its
// neighbour.
bool hasNul(const char *field, size_t bytes)
{
    return std::memchr(field, 0, bytes) != nullptr;
}

// Stops at the first unterminated name. An empty slot passes because its first byte is already
// NUL. count must not exceed the slots of the layout passed in: 32, 100 or 200.
bool namesHaveNul(const char (*names)[projectPhotoNameBytes], int count)
{
    for (int i = 0; i < count; ++i)
        if (!hasNul(names[i], projectPhotoNameBytes))
            return false;
    return true;
}

// Looks at all ten slots whatever layer count the header declares, as every header layout has room
// for ten.
bool layerNamesHaveNul(const char (*names)[projectLayerNameBytes])
{
    for (int j = 0; j < projectLayerSlots; ++j)
        if (!hasNul(names[j], projectLayerNameBytes))
            return false;
    return true;
}

// Mode 1 of headers before version 5 becomes 5; other modes pass through. An old header meets this
// step several times on its way up, which does no harm because 5 maps to itself. Version-5 files
// skip it, so a stored 1 stays 1 there.
uint8_t upgradedLensMode(uint8_t mode)
{
    return mode == 1 ? 5 : mode;
}

/// A value truncated towards zero and kept within 0..255 (a NaN gives 0).
uint8_t byteOf(double value)
{
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // ends up here.
    if (!(value > 0.0))
        return 0;
    // The range must be cut before the cast, since converting an out-of-range double to uint8_t is
    // undefined. So 300.7 gives 255 and 42.9 gives 42.
    if (value >= 255.0)
        return 255;
    return uint8_t(value);
}

// Clamps before narrowing; a plain cast would wrap 256 to 0.
uint8_t byteOf(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// Rewinds first, so the caller can probe the first bytes and then read the full structure with a
// second call. A file shorter than bytes counts as a failure, though part of the target may have
// been written by then.
bool readExactly(FILE *file, void *to, size_t bytes)
{
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fread(to, 1, bytes, file) == bytes;
}

// Goes through memcpy because a byte buffer gives no alignment guarantee for T. The caller must
// make sure that offset + sizeof(T) lies within the buffer.
template <class T> T readAt(const uint8_t *bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// For version 5 this is the first test of the contents. Upgraded headers always meet the size and
// capacity conditions, because the upgrade sets those fields itself; for versions 2 to 4 it is
// still the first look at magic.
bool finalHeaderCheck(const project_header_ver_5_t &h)
{
    return h.headerSize == projectHeaderSize && h.photoCapacity >= 1 && h.photoCapacity <= projectPhotoSlots &&
           h.layerCapacity >= 1 && h.layerCapacity <= projectLayerSlots && hasNul(h.magic, sizeof h.magic) &&
           namesHaveNul(h.photoName, projectPhotoSlots) && layerNamesHaveNul(h.layerName);
}

// format must hold exactly one %s, which function fills. A null reason means the caller wants no
// text.
void setReason(QString *reason, const char *format, const char *function)
{
    if (reason)
        *reason = QString::asprintf(format, function);
}
} // namespace

void projectHeaderV1ToV3(const project_header_ver_1_t &o, project_header_ver_3_t &n)
{
    const project_header_ver_1_t old = o; // the two may not overlap, but a copy costs little
    // Slots 32 to 99, the photo ids and the unused bytes stay zero from here on, since nothing
    // below writes them.
    std::memset(static_cast<void *>(&n), 0, sizeof n);
    copyField(n.magic, old.magic);
    n.version = old.version;
    n.headerSize = projectHeaderSizeV3;
    n.chunkSize = old.chunkSize;
    // Declares all 100 slots used although only 32 can be filled; the later steps copy the other
    // 68 as empty slots.
    n.photoSlots = 100;
    n.layerSlots = projectLayerSlots;
    n.width = old.width;
    n.height = old.height;
    n.maskWidth = old.maskWidth;
    n.maskHeight = old.maskHeight;
    n.bytesPerSample = old.bytesPerSample;
    for (int i = 0; i < 32; ++i) {
        std::memcpy(n.photoName[i], old.photoName[i], projectPhotoNameBytes);
        n.exifOffset[i] = old.exifOffset[i];
        n.photoOffset[i] = old.photoOffset[i];
        n.photoEv[i] = old.photoEv[i];
    }
    n.reservedOffset = old.reservedOffset;
    for (int j = 0; j < projectLayerSlots; ++j) {
        n.layerMaskOffset[j] = old.layerMaskOffset[j];
        std::memcpy(n.layerName[j], old.layerName[j], projectLayerNameBytes);
        n.layerSettingsOffset[j] = old.layerSettingsOffset[j];
        n.layerOpacity[j] = old.layerOpacity[j];
    }
    std::memcpy(n.options, old.options, sizeof n.options);
    n.ghostMaskOffset = old.ghostMaskOffset;
    n.denoise = old.denoise;
    n.denoiseStrength = old.denoiseStrength;
    n.denoiseSoftness = old.denoiseSoftness;
    n.panorama360 = old.panorama360;
    n.lensCorrectionMode = 0;
    n.legacyFlag = old.legacyFlag;
    n.hdrDataType = old.hdrDataType;
    n.hdrOffset = old.hdrOffset;
    n.lcCorrection = old.lcCorrection;
    n.hdrMedian = old.hdrMedian;
}

// Copies the header whole, then clears the slot arrays and refills only the slots in use. With
// photoSlots 3, whatever the file held in slots 3 to 99 is gone afterwards. The counts are capped
// at the array sizes, so a bad count cannot run past them.
void projectHeaderV2Copy(const project_header_ver_3_t &o, project_header_ver_3_t &n)
{
    const project_header_ver_3_t old = o;
    n = old;
    const int photos = std::min<int>(old.photoSlots, 100);
    const int layers = std::min<int>(old.layerSlots, projectLayerSlots);
    std::memset(n.photoName, 0, sizeof n.photoName);
    std::memset(n.exifOffset, 0, sizeof n.exifOffset);
    std::memset(n.photoOffset, 0, sizeof n.photoOffset);
    std::memset(n.photoEv, 0, sizeof n.photoEv);
    std::memset(n.photoId, 0, sizeof n.photoId);
    std::memset(n.layerMaskOffset, 0, sizeof n.layerMaskOffset);
    std::memset(n.layerName, 0, sizeof n.layerName);
    std::memset(n.layerSettingsOffset, 0, sizeof n.layerSettingsOffset);
    std::memset(n.layerOpacity, 0, sizeof n.layerOpacity);
    for (int i = 0; i < photos; ++i) {
        std::memcpy(n.photoName[i], old.photoName[i], projectPhotoNameBytes);
        n.exifOffset[i] = old.exifOffset[i];
        n.photoOffset[i] = old.photoOffset[i];
        n.photoEv[i] = old.photoEv[i];
        n.photoId[i] = old.photoId[i];
    }
    for (int j = 0; j < layers; ++j) {
        n.layerMaskOffset[j] = old.layerMaskOffset[j];
        std::memcpy(n.layerName[j], old.layerName[j], projectLayerNameBytes);
        n.layerSettingsOffset[j] = old.layerSettingsOffset[j];
        n.layerOpacity[j] = old.layerOpacity[j];
    }
    n.lensCorrectionMode = upgradedLensMode(old.lensCorrectionMode);
    n.notCarried[0] = n.notCarried[1] = 0;
}

namespace
{
// The fields that versions 3 to 5 share under the same names; photoCount and layerCount are the
// slots the old header can carry. The caller sets photo ids, options and the newer fields.
template <class oldHeader_t>
void upgradeSharedFields(const oldHeader_t &old, project_header_ver_5_t &n, int photoCount, int layerCount)
{
    // Wipes the target before reading old, so old must not refer to the same memory as n. Both
    // callers pass a local copy for that reason.
    std::memset(static_cast<void *>(&n), 0, sizeof n);
    copyField(n.magic, old.magic);
    // The number from the file is kept: after an upgrade the layout is that of version 5, but
    // version still tells which version was read.
    n.version = old.version;
    n.headerSize = projectHeaderSize;
    n.chunkSize = old.chunkSize;
    // From here the capacities describe the new layout, not the old counts. Slots at or past
    // photoCount and layerCount are empty and zero.
    n.photoCapacity = projectPhotoSlots;
    n.layerCapacity = projectLayerSlots;
    n.width = old.width;
    n.height = old.height;
    n.maskWidth = old.maskWidth;
    n.maskHeight = old.maskHeight;
    n.bytesPerSample = old.bytesPerSample;
    for (int i = 0; i < photoCount; ++i) {
        std::memcpy(n.photoName[i], old.photoName[i], projectPhotoNameBytes);
        n.exifOffset[i] = old.exifOffset[i];
        n.photoOffset[i] = old.photoOffset[i];
        n.photoEv[i] = old.photoEv[i];
    }
    n.reservedOffset = old.reservedOffset;
    for (int j = 0; j < layerCount; ++j) {
        std::memcpy(n.layerName[j], old.layerName[j], projectLayerNameBytes);
        n.layerMaskOffset[j] = old.layerMaskOffset[j];
        n.layerSettingsOffset[j] = old.layerSettingsOffset[j];
        n.layerOpacity[j] = old.layerOpacity[j];
    }
    n.ghostMaskOffset = old.ghostMaskOffset;
    n.denoise = old.denoise;
    n.denoiseStrength = old.denoiseStrength;
    n.denoiseSoftness = old.denoiseSoftness;
    n.panorama360 = old.panorama360;
    n.lensCorrectionMode = upgradedLensMode(old.lensCorrectionMode);
    n.legacyFlag = old.legacyFlag;
    n.hdrDataType = old.hdrDataType;
    n.hdrOffset = old.hdrOffset;
    n.lcCorrection = old.lcCorrection;
    n.hdrMedian = old.hdrMedian;
    // Blocks of older files are in the chunked form; readEmbeddedPhoto hands this flag on to the
    // decompressor.
    n.streamBlocks = 0;
}
} // namespace

void upgradeProjectHeaderToV4(const project_header_ver_3_t &o, project_header_ver_5_t &n)
{
    const project_header_ver_3_t old = o;
    const int photos = std::min<int>(old.photoSlots, 100);
    upgradeSharedFields(old, n, photos, std::min<int>(old.layerSlots, projectLayerSlots));
    for (int i = 0; i < photos; ++i)
        n.photoId[i] = i + 1;
    // The old layouts keep these seven settings as a plain byte array, so the order of the indices
    // is part of the file format.
    n.evSource = old.options[0];
    n.autoAlign = old.options[1];
    n.hdrMethod = old.options[2];
    n.selectivity = old.options[3];
    n.smartMergeStrength = old.options[4];
    n.deghost = old.options[5];
    n.writtenAsOne = old.options[6];
    // The old layouts have no such field, and zero would be a different setting; 0.99 is also the
    // default in projectJobOptions_t. The remaining newer options stay zero.
    n.whitePointThreshold = 0.99;
}

// The shared step zeroes the target, so each newer field has to be carried over by name here. A
// field missing from both lists, such as responseCurveOffset, comes out as zero.
void upgradeProjectHeaderToV5(const project_header_ver_5_t &o, project_header_ver_5_t &n)
{
    const project_header_ver_5_t old = o; // callers may upgrade in place
    const int photos = std::min<int>(old.photoCapacity, projectPhotoSlots);
    upgradeSharedFields(old, n, photos, std::min<int>(old.layerCapacity, projectLayerSlots));
    for (int i = 0; i < photos; ++i)
        n.photoId[i] = old.photoId[i];
    n.evSource = old.evSource;
    n.autoAlign = old.autoAlign;
    n.hdrMethod = old.hdrMethod;
    n.selectivity = old.selectivity;
    n.smartMergeStrength = old.smartMergeStrength;
    n.deghost = old.deghost;
    n.writtenAsOne = old.writtenAsOne;
    n.haloReduction = old.haloReduction;
    n.defringe = old.defringe;
    n.rejectBrightest = old.rejectBrightest;
    n.rejectDarkest = old.rejectDarkest;
    n.denoiseColors = old.denoiseColors;
    n.lcNoiseStrength = old.lcNoiseStrength;
    n.lcNoiseSoftness = old.lcNoiseSoftness;
    n.whitePointThreshold = old.whitePointThreshold;
}

void widenProjectHeaderV4Short(const uint8_t *oldBytes, project_header_ver_5_t &n)
{
    // Working from a copy lets oldBytes point into n itself. The caller must supply the full
    // 57,592 bytes.
    std::vector<uint8_t> old(oldBytes, oldBytes + projectHeaderSizeV4Short);
    std::memset(static_cast<void *>(&n), 0, sizeof n);
    // Both layouts agree up to and including denoiseColors at offset 57465, so 57,466 bytes can be
    // taken as they are. After that the offsets differ.
    std::memcpy(static_cast<void *>(&n), old.data(), offsetof(project_header_ver_5_t, denoiseColors) + 1);
    n.headerSize = projectHeaderSize;
    n.lcNoiseStrength = 0.0;
    n.lcNoiseSoftness = 0.0;
    n.whitePointThreshold = 0.99;
    // The tail sits at other offsets in the short layout, so it is read field by field: hdrOffset,
    // for example, is at 57568 there and at 57576 in the full header.
    n.legacyFlag = readAt<uint8_t>(old.data(), 57560);
    n.hdrDataType = readAt<int32_t>(old.data(), 57564);
    n.hdrOffset = readAt<int64_t>(old.data(), 57568);
    n.lcCorrection = readAt<double>(old.data(), 57576);
    n.hdrMedian = readAt<double>(old.data(), 57584);
}

projectHeaderResult_t readProjectHeader(FILE *file, project_header_ver_5_t &header, QString *reason,
                                        const char *function)
{
    // Cleared up front, so a file that is too short returns with an empty reason.
    if (reason)
        reason->clear();
    uint8_t start[256];
    if (!file || !readExactly(file, start, sizeof start))
        return projectHeaderTooShort;
    // The version at byte 32 and the header size at byte 36 have the same place in every layout,
    // so they can be read before the layout is known.
    const int32_t version = readAt<int32_t>(start, 32);
    project_header_ver_5_t result;
    std::memset(static_cast<void *>(&result), 0, sizeof result);
    switch (version) {
    case 1: {
        project_header_ver_1_t v1;
        if (!readExactly(file, &v1, sizeof v1) || !hasNul(v1.magic, sizeof v1.magic) ||
            !namesHaveNul(v1.photoName, 32) || !layerNamesHaveNul(v1.layerName)) {
            setReason(reason, "%s: bad header size (1)\n", function);
            return projectHeaderUnsupported;
        }
        // Version 1 takes every step in turn: 32 slots to 100, the clearing copy, 100 slots to
        // 200, then the version-5 pass.
        project_header_ver_3_t v3, copied;
        projectHeaderV1ToV3(v1, v3);
        projectHeaderV2Copy(v3, copied);
        upgradeProjectHeaderToV4(copied, result);
        upgradeProjectHeaderToV5(result, result);
        break;
    }
    case 2:
    case 3: {
        project_header_ver_3_t v3;
        // The slot counts must be tested now, as the upgrade replaces them with 200 and 10. Names
        // are tested in all 100 slots, used or not.
        if (!readExactly(file, &v3, sizeof v3) || v3.photoSlots < 1 || v3.photoSlots > 100 || v3.layerSlots < 1 ||
            v3.layerSlots > projectLayerSlots || !namesHaveNul(v3.photoName, 100) || !layerNamesHaveNul(v3.layerName)) {
            setReason(reason, version == 2 ? "%s: bad header size (2)\n" : "%s: bad header size (3)\n", function);
            return projectHeaderUnsupported;
        }
        // Version 3 needs no clearing copy, since the upgrade takes over only the slots in use.
        if (version == 2) {
            project_header_ver_3_t copied;
            projectHeaderV2Copy(v3, copied);
            v3 = copied;
        }
        upgradeProjectHeaderToV4(v3, result);
        upgradeProjectHeaderToV5(result, result);
        break;
    }
    case 4: {
        // Version 4 exists in two lengths, told apart by the stored size; any other size leaves ok
        // false and is refused.
        const int32_t size = readAt<int32_t>(start, 36);
        bool ok = false;
        if (size == projectHeaderSizeV4Short) {
            std::vector<uint8_t> bytes(projectHeaderSizeV4Short);
            ok = readExactly(file, bytes.data(), bytes.size());
            if (ok)
                widenProjectHeaderV4Short(bytes.data(), result);
        } else if (size == projectHeaderSize) {
            ok = readExactly(file, &result, sizeof result);
        }
        // Has to come before the upgrade, which would turn a capacity of 0 into 200 and hide the
        // bad value from finalHeaderCheck.
        ok = ok && result.photoCapacity >= 1 && result.photoCapacity <= projectPhotoSlots &&
             result.layerCapacity >= 1 && result.layerCapacity <= projectLayerSlots &&
             namesHaveNul(result.photoName, projectPhotoSlots) && layerNamesHaveNul(result.layerName);
        if (!ok) {
            setReason(reason, "%s: bad header size (4)\n", function);
            return projectHeaderUnsupported;
        }
        upgradeProjectHeaderToV5(result, result);
        break;
    }
    case 5:
        // No upgrade follows, so streamBlocks and responseCurveOffset keep their stored values.
        if (!readExactly(file, &result, sizeof result)) {
            setReason(reason, "%s: bad header size (5)\n", function);
            return projectHeaderUnsupported;
        }
        break;
    default:
        setReason(reason, "%s: bad version number\n", function);
        return projectHeaderUnsupported;
    }
    if (!finalHeaderCheck(result)) {
        setReason(reason, "%s: bad header size\n", function);
        return projectHeaderUnsupported;
    }
    // The readers allocate and inflate width x height x 12 bytes on the strength of these fields.
    if (!projectSizesAreSane(result)) {
        if (reason)
            *reason = QString::asprintf("%s: bad image size (%dx%d, mask %dx%d)\n", function, result.width,
                                        result.height, result.maskWidth, result.maskHeight);
        return projectHeaderUnsupported;
    }
    // The caller's header is written only here, so it is unchanged after any refusal.
    header = result;
    return projectHeaderRead;
}

bool projectSizesAreSane(const project_header_ver_5_t &h)
{
    if (h.width < 1 || h.height < 1 || h.width > projectMaxSide || h.height > projectMaxSide)
        return false;
    // Multiplied in 64 bits because two sides at the limit give 2^34, too much for an int32_t.
    // 32768 x 16384 is exactly 536870912 and still passes.
    if (int64_t(h.width) * int64_t(h.height) > projectMaxPixels)
        return false;
    // Both mask sides zero is a valid state, meaning no embedded photos. A single zero side fails
    // the test below.
    if (h.maskWidth == 0 && h.maskHeight == 0)
        return true;
    return h.maskWidth >= 1 && h.maskHeight >= 1 && h.maskWidth <= h.width && h.maskHeight <= h.height;
}

void storeProjectOptions(const projectJobOptions_t &o, project_header_ver_5_t &h)
{
    h.evSource = byteOf(o.evSource);
    h.autoAlign = o.autoAlign ? 1 : 0;
    h.hdrMethod = byteOf(o.hdrMethod);
    h.selectivity = byteOf(o.selectivity);
    h.smartMergeStrength = byteOf(o.smartMergeStrength);
    h.deghost = o.deghost ? 1 : 0;
    h.writtenAsOne = 1;
    h.denoise = o.denoise ? 1 : 0;
    h.denoiseStrength = byteOf(o.denoiseStrength);
    h.denoiseSoftness = byteOf(o.denoiseSoftness);
    h.denoiseColors = byteOf(o.denoiseColors);
    h.panorama360 = o.panorama360 ? 1 : 0;
    h.lensCorrectionMode = byteOf(o.lensCorrectionMode);
    h.haloReduction = o.haloReduction ? 1 : 0;
    h.defringe = o.defringe ? 1 : 0;
    h.rejectBrightest = byteOf(o.rejectBrightest);
    h.rejectDarkest = byteOf(o.rejectDarkest);
    h.lcNoiseStrength = o.lcNoiseStrength;
    h.lcNoiseSoftness = o.lcNoiseSoftness;
    h.whitePointThreshold = o.whitePointThreshold;
}

// Any non-zero byte counts as true, not just 1. writtenAsOne has no counterpart in the options and
// is left out.
projectJobOptions_t projectOptionsOf(const project_header_ver_5_t &h)
{
    projectJobOptions_t o;
    o.evSource = h.evSource;
    o.autoAlign = h.autoAlign != 0;
    o.hdrMethod = h.hdrMethod;
    o.selectivity = h.selectivity;
    o.smartMergeStrength = h.smartMergeStrength;
    o.deghost = h.deghost != 0;
    o.denoise = h.denoise != 0;
    o.denoiseStrength = h.denoiseStrength;
    o.denoiseSoftness = h.denoiseSoftness;
    o.denoiseColors = h.denoiseColors;
    o.panorama360 = h.panorama360 != 0;
    o.lensCorrectionMode = h.lensCorrectionMode;
    o.haloReduction = h.haloReduction != 0;
    o.defringe = h.defringe != 0;
    o.rejectBrightest = h.rejectBrightest;
    o.rejectDarkest = h.rejectDarkest;
    o.lcNoiseStrength = h.lcNoiseStrength;
    o.lcNoiseSoftness = h.lcNoiseSoftness;
    o.whitePointThreshold = h.whitePointThreshold;
    o.lcCorrection = h.lcCorrection;
    o.hdrMedian = h.hdrMedian;
    for (int j = 0; j < projectLayerSlots; ++j)
        o.layerNames[j] = projectText(h.layerName[j], projectLayerNameBytes);
    return o;
}

void storeProjectText(char *field, size_t fieldBytes, const QString &text)
{
    if (!field || fieldBytes == 0)
        return;
    std::memset(field, 0, fieldBytes);
    const QByteArray utf8 = text.toUtf8();
    // One byte is held back for the NUL, which the memset above has already put in place. Example:
    // "abé" takes 4 bytes in UTF-8; in a 4-byte field length starts at 3, byte 3 is a continuation
    // byte, so it drops to 2 and "ab" is stored.
    size_t length = std::min(size_t(utf8.size()), fieldBytes - 1);
    // Step back over continuation bytes so that the cut falls before the character they belong to.
    if (length < size_t(utf8.size()))
        while (length > 0 && (uint8_t(utf8[int(length)]) & 0xC0) == 0x80)
            --length;
    std::memcpy(field, utf8.constData(), length);
}

QString projectText(const char *field, size_t fieldBytes)
{
    const void *end = std::memchr(field, 0, fieldBytes);
    // Without a NUL the whole field is taken as text, so reading never leaves the field.
    const size_t length = end ? size_t(static_cast<const char *>(end) - field) : fieldBytes;
    return QString::fromUtf8(field, int(length));
}

void closeProjectFile(FILE *&file)
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

// Negative offsets are refused along with 0. fseeko takes an off_t, as block offsets can exceed
// what a 32-bit long holds.
bool seekProjectFile(FILE *file, int64_t offset)
{
    return file && offset > 0 && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

// destination must have room for width x height x 3 samples of 16 bits. Each step runs only if the
// one before succeeded, and every failure, bad arguments included, ends at the same close and log
// message.
bool readEmbeddedPhoto(const lmpx_imageData_t &photo, uint16_t *destination, bool countProgress, QByteArray *carrier)
{
    const project_header_ver_5_t &h = photo.header;
    if (carrier)
        carrier->clear();
    // Tested before anything is opened: index selects from the header arrays below, and the byte
    // count comes from the header, so the descriptor's size has to agree with it.
    const bool ok = destination && photo.index < uint32_t(projectPhotoSlots) && projectSizesAreSane(h) &&
                    photo.width == uint32_t(h.width) && photo.height == uint32_t(h.height);
    FILE *file = ok ? platformOpenFile(photo.projectPath, "rb") : nullptr;
    bool read = file && seekProjectFile(file, h.photoOffset[photo.index]) &&
                readCompressedData(file, reinterpret_cast<uint8_t *>(destination), uint64_t(h.width) * h.height * 6,
                                   h.chunkSize, countProgress, h.streamBlocks != 0);
    // A photo without metadata is no failure and leaves carrier empty. If a block exists but
    // cannot be read, the whole call fails, even though the pixels are already in destination.
    if (read && carrier && h.exifOffset[photo.index] != 0)
        read = readLengthPrefixedBlock(file, h.exifOffset[photo.index], *carrier);
    closeProjectFile(file);
    if (!read)
        logMessage("%s: Failed to load image: #%d '%s' from project '%s'.\n", "loadPhotoWorker::loadPhoto",
                   int(photo.index),
                   photo.index < uint32_t(projectPhotoSlots)
                       ? projectText(h.photoName[photo.index], projectPhotoNameBytes).toUtf8().constData()
                       : "",
                   photo.projectPath.toUtf8().constData());
    return read;
}

int32_t projectPhotoIdOf(int32_t photoId)
{
    // The inner sum lifts the negative remainder C++ gives for a negative id: -1 becomes 199 and
    // then 200. The final + 1 means the result is never 0; ids 200 apart share a value, so 0 and
    // 200 both give 1.
    return (photoId % projectPhotoSlots + projectPhotoSlots) % projectPhotoSlots + 1;
}
