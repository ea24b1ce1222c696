/*
 * Checks the conversion from a colour temperature to RGB, the table of rows behind it, the channel
 * multipliers built from temperature and tint, and the way back from a sampled colour to those two
 * settings. Expected values are written as the table's own float literals, so many comparisons can
 * be exact. The conversion's green and blue are the table's values scaled so that 6500 K comes out
 * white. The multipliers then divide blue by each channel, and tint acts on green.
 */
#include "engine/image/whiteBalance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Reciprocals of the 6500 K row's green 0.9436 and blue 0.9621; red needs no factor because it is
// already 1 there.
constexpr double greenAt6500 = 1.0597710906228743;
constexpr double blueAt6500 = 1.0393929631703895;
} // namespace

TEST(whiteBalanceTest, ListedKelvinRowsAreExact)
{
    struct {
        int k;
        float r, g, b;
    } rows[] = {
        {3500, 1.0000f, 0.5809f, 0.2433f},  {4000, 1.0000f, 0.6636f, 0.3583f},  {4500, 1.0000f, 0.7360f, 0.4803f},
        {5000, 1.0000f, 0.7992f, 0.6045f},  {5500, 1.0000f, 0.8541f, 0.7277f},  {6000, 1.0000f, 0.9019f, 0.8473f},
        {6500, 1.0000f, 0.9436f, 0.9621f},  {6600, 1.0000f, 0.9513f, 0.9844f},  {6700, 0.9937f, 0.9526f, 1.0000f},
        {7000, 0.9337f, 0.9150f, 1.0000f},  {8000, 0.7874f, 0.8187f, 1.0000f},  {9000, 0.6925f, 0.7522f, 1.0000f},
        {10000, 0.6268f, 0.7039f, 1.0000f}, {12000, 0.5431f, 0.6389f, 1.0000f}, {14000, 0.4930f, 0.5978f, 1.0000f},
    };
    for (const auto &row : rows) {
        double out[3];
        EXPECT_TRUE(temperatureToRgb(row.k, out));
        // Exact equality holds only if the float is widened to double before scaling, as here, and
        // if a listed temperature picks up nothing from its neighbour row.
        EXPECT_EQ(out[0], double(row.r)) << row.k;
        EXPECT_EQ(out[1], double(row.g) * greenAt6500) << row.k;
        EXPECT_EQ(out[2], double(row.b) * blueAt6500) << row.k;
    }
    // 15500 K is reached only as the clamp 15499.999: between the 15400 K row and 15500 K.
    double out[3];
    EXPECT_FALSE(temperatureToRgb(15500, out));
    // The clamp stops 0.001 K short of the 15500 K row, a hundred-thousandth of a row step, so the
    // result is close to that row but not equal.
    EXPECT_NEAR(out[0], 0.4671, 2e-7);
    EXPECT_NEAR(out[1], 0.5757 * greenAt6500, 3e-7);
}

TEST(whiteBalanceTest, TableHoldsTheListedRows)
{
    struct {
        int k;
        float x, y, r, g, b;
    } rows[] = {
        {3500, 0.4075f, 0.3962f, 1.0000f, 0.5809f, 0.2433f},  {4000, 0.3827f, 0.3820f, 1.0000f, 0.6636f, 0.3583f},
        {4500, 0.3631f, 0.3685f, 1.0000f, 0.7360f, 0.4803f},  {5000, 0.3473f, 0.3561f, 1.0000f, 0.7992f, 0.6045f},
        {5500, 0.3346f, 0.3451f, 1.0000f, 0.8541f, 0.7277f},  {6000, 0.3242f, 0.3355f, 1.0000f, 0.9019f, 0.8473f},
        {6500, 0.3155f, 0.3270f, 1.0000f, 0.9436f, 0.9621f},  {6600, 0.3140f, 0.3254f, 1.0000f, 0.9513f, 0.9844f},
        {6700, 0.3125f, 0.3238f, 0.9937f, 0.9526f, 1.0000f},  {7000, 0.3083f, 0.3195f, 0.9337f, 0.9150f, 1.0000f},
        {8000, 0.2970f, 0.3071f, 0.7874f, 0.8187f, 1.0000f},  {9000, 0.2887f, 0.2975f, 0.6925f, 0.7522f, 1.0000f},
        {10000, 0.2824f, 0.2898f, 0.6268f, 0.7039f, 1.0000f}, {12000, 0.2734f, 0.2785f, 0.5431f, 0.6389f, 1.0000f},
        {14000, 0.2675f, 0.2707f, 0.4930f, 0.5978f, 1.0000f}, {15500, 0.2643f, 0.2663f, 0.4671f, 0.5757f, 1.0000f},
        {15600, 0.2643f, 0.2663f, 0.4671f, 0.5757f, 1.0000f},
    };
    for (const auto &row : rows) {
        // Rows are 100 K apart starting at 3500 K, so 6500 K is index 30 and 15600 K is index 121.
        const float *t = kelvinTableRow((row.k - 3500) / 100);
        ASSERT_NE(t, nullptr) << row.k;
        const float want[5] = {row.x, row.y, row.r, row.g, row.b};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t[i], want[i]) << row.k << " K column " << i;
    }
    EXPECT_EQ(kelvinTableRow(-1), nullptr);
    EXPECT_EQ(kelvinTableRow(kelvinTableRows), nullptr);
    // Rows between the listed ones change monotonically, the largest component is 1.
    for (int i = 1; i < kelvinTableRows - 1; ++i) {
        // Columns are x, y, red, green, blue: with rising temperature x and red may not rise and
        // blue may not fall.
        const float *a = kelvinTableRow(i - 1), *b = kelvinTableRow(i);
        EXPECT_LE(b[0], a[0]) << i;
        EXPECT_LE(b[2], a[2]) << i;
        EXPECT_GE(b[4], a[4]) << i;
        EXPECT_EQ(std::max({b[2], b[3], b[4]}), 1.0f) << i;
    }
}

TEST(whiteBalanceTest, TemperatureToRgbEdges)
{
    double out[3];
    EXPECT_TRUE(temperatureToRgb(6500, out));
    EXPECT_NEAR(out[0], 1, 1e-15);
    EXPECT_NEAR(out[1], 1, 1e-7);
    EXPECT_NEAR(out[2], 1, 1e-7);
    // Out of range returns false but still fills the output, here with the 3500 K row: 0.5809 *
    // 1.05977 = 0.6156 for green.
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
    // 6550 K lies halfway between two rows, so green is the mean 0.94745 times the scale, about
    // 1.00408.
    EXPECT_DOUBLE_EQ(out[1], (double(0.9436f) + double(0.9513f)) / 2 * greenAt6500);
    EXPECT_DOUBLE_EQ(out[2], (double(0.9621f) + double(0.9844f)) / 2 * blueAt6500);
}

TEST(whiteBalanceTest, TemperatureTintMultipliers)
{
    struct {
        double f, t, r, g, b;
        // Looser where the expected value is built from rounded four-digit numbers. Temperature
        // setting 0 matches the 3500 K row, 1 matches 6500 K and 2 matches 15500 K. At setting 1,
        // tints 0, 1 and 2 give green 7/2, 1 and 7/12, whose reciprocals 2/7, 7/7 and 12/7 are
        // evenly spaced.
        double tol;
    } cases[] = {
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
        // Blue is the reference channel, so it must be exactly 1 whatever the settings.
        EXPECT_EQ(m[2], c.b);
    }
    temperatureTintToMultipliers(1, 1, nullptr); // nothing happens
}

TEST(whiteBalanceTest, SettingsFromSample)
{
    struct {
        double r, g, b, f, t, tolF;
    } cases[] = {
        {0.5, 0.5, 0.5, 1.0000036, 1.00, 1e-7},
        {1.0, 0.8, 0.6, 0.5401, 0.94, 1e-4},
        {0.0, 0.5, 0.5, 1, 1, 0},
        {0.5, 0.5, 0.0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        const double sample[3] = {c.r, c.g, c.b};
        // Starting from 0 shows that the neutral 1, 1 expected for a sample with a zero red or
        // blue is really written by the call.
        double f = 0, t = 0;
        whiteBalanceFromSample(sample, f, t);
        // Grey must give 1.0000036 within 1e-7, so a result of exactly 1 would fail; the
        // zero-channel rows allow no deviation at all.
        EXPECT_NEAR(f, c.f, c.tolF) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(t, c.t, 1e-9) << c.r << "," << c.g << "," << c.b;
    }
}
