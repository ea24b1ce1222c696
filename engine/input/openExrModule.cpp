// The body of the OpenEXR module (see openExrModule.h). Nothing here may throw across the C
// interface: every library call is inside a try block that turns the exception into text.
#include "engine/input/openExrModule.h"

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <openexr.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

namespace
{

// A null buffer or a zero size is silently ignored, so callers on failure paths need no test of
// their own. The text passes through "%s", so a percent sign in a library message is copied and
// not taken as a format.
void setError(char *error, size_t errorSize, const char *text)
{
    if (error && errorSize > 0)
        std::snprintf(error, errorSize, "%s", text);
}

} // namespace

// What must survive from lumetraExrCreate to the calls that write rows. Width and sample size give
// the strides of the caller's planes, so they must stay as they were when the header was written.
struct lumetraExrWriter_t {
    int32_t width = 0;
    Imf::PixelType type = Imf::HALF;
    // Bytes per sample, kept in step with type: 2 for half, 4 for float.
    size_t sampleSize = 2;
    std::unique_ptr<Imf::OutputFile> file;
};

// The header goes through the library's core reader: opening the file as an InputFile would
// also allocate its line buffers, which a hostile header can size at gigabytes before a single
// pixel is asked for.
namespace
{

// These two carry the caller's buffer to the library's error callback and are set only while
// lumetraExrReadHeader runs. Being thread-local, they keep header reads on different threads from
// writing into each other's buffers.
thread_local char *headerError = nullptr;
thread_local size_t headerErrorSize = 0;

// Keeps the first message of a read and drops later ones. An empty string marks "nothing reported
// yet", so the buffer must be cleared before the library is called.
void keepHeaderError(exr_const_context_t, exr_result_t, const char *message)
{
    if (headerError && headerError[0] == 0)
        setError(headerError, headerErrorSize, message);
}

} // namespace

int32_t lumetraExrReadHeader(const char *path, lumetraExrHeader_t *header, char *error, size_t errorSize)
{
    if (error && errorSize > 0)
        error[0] = 0;
    // Set before exr_start_read, because opening the file can already report an error.
    headerError = error;
    headerErrorSize = errorSize;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = keepHeaderError;
    exr_context_t context = nullptr;
    exr_result_t result = exr_start_read(&context, path, &init);
    exr_attr_box2i_t window{};
    // Each step runs only while result is still a success, so the first failure decides the return
    // value and *header is left untouched by it.
    if (result == EXR_ERR_SUCCESS)
        result = exr_get_data_window(context, 0, &window);
    if (result == EXR_ERR_SUCCESS) {
        *header = lumetraExrHeader_t();
        header->minX = window.min.x;
        header->minY = window.min.y;
        header->maxX = window.max.x;
        header->maxY = window.max.y;
        // Missing chromaticities are no failure: result is not changed, and hasChromaticities
        // keeps the 0 of the fresh header.
        exr_attr_chromaticities_t c{};
        if (exr_attr_get_chromaticities(context, 0, "chromaticities", &c) == EXR_ERR_SUCCESS) {
            const float values[8] = {c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y, c.white_x, c.white_y};
            for (int i = 0; i < 8; ++i)
                header->chromaticities[i] = values[i];
            header->hasChromaticities = 1;
        }
    }
    // Some failures may reach this point without the callback having written anything; they get
    // the library's standard text for the code.
    if (result != EXR_ERR_SUCCESS && error && errorSize > 0 && error[0] == 0)
        setError(error, errorSize, exr_get_default_error_message(result));
    // Runs on success and failure alike, and before the buffer pointers are cleared, so a message
    // raised while closing can still be delivered.
    exr_finish(&context);
    headerError = nullptr;
    headerErrorSize = 0;
    return result == EXR_ERR_SUCCESS ? 1 : 0;
}

// The caller has sized `out` from width and height, so the file's window is compared with them
// before anything is decoded. Size and origin refusals come back as a status alone; `error` is
// filled only for lumetraExrLibraryError.
int32_t lumetraExrReadPixels(const char *path, int32_t width, int32_t height, float *out, char *error, size_t errorSize)
{
    try {
        Imf::InputFile file(path, Imf::globalThreadCount());
        const Imath::Box2i window = file.header().dataWindow();
        // Both corners are inclusive, hence the + 1: columns -10 to 9 are 20 pixels. The 64-bit
        // widening comes before the subtraction because the difference of two 32-bit corners can
        // overflow.
        if (!lumetraExrWindowValid(window.min.x, window.min.y, window.max.x, window.max.y) ||
            int64_t(window.max.x) - window.min.x + 1 != width || int64_t(window.max.y) - window.min.y + 1 != height)
            return lumetraExrSizeMismatch;
        // The slices address the output through the window's origin (the library moves the base
        // back by the origin); refuse an origin whose byte offset would not fit in 64 bits.
        const uint64_t yStride = uint64_t(width) * 12;
        // Widened before negation, since -2147483648 has no positive counterpart in 32 bits.
        const uint64_t ax = uint64_t(window.min.x < 0 ? -int64_t(window.min.x) : window.min.x);
        const uint64_t ay = uint64_t(window.min.y < 0 ? -int64_t(window.min.y) : window.min.y);
        // Tests ay * yStride + ax * 12 against the 64-bit limit without overflowing on the way:
        // the division bounds the product first, then the column part is compared with what is
        // left. With width 100 and origin -5,10 the offset is 10 * 1200 + 5 * 12 = 12060 bytes.
        // With a zero row origin the column part alone cannot reach the limit.
        if (window.min.y != 0 && (ay > uint64_t(INT64_MAX) / yStride || ax * 12 > uint64_t(INT64_MAX) - ay * yStride))
            return lumetraExrOffsetTooLarge;
        Imf::FrameBuffer frame;
        const char *names[3] = {"R", "G", "B"};
        // Interleaving comes from starting each channel one float later and stepping 12 bytes a
        // pixel: R fills floats 0, 3, 6, G fills 1, 4, 7. The final 0.0 is the value the library
        // stores for a channel the file lacks.
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, out + c, window, 12, size_t(yStride), 1, 1, 0.0));
        file.setFrameBuffer(frame);
        // Rows are given in the file's own coordinates, inclusive, so they start at the window's
        // origin and not at 0.
        file.readPixels(window.min.y, window.max.y);
        return lumetraExrOk;
    } catch (const std::exception &e) {
        setError(error, errorSize, e.what());
    } catch (...) {
        setError(error, errorSize, "unknown error");
    }
    return lumetraExrLibraryError;
}

lumetraExrWriter_t *lumetraExrCreate(const char *path, int32_t width, int32_t height, int32_t useFloat,
                                     const float *primaries, char *error, size_t errorSize)
{
    try {
        // Held by a unique_ptr until everything has succeeded, so an exception frees the writer.
        // The release at the end passes ownership to the caller, who gives it back through
        // lumetraExrClose.
        std::unique_ptr<lumetraExrWriter_t> writer(new lumetraExrWriter_t);
        writer->width = width;
        writer->type = useFloat ? Imf::FLOAT : Imf::HALF;
        writer->sampleSize = useFloat ? 4 : 2;
        Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)),
                           Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)), 1.0f, Imath::V2f(0, 0),
                           1.0f, Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
        for (const char *name : {"R", "G", "B"})
            header.channels().insert(name, Imf::Channel(writer->type, 1, 1, false));
        // Without primaries the attribute is left out altogether, and lumetraExrReadHeader then
        // reports hasChromaticities as 0 for the file.
        if (primaries)
            Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(primaries[0], primaries[1]),
                                                               Imath::V2f(primaries[2], primaries[3]),
                                                               Imath::V2f(primaries[4], primaries[5]),
                                                               Imath::V2f(primaries[6], primaries[7])));
        writer->file.reset(new Imf::OutputFile(path, header, Imf::globalThreadCount()));
        return writer.release();
    } catch (const std::exception &e) {
        setError(error, errorSize, e.what());
    } catch (...) {
        setError(error, errorSize, "unknown error");
    }
    return nullptr;
}

// Strips must arrive top to bottom without gaps. The library continues from its own current scan
// line and is never told y0, which only shifts the pointers, so y0 has to equal the number of rows
// already written.
int32_t lumetraExrWriteRows(lumetraExrWriter_t *writer, const void *const planes[3], int32_t y0, int32_t rows,
                            char *error, size_t errorSize)
{
    try {
        // The slices address the strip's planes as if they covered the whole image.
        Imf::FrameBuffer frame;
        const char *names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            // Moved back by y0 rows so that the library's y * stride lands on the strip's first
            // row when y is y0. For a half file 1000 wide and y0 = 64 that is 128000 bytes. The
            // const_cast is needed because Slice takes a writable pointer, though writing a file
            // only reads through it.
            char *base = static_cast<char *>(const_cast<void *>(planes[c])) -
                         (int64_t(y0) * writer->width) * int64_t(writer->sampleSize);
            frame.insert(names[c], Imf::Slice(writer->type, base, writer->sampleSize,
                                              writer->sampleSize * size_t(writer->width), 1, 1, 0.0));
        }
        writer->file->setFrameBuffer(frame);
        writer->file->writePixels(rows);
        return 1;
    } catch (const std::exception &e) {
        setError(error, errorSize, e.what());
    } catch (...) {
        setError(error, errorSize, "unknown error");
    }
    return 0;
}

// Destroying the OutputFile is what finishes the file, so its contents are not complete before
// this call. A null writer is accepted, and the pointer must not be used afterwards.
void lumetraExrClose(lumetraExrWriter_t *writer)
{
    delete writer;
}

int32_t lumetraExrLibraryVersion(char *out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    int major = 0, minor = 0, patch = 0;
    const char *extra = nullptr;
    exr_get_library_version(&major, &minor, &patch, &extra);
    std::snprintf(out, outSize, "%d.%d.%d", major, minor, patch);
    return 1;
}
