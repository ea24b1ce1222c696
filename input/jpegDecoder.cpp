#include "input/jpegDecoder.h"

#include "core/debugLog.h"
#include "platform/wideFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace
{

// Rows decoded before they are spread into the output: enough that a quarter turn writes runs of
// whole cache lines into each output row.
constexpr int batchRows = 32;

struct errorManager_t {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto *manager = reinterpret_cast<errorManager_t *>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (corrupt data that the library mends, such as a missing end of the file) go to the log;
// the decode goes on as the toolkit's reader lets it.
void onMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    logMessage("JPEG warning: %s\n", text);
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
                              const char *pathText, const std::function<void(int, int)> *rowsFinal)
{
    jpeg_decompress_struct info;
    errorManager_t manager;
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onError;
    manager.base.output_message = onMessage;
    if (setjmp(manager.jump)) {
        logMessage("JPEG decode of '%s' failed: %s\n", pathText, manager.message);
        jpeg_destroy_decompress(&info);
        return jpegFailed;
    }
    jpeg_create_decompress(&info);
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
    }
    // Rows below the wanted ones are not decoded: abandoning the decode is the library's way.
    if (info.output_scanline < info.output_height)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Every output row of a quarter turn gets a pixel from every source row.
    if (*rowsFinal && (turn == 0 || turn == 2))
        (*rowsFinal)(0, w);
    return jpegDecoded;
}

} // namespace

jpegDecodeResult_t decodeJpegRgb16(const QString &path, int width, int height, int turn, uint16_t *out,
                                   const std::function<void(int first, int count)> &rowsFinal)
{
    const QByteArray pathText = path.toUtf8();
    if (width <= 0 || height <= 0 || !out || turn < -1 || turn > 2)
        return jpegFailed;
    FILE *file = platformOpenFile(path, "rb");
    if (!file) {
        logMessage("JPEG decode: cannot open '%s'\n", pathText.constData());
        return jpegFailed;
    }
    uint8_t *rows = nullptr;
    size_t rowsSize = 0;
    const jpegDecodeResult_t result =
        decodeFile(file, width, height, turn, out, &rows, &rowsSize, pathText.constData(), &rowsFinal);
    std::free(rows);
    std::fclose(file);
    return result;
}
