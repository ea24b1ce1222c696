/*
 * Checks TIFF decoding by reading the same picture through many encodings and expecting identical
 * samples. The fixture tests make variants with tiffcp and ImageMagick, decode them through
 * imageLoader and compare them with a decoded base file. The tests further down build small files
 * in memory, hand them straight to tiffDecoder and check limits and refusals, such as short
 * strips, bad codes and NaN. The last part covers the table that maps a kind to its decoder, and
 * the RAW and exiftool queries.
 */
#include "engine/input/tiffDecoder.h"
#include "engine/input/imageLoader.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QFile>

#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The TIFF variants are made at run time from the real Nikon D1X TIFF (200 x 130, RGBA 8-bit,
// uncompressed, alpha all opaque) with Debian's tools:
//   convert Reagan.tiff -depth 16 base16.tif                                  (ImageMagick)
//   convert Reagan.tiff -define quantum:format=floating-point -depth 32 -compress zip f.tif
//   tiffcp [-B|-L] [-8] [-r 16] -c none|lzw[:2|:3]|zip[:2|:3]|packbits in out (libtiff-tools)
// and checked against the ImageMagick raw dump `convert Reagan.tiff -alpha off -depth 8 rgb:-`.
// Old-style LZW strips, which no current tool writes, are built by hand below.

namespace
{

const char *reagan = "exif/Nikon_D1X_Reagan.tiff";

// Result of one decode. One of the two sample vectors is filled, depending on the bit depth, and
// the other stays empty. Pass it by reference: the destructor releases info, and a copy would
// release the same record a second time.
struct decoded_t {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint16_t> rgb16;
    std::vector<float> rgbFloat;
    float minimum = 0, maximum = 0;
    exifInfo_t info{};
    ~decoded_t() { exifInfoRelease(info); }
};

// Asks for the size and depth first, then allocates the one buffer that fits and passes null for
// the other. If the header can't be read, ok stays false and the vectors stay empty, so callers
// check ok before they use the samples.
void decode(const QString &path, decoded_t &d, bool singleChannel = false)
{
    int bits = 0;
    imageLoader loader;
    if (!loader.getTIFFinfo(path, &d.width, &d.height, &bits))
        return;
    const size_t n = size_t(d.width) * size_t(d.height) * (singleChannel ? 1 : 3);
    // The fill values can't pass for picture data: -1 lies outside the 0 to 1 range of the float
    // files, and 1 is not a multiple of 257 as widened 8-bit samples are. A sample the decoder
    // skips therefore shows up in the comparisons.
    if (bits == 32)
        d.rgbFloat.assign(n, -1);
    else
        d.rgb16.assign(n, 1);
    d.ok = loader.loadTIFF(path, d.rgb16.empty() ? nullptr : d.rgb16.data(),
                           d.rgbFloat.empty() ? nullptr : d.rgbFloat.data(), &d.minimum, &d.maximum, &d.info, 0, 0,
                           singleChannel);
}

// Shares one scratch folder between its tests, so a variant made once can be used again. Tests are
// skipped when the sample or a tool is missing.
class tiffVariants : public ::testing::Test
{
  protected:
    static QString dir;
    // Runs tiffcp unless the output already exists. The name alone decides that, so two variants
    // with different options need different names, or the second would silently get the first
    // one's file. An empty string means tiffcp failed.
    static QString make(const QString &name, const QString &source, const QStringList &options)
    {
        const QString out = dir + "/" + name;
        if (!QFile::exists(out) && !runTool("tiffcp", options + QStringList{source, out}))
            return QString();
        return out;
    }
    void SetUp() override
    {
        if (!QFile::exists(samplePath(reagan)))
            GTEST_SKIP() << "sample file not present";
        if (!toolAvailable("tiffcp") || !toolAvailable("convert"))
            GTEST_SKIP() << "tiffcp or ImageMagick missing";
        // The folder is static while SetUp runs before each test, so it is created by the first
        // test that gets this far and kept for the others.
        if (dir.isEmpty())
            dir = scratchDir();
    }
};
QString tiffVariants::dir;

} // namespace

TEST_F(tiffVariants, eightBitCompressionsAndByteOrders)
{
    const QString rawPath = dir + "/reagan.rgb";
    // Dropping alpha leaves three bytes per pixel, the layout the decoder delivers, so the two can
    // be compared index by index.
    ASSERT_TRUE(runTool("convert", {samplePath(reagan), "-alpha", "off", "-depth", "8", "rgb:" + rawPath}));
    QFile rawFile(rawPath);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const QByteArray raw = rawFile.readAll();

    decoded_t base;
    decode(samplePath(reagan), base);
    ASSERT_TRUE(base.ok);
    ASSERT_EQ(raw.size(), int(base.rgb16.size()));
    // An 8-bit value v is expected as v * 257, which repeats the byte: 0x12 becomes 0x1212 and 255
    // becomes 65535.
    for (int i = 0; i < raw.size(); ++i)
        ASSERT_EQ(base.rgb16[size_t(i)], uint8_t(raw[i]) * 257) << "sample " << i;
    EXPECT_STREQ(base.info.cameraModel, "NIKON D1X");
    EXPECT_NEAR(base.info.exposureTime, 0.008, 1e-6);
    // The record tells the four samples stored in the file, although three per pixel are
    // delivered.
    EXPECT_EQ(base.info.samplesPerPixel, 4u);

    // Covers compression, predictor 2, byte order, strip height and BigTIFF. The picture's 130
    // rows divide by neither 16 nor 7, so the last strip is short: 2 rows with 16 per strip, 4
    // rows with 7.
    const QList<QStringList> variants = {
        {"-c", "none", "-r", "16"},
        {"-c", "lzw"},
        {"-c", "lzw:2", "-B"},
        {"-c", "lzw:2", "-L"},
        {"-c", "zip"},
        {"-c", "zip:2", "-B"},
        {"-c", "packbits", "-B"},
        {"-c", "packbits", "-r", "7"},
        {"-8", "-c", "lzw:2"},
        {"-8", "-B", "-c", "none"},
    };
    int index = 0;
    for (const QStringList &options : variants) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QString path = make(QString("v8_%1.tif").arg(index++), samplePath(reagan), options);
        ASSERT_FALSE(path.isEmpty());
        decoded_t d;
        decode(path, d);
        ASSERT_TRUE(d.ok);
        // These compressions are lossless, so the samples must match exactly.
        EXPECT_EQ(d.rgb16, base.rgb16);
        EXPECT_EQ(d.info.bigTiff, options.contains("-8"));
    }
}

TEST_F(tiffVariants, sixteenBitWithPredictorBothByteOrders)
{
    const QString base16 = dir + "/base16.tif";
    ASSERT_TRUE(runTool("convert", {samplePath(reagan), "-depth", "16", "-compress", "none", base16}));
    decoded_t base8, base;
    decode(samplePath(reagan), base8);
    decode(base16, base);
    ASSERT_TRUE(base.ok);
    EXPECT_EQ(base.rgb16, base8.rgb16); // 8-bit v becomes v x 257 either way
    int index = 0;
    for (const QStringList &options : QList<QStringList>{
             {"-c", "lzw:2", "-B"}, {"-c", "lzw:2", "-L"}, {"-c", "zip:2", "-B"}, {"-8", "-c", "lzw:2", "-B"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        decoded_t d;
        decode(make(QString("v16_%1.tif").arg(index++), base16, options), d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rgb16, base.rgb16);
    }
    // Three samples without alpha, the usual photo layout, in both byte orders, whole and cropped.
    const QString rgb16 = dir + "/rgb16.tif";
    ASSERT_TRUE(runTool("convert", {samplePath(reagan), "-alpha", "off", "-depth", "16", "-compress", "none", rgb16}));
    for (const QStringList &options : QList<QStringList>{{"-c", "lzw:2", "-B"}, {"-c", "lzw:2", "-L"}}) {
        SCOPED_TRACE(("rgb " + options.join(' ')).toStdString());
        // The index runs on from the loop above. Starting again at 0 would make make() return the
        // RGBA variants already stored under those names.
        const QString path = make(QString("v16_%1.tif").arg(index++), rgb16, options);
        decoded_t d;
        decode(path, d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.info.samplesPerPixel, 3u);
        EXPECT_EQ(d.rgb16, base.rgb16);
        // Sized for the crop and not for the picture: 50 x 20 pixels of three samples.
        std::vector<uint16_t> crop(50 * 20 * 3);
        imageLoader loader;
        exifInfo_t info{};
        ASSERT_TRUE(loader.loadTIFF(path, crop.data(), nullptr, nullptr, nullptr, &info, 50, 20, false));
        exifInfoRelease(info);
        // The crop is packed to its own width, so its rows are 50 * 3 = 150 samples apart, against
        // 200 * 3 = 600 in the full picture. Sample 150 of the crop is thus sample 600 of the
        // picture, the start of row 1.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50 * 3; ++x)
                ASSERT_EQ(crop[size_t(y * 150 + x)], base.rgb16[size_t(y * d.width * 3 + x)]);
    }
    // Single-channel mode keeps the first sample only.
    decoded_t single;
    decode(base16, single, true);
    ASSERT_TRUE(single.ok);
    // The single-channel buffer has one sample per pixel, so pixel i is compared with the first of
    // the three at i * 3.
    for (size_t i = 0; i < single.rgb16.size(); ++i)
        ASSERT_EQ(single.rgb16[i], base.rgb16[i * 3]);
}

TEST_F(tiffVariants, floatWithPredictorsBothByteOrders)
{
    // ImageMagick writes float TIFFs only compressed here (Deflate with predictor 3); tiffcp
    // unpacks that into the uncompressed reference.
    const QString zipFloat = dir + "/zipfloat.tif";
    ASSERT_TRUE(runTool("convert", {samplePath(reagan), "-alpha", "off", "-define", "quantum:format=floating-point",
                                    "-depth", "32", "-compress", "zip", zipFloat}));
    const QString baseFloat = make("basefloat.tif", zipFloat, {"-c", "none"});
    decoded_t base8, base;
    decode(samplePath(reagan), base8);
    decode(baseFloat, base);
    ASSERT_TRUE(base.ok);
    ASSERT_EQ(base.rgbFloat.size(), base8.rgb16.size());
    float lo = 1e30f, hi = -1e30f;
    for (size_t i = 0; i < base.rgbFloat.size(); ++i) {
        // The floats run from 0 to 1. The tolerance is far smaller than one 8-bit step of about
        // 0.0039, so a sample that is off by a step fails.
        ASSERT_NEAR(base.rgbFloat[i], base8.rgb16[i] / 65535.0f, 1e-4);
        lo = std::min(lo, base.rgbFloat[i]);
        hi = std::max(hi, base.rgbFloat[i]);
    }
    // The range is worked out again from the decoded floats. It must match exactly, as the minimum
    // and maximum are themselves samples.
    EXPECT_EQ(base.minimum, lo);
    EXPECT_EQ(base.maximum, hi);
    decoded_t original;
    // ImageMagick's compressed file and tiffcp's unpacked copy must decode to the same floats,
    // which checks the decoder's undoing of the predictor against libtiff's.
    decode(zipFloat, original);
    ASSERT_TRUE(original.ok);
    EXPECT_EQ(original.rgbFloat, base.rgbFloat);
    int index = 0;
    for (const QStringList &options : QList<QStringList>{{"-c", "lzw:3", "-L"},
                                                         {"-c", "zip:3", "-L"},
                                                         {"-c", "lzw:2", "-B"},
                                                         {"-c", "lzw:2", "-L"},
                                                         {"-c", "none", "-B"},
                                                         {"-8", "-c", "zip:3", "-L"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        decoded_t d;
        decode(make(QString("vf_%1.tif").arg(index++), baseFloat, options), d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rgbFloat, base.rgbFloat);
        EXPECT_EQ(d.minimum, base.minimum);
        EXPECT_EQ(d.maximum, base.maximum);
    }

    // libtiff 4.5 writes big-endian files with predictor 3 wrongly (it reads its own output back
    // as something else), so the big-endian predictor-3 files are built here: the floats of each
    // row split into byte planes, most significant first, each byte differenced with the one a
    // pixel before, then Deflate. tiffcp unpacking the result must agree with the decoder.
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "built MM predictor 3" : "built II predictor 3");
        // With 16 rows per strip, 130 rows give nine strips, the last of 2 rows; the inner loop
        // stops at the picture's height for that one.
        const int width = base.width, rowsPerStrip = 16;
        std::vector<QByteArray> strips;
        for (int y0 = 0; y0 < base.height; y0 += rowsPerStrip) {
            QByteArray strip;
            for (int y = y0; y < std::min(base.height, y0 + rowsPerStrip); ++y) {
                // A row of 200 pixels has n = 600 floats and so four planes of 600 bytes.
                const int n = width * 3;
                QByteArray row(n * 4, 0);
                for (int i = 0; i < n; ++i) {
                    uint32_t bits;
                    std::memcpy(&bits, &base.rgbFloat[size_t(y * n + i)], 4);
                    // Byte b of float i goes to plane b. 1.0f is 0x3F800000, so 0x3F lands at i,
                    // 0x80 at n + i and zeros in the two planes after. The shifts work on the
                    // value, so the planes are the same for both byte orders of the file.
                    for (int b = 0; b < 4; ++b)
                        row[b * n + i] = char(bits >> (24 - 8 * b));
                }
                // Runs from the end so that the byte three places before is still the original
                // when it is subtracted; going forward would subtract differences. The distance of
                // 3 is kept across plane borders, since the row is treated as one run of bytes.
                for (int i = row.size() - 1; i >= 3; --i)
                    row[i] = char(uint8_t(row[i]) - uint8_t(row[i - 3]));
                strip += row;
            }
            // length goes in as the room available and comes back as the size used, hence the
            // truncation below.
            uLongf length = compressBound(uLong(strip.size()));
            QByteArray packed(int(length), 0);
            compress(reinterpret_cast<Bytef *>(packed.data()), &length,
                     reinterpret_cast<const Bytef *>(strip.constData()), uLong(strip.size()));
            packed.truncate(int(length));
            strips.push_back(packed);
        }
        tiffBuilder b(bigEndian);
        std::vector<uint64_t> offsets, counts;
        // The strips are added before the directory entries because entry 273 needs the offsets
        // that addData returns.
        for (const QByteArray &s : strips) {
            offsets.push_back(b.addData(s));
            counts.push_back(uint64_t(s.size()));
        }
        // Entries are added in rising tag order, as TIFF requires of a directory. Tags 258 and 339
        // take one value for each of the three samples, 273 and 279 one for each strip, so their
        // counts must match the lists.
        b.addEntry(256, 4, 1, {uint64_t(width)});
        b.addEntry(257, 4, 1, {uint64_t(base.height)});
        b.addEntry(258, 3, 3, {32, 32, 32});
        b.addEntry(259, 3, 1, {8});
        b.addEntry(262, 3, 1, {2});
        b.addEntry(273, 4, offsets.size(), offsets);
        b.addEntry(277, 3, 1, {3});
        b.addEntry(278, 4, 1, {uint64_t(rowsPerStrip)});
        b.addEntry(279, 4, counts.size(), counts);
        b.addEntry(284, 3, 1, {1});
        b.addEntry(317, 3, 1, {3});
        b.addEntry(339, 3, 3, {3, 3, 3});
        b.finishDirectory(true);
        const QString built = writeScratchFile(bigEndian ? "p3mm.tif" : "p3ii.tif", b.bytes());
        decoded_t d, unpacked;
        decode(built, d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rgbFloat, base.rgbFloat);
        // Unpacking with tiffcp is a cross-check by a second reader: a mistake in the building
        // code that the decoder happened to share would show up here.
        decode(make(bigEndian ? "p3mm_none.tif" : "p3ii_none.tif", built, {"-c", "none"}), unpacked);
        ASSERT_TRUE(unpacked.ok);
        EXPECT_EQ(unpacked.rgbFloat, base.rgbFloat);
    }
}

TEST_F(tiffVariants, tiledFilesAreRefusedAndCropsAreTopLeft)
{
    decoded_t tiled;
    const QString path = make("tiled.tif", samplePath(reagan), {"-t", "-l", "32", "-w", "32"});
    // Large enough for the whole picture, so a decoder that did accept the file would still have
    // room to write.
    std::vector<uint16_t> out(200 * 130 * 3);
    imageLoader loader;
    exifInfo_t info{};
    EXPECT_FALSE(loader.loadTIFF(path, out.data(), nullptr, nullptr, nullptr, &info, 0, 0, false));
    // The same record is filled again by the next load, so it is released in between.
    exifInfoRelease(info);

    decoded_t full;
    decode(samplePath(reagan), full);
    std::vector<uint16_t> crop(50 * 20 * 3);
    ASSERT_TRUE(loader.loadTIFF(samplePath(reagan), crop.data(), nullptr, nullptr, nullptr, &info, 50, 20, false));
    // The crop must start at the top left corner: row y begins at 150 * y in the crop and at 600 *
    // y in the full picture.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50 * 3; ++x)
            ASSERT_EQ(crop[size_t(y * 150 + x)], full.rgb16[size_t(y * 600 + x)]);
    exifInfoRelease(info);
}

namespace
{

// Literal-code strip: Clear, every byte as its own code, EOI (short enough to stay 9 bits wide).
std::vector<int> literalCodes(const QByteArray &bytes, bool eoi)
{
    // The bytes "AB" with eoi set become 256, 65, 66, 257.
    std::vector<int> codes{256};
    for (char c : bytes)
        codes.push_back(uint8_t(c));
    // Left out by the tests that need a strip which just stops.
    if (eoi)
        codes.push_back(257);
    return codes;
}

// Decodes a file held in memory to 16-bit samples, three per pixel even when the file is grey. The
// width and height size the buffer, so they must be the ones written in the file.
bool decodeBuilt(const QByteArray &file, std::vector<uint16_t> &out, int width, int height)
{
    exifInfo_t info{};
    out.assign(size_t(width * height * 3), 0);
    const bool ok =
        tiffDecoder::decodeMemory(reinterpret_cast<const uint8_t *>(file.constData()), uint64_t(file.size()),
                                  out.data(), nullptr, nullptr, nullptr, &info, 0, 0, false);
    exifInfoRelease(info);
    return ok;
}

} // namespace

TEST(tiffDecoder, oldAndNewStyleLzwStrips)
{
    QByteArray pixels;
    // The largest value is 31 * 7 = 217, so the 32 pixels are distinct and fit a byte.
    for (int i = 0; i < 8 * 4; ++i)
        pixels.append(char(i * 7));
    std::vector<uint16_t> out;
    for (bool oldStyle : {true, false}) {
        SCOPED_TRACE(oldStyle ? "old style" : "new style");
        // Both styles carry the same codes; the difference is whether a code's lowest or highest
        // bit is written first.
        const QByteArray strip =
            oldStyle ? packCodesLsbFirst(literalCodes(pixels, true)) : packCodesMsbFirst(literalCodes(pixels, true));
        if (oldStyle) {
            // Clear is 256, a one followed by eight zeros in 9 bits. Written lowest bit first, the
            // zeros fill byte 0 and the one becomes the lowest bit of byte 1, which sets an
            // old-style strip apart.
            EXPECT_EQ(uint8_t(strip[0]), 0);
            EXPECT_EQ(uint8_t(strip[1]) & 1, 1);
        }
        ASSERT_TRUE(decodeBuilt(tiffBuilder::image(false, false, 8, 4, 1, 8, 5, 0, 4, {strip}), out, 8, 4));
        // Grey input is spread over three samples, so pixel i is at i * 3.
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(out[size_t(i * 3)], uint8_t(pixels[i]) * 257);
    }
    // Codes that stop right after the expected bytes without EOI are accepted; a strip whose
    // bits run out early fails.
    EXPECT_TRUE(decodeBuilt(
        tiffBuilder::image(false, false, 8, 4, 1, 8, 5, 0, 4, {packCodesMsbFirst(literalCodes(pixels, false))}), out, 8,
        4));
    // The decoder prints its reason to standard output, so the output is captured around this
    // call. 30 of the 32 bytes are supplied, which is the "short 2 bytes" expected below.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(false, false, 8, 4, 1, 8, 5, 0, 4,
                                                {packCodesMsbFirst(literalCodes(pixels.left(30), false))}),
                             out, 8, 4));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("LZWDecode: Strip not terminated with EOI code.\n"), std::string::npos);
    EXPECT_NE(printed.find("Not enough data at (short 2 bytes)\n"), std::string::npos);
    // A first code that is not Clear, and a code far beyond the table, fail.
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(false, false, 8, 4, 1, 8, 5, 0, 4, {packCodesMsbFirst({65, 300, 257})}),
                             out, 8, 4));
    // After Clear and 65 the next free entry is 258, so code 400 stands for no string yet.
    EXPECT_FALSE(decodeBuilt(
        tiffBuilder::image(false, false, 8, 4, 1, 8, 5, 0, 4, {packCodesMsbFirst({256, 65, 400, 257})}), out, 8, 4));
}

TEST(tiffDecoder, packBitsAndStripRules)
{
    std::vector<uint16_t> out;
    // 4 x 2 grey: a repeat run of 4 and a literal run of 4.
    const QByteArray good("\xFD\x05\x03\x01\x02\x03\x04", 7);
    ASSERT_TRUE(decodeBuilt(tiffBuilder::image(true, false, 4, 2, 1, 8, 32773, 0, 2, {good}), out, 4, 2));
    EXPECT_EQ(out[0], 5 * 257);
    // Index 7 * 3 is the last of the eight pixels, so the literal run has to reach its end.
    EXPECT_EQ(out[7 * 3], 4 * 257);
    // One byte short, a repeat header as the last byte, a run past the end.
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(true, false, 4, 2, 1, 8, 32773, 0, 2, {good.left(6)}), out, 4, 2));
    // The literal run supplies four of the eight pixels, then the repeat header has no byte after
    // it to repeat.
    EXPECT_FALSE(decodeBuilt(
        tiffBuilder::image(true, false, 4, 2, 1, 8, 32773, 0, 2, {QByteArray("\x03\x01\x02\x03\x04\xFD", 6)}), out, 4,
        2));
    // 0xF0 is -16 and asks for 17 copies where the strip holds 8.
    EXPECT_FALSE(
        decodeBuilt(tiffBuilder::image(true, false, 4, 2, 1, 8, 32773, 0, 2, {QByteArray("\xF0\x05", 2)}), out, 4, 2));

    // Strip counts: 1000 rows of 400 need 3 strips.
    const QByteArray row(400, 'a');
    // The last strip covers the 200 rows left after 400 + 400, so it is shorter than the others
    // and must still be accepted.
    std::vector<QByteArray> three{row, row, QByteArray(200, 'a')};
    EXPECT_TRUE(decodeBuilt(tiffBuilder::image(false, false, 1, 1000, 1, 8, 1, 0, 400, three), out, 1, 1000));
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(false, false, 1, 1000, 1, 8, 1, 0, 400, {row, row}), out, 1, 1000));
    // An uncompressed strip shorter than its rows; predictor 3 with 8 bits; 2 samples per pixel.
    EXPECT_FALSE(decodeBuilt(
        tiffBuilder::image(false, false, 1, 1000, 1, 8, 1, 0, 400, {row, row, QByteArray(199, 'a')}), out, 1, 1000));
    // The 8 zero bytes are exactly 4 x 2 samples, so the refusal can't be put down to missing
    // data. The same goes for the 16 bytes of the two-sample file below.
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(false, false, 4, 2, 1, 8, 1, 3, 2, {QByteArray(8, 0)}), out, 4, 2));
    EXPECT_FALSE(decodeBuilt(tiffBuilder::image(false, false, 4, 2, 2, 8, 1, 0, 2, {QByteArray(16, 0)}), out, 4, 2));
}

TEST(tiffDecoder, nonFiniteFloatsAreRefused)
{
    QByteArray strip(4 * 4, 0);
    const float nan = std::nanf("");
    // Byte 8 is the third of the four floats; the others stay zero, so a single bad value inside
    // the row has to be found.
    std::memcpy(strip.data() + 8, &nan, 4);
    const QByteArray file = tiffBuilder::image(false, false, 4, 1, 1, 32, 1, 0, 1, {strip});
    exifInfo_t info{};
    std::vector<float> out(12);
    float lo, hi;
    EXPECT_FALSE(tiffDecoder::decodeMemory(reinterpret_cast<const uint8_t *>(file.constData()), uint64_t(file.size()),
                                           nullptr, out.data(), &lo, &hi, &info, 0, 0, false));
    exifInfoRelease(info);
}

TEST(tiffDecoder, lzwStringsThatRepeatThemselves)
{
    // Clear, 'a', then codes 258 and 259 each used right as they are made (string + own first
    // byte): "a" "aa" "aaa". A request one byte short keeps only the first bytes of the last one.
    const QByteArray codes = packCodesMsbFirst({256, 'a', 258, 259, 257});
    uint8_t out[8] = {};
    // The three strings have 1 + 2 + 3 = 6 bytes, exactly the number requested.
    ASSERT_TRUE(lzwDecode(reinterpret_cast<const uint8_t *>(codes.constData()), uint64_t(codes.size()), out, 6));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 6), QByteArray("aaaaaa"));
    // Cleared so that the sixth byte shows whether the shorter request wrote past its five bytes.
    std::memset(out, 0, sizeof(out));
    ASSERT_TRUE(lzwDecode(reinterpret_cast<const uint8_t *>(codes.constData()), uint64_t(codes.size()), out, 5));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 6), QByteArray("aaaaa\0", 6));
    // A long literal run makes the code width grow to 10 bits at the right entry.
    std::vector<uint8_t> big(40000);
    // i * 31 alone would repeat every 256 bytes; the i >> 7 term changes the pattern after every
    // 128.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t((i * 31) ^ (i >> 7));
    const QString raw =
        writeScratchFile("lzwsrc.gray", QByteArray(reinterpret_cast<char *>(big.data()), int(big.size())));
    const QString tif = scratchDir() + "/lzwbig.tif";
    // Raw grey data has no header, so the size and depth must be given: 200 x 200 is the 40000
    // bytes made above.
    if (!runTool("convert", {"-size", "200x200", "-depth", "8", "gray:" + raw, "-compress", "lzw", tif}))
        GTEST_SKIP() << "ImageMagick missing";
    exifInfo_t info{};
    std::vector<uint16_t> decoded(200 * 200 * 3);
    ASSERT_TRUE(imageLoader().loadTIFF(tif, decoded.data(), nullptr, nullptr, nullptr, &info, 0, 0, false));
    for (size_t i = 0; i < big.size(); ++i)
        ASSERT_EQ(decoded[i * 3], big[i] * 257) << i;
    exifInfoRelease(info);
}

TEST(imageLoader, decoderTableDispatchesByKind)
{
    EXPECT_EQ(imageLoader::decoderForKind(0), nullptr); // JPEG pixels come from the toolkit
    // An entry bundles the functions for one kind; its probe reports width, height and bits
    // without decoding pixels into a buffer.
    const imageLoader::decoderEntry_t *tiff = imageLoader::decoderForKind(1);
    ASSERT_NE(tiff, nullptr);
    REQUIRE_SAMPLE(reagan);
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(tiff->probe(samplePath(reagan), &w, &h, &bits));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 130);
    EXPECT_EQ(bits, 8);
    REQUIRE_SAMPLE("hdr/vips_sample_rle.hdr");
    ASSERT_TRUE(imageLoader::decoderForKind(6)->probe(samplePath("hdr/vips_sample_rle.hdr"), &w, &h, &bits));
    EXPECT_EQ(bits, 32);
    ASSERT_TRUE(
        imageLoader::decoderForKind(5)->probe(samplePath("fits/eso_midas_dss_test1_int16.fits"), &w, &h, &bits));
    EXPECT_EQ(bits, 16);

    // The library-based decoders, one real file each.
    const struct {
        int kind;
        const char *sample;
    } rows[] = {{4, "raw/canon_powershot_g2_colorchecker.crw"},
                {9, "formats/vips_world.jp2"},
                {10, "formats/iphone11promax_IMG_5195.HEIC"},
                {12, "formats/olympus_epl8_mountains_exif.avif"},
                {13, "formats/imageio_chelsea.jxl"}};
    // The table entry must exist even where the sample is absent; a missing sample skips the probe
    // of that row and the loop goes on.
    for (const auto &row : rows) {
        const imageLoader::decoderEntry_t *entry = imageLoader::decoderForKind(row.kind);
        ASSERT_NE(entry, nullptr) << row.kind;
        if (!QFile::exists(samplePath(row.sample)))
            continue;
        // Reset so that numbers left by the row before can't satisfy the checks below.
        w = h = bits = 0;
        EXPECT_TRUE(entry->probe(samplePath(row.sample), &w, &h, &bits)) << row.sample;
        EXPECT_GT(w, 0) << row.sample;
        EXPECT_GT(h, 0) << row.sample;
        EXPECT_GT(bits, 0) << row.sample;
    }
}

TEST(imageLoader, rawInfoFillsThePhotoRecord)
{
    const char *crw = "raw/canon_powershot_g2_colorchecker.crw";
    REQUIRE_SAMPLE(crw);
    int w = 0, h = 0, halfW = 0, halfH = 0, count = 0;
    double daylight[3] = {}, camera[3] = {};
    exifInfo_t info{};
    // Fills the full and half sizes, the photo record, two sets of three doubles and a count in
    // one call.
    ASSERT_TRUE(imageLoader().getRAWinfo_LIBRAW(samplePath(crw), &w, &h, &halfW, &halfH, &info, daylight, camera, false,
                                                true, &count, 0));
    EXPECT_EQ(w, 2312);
    // Half of the full width: 2312 / 2.
    EXPECT_EQ(halfW, 1156);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(info.cameraMake, "Canon");
    EXPECT_STREQ(info.cameraModel, "PowerShot G2");
    EXPECT_EQ(info.iso, 50);
    EXPECT_FLOAT_EQ(info.fNumber, 4.0f);
    EXPECT_EQ(info.exposureDenominator, 50u);
    EXPECT_GT(daylight[1], 0.0);
}

TEST(imageLoader, exiftoolQueryWithoutTheProjectsDaemonFails)
{
    // The sample has to be present, so that false is not just the answer to a missing file.
    REQUIRE_SAMPLE(reagan);
    photoMetadata_t metadata{};
    EXPECT_FALSE(imageLoader().getExifWithExiftool(samplePath(reagan), metadata, false));
}

// A grey 16-bit frame from a writer that leaves out SamplesPerPixel: the format's default is one
// sample, and the decoder reads the known grey ramp it was made from.
TEST(tiffDecoder, missingSamplesPerPixelMeansGrey)
{
    const uint32_t width = 4, height = 2;
    QByteArray strip;
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint16_t v = uint16_t(1000 * (i + 1));
        // Low byte first, to match the little-endian builder below: 1000 is 0x03E8 and is stored
        // as E8 03.
        strip.append(char(v & 0xFF)).append(char(v >> 8));
    }
    tiffBuilder b(false, false);
    const uint64_t offset = b.addData(strip);
    // Tag 277, the number of samples, is left out on purpose; 258 accordingly has a single value.
    b.addEntry(256, 4, 1, {width});
    b.addEntry(257, 4, 1, {height});
    b.addEntry(258, 3, 1, {16});
    b.addEntry(259, 3, 1, {1});
    b.addEntry(262, 3, 1, {1});
    b.addEntry(273, 4, 1, {offset});
    b.addEntry(278, 4, 1, {height});
    b.addEntry(279, 4, 1, {uint64_t(strip.size())});
    b.finishDirectory(true);
    std::vector<uint16_t> out;
    ASSERT_TRUE(decodeBuilt(b.bytes(), out, int(width), int(height)));
    // The ramp runs from 1000 to 8000. 16-bit samples are delivered unscaled, and the grey value
    // must appear in the three channels alike.
    for (uint32_t i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[size_t(i * 3 + c)], 1000 * (i + 1)) << "pixel " << i << " channel " << c;
}
