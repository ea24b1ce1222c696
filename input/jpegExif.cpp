/*
 * Walks the sections of a JPEG file and hands its Exif blocks to the TIFF header parser on the
 * way. Each round finds a marker, reads the section's length and loads the whole section into a
 * reused buffer. Reaching the start of scan is the one successful end; a walk that stops earlier
 * returns false, though info may already hold values from a parsed section.
 */
#include "input/jpegExif.h"

#include "core/debugLog.h"
#include "core/fileSystem.h"
#include "input/exifParser.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
                // End of file is turned into a fill byte, which can never complete a marker, so
                // the ten-byte limit below ends the search.
                if (c == EOF)
                    c = 0xFF;
                ++read;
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
            // The big-endian length counts its own two bytes: 00 10 means 16, with 14 left to
            // read. A value below 2 would make length - 2 wrap around.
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
            block[0] = uint8_t(high);
            block[1] = uint8_t(low);
            if (std::fread(block.data() + 2, 1, length - 2, file) != length - 2) {
                logMessage("EXIF: Premature end of file\n");
                break;
            }
            if (marker == 0xE1) {
                // Offsets count from the length field, so the signature sits at 2 and the TIFF
                // header at 8; the length test keeps the comparison inside the block.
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
