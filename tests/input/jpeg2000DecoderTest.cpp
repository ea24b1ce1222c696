/*
 * Checks jpeg2000Decoder's size probe and pixel reader on files that opj_compress makes from known
 * samples. The same file goes through probe and read and, in the comparison tests, through
 * opj_decompress, whose output is the reference; where the encoding is lossless, the source
 * samples can serve instead. Output is interleaved 16-bit RGB: 8-bit samples arrive multiplied by
 * 256, and a single grey component fills the three channels. Output buffers are often prefilled
 * with a marker, so that rows of a wrong length, or writes made by a failed read, show up.
 * Refusals are recognised by the lines they add to the shared log.
 */
#include "engine/input/jpeg2000Decoder.h"

#include "tests/input/rawTestSupport.h"
#include "tests/support/codecTestTools.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// JPEG 2000 files are made here with opj_compress (lossless by default) from PGM/PPM files
// or planar raw samples ("-F width,height,components,bits,u|s[@dx x dy:...]") the tests write,
// and decoded for reference with opj_decompress from the same OpenJPEG 2.5 package.

namespace
{

/// Log lines written while `action` runs.
template <typename F> QString logOf(F action)
{
    rawTestLogFile();
    // Taking the length before the action and cutting there drops earlier lines, so a message left
    // by a previous case cannot satisfy a check.
    const int before = rawTestLogText().size();
    action();
    return rawTestLogText().mid(before);
}

/// Planar raw samples (big-endian when 16-bit) as opj_compress reads them.
bool writePlanarRaw(const QString &path, const std::vector<std::vector<uint16_t>> &planes, int bits)
{
    // The planes follow one another and need not have the same length: the subsampled fixture
    // passes 4096, 1024 and 1024 samples.
    QByteArray data;
    for (const auto &plane : planes)
        for (uint16_t v : plane) {
            // The high byte goes first, so 0x1234 is stored as 12 34. With 8 bits or fewer just
            // the low byte is kept, so values must then stay below 256.
            if (bits > 8)
                data.append(static_cast<char>(v >> 8));
            data.append(static_cast<char>(v & 0xff));
        }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

/// Sets the enumerated colour space of a JP2 file's colour box (16 sRGB, 17 grey, 18 sYCC, 12 CMYK).
bool setJp2ColourSpace(const QString &path, int enumcs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // After the box type come one byte each for method, precedence and approximation, then the
    // four-byte big-endian colour space number. Method 1, at offset 4, means that such a number is
    // present; with another method those bytes have a different meaning, so the box is refused.
    const int box = data.indexOf("colr");
    if (box < 0 || data.at(box + 4) != 1)
        return false;
    // Offset 10 is the lowest byte of that number. The three bytes above it stay as they are,
    // which suits codes below 256 that replace other codes below 256. The file keeps its length,
    // so it can be rewritten in place from the start.
    data[box + 10] = static_cast<char>(enumcs);
    file.seek(0);
    return file.write(data) == data.size();
}

// One fixture layout. The maximum value selects the sample depth (255 for 8 bits, 65535 for 16),
// and the suffix selects a boxed JP2 file or a bare codestream.
struct j2kCase_t {
    const char *name;
    int channels; ///< 1 grey PGM, 3 PPM
    int maxval;
    const char *suffix;
};

class jpeg2000Files : public ::testing::TestWithParam<j2kCase_t>
{
};

} // namespace

// Encodes one layout once, then compares size, depth and pixels with the reference decoder at
// three reduction factors.
TEST_P(jpeg2000Files, decodesLikeOpjDecompressAtEachFactor)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    const j2kCase_t c = GetParam();
    const QString dir = scratchDir();
    const int width = 101, height = 61;
    std::vector<uint16_t> pattern = patternRGB(width, height, c.maxval);
    // Grey takes the third sample of each RGB triple, packed in place. This works because the
    // write index i never overtakes the read index 3i + 2; the resize afterwards drops the
    // leftover tail.
    if (c.channels == 1)
        for (size_t i = 0; i < pattern.size() / 3; ++i)
            pattern[i] = pattern[i * 3 + 2];
    pattern.resize(static_cast<size_t>(width) * height * c.channels);
    const QString source = dir + "/source" + (c.channels == 1 ? ".pgm" : ".ppm");
    ASSERT_TRUE(writePnm(source, width, height, c.channels, c.maxval, pattern));
    const QString path = dir + "/image." + c.suffix;
    // Four resolution levels permit factors 0 to 3, so the factors used below are available.
    ASSERT_TRUE(runTool("opj_compress", {"-i", source, "-o", path, "-n", "4"}));

    struct factorCase_t {
        unsigned factor;
        int width, height;
    };
    // Each factor step halves the size and rounds up: 101 x 61 becomes 51 x 31, then 26 x 16.
    // Rounding down would give 50 x 30 and fail here.
    for (const factorCase_t &f : {factorCase_t{0, 101, 61}, factorCase_t{1, 51, 31}, factorCase_t{2, 26, 16}}) {
        SCOPED_TRACE(f.factor);
        int w = 0, h = 0, bits = 0;
        ASSERT_TRUE(jpeg2000Decoder::probe(path, f.factor, &w, &h, &bits));
        EXPECT_EQ(w, f.width);
        EXPECT_EQ(h, f.height);
        EXPECT_EQ(bits, c.maxval > 255 ? 16 : 8);

        const QString reference = dir + "/reference" + (c.channels == 1 ? ".pgm" : ".ppm");
        // Removing the previous factor's output ensures that the picture read next was written by
        // this run of the tool.
        QFile::remove(reference);
        ASSERT_TRUE(
            runTool("opj_decompress", {"-i", path, "-o", reference, "-r", QString::number(f.factor), "-quiet"}));
        pnmImage_t ref;
        ASSERT_TRUE(readPnm(reference, ref));
        ASSERT_EQ(ref.width, w);
        ASSERT_EQ(ref.height, h);
        // At full size the reference must equal the source, which also proves the tool chain
        // itself before the decoder is judged by it.
        if (f.factor == 0) {
            EXPECT_EQ(ref.samples, pattern) << "opj_compress is lossless by default";
        }

        std::vector<uint16_t> out(static_cast<size_t>(w) * h * 3, 0xabcd);
        // Zero limits ask for the whole picture, and the null pointer means that no ICC profile is
        // wanted.
        ASSERT_TRUE(jpeg2000Decoder::read(path, f.factor, out.data(), nullptr, 0, 0));
        // An 8-bit 200 must come out as 51200, while 16-bit samples pass unchanged. For grey, the
        // three output channels are compared with the same reference sample.
        const int scale = c.maxval > 255 ? 1 : 256;
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(out[p * 3 + ch], ref.samples[p * c.channels + (c.channels == 3 ? ch : 0)] * scale)
                    << "pixel " << p << " channel " << ch;
    }
}

// The last argument turns the case name into the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(layouts, jpeg2000Files,
                         ::testing::Values(j2kCase_t{"grey8_jp2", 1, 255, "jp2"}, j2kCase_t{"rgb8_jp2", 3, 255, "jp2"},
                                           j2kCase_t{"rgb16_j2k", 3, 65535, "j2k"},
                                           j2kCase_t{"grey16_j2k", 1, 65535, "j2k"}),
                         [](const ::testing::TestParamInfo<j2kCase_t> &info) { return std::string(info.param.name); });

// With an image origin other than zero, a reduced size is the difference of two rounded-up edges,
// not the rounded-up width. Origin 1 and width 101 put the right edge at 102, so factor 1 gives 51
// - 1 = 50 columns instead of 51. A caller allocates from the probed size, so probe and read must
// agree on this.
TEST(jpeg2000Decoder, oddOriginProbesTheSizeItDecodes)
{
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    const QString dir = scratchDir();
    const int width = 101, height = 81;
    ASSERT_TRUE(writePnm(dir + "/rgb.ppm", width, height, 3, 255, patternRGB(width, height, 255)));
    struct originCase_t {
        const char *origin;
        const char *suffix;
    };
    for (const originCase_t &o : {originCase_t{"1,1", "j2k"}, originCase_t{"3,2", "jp2"}, originCase_t{"7,5", "j2k"}}) {
        SCOPED_TRACE(o.origin);
        const QString path = dir + "/origin." + o.suffix;
        // The first and third cases share the name origin.j2k, so the old file is removed before
        // encoding.
        QFile::remove(path);
        ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/rgb.ppm", "-o", path, "-n", "4", "-d", o.origin}));
        for (unsigned factor = 0; factor < 4; ++factor) {
            SCOPED_TRACE(factor);
            const QString reference = dir + "/reference.ppm";
            QFile::remove(reference);
            ASSERT_TRUE(
                runTool("opj_decompress", {"-i", path, "-o", reference, "-r", QString::number(factor), "-quiet"}));
            pnmImage_t ref;
            ASSERT_TRUE(readPnm(reference, ref));
            int w = 0, h = 0, bits = 0;
            ASSERT_TRUE(jpeg2000Decoder::probe(path, factor, &w, &h, &bits));
            ASSERT_EQ(w, ref.width);
            ASSERT_EQ(h, ref.height);
            // One spare row past the probed size shows a decode that writes short or long rows.
            std::vector<uint16_t> out(static_cast<size_t>(w) * (h + 1) * 3, 0xabcd);
            // The probed size is passed as the limit, the way a caller with a buffer of exactly
            // that size would do it.
            ASSERT_TRUE(jpeg2000Decoder::read(path, factor, out.data(), nullptr, w, h));
            for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i)
                ASSERT_EQ(out[i], ref.samples[i] * 256) << "sample " << i;
            // Decoded 8-bit samples are multiples of 256 and the marker's low byte is not zero, so
            // a stray write cannot pass for an untouched sample.
            for (size_t i = static_cast<size_t>(w) * h * 3; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xabcd) << "sample " << i << " lies past the probed size";
        }
    }
}

TEST(jpeg2000Decoder, greySampleBecomesEqualRGB)
{
    REQUIRE_TOOL("opj_compress");
    const QString dir = scratchDir();
    ASSERT_TRUE(writePnm(dir + "/grey.pgm", 8, 8, 1, 255, std::vector<uint16_t>(64, 200)));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/grey.pgm", "-o", dir + "/grey.jp2", "-n", "2"}));
    std::vector<uint16_t> out(8 * 8 * 3, 0);
    ASSERT_TRUE(jpeg2000Decoder::read(dir + "/grey.jp2", 0, out.data(), nullptr, 0, 0));
    // 200 x 256 = 51200, expected in the three channels of the 64 pixels; no reference decoder is
    // needed for a constant picture.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 51200; }));
}

// Four unsigned 16-bit components are accepted, and the first three must come out exactly as they
// went in.
TEST(jpeg2000Decoder, fourComponentsIgnoreTheFourth)
{
    REQUIRE_TOOL("opj_compress");
    const QString dir = scratchDir();
    const int width = 40, height = 24;
    std::vector<std::vector<uint16_t>> planes(4, std::vector<uint16_t>(static_cast<size_t>(width) * height));
    for (size_t i = 0; i < planes[0].size(); ++i) {
        planes[0][i] = static_cast<uint16_t>(i * 37);
        planes[1][i] = static_cast<uint16_t>(60000 - i * 11);
        // The product exceeds 16 bits and wraps: i = 66 gives 66000 - 65536 = 464. This makes the
        // low bytes vary strongly from pixel to pixel.
        planes[2][i] = static_cast<uint16_t>(i * 1000);
        // The fourth plane alternates between its extremes, so blending or scaling the colours by
        // it would change at least every second pixel.
        planes[3][i] = static_cast<uint16_t>(i & 1 ? 0 : 65535);
    }
    ASSERT_TRUE(writePlanarRaw(dir + "/rgba.raw", planes, 16));
    ASSERT_TRUE(
        runTool("opj_compress", {"-i", dir + "/rgba.raw", "-o", dir + "/rgba.j2k", "-F", "40,24,4,16,u", "-n", "3"}));
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(jpeg2000Decoder::probe(dir + "/rgba.j2k", 0, &w, &h, &bits));
    EXPECT_EQ(bits, 16);
    std::vector<uint16_t> out(static_cast<size_t>(width) * height * 3);
    ASSERT_TRUE(jpeg2000Decoder::read(dir + "/rgba.j2k", 0, out.data(), nullptr, 0, 0));
    // The encoding is lossless, so the source planes themselves are the reference.
    for (size_t i = 0; i < planes[0].size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(out[i * 3 + c], planes[c][i]) << "pixel " << i;
}

// Each fixture has one property that the probe must refuse. Signed or subsampled components are
// refused by the read too, whereas the colour space cases are tried with the probe alone.
TEST(jpeg2000Decoder, refusedKindsFailWithTheirLogLine)
{
    REQUIRE_TOOL("opj_compress");
    const QString dir = scratchDir();
    const size_t n = 64 * 64;
    std::vector<uint16_t> plane(n);
    for (size_t i = 0; i < n; ++i)
        plane[i] = static_cast<uint16_t>(i % 251);
    ASSERT_TRUE(writePlanarRaw(dir + "/one.raw", {plane}, 8));
    ASSERT_TRUE(writePlanarRaw(dir + "/three.raw", {plane, plane, plane}, 8));
    ASSERT_TRUE(writePlanarRaw(dir + "/four.raw", {plane, plane, plane, plane}, 8));
    // With 2x2 subsampling the second and third planes of a 64 x 64 picture have 32 x 32 samples,
    // which is n / 4.
    ASSERT_TRUE(
        writePlanarRaw(dir + "/sub.raw", {plane, std::vector<uint16_t>(n / 4), std::vector<uint16_t>(n / 4)}, 8));
    ASSERT_TRUE(
        runTool("opj_compress", {"-i", dir + "/one.raw", "-o", dir + "/signed.j2k", "-F", "64,64,1,8,s", "-n", "3"}));
    ASSERT_TRUE(runTool("opj_compress",
                        {"-i", dir + "/sub.raw", "-o", dir + "/sub.jp2", "-F", "64,64,3,8,u@1x1:2x2:2x2", "-n", "3"}));
    // With the component transform switched off, opj_compress itself marks three raw components as
    // sYCC, so this file needs no patching, unlike sycc2.jp2 below.
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/three.raw", "-o", dir + "/sycc.jp2", "-F", "64,64,3,8,u", "-mct",
                                         "0", "-n", "3"}));
    ASSERT_TRUE(
        runTool("opj_compress", {"-i", dir + "/four.raw", "-o", dir + "/cmyk.jp2", "-F", "64,64,4,8,u", "-n", "3"}));
    ASSERT_TRUE(setJp2ColourSpace(dir + "/cmyk.jp2", 12));
    ASSERT_TRUE(
        runTool("opj_compress", {"-i", dir + "/three.raw", "-o", dir + "/sycc2.jp2", "-F", "64,64,3,8,u", "-n", "3"}));
    ASSERT_TRUE(setJp2ColourSpace(dir + "/sycc2.jp2", 18));

    // The number in brackets in the expected line is OpenJPEG's own colour space value (3 for
    // sYCC, 5 for CMYK), not the 18 or 12 stored in the box.
    struct refusal_t {
        const char *file;
        const char *line;
        bool loadRefuses; ///< the colour space is checked only when probing
    };
    const QString components = "Unsupported JPEG 2000 components (signed samples or layout)";
    for (const refusal_t &r : {refusal_t{"signed.j2k", "Unsupported JPEG 2000 components", true},
                               refusal_t{"sub.jp2", "Unsupported JPEG 2000 components", true},
                               refusal_t{"sycc.jp2", "unsupported color space (3)", false},
                               refusal_t{"sycc2.jp2", "unsupported color space (3)", false},
                               refusal_t{"cmyk.jp2", "unsupported color space (5)", false}}) {
        SCOPED_TRACE(r.file);
        const QString path = dir + "/" + r.file;
        // Starting from -1 shows that a refused probe leaves the caller's width alone.
        int w = -1, h = -1, bits = -1;
        const QString log = logOf([&] { EXPECT_FALSE(jpeg2000Decoder::probe(path, 0, &w, &h, &bits)); });
        EXPECT_TRUE(log.contains(QString("imageLoader::getJPEG2000info: ") + r.line)) << log.toStdString();
        EXPECT_EQ(w, -1);
        std::vector<uint16_t> out(64 * 64 * 3, 7);
        if (r.loadRefuses) {
            const QString loadLog =
                logOf([&] { EXPECT_FALSE(jpeg2000Decoder::read(path, 0, out.data(), nullptr, 0, 0)); });
            EXPECT_TRUE(loadLog.contains("imageLoader::loadJPEG2000: " + components)) << loadLog.toStdString();
            // The components must be checked before output starts, so the prefilled 7s have to
            // survive a refused read.
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 7; }));
        }
    }
}

// Walks through the edges of the interface on one small file: size limits, too high a factor, bad
// arguments, unusable names, an unknown suffix and truncation.
TEST(jpeg2000Decoder, limitsFactorsNamesAndBrokenFiles)
{
    REQUIRE_TOOL("opj_compress");
    const QString dir = scratchDir();
    const int width = 64, height = 48;
    const std::vector<uint16_t> pattern = patternRGB(width, height, 255);
    ASSERT_TRUE(writePnm(dir + "/rgb.ppm", width, height, 3, 255, pattern));
    const QString path = dir + "/rgb.jp2";
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/rgb.ppm", "-o", path, "-n", "3"}));

    // Limits smaller than the image write its top-left part with rows of the limited width.
    std::vector<uint16_t> part(10 * 5 * 3 + 3, 0x5555);
    ASSERT_TRUE(jpeg2000Decoder::read(path, 0, part.data(), nullptr, 10, 5));
    // Output rows lie 10 pixels apart while source rows lie 64 apart. The last limited pixel, (9,
    // 4), ends at sample 149, so sample 150 is the first one that must keep its marker.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(part[(y * 10 + x) * 3 + c], pattern[(y * width + x) * 3 + c] * 256);
    EXPECT_EQ(part[150], 0x5555) << "nothing past the limited size";

    // Three levels allow factors 0..2; factor 3 fails when decoding, not when probing.
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(jpeg2000Decoder::probe(path, 3, &w, &h, &bits));
    EXPECT_EQ(jpeg2000Decoder::resolutionLevels(path), 3);
    std::vector<uint16_t> out(static_cast<size_t>(width) * height * 3, 0x5555);
    QString log = logOf([&] { EXPECT_FALSE(jpeg2000Decoder::read(path, 3, out.data(), nullptr, 0, 0)); });
    EXPECT_TRUE(log.contains("imageLoader::loadJPEG2000: failed to set resolution factor")) << log.toStdString();
    // A negative limit and a null output buffer each make the read fail.
    EXPECT_FALSE(jpeg2000Decoder::read(path, 0, out.data(), nullptr, -1, 0));
    EXPECT_FALSE(jpeg2000Decoder::read(path, 0, nullptr, nullptr, 0, 0));

    // File names OpenJPEG cannot take.
    log = logOf([&] {
        EXPECT_FALSE(jpeg2000Decoder::probe(dir + "/" + QString(4100, 'a') + ".jp2", 0, &w, &h, &bits));
        // A C file name ends at the zero character, so OpenJPEG would see just the folder's path
        // here. The three calls must each log one line, hence the exact count of 3.
        EXPECT_FALSE(jpeg2000Decoder::probe(dir + QString(QChar(0)) + "x.jp2", 0, &w, &h, &bits));
        EXPECT_FALSE(jpeg2000Decoder::probe(QString(), 0, &w, &h, &bits));
    });
    EXPECT_EQ(log.count("imageLoader::getJPEG2000info: Invalid or too long JPEG 2000 file name."), 3);

    // A suffix that names no codestream kind.
    ASSERT_TRUE(QFile::copy(path, dir + "/rgb.png"));
    log = logOf([&] { EXPECT_FALSE(jpeg2000Decoder::probe(dir + "/rgb.png", 0, &w, &h, &bits)); });
    EXPECT_TRUE(log.contains("imageLoader::getJPEG2000info: bad format")) << log.toStdString();
    EXPECT_FALSE(jpeg2000Decoder::probe(dir + "/missing.jp2", 0, &w, &h, &bits));

    // Truncated files fail and leave the output as it was.
    const qint64 size = QFileInfo(path).size();
    // The cuts run from an empty file to one that lacks just its last two bytes, the length of the
    // end-of-codestream marker. Even a nearly complete file must be refused rather than partly
    // delivered.
    for (qint64 cut : {qint64(0), qint64(20), qint64(90), size / 2, size - 2}) {
        SCOPED_TRACE(cut);
        const QString broken = dir + "/cut.jp2";
        QFile::remove(broken);
        ASSERT_TRUE(truncatedCopy(path, broken, cut));
        // The buffer is refilled for each cut, so that every length is judged on its own.
        std::fill(out.begin(), out.end(), 0x5555);
        EXPECT_FALSE(jpeg2000Decoder::read(broken, 0, out.data(), nullptr, 0, 0));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0x5555; }));
    }
}

TEST(jpeg2000Decoder, realSamplesMatchOpjDecompress)
{
    REQUIRE_TOOL("opj_decompress");
    struct sampleCase_t {
        const char *name;
        unsigned factor;
        int width, height;
    };
    // The sizes are those after reduction: factor 1 halves 800 x 400, and factor 2 divides the
    // larger picture's sides by four.
    for (const sampleCase_t &s :
         {sampleCase_t{"formats/vips_world.jp2", 0, 800, 400}, sampleCase_t{"formats/vips_world.jp2", 1, 400, 200},
          sampleCase_t{"formats/openjpeg_Bretagne2_4.j2k", 2, 648, 486}}) {
        SCOPED_TRACE(std::string(s.name) + " factor " + std::to_string(s.factor));
        // An absent sample is passed over on its own, so the remaining ones are still compared.
        if (!QFile::exists(samplePath(s.name)))
            continue;
        const QString path = samplePath(s.name);
        int w = 0, h = 0, bits = 0;
        ASSERT_TRUE(jpeg2000Decoder::probe(path, s.factor, &w, &h, &bits));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        EXPECT_EQ(bits, 8);
        const QString reference = scratchDir() + "/reference.ppm";
        ASSERT_TRUE(
            runTool("opj_decompress", {"-i", path, "-o", reference, "-r", QString::number(s.factor), "-quiet"}));
        pnmImage_t ref;
        ASSERT_TRUE(readPnm(reference, ref));
        ASSERT_EQ(ref.width, w);
        ASSERT_EQ(ref.height, h);
        std::vector<uint16_t> out(static_cast<size_t>(w) * h * 3);
        std::vector<uint8_t> icc;
        // Here a profile vector is passed, unlike in the other tests, so the read runs with a
        // profile requested; the comparison covers the pixels alone.
        ASSERT_TRUE(jpeg2000Decoder::read(path, s.factor, out.data(), &icc, 0, 0));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], ref.samples[i] * 256) << "sample " << i;
    }
}
