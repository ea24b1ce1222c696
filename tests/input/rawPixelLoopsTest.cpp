/*
 * Runs the decoders' pixel loops on small buffers whose results can be worked out by hand: float
 * range, black subtraction, depth conversion with brightness, mirroring, histograms and turning,
 * plus the limits of the local path buffer. Several tests repeat a loop with different thread
 * counts and expect the same result, since splitting the work must not change it. The conversion
 * table feeds one flat value per case through the converter picked by input and output depth.
 */
#include "engine/input/decoderPixelLoops.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{

TEST(decoderPixelLoops, floatRangeSkipsNonFiniteSamples)
{
    std::vector<float> samples(3 * 1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 97) - 10.0f;
    // The finite values run from -10 to 86 and repeat every 97 samples, so overwriting these two
    // (16 and 58) removes neither extreme. An infinity let through would become the maximum.
    samples[123] = std::numeric_limits<float>::infinity();
    samples[456] = std::numeric_limits<float>::quiet_NaN();
    for (int threads : {1, 8}) {
        const floatRange_t range = floatSampleRange(samples.data(), samples.size(), threads);
        EXPECT_TRUE(range.nonFinite);
        EXPECT_EQ(range.minimum, -10.0f);
        EXPECT_EQ(range.maximum, 86.0f);
    }
    samples[123] = samples[456] = 0;
    EXPECT_FALSE(floatSampleRange(samples.data(), samples.size(), 3).nonFinite);
}

TEST(decoderPixelLoops, rawVisibleAreaLessBlackNeverBelowZero)
{
    // 6 x 4 sensor, visible 3 x 2 from row 1, column 2; black 100.
    std::vector<uint16_t> raw(6 * 4);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint16_t(90 + 5 * i);
    rawSensorData_t sensor;
    sensor.raw = raw.data();
    sensor.rawWidth = 6;
    sensor.rawHeight = 4;
    sensor.topMargin = 1;
    sensor.leftMargin = 2;
    // The black level equals the first visible sample, so the output starts at exactly 0. The
    // second visible row holds 160, 165 and 170, which gives 30, 35 and 40.
    sensor.black = 130;
    std::vector<uint16_t> out(3 * 2);
    copyRawVisibleArea(sensor, 3, 2, out.data(), 4);
    // Raw (1,2) = 90 + 5*8 = 130 -> 0; (1,3) -> 5; (2,4) = 90 + 5*16 = 170 -> 40.
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 5, 10, 30, 35, 40}));
    // Now black lies above the largest visible sample, 170. The difference has to stop at 0; kept
    // in 16 unsigned bits, 170 - 200 would wrap to 65506.
    sensor.black = 200;
    copyRawVisibleArea(sensor, 3, 2, out.data(), 1);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0}));
}

struct conversionCase {
    const char *name;
    int bits;     // of the processed image
    bool preview; // 8-bit output
    unsigned source;
    double factor;
    unsigned expected;
    // GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes
    // of the struct.
    friend void PrintTo(const conversionCase &c, std::ostream *os) { *os << c.name; }
};

class conversionTable : public ::testing::TestWithParam<conversionCase>
{
};

TEST_P(conversionTable, scalesAndClips)
{
    const conversionCase &c = GetParam();
    // Both buffers are filled but only the one matching bits is used; the narrowing of a 16-bit
    // source to 8 bits here has no effect on the result.
    std::vector<uint8_t> image8(2 * 2 * 3, uint8_t(c.source));
    std::vector<uint16_t> image16(2 * 2 * 3, uint16_t(c.source));
    processedImage_t image{c.bits == 8 ? static_cast<const void *>(image8.data()) : image16.data(), 2, 2};
    conversionParams_t params;
    params.width = 2;
    params.factor = c.factor;
    params.threads = 2;
    if (c.preview) {
        std::vector<uint8_t> out(12);
        if (c.bits == 8)
            convertProcessed8To8(image, params, out.data(), nullptr);
        else
            convertProcessed16To8(image, params, out.data());
        // Sample 7 is the second channel of the first pixel in the second row, so the loop must
        // have gone beyond the first row.
        EXPECT_EQ(out[7], c.expected);
    } else {
        std::vector<uint16_t> out(12);
        if (c.bits == 8)
            convertProcessed8To16(image, params, out.data());
        else
            convertProcessed16To16(image, params, out.data());
        EXPECT_EQ(out[7], c.expected);
    }
}

// Going from 8 to 16 bits multiplies by 256, not 257, so white becomes 65280 and only a factor
// above 1 reaches 65535. Going down drops the low byte after the factor: 0xFF00 x 1.2 = 78336, or
// 306 in 8 bits, clipped to 255. Fractions are cut, not rounded: 3 x 1.5 = 4.5 gives 4.
const conversionCase conversionCases[] = {
    {"eightTo16Full", 8, false, 255, 1.0, 65280},
    {"eightTo16Clipped", 8, false, 255, 1.1, 65535},
    {"eightTo16Brightness", 8, false, 200, 1.5, 65535}, // 76800 clipped
    {"eightTo8Brightness", 8, true, 200, 1.5, 255},     // 300 clipped
    {"eightTo8Truncates", 8, true, 3, 1.5, 4},
    {"sixteenTo16", 16, false, 40000, 1.5, 60000},
    {"sixteenTo16Clipped", 16, false, 50000, 1.5, 65535},
    {"sixteenTo8", 16, true, 0x1234, 1.0, 0x12},
    {"sixteenTo8Clipped", 16, true, 0xFF00, 1.2, 255},
};

INSTANTIATE_TEST_SUITE_P(cases, conversionTable, ::testing::ValuesIn(conversionCases),
                         [](const ::testing::TestParamInfo<conversionCase> &info) { return info.param.name; });

TEST(decoderPixelLoops, mirrorsAndWalksTheOutputWidth)
{
    // 3 x 2 processed image, output 2 wide: the third column is outside the output.
    const std::vector<uint8_t> image = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    conversionParams_t params;
    params.width = 2;
    params.threads = 8;
    std::vector<uint8_t> out(2 * 2 * 3);
    // The second output row starts with 4, not 3: the source advances by its own width of 3
    // although only 2 columns are written.
    convertProcessed8To8({image.data(), 3, 2}, params, out.data(), nullptr);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 4, 4, 4, 5, 5, 5}));
    // Columns are mirrored within the output width. Mirroring over the source width of 3 would
    // start the first row with 6 instead of 5.
    params.mirrorColumns = params.mirrorRows = true;
    convertProcessed8To8({image.data(), 3, 2}, params, out.data(), nullptr);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 5, 5, 4, 4, 4, 2, 2, 2, 1, 1, 1}));
}

TEST(decoderPixelLoops, histogramsSpreadAndStopAtTheTopBin)
{
    // 4 x 3 pixels of white (255) and one pixel of (8, 16, 24).
    std::vector<uint8_t> image(4 * 3 * 3, 255);
    image[0] = 8;
    image[1] = 16;
    image[2] = 24;
    // The bins start at -1 and are not reset between the calls, so the exact counts below hold
    // only if each call clears them first.
    std::vector<double> bins(4 * histogramBins, -1);
    // Slot 0 takes the mean of the three channels, slots 1 and 3 red and blue. The null slot for
    // green must be skipped.
    double *histograms[4] = {&bins[0], &bins[histogramBins], nullptr, &bins[3 * histogramBins]};
    for (int threads : {1, 8}) {
        std::vector<uint8_t> out(image.size());
        conversionParams_t params;
        params.width = 4;
        params.threads = threads;
        convertProcessed8To8({image.data(), 4, 3}, params, out.data(), histograms);
        // Each pixel spreads over the neighbouring bins with weight (8 - distance) / 8, so the 11
        // white pixels leave 11 x 2 / 8 at distance 6.
        const double *red = histograms[1];
        EXPECT_DOUBLE_EQ(red[histogramTopBin], 11.0);         // 255 x 8
        EXPECT_DOUBLE_EQ(red[histogramTopBin - 7], 11.0 / 8); // weight 1/8 at distance 7
        EXPECT_DOUBLE_EQ(red[histogramTopBin + 6], 11.0 * 2 / 8);
        EXPECT_DOUBLE_EQ(red[2047], 0.0);          // the last bin never receives
        EXPECT_DOUBLE_EQ(red[64], 1.0);            // 8 x 8
        EXPECT_DOUBLE_EQ(histograms[0][128], 1.0); // (64 + 128 + 192) / 3
        EXPECT_DOUBLE_EQ(histograms[3][192], 1.0);
    }
    // With brightness the bins stay at 2040 at most.
    std::vector<uint8_t> out(image.size());
    conversionParams_t params;
    params.width = 4;
    params.factor = 2.0;
    // White doubled is 510; it is clipped to 255 before binning, so the 11 pixels stay in bin 2040
    // rather than landing at 4080.
    convertProcessed8To8({image.data(), 4, 3}, params, out.data(), histograms);
    EXPECT_DOUBLE_EQ(histograms[1][histogramTopBin], 11.0);
}

// LibRaw's orientation codes by what they do to the picture, each written as a plain loop over the
// output: the source pixel (row, column) that output pixel (y, x) shows.
TEST(decoderPixelLoops, curvedCopyTurnsThePictureByTheFlipCode)
{
    // Unequal sides make a mix-up of width and height visible in the turned cases.
    constexpr int width = 5, height = 3;
    std::vector<uint16_t> image(size_t(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 4; ++c)
            image[4 * i + c] = uint16_t(100 * i + 10 * c + 1); // the fourth sample is never read
    std::vector<uint16_t> curve(65536);
    // The factor 7 is odd, so the curve maps no two inputs to the same output, and a wrongly
    // picked sample cannot pass unnoticed.
    for (size_t v = 0; v < curve.size(); ++v)
        curve[v] = uint16_t((v * 7 + 3) & 0xFFFF);

    struct flipCase {
        int flip;
        const char *name;
        int (*row)(int y, int x);
        int (*column)(int y, int x);
    };
    // For code 5, output pixel (0, 0) shows row 0, column 4: the top right corner moves to the top
    // left. Code 6 shows row 2, column 0 there, the bottom left corner.
    const flipCase cases[] = {
        {0, "as stored", [](int y, int) { return y; }, [](int, int x) { return x; }},
        {1, "columns mirrored", [](int y, int) { return y; }, [](int, int x) { return width - 1 - x; }},
        {2, "rows mirrored", [](int y, int) { return height - 1 - y; }, [](int, int x) { return x; }},
        {3, "half turn", [](int y, int) { return height - 1 - y; }, [](int, int x) { return width - 1 - x; }},
        {4, "transposed", [](int, int x) { return x; }, [](int y, int) { return y; }},
        {5, "quarter turn left", [](int, int x) { return x; }, [](int y, int) { return width - 1 - y; }},
        {6, "quarter turn right", [](int, int x) { return height - 1 - x; }, [](int y, int) { return y; }},
        {7, "anti-transposed", [](int, int x) { return height - 1 - x; }, [](int y, int) { return width - 1 - y; }},
    };
    for (const flipCase &c : cases) {
        // Bit 4 of the code swaps the axes, so the 5 x 3 picture comes out 3 wide and 5 high.
        const bool turned = c.flip & 4;
        const int outWidth = turned ? height : width, outHeight = turned ? width : height;
        std::vector<uint16_t> expected(size_t(outWidth) * outHeight * 3);
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    expected[3 * (size_t(y) * outWidth + x) + k] =
                        curve[image[4 * (size_t(c.row(y, x)) * width + c.column(y, x)) + k]];
        for (int threads : {1, 4}) {
            // The fill value is larger than any expected sample (at most 9950), so a pixel left
            // unwritten shows up.
            std::vector<uint16_t> out(expected.size(), 0xABCD);
            curveProcessedToRgb16(reinterpret_cast<const uint16_t(*)[4]>(image.data()), width, height, c.flip,
                                  curve.data(), out.data(), threads);
            EXPECT_EQ(out, expected) << c.name << ", " << threads << " threads";
        }
    }
}

TEST(decoderPixelLoops, localPathBufferLimits)
{
    char buffer[4096];
    EXPECT_TRUE(localPathBuffer("/tmp/a.jp2", buffer));
    EXPECT_STREQ(buffer, "/tmp/a.jp2");
    // 4095 characters and the terminating zero just fill the buffer; one more character must be
    // refused rather than cut off.
    EXPECT_TRUE(localPathBuffer(QString(4095, 'a'), buffer));
    EXPECT_EQ(std::strlen(buffer), 4095u);
    EXPECT_FALSE(localPathBuffer(QString(4096, 'a'), buffer));
    EXPECT_FALSE(localPathBuffer(QString(), buffer));
    // A path with an embedded zero is refused, because a C string would end there and name /tmp/a
    // instead.
    EXPECT_FALSE(localPathBuffer(QString("/tmp/a") + QChar(0) + "b", buffer));
}

} // namespace
