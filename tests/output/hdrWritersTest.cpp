/*
 * Tests the RGBE encoder, the strip size rule and the Radiance, OpenEXR and float TIFF writers
 * directly, without a batch or project. Most pictures come from one generator with a wide range of
 * values; they are written to a scratch folder and then decoded by hand or read back through
 * OpenEXR. The expected results are worked out independently in the tests, from the header text
 * down to single samples. The writers also report rows through a process-wide counter, which has
 * to be reset before each save that is measured.
 */
#include "engine/core/processGlobals.h"
#include "engine/image/builtinProfiles.h"
#include "engine/output/imageSaver.h"
#include "tests/output/outputTestSupport.h"
#include "tests/support/testSupport.h"

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{

struct rgbeCase {
    float r, g, b;
    uint8_t expected[4];
};

// Samples span exp2(-6) = 0.015625 to exp2(96 / 8 - 6) = 64, with green scaled by 0.7. The top
// lies above the maxima of 40 and 3.7 passed by the read-back tests, so unwanted scaling or
// clipping would be noticed.
std::vector<float> hdrPicture(int width, int height)
{
    std::vector<float> pixels(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(std::exp2(double(int(i % 97)) / 8.0 - 6.0)) * (i % 3 == 1 ? 0.7f : 1.0f);
    return pixels;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Reads R, G, B of an OpenEXR file as floats through the library.
std::vector<float> readExr(const QString &path, int *width, int *height, Imf::Header *header = nullptr)
{
    Imf::InputFile file(QFile::encodeName(path).constData());
    const Imath::Box2i window = file.header().dataWindow();
    *width = window.max.x - window.min.x + 1;
    *height = window.max.y - window.min.y + 1;
    if (header)
        *header = file.header();
    std::vector<float> pixels(size_t(*width) * size_t(*height) * 3);
    // The slices ask for FLOAT whatever the file stores, so OpenEXR widens HALF channels while
    // reading and both sample types can be compared as floats.
    Imf::FrameBuffer frame;
    const char *names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
        frame.insert(names[c],
                     Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(pixels.data() + c), 12, size_t(*width) * 12));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return pixels;
}

} // namespace

TEST(rgbeEncoding, PixelsEncodeAsTheFormatDefinesAndBadSamplesBecomeZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The largest component sets the shared exponent. For 3, 1.5, 0.75: 3 is 0.75 x 2^2, so the
    // exponent byte is 2 + 128 = 130 and each component is multiplied by 256 / 4 = 64, giving 192,
    // 96 and 48. The 2e-38 row would still fit an exponent byte of 3, yet must come out as four
    // zeros, so tiny pixels count as black.
    const rgbeCase cases[] = {
        {1, 1, 1, {128, 128, 128, 129}},
        {0.5f, 0.25f, 0.125f, {128, 64, 32, 128}},
        {3.0f, 1.5f, 0.75f, {192, 96, 48, 130}},
        {0, 0, 0, {0, 0, 0, 0}},
        {-1, -2, -3, {0, 0, 0, 0}},
        {2e-38f, 1e-38f, 0, {0, 0, 0, 0}},
        {nan, nan, nan, {0, 0, 0, 0}},
        // Negative and not-a-number components beside a positive one are written as 0.
        {nan, 1, 1, {0, 128, 128, 129}},
        {-1, 1, 0.5f, {0, 128, 64, 129}},
        {1, nan, -0.0f, {128, 0, 0, 129}},
        // Beyond the largest exponent the value is clamped instead of wrapping the exponent byte.
        {inf, 1, 0, {255, 0, 0, 255}},
    };
    for (const rgbeCase &c : cases) {
        // No expected byte is 9, so a byte the encoder leaves unwritten fails the comparison.
        uint8_t out[4] = {9, 9, 9, 9};
        encodeRgbe(c.r, c.g, c.b, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(int(out[i]), int(c.expected[i])) << c.r << " " << c.g << " " << c.b << " byte " << i;
    }
}

TEST(rgbeEncoding, StripRowsFollowTheWidth)
{
    // Columns are width, height and expected rows. The values fit 262144 / width rounded down,
    // held between 1 and 64 and never above the height: 262144 / 5000 gives 52, 262144 / 8192
    // gives 32, and a width of 262145 would give 0 but still gets one row. A result of 0 would
    // leave a strip loop without progress.
    const int cases[][3] = {{1, 1000, 64},  {1, 10, 10},    {4096, 1000, 64}, {8192, 100, 32},
                            {262144, 5, 1}, {262145, 5, 1}, {100, 1, 1},      {5000, 100, 52}};
    for (const auto &c : cases)
        EXPECT_EQ(hdrStripRows(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
}

TEST(radianceWriter, HeaderBytesAndPixelsDecodeBackWithinTheFormatPrecision)
{
    const QString folder = scratchDir();
    const int width = 7, height = 5;
    std::vector<float> pixels = hdrPicture(width, height);
    const double srgb[8] = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};
    // A red y of 0 marks the primaries as not given, so this set must produce the same header as a
    // null pointer.
    const double noRedY[8] = {0.64, 0, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};
    struct {
        const double *primaries;
        QByteArray header;
    } cases[] = {
        {nullptr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=Lumetra 3.20\n\n-Y 5 +X 7\n"},
        {noRedY, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=Lumetra 3.20\n\n-Y 5 +X 7\n"},
        {srgb, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=Lumetra 3.20\nPRIMARIES=0.640000 0.330000 0.300000 "
               "0.600000 0.150000 0.060000 0.312700 0.329000 \n\n-Y 5 +X 7\n"},
    };
    const std::vector<float> before = pixels;
    for (const auto &c : cases) {
        const QString path = folder + "/picture.hdr";
        imageSaver saver;
        ASSERT_TRUE(saver.saveRadianceRGBE(path, nullptr, width, height, pixels.data(), false, 0.0, 40.0, c.primaries));
        const QByteArray bytes = fileBytes(path);
        ASSERT_TRUE(bytes.startsWith(c.header)) << bytes.left(c.header.size() + 10).toStdString();
        // Pixels are expected flat, four bytes each, although the header names the rle format: 7 x
        // 5 x 4 = 140 bytes after it.
        ASSERT_EQ(bytes.size(), c.header.size() + width * height * 4);
        // Decoded as the format's own reader does: (byte + 0.5) x 2^(exponent - 136).
        const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.constData()) + c.header.size();
        // The largest component's byte is at least 128, so m / 128 is never less than one step of
        // the shared exponent, while truncation with the added 0.5 errs by half a step at most.
        // For 1.0 the bytes 128 and 129 decode to 128.5 / 128 = 1.0039, within the allowed 0.0078.
        for (int i = 0; i < width * height; ++i) {
            const float *s = &pixels[size_t(i) * 3];
            const double m = std::max({s[0], s[1], s[2]});
            for (int k = 0; k < 3; ++k) {
                const double decoded = (data[i * 4 + k] + 0.5) * std::ldexp(1.0, data[i * 4 + 3] - 136);
                EXPECT_NEAR(decoded, s[k], m / 128.0) << "pixel " << i << " channel " << k;
            }
        }
    }
    EXPECT_EQ(pixels, before) << "the source image must stay as it was";
    EXPECT_EQ(folderEntries(folder), QStringList{"picture.hdr"}) << "no temporary file may stay behind";

    if (!imageMagickConvert().isEmpty()) {
        const QByteArray size = runTool(imageMagickConvert(), {folder + "/picture.hdr", "-format", "%w %h", "info:"});
        EXPECT_EQ(size.trimmed(), QByteArray("7 5"));
    }
}

TEST(radianceWriter, ProgressCountsEveryRowOnce)
{
    const QString folder = scratchDir();
    // By the strip rule the first two sizes use 64 rows a strip, so 130 rows end with a strip of 2
    // and 900 with one of 4, while 5 x 3 is less than one full strip. A count by whole strips
    // would be wrong for all three.
    for (const auto &size : {std::pair<int, int>{1, 130}, {300, 900}, {5, 3}}) {
        std::vector<float> pixels(size_t(size.first) * size_t(size.second) * 3, 0.5f);
        // The writers add to this counter and do not start it at zero themselves as far as this
        // test relies on; resetting before each save keeps the two formats' rows apart.
        progressCounter = 0;
        imageSaver saver;
        ASSERT_TRUE(saver.saveRadianceRGBE(folder + "/p.hdr", nullptr, size.first, size.second, pixels.data(), false, 0,
                                           1, nullptr));
        EXPECT_EQ(progressCounter.load(), size.second);
        progressCounter = 0;
        ASSERT_TRUE(saver.saveOpenEXR(folder + "/p.exr", nullptr, size.first, size.second, pixels.data(), false, 0, 1,
                                      nullptr, false));
        EXPECT_EQ(progressCounter.load(), size.second);
    }
    progressCounter = 0;
}

TEST(openExrWriter, FloatReadsBackExactlyHalfRoundsAndTheHeaderIsAsAsked)
{
    const QString folder = scratchDir();
    const int width = 300, height = 270; // several strips, the last one short
    const std::vector<float> pixels = hdrPicture(width, height);
    const double adobe[8] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329};
    for (bool useFloat : {true, false})
        for (const double *primaries : {static_cast<const double *>(nullptr), adobe}) {
            const QString path = folder + "/picture.exr";
            imageSaver saver;
            ASSERT_TRUE(
                saver.saveOpenEXR(path, nullptr, width, height, pixels.data(), false, 0.0, 3.7, primaries, useFloat));
            int w = 0, h = 0;
            Imf::Header header;
            const std::vector<float> back = readExr(path, &w, &h, &header);
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            EXPECT_EQ(header.compression(), Imf::PIZ_COMPRESSION);
            for (const char *name : {"R", "G", "B"}) {
                const Imf::Channel *channel = header.channels().findChannel(name);
                ASSERT_NE(channel, nullptr);
                EXPECT_EQ(channel->type, useFloat ? Imf::FLOAT : Imf::HALF);
            }
            EXPECT_EQ(Imf::hasChromaticities(header), primaries != nullptr);
            if (primaries) {
                const Imf::Chromaticities &c = Imf::chromaticities(header);
                EXPECT_FLOAT_EQ(c.green.x, 0.21f);
                EXPECT_FLOAT_EQ(c.white.y, 0.329f);
            }
            // Mismatches are counted and reported once, as a separate expectation for each of the
            // 243000 samples could flood the output.
            size_t mismatches = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                // The same half type that OpenEXR uses does the rounding here, so even the 16-bit
                // file has to match bit for bit, which memcmp checks.
                const float expected = useFloat ? pixels[i] : float(half(pixels[i]));
                if (std::memcmp(&expected, &back[i], 4) != 0)
                    ++mismatches;
            }
            EXPECT_EQ(mismatches, 0u) << (useFloat ? "FLOAT" : "HALF");
        }

    if (!toolPath("exrheader").isEmpty()) {
        imageSaver saver;
        ASSERT_TRUE(
            saver.saveOpenEXR(folder + "/c.exr", nullptr, width, height, pixels.data(), false, 0, 1, adobe, false));
        const QString withChroma = runTool(toolPath("exrheader"), {folder + "/c.exr"});
        EXPECT_TRUE(withChroma.contains("piz")) << withChroma.toStdString();
        EXPECT_TRUE(withChroma.contains("16-bit floating-point")) << withChroma.toStdString();
        EXPECT_TRUE(withChroma.contains("chromaticities")) << withChroma.toStdString();
        ASSERT_TRUE(
            saver.saveOpenEXR(folder + "/n.exr", nullptr, width, height, pixels.data(), false, 0, 1, nullptr, true));
        const QString without = runTool(toolPath("exrheader"), {folder + "/n.exr"});
        EXPECT_TRUE(without.contains("32-bit floating-point")) << without.toStdString();
        EXPECT_FALSE(without.contains("chromaticities")) << without.toStdString();
        // Primaries whose red y is 0 do not count as given.
        const double noRedY[8] = {0.64, 0, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329};
        ASSERT_TRUE(
            saver.saveOpenEXR(folder + "/z.exr", nullptr, width, height, pixels.data(), false, 0, 1, noRedY, true));
        EXPECT_FALSE(runTool(toolPath("exrheader"), {folder + "/z.exr"}).contains("chromaticities"));
    }
}

TEST(openExrWriter, NormalisationAndTheTransformSeeTheMappedValues)
{
    const QString folder = scratchDir();
    const int width = 4, height = 3;
    std::vector<float> pixels = hdrPicture(width, height);
    // With minimum -1 and maximum 3 this sample becomes (-2 + 1) / 4 = -0.25, so values below the
    // minimum must be written as they fall and not be clamped to 0.
    pixels[0] = -2.0f;

    // A transform of linear sRGB into linear Adobe RGB, as the batch save builds for four floats.
    cmsHPROFILE from = createLinearRgbProfile(1), to = createLinearRgbProfile(2);
    // The writer and the check below share this one transform, which is what allows exact
    // comparison. It stays usable after its profiles are closed.
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, TYPE_RGBA_FLT, to, TYPE_RGBA_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    ASSERT_NE(transform, nullptr);

    // The expected sample is after * T((s - offset) / range), where T is the transform or nothing.
    // In the last row a sample of 4 enters T as 0.5 and the result is multiplied by 8; the minimum
    // of 7 has no effect because normalising is off.
    struct {
        bool normalize;
        double minValue, maxValue;
        bool withTransform;
        double offset, range, after;
    } cases[] = {
        {true, -1.0, 3.0, false, -1.0, 4.0, 1.0}, // (s - min) / (max - min)
        {true, 0.5, 0.5, false, 0.5, 1.0, 1.0},   // equal bounds: range 1, so s - min
        {false, 0.0, 0.0, true, 0.0, 1.0, 1.0},   // max 0: the transform sees the values unscaled
        {false, 7.0, 8.0, true, 0.0, 8.0, 8.0},   // the transform sees s / max, the file s's scale
    };
    for (const auto &c : cases) {
        const QString path = folder + "/m.exr";
        imageSaver saver;
        ASSERT_TRUE(saver.saveOpenEXR(path, c.withTransform ? transform : nullptr, width, height, pixels.data(),
                                      c.normalize, c.minValue, c.maxValue, nullptr, true));
        int w = 0, h = 0;
        const std::vector<float> back = readExr(path, &w, &h);
        for (int i = 0; i < width * height; ++i) {
            float rgba[4];
            // The arithmetic is done in double and narrowed to float just once, before the
            // transform. Another order of rounding could change the last bit and break the exact
            // comparison below.
            for (int k = 0; k < 3; ++k)
                rgba[k] = float((double(pixels[size_t(i) * 3 + k]) - c.offset) / c.range);
            rgba[3] = 1.0f;
            if (c.withTransform)
                cmsDoTransform(transform, rgba, rgba, 1);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(back[size_t(i) * 3 + k], float(double(rgba[k]) * c.after))
                    << "case min " << c.minValue << " max " << c.maxValue << " pixel " << i << " channel " << k;
        }
    }
    cmsDeleteTransform(transform);
}

TEST(hdrWriters, RefusedInputAndAnUnwritableFolderLeaveNoFile)
{
    const QString folder = scratchDir();
    std::vector<float> pixels(12, 1.0f);
    imageSaver saver;
    // The folder is never created, so each writer has to report failure rather than make it.
    const QString missing = folder + "/no such folder/x";
    EXPECT_FALSE(saver.saveRadianceRGBE(missing + ".hdr", nullptr, 2, 2, pixels.data(), false, 0, 1, nullptr));
    EXPECT_FALSE(saver.saveOpenEXR(missing + ".exr", nullptr, 2, 2, pixels.data(), false, 0, 1, nullptr, false));
    EXPECT_FALSE(saver.saveFloatTiff(missing + ".tif", nullptr, 2, 2, pixels.data(), false, 0, 1, nullptr, true));
    // A zero width, a zero height and a negative width are each refused although the pixel pointer
    // is valid; the null pointer cases follow with a valid size.
    for (const auto &size : {std::pair<int, int>{0, 2}, {2, 0}, {-1, 5}}) {
        EXPECT_FALSE(saver.saveRadianceRGBE(folder + "/a.hdr", nullptr, size.first, size.second, pixels.data(), false,
                                            0, 1, nullptr));
        EXPECT_FALSE(saver.saveOpenEXR(folder + "/a.exr", nullptr, size.first, size.second, pixels.data(), false, 0, 1,
                                       nullptr, false));
    }
    EXPECT_FALSE(saver.saveRadianceRGBE(folder + "/a.hdr", nullptr, 2, 2, nullptr, false, 0, 1, nullptr));
    EXPECT_FALSE(saver.saveOpenEXR(folder + "/a.exr", nullptr, 2, 2, nullptr, false, 0, 1, nullptr, true));
    // An empty folder also shows that no temporary file was left by a refused save.
    EXPECT_TRUE(folderEntries(folder).isEmpty()) << folderEntries(folder).join(", ").toStdString();
}

TEST(hdrWriters, PathsOutsideAsciiAreWrittenWhereTheyName)
{
    // The names are given as UTF-8 bytes, so the test does not depend on how the compiler reads
    // non-ASCII source text.
    const QString folder = scratchDir() + QString::fromUtf8("/HDR \xC3\xBC\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<float> pixels = hdrPicture(9, 4);
    imageSaver saver;
    const QString base = folder + QString::fromUtf8("/\xC3\x9F");
    EXPECT_TRUE(saver.saveRadianceRGBE(base + ".hdr", nullptr, 9, 4, pixels.data(), false, 0, 1, nullptr));
    EXPECT_TRUE(saver.saveOpenEXR(base + ".exr", nullptr, 9, 4, pixels.data(), false, 0, 1, nullptr, true));
    EXPECT_TRUE(saver.saveFloatTiff(base + ".tif", nullptr, 9, 4, pixels.data(), false, 0, 1, nullptr, true));
    int w = 0, h = 0;
    EXPECT_EQ(readExr(base + ".exr", &w, &h), pixels);
    // Exactly three entries means that the folder holds neither a leftover temporary file nor a
    // second copy under a wrongly encoded name.
    EXPECT_EQ(folderEntries(folder).size(), 3);
}
