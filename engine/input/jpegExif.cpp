/*
 * Two separate walks over a JPEG file's marker sections; each opens the file itself and they share
 * no state. One hands the TIFF part of each Exif section to parseTiffHeader and tolerates a few
 * stray bytes between sections. The other collects the numbered pieces of an ICC profile, gives up
 * at the first disorder and joins the pieces only when the set is whole. Both rely on a section's
 * length field counting its own two bytes, and neither goes past the start of scan.
 */
#include "engine/input/jpegExif.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/input/exifParser.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

// Sections are parsed as they are met, so info may already hold values when a later broken section
// makes the result false.
bool getExifFromJPEG(const QString &path, exifInfo_t *info)
{
    const QByteArray localPath = path.toLocal8Bit();
    FILE *file = openFileW(path, "rb");
    if (!file) {
        logMessage("EXIF: can't open '%s'\n", localPath.constData());
        return false;
    }
    const int first = std::fgetc(file), second = std::fgetc(file);
    if (first != 0xFF || second != 0xD8) {
        logMessage("EXIF: not a JPEG file\n");
    } else {
        std::vector<uint8_t> block;
        for (;;) {
            int marker = 0;
            int read = 0;
            int previous = 0;
            for (;;) {
                int c = std::fgetc(file);
                // End of file is taken for a fill byte, which can never complete a marker, so the
                // ten-byte limit below ends the search.
                if (c == EOF)
                    c = 0xFF;
                ++read;
                // Tested before the limit, so a marker completed by the tenth byte still counts.
                if (previous == 0xFF && c != 0xFF) {
                    marker = c;
                    break;
                }
                previous = c;
                if (read >= 10) {
                    marker = -1;
                    logMessage("EXIF: Extraneous %d padding bytes before section %02X (no EXIF header found)\n", 9, c);
                    break;
                }
            }
            if (marker < 0)
                break;
            const int high = std::fgetc(file);
            const int low = high == EOF ? EOF : std::fgetc(file);
            if (high == EOF || low == EOF)
                break;
            const size_t length = size_t(high) << 8 | size_t(low);
            if (length < 2) {
                logMessage("EXIF: invalid marker\n");
                break;
            }
            try {
                block.resize(length);
            } catch (...) {
                logMessage("EXIF: Could not allocate memory\n");
                break;
            }
            // The length bytes are kept so that offsets match the section: the payload starts at 2
            // and, after the six identifier bytes, the TIFF data at 8. A length of 16 reads 14
            // bytes and leaves 8 for the parser.
            block[0] = uint8_t(high);
            block[1] = uint8_t(low);
            if (std::fread(block.data() + 2, 1, length - 2, file) != length - 2) {
                logMessage("EXIF: Premature end of file\n");
                break;
            }
            if (marker == 0xE1) {
                if (length >= 8 && std::memcmp(block.data() + 2, "Exif\0\0", 6) == 0)
                    parseTiffHeader(block.data() + 8, length - 8, info, false);
                else
                    logMessage("EXIF: found other EXIF header (XMP?)\n");
            } else if (marker == 0xDA) {
                std::fclose(file);
                return true;
            }
        }
    }
    std::fclose(file);
    logMessage("EXIF: Exif headers not found in '%s'\n", localPath.constData());
    return false;
}

QByteArray iccProfileFromJPEG(const QString &path, bool *none)
{
    // Cleared first, so every early return below reports "not known" rather than "no profile".
    if (none)
        *none = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray start = file.read(2);
    if (start.size() != 2 || uchar(start[0]) != 0xFF || uchar(start[1]) != 0xD8)
        return QByteArray();
    static const char signature[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
    std::map<int, QByteArray> chunks;
    int count = 0;
    bool photoshop = false;
    for (;;) {
        char c = 0;
        if (!file.getChar(&c))
            return QByteArray();
        if (uchar(c) != 0xFF)
            return QByteArray(); // not at a marker: the sections end in disorder
        int marker = 0xFF;
        while (marker == 0xFF) { // fill bytes before the marker
            if (!file.getChar(&c))
                return QByteArray();
            marker = uchar(c);
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image: no more sections
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        const QByteArray lengthBytes = file.read(2);
        if (lengthBytes.size() != 2)
            return QByteArray();
        const int length = uchar(lengthBytes[0]) << 8 | uchar(lengthBytes[1]);
        if (length < 2)
            return QByteArray();
        photoshop = photoshop || marker == 0xED;
        // Sections of other kinds, or too short for signature, sequence number and total, are
        // skipped. The position is already past the two length bytes, hence the - 2.
        if (marker != 0xE2 || length < 2 + 14) {
            if (!file.seek(file.pos() + length - 2))
                return QByteArray();
            continue;
        }
        const QByteArray body = file.read(length - 2);
        if (body.size() != length - 2)
            return QByteArray();
        if (std::memcmp(body.constData(), signature, sizeof signature) != 0)
            continue;
        // The first piece fixes the total and later ones must repeat it. As numbers are distinct
        // and lie in 1..total, comparing the map's size with count after the loop is enough to
        // find a gap: pieces 1 and 3 of 3 give size 2.
        const int sequence = uchar(body[12]), total = uchar(body[13]);
        if (total == 0 || (count && total != count) || sequence < 1 || sequence > total || chunks.count(sequence))
            return QByteArray();
        count = total;
        chunks[sequence] = body.mid(14);
    }
    if (chunks.empty() && count == 0 && none)
        *none = !photoshop;
    if (chunks.empty() || int(chunks.size()) != count)
        return QByteArray();
    QByteArray profile;
    // The map iterates by ascending sequence number, so pieces stored out of order in the file
    // still join correctly.
    for (const auto &chunk : chunks)
        profile += chunk.second;
    return profile;
}
