#include "engine/input/imageLoader.h"
#include "inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Small Radiance files are written here byte by byte (header, resolution line, flat or
// run-length scanlines as the published picture format describes them).

namespace
{

QByteArray header(const QByteArray &format, const QByteArray &resolution, const QByteArray &extra = {})
{
    return "#?RADIANCE\nSOFTWARE=test\n" + extra + "FORMAT=" + format + "\n\n" + resolution + "\n";
}

struct hdr_t {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<float> rgb;
    float minimum = 0, maximum = 0;
};

hdr_t read(const QString &path)
{
    hdr_t h;
    imageLoader loader;
    if (!loader.getRadianceRGBEinfo(path, &h.width, &h.height, nullptr, nullptr))
        return h;
    h.rgb.assign(size_t(h.width) * size_t(h.height) * 3, -1);
    h.ok = loader.loadRadianceRGBE(path, h.width, h.height, h.rgb.data(), &h.minimum, &h.maximum);
    return h;
}

} // namespace

TEST(radianceDecoder, flatAndRunLengthScanlines)
{
    // 8 x 2, flat: the pixel (128, 64, 32, 129) is 1.0, 0.5, 0.25.
    QByteArray flat = header("32-bit_rle_rgbe", "+Y 2 +X 8");
    for (int i = 0; i < 16; ++i)
        flat += QByteArray("\x80\x40\x20\x81", 4);
    hdr_t f = read(writeScratchFile("flat.hdr", flat));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.rgb[0], 1.0f);
    EXPECT_EQ(f.rgb[1], 0.5f);
    EXPECT_EQ(f.rgb[2], 0.25f);
    EXPECT_EQ(f.minimum, 0.25f);
    EXPECT_EQ(f.maximum, 1.0f);

    // The same image run-length encoded: each component one repeat packet of 8.
    QByteArray rle = header("32-bit_rle_rgbe", "-Y 2 +X 8");
    for (int row = 0; row < 2; ++row) {
        rle += QByteArray("\x02\x02\x00\x08", 4);
        for (char v : {'\x80', '\x40', '\x20', '\x81'})
            rle += QByteArray(1, char(128 + 8)) + QByteArray(1, v);
    }
    hdr_t r = read(writeScratchFile("rle.hdr", rle));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rgb, f.rgb);

    // A run-length scanline of the wrong length, a zero count, a run past the end: refused.
    QByteArray badLength = header("32-bit_rle_rgbe", "-Y 1 +X 8") + QByteArray("\x02\x02\x00\x07", 4);
    EXPECT_FALSE(read(writeScratchFile("badlen.hdr", badLength)).ok);
    QByteArray zeroCount = header("32-bit_rle_rgbe", "-Y 1 +X 8") + QByteArray("\x02\x02\x00\x08\x00", 5);
    EXPECT_FALSE(read(writeScratchFile("zero.hdr", zeroCount)).ok);
    QByteArray overrun = header("32-bit_rle_rgbe", "-Y 1 +X 8") + QByteArray("\x02\x02\x00\x08\x89\x01", 6);
    EXPECT_FALSE(read(writeScratchFile("over.hdr", overrun)).ok);

    // All black.
    QByteArray black = header("32-bit_rle_rgbe", "-Y 1 +X 2") + QByteArray(8, 0);
    hdr_t b = read(writeScratchFile("black.hdr", black));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.minimum, 0.0f);
    EXPECT_EQ(b.maximum, 0.0f);
}

TEST(radianceDecoder, headerRules)
{
    imageLoader loader;
    int w = 0, h = 0;
    double primaries[8] = {};
    bool has = true;
    EXPECT_FALSE(loader.getRadianceRGBEinfo(
        writeScratchFile("xyze.hdr", header("32-bit_rle_xyze", "-Y 1 +X 1") + QByteArray(4, 0)), &w, &h, primaries,
        &has));
    EXPECT_FALSE(has);
    EXPECT_FALSE(loader.getRadianceRGBEinfo(writeScratchFile("noformat.hdr", "#?RADIANCE\n\n-Y 1 +X 1\n"), &w, &h,
                                            primaries, &has));
    EXPECT_FALSE(loader.getRadianceRGBEinfo(
        writeScratchFile("p7.hdr", header("32-bit_rle_rgbe", "-Y 1 +X 1", "PRIMARIES= 1 2 3 4 5 6 7\n")), &w, &h,
        primaries, &has));
    ASSERT_TRUE(loader.getRadianceRGBEinfo(
        writeScratchFile(
            "p8.hdr", header("32-bit_rle_rgbe", "-Y 3 +X 5", "PRIMARIES= 0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329\n")),
        &w, &h, primaries, &has));
    EXPECT_TRUE(has);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_DOUBLE_EQ(primaries[6], 0.3127);
    EXPECT_FALSE(loader.getRadianceRGBEinfo(writeScratchFile("long.hdr", "#?RADIANCE\n" + QByteArray(300, 'x') + "\n"),
                                            &w, &h, primaries, &has));
    // A size other than the file's is refused by the decoder.
    std::vector<float> out(15);
    float lo, hi;
    EXPECT_FALSE(loader.loadRadianceRGBE(scratchDir() + "/p8.hdr", 4, 3, out.data(), &lo, &hi));
}

TEST(radianceDecoder, realFilesMatchAnIndependentReader)
{
    // A run-length and a flat file, against OpenCV's Radiance reader. Readers differ in whether a
    // mantissa m stands for m or m + 0.5 times 2^(e - 136), so a sample may differ by half a
    // mantissa step of its pixel's exponent: 1/256 of the pixel's largest channel, at most.
    struct realCase_t {
        const char *file;
        int width, height;
    };
    const realCase_t cases[] = {
        {"hdr/vips_sample_rle.hdr", 141, 980},
        {"hdr/banterle_Bottles_Small_flat.hdr", 912, 688},
    };
    for (const realCase_t &c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_SAMPLE(c.file);
        const referenceImage_t reference = readWithPython(openCvFloatReader, samplePath(c.file));
        if (reference.missingTool)
            GTEST_SKIP() << "no independent reader: " << reference.error.toStdString();
        ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();
        const hdr_t ours = read(samplePath(c.file));
        ASSERT_TRUE(ours.ok);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, c.height);
        ASSERT_EQ(reference.width, c.width);
        ASSERT_EQ(reference.height, c.height);
        ASSERT_EQ(ours.rgb.size(), reference.values.size());
        size_t differing = 0, first = 0;
        for (size_t p = 0; p < ours.rgb.size(); p += 3) {
            const float *r = &reference.values[p];
            const float step = std::max({r[0], r[1], r[2]}) / 256.0f;
            for (size_t k = p; k < p + 3; ++k)
                if (!(std::fabs(ours.rgb[k] - reference.values[k]) <= step) && differing++ == 0)
                    first = k;
        }
        EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << ours.rgb[first] << " against "
                                 << reference.values[first];
        EXPECT_GE(ours.minimum, 0.0f);
        EXPECT_NEAR(ours.maximum, *std::max_element(reference.values.begin(), reference.values.end()),
                    ours.maximum / 128.0f);
    }
}
