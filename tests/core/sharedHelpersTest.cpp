/*
 * Pins down three independent helpers by their results: the wording of exposure times, the weights
 * of the histogram smoothing, and the saving and loading of ICC profiles, including files that
 * must be refused with a null handle.
 */
#include "engine/core/sharedHelpers.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>
#include <vector>

TEST(exposureTimeText, examples)
{
    // A fraction that reduces to one over a whole number is printed that way, so 10/2500 gives
    // 1/250. The others, 3/10 and 0/0 among them, become decimals: two significant digits below
    // one second, one decimal place from there on.
    const struct {
        double seconds;
        int numerator;
        int denominator;
        const char *text;
    } rows[] = {
        {0.004, 1, 250, "1/250 s"},
        {0.004, 10, 2500, "1/250 s"},
        {0.3, 3, 10, "0.30 s"},
        {2.5, 5, 2, "2.5 s"},
        {30, 30, 1, "30.0 s"},
        {0.0002, 0, 0, "0.00020 s"},
        {0.001, 0, 0, "0.0010 s"},
        {1, 0, 0, "1.0 s"},
        {0.25, 1, 4, "1/4 s"},
        {0.05, 0, 0, "0.050 s"},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, "nan s"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(exposureTimeText(row.seconds, row.numerator, row.denominator), QString(row.text)) << row.seconds;
}

TEST(smoothenHistogram, impulseAndConstant)
{
    std::vector<double> histogram(histogramBins, 0.0);
    histogram[0] = 1;
    smoothenHistogram(histogram.data());
    double tail = 0;
    // Bin 0 has no neighbours to its left, so its divisor sums the weights for k = 0 to 32 only.
    // The divisor 512 is 2 * 16 * 16: a Gaussian of sigma 16, cut off after 32 bins.
    for (int k = 0; k <= 32; ++k)
        tail += std::exp(-double(k * k) / 512.0);
    EXPECT_NEAR(histogram[0], 1.0 / tail, 1e-12);
    for (int j = 1; j <= 32; ++j)
        EXPECT_LT(histogram[j], histogram[j - 1]) << j;
    EXPECT_GT(histogram[32], 0.0);
    for (int j = 33; j < histogramBins; ++j)
        ASSERT_EQ(histogram[j], 0.0) << j;

    // A constant survives at both ends only if each bin is divided by the weights that fall inside
    // the histogram.
    std::vector<double> ones(histogramBins, 1.0);
    smoothenHistogram(ones.data());
    for (int j = 0; j < histogramBins; ++j)
        ASSERT_NEAR(ones[j], 1.0, 1e-12) << j;
}

TEST(iccProfileFiles, roundTripAndRefusals)
{
    const QString folder = scratchDir();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(srgb, nullptr);
    EXPECT_TRUE(saveIccProfile(srgb, folder + "/srgb.icc"));
    EXPECT_FALSE(saveIccProfile(srgb, folder + "/missing/srgb.icc"));
    cmsCloseProfile(srgb);

    cmsHPROFILE loaded = loadIccProfile(folder + "/srgb.icc");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(cmsGetColorSpace(loaded), cmsSigRgbData);
    cmsCloseProfile(loaded);

    QFile empty(folder + "/empty.icc");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(loadIccProfile(folder + "/empty.icc"), nullptr);
    QFile text(folder + "/text.icc");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a colour profile at all, just some words");
    // QFile buffers its writes, so the text must be flushed by closing before the loader opens the
    // same path.
    text.close();
    EXPECT_EQ(loadIccProfile(folder + "/text.icc"), nullptr);
    EXPECT_EQ(loadIccProfile(folder + "/absent.icc"), nullptr);
}
