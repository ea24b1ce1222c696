#include "engine/input/jpegDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/runContext.h"
#include "engine/image/jpegErrors.h"
#include "engine/platform/largePages.h"
#include "engine/platform/wideFile.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace
{

// Rows decoded before they are spread into the output: enough that a quarter turn writes runs of
// whole cache lines into each output row.
constexpr int batchRows = 32;

// Warnings (corrupt data that the library mends, such as a missing end of the file) go to the log;
// the decode goes on as the toolkit's reader lets it.
void onMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    logMessage("JPEG warning: %s\n", text);
}

// The caller keeps the setjmp: the long jump must land in the frame that called the library.
void attachErrorManager(jpeg_decompress_struct *info, jpegErrorManager_t *manager)
{
    info->err = jpeg_std_error(&manager->base);
    manager->base.error_exit = jumpOnJpegError;
    manager->base.output_message = onMessage;
}

// A progressive file is decoded into coefficient arrays of the whole image before any row comes
// out. The library holds them in many small-page allocations that it clears first; on a virtual
// machine the first touch of each small page costs more than decoding into it. These methods put
// all of a decode's arrays in one block of large pages, which comes zero-filled from the system.
// The library reaches its arrays only through these three methods; arrays it makes for itself
// elsewhere still go through its own ones.
struct coefficientArray_t {
    JBLOCKARRAY rows = nullptr;
    JDIMENSION blocksPerRow = 0, rowCount = 0, maxAccess = 0;
    coefficientArray_t *next = nullptr;
};

struct coefficientMemory_t {
    void (*realizeLibrary)(j_common_ptr) = nullptr;
    coefficientArray_t *arrays = nullptr; // in the library's image pool, gone after the decode
    void *block = nullptr;
    size_t blockBytes = 0;

    ~coefficientMemory_t() { releaseLargePageMemory(block, blockBytes); }
};

coefficientMemory_t *memoryOf(j_common_ptr info)
{
    return static_cast<coefficientMemory_t *>(info->client_data);
}

jvirt_barray_ptr requestArray(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rowCount,
                              JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    auto *array =
        static_cast<coefficientArray_t *>((*info->mem->alloc_small)(info, JPOOL_IMAGE, sizeof(coefficientArray_t)));
    *array = coefficientArray_t();
    array->blocksPerRow = blocksPerRow;
    array->rowCount = rowCount;
    array->maxAccess = maxAccess;
    coefficientMemory_t *memory = memoryOf(info);
    array->next = memory->arrays;
    memory->arrays = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

void realizeArrays(j_common_ptr info)
{
    coefficientMemory_t *memory = memoryOf(info);
    memory->realizeLibrary(info);
    if (memory->block)
        ERREXIT(info, JERR_VIRTUAL_BUG); // the decoder realizes its arrays once
    size_t bytes = 0, pointers = 0;
    for (const coefficientArray_t *a = memory->arrays; a; a = a->next) {
        bytes += size_t(a->blocksPerRow) * a->rowCount * sizeof(JBLOCK);
        pointers += a->rowCount;
    }
    if (bytes == 0)
        return;
    memory->block = largePageMemory(bytes);
    if (!memory->block)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    memory->blockBytes = bytes;
    auto *rowPointers =
        static_cast<JBLOCKARRAY>((*info->mem->alloc_large)(info, JPOOL_IMAGE, pointers * sizeof(JBLOCKROW)));
    auto *at = static_cast<JBLOCK *>(memory->block);
    for (coefficientArray_t *a = memory->arrays; a; a = a->next) {
        a->rows = rowPointers;
        for (JDIMENSION r = 0; r < a->rowCount; ++r, at += a->blocksPerRow)
            a->rows[r] = at;
        rowPointers += a->rowCount;
    }
}

JBLOCKARRAY accessArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION rowCount, boolean)
{
    auto *array = reinterpret_cast<coefficientArray_t *>(handle);
    if (!array->rows || rowCount > array->maxAccess || firstRow > array->rowCount ||
        rowCount > array->rowCount - firstRow)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    return array->rows + firstRow;
}

void useCoefficientMemory(j_decompress_ptr info, coefficientMemory_t *memory)
{
    info->client_data = memory;
    memory->realizeLibrary = info->mem->realize_virt_arrays;
    info->mem->request_virt_barray = requestArray;
    info->mem->realize_virt_arrays = realizeArrays;
    info->mem->access_virt_barray = accessArray;
}

// Spreads rows first..first+count-1 of 8-bit RGB (stride samples per row) into the turned 16-bit output.
void spreadRows(const uint8_t *rows, size_t stride, int first, int count, int w, int h, int turn, uint16_t *out)
{
    if (turn == 0 || turn == 2) {
        // Source pixel (x, y) lands in output row x (clockwise) or w-1-x (counter-clockwise); the
        // batch's rows are neighbours within that output row.
        for (int x = 0; x < w; ++x) {
            const int row = turn == 2 ? x : w - 1 - x;
            uint16_t *line = out + size_t(row) * size_t(h) * 3;
            for (int r = 0; r < count; ++r) {
                const int y = first + r;
                const uint8_t *s = rows + size_t(r) * stride + size_t(x) * 3;
                uint16_t *o = line + size_t(turn == 2 ? h - 1 - y : y) * 3;
                o[0] = uint16_t(s[0] * 257);
                o[1] = uint16_t(s[1] * 257);
                o[2] = uint16_t(s[2] * 257);
            }
        }
        return;
    }
    for (int r = 0; r < count; ++r) {
        const int y = first + r;
        const uint8_t *s = rows + size_t(r) * stride;
        if (turn == 1) {
            uint16_t *o = out + (size_t(h - 1 - y) * size_t(w) + size_t(w - 1)) * 3;
            for (int x = 0; x < w; ++x, s += 3, o -= 3) {
                o[0] = uint16_t(s[0] * 257);
                o[1] = uint16_t(s[1] * 257);
                o[2] = uint16_t(s[2] * 257);
            }
        } else {
            uint16_t *o = out + size_t(y) * size_t(w) * 3;
            const int n = w * 3;
            for (int i = 0; i < n; ++i)
                o[i] = uint16_t(s[i] * 257);
        }
    }
}

// The library's part. It leaves by a long jump on errors, so it holds no object with a destructor;
// rows is the caller's and must hold batchRows rows of the file's full width (checked first).
jpegDecodeResult_t decodeFile(FILE *file, int w, int h, int turn, uint16_t *out, uint8_t **rows, size_t *rowsSize,
                              coefficientMemory_t *memory, const char *pathText,
                              const std::function<void(int, int)> *rowsFinal, long *mended, const runContext_t *context)
{
    jpeg_decompress_struct info;
    jpegErrorManager_t manager;
    attachErrorManager(&info, &manager);
    if (setjmp(manager.jump)) {
        logMessage("JPEG decode of '%s' failed: %s\n", pathText, manager.message);
        jpeg_destroy_decompress(&info);
        return jpegFailed;
    }
    jpeg_create_decompress(&info);
    useCoefficientMemory(&info, memory);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB &&
        info.jpeg_color_space != JCS_GRAYSCALE) {
        jpeg_destroy_decompress(&info);
        return jpegUnsupported;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (int64_t(info.output_width) < w || int64_t(info.output_height) < h || info.output_components != 3) {
        logMessage("JPEG '%s' is %u x %u, expected at least %d x %d\n", pathText, info.output_width, info.output_height,
                   w, h);
        jpeg_destroy_decompress(&info);
        return jpegFailed;
    }
    const size_t stride = size_t(info.output_width) * 3;
    const size_t need = stride * batchRows;
    if (*rowsSize < need) {
        std::free(*rows);
        *rows = static_cast<uint8_t *>(std::malloc(need));
        *rowsSize = *rows ? need : 0;
        if (!*rows) {
            logMessage("JPEG decode of '%s': no memory for %zu bytes of rows\n", pathText, need);
            jpeg_destroy_decompress(&info);
            return jpegFailed;
        }
    }
    JSAMPROW pointers[batchRows];
    for (int r = 0; r < batchRows; ++r)
        pointers[r] = *rows + size_t(r) * stride;
    for (int first = 0; first < h;) {
        if (runCancelled(context)) {
            logMessage("JPEG decode of '%s' stopped by its run at row %d\n", pathText, first);
            jpeg_abort_decompress(&info);
            jpeg_destroy_decompress(&info);
            return jpegFailed;
        }
        const int want = h - first < batchRows ? h - first : batchRows;
        int got = 0;
        while (got < want) {
            const int n = int(jpeg_read_scanlines(&info, pointers + got, JDIMENSION(want - got)));
            if (n <= 0) {
                logMessage("JPEG decode of '%s' stopped at row %d\n", pathText, first + got);
                jpeg_destroy_decompress(&info);
                return jpegFailed;
            }
            got += n;
        }
        spreadRows(*rows, stride, first, got, w, h, turn, out);
        if (*rowsFinal && turn == -1)
            (*rowsFinal)(first, got);
        else if (*rowsFinal && turn == 1)
            (*rowsFinal)(h - first - got, got);
        first += got;
        if (context)
            context->advance(got);
    }
    // Rows below the wanted ones are not decoded: abandoning the decode is the library's way.
    if (info.output_scanline < info.output_height)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    *mended = manager.base.num_warnings;
    jpeg_destroy_decompress(&info);
    // Every output row of a quarter turn gets a pixel from every source row.
    if (*rowsFinal && (turn == 0 || turn == 2))
        (*rowsFinal)(0, w);
    return jpegDecoded;
}

// The library's part of reading the size; no object with a destructor, as in decodeFile.
bool readHeaderSize(FILE *file, int *width, int *height, const char *pathText)
{
    jpeg_decompress_struct info;
    jpegErrorManager_t manager;
    attachErrorManager(&info, &manager);
    if (setjmp(manager.jump)) {
        logMessage("JPEG header of '%s' unreadable: %s\n", pathText, manager.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_calc_output_dimensions(&info);
    const bool fits = info.output_width <= JDIMENSION(INT32_MAX) && info.output_height <= JDIMENSION(INT32_MAX);
    *width = fits ? int(info.output_width) : 0;
    *height = fits ? int(info.output_height) : 0;
    jpeg_destroy_decompress(&info);
    return fits;
}

} // namespace

bool readJpegSize(const QString &path, int *width, int *height)
{
    *width = *height = 0;
    FILE *file = platformOpenFile(path, "rb");
    if (!file)
        return false;
    // The toolkit's reader takes a file for a JPEG by these two bytes alone, and so does the probe.
    unsigned char signature[2] = {0, 0};
    const bool jpeg = std::fread(signature, 1, 2, file) == 2 && signature[0] == 0xFF && signature[1] == 0xD8;
    const bool read =
        jpeg && std::fseek(file, 0, SEEK_SET) == 0 && readHeaderSize(file, width, height, path.toUtf8().constData());
    std::fclose(file);
    return read;
}

jpegDecodeResult_t decodeJpegRgb16(const QString &path, int width, int height, int turn, uint16_t *out,
                                   const std::function<void(int first, int count)> &rowsFinal, bool *damaged,
                                   const runContext_t *context)
{
    const QByteArray pathText = path.toUtf8();
    if (damaged)
        *damaged = false;
    if (width <= 0 || height <= 0 || !out || turn < -1 || turn > 2)
        return jpegFailed;
    FILE *file = platformOpenFile(path, "rb");
    if (!file) {
        logMessage("JPEG decode: cannot open '%s'\n", pathText.constData());
        return jpegFailed;
    }
    uint8_t *rows = nullptr;
    size_t rowsSize = 0;
    coefficientMemory_t memory;
    long mended = 0;
    const jpegDecodeResult_t result = decodeFile(file, width, height, turn, out, &rows, &rowsSize, &memory,
                                                 pathText.constData(), &rowsFinal, &mended, context);
    if (damaged)
        *damaged = result == jpegDecoded && mended > 0;
    std::free(rows);
    std::fclose(file);
    return result;
}
