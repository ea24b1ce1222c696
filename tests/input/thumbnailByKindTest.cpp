/*
 * Checks thumbnailByKind on generated and sample files: the kind number chooses the reader, and
 * the result comes back through a QImage pointer that the caller deletes. Kinds the toolkit reads,
 * and TIFF, are expected at the requested height, while RAW, JPEG XL, HEIC and AVIF are expected
 * at a size of their own. JPEG 2000 is compared pixel by pixel with opj_decompress run at the same
 * reduction. Failure cases check the return value, and several of them also that the caller's
 * image is left alone.
 */
#include "engine/input/thumbnailByKind.h"
#include "engine/input/jpeg2000Decoder.h"
#include "engine/output/tiffWriter.h"

#include "tests/input/inputTestHelpers.h"
#include "tests/support/codecTestTools.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

// Test files: JPEG, PNG and BMP written by the toolkit; JPEG XL by cjxl, JPEG 2000 by
// opj_compress, HEIC by heif-enc (Debian's tools); RAW and JPEG 2000 samples from the shared set.

namespace
{

// Saves a one-colour image in the format that the name's extension selects. Returns an empty path
// when saving fails, so callers can assert on the path.
QString writeToolkitFile(const QString &dir, const char *name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 160, 90));
    const QString path = dir + "/" + name;
    return image.save(path) ? path : QString();
}

} // namespace

TEST(thumbnailByKind, toolkitKindsScaleToTheRequestedHeight)
{
    const QString dir = scratchDir();
    struct toolkitCase_t {
        const char *name;
        unsigned kind;
        int width, height, size;
        QSize expected;
    };
    // The width follows the height in proportion: 600 x 400 at height 120 gives 600 * 120 / 400 =
    // 180. The PNG is smaller than the request, so it covers enlarging, and the BMP covers a
    // picture taller than wide.
    for (const toolkitCase_t &c : {toolkitCase_t{"wide.jpg", 0, 600, 400, 120, {180, 120}},
                                   toolkitCase_t{"small.png", 3, 100, 50, 120, {240, 120}},
                                   toolkitCase_t{"tall.bmp", 2, 30, 90, 45, {15, 45}}}) {
        SCOPED_TRACE(c.name);
        const QString path = writeToolkitFile(dir, c.name, c.width, c.height);
        ASSERT_FALSE(path.isEmpty());
        QImage *image = new QImage(1, 1, QImage::Format_ARGB32);
        // The address is kept because the reader gets a pointer to the pointer and could swap in
        // another object; the size alone would not show that.
        QImage *before = image;
        ASSERT_TRUE(thumbnailByKind(path, c.kind, &image, c.size, 1));
        EXPECT_EQ(image, before) << "read into the caller's image";
        EXPECT_EQ(image->size(), c.expected);
        delete image;
    }
    // Without an image the reader hands over a new one.
    QImage *fresh = nullptr;
    // Uses small.png from the loop above, so this must come after it: 100 x 50 at height 60 gives
    // 120 x 60.
    ASSERT_TRUE(thumbnailByKind(dir + "/small.png", 3, &fresh, 60, 1));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->size(), QSize(120, 60));
    delete fresh;

    QImage *image = new QImage;
    // A missing file must fail both with an image to fill and with no place to put one.
    EXPECT_FALSE(thumbnailByKind(dir + "/missing.jpg", 0, &image, 120, 1));
    EXPECT_FALSE(thumbnailByKind(dir + "/missing.jpg", 0, nullptr, 120, 1));
    delete image;
}

TEST(thumbnailByKind, kindsWithoutThumbnailReturnFalse)
{
    const QString dir = scratchDir();
    // A real, readable PNG, so the refusals below are not those of a missing file.
    const QString png = writeToolkitFile(dir, "any.png", 8, 8);
    // FITS, Radiance RGBE, OpenEXR, photo in a project, PGM and unknown kinds.
    for (unsigned kind : {5u, 6u, 7u, 8u, 11u, 14u, 99u}) {
        SCOPED_TRACE(kind);
        QImage *image = new QImage;
        QImage *before = image;
        EXPECT_FALSE(thumbnailByKind(png, kind, &image, 120, 1));
        EXPECT_EQ(image, before);
        // The image started out null and must still be null, so a refused kind has written nothing
        // into it.
        EXPECT_TRUE(image->isNull());
        delete image;
    }
}

TEST(thumbnailByKind, rawKeepsTheEmbeddedSize)
{
    REQUIRE_SAMPLE("raw/canon_powershot_g2_colorchecker.crw");
    const QString path = samplePath("raw/canon_powershot_g2_colorchecker.crw");
    QSize sizes[2];
    int i = 0;
    // Two different heights are requested from the same file; equal sizes show that the request
    // does not scale the embedded picture.
    for (int requested : {120, 500}) {
        QImage *image = new QImage;
        ASSERT_TRUE(thumbnailByKind(path, 4, &image, requested, 1));
        sizes[i++] = image->size();
        delete image;
    }
    EXPECT_FALSE(sizes[0].isEmpty());
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST(thumbnailByKind, jpegXlAndHeicGoToTheirReaders)
{
    REQUIRE_TOOL("cjxl");
    REQUIRE_TOOL("heif-enc");
    const QString dir = scratchDir();
    const QString png = writeToolkitFile(dir, "photo.png", 64, 48);
    // Distance 0 is cjxl's lossless setting, which is why the pixel below can be compared exactly
    // with the fill colour.
    ASSERT_TRUE(runTool("cjxl", {png, dir + "/photo.jxl", "-d", "0", "-e", "1"}));
    QImage *image = new QImage;
    ASSERT_TRUE(thumbnailByKind(dir + "/photo.jxl", 13, &image, 120, 1));
    // The request was 120 high, yet the picture keeps its own 64 x 48.
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_EQ(image->pixel(5, 5), qRgba(40, 160, 90, 255));

    // The second picture has another shape than the first, so the thumbnail's size tells which of
    // the two was read.
    QImage second(32, 64, QImage::Format_RGB32);
    second.fill(Qt::white);
    ASSERT_TRUE(second.save(dir + "/second.png"));
    // The thumbnails are limited to 16 pixels on the longer side: 32 x 64 becomes 8 x 16, and 64 x
    // 48 becomes 16 x 12.
    ASSERT_TRUE(runTool("heif-enc", {"-t", "16", png, dir + "/second.png", "-o", dir + "/two.heic"}));
    // The last argument picks the image within the file, counted from 1. The same QImage is reused
    // for the three reads, so its size has to change with them.
    ASSERT_TRUE(thumbnailByKind(dir + "/two.heic", 10, &image, 120, 2));
    EXPECT_EQ(image->size(), QSize(8, 16)) << "the second image's thumbnail";
    ASSERT_TRUE(runTool("heif-enc", {"-t", "16", png, "-o", dir + "/one.avif"}));
    ASSERT_TRUE(thumbnailByKind(dir + "/one.avif", 12, &image, 120, 1));
    EXPECT_EQ(image->size(), QSize(16, 12));
    delete image;
}

TEST(thumbnailByKind, jpeg2000ReductionFactor)
{
    struct factorCase_t {
        int height, size;
        unsigned factor;
    };
    // The expected factors are the largest f for which height / 2^f is still at least the
    // requested size, but not below 1. For 4000 and 120, 4000 / 32 = 125 is enough and 4000 / 64 =
    // 62.5 is not, so 5. Heights of 100 and 0 hit the lower limit, and the largest int checks that
    // the search ends without overflow.
    for (const factorCase_t &c :
         {factorCase_t{4000, 120, 5}, factorCase_t{1944, 120, 4}, factorCase_t{480, 120, 2}, factorCase_t{240, 120, 1},
          factorCase_t{100, 120, 1}, factorCase_t{0, 120, 1}, factorCase_t{2147483647, 1, 30}}) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(jpeg2000ThumbnailFactor(c.height, c.size), c.factor);
    }
}

TEST(thumbnailByKind, jpeg2000DecodesReducedLikeOpjDecompress)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    const QString dir = scratchDir();
    ASSERT_TRUE(writePnm(dir + "/rgb.ppm", 101, 61, 3, 255, patternRGB(101, 61, 255)));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/rgb.ppm", "-o", dir + "/rgb.jp2", "-n", "2"}));
    // An odd origin makes OpenJPEG's reduced sides one less than the halved full sides.
    QString origin;
    QImage halfSize;
    ASSERT_TRUE(makeOddOriginJpeg2000(dir, origin, halfSize));

    struct j2kCase_t {
        QString path;
        int size;
    };
    // The heights requested are small so that a reduction is really used; the shared sample joins
    // in when it is present.
    std::vector<j2kCase_t> cases = {{dir + "/rgb.jp2", 10}, {origin, 20}};
    if (QFile::exists(samplePath("formats/openjpeg_Bretagne2_4.j2k")))
        cases.push_back({samplePath("formats/openjpeg_Bretagne2_4.j2k"), 120});
    for (const j2kCase_t &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        int width = 0, height = 0, bits = 0;
        ASSERT_TRUE(jpeg2000Decoder::probe(c.path, 0, &width, &height, &bits));
        unsigned factor = jpeg2000ThumbnailFactor(height, c.size);
        // A file can be reduced at most one time less than it has resolution levels. For rgb.jp2,
        // height 61 and size 10 give factor 2, but its two levels allow 1. The reference must use
        // the same limit or the sizes would differ.
        factor = std::min<unsigned>(factor, jpeg2000Decoder::resolutionLevels(c.path) - 1);
        const QString reference = scratchDir() + "/reference.ppm";
        ASSERT_TRUE(
            runTool("opj_decompress", {"-i", c.path, "-o", reference, "-r", QString::number(factor), "-quiet"}));
        pnmImage_t ref;
        ASSERT_TRUE(readPnm(reference, ref));

        QImage *image = new QImage;
        ASSERT_TRUE(thumbnailByKind(c.path, 9, &image, c.size, 1));
        // Checked before the pixel loop, whose coordinates come from the reference.
        ASSERT_EQ(image->size(), QSize(ref.width, ref.height));
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                // The reference is packed as three samples per pixel, row after row; the thumbnail
                // has to be opaque.
                const uint16_t *p = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * 3];
                ASSERT_EQ(image->pixel(x, y), qRgba(p[0], p[1], p[2], 255)) << x << "," << y;
            }
        delete image;
    }
}

TEST(thumbnailByKind, tiffScalesToTheRequestedHeight)
{
    // Written by the program's TIFF writer; read by the toolkit where it has a TIFF reader,
    // otherwise by the program's own decoder.
    std::vector<uint16_t> rgb;
    // Multiplying by 257 widens 8 bits to 16, so 40 becomes 10280 and comes back as about 40 in an
    // 8-bit image. The tolerance of 1 below leaves room for rounding while scaling.
    for (int i = 0; i < 300 * 200; ++i)
        rgb.insert(rgb.end(), {40 * 257, 160 * 257, 90 * 257});
    const QString path = scratchDir() + "/photo.tif";
    ASSERT_TRUE(writeTiff16(path, 300, 200, 3, rgb.data()));
    QImage *image = new QImage;
    ASSERT_TRUE(thumbnailByKind(path, 1, &image, 120, 1));
    EXPECT_EQ(image->size(), QSize(180, 120));
    const QRgb centre = image->pixel(90, 60);
    EXPECT_NEAR(qRed(centre), 40, 1);
    EXPECT_NEAR(qGreen(centre), 160, 1);
    EXPECT_NEAR(qBlue(centre), 90, 1);
    delete image;

    // A file that is no TIFF leaves the caller's image as it was.
    QImage *kept = new QImage(4, 4, QImage::Format_RGB32);
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The start looks like a little-endian TIFF, so the refusal has to come from what follows it.
    EXPECT_FALSE(thumbnailByKind(writeScratchFile("not.tif", QByteArray("II*\0garbage", 11)), 1, &kept, 120, 1));
    EXPECT_EQ(kept->size(), QSize(4, 4));
    delete kept;
}
