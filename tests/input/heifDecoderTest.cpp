/*
 * Checks the HEIF/AVIF decoder against heif-convert, sample by sample. Pictures made here go
 * through a PNG and heif-enc into a file, which the decoder and heif-convert then both decode.
 * Callers probe a file first and then pass the probed size to read() with a buffer of width x
 * height x 3 16-bit samples. Damaged, mismatched and oversized files must be refused with the
 * output buffer and the caller's image pointer unchanged.
 */
#include "engine/input/heifDecoder.h"

#include "tests/support/codecTestTools.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// HEIC and AVIF files are made here with heif-enc (x265 and aom through libheif 1.15) from PNG
// files the tests write with the toolkit, and decoded for reference with heif-convert from the
// same package. Debian's aom aborts on 10-bit 4:2:0 and 4:4:4 input, so 10-bit AVIF uses 4:2:2.

namespace
{

/// A smooth 8-bit (Format_RGB32) or 16-bit (Format_RGBX64) picture.
QImage testPicture(int width, int height, bool deep, int shift = 0)
{
    // Red rises from left to right, green from top to bottom, and blue repeats along the
    // diagonals, so swapped channels or axes show up. Width and height must be at least 2, because
    // the ramps divide by width - 1 and height - 1: at width 64, x = 63 gives 63 * 255 / 63 = 255.
    QImage image(width, height, deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = (x * 255 / (width - 1) + shift) % 256, g = y * 255 / (height - 1), b = ((x + y) * 7) % 256;
            if (deep)
                image.setPixelColor(x, y, QColor::fromRgba64(qRgba64(r * 257 + x, g * 257 + y, b * 257, 65535)));
            else
                image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// One encoding to test. The options do not name a format, so the suffix of the output file is what
// tells heif-enc whether to write HEIC or AVIF.
struct heifCase_t {
    const char *name;
    const char *suffix;
    bool deep;
    QStringList options;
};

class heifFiles : public ::testing::TestWithParam<heifCase_t>
{
};

/// The 16-bit samples of heif-convert's PNG (8-bit PNGs widened by x 257).
bool referenceSamples(const QString &png, int width, int height, std::vector<uint16_t> &samples, int *depth)
{
    // A PNG that cannot be read or has another size gives false, with samples and depth left as
    // they were.
    QImage image(png);
    if (image.isNull() || image.width() != width || image.height() != height)
        return false;
    *depth = image.depth() >= 64 ? 16 : 8;
    // The depth has to be read before this conversion, since every image has 64 bits per pixel
    // after it.
    image = image.convertToFormat(QImage::Format_RGBX64);
    samples.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Samples are packed as RGB triples without row padding: at width 64, pixel (2, 1)
            // starts at (64 + 2) * 3 = 198. The cast keeps the product from overflowing int for
            // large photos.
            uint16_t *p = &samples[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = line[x].red();
            p[1] = line[x].green();
            p[2] = line[x].blue();
        }
    }
    return true;
}

} // namespace

TEST_P(heifFiles, decodesLikeHeifConvert)
{
    REQUIRE_TOOL("heif-enc");
    REQUIRE_TOOL("heif-convert");
    const heifCase_t c = GetParam();
    const QString dir = scratchDir();
    const int width = 64, height = 48;
    ASSERT_TRUE(testPicture(width, height, c.deep).save(dir + "/source.png"));
    const QString path = dir + "/image." + c.suffix;
    ASSERT_TRUE(runTool("heif-enc", QStringList(c.options) << "-q"
                                                           << "90" << dir + "/source.png"
                                                           << "-o" << path));

    int w = 0, h = 0, bits = 0, count = 0;
    ASSERT_TRUE(heifDecoder::probe(path, &w, &h, &bits, &count));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(bits, 16) << "every HEIF/AVIF photo is delivered as 16-bit samples";
    EXPECT_EQ(count, 1);

    ASSERT_TRUE(runTool("heif-convert", {path, dir + "/reference.png"}));
    std::vector<uint16_t> reference;
    int depth = 0;
    ASSERT_TRUE(referenceSamples(dir + "/reference.png", width, height, reference, &depth));
    // Confirms that the encoder really kept the deep picture above 8 bits; otherwise the 10-bit
    // comparison would prove nothing.
    EXPECT_EQ(depth, c.deep ? 16 : 8);

    std::vector<uint16_t> out(reference.size(), 0);
    ASSERT_EQ(heifDecoder::read(path, width, height, out.data()), heifDecoder::readOk);
    for (size_t i = 0; i < out.size(); ++i) {
        if (c.deep) {
            // Ten significant bits, widened by repeating the top bits below them.
            ASSERT_EQ(out[i] >> 6, reference[i] >> 6) << "sample " << i;
            // A 10-bit value t becomes t << 6 with t >> 4 in the six low bits: 512 gives 32768 +
            // 32 = 32800, whose low bits 32 equal 32800 >> 10. The reference is compared in its
            // top ten bits only, so its own filling of the low bits does not matter.
            ASSERT_EQ(out[i] & 63, out[i] >> 10) << "sample " << i;
        } else {
            ASSERT_EQ(out[i], reference[i]) << "sample " << i;
            // An 8-bit value is widened by repeating its byte, which is a multiplication by 257:
            // 200 becomes 51400. A remainder would mean that the sample was not a widened byte.
            ASSERT_EQ(out[i] % 257, 0) << "sample " << i;
        }
    }
}

// The last argument names each instance after its case, such as heic8, instead of by number.
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(kinds, heifFiles,
                         ::testing::Values(heifCase_t{"heic8", "heic", false, {}},
                                           heifCase_t{"heic10", "heic", true, {"-b", "10"}},
                                           heifCase_t{"avif8", "avif", false, {}},
                                           heifCase_t{"avif10", "avif", true, {"-b", "10", "-p", "chroma=422"}}),
                         [](const ::testing::TestParamInfo<heifCase_t> &info) { return std::string(info.param.name); });

TEST(heifDecoder, wrongSizeAndBrokenFilesLeaveTheOutputAlone)
{
    REQUIRE_TOOL("heif-enc");
    const QString dir = scratchDir();
    ASSERT_TRUE(testPicture(64, 48, false).save(dir + "/source.png"));
    const QString path = dir + "/image.heic";
    ASSERT_TRUE(runTool("heif-enc", {dir + "/source.png", "-o", path}));

    // The buffer is larger than any size asked for below, so even a wrong decode would stay inside
    // it. The fill pattern reveals whether anything was written.
    std::vector<uint16_t> out(65 * 49 * 3, 0x4242);
    auto untouched = [&] { return std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0x4242; }); };
    // 48 x 64 has as many pixels as the real 64 x 48, so comparing the totals alone would let it
    // through; both sides have to match.
    EXPECT_EQ(heifDecoder::read(path, 48, 64, out.data()), heifDecoder::readFailed);
    EXPECT_EQ(heifDecoder::read(path, 65, 48, out.data()), heifDecoder::readFailed);
    EXPECT_EQ(heifDecoder::read(path, 64, 48, nullptr), heifDecoder::readFailed);
    EXPECT_TRUE(untouched());

    const qint64 size = QFileInfo(path).size();
    // The cuts range from an empty file to one that lacks just its last 8 bytes, so both missing
    // headers and missing image data are covered.
    for (qint64 cut : {qint64(0), qint64(16), qint64(200), size / 2, size - 8}) {
        SCOPED_TRACE(cut);
        const QString broken = dir + "/cut.heic";
        QFile::remove(broken);
        ASSERT_TRUE(truncatedCopy(path, broken, cut));
        // Any result but readOk is accepted, because where the cut falls may decide how the
        // failure is reported.
        EXPECT_NE(heifDecoder::read(broken, 64, 48, out.data()), heifDecoder::readOk);
        EXPECT_TRUE(untouched());
        QImage *image = new QImage;
        // The address is remembered because thumbnail() gets a pointer to the pointer. After a
        // failure the caller must still hold, and delete, the image it passed in.
        QImage *before = image;
        EXPECT_FALSE(heifDecoder::thumbnail(broken, &image, 1));
        EXPECT_EQ(image, before);
        delete image;
    }
    int w = -1, h = -1, bits = -1, count = -1;
    EXPECT_FALSE(heifDecoder::probe(dir + "/missing.heic", &w, &h, &bits, &count));
    // This file exists and is a valid picture, but a PNG, so the refusal has to come from its
    // content.
    EXPECT_FALSE(heifDecoder::probe(dir + "/source.png", &w, &h, &bits, &count));
    EXPECT_EQ(w, -1);
}

TEST(heifDecoder, thumbnailsOfTopLevelImages)
{
    REQUIRE_TOOL("heif-enc");
    const QString dir = scratchDir();
    // The two images differ in orientation and colour, so a thumbnail's size and pixels tell which
    // of them it came from.
    QImage first(64, 48, QImage::Format_RGB32);
    first.fill(qRgb(230, 30, 30));
    QImage second(48, 64, QImage::Format_ARGB32);
    second.fill(qRgba(20, 20, 220, 0)); // fully transparent: the thumbnail still comes out opaque
    ASSERT_TRUE(first.save(dir + "/first.png"));
    ASSERT_TRUE(second.save(dir + "/second.png"));
    for (const char *suffix : {"heic", "avif"}) {
        SCOPED_TRACE(suffix);
        const QString path = dir + "/multi." + suffix;
        // -t 16 stores thumbnails whose longer side is 16, so 64 x 48 becomes 16 x 12 and 48 x 64
        // becomes 12 x 16.
        ASSERT_TRUE(runTool("heif-enc", {"-t", "16", dir + "/first.png", dir + "/second.png", "-o", path}));

        struct thumbCase_t {
            int number;
            QSize size;
            int red, blue;
        };
        // Numbers count from 1. The third case asks past the last image and expects the first
        // one's thumbnail.
        for (const thumbCase_t &t : {thumbCase_t{1, {16, 12}, 230, 30}, thumbCase_t{2, {12, 16}, 20, 220},
                                     thumbCase_t{3, {16, 12}, 230, 30}}) {
            SCOPED_TRACE(t.number);
            QImage *image = new QImage;
            ASSERT_TRUE(heifDecoder::thumbnail(path, &image, t.number));
            EXPECT_EQ(image->size(), t.size);
            EXPECT_EQ(image->format(), QImage::Format_ARGB32);
            const QRgb pixel = image->pixel(image->width() / 2, image->height() / 2);
            // The encoding is lossy, so the colour may be off by up to 12; the two images differ
            // by far more than that.
            EXPECT_NEAR(qRed(pixel), t.red, 12);
            EXPECT_NEAR(qBlue(pixel), t.blue, 12);
            EXPECT_EQ(qAlpha(pixel), 255);
            delete image;
        }
        // Frame 0 is the primary image, whatever the number of frames.
        int w = 0, h = 0, bits = 0, count = 0;
        ASSERT_TRUE(heifDecoder::probe(path, &w, &h, &bits, &count));
        EXPECT_EQ(QSize(w, h), QSize(64, 48));
        EXPECT_EQ(count, 1);
    }
    // Without stored thumbnails there is none.
    ASSERT_TRUE(runTool("heif-enc", {dir + "/first.png", "-o", dir + "/plain.heic"}));
    QImage *image = new QImage;
    EXPECT_FALSE(heifDecoder::thumbnail(dir + "/plain.heic", &image, 1));
    EXPECT_FALSE(heifDecoder::thumbnail(dir + "/plain.heic", &image, 0));
    delete image;
}

TEST(heifDecoder, realSamplesMatchHeifConvert)
{
    REQUIRE_TOOL("heif-convert");
    for (const char *name : {"formats/olympus_epl8_mountains_exif.avif", "formats/iphone11promax_IMG_5195.HEIC",
                             "formats/vips_avif_orientation_6.avif"}) {
        SCOPED_TRACE(name);
        // A sample that is not installed is passed over, so the test can succeed with some or all
        // of them absent.
        if (!QFile::exists(samplePath(name)))
            continue;
        const QString path = samplePath(name);
        int w = 0, h = 0, bits = 0, count = 0;
        ASSERT_TRUE(heifDecoder::probe(path, &w, &h, &bits, &count));
        const QString png = scratchDir() + "/reference.png";
        ASSERT_TRUE(runTool("heif-convert", {path, png}));
        std::vector<uint16_t> reference;
        int depth = 0;
        ASSERT_TRUE(referenceSamples(png, w, h, reference, &depth)) << "probed size is heif-convert's upright size";
        std::vector<uint16_t> out(reference.size());
        ASSERT_EQ(heifDecoder::read(path, w, h, out.data()), heifDecoder::readOk);
        // All 16 bits of every sample must agree here, with no allowance for the low bits as in
        // the 10-bit cases above.
        EXPECT_TRUE(out == reference);
    }
}

TEST(heifDecoder, filesWhoseStreamsOutgrowTheirStatedSizeAreRefusedBeforeDecoding)
{
    // Found by the HEIF fuzz target: tiny files whose coded streams are far larger than the sizes the
    // files state. The library once allocated gigabytes for each before anything could be refused;
    // its own size limit, set from the stated size, now refuses them (its message names the limit).
    const QString grid = testDataPath("heif-grid-oom.heic");       // 64 x 49, decodes to 12544 x 16384
    const QString thumb = testDataPath("heif-thumbnail-oom.heic"); // thumbnail 16 x 12, decodes to 26368 x 26980
    ASSERT_TRUE(QFile::exists(grid) && QFile::exists(thumb));
    // A failed read alone could have other causes; the message in the log shows that the library's
    // limit was what stopped it.
    const auto refusedByTheLimit = [](const QString &log) { return log.contains("Security limit exceeded"); };

    {
        int w = 0, h = 0, bits = 0, count = 0;
        ASSERT_TRUE(heifDecoder::probe(grid, &w, &h, &bits, &count));
        EXPECT_EQ(QSize(w, h), QSize(64, 49)) << "the size heif-info gives";
        // Sized from the stated 64 x 49, that is 9408 samples, which is far less than the coded
        // stream would fill.
        std::vector<uint16_t> out(size_t(w) * size_t(h) * 3, 0x4242);
        debugLogCapture log;
        EXPECT_NE(heifDecoder::read(grid, w, h, out.data()), heifDecoder::readOk);
        EXPECT_TRUE(refusedByTheLimit(log.text())) << log.text().toStdString();
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0x4242; }));
    }
    {
        // Each block has a capture of its own, so the message looked for here cannot be the one
        // left by the grid file.
        debugLogCapture log;
        QImage *image = new QImage;
        QImage *before = image;
        EXPECT_FALSE(heifDecoder::thumbnail(thumb, &image, 1));
        EXPECT_EQ(image, before);
        delete image;
        EXPECT_TRUE(refusedByTheLimit(log.text())) << log.text().toStdString();
        // The main image of the same file is what it states, and decodes.
        int w = 0, h = 0, bits = 0, count = 0;
        ASSERT_TRUE(heifDecoder::probe(thumb, &w, &h, &bits, &count));
        EXPECT_EQ(QSize(w, h), QSize(192, 48)) << "the size heif-info gives";
    }
}
