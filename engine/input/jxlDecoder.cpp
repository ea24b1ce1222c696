/*
 * Reads JPEG XL files through libjxl's event loop: each call of JxlDecoderProcessInput returns a
 * status that says what the decoder needs or has finished. Probing feeds the file in pieces under
 * a memory budget and stops at the basic information or at the first small 8-bit picture, which
 * the thumbnail function then averages down. The full read loads the whole file and decodes
 * straight into the caller's 16-bit or float buffer. A caller of the full read must already know
 * the upright size, since any other size is refused.
 */
#include "engine/input/jxlDecoder.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/workerThreads.h"
#include "engine/input/decoderFailure.h"
#include "engine/input/decoderPixelLoops.h"

#include <QCoreApplication>
#include <QImage>
#include <QSize>

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("imageLoader", text);
}

constexpr size_t blockHeader = 8;
constexpr size_t firstInputSize = 65536;
constexpr size_t largestInput = 67108864; // 64 MiB: input buffer and picture file size
constexpr uint64_t largestPicturePixels = 67108864;
constexpr int thumbnailSide = 640;

/// Size of an open stream, -1 when it cannot be measured.
int64_t streamSize(FILE *file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(size);
}

/// Width and height as the decoder delivers pixels: libjxl turns the image upright unless told
/// otherwise, so orientations 5 to 8 swap the stored sides.
void uprightSize(const JxlBasicInfo &info, uint64_t storedWidth, uint64_t storedHeight, uint64_t *width,
                 uint64_t *height)
{
    const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
    *width = transposed ? storedHeight : storedWidth;
    *height = transposed ? storedWidth : storedHeight;
}

// Any sample with exponent bits counts as 32, even a 16-bit float, which matches the full read's
// choice of the float buffer. Integer depths round up: 10 bits give 16.
int bitsOf(const JxlBasicInfo &info)
{
    if (info.exponent_bits_per_sample > 0)
        return 32;
    return info.bits_per_sample > 8 ? 16 : 8;
}

/// Decoder, runner and budget of one information read, released together.
struct infoSession_t {
    jxlMemoryBudget_t budget;
    JxlMemoryManager manager{};
    void *runner = nullptr;
    JxlDecoder *decoder = nullptr;
    ~infoSession_t()
    {
        // The decoder goes first because it was given the runner to work with.
        if (decoder)
            JxlDecoderDestroy(decoder);
        if (runner)
            JxlResizableParallelRunnerDestroy(runner);
    }
};

// Without picture it returns at the basic information, with the file's own bit depth. With picture
// it goes on to the embedded preview, or to the full image if there is none, and reports the size
// and depth (8) of that picture instead. The outputs are written only just before returning true.
bool probeInner(FILE *file, int64_t fileSize, int *width, int *height, int *bits, std::vector<uint8_t> *picture)
{
    infoSession_t session;
    session.manager.opaque = &session.budget;
    session.manager.alloc = jxlAllocate;
    session.manager.free = jxlFree;
    session.runner = JxlResizableParallelRunnerCreate(&session.manager);
    session.decoder = JxlDecoderCreate(&session.manager);
    if (!session.runner || !session.decoder)
        return false;
    JxlDecoder *decoder = session.decoder;
    // The preview and full image events are subscribed only when pixels are wanted, so a plain
    // size query needs little more than the head of the file.
    const int events = picture ? (JXL_DEC_BASIC_INFO | JXL_DEC_PREVIEW_IMAGE | JXL_DEC_FULL_IMAGE) : JXL_DEC_BASIC_INFO;
    if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS)
        return false;
    if (JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, session.runner) != JXL_DEC_SUCCESS)
        return false;

    std::vector<uint8_t> input(firstInputSize, 0);
    std::vector<uint8_t> pixels;
    size_t filled = 0; // bytes of `input` last handed to the decoder
    bool inputSet = false;
    bool inputClosed = false;
    uint64_t totalRead = 0;
    uint64_t pictureWidth = 0, pictureHeight = 0;
    bool hasPreview = false;
    bool bufferGiven = false;
    // Three channels leave alpha out, and alignment 0 packs the rows without padding, which the
    // size check on the buffer relies on.
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

    // Starting as if the decoder had asked for input makes the first pass fill the buffer before
    // any processing.
    JxlDecoderStatus status = JXL_DEC_NEED_MORE_INPUT;
    for (;;) {
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            // The decoder already has the last byte, so asking for more means the file is cut
            // short.
            if (inputClosed)
                return false;
            // JxlDecoderReleaseInput tells how many bytes at the end of the buffer were not
            // consumed. They move to the front and new data follows them: with 65536 filled and
            // 100 kept, the bytes from 65436 on are moved and up to 65436 more are read.
            const size_t kept = inputSet ? JxlDecoderReleaseInput(decoder) : 0;
            if (kept > filled)
                return false;
            std::memmove(input.data(), input.data() + (filled - kept), kept);
            filled = kept;
            // A full buffer here means that nothing was consumed, so the decoder needs a longer
            // run of bytes at once. Doubling from 65536 reaches largestInput exactly after ten
            // steps; a further request fails.
            if (filled == input.size()) {
                if (input.size() >= largestInput)
                    return false;
                input.resize(input.size() * 2, 0);
            }
            const size_t got = fread(input.data() + filled, 1, input.size() - filled, file);
            if (ferror(file))
                return false;
            filled += got;
            totalRead += got;
            if (filled == 0)
                return false;
            // Counts the bytes really read, so the limit holds even if the file has grown since it
            // was measured.
            if (picture && totalRead > largestInput)
                return false;
            if (JxlDecoderSetInput(decoder, input.data(), filled) != JXL_DEC_SUCCESS)
                return false;
            inputSet = true;
            // A read that ends exactly at the last byte does not set the end-of-file flag, so the
            // measured size is compared too. Closing the input tells the decoder that nothing
            // follows.
            if (feof(file) || totalRead >= static_cast<uint64_t>(fileSize)) {
                JxlDecoderCloseInput(decoder);
                inputClosed = true;
            }
        }
        status = JxlDecoderProcessInput(decoder);
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            break;
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                return false;
            uint64_t w = 0, h = 0;
            uprightSize(info, info.xsize, info.ysize, &w, &h);
            // The sides are returned as int, so larger ones are refused before the casts.
            if (w == 0 || h == 0 || w > 2147483647u || h > 2147483647u)
                return false;
            if (!picture) {
                *width = static_cast<int>(w);
                *height = static_cast<int>(h);
                *bits = bitsOf(info);
                return true;
            }
            // An embedded preview is preferred to decoding the whole image; its stored sides are
            // turned by the same orientation.
            hasPreview = info.have_preview;
            if (hasPreview)
                uprightSize(info, info.preview.xsize, info.preview.ysize, &pictureWidth, &pictureHeight);
            else {
                pictureWidth = w;
                pictureHeight = h;
            }
            // Both sides are below 2^31 when the product is formed, so it cannot overflow 64 bits.
            if (pictureWidth == 0 || pictureHeight == 0 || pictureWidth > 2147483647u || pictureHeight > 2147483647u ||
                pictureWidth * pictureHeight > largestPicturePixels)
                return false;
            const size_t suggested = JxlResizableParallelRunnerSuggestThreads(pictureWidth, pictureHeight);
            // At most two threads work on a picture, whatever libjxl suggests for its size.
            JxlResizableParallelRunnerSetThreads(session.runner, std::min<size_t>(2, suggested));
            break;
        }
        case JXL_DEC_NEED_PREVIEW_OUT_BUFFER:
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            const bool previewRequest = status == JXL_DEC_NEED_PREVIEW_OUT_BUFFER;
            // One buffer of the expected kind is allowed. A width of zero means that no basic
            // information has come yet.
            if (bufferGiven || previewRequest != hasPreview || pictureWidth == 0)
                return false;
            size_t required = 0;
            const JxlDecoderStatus sized = previewRequest ? JxlDecoderPreviewOutBufferSize(decoder, &format, &required)
                                                          : JxlDecoderImageOutBufferSize(decoder, &format, &required);
            // The decoder's own size must agree with the size worked out from the header.
            // Otherwise width and height would not describe the rows in pixels.
            if (sized != JXL_DEC_SUCCESS || required != pictureWidth * pictureHeight * 3)
                return false;
            pixels.resize(required, 0);
            const JxlDecoderStatus set =
                previewRequest ? JxlDecoderSetPreviewOutBuffer(decoder, &format, pixels.data(), pixels.size())
                               : JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size());
            if (set != JXL_DEC_SUCCESS)
                return false;
            bufferGiven = true;
            break;
        }
        // Whichever comes first ends the probe; nothing after that picture is decoded.
        case JXL_DEC_PREVIEW_IMAGE:
        case JXL_DEC_FULL_IMAGE:
            if (!bufferGiven)
                return false;
            *width = static_cast<int>(pictureWidth);
            *height = static_cast<int>(pictureHeight);
            *bits = 8;
            picture->swap(pixels);
            return true;
        // The end of the stream without a finished picture is a failure too, since the success
        // returns lie above.
        case JXL_DEC_SUCCESS:
        case JXL_DEC_ERROR:
            return false;
        default:
            break;
        }
    }
}

} // namespace

// Allocator for libjxl that charges each block to the budget in opaque. The charged total is
// stored in the eight bytes before the returned address, because jxlFree gets no size: a request
// for 100 bytes charges 108 and returns the address 8 bytes into the block.
void *jxlAllocate(void *opaque, size_t size)
{
    auto *budget = static_cast<jxlMemoryBudget_t *>(opaque);
    // Refuses sizes that exceed the whole budget once the header is added, and does so before that
    // addition, which a huge size could overflow.
    if (size >= jxlMemoryBudgetBytes - blockHeader + 1)
        return nullptr;
    const uint64_t total = static_cast<uint64_t>(size) + blockHeader;
    {
        std::lock_guard<std::mutex> guard(budget->lock);
        // used never exceeds the budget, so the subtraction cannot wrap.
        if (jxlMemoryBudgetBytes - budget->used < total)
            return nullptr;
        // The total is reserved before malloc runs outside the lock, so threads allocating at once
        // cannot pass the limit together. A failed malloc gives the reservation back.
        budget->used += total;
    }
    auto *block = static_cast<uint64_t *>(std::malloc(total));
    if (!block) {
        std::lock_guard<std::mutex> guard(budget->lock);
        budget->used -= total;
        return nullptr;
    }
    block[0] = total;
    return block + 1;
}

void jxlFree(void *opaque, void *address)
{
    if (!address)
        return;
    auto *budget = static_cast<jxlMemoryBudget_t *>(opaque);
    uint64_t *block = static_cast<uint64_t *>(address) - 1;
    // Read before the block is freed, since the total lies inside it.
    const uint64_t total = block[0];
    std::free(block);
    std::lock_guard<std::mutex> guard(budget->lock);
    budget->used -= total;
}

// A null picture asks for the size only, and then the file may be of any length; with a picture it
// may not exceed largestInput. The catch covers the vectors that probeInner grows.
bool jxlDecoder::probe(const QString &path, int *width, int *height, int *bits, std::vector<uint8_t> *picture)
{
    const ownedFile_t file(openFileW(path, "rb"));
    if (!file || !width || !height || !bits)
        return false;
    const int64_t size = streamSize(file.get());
    if (size <= 0 || (picture && size > static_cast<int64_t>(largestInput)))
        return false;
    try {
        return probeInner(file.get(), size, width, height, bits, picture);
    } catch (const std::bad_alloc &) {
        logMessage("%s: Failed to allocate JPEG XL thumbnail data\n", "imageLoader::getJPEGXLinfo");
        return false;
    }
}

namespace
{

/// Decoder and runner of one full decode, released together.
struct readSession_t {
    void *runner = nullptr;
    JxlDecoder *decoder = nullptr;
    ~readSession_t()
    {
        if (decoder)
            JxlDecoderDestroy(decoder);
        if (runner)
            JxlResizableParallelRunnerDestroy(runner);
    }
};

/// Whole file into memory; false when it does not open, is empty or cannot be read.
bool readWholeFile(const QString &path, std::vector<uint8_t> &bytes)
{
    const ownedFile_t file(openFileW(path, "rb"));
    if (!file)
        return false;
    const int64_t size = streamSize(file.get());
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX)
        return false;
    bytes.assign(static_cast<size_t>(size), 0);
    return fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

} // namespace

// The caller provides the buffer that fits the file's samples: outFloat for floating-point files,
// out16 for all others, including 8-bit ones. Each must hold width x height x 3 samples. minimum
// and maximum are set only for float output. The buffer may already be written when false is
// returned.
bool jxlDecoder::read(const QString &path, int width, int height, uint16_t *out16, float *outFloat, float *minimum,
                      float *maximum, std::vector<uint8_t> *icc)
{
    static const char *const name = "imageLoader::loadJPEGXL";
    // Keeps the later byte counts in range: at this bound, three floats a pixel make
    // 18446744073709551612 bytes, which still fits an unsigned 64-bit number.
    if (width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > 1537228672809129301ull)
        return false;
    readSession_t session;
    session.runner = JxlResizableParallelRunnerCreate(nullptr);
    session.decoder = JxlDecoderCreate(nullptr);
    if (!session.runner || !session.decoder)
        return false;
    JxlDecoder *decoder = session.decoder;
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
        JXL_DEC_SUCCESS) {
        logMessage("%s: JxlDecoderSubscribeEvents failed\n", name);
        return false;
    }
    if (JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, session.runner) != JXL_DEC_SUCCESS) {
        logMessage("%s: JxlDecoderSetParallelRunner failed\n", name);
        return false;
    }
    std::vector<uint8_t> input;
    try {
        if (!readWholeFile(path, input))
            return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The decoder works on this memory without copying it, so input must not be resized or
    // released while the loop below runs.
    if (JxlDecoderSetInput(decoder, input.data(), input.size()) != JXL_DEC_SUCCESS) {
        logMessage("%s: Decoder error\n", name);
        return false;
    }
    JxlDecoderCloseInput(decoder);

    JxlBasicInfo info{};
    bool infoRead = false;
    bool complete = false;
    bool floatOutput = false;
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
                logMessage("%s: JxlDecoderGetBasicInfo failed\n", name);
                return false;
            }
            uint64_t w = 0, h = 0;
            uprightSize(info, info.xsize, info.ysize, &w, &h);
            // The caller's buffers were sized from width and height, so the upright size must
            // match exactly, not merely fit.
            if (w != static_cast<uint64_t>(width) || h != static_cast<uint64_t>(height)) {
                logMessage("%s: JxlDecoderGetBasicInfo wrong size\n", name);
                return false;
            }
            infoRead = true;
            JxlResizableParallelRunnerSetThreads(session.runner,
                                                 JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            if (icc) {
                size_t iccSize = 0;
                // The target is the profile of the pixels as delivered, which is the one that
                // describes the output buffer.
                if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &iccSize) !=
                    JXL_DEC_SUCCESS) {
                    logMessage("%s: JxlDecoderGetICCProfileSize failed\n", name);
                    return false;
                }
                try {
                    icc->resize(iccSize);
                } catch (const std::bad_alloc &) {
                    return false;
                }
                if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc->data(),
                                                   icc->size()) != JXL_DEC_SUCCESS) {
                    logMessage("%s: JxlDecoderGetColorAsICCProfile failed\n", name);
                    return false;
                }
            }
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Basic information always comes first; without it the sample kind is unknown.
            if (!infoRead) {
                logMessage("%s: Decoder error\n", name);
                return false;
            }
            floatOutput = info.exponent_bits_per_sample > 0;
            const JxlPixelFormat format = {3, floatOutput ? JXL_TYPE_FLOAT : JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
            void *buffer = floatOutput ? static_cast<void *>(outFloat) : static_cast<void *>(out16);
            if (!buffer) {
                logMessage("%s: Missing image buffer\n", name);
                return false;
            }
            size_t required = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &required) != JXL_DEC_SUCCESS) {
                logMessage("%s: JxlDecoderImageOutBufferSize failed\n", name);
                return false;
            }
            const size_t bytes = samples * (floatOutput ? sizeof(float) : sizeof(uint16_t));
            // Guards the caller's buffer before the decoder gets its address. An image of 100 x 50
            // has 15000 samples, so 30000 bytes are expected for 16-bit output and 60000 for
            // float.
            if (required != bytes) {
                logMessage("%s: invalid buffer size\n", name);
                return false;
            }
            if (JxlDecoderSetImageOutBuffer(decoder, &format, buffer, bytes) != JXL_DEC_SUCCESS) {
                logMessage("%s: JxlDecoderSetImageOutBuffer failed\n", name);
                return false;
            }
            break;
        }
        // Decoding goes on to the end of the stream, so damage after this point still fails the
        // read. In a file with several frames, later ones are written over the same buffer.
        case JXL_DEC_FULL_IMAGE:
            complete = true;
            break;
        case JXL_DEC_SUCCESS: {
            if (!complete)
                return false;
            // The range can only be taken once all samples are final. A single NaN or infinite
            // sample refuses the image, since no usable minimum and maximum could be given.
            if (floatOutput) {
                const floatRange_t range = floatSampleRange(outFloat, samples, workerThreadCount());
                if (range.nonFinite) {
                    logMessage("%s: Non-finite image data\n", name);
                    noteDecoderFailure(tr("the image holds samples that are not numbers (NaN) or infinite"));
                    return false;
                }
                if (minimum)
                    *minimum = range.minimum;
                if (maximum)
                    *maximum = range.maximum;
            }
            return true;
        }
        // The whole file was handed over and the input closed, so a request for more is treated
        // like an error.
        case JXL_DEC_NEED_MORE_INPUT:
        case JXL_DEC_ERROR:
            logMessage("%s: Decoder error\n", name);
            noteDecoderFailure(tr("the JPEG XL data cannot be decoded (damaged or cut short)"));
            return false;
        default:
            break;
        }
    }
}

// On success the old image in *image is deleted and the caller owns the new one, so *image must be
// null or come from new. On failure it is left as it was.
bool getJPEGXLThumbnail(const QString &path, QImage **image, int size)
{
    if (!image || size < 1)
        return false;
    static std::mutex thumbnailLock;
    // One thumbnail is made at a time, so the memory for input, decoder and picture is not
    // multiplied by parallel calls.
    std::lock_guard<std::mutex> guard(thumbnailLock);
    try {
        int width = 0, height = 0, bits = 0;
        std::vector<uint8_t> picture;
        if (!jxlDecoder::probe(path, &width, &height, &bits, &picture) || width < 1 || height < 1 ||
            picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
            return false;
        QSize target(width, height);
        // size limits the height only; the width may always reach thumbnailSide. With size 200, a
        // picture of 4000 x 3000 is fitted into 640 x 200 and becomes 266 x 200. Pictures within
        // both limits keep their size.
        const int limitHeight = std::min(size, thumbnailSide);
        if (width > thumbnailSide || height > limitHeight)
            target = target.scaled(thumbnailSide, limitHeight, Qt::KeepAspectRatio);
        // Very long pictures can round to a side of zero: 10000 x 1 fitted to a width of 640 gives
        // height 0, raised to 1 here.
        target = target.expandedTo(QSize(1, 1));
        auto *thumbnail = new QImage(target, QImage::Format_ARGB32);
        if (thumbnail->isNull()) {
            delete thumbnail;
            return false;
        }
        const int64_t w = target.width(), h = target.height();
        for (int64_t y = 0; y < h; ++y) {
            // Each target pixel averages its own box of source pixels. The boxes are half-open and
            // meet without gap or overlap: from width 1000 to 640, pixel 0 covers column 0 and
            // pixel 1 covers columns 1 and 2. The target is never larger than the source, so no
            // box is empty and area is at least 1.
            const int64_t y0 = height * y / h, y1 = height * (y + 1) / h;
            auto *line = reinterpret_cast<QRgb *>(thumbnail->scanLine(static_cast<int>(y)));
            for (int64_t x = 0; x < w; ++x) {
                const int64_t x0 = width * x / w, x1 = width * (x + 1) / w;
                uint64_t sum[3] = {0, 0, 0};
                for (int64_t sy = y0; sy < y1; ++sy) {
                    const uint8_t *p = picture.data() + (static_cast<size_t>(sy) * width + x0) * 3;
                    for (int64_t sx = x0; sx < x1; ++sx, p += 3) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                const uint64_t area = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
                line[x] = qRgba(static_cast<int>(sum[0] / area), static_cast<int>(sum[1] / area),
                                static_cast<int>(sum[2] / area), 255);
            }
        }
        // The old image goes only now, when its replacement is complete.
        delete *image;
        *image = thumbnail;
        return true;
    } catch (const std::bad_alloc &) {
        logMessage("%s: Failed to allocate JPEG XL thumbnail\n", "getJPEGXLThumbnail");
        return false;
    }
}
