#include "image/whiteBalance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double greenAt6500 = 1.0597710906228743;
constexpr double blueAt6500 = 1.0393929631703895;
} // namespace

TEST(whiteBalanceTest, ListedKelvinRowsAreExact)
{
    struct { int k; float r, g, b; } rows[] = {
        {3500, 1.0000f, 0.5809f, 0.2433f}, {4000, 1.0000f, 0.6636f, 0.3583f}, {4500, 1.0000f, 0.7360f, 0.4803f},
        {5000, 1.0000f, 0.7992f, 0.6045f}, {5500, 1.0000f, 0.8541f, 0.7277f}, {6000, 1.0000f, 0.9019f, 0.8473f},
        {6500, 1.0000f, 0.9436f, 0.9621f}, {6600, 1.0000f, 0.9513f, 0.9844f}, {6700, 0.9937f, 0.9526f, 1.0000f},
        {7000, 0.9337f, 0.9150f, 1.0000f}, {8000, 0.7874f, 0.8187f, 1.0000f}, {9000, 0.6925f, 0.7522f, 1.0000f},
        {10000, 0.6268f, 0.7039f, 1.0000f}, {12000, 0.5431f, 0.6389f, 1.0000f}, {14000, 0.4930f, 0.5978f, 1.0000f},
    };
    for (const auto &row : rows) {
        double out[3];
        EXPECT_TRUE(temperatureToRgb(row.k, out));
        EXPECT_EQ(out[0], double(row.r)) << row.k;
        EXPECT_EQ(out[1], double(row.g) * greenAt6500) << row.k;
        EXPECT_EQ(out[2], double(row.b) * blueAt6500) << row.k;
    }
    // 15500 K is reached only as the clamp 15499.999: between the 15400 K row and 15500 K.
    double out[3];
    EXPECT_FALSE(temperatureToRgb(15500, out));
    EXPECT_NEAR(out[0], 0.4671, 2e-7);
    EXPECT_NEAR(out[1], 0.5757 * greenAt6500, 3e-7);
}

TEST(whiteBalanceTest, TemperatureToRgbEdges)
{
    double out[3];
    EXPECT_TRUE(temperatureToRgb(6500, out));
    EXPECT_NEAR(out[0], 1, 1e-15);
    EXPECT_NEAR(out[1], 1, 1e-7);
    EXPECT_NEAR(out[2], 1, 1e-7);
    EXPECT_FALSE(temperatureToRgb(3000, out));
    EXPECT_NEAR(out[1], 0.6156, 1e-4);
    EXPECT_NEAR(out[2], 0.2529, 1e-4);
    double clamped[3];
    EXPECT_FALSE(temperatureToRgb(20000, out));
    temperatureToRgb(15499.999, clamped);
    EXPECT_EQ(out[0], clamped[0]);
    EXPECT_EQ(out[2], clamped[2]);
    EXPECT_TRUE(temperatureToRgb(6550, out));
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], (double(0.9436f) + double(0.9513f)) / 2 * greenAt6500);
    EXPECT_DOUBLE_EQ(out[2], (double(0.9621f) + double(0.9844f)) / 2 * blueAt6500);
}

TEST(whiteBalanceTest, TemperatureTintMultipliers)
{
    struct { double f, t, r, g, b; double tol; } cases[] = {
        {1, 1, 1, 1, 1, 1e-6},
        {0, 1, 0.2529 / 1, 0.2529 / 0.6156, 1, 1e-4},
        {2, 1, 1 / 0.4671 * 1.0393929631703895, 1.0393929631703895 / (0.5757 * 1.0597710906228743), 1, 2e-4},
        {1, 2, 1, 7.0 / 12.0, 1, 1e-6},
        {1, 0, 1, 3.5, 1, 1e-6},
    };
    for (const auto &c : cases) {
        double m[3];
        temperatureTintToMultipliers(c.f, c.t, m);
        EXPECT_NEAR(m[0], c.r, c.tol) << c.f << "," << c.t;
        EXPECT_NEAR(m[1], c.g, c.tol) << c.f << "," << c.t;
        EXPECT_EQ(m[2], c.b);
    }
    temperatureTintToMultipliers(1, 1, nullptr); // nothing happens
}

TEST(whiteBalanceTest, SettingsFromSample)
{
    struct { double r, g, b, f, t, tolF; } cases[] = {
        {0.5, 0.5, 0.5, 1.0000036, 1.00, 1e-7},
        {1.0, 0.8, 0.6, 0.5401, 0.94, 1e-4},
        {0.0, 0.5, 0.5, 1, 1, 0},
        {0.5, 0.5, 0.0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        const double sample[3] = {c.r, c.g, c.b};
        double f = 0, t = 0;
        whiteBalanceFromSample(sample, f, t);
        EXPECT_NEAR(f, c.f, c.tolF) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(t, c.t, 1e-9) << c.r << "," << c.g << "," << c.b;
    }
}
