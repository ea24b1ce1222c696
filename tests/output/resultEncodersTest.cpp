/*
 * Feeds 16-bit RGB test pictures to the TIFF, JPEG 2000, JPEG XL, HEIC and JPEG encoders and
 * checks the files with independent readers: command-line tools, libheif, libjpeg and Qt's own
 * JPEG writer. A test fills a request with encodingFor, adjusts depth, quality or size, encodes to
 * a path ending in "~", then inspects the header and compares decoded samples. Lossless results
 * must match exactly, while lossy ones must only pass a PSNR floor. The tests share two pieces of
 * global state, the progress counter and the pixel thread count, and set them back to 0 after use.
 */
#include "engine/output/resultEncoders.h"
#include "engine/core/processGlobals.h"
#include "tests/output/outputTestSupport.h"
#include "tests/support/testSupport.h"

#include "engine/image/parallelPixels.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libheif/heif.h>

namespace
{

// The tests also spell this size out as text, such as "61x47" and "x1=61, y1=47", so a change here
// has to be made in those strings too.
constexpr int pictureWidth = 61, pictureHeight = 47; // odd sizes on purpose

// The request only borrows the sample pointer, so the vector must outlive the encode call. Fields
// not set here keep their defaults. A test with another picture size must overwrite width and
// height itself; progressUnits then still says 61 * 47 = 2867 unless that is set as well.
resultEncoding_t encodingFor(const std::vector<uint16_t> &pixels, const QString &path)
{
    resultEncoding_t e;
    e.pixels = pixels.data();
    e.width = pictureWidth;
    e.height = pictureHeight;
    e.path = path;
    e.progressUnits = int64_t(pictureWidth) * pictureHeight;
    return e;
}

/// Peak signal-to-noise ratio of b against a, in dB, on 16-bit samples.
double psnr(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
{
    // Vectors that differ in size or hold nothing score 0 dB, so a decode that came back short or
    // empty fails the PSNR floors below instead of reading out of bounds.
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(a.size());
    // Identical samples would divide by zero, so they get 200, more than any real difference can
    // reach at these picture sizes. For scale, an error of 257 in every sample gives 20 *
    // log10(255), about 48 dB.
    return mse == 0.0 ? 200.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
}

/// The samples as an 8-bit file holds them, widened back by 257 as a 16-bit decoder reports them.
std::vector<uint16_t> through8Bit(const std::vector<uint16_t> &pixels)
{
    // The integer division drops the remainder before widening: 513 becomes 1 and then 257, and
    // 65534 becomes 254 and then 65278.
    std::vector<uint16_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        out[i] = uint16_t((pixels[i] / 257) * 257);
    return out;
}

/// A copy of the written file under a name whose suffix the reference tools recognise.
QString copyAs(const QString &path, const QString &suffix)
{
    // Drops the last character, the "~", and appends the suffix, so "result.tif~" is copied to
    // "result.tif.tif".
    const QString copy = path.left(path.size() - 1) + "." + suffix;
    // QFile::copy refuses to overwrite. Without this removal, the second case of a loop would be
    // checked against the copy left by the first.
    QFile::remove(copy);
    QFile::copy(path, copy);
    return copy;
}

// Gives an empty array when the file cannot be opened, which callers cannot tell from a file of
// zero length.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The file the toolkit's writer makes of the samples (to8Bit, opaque RGB32, density in dots per meter).
QByteArray toolkitJpeg(const std::vector<uint16_t> &pixels, int width, int height, int quality, int dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples are interleaved, three per pixel with no row padding, so pixel (x, y) starts
            // at (y * width + x) * 3.
            const uint16_t *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            image.setPixel(x, y, qRgb(to8Bit(p[0]), to8Bit(p[1]), to8Bit(p[2])));
        }
    // The density ends up in the JPEG header and so takes part in the byte comparison. The cast
    // truncates: 72 dpi gives 2834.64 and is stored as 2834, so rounding here would change the
    // reference.
    image.setDotsPerMeterX(int(dpi * 39.37));
    image.setDotsPerMeterY(int(dpi * 39.37));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    // A failed write gives an empty array, which the caller asserts against before comparing.
    return writer.write(image) ? bytes : QByteArray();
}

// A decoded picture as 8-bit RGB, three bytes per pixel, rows packed from top to bottom without
// padding.
struct decodedJpeg_t {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    long warnings = -1; ///< the library's count of corrupt-data warnings; -1 when the decode failed
};

// The error manager libjpeg knows, extended by a jump target. base has to stay the first member,
// because the error handler casts the library's pointer to it back to the whole struct.
struct decodeErrors_t {
    jpeg_error_mgr base;
    jmp_buf jump;
};

/// Decodes with libjpeg as any viewer does, counting what it had to mend.
decodedJpeg_t decodeJpeg(const QByteArray &bytes)
{
    decodedJpeg_t out;
    jpeg_decompress_struct info;
    decodeErrors_t errors;
    info.err = jpeg_std_error(&errors.base);
    // libjpeg's default handler ends the process on a fatal error, and a handler must not return.
    // Jumping back to setjmp turns a broken file into an ordinary failed result.
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<decodeErrors_t *>(c->err)->jump, 1); };
    // Silences the printed messages only; the library still counts warnings in num_warnings.
    errors.base.output_message = [](j_common_ptr) {};
    // Passed with 0 on the way in and entered with 1 after a longjmp. It has to come before the
    // library calls, since those can already raise an error; empty input, for instance, is a fatal
    // one.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        out.warnings = -1;
        return out;
    }
    jpeg_create_decompress(&info);
    // The library reads straight from this buffer, so bytes must stay alive and unchanged until
    // decoding has finished.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header picks a default output colour space, so the choice must come after it and
    // before jpeg_start_decompress, which fixes the output format and size.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(info.output_scanline) * size_t(out.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Read after jpeg_finish_decompress, so that trouble found at the end of the stream counts
    // too.
    out.warnings = errors.base.num_warnings;
    jpeg_destroy_decompress(&info);
    return out;
}

// Counts byte pairs of 0xFF followed by a code from first to last, both included. JPEG follows a
// data byte 0xFF in the compressed scan with 0x00, so picture data there cannot pass for a marker.
int countMarkers(const QByteArray &bytes, unsigned char first, unsigned char last)
{
    int count = 0;
    for (int i = 0; i + 1 < bytes.size(); ++i)
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) >= first && uchar(bytes[i + 1]) <= last)
            ++count;
    return count;
}

} // namespace

TEST(resultEncoders, EightBitSamplesAreTheSixteenBitOnesDividedBy257Truncated)
{
    // The values sit on both sides of a step. 256 must give 0, where a shift by 8 would give 1,
    // and 513 must give 1, where rounding would give 2.
    const uint16_t cases[][2] = {{65535, 255}, {256, 0}, {257, 1}, {0, 0}, {513, 1}, {514, 2}, {65534, 254}};
    for (const auto &c : cases)
        EXPECT_EQ(int(to8Bit(c[0])), int(c[1])) << c[0];
}

TEST(resultEncoders, TiffWritesTheAskedDepthCompressionAndResolution)
{
    REQUIRE_TOOL("tiffinfo");
    const QString folder = scratchDir();
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    // The compression numbers map to the scheme names tiffinfo prints: 0 is None, 1 is LZW and 2
    // is AdobeDeflate. Each is tried at both depths.
    struct {
        int bits, compression, dpi;
        const char *scheme;
    } cases[] = {{8, 0, 300, "None"}, {16, 0, 72, "None"},         {8, 1, 240, "LZW"},
                 {16, 1, 300, "LZW"}, {8, 2, 600, "AdobeDeflate"}, {16, 2, 300, "AdobeDeflate"}};
    for (const auto &c : cases) {
        const QString path = folder + "/result.tif~";
        resultEncoding_t e = encodingFor(pixels, path);
        e.bitsPerChannel = c.bits;
        e.compression = c.compression;
        e.dpi = c.dpi;
        // The counter is global and adds up across encodes, so it starts from 0 to make the check
        // below measure this one file: 61 * 47 = 2867 units.
        progressCounter = 0;
        ASSERT_TRUE(encodeTiffResult(e));
        EXPECT_EQ(progressCounter.load(), e.progressUnits);
        const QString info = runTool(toolPath("tiffinfo"), {path});
        const std::string context = info.toStdString();
        EXPECT_TRUE(info.contains("Image Width: 61 Image Length: 47")) << context;
        EXPECT_TRUE(info.contains(QString("Bits/Sample: %1").arg(c.bits))) << context;
        EXPECT_TRUE(info.contains(QString("Compression Scheme: %1").arg(c.scheme))) << context;
        EXPECT_TRUE(info.contains(QString("Resolution: %1, %1 pixels/inch").arg(c.dpi))) << context;
        EXPECT_TRUE(info.contains("Samples/Pixel: 3")) << context;
        // The pixel comparison runs only where an ImageMagick converter is found; the header
        // checks above do not depend on it.
        if (!imageMagickConvert().isEmpty()) {
            const std::vector<uint16_t> back = decodeRgb16(copyAs(path, "tif"), pictureWidth, pictureHeight);
            EXPECT_EQ(back, c.bits == 16 ? pixels : through8Bit(pixels)) << context;
        }
    }
    // Checks that decoding left the last count alone and, in the same step, puts the counter back
    // to 0 for later tests.
    EXPECT_EQ(progressCounter.exchange(0), int64_t(pictureWidth) * pictureHeight);
}

TEST(resultEncoders, Jpeg2000WritesTheAskedDepthAndIsLosslessAtQuality100)
{
    REQUIRE_TOOL("opj_dump");
    REQUIRE_TOOL("opj_decompress");
    const QString folder = scratchDir();
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    for (int bits : {8, 16})
        for (int quality : {100, 90}) {
            const QString path = folder + "/result.jp2~";
            resultEncoding_t e = encodingFor(pixels, path);
            e.bitsPerChannel = bits;
            e.quality = quality;
            ASSERT_TRUE(encodeJpeg2000Result(e));
            const QString copy = copyAs(path, "jp2");
            const QString dump = runTool(toolPath("opj_dump"), {"-i", copy});
            const std::string context =
                QString("depth %1 quality %2\n%3").arg(bits).arg(quality).arg(dump).toStdString();
            EXPECT_TRUE(dump.contains("x1=61, y1=47")) << context;
            // The precision is listed once per component, hence three matches for RGB.
            EXPECT_EQ(dump.count(QString("prec=%1").arg(bits)), 3) << context;
            // qmfbid tells the wavelet: 1 is the reversible one, which lossless coding needs, and
            // 0 the irreversible one used for lossy files.
            EXPECT_TRUE(dump.contains(quality == 100 ? "qmfbid=1" : "qmfbid=0")) << context;
            if (imageMagickConvert().isEmpty())
                continue;
            const QString decoded = folder + "/decoded.ppm";
            runTool(toolPath("opj_decompress"), {"-i", copy, "-o", decoded});
            const std::vector<uint16_t> back = decodeRgb16(decoded, pictureWidth, pictureHeight);
            // At 8 bits the reference is cut to 8 bits first, so the loss of depth is not mistaken
            // for a loss in the codec.
            const std::vector<uint16_t> expected = bits == 16 ? pixels : through8Bit(pixels);
            if (quality == 100)
                EXPECT_EQ(back, expected) << context;
            else
                EXPECT_GT(psnr(expected, back), 30.0) << context;
        }
}

TEST(resultEncoders, JpegXlWritesTheAskedDepthAndIsLosslessAtQuality100)
{
    REQUIRE_TOOL("jxlinfo");
    REQUIRE_TOOL("djxl");
    const QString folder = scratchDir();
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    for (int bits : {8, 16})
        for (int quality : {100, 85}) {
            const QString path = folder + "/result.jxl~";
            resultEncoding_t e = encodingFor(pixels, path);
            e.bitsPerChannel = bits;
            e.quality = quality;
            ASSERT_TRUE(encodeJpegXlResult(e));
            const QString info = runTool(toolPath("jxlinfo"), {path});
            const std::string context =
                QString("depth %1 quality %2\n%3").arg(bits).arg(quality).arg(info).toStdString();
            EXPECT_TRUE(info.contains(QString("61x47"))) << context;
            EXPECT_TRUE(info.contains(QString("%1-bit RGB").arg(bits))) << context;
            // Compares both ways: "lossy" must appear at quality 85 and must be absent at 100.
            EXPECT_EQ(info.contains("lossy"), quality != 100) << context;
            if (imageMagickConvert().isEmpty())
                continue;
            const QString decoded = folder + "/decoded.ppm";
            runTool(toolPath("djxl"), {path, decoded});
            const std::vector<uint16_t> back = decodeRgb16(decoded, pictureWidth, pictureHeight);
            const std::vector<uint16_t> expected = bits == 16 ? pixels : through8Bit(pixels);
            if (quality == 100)
                EXPECT_EQ(back, expected) << context;
            else
                EXPECT_GT(psnr(expected, back), 28.0) << context;
        }
}

TEST(resultEncoders, HeicWritesEightOrTenBits)
{
    REQUIRE_TOOL("heif-info");
    const QString folder = scratchDir();
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    for (int bits : {8, 10}) {
        const QString path = folder + "/result.heic~";
        resultEncoding_t e = encodingFor(pixels, path);
        e.bitsPerChannel = bits;
        e.quality = 90;
        ASSERT_TRUE(encodeHeicResult(e)) << bits;
        const QString info = runTool(toolPath("heif-info"), {path});
        EXPECT_TRUE(info.contains("image: 61x47")) << info.toStdString();
        EXPECT_TRUE(info.contains("image/heic")) << info.toStdString();

        // The stored depth and a sanity look at the pixels, through the library's own decoder.
        heif_context *context = heif_context_alloc();
        ASSERT_EQ(heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code,
                  heif_error_Ok);
        heif_image_handle *handle = nullptr;
        ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
        EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), bits);
        heif_image *image = nullptr;
        ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB,
                                    bits == 10 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB,
                                    nullptr)
                      .code,
                  heif_error_Ok);
        // The decoder may pad its rows, so they are stepped through by stride and not by width *
        // 3.
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        std::vector<uint16_t> back(pixels.size());
        for (int y = 0; y < pictureHeight; ++y)
            for (int i = 0; i < pictureWidth * 3; ++i) {
                const uint8_t *p = plane + y * stride;
                // Ten-bit samples come as two bytes, low byte first, and are shifted up to 16
                // bits: 0xFF 0x03 is 1023 and becomes 65472. Eight-bit samples are widened by 257,
                // so 255 becomes 65535.
                back[size_t(y) * pictureWidth * 3 + i] =
                    bits == 10 ? uint16_t((p[i * 2] | p[i * 2 + 1] << 8) << 6) : uint16_t(p[i] * 257);
            }
        // Measured against the uncut 16-bit picture, so the floor of 25 dB has to absorb the
        // reduced depth as well as the compression.
        EXPECT_GT(psnr(pixels, back), 25.0) << bits;
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

// Gives every encoder two requests that must fail: a path in a folder that does not exist, and a
// null sample pointer with a path that could be written. The final check covers both, so an
// encoder may neither create the missing folder nor leave an empty or partial file.
TEST(resultEncoders, AFileThatCannotBeWrittenFailsAndLeavesNothing)
{
    const QString folder = scratchDir();
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    const QString path = folder + "/missing folder/result~";
    bool (*encoders[])(const resultEncoding_t &) = {encodeTiffResult, encodeJpeg2000Result, encodeJpegXlResult,
                                                    encodeHeicResult, encodeJpegResult};
    for (auto encode : encoders) {
        EXPECT_FALSE(encode(encodingFor(pixels, path)));
        resultEncoding_t empty = encodingFor(pixels, folder + "/empty~");
        empty.pixels = nullptr;
        EXPECT_FALSE(encode(empty));
    }
    EXPECT_TRUE(folderEntries(folder).isEmpty()) << folderEntries(folder).join(", ").toStdString();
}

TEST(resultEncoders, PathsOutsideAsciiAreWrittenWhereTheyName)
{
    const QString folder = scratchDir() + QString::fromUtf8("/Fotos \xC3\xBC\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<uint16_t> pixels = testPicture(pictureWidth, pictureHeight);
    struct {
        bool (*encode)(const resultEncoding_t &);
        const char *name;
    } cases[] = {{encodeTiffResult, "r.tif~"},
                 {encodeJpeg2000Result, "r.jp2~"},
                 {encodeJpegXlResult, "r.jxl~"},
                 {encodeHeicResult, "r.heic~"},
                 {encodeJpegResult, "r.jpg~"}};
    for (const auto &c : cases) {
        // The file name gets a character outside ASCII as well as the folder, so both parts of the
        // path are put to the test.
        const QString path = folder + "/" + QString::fromUtf8("\xC3\x9F") + c.name;
        ASSERT_TRUE(c.encode(encodingFor(pixels, path))) << c.name;
        EXPECT_GT(QFileInfo(path).size(), 0) << c.name;
    }
    // Five encoders with five different names must give exactly five entries. A file written under
    // a garbled name or a leftover temporary file would change the count.
    EXPECT_EQ(folderEntries(folder).size(), 5);
}

TEST(resultEncoders, JpegInOnePassIsTheToolkitWritersFileByteForByte)
{
    const QString folder = scratchDir();
    struct {
        int width, height, quality, dpi;
    } cases[] = {{pictureWidth, pictureHeight, 95, 300},
                 {pictureWidth, pictureHeight, 80, 72},
                 {200, 130, 100, 240},
                 {16, 16, 90, 254},
                 {1, 1, 95, 300}};
    for (const auto &c : cases) {
        const std::vector<uint16_t> pixels = testPicture(c.width, c.height);
        resultEncoding_t e = encodingFor(pixels, folder + "/result.jpg~");
        // encodingFor filled in the default size. The real one must replace it, or the encoder
        // would read past the end of the smaller pictures.
        e.width = c.width;
        e.height = c.height;
        e.quality = c.quality;
        e.dpi = c.dpi;
        const QByteArray expected = toolkitJpeg(pixels, c.width, c.height, c.quality, c.dpi);
        // fileBytes also returns an empty array on failure, so without this check two failures
        // would compare as equal.
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_TRUE(encodeJpegResult(e)) << c.width << " x " << c.height;
        EXPECT_TRUE(fileBytes(e.path) == expected) << c.width << " x " << c.height << " q" << c.quality;
        // A strip height of 0 asks for a single pass, which has to give the same bytes as
        // encodeJpegResult.
        ASSERT_TRUE(encodeJpegResultInStrips(e, 0));
        EXPECT_TRUE(fileBytes(e.path) == expected) << c.width << " x " << c.height << " q" << c.quality;
    }
}

// Encodes each picture once in a single pass and then in strips, and compares decoded pixels,
// since the restart markers make the files themselves differ. Strip heights are cut to whole
// multiples of 16 rows: 190 becomes 176, which leaves 24 of 200 rows for the second strip, and 999
// rows in strips of 16 need 63.
TEST(resultEncoders, JpegStripsJoinedByRestartMarkersDecodeToTheOnePassPixels)
{
    const QString folder = scratchDir();
    struct {
        int width, height, stripRows, strips;
    } cases[] = {
        {1001, 999, 16, 63}, // many strips, neither side a whole number of blocks
        {640, 480, 100, 5},  // rows cut down to whole rows of blocks: 96
        {333, 200, 190, 2},  // a last strip of 24 rows
        {640, 480, 480, 1},  // as many rows as the height: one pass
    };
    for (const auto &c : cases) {
        const std::vector<uint16_t> pixels = testPicture(c.width, c.height);
        resultEncoding_t e = encodingFor(pixels, folder + "/result.jpg~");
        e.width = c.width;
        e.height = c.height;
        e.quality = 95;
        e.progressUnits = 0;
        ASSERT_TRUE(encodeJpegResultInStrips(e, 0));
        const decodedJpeg_t single = decodeJpeg(fileBytes(e.path));
        ASSERT_EQ(single.warnings, 0);
        // One thread and eight must give the same picture, so the result cannot depend on the
        // order in which strips finish.
        for (int threads : {1, 8}) {
            setPixelThreadCount(threads);
            ASSERT_TRUE(encodeJpegResultInStrips(e, c.stripRows));
            setPixelThreadCount(0);
            const QByteArray bytes = fileBytes(e.path);
            // Restart markers stand between strips, one fewer than there are strips, so 63 strips
            // need 62. Their codes run from 0xD0 to 0xD7 and then start over.
            EXPECT_EQ(countMarkers(bytes, 0xD0, 0xD7), c.strips - 1) << c.width << " x " << c.height;
            // 0xDD defines the restart interval. It must appear once when there are several strips
            // and not at all in a single pass.
            EXPECT_EQ(countMarkers(bytes, 0xDD, 0xDD), c.strips > 1 ? 1 : 0);
            const decodedJpeg_t striped = decodeJpeg(bytes);
            // A marker out of sequence or missing would make libjpeg resynchronise and count a
            // warning, even where the picture still decodes.
            EXPECT_EQ(striped.warnings, 0) << c.width << " x " << c.height << ", " << threads << " threads";
            EXPECT_EQ(striped.width, c.width);
            EXPECT_EQ(striped.height, c.height);
            EXPECT_TRUE(striped.rgb == single.rgb) << c.width << " x " << c.height << ", " << threads << " threads";
        }
    }
}
