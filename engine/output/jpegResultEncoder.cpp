#include "engine/output/resultEncoders.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/image/jpegErrors.h"
#include "engine/image/parallelPixels.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace
{

// The defaults subsample both chroma planes 2 x 2: a row of MCUs spans 16 rows of the picture, and
// a strip must end on one so that its last blocks are not padded where the picture goes on.
constexpr int mcuRows = 16;
constexpr int mcuColumns = 16;
// Below this many pixels the strips would cost more than they gain.
constexpr int64_t stripThreshold = 1 << 20;
// Rows converted to 8 bits and handed to the library at a time: the library keeps a row of blocks
// itself.
constexpr int batchRows = 2;

void onMessage(j_common_ptr) {}

int roundHalfUp(double value)
{
    return int(value + 0.5);
}

// The toolkit's writer stores the density of an image whose resolution is set in dots per meter:
// in dots per inch or per centimetre, whichever rounds it the less.
void setDensity(jpeg_compress_struct &info, int dpi)
{
    const int perMeter = int(dpi * 39.37);
    const double inches = perMeter * 2.54 / 100.0, centimetres = perMeter / 100.0;
    const double inchError = 2.0 * std::abs(inches - roundHalfUp(inches));
    const double centimetreError = 2.0 * std::abs(centimetres - roundHalfUp(centimetres)) * 2.54;
    if (inchError < centimetreError) {
        info.density_unit = 1;
        info.X_density = info.Y_density = UINT16(roundHalfUp(inches));
    } else {
        info.density_unit = 2;
        info.X_density = info.Y_density = UINT16((perMeter + 50) / 100);
    }
}

// A strip's file is kept in pieces of this size: grown by doubling, as the library's memory
// destination does, the strips in flight would take twice their size at times, when the save is
// already the run's largest moment.
constexpr size_t pieceBytes = 64 * 1024;

struct piece_t {
    piece_t *next = nullptr;
    size_t used = 0;
    JOCTET bytes[pieceBytes];
};

/// One strip's file in memory.
struct strip_t {
    jpeg_destination_mgr destination;
    piece_t *first = nullptr, *last = nullptr;
    int64_t size = 0;
    bool encoded = false;

    strip_t() { std::memset(&destination, 0, sizeof(destination)); }
    ~strip_t() { release(); }
    strip_t(const strip_t &) = delete;
    strip_t &operator=(const strip_t &) = delete;

    void release()
    {
        while (first) {
            piece_t *next = first->next;
            delete first;
            first = next;
        }
        last = nullptr;
    }

    /// A new piece at the end; false when there is no memory for it.
    bool grow()
    {
        piece_t *piece = new (std::nothrow) piece_t;
        if (!piece)
            return false;
        (last ? last->next : first) = piece;
        last = piece;
        destination.next_output_byte = piece->bytes;
        destination.free_in_buffer = pieceBytes;
        return true;
    }

    /// Byte i of the strip's file.
    JOCTET at(int64_t i) const
    {
        const piece_t *p = first;
        for (; i >= int64_t(pieceBytes); i -= int64_t(pieceBytes))
            p = p->next;
        return p->bytes[i];
    }

    /// Writes bytes [from, to) of the strip's file.
    bool write(FILE *file, int64_t from, int64_t to, int *error) const;
};

strip_t *stripOf(j_compress_ptr info)
{
    return reinterpret_cast<strip_t *>(info->dest);
}

void startStrip(j_compress_ptr info)
{
    if (!stripOf(info)->grow())
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

boolean nextPiece(j_compress_ptr info)
{
    strip_t *strip = stripOf(info);
    strip->last->used = pieceBytes;
    strip->size += int64_t(pieceBytes);
    if (!strip->grow())
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void endStrip(j_compress_ptr info)
{
    strip_t *strip = stripOf(info);
    strip->last->used = pieceBytes - strip->destination.free_in_buffer;
    strip->size += int64_t(strip->last->used);
}

bool writeBytes(FILE *file, const void *bytes, size_t count, int *error)
{
    if (count == 0 || std::fwrite(bytes, 1, count, file) == count)
        return true;
    *error = errno ? errno : EIO;
    return false;
}

bool strip_t::write(FILE *file, int64_t from, int64_t to, int *error) const
{
    int64_t start = 0;
    for (const piece_t *p = first; p && start < to; start += int64_t(pieceBytes), p = p->next) {
        const int64_t a = std::max(from, start), b = std::min(to, start + int64_t(p->used));
        if (a < b && !writeBytes(file, p->bytes + (a - start), size_t(b - a), error))
            return false;
    }
    return true;
}

// Encodes rows [first, end) of the picture as a JPEG file of their own; false when the library failed.
// The strip's state flags are the writer's, set under its lock.
bool encodeStrip(const resultEncoding_t &e, int first, int end, strip_t &strip, std::atomic<int64_t> &rowsDone)
{
    std::vector<JSAMPLE> rows(size_t(e.width) * 3 * batchRows);
    JSAMPROW pointers[batchRows];
    for (int i = 0; i < batchRows; ++i)
        pointers[i] = rows.data() + size_t(i) * size_t(e.width) * 3;

    jpeg_compress_struct info;
    jpegErrorManager_t errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnJpegError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump)) {
        logMessage("JPEG encoder: %s\n", errors.message);
        jpeg_destroy_compress(&info);
        strip.release();
        return false;
    }
    jpeg_create_compress(&info);
    strip.destination.init_destination = startStrip;
    strip.destination.empty_output_buffer = nextPiece;
    strip.destination.term_destination = endStrip;
    info.dest = &strip.destination;
    info.image_width = JDIMENSION(e.width);
    info.image_height = JDIMENSION(end - first);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    setDensity(info, e.dpi);
    jpeg_set_quality(&info, e.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = first; y < end; y += batchRows) {
        const int count = std::min(batchRows, end - y);
        for (int i = 0; i < count; ++i) {
            const uint16_t *source = e.pixels + size_t(y + i) * size_t(e.width) * 3;
            JSAMPLE *row = pointers[i];
            for (int x = 0; x < e.width * 3; ++x)
                row[x] = to8Bit(source[x]);
        }
        jpeg_write_scanlines(&info, pointers, JDIMENSION(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    rowsDone.fetch_add(end - first);
    return true;
}

/// Where the segment of marker `code` begins, or where the scan's entropy-coded data begins when
/// code is 0xDA and afterIt; -1 when the headers do not hold it.
int64_t findSegment(const strip_t &strip, JOCTET code, bool afterIt)
{
    int64_t p = 2;
    while (p + 4 <= strip.size) {
        if (strip.at(p) != 0xFF)
            return -1;
        const JOCTET marker = strip.at(p + 1);
        const int64_t length = (int64_t(strip.at(p + 2)) << 8) | strip.at(p + 3);
        if (marker == code)
            return afterIt ? p + 2 + length : p;
        if (marker == 0xDA)
            return -1;
        p += 2 + length;
    }
    return -1;
}

/// Writes strip k of n: the first with its headers (the height made the picture's and the restart
/// interval added), each following one behind the next restart marker, the last with the end.
bool writeStrip(FILE *file, const strip_t &strip, int k, int n, int height, int interval, int *error)
{
    if (n == 1)
        return strip.write(file, 0, strip.size, error);
    const int64_t scan = findSegment(strip, 0xDA, false);
    const int64_t data = findSegment(strip, 0xDA, true);
    const int64_t frame = findSegment(strip, 0xC0, false);
    if (scan < 0 || data < 0 || data > strip.size - 2 || frame < 0 || frame + 7 > scan) {
        logMessage("JPEG encoder: unexpected strip layout\n");
        return false;
    }
    if (k == 0) {
        const JOCTET height16[2] = {JOCTET(height >> 8), JOCTET(height & 0xFF)};
        const JOCTET restart[6] = {0xFF, 0xDD, 0x00, 0x04, JOCTET(interval >> 8), JOCTET(interval & 0xFF)};
        if (!strip.write(file, 0, frame + 5, error) || !writeBytes(file, height16, 2, error) ||
            !strip.write(file, frame + 7, scan, error) || !writeBytes(file, restart, 6, error) ||
            !strip.write(file, scan, data, error))
            return false;
    } else {
        const JOCTET marker[2] = {0xFF, JOCTET(0xD0 + ((k - 1) & 7))};
        if (!writeBytes(file, marker, 2, error))
            return false;
    }
    // The entropy-coded data without the strip's own end marker.
    if (!strip.write(file, data, strip.size - 2, error))
        return false;
    if (k == n - 1) {
        const JOCTET last[2] = {0xFF, 0xD9};
        return writeBytes(file, last, 2, error);
    }
    return true;
}

bool fail(const resultEncoding_t &e)
{
    QFile::remove(e.path);
    return false;
}

} // namespace

bool encodeJpegResultInStrips(const resultEncoding_t &e, int stripRows)
{
    if (!e.pixels || e.width < 1 || e.height < 1 || e.path.isEmpty() || e.width > 65500 || e.height > 65500) {
        logMessage("JPEG encoder: bad image %d x %d\n", e.width, e.height);
        return false;
    }
    // A restart interval counts MCUs in 16 bits.
    const int64_t mcusPerRow = (e.width + mcuColumns - 1) / mcuColumns;
    stripRows = int(std::min<int64_t>(stripRows, 65535 / mcusPerRow * mcuRows));
    stripRows -= stripRows % mcuRows;
    if (stripRows <= 0 || stripRows >= e.height)
        stripRows = e.height;
    const int n = (e.height + stripRows - 1) / stripRows;
    const int interval = int(stripRows / mcuRows * mcusPerRow);

    FILE *file = std::fopen(QFile::encodeName(e.path).constData(), "wb");
    if (!file) {
        if (e.error == 0)
            e.error = errno;
        return false;
    }
    std::vector<strip_t> strips(static_cast<size_t>(n));
    std::mutex writing;
    int nextToWrite = 0;
    bool failed = false;
    std::atomic<bool> stopped{false};
    int error = 0;
    std::atomic<int64_t> rowsDone{0};
    int64_t rowsReported = 0;
    // Each strip is written as soon as those before it are, so that only the strips done out of
    // turn wait in memory.
    parallelChunks(n, 2, 1, [&](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end && !stopped.load(); ++k) {
            strip_t &strip = strips[size_t(k)];
            const bool encoded =
                encodeStrip(e, int(k) * stripRows, std::min(e.height, int(k + 1) * stripRows), strip, rowsDone);
            std::lock_guard<std::mutex> lock(writing);
            strip.encoded = encoded;
            if (!encoded)
                failed = true;
            while (!failed && nextToWrite < n && strips[size_t(nextToWrite)].encoded) {
                strip_t &ready = strips[size_t(nextToWrite)];
                failed = !writeStrip(file, ready, nextToWrite, n, e.height, interval, &error);
                ready.release();
                ++nextToWrite;
            }
            if (failed)
                stopped.store(true);
            if (e.progressUnits > 0) {
                const int64_t reached = e.progressUnits * rowsDone.load() / e.height;
                advanceRun(e.run, reached - rowsReported);
                rowsReported = reached;
            }
        }
    });
    if (std::fclose(file) != 0 && !failed) {
        error = errno;
        failed = true;
    }
    if (failed || nextToWrite != n) {
        if (e.error == 0)
            e.error = error;
        return fail(e);
    }
    return true;
}

bool encodeJpegResult(const resultEncoding_t &e)
{
    const int64_t pixels = int64_t(e.width) * e.height;
    if (pixels < stripThreshold)
        return encodeJpegResultInStrips(e, 0);
    // Many small strips: a thread slowed by the rest of the machine holds up little, and the
    // strips waiting in memory for their turn stay small.
    const int strips = std::max(1, pixelThreadCount() * 16);
    const int rows = (e.height + strips - 1) / strips;
    return encodeJpegResultInStrips(e, std::max(mcuRows * 2, (rows + mcuRows - 1) / mcuRows * mcuRows));
}
