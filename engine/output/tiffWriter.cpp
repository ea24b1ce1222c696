/*
 * Lays out a whole TIFF before writing a byte of it: the strip sizes give the size of the head,
 * and that gives every file offset. The head is then built in memory in exactly that order, and
 * the pixel rows follow it one at a time into a staged file. The offset sums and the appends to
 * the head describe the same layout, so a change to one needs the same change in the other.
 */
#include "engine/output/tiffWriter.h"

#include "engine/core/debugLog.h"
#include "engine/platform/stagedFile.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace
{

const char *const writerName = "writeTiff16";

enum tiffType : uint16_t { typeShort = 3, typeLong = 4, typeRational = 5 };

// One directory entry, twelve bytes in the file; it is written field by field, so the struct's own
// padding and byte order don't matter.
struct tiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; ///< the value itself when it fits in four bytes, else an offset
};

void put16(QByteArray &out, uint16_t v)
{
    const uint16_t le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void put32(QByteArray &out, uint32_t v)
{
    const uint32_t le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

} // namespace

bool writeTiff16(const QString &path, int width, int height, int samplesPerPixel, const uint16_t *samples)
{
    if (width < 1 || height < 1 || (samplesPerPixel != 1 && samplesPerPixel != 3) || !samples) {
        logMessage("%s: bad image %d x %d x %d\n", writerName, width, height, samplesPerPixel);
        return false;
    }
    const uint64_t rowBytes = uint64_t(width) * samplesPerPixel * 2;
    const uint64_t imageBytes = rowBytes * uint64_t(height);
    // Classic TIFF addresses at most 4 GiB.
    if (imageBytes > 0xF0000000ull) {
        logMessage("%s: image too large for TIFF: %d x %d\n", writerName, width, height);
        return false;
    }
    // Whole rows up to 64 KiB, but at least one. An RGB picture 100 wide has 600-byte rows, so 109
    // rows per strip; at height 250 that makes 3 strips, the last with 32 rows.
    const uint32_t rowsPerStrip = uint32_t(std::max<uint64_t>(1, 65536 / rowBytes));
    const uint32_t strips = (uint32_t(height) + rowsPerStrip - 1) / rowsPerStrip;

    // Layout: header, directory, then the out-of-line values, then the pixel data.
    const uint16_t entryCount = 12;
    const uint32_t directoryOffset = 8;
    const uint32_t directoryBytes = 2 + entryCount * 12 + 4;
    // For RGB the directory takes 150 bytes, so the bit depths start at 158, the resolution at 164
    // and the strip tables at 172. With 3 strips the counts start at 184 and the pixels at 196.
    uint32_t extra = directoryOffset + directoryBytes;
    const uint32_t bitsOffset = extra;
    if (samplesPerPixel == 3)
        extra += 6;
    const uint32_t resolutionOffset = extra;
    extra += 8;
    const uint32_t stripOffsetsOffset = extra;
    // A single strip's offset and count fit in their directory entries, so no tables are laid out
    // for it.
    extra += strips > 1 ? strips * 4 : 0;
    const uint32_t stripCountsOffset = extra;
    extra += strips > 1 ? strips * 4 : 0;
    const uint32_t dataOffset = extra;

    std::vector<uint32_t> offsets(strips), counts(strips);
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, uint32_t(height) - s * rowsPerStrip);
        offsets[s] = dataOffset + uint32_t(uint64_t(s) * rowsPerStrip * rowBytes);
        counts[s] = uint32_t(rows * rowBytes);
    }

    // TIFF requires the entries in ascending tag order. A new entry also needs entryCount raised,
    // as the directory size and all later offsets depend on it.
    const tiffEntry entries[entryCount] = {
        {256, typeLong, 1, uint32_t(width)},
        {257, typeLong, 1, uint32_t(height)},
        {258, typeShort, uint32_t(samplesPerPixel), samplesPerPixel == 3 ? bitsOffset : 16u},
        {259, typeShort, 1, 1},                              // no compression
        {262, typeShort, 1, samplesPerPixel == 3 ? 2u : 1u}, // RGB or black is zero
        {273, typeLong, strips, strips > 1 ? stripOffsetsOffset : offsets[0]},
        {277, typeShort, 1, uint32_t(samplesPerPixel)},
        {278, typeLong, 1, rowsPerStrip},
        {279, typeLong, strips, strips > 1 ? stripCountsOffset : counts[0]},
        {282, typeRational, 1, resolutionOffset},
        {283, typeRational, 1, resolutionOffset},
        {296, typeShort, 1, 2}, // inches
    };

    QByteArray head;
    head.append("II", 2);
    put16(head, 42);
    put32(head, directoryOffset);
    put16(head, entryCount);
    for (const tiffEntry &e : entries) {
        put16(head, e.tag);
        put16(head, e.type);
        put32(head, e.count);
        // A lone short sits in the first two bytes of the value field, and zeros fill the rest.
        if (e.type == typeShort && e.count == 1) {
            put16(head, uint16_t(e.value));
            put16(head, 0);
        } else {
            put32(head, e.value);
        }
    }
    // A next-directory offset of zero ends the chain: the file holds one picture.
    put32(head, 0);
    if (samplesPerPixel == 3)
        for (int c = 0; c < 3; ++c)
            put16(head, 16);
    // The resolution is the fraction 300 / 1, which the horizontal and vertical entries share.
    put32(head, 300);
    put32(head, 1);
    if (strips > 1) {
        for (uint32_t v : offsets)
            put32(head, v);
        for (uint32_t v : counts)
            put32(head, v);
    }

    stagedFile file(path);
    if (!file.create()) {
        logMessage("%s: Cannot create '%s'\n", writerName, path.toUtf8().constData());
        return false;
    }
    bool ok = file.write(head.constData(), size_t(head.size()));
    // Converting through a one-row buffer leaves the caller's samples untouched and needs no
    // second picture in memory.
    std::vector<uint16_t> row(size_t(width) * samplesPerPixel);
    for (int y = 0; ok && y < height; ++y) {
        const uint16_t *source = samples + size_t(y) * row.size();
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = qToLittleEndian(source[i]);
        ok = file.write(row.data(), size_t(rowBytes));
    }
    // The target is replaced only here, after every row was accepted; a failed write skips the
    // commit.
    if (!ok || !file.commit()) {
        logMessage("%s: Cannot write '%s'\n", writerName, path.toUtf8().constData());
        return false;
    }
    return true;
}
