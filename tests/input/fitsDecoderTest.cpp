#include "engine/input/fitsDecoder.h"
#include "engine/input/calibFrameMakerCore.h"
#include "engine/input/imageLoader.h"
#include "inputTestHelpers.h"
#include "tests/support/fitsTestFile.h"
#include "tests/support/testSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Synthetic FITS files are written here card by card (the layout of the FITS standard: 80-byte
// cards, END, header and data padded to 2880 bytes, big-endian samples, planes one after another).

namespace
{

std::vector<uint16_t> load(const QString &path, int width, int height, bool *ok, double black = 0, double white = 0,
                           double gamma = 1, bool singleChannel = false, const double *wb = nullptr, bool flipH = false,
                           bool flipV = false, exifInfo_t *info = nullptr)
{
    std::vector<uint16_t> out(size_t(width * height * (singleChannel ? 1 : 3)), 7);
    bool grey = false;
    *ok = imageLoader().loadFITS(path, width, height, out.data(), singleChannel, nullptr, nullptr, nullptr, info, black,
                                 white, gamma, wb, &grey, flipH, flipV, nullptr);
    return out;
}

} // namespace

TEST(fitsDecoder, sampleFormats)
{
    bool ok = false;
    auto out = load(writeScratchFile("i16.fits", fitsFile(16, 2, 1, 1, {-32768, 32767})), 2, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 65535);
    EXPECT_EQ(out[4], 65535); // grey copied to all three
    out = load(writeScratchFile("i32.fits", fitsFile(32, 1, 1, 1, {65536})), 1, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[0], 32769);
    out = load(writeScratchFile("f32.fits", fitsFile(-32, 2, 1, 1, {0.5, 2})), 2, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[0], 16383);
    out = load(writeScratchFile("f0.fits", fitsFile(-32, 2, 1, 1, {0, 0})), 2, 1, &ok);
    EXPECT_EQ(out[0], 0);
    out = load(writeScratchFile("fc.fits", fitsFile(-32, 2, 1, 1, {3, 3})), 2, 1, &ok);
    EXPECT_EQ(out[3], 65535);
    out = load(writeScratchFile("u8.fits", fitsFile(8, 1, 1, 1, {200})), 1, 1, &ok);
    EXPECT_EQ(out[0], 200);
    out = load(writeScratchFile("nan.fits", fitsFile(-32, 2, 1, 1, {1, std::nan("")})), 2, 1, &ok);
    EXPECT_FALSE(ok);
}

TEST(fitsDecoder, colourPlanesFlipsAndMapping)
{
    // 2 x 2 colour: plane values distinguish channel, row and column.
    std::vector<double> v;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            v.push_back(c * 40 + i * 10);
    const QString path = writeScratchFile("rgb.fits", fitsFile(8, 2, 2, 3, v));
    bool ok = false;
    auto out = load(path, 2, 2, &ok, 0, 0, 1, false, nullptr, true, true);
    ASSERT_TRUE(ok);
    // Flipped both ways, the first output pixel is the file's last pixel.
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 70);
    EXPECT_EQ(out[2], 110);
    // Single channel is refused for a colour file; white balance scales per channel.
    load(path, 2, 2, &ok, 0, 0, 1, true);
    EXPECT_FALSE(ok);
    const double wb[3] = {2, 1, 0.5};
    out = load(path, 2, 2, &ok, 0, 0, 1, false, wb);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out[3], uint16_t(std::trunc(10 / 65535.0 * 2 * 65535)));
    const double badWb[3] = {1, std::nan(""), 1};
    load(path, 2, 2, &ok, 0, 0, 1, false, badWb);
    EXPECT_FALSE(ok);

    // Black 0.1, white 0.1: 0.5 maps to 0.5.
    const QString mid = writeScratchFile("mid.fits", fitsFile(-32, 2, 1, 1, {0.5, 1}));
    out = load(mid, 2, 1, &ok, 0.1, 0.1, 1);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(out[0], 0.5 * 65535, 2);
}

TEST(fitsDecoder, headerEdgeCases)
{
    imageLoader loader;
    int w = 0, h = 0, offset = 0, channels = 0, bitpix = 0;
    // 36 cards put the data at 2880, 37 at 5760 (header cards: 5 fixed + padding + END).
    ASSERT_TRUE(loader.getFITSinfo(writeScratchFile("c36.fits", fitsFile(8, 1, 1, 1, {1}, {}, 30)), &w, &h, &offset,
                                   &channels, &bitpix, nullptr));
    EXPECT_EQ(offset, 2880);
    ASSERT_TRUE(loader.getFITSinfo(writeScratchFile("c37.fits", fitsFile(8, 1, 1, 1, {1}, {}, 31)), &w, &h, &offset,
                                   &channels, &bitpix, nullptr));
    EXPECT_EQ(offset, 5760);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bitpix, 8);

    EXPECT_FALSE(loader.getFITSinfo(writeScratchFile("n3.fits", fitsFile(8, 1, 1, 2, {1, 1})), &w, &h, nullptr, nullptr,
                                    nullptr, nullptr));
    EXPECT_FALSE(loader.getFITSinfo(writeScratchFile("w0.fits", fitsFile(8, 0, 1, 1, {})), &w, &h, nullptr, nullptr,
                                    nullptr, nullptr));
    EXPECT_FALSE(loader.getFITSinfo(writeScratchFile("bp.fits", fitsFile(64, 1, 1, 1, {})), &w, &h, nullptr, nullptr,
                                    nullptr, nullptr));
    QByteArray noEnd;
    for (int i = 0; i < 25700; ++i)
        noEnd += fitsCard("COMMENT no end");
    EXPECT_FALSE(loader.getFITSinfo(writeScratchFile("noend.fits", noEnd), &w, &h, nullptr, nullptr, nullptr, nullptr));

    // Observation values, with the quirks of key texts found anywhere in a card.
    exifInfo_t info{};
    const QStringList cards{"EXPTIME =                 30.0 / seconds",
                            "SNAPSHOT=                    3",
                            "GAIN    =                  120",
                            "FOCALLEN=                  500",
                            "APTDIA  =                  100",
                            "DATE-OBS= '2021-03-04'",
                            "TIME-OBS= '21:05:06.25'",
                            "TELESCOP= 'Newton 200 / home'",
                            "INSTRUME= 'ZWO ASI294MC'"};
    ASSERT_TRUE(loader.getFITSinfo(writeScratchFile("obs.fits", fitsFile(8, 1, 1, 1, {1}, cards)), &w, &h, nullptr,
                                   nullptr, nullptr, &info));
    EXPECT_FLOAT_EQ(info.exposureTime, 10);
    EXPECT_EQ(info.iso, 120);
    EXPECT_FLOAT_EQ(info.fNumber, 5);
    EXPECT_FLOAT_EQ(info.focalLength, 500);
    EXPECT_STREQ(info.dateTime, "2021:03:04 21:05:06.25");
    EXPECT_STREQ(info.cameraMake, "Newton 200");
    EXPECT_STREQ(info.cameraModel, "ZWO ASI294MC");
    exifInfo_t comment{};
    ASSERT_TRUE(loader.getFITSinfo(writeScratchFile("cm.fits", fitsFile(8, 1, 1, 1, {1}, {"COMMENT EXPTIME in s"})), &w,
                                   &h, nullptr, nullptr, nullptr, &comment));
    EXPECT_FLOAT_EQ(comment.exposureTime, 0);
}

TEST(fitsDecoder, thirtyTwoBitIntegersKeepTheirContrast)
{
    // The upper 16 bits of (v + 2^31) serve data that spans 65536 or more; data of a smaller span
    // would land on one or two of those values (X-ray counts 0..190 become 32768 everywhere), so
    // it is stretched from its own minimum..maximum to 0..65535 instead. Expected values by hand.
    const struct {
        const char *name;
        std::vector<double> values;
        std::vector<int> expected;
    } rows[] = {
        {"counts", {0, 1, 95, 190}, {0, 344, 32767, 65535}},
        {"negativeCounts", {-100, 0, 100, 155}, {0, 25700, 51400, 65535}},
        {"wideRange", {-2147483648.0, 0, 65536, 2147483647.0}, {0, 32768, 32769, 65535}},
        {"narrowSpanAcrossAStep", {65535, 65536, 65537, 70000}, {0, 14, 29, 65535}},
        {"spanOf65536", {0, 1, 65535, 65536}, {32768, 32768, 32768, 32769}},
        {"flatImage", {7, 7, 7, 7}, {32768, 32768, 32768, 32768}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bool ok = false;
        const auto out = load(writeScratchFile("i32.fits", fitsFile(32, 4, 1, 1, row.values)), 4, 1, &ok);
        ASSERT_TRUE(ok);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[size_t(x) * 3], row.expected[size_t(x)]) << x;
    }
}

TEST(fitsDecoder, realFiles)
{
    imageLoader loader;
    int w = 0, h = 0, channels = 0, bitpix = 0;
    REQUIRE_SAMPLE("fits/eso_midas_dss_test1_int16.fits");
    ASSERT_TRUE(loader.getFITSinfo(samplePath("fits/eso_midas_dss_test1_int16.fits"), &w, &h, nullptr, &channels,
                                   &bitpix, nullptr));
    EXPECT_EQ(w, 177);
    EXPECT_EQ(h, 177);
    EXPECT_EQ(bitpix, 16);
    bool ok = false;
    auto out = load(samplePath("fits/eso_midas_dss_test1_int16.fits"), w, h, &ok);
    ASSERT_TRUE(ok);

    // The samples as a plain reading of the format gives them (numpy over the big-endian data
    // after the header blocks, rows in file order): signed 16-bit values shift by 32768, grey
    // goes to all three channels.
    const char *fitsReader = R"(
data = open(source, 'rb').read()
cards = {}
at = 0
while True:
    card = data[at:at + 80].decode('ascii')
    at += 80
    if card.startswith('END'):
        break
    if card[8:10] == '= ':
        cards[card[:8].strip()] = card[10:].split('/')[0].strip()
at = (at + 2879) // 2880 * 2880
w, h = int(cards['NAXIS1']), int(cards['NAXIS2'])
types = {'8': '>u1', '16': '>i2', '32': '>i4', '-32': '>f4', '-64': '>f8'}
put(numpy.frombuffer(data, types[cards['BITPIX']], w * h, at).reshape(h, w))
)";
    const referenceImage_t reference = readWithPython(fitsReader, samplePath("fits/eso_midas_dss_test1_int16.fits"));
    if (reference.missingTool)
        GTEST_SKIP() << "no independent reader: " << reference.error.toStdString();
    ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();
    ASSERT_EQ(reference.width, w);
    ASSERT_EQ(reference.height, h);
    ASSERT_EQ(reference.channels, 1);
    int differing = 0;
    for (size_t p = 0; p < reference.values.size(); ++p)
        for (int c = 0; c < 3; ++c)
            differing += out[p * 3 + size_t(c)] != uint16_t(reference.values[p] + 32768.0f);
    EXPECT_EQ(differing, 0);

    // Its images live in extensions only (primary NAXIS 0): nothing the reader takes, and the log
    // says why rather than blaming the channels.
    {
        debugLogCapture log;
        EXPECT_FALSE(loader.getFITSinfo(samplePath("fits/imageio_multi_int16_bzero.fits"), &w, &h, nullptr, &channels,
                                        &bitpix, nullptr));
        EXPECT_TRUE(log.text().contains("The main block of the file holds no image")) << log.text().toStdString();
        EXPECT_FALSE(log.text().contains("Wrong number of channels"));
    }
    // A 4-plane cube is not an image the program takes.
    EXPECT_FALSE(
        loader.getFITSinfo(samplePath("fits/hst_wfpc2_float32_cube.fits"), &w, &h, nullptr, nullptr, nullptr, nullptr));
}

TEST(fitsDecoder, cacheAndCalibration)
{
    const QString path = writeScratchFile("cal.fits", fitsFile(16, 2, 1, 1, {0, 1000}));
    std::vector<uint16_t> dark{100, 100, 100, 100, 100, 100};
    // The frames hold three samples a pixel; a one-plane file uses the first, so the others stay out of the mean.
    std::vector<uint16_t> flat{10, 60000, 60000, 1000, 60000, 60000};
    fitsPreviewCache_t cache;
    std::vector<uint16_t> out(6);
    std::vector<double> bins(4 * 2048);
    double *histograms[4] = {bins.data(), bins.data() + 2048, bins.data() + 4096, bins.data() + 6144};
    imageLoader loader;
    ASSERT_TRUE(loader.loadFITS(path, 2, 1, out.data(), false, dark.data(), flat.data(), histograms, nullptr, 0, 0, 1,
                                nullptr, nullptr, false, false, &cache));
    ASSERT_NE(cache.image, nullptr);
    // Pixel 0: 32768 - 100 = 32668; its flat value is under 5 % of the mean (505), so unchanged.
    EXPECT_EQ(cache.image[0], 32668);
    // Pixel 1: (33768 - 100) x 505 / 1000 = 17002.34 -> 17002.
    EXPECT_EQ(cache.image[3], 17002);
    double total = 0;
    for (int b = 0; b < 2048; ++b)
        total += histograms[1][b];
    EXPECT_NEAR(total, 2 * 8, 1e-9); // each pixel adds 8 (1 + 2 x (7 + 6 + ... + 1) / 8)
    // A second call with other levels uses the cache; the image stays the same.
    const uint16_t *cached = cache.image;
    ASSERT_TRUE(loader.loadFITS(path, 2, 1, out.data(), false, dark.data(), flat.data(), nullptr, nullptr, 0.5, 0, 1,
                                nullptr, nullptr, false, false, &cache));
    EXPECT_EQ(cache.image, cached);
    EXPECT_EQ(out[0], 0);
    cache.release();
}

TEST(masterFrame, madeFromFitsFramesCarriesTheFirstFramesHeaderValues)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    const QStringList cards{"EXPTIME =                120.0", "GAIN    =                  200",
                            "FOCALLEN=                  800", "APTDIA  =                  200",
                            "DATE-OBS= '2023-08-12'",         "TIME-OBS= '23:15:00'",
                            "TELESCOP= 'Refractor 80'",       "INSTRUME= 'Mono camera'"};
    masterFrameJob_t job;
    job.source = masterFrameFits;
    job.width = 4;
    job.height = 3;
    job.frames =
        QStringList{writeScratchFile("dark1.fits", fitsFile(16, 4, 3, 1, std::vector<double>(12, -32000), cards)),
                    writeScratchFile("dark2.fits", fitsFile(16, 4, 3, 1, std::vector<double>(12, -31000)))};
    job.resultPath = scratchDir() + "/master.tif";
    QString failed;
    ASSERT_EQ(makeMasterFrame(job, &failed), masterFrameWritten);

    auto tag = [&](const QString &name) {
        QProcess exiftool;
        exiftool.start("exiftool", {"-s3", "-" + name, job.resultPath});
        exiftool.waitForFinished(60000);
        return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(tag("Make"), "Refractor 80");
    EXPECT_EQ(tag("Model"), "Mono camera");
    EXPECT_EQ(tag("ISO"), "200");
    EXPECT_EQ(tag("ExposureTime"), "120");
    EXPECT_EQ(tag("FNumber"), "4.0");
    EXPECT_EQ(tag("FocalLength"), "800.0 mm");
    EXPECT_EQ(tag("DateTimeOriginal"), "2023:08:12 23:15:00");
    EXPECT_TRUE(tag("Software").contains("Lumetra")) << tag("Software").toStdString();
}
