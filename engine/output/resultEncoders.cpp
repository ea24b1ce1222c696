/*
 * Turns a finished image of interleaved 16-bit RGB samples into a result file. encodeResultFile
 * copies the chosen format's options into the caller's resultEncoding_t and calls the encoder for
 * that format; pixels, size, path, ICC profile and progress travel in the same structure. The
 * TIFF, JPEG 2000, JPEG XL and HEIC encoders here check the input, bring the samples to the file's
 * bit depth, write the file and advance the run's progress. Once writing has begun, a failure
 * leaves the first known errno in the structure's error, the partial file is removed and the
 * caller gets false.
 */
#include "engine/output/resultEncoders.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"

#include <QFile>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <openjpeg.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace
{

// Runs before a file is created or memory is taken. The height check also protects addRowProgress,
// which divides by it.
bool inputAccepted(const resultEncoding_t &e, const char *self)
{
    if (!e.pixels || e.width < 1 || e.height < 1 || e.path.isEmpty()) {
        logMessage("%s: bad image %d x %d\n", self, e.width, e.height);
        return false;
    }
    return true;
}

/// Advances the progress by the part of the units that rows done..done+rows of height stand for.
void addRowProgress(const resultEncoding_t &e, int64_t done, int64_t rows)
{
    if (e.progressUnits <= 0)
        return;
    // Both ends are rounded down by the same formula, so the steps add up to exactly progressUnits
    // however the rows are grouped. With 10 units and 3 rows the steps are 3, 3 and 4.
    const int64_t before = e.progressUnits * done / e.height;
    const int64_t after = e.progressUnits * (done + rows) / e.height;
    advanceRun(e.run, after - before);
}

/// libheif's own file writer ignores stream errors, so the bytes go through stdio with every error checked.
bool writeHeifFile(heif_context *context, const QString &path, int *error)
{
    FILE *file = fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        *error = errno;
        return false;
    }
    heif_writer writer = {};
    writer.writer_api_version = 1;
    // A lambda without captures converts to the C function pointer libheif wants; the open file
    // reaches it as userdata. A short write becomes an error code, which heif_context_write hands
    // back.
    writer.write = [](heif_context *, const void *data, size_t size, void *userdata) {
        heif_error result = {heif_error_Ok, heif_suberror_Unspecified, "ok"};
        if (fwrite(data, 1, size, static_cast<FILE *>(userdata)) != size)
            result = {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
        return result;
    };
    const bool written = heif_context_write(context, &writer, file).code == heif_error_Ok;
    if (!written)
        *error = errno;
    // Closing flushes stdio's buffer, so a full disk may show only here. The file is closed in
    // either case, but errno is taken only if the write itself went well, which keeps the earlier
    // cause.
    if (fclose(file) != 0 && written) {
        *error = errno;
        return false;
    }
    return written;
}

/// Keeps the first cause seen, taken before logging can change errno.
void noteError(const resultEncoding_t &e, int error)
{
    // Zero stands for no cause yet, so a call with error 0 changes nothing and a later call can
    // still fill the field.
    if (e.error == 0)
        e.error = error;
}

// Removes the partial output and returns false, so that an encoder can end with it directly. The
// output file must be closed before the call.
bool fail(const resultEncoding_t &e)
{
    QFile::remove(e.path);
    return false;
}

/// OpenJPEG's own file stream loops for ever on a short write and ignores the close, so its
/// writes go through stdio here with every error reported.
struct jp2Sink_t {
    // Opened and closed by encodeJpeg2000Result; the stream only borrows it.
    FILE *file = nullptr;
    // The errno of a failed callback, kept because OpenJPEG itself passes on no more than success
    // or failure.
    int error = 0;
};

// OpenJPEG's write callback: returns the number of bytes taken, or the type's largest value, its
// mark for an error.
OPJ_SIZE_T jp2Write(void *buffer, OPJ_SIZE_T bytes, void *user)
{
    auto *sink = static_cast<jp2Sink_t *>(user);
    if (std::fwrite(buffer, 1, bytes, sink->file) != bytes) {
        sink->error = errno;
        return OPJ_SIZE_T(-1);
    }
    return bytes;
}

// Moves relative to the current position and returns the distance moved, or -1 on failure.
OPJ_OFF_T jp2Skip(OPJ_OFF_T bytes, void *user)
{
    auto *sink = static_cast<jp2Sink_t *>(user);
    if (fseeko(sink->file, off_t(bytes), SEEK_CUR) != 0) {
        sink->error = errno;
        return -1;
    }
    return bytes;
}

// Moves to an absolute position. The JP2 writer needs this to go back and fill in a box length
// that is known only once the codestream is written.
OPJ_BOOL jp2Seek(OPJ_OFF_T position, void *user)
{
    auto *sink = static_cast<jp2Sink_t *>(user);
    if (fseeko(sink->file, off_t(position), SEEK_SET) != 0) {
        sink->error = errno;
        return OPJ_FALSE;
    }
    return OPJ_TRUE;
}

/// Big-endian 32-bit value at p.
uint32_t boxWord(const char *p)
{
    // Read as unsigned bytes, because plain char may be signed and a byte such as 0xFF would then
    // spread its sign into the higher bits.
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// The inverse of boxWord: 45 becomes the bytes 00 00 00 2D. The explicit length keeps the zero
// bytes, at which a plain C string would end.
QByteArray boxWordBytes(uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

/// Offset and length of the box of this type among the boxes from begin to end of data; false
/// when there is none (or a length does not fit).
bool findBox(const QByteArray &data, int64_t begin, int64_t end, const char *type, int64_t *at, int64_t *length)
{
    // A box starts with a 4-byte length, which counts the 8-byte header too, and a 4-byte type.
    // Fewer than 8 bytes left cannot hold another box.
    for (int64_t p = begin; p + 8 <= end;) {
        int64_t size = boxWord(data.constData() + p);
        if (size == 0)
            size = end - p;
        // Besides damaged lengths this refuses a length of 1, the mark of a 64-bit length field.
        // It also guarantees that each round moves forward by at least 8 bytes, so the loop ends.
        if (size < 8 || p + size > end)
            return false;
        if (data.mid(int(p) + 4, 4) == type) {
            *at = p;
            *length = size;
            return true;
        }
        // Steps over the whole box with its contents, so boxes nested inside it are not searched.
        // To look into one, the caller passes the range after its header.
        p += size;
    }
    return false;
}

/// Puts the ICC profile into the colour box of the JP2 file the codec wrote: its encoder writes an
/// enumerated colour space only (it asserts on a profile handed to it). The header box with the
/// colour box comes before the codestream, and nothing in the file points past it.
bool placeJp2Profile(const QString &path, const QByteArray &profile, int *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = EIO;
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();
    int64_t header = 0, headerLength = 0, colour = 0, colourLength = 0;
    // The colour box is a child of the header box, so the second search covers only the header's
    // contents, starting past its own 8 bytes. Both offsets count from the start of the file.
    if (!findBox(data, 0, data.size(), "jp2h", &header, &headerLength) ||
        !findBox(data, header + 8, header + headerLength, "colr", &colour, &colourLength)) {
        logMessage("%s: no colour box in '%s'\n", "placeJp2Profile", path.toUtf8().constData());
        return false;
    }
    // Method 2, "restricted ICC": the profile follows precedence and approximation bytes of 0.
    const QByteArray box =
        boxWordBytes(uint32_t(8 + 3 + profile.size())) + "colr" + QByteArray("\x02\x00\x00", 3) + profile;
    // Joins, in order, the bytes before the header box, a new header-box length and type, its
    // children before the colour box, the new colour box, the children after it and the rest of
    // the file. The enclosing length must follow the change: with a header box of 45 bytes, an old
    // colour box of 15 and a profile of 500, the new colour box has 511 and the header box 45 - 15
    // + 511 = 541.
    const QByteArray rewritten =
        data.left(int(header)) + boxWordBytes(uint32_t(headerLength - colourLength + box.size())) + "jp2h" +
        data.mid(int(header) + 8, int(colour - header - 8)) + box +
        data.mid(int(colour + colourLength), int(header + headerLength - colour - colourLength)) +
        data.mid(int(header + headerLength));
    // The file is overwritten in place, which works because its whole content is already held in
    // memory.
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) {
        *error = errno;
        return false;
    }
    bool ok = std::fwrite(rewritten.constData(), 1, size_t(rewritten.size()), out) == size_t(rewritten.size());
    if (!ok)
        *error = errno;
    if (std::fclose(out) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIFF

bool encodeTiffResult(const resultEncoding_t &e)
{
    const char *self = "encodeTiffResult";
    if (!inputAccepted(e, self))
        return false;
    // Every depth other than 16 is written as 8 bits.
    const bool eightBit = e.bitsPerChannel != 16;
    const size_t rowSamples = size_t(e.width) * 3;
    const uint64_t rowBytes = rowSamples * (eightBit ? 1 : 2);
    // Classic TIFF addresses its data with 32-bit offsets, so a file must stay below 4 GiB; the
    // limit of 3.75 GiB leaves room for tags and strip tables. It is tested on the uncompressed
    // size, whatever the compression. At 16 bits, 6 bytes a pixel, it allows 671088640 pixels.
    if (rowBytes * uint64_t(e.height) > 0xF0000000ull) {
        logMessage("%s: image too large for TIFF: %d x %d\n", self, e.width, e.height);
        return false;
    }
    TIFF *tiff = TIFFOpen(QFile::encodeName(e.path).constData(), "w");
    if (!tiff) {
        noteError(e, errno);
        logMessage("%s: Cannot create '%s'\n", self, e.path.toUtf8().constData());
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(e.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(e.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, eightBit ? 8 : 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Values other than 1 and 2 mean an uncompressed file.
    const int compression = e.compression == 1   ? COMPRESSION_LZW
                            : e.compression == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                 : COMPRESSION_NONE;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // The predictor tag belongs to the LZW and Deflate codecs, so it can be set only after the
    // compression tag. It stores differences between neighbouring pixels, which pack better in
    // smooth areas.
    if (compression != COMPRESSION_NONE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(e.dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(e.dpi));
    // libtiff works out the default strip from the length of a row, so width, samples per pixel
    // and bit depth must be set before this.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    // libtiff's predictor works on the row in place, so every row is copied first.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    bool ok = true;
    // Rows must go in from top to bottom, as compressed strips cannot be written out of order; the
    // first failed row ends the loop.
    for (int y = 0; ok && y < e.height; ++y) {
        const uint16_t *source = e.pixels + size_t(y) * rowSamples;
        if (eightBit)
            for (size_t i = 0; i < rowSamples; ++i)
                row[i] = to8Bit(source[i]);
        else
            std::copy(source, source + rowSamples, reinterpret_cast<uint16_t *>(row.data()));
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
        if (!ok)
            noteError(e, errno);
        addRowProgress(e, y, 1);
    }
    // TIFFClose returns nothing, so the last strip and the directory are flushed here, where a
    // failure can still be noticed.
    if (ok && !TIFFFlush(tiff)) {
        noteError(e, errno);
        ok = false;
    }
    TIFFClose(tiff);
    if (!ok) {
        logMessage("%s: Cannot write '%s'\n", self, e.path.toUtf8().constData());
        return fail(e);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000

bool encodeJpeg2000Result(const resultEncoding_t &e)
{
    const char *self = "encodeJpeg2000Result";
    if (!inputAccepted(e, self))
        return false;
    const bool eightBit = e.bitsPerChannel != 16;
    opj_image_cmptparm_t components[3] = {};
    for (opj_image_cmptparm_t &c : components) {
        // A step of 1 in both directions gives all three components full resolution, without
        // chroma subsampling.
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(e.width);
        c.h = OPJ_UINT32(e.height);
        c.prec = eightBit ? 8 : 16;
        c.sgnd = 0;
    }
    opj_image_t *image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    if (!image) {
        logMessage("%s: Unable to allocate memory\n", self);
        return false;
    }
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(e.width);
    image->y1 = OPJ_UINT32(e.height);
    // Widened before multiplying, since the pixel count of a large image can exceed 32 bits.
    const int64_t pixels = int64_t(e.width) * e.height;
    parallelBlocks(pixels, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            for (int c = 0; c < 3; ++c) {
                // Goes from interleaved samples to one plane per component: the green of pixel 5
                // is read from pixels[16] and stored in comps[1].data[5]. Each pixel has its own
                // targets, so the blocks need no lock.
                const uint16_t s = e.pixels[i * 3 + c];
                image->comps[c].data[i] = eightBit ? to8Bit(s) : s;
            }
    });
    // The codec reports no progress of its own, so half the rows count now and the remainder after
    // the file is written. An odd height still adds up: 5 rows count as 2 and then 3.
    addRowProgress(e, 0, e.height / 2);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_mct = 1;
    // Every resolution level must keep at least one sample per side.
    int levels = 1;
    // A shorter side of 20 gives 5 levels, because 20 >> 4 is 1 and 20 >> 5 is 0. From 32 pixels
    // on, the maximum of 6 applies.
    while (levels < 6 && (std::min(e.width, e.height) >> levels) >= 1)
        ++levels;
    parameters.numresolution = levels;
    // From 100 on the file is lossless: the reversible wavelet, with a rate of 0 meaning that
    // nothing is cut off.
    if (e.quality >= 100) {
        parameters.irreversible = 0;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = 0;
    } else {
        // Below 100 the irreversible wavelet aims at a signal-to-noise ratio in decibels: quality
        // 90 gives 40, 99 gives 58, and 80 or less gives 20.
        parameters.irreversible = 1;
        parameters.cp_fixed_quality = 1;
        parameters.tcp_distoratio[0] = float(40 + 2 * (std::max(e.quality, 80) - 90));
    }
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t *stream = nullptr;
    jp2Sink_t sink;
    bool ok = codec && opj_setup_encoder(codec, &parameters, image);
    if (ok) {
        opj_codec_set_threads(codec, workerThreadCount());
        sink.file = std::fopen(QFile::encodeName(e.path).constData(), "wb");
        if (!sink.file)
            sink.error = errno;
        // OPJ_FALSE makes it an output stream. No stream is created if the file did not open, and
        // ok then turns false.
        stream = sink.file ? opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE) : nullptr;
        ok = stream != nullptr;
        if (ok) {
            // The null is the function that would free the user data: sink is a local variable and
            // its file is closed below.
            opj_stream_set_user_data(stream, &sink, nullptr);
            opj_stream_set_write_function(stream, jp2Write);
            opj_stream_set_skip_function(stream, jp2Skip);
            opj_stream_set_seek_function(stream, jp2Seek);
        }
    }
    // The three steps depend on each other and stop at the first failure, as they do when the
    // setup above failed.
    ok = ok && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    // The stream keeps a pointer to sink, so it goes before the file is closed.
    if (stream)
        opj_stream_destroy(stream);
    if (sink.file) {
        if (std::fclose(sink.file) != 0 && ok) {
            sink.error = errno;
            ok = false;
        }
        sink.file = nullptr;
    }
    // If the codec failed without a stdio error, sink.error is 0 and no cause is recorded.
    if (!ok)
        noteError(e, sink.error);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    // Has to wait until the file is complete and closed, as placeJp2Profile reads it back and
    // rewrites it whole.
    if (ok && !e.iccProfile.isEmpty()) {
        int error = 0;
        ok = placeJp2Profile(e.path, e.iccProfile, &error);
        if (!ok)
            noteError(e, error);
    }
    if (!ok) {
        logMessage("%s: Cannot write '%s'\n", self, e.path.toUtf8().constData());
        return fail(e);
    }
    addRowProgress(e, e.height / 2, e.height - e.height / 2);
    return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG XL

bool encodeJpegXlResult(const resultEncoding_t &e)
{
    const char *self = "encodeJpegXlResult";
    if (!inputAccepted(e, self))
        return false;
    const bool eightBit = e.bitsPerChannel != 16;
    const bool lossless = e.quality >= 100;
    const size_t samples = size_t(e.width) * size_t(e.height) * 3;
    // Filled only for 8-bit output; 16-bit samples go to the encoder straight from e.pixels.
    std::unique_ptr<uint8_t[]> narrow;
    if (eightBit) {
        // The nothrow form returns null when memory is short, so the function can report it and
        // return false instead of throwing.
        narrow.reset(new (std::nothrow) uint8_t[samples]);
        if (!narrow) {
            logMessage("%s: Unable to allocate memory\n", self);
            return false;
        }
        parallelBlocks(int64_t(samples), parallelPixelThreshold, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i)
                narrow[i] = to8Bit(e.pixels[i]);
        });
    }
    // Its destructor releases whatever has been created by then, which allows the plain early
    // returns below. The encoder goes before the runner, since it holds a pointer to it.
    struct encoderSession_t {
        JxlEncoder *encoder = JxlEncoderCreate(nullptr);
        void *runner = nullptr;
        FILE *file = nullptr;
        ~encoderSession_t()
        {
            if (encoder)
                JxlEncoderDestroy(encoder);
            if (runner)
                JxlThreadParallelRunnerDestroy(runner);
            if (file)
                fclose(file);
        }
    } session;
    if (!session.encoder)
        return false;
    session.runner = JxlThreadParallelRunnerCreate(nullptr, size_t(workerThreadCount()));
    if (!session.runner ||
        JxlEncoderSetParallelRunner(session.encoder, JxlThreadParallelRunner, session.runner) != JXL_ENC_SUCCESS)
        return false;

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(e.width);
    info.ysize = uint32_t(e.height);
    info.bits_per_sample = eightBit ? 8 : 16;
    // Zero exponent bits declare integer samples rather than floating point.
    info.exponent_bits_per_sample = 0;
    info.num_color_channels = 3;
    info.alpha_bits = 0;
    // Lossless coding must keep the samples in their own colour space. With JXL_FALSE the encoder
    // may convert them to its internal XYB space, which suits lossy coding.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderFrameSettings *frame = nullptr;
    const auto *icc = reinterpret_cast<const uint8_t *>(e.iccProfile.constData());
    // The order matters: the basic info comes before the colour description, and both before the
    // frame. The pointer frame is assigned inside the chain, so it is valid whenever ok is true.
    bool ok = JxlEncoderSetBasicInfo(session.encoder, &info) == JXL_ENC_SUCCESS &&
              (e.iccProfile.isEmpty()
                   ? JxlEncoderSetColorEncoding(session.encoder, &colour) == JXL_ENC_SUCCESS
                   : JxlEncoderSetICCProfile(session.encoder, icc, size_t(e.iccProfile.size())) == JXL_ENC_SUCCESS) &&
              (frame = JxlEncoderFrameSettingsCreate(session.encoder, nullptr)) != nullptr;
    // For lossy files the quality becomes a distance, where smaller is better: 90 gives 0.1 + 10 *
    // 0.09 = 1.0, while 30 and below give 6.4.
    if (ok && lossless)
        ok = JxlEncoderSetFrameLossless(frame, JXL_TRUE) == JXL_ENC_SUCCESS;
    else if (ok)
        // The distance cjxl gives a quality of 30 and above.
        ok = JxlEncoderSetFrameDistance(frame, float(0.1 + (100 - std::max(e.quality, 30)) * 0.09)) == JXL_ENC_SUCCESS;
    // Three interleaved channels in the machine's own byte order; the final 0 means rows without
    // padding.
    const JxlPixelFormat format = {3, eightBit ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    if (ok)
        ok = JxlEncoderAddImageFrame(frame, &format, eightBit ? static_cast<const void *>(narrow.get()) : e.pixels,
                                     samples * (eightBit ? 1 : 2)) == JXL_ENC_SUCCESS;
    if (ok) {
        // Tells the encoder that no more frames follow; without it the output loop would not reach
        // JXL_ENC_SUCCESS.
        JxlEncoderCloseInput(session.encoder);
        addRowProgress(e, 0, e.height / 2);
        session.file = fopen(QFile::encodeName(e.path).constData(), "wb");
        ok = session.file != nullptr;
        if (!ok)
            noteError(e, errno);
    }
    std::vector<uint8_t> chunk(1 << 20);
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    // Encoding happens inside these calls. Each round offers the empty chunk again and writes what
    // was filled, until the encoder reports success; an encoder error or a short write ends the
    // loop.
    while (ok && status == JXL_ENC_NEED_MORE_OUTPUT) {
        uint8_t *next = chunk.data();
        size_t available = chunk.size();
        status = JxlEncoderProcessOutput(session.encoder, &next, &available);
        // The encoder lowers available by what it produced, so the difference is the number of
        // bytes to write. The last chunk is usually only partly filled.
        const size_t produced = chunk.size() - available;
        if (status == JXL_ENC_ERROR) {
            ok = false;
        } else if (fwrite(chunk.data(), 1, produced, session.file) != produced) {
            noteError(e, errno);
            ok = false;
        }
    }
    if (session.file) {
        if (fclose(session.file) != 0) {
            noteError(e, errno);
            ok = false;
        }
        // Cleared so that the session's destructor does not close the file a second time.
        session.file = nullptr;
    }
    if (!ok || status != JXL_ENC_SUCCESS) {
        logMessage("%s: Cannot write '%s'\n", self, e.path.toUtf8().constData());
        return fail(e);
    }
    addRowProgress(e, e.height / 2, e.height - e.height / 2);
    return true;
}

// ---------------------------------------------------------------------------------------------
// HEIC

bool encodeHeicResult(const resultEncoding_t &e)
{
    const char *self = "encodeHeicResult";
    if (!inputAccepted(e, self))
        return false;
    const bool tenBit = e.bitsPerChannel == 10;
    // Collects the libheif objects as they are created, so that any return releases them; the
    // context goes last.
    struct heifSession_t {
        heif_context *context = heif_context_alloc();
        heif_encoder *encoder = nullptr;
        heif_image *image = nullptr;
        heif_image_handle *handle = nullptr;
        heif_encoding_options *options = nullptr;
        ~heifSession_t()
        {
            if (handle)
                heif_image_handle_release(handle);
            if (image)
                heif_image_release(image);
            if (options)
                heif_encoding_options_free(options);
            if (encoder)
                heif_encoder_release(encoder);
            if (context)
                heif_context_free(context);
        }
    } s;
    // Logs an error and returns true for it, so that calls can be joined with || and the first
    // failure skips the rest.
    auto failed = [&](const heif_error &error) {
        if (error.code == heif_error_Ok)
            return false;
        logMessage("%s: %s\n", self, error.message ? error.message : "libheif error");
        return true;
    };
    if (!s.context)
        return false;
    if (failed(heif_context_get_encoder_for_format(s.context, heif_compression_HEVC, &s.encoder)) ||
        failed(heif_encoder_set_lossy_quality(s.encoder, std::clamp(e.quality, 0, 100))) ||
        failed(heif_image_create(e.width, e.height, heif_colorspace_RGB,
                                 tenBit ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &s.image)) ||
        failed(heif_image_add_plane(s.image, heif_channel_interleaved, e.width, e.height, tenBit ? 10 : 8)) ||
        (!e.iccProfile.isEmpty() && failed(heif_image_set_raw_color_profile(s.image, "prof", e.iccProfile.constData(),
                                                                            size_t(e.iccProfile.size())))))
        return false;
    // libheif may pad its rows, so each row is found through stride rather than through the width
    // times the bytes per pixel.
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(s.image, heif_channel_interleaved, &stride);
    if (!plane)
        return false;
    parallelBlocks(e.height, 64, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const uint16_t *source = e.pixels + size_t(y) * size_t(e.width) * 3;
            uint8_t *row = plane + y * stride;
            for (int i = 0; i < e.width * 3; ++i) {
                if (tenBit) {
                    // Drops the low six bits, so 65535 becomes 1023 and 32768 becomes 512. The
                    // chosen format wants the low byte first: 1023 is stored as FF 03.
                    const uint16_t v = uint16_t(source[i] >> 6);
                    row[i * 2] = uint8_t(v & 0xFF);
                    row[i * 2 + 1] = uint8_t(v >> 8);
                } else {
                    row[i] = to8Bit(source[i]);
                }
            }
        }
    });
    addRowProgress(e, 0, e.height / 2);
    s.options = heif_encoding_options_alloc();
    int writeError = 0;
    // The file is written only when encoding succeeded. If encoding failed, writeError is still 0
    // and noteError records nothing.
    if (failed(heif_context_encode_image(s.context, s.image, s.encoder, s.options, &s.handle)) ||
        !writeHeifFile(s.context, e.path, &writeError)) {
        noteError(e, writeError);
        logMessage("%s: Cannot write '%s'\n", self, e.path.toUtf8().constData());
        return fail(e);
    }
    addRowProgress(e, e.height / 2, e.height - e.height / 2);
    return true;
}

// Translates the saved settings into encoder options. Qualities and the TIFF compression pass
// unchanged; the limits on quality are applied in the encoders.
resultEncoderOptions_t storedEncoderOptions(const savingResultSettings_t &saving)
{
    resultEncoderOptions_t o;
    o.jpegQuality = saving.jpegQuality;
    o.jpeg2000Quality = saving.jpeg2000Quality;
    o.jpegXlQuality = saving.jpegXlQuality;
    o.heicQuality = saving.heicQuality;
    // The HEIC setting holds the number of bits itself, unlike the other depths, which are codes
    // for bitsPerChannelFromStored. Anything but 10 becomes 8.
    o.heicBits = saving.heicBitDepth == 10 ? 10 : 8;
    o.jpeg2000Bits = bitsPerChannelFromStored(saving.jpeg2000BitDepth);
    o.jpegXlBits = bitsPerChannelFromStored(saving.jpegXlBitDepth);
    o.tiffCompression = saving.tiffCompression;
    o.tiffBits = bitsPerChannelFromStored(saving.tiffBitDepth);
    return o;
}

// Only the stored code 2 means 16 bits; every other value, also one out of range, falls back to 8.
int bitsPerChannelFromStored(int stored)
{
    return stored == 2 ? 16 : 8;
}

// Sets only the fields the chosen format uses and leaves the rest as the caller filled them, so
// pixels, size and path must be in place before the call. The encoding is changed by this and can
// carry an error back.
bool encodeResultFile(outputFormat_t format, const resultEncoderOptions_t &options, resultEncoding_t &encoding)
{
    switch (format) {
    case outputFormat_t::jpeg:
        // The JPEG setting is converted by jpegEncoderQuality first, whereas the other formats
        // take their stored quality directly.
        encoding.quality = jpegEncoderQuality(options.jpegQuality);
        return encodeJpegResult(encoding);
    case outputFormat_t::tiff:
        encoding.compression = options.tiffCompression;
        encoding.bitsPerChannel = options.tiffBits;
        return encodeTiffResult(encoding);
    case outputFormat_t::jpeg2000:
        encoding.quality = options.jpeg2000Quality;
        encoding.bitsPerChannel = options.jpeg2000Bits;
        return encodeJpeg2000Result(encoding);
    case outputFormat_t::heic:
        encoding.quality = options.heicQuality;
        encoding.bitsPerChannel = options.heicBits;
        return encodeHeicResult(encoding);
    case outputFormat_t::jpegXl:
        encoding.quality = options.jpegXlQuality;
        encoding.bitsPerChannel = options.jpegXlBits;
        return encodeJpegXlResult(encoding);
    default:
        // A format without an encoder here fails without a log line and leaves the encoding
        // untouched.
        return false;
    }
}
