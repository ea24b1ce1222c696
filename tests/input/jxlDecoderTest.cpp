/*
 * Checks the JPEG XL reader against the reference tools: cjxl makes the inputs, djxl decodes them
 * again, and the samples, profile and size from jxlDecoder must agree with that second decode. The
 * parameterised cases share makeJxl for their files and compare 16-bit or float output by sample
 * kind. Other tests feed wrong sizes, cut files, an infinite sample and a huge header, and expect
 * failure with the caller's buffers and pointers as they were. Buffers are prefilled with marker
 * values so that an unwanted write shows. The thumbnail tests cover scaling, refused arguments and
 * the file size limit.
 */
#include "engine/input/jxlDecoder.h"

#include "tests/support/codecTestTools.h"
#include "tests/support/testSupport.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <gtest/gtest.h>

// JPEG XL files are made here with cjxl (lossless, -d 0) from PPM/PFM/PNG files the tests
// write, and decoded for reference with djxl from the same libjxl 0.7 package.
// tests/data/jxl_bomb_40000x40000.jxl: a hand-assembled codestream (signature, a size header
// of 40000 x 40000, default image metadata, then zero bytes) and nothing else.

namespace
{

// One kind of sample for the parameterised decode test. The name also becomes the file name and
// the test's suffix, so it has to be unique and made of characters GoogleTest accepts in a test
// name.
struct jxlCase_t {
    const char *name;
    int maxval; ///< PPM maxval; 0 = float PFM
    // The depth probe must report, which is not the depth of the source in each case: maxval 1023
    // (10 bits) is expected as 16, and a float file as 32.
    int expectedBits;
    bool compare; ///< djxl 0.7 writes 10-bit PPM samples wrongly, so that case checks the probe only
};

// Writes a pattern picture of the asked size and packs it with cjxl. An empty path means that
// writing or packing failed, so callers assert on it before use. Files are named after the case,
// so a second call with the same name in one directory replaces the first.
QString makeJxl(const QString &dir, const jxlCase_t &c, int width, int height)
{
    const QString source = dir + "/" + c.name + (c.maxval ? ".ppm" : ".pfm");
    const QString target = dir + "/" + c.name + ".jxl";
    if (c.maxval) {
        if (!writePnm(source, width, height, 3, c.maxval, patternRGB(width, height, c.maxval)))
            return {};
    } else {
        std::vector<float> samples(static_cast<size_t>(width) * height * 3);
        // The values run from -3.0 to 96 * 0.37 - 3 = 32.52, well outside 0..1, so a decoder that
        // clamps float samples would fail the comparison.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i % 97) * 0.37f - 3.0f;
        if (!writePfm(source, width, height, samples))
            return {};
    }
    // Distance 0 is lossless, which the exact comparisons need; effort 1 keeps the packing quick.
    if (!runTool("cjxl", {source, target, "-d", "0", "-e", "1"}))
        return {};
    return target;
}

// Carries no state; it exists so that TEST_P has a fixture with jxlCase_t as its parameter.
class jxlDecoderFiles : public ::testing::TestWithParam<jxlCase_t>
{
};

} // namespace

// The budget counts the bytes asked for plus 8 for each block's header, and jxlFree must give back
// the same sum, header included, or the count would drift with each block.
TEST(jxlMemoryBudget, refusesOversizedRequestsAndCountsHeaders)
{
    jxlMemoryBudget_t budget;
    // With the 8 header bytes this comes to 268435457, one byte more than 256 MiB, so it is
    // refused and nothing is counted.
    EXPECT_EQ(jxlAllocate(&budget, 268435449), nullptr);
    EXPECT_EQ(budget.used, 0u);

    void *first = jxlAllocate(&budget, 200u << 20);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(budget.used, (200u << 20) + 8);
    EXPECT_EQ(jxlAllocate(&budget, 200u << 20), nullptr) << "a second 200 MiB block exceeds the budget";
    jxlFree(&budget, first);
    EXPECT_EQ(budget.used, 0u);

    // The same size that was refused while the first block was held must succeed now, which shows
    // that freeing really returns the room.
    void *again = jxlAllocate(&budget, 200u << 20);
    EXPECT_NE(again, nullptr);
    jxlFree(&budget, again);
    // Freeing a null pointer has to be harmless and must not lower the count.
    jxlFree(&budget, nullptr);
    EXPECT_EQ(budget.used, 0u);
}

// Probes the file first, then decodes it and compares sample by sample with djxl's output. The odd
// size 37 x 23 makes a swapped width and height, or an assumed row padding, show up.
TEST_P(jxlDecoderFiles, decodesLikeDjxl)
{
    REQUIRE_TOOL("cjxl");
    REQUIRE_TOOL("djxl");
    const jxlCase_t c = GetParam();
    const QString dir = scratchDir();
    const int width = 37, height = 23;
    const QString path = makeJxl(dir, c, width, height);
    ASSERT_FALSE(path.isEmpty());

    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(jxlDecoder::probe(path, &w, &h, &bits, nullptr));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(bits, c.expectedBits);
    if (!c.compare)
        return;

    const QString reference = dir + "/reference" + (c.maxval ? ".ppm" : ".pfm");
    ASSERT_TRUE(runTool("djxl", {path, reference}));
    pnmImage_t ref;
    ASSERT_TRUE(readPnm(reference, ref));
    ASSERT_EQ(ref.width, width);
    ASSERT_EQ(ref.channels, 3);

    const size_t samples = static_cast<size_t>(width) * height * 3;
    // Marker values tell afterwards which buffer was written: an integer file must fill the 16-bit
    // buffer and leave the float one at -7, a float file the other way round.
    std::vector<uint16_t> out16(samples, 0xbeef);
    std::vector<float> outFloat(samples, -7.0f);
    float minimum = 0, maximum = 0;
    ASSERT_TRUE(jxlDecoder::read(path, width, height, out16.data(), outFloat.data(), &minimum, &maximum, nullptr));
    if (c.maxval == 0) {
        EXPECT_EQ(out16[0], 0xbeef) << "float files leave the 16-bit buffer alone";
        // The extremes are gathered from djxl's samples, not from our own output, so the reported
        // minimum and maximum are checked independently.
        float refMin = 1e30f, refMax = -1e30f;
        for (size_t i = 0; i < samples; ++i) {
            ASSERT_NEAR(outFloat[i], ref.floats[i], 1e-6f) << "sample " << i;
            refMin = std::min(refMin, ref.floats[i]);
            refMax = std::max(refMax, ref.floats[i]);
        }
        EXPECT_FLOAT_EQ(minimum, refMin);
        EXPECT_FLOAT_EQ(maximum, refMax);
    } else {
        // The loop below scales back before comparing: an 8-bit 200 is delivered as 200 * 257 =
        // 51400, and 51400 * 255 / 65535 gives 200 again.
        EXPECT_EQ(outFloat[0], -7.0f);
        // djxl writes the file's own depth; libjxl's 16-bit output spans the full range.
        for (size_t i = 0; i < samples; ++i)
            ASSERT_EQ(std::lround(out16[i] * double(ref.maxval) / 65535.0), ref.samples[i]) << "sample " << i;
    }
}

// The last argument names the tests after the case, so a failure reads as rgb16 or float32 rather
// than as an index.
INSTANTIATE_TEST_SUITE_P(sampleKinds, jxlDecoderFiles,
                         ::testing::Values(jxlCase_t{"rgb8", 255, 8, true}, jxlCase_t{"rgb10", 1023, 16, false},
                                           jxlCase_t{"rgb16", 65535, 16, true}, jxlCase_t{"float32", 0, 32, true}),
                         [](const ::testing::TestParamInfo<jxlCase_t> &info) { return std::string(info.param.name); });

// The profile is compared byte for byte with the one djxl extracts, not with the one Qt put in the
// PNG, since cjxl may store a profile in another form.
TEST(jxlDecoder, iccProfileIsTheFilesProfile)
{
    REQUIRE_TOOL("cjxl");
    REQUIRE_TOOL("djxl");
    const QString dir = scratchDir();
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 60, 30));
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(image.save(dir + "/adobe.png"));
    const QString path = dir + "/adobe.jxl";
    ASSERT_TRUE(runTool("cjxl", {dir + "/adobe.png", path, "-d", "0", "-e", "1"}));
    ASSERT_TRUE(runTool("djxl", {path, dir + "/out.png", "--icc_out=" + dir + "/out.icc"}));
    QFile iccFile(dir + "/out.icc");
    ASSERT_TRUE(iccFile.open(QIODevice::ReadOnly));
    const QByteArray expected = iccFile.readAll();
    ASSERT_FALSE(expected.isEmpty());

    std::vector<uint16_t> out(24 * 16 * 3);
    std::vector<uint8_t> icc;
    ASSERT_TRUE(jxlDecoder::read(path, 24, 16, out.data(), nullptr, nullptr, nullptr, &icc));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(icc.data()), static_cast<int>(icc.size())), expected);
    EXPECT_TRUE(QColorSpace::fromIccProfile(expected).isValid());
    // The fill's red of 200 becomes 51400 in 16 bits; the tolerance of 257 is one 8-bit step.
    EXPECT_NEAR(out[0], 200 * 257, 257);
}

// Compares real files at the depth djxl writes. A sample that is not present is passed over and
// the other is still checked.
TEST(jxlDecoder, realSamplesMatchDjxl)
{
    REQUIRE_TOOL("djxl");
    for (const char *name : {"formats/imageio_chelsea.jxl", "formats/exifpy_test_0001_exif.jxl"}) {
        SCOPED_TRACE(name);
        if (!QFile::exists(samplePath(name)))
            continue;
        const QString path = samplePath(name);
        int w = 0, h = 0, bits = 0;
        ASSERT_TRUE(jxlDecoder::probe(path, &w, &h, &bits, nullptr));
        const QString reference = scratchDir() + "/reference.ppm";
        ASSERT_TRUE(runTool("djxl", {path, reference}));
        pnmImage_t ref;
        ASSERT_TRUE(readPnm(reference, ref));
        ASSERT_EQ(ref.width, w);
        ASSERT_EQ(ref.height, h);
        std::vector<uint16_t> out(static_cast<size_t>(w) * h * 3);
        std::vector<uint8_t> icc;
        ASSERT_TRUE(jxlDecoder::read(path, w, h, out.data(), nullptr, nullptr, nullptr, &icc));
        EXPECT_FALSE(icc.empty());
        int worst = 0;
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
            for (int c = 0; c < 3; ++c) {
                // A grey reference has one channel while our output has three per pixel, so its
                // single value is compared with red, green and blue alike.
                const int expected = ref.samples[p * ref.channels + (ref.channels == 3 ? c : 0)];
                const long ours = std::lround(out[p * 3 + c] * double(ref.maxval) / 65535.0);
                // Keeping the largest difference gives one figure for the whole picture instead of
                // a failure per sample.
                worst = std::max(worst, std::abs(int(ours) - expected));
            }
        EXPECT_LE(worst, 1) << "largest difference to djxl's decode at the file's depth";
    }
}

// The size passed to read must be exactly the file's own; a mismatch, a zero or having neither
// output buffer is a failure. On failure the output must still hold its prefilled values.
TEST(jxlDecoder, wrongSizeAndBrokenFilesFailWithOutputUntouched)
{
    REQUIRE_TOOL("cjxl");
    const QString dir = scratchDir();
    const QString path = makeJxl(dir, {"rgb16", 65535, 16, true}, 64, 40);
    ASSERT_FALSE(path.isEmpty());
    // Large enough for the larger of the wrong sizes tried below, so a read that wrongly went
    // ahead would change the markers without leaving the buffer.
    const size_t samples = 65 * 41 * 3;
    std::vector<uint16_t> out(samples, 0x1234);
    EXPECT_FALSE(jxlDecoder::read(path, 65, 40, out.data(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(jxlDecoder::read(path, 64, 41, out.data(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(jxlDecoder::read(path, 0, 40, out.data(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(jxlDecoder::read(path, 64, 40, nullptr, nullptr, nullptr, nullptr, nullptr)) << "missing buffer";
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0x1234; }));

    const qint64 size = QFileInfo(path).size();
    // The cuts give an empty file, a single byte, a cut near the start, half the data and a file
    // just one byte short; even the last must not count as a picture.
    for (qint64 cut : {qint64(0), qint64(1), qint64(10), size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        const QString broken = dir + "/cut.jxl";
        ASSERT_TRUE(truncatedCopy(path, broken, cut));
        std::vector<uint16_t> target(64 * 40 * 3, 0x1234);
        EXPECT_FALSE(jxlDecoder::read(broken, 64, 40, target.data(), nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint16_t v) { return v == 0x1234; }));
        std::vector<uint8_t> picture;
        int w = 0, h = 0, bits = 0;
        EXPECT_FALSE(jxlDecoder::probe(broken, &w, &h, &bits, &picture));
        EXPECT_TRUE(picture.empty());
    }
    int w = 0, h = 0, bits = 0;
    EXPECT_FALSE(jxlDecoder::probe(dir + "/missing.jxl", &w, &h, &bits, nullptr));
    EXPECT_FALSE(jxlDecoder::probe(path, nullptr, &h, &bits, nullptr));
}

// One infinite sample among 24 must fail the read, and the minimum and maximum keep their preset
// 42 instead of receiving a partial result.
TEST(jxlDecoder, nonFiniteSampleFails)
{
    REQUIRE_TOOL("cjxl");
    const QString dir = scratchDir();
    std::vector<float> samples(4 * 2 * 3, 0.5f);
    samples[5] = INFINITY;
    ASSERT_TRUE(writePfm(dir + "/inf.pfm", 4, 2, samples));
    ASSERT_TRUE(runTool("cjxl", {dir + "/inf.pfm", dir + "/inf.jxl", "-d", "0"}));
    std::vector<float> out(4 * 2 * 3);
    float minimum = 42, maximum = 42;
    EXPECT_FALSE(jxlDecoder::read(dir + "/inf.jxl", 4, 2, nullptr, out.data(), &minimum, &maximum, nullptr));
    EXPECT_EQ(minimum, 42);
    EXPECT_EQ(maximum, 42);
}

// The header can be read at no great cost, so probe reports it, but asking for the picture as well
// must fail. At three bytes a pixel 40000 x 40000 would need 4.8 GB.
TEST(jxlDecoder, bombHeaderGivesInformationButNoPicture)
{
    const QString path = testDataPath("jxl_bomb_40000x40000.jxl");
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(jxlDecoder::probe(path, &w, &h, &bits, nullptr));
    EXPECT_EQ(w, 40000);
    EXPECT_EQ(h, 40000);
    EXPECT_EQ(bits, 8);
    std::vector<uint8_t> picture;
    EXPECT_FALSE(jxlDecoder::probe(path, &w, &h, &bits, &picture));
    EXPECT_TRUE(picture.empty());
    // On failure the thumbnail function must neither replace nor free the caller's image: the
    // pointer stays the same and is still deleted here.
    QImage *image = new QImage(1, 1, QImage::Format_ARGB32);
    QImage *before = image;
    EXPECT_FALSE(getJPEGXLThumbnail(path, &image, 120));
    EXPECT_EQ(image, before);
    delete image;
}

// For this landscape picture the request sets the height: 120 gives 120 * 1600 / 1200 = 160 wide.
// A request of 1000 is held at 640 x 480, and for 1 the width of 1.33 comes out as 1.
TEST(jxlThumbnail, sizesFollowTheRequest)
{
    REQUIRE_TOOL("cjxl");
    const QString dir = scratchDir();
    QImage source(1600, 1200, QImage::Format_RGB32);
    source.fill(qRgb(10, 128, 250));
    ASSERT_TRUE(source.save(dir + "/big.png"));
    ASSERT_TRUE(runTool("cjxl", {dir + "/big.png", dir + "/big.jxl", "-d", "0", "-e", "1"}));

    struct sizeCase_t {
        int requested;
        QSize expected;
    };
    for (const sizeCase_t &c : {sizeCase_t{120, {160, 120}}, sizeCase_t{1000, {640, 480}}, sizeCase_t{1, {1, 1}}}) {
        SCOPED_TRACE(c.requested);
        // The call may put another image behind the pointer, so the test deletes whatever is there
        // afterwards.
        QImage *image = new QImage;
        ASSERT_TRUE(getJPEGXLThumbnail(dir + "/big.jxl", &image, c.requested));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->format(), QImage::Format_ARGB32);
        EXPECT_EQ(image->pixel(0, 0), qRgba(10, 128, 250, 255));
        delete image;
    }

    // A small picture is not enlarged.
    const QString small = makeJxl(dir, {"small", 255, 8, true}, 64, 48);
    QImage *image = new QImage;
    ASSERT_TRUE(getJPEGXLThumbnail(small, &image, 120));
    EXPECT_EQ(image->size(), QSize(64, 48));
    delete image;

    // A missing place for the result and a requested size of 0 are refused.
    image = nullptr;
    EXPECT_FALSE(getJPEGXLThumbnail(small, nullptr, 120));
    EXPECT_FALSE(getJPEGXLThumbnail(small, &image, 0));
}

TEST(jxlThumbnail, fileAbove64MiBGivesInformationButNoThumbnail)
{
    REQUIRE_TOOL("cjxl");
    const QString dir = scratchDir();
    const QString small = makeJxl(dir, {"small", 255, 8, true}, 64, 48);
    ASSERT_FALSE(small.isEmpty());
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The added bytes follow the complete picture, so its header stays readable; the file is now
    // 16 bytes over 64 MiB.
    ASSERT_TRUE(file.resize((64 << 20) + 16));
    file.close();
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(jxlDecoder::probe(small, &w, &h, &bits, nullptr));
    EXPECT_EQ(w, 64);
    QImage *image = new QImage;
    EXPECT_FALSE(getJPEGXLThumbnail(small, &image, 120));
    delete image;
}

// Width and height mean the upright picture throughout: stored as 40 x 20, reported as 20 x 40,
// and read refuses the stored size.
TEST(jxlDecoder, orientedFileReportsAndDeliversTheUprightSize)
{
    REQUIRE_TOOL("cjxl");
    REQUIRE_TOOL("djxl");
    REQUIRE_TOOL("exiftool");
    // A JPEG with EXIF orientation 6, recompressed losslessly: the codestream says "rotate 90".
    const QString dir = scratchDir();
    QImage source(40, 20, QImage::Format_RGB32);
    // Red grows with x and green with y, so a turn in the wrong direction or a mirrored picture
    // cannot match the reference.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            source.setPixel(x, y, qRgb(x * 6, y * 12, 80));
    ASSERT_TRUE(source.save(dir + "/turned.jpg", "JPEG", 95));
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", dir + "/turned.jpg"}));
    const QString path = dir + "/turned.jxl";
    ASSERT_TRUE(runTool("cjxl", {dir + "/turned.jpg", path}));

    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(jxlDecoder::probe(path, &w, &h, &bits, nullptr));
    EXPECT_EQ(QSize(w, h), QSize(20, 40));
    ASSERT_TRUE(runTool("djxl", {path, dir + "/reference.ppm"}));
    pnmImage_t ref;
    ASSERT_TRUE(readPnm(dir + "/reference.ppm", ref));
    ASSERT_EQ(QSize(ref.width, ref.height), QSize(20, 40));
    std::vector<uint16_t> out(20 * 40 * 3);
    EXPECT_FALSE(jxlDecoder::read(path, 40, 20, out.data(), nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(jxlDecoder::read(path, 20, 40, out.data(), nullptr, nullptr, nullptr, nullptr));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(std::lround(out[i] / 257.0), ref.samples[i], 1) << "sample " << i;

    std::vector<uint8_t> picture;
    ASSERT_TRUE(jxlDecoder::probe(path, &w, &h, &bits, &picture));
    EXPECT_EQ(QSize(w, h), QSize(20, 40));
    // The picture from probe has three bytes per pixel, here 2400.
    EXPECT_EQ(picture.size(), 20u * 40u * 3u);
}

// A decoder that hands over groups as they finish would have written part of the output before it
// meets the cut; read must leave the buffer untouched even then. 600 x 600 makes 3 x 3 groups.
TEST(jxlDecoder, truncatedFileOfManyGroupsLeavesTheOutputAlone)
{
    REQUIRE_TOOL("cjxl");
    // Noise does not compress, so the cut falls after several complete 256 x 256 groups.
    const QString dir = scratchDir();
    const int side = 600;
    std::vector<uint16_t> noise(static_cast<size_t>(side) * side * 3);
    uint32_t state = 12345;
    for (uint16_t &v : noise) {
        // A fixed seed and 32-bit wraparound give the same noise on each run; the shift takes the
        // top 8 bits, so values fit maxval 255.
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint16_t>(state >> 24);
    }
    ASSERT_TRUE(writePnm(dir + "/noise.ppm", side, side, 3, 255, noise));
    ASSERT_TRUE(runTool("cjxl", {dir + "/noise.ppm", dir + "/noise.jxl", "-d", "0", "-e", "1"}));
    const qint64 size = QFileInfo(dir + "/noise.jxl").size();
    ASSERT_TRUE(truncatedCopy(dir + "/noise.jxl", dir + "/cut.jxl", size * 3 / 4));
    std::vector<uint16_t> out(noise.size(), 0x1234);
    EXPECT_FALSE(jxlDecoder::read(dir + "/cut.jxl", side, side, out.data(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0x1234; }));
}
