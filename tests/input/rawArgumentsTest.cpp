/*
 * Checks how a set of RAW load options becomes the argument list for the decoder. A table sets a
 * few fields on default options, joins the resulting list with spaces and compares it as one
 * string, so a changed order fails just as a changed value does. The tests after the table work
 * out the temperature and tint gains by hand from the kelvin table and compare them with the
 * numbers after "-r" and with the optional swatch.
 */
#include "engine/input/rawArguments.h"

#include "engine/image/whiteBalance.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace
{

struct argumentsCase {
    const char *name;
    // Changes default options in place; null leaves them as constructed. The lambdas in the table
    // capture nothing, which is what lets them convert to this plain function pointer.
    void (*setUp)(rawArgumentOptions_t &);
    int subImage;
    bool halfSize;
    bool live;
    const char *expected;
    // gtest finds this through argument-dependent lookup and prints the case name instead of the
    // bytes of the struct.
    friend void PrintTo(const argumentsCase &c, std::ostream *os) { *os << c.name; }
};

QString joined(const rawArgumentOptions_t &o, int subImage, bool halfSize, bool live)
{
    return rawArguments(o, subImage, halfSize, live).join(' ');
}

class rawArgumentsTable : public ::testing::TestWithParam<argumentsCase>
{
};

TEST_P(rawArgumentsTable, buildsTheListInOrder)
{
    const argumentsCase &c = GetParam();
    rawArgumentOptions_t options;
    if (c.setUp)
        c.setUp(options);
    // The left side is a std::string, so the text is compared and not the address of the expected
    // literal.
    EXPECT_EQ(joined(options, c.subImage, c.halfSize, c.live).toStdString(), c.expected);
}

const argumentsCase argumentsCases[] = {
    {"previewNeutral", nullptr, 0, true, false, "-w -h -W -c -q 0 -s 0"},
    {"photoLoadFull",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbAutoWhole;
         o.noiseFiltering = true;
         o.waveletDenoising = 2;
         o.medianFilter = 1;
         o.colorSpace = 2;
         o.otherOptions = true;
         o.recoverHighlights = true;
         o.brightness = 1.5;
         o.autoBrightness = false;
         o.autoRotation = false;
     },
     1, false, false, "-a -n 70 -m 1 -o 2 -t 0 -H 2 -g 5 7 -b 1.5 -W -c -q 4 -6 -s 1"},
    {"selectionWithoutPoint", [](rawArgumentOptions_t &o) { o.whiteBalanceMode = rawWbAutoSelection; }, 0, true, false,
     "-a -h -W -c -q 0 -s 0"},
    {"selectionAtOrigin",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbAutoSelection;
         // Zero counts as a chosen point: the box starts at 0 - 20 on both axes and may be
         // negative. With the point left at its default, as in the case before, "-a" is written
         // instead.
         o.samplePointX = o.samplePointY = 0;
     },
     0, true, false, "-A -20 -20 40 40 -h -W -c -q 0 -s 0"},
    {"selectionAfterClick",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbAutoSelection;
         // The point is doubled and a 40 x 40 box is centred on it: 2 x 100 - 20 = 180 and 2 x 50
         // - 20 = 80.
         o.samplePointX = 100;
         o.samplePointY = 50;
     },
     0, true, false, "-A 180 80 40 40 -h -W -c -q 0 -s 0"},
    {"cameraPresetLevels",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbCameraDaylight;
         // The three levels are written as they stand, with the green one, 1024, repeated as the
         // fourth multiplier.
         o.cameraLevels[1][0] = 2100;
         o.cameraLevels[1][1] = 1024;
         o.cameraLevels[1][2] = 1500;
     },
     0, true, false, "-r 2100 1024 1500 1024 -h -W -c -q 0 -s 0"},
    {"cameraPresetMissingFallsBack",
     [](rawArgumentOptions_t &o) {
         // No levels are set for this preset, so the camera multipliers are written in their
         // place, with green at its default of 1.
         o.whiteBalanceMode = rawWbCameraFlash;
         o.cameraMultipliers[0] = 2;
         o.cameraMultipliers[2] = 1.25;
     },
     0, true, false, "-r 2 1 1.25 1 -h -W -c -q 0 -s 0"},
    {"liveNeverDenoises",
     [](rawArgumentOptions_t &o) {
         o.noiseFiltering = true;
         o.waveletDenoising = 1;
         o.medianFilter = 3;
     },
     0, true, true, "-w -h -W -c -q 0 -s 0"},
    {"noColourManagementNoO", [](rawArgumentOptions_t &o) { o.colorManagement = false; }, 2, false, false,
     "-w -W -c -q 4 -6 -s 2"},
    {"acesWritesSix", [](rawArgumentOptions_t &o) { o.colorSpace = 5; }, 0, false, false, "-w -o 6 -W -c -q 4 -6 -s 0"},
    {"brightnessOneWritesNoB",
     [](rawArgumentOptions_t &o) {
         o.otherOptions = true;
         // With the group switched on, automatic brightness drops "-W". The last case sets the
         // same flag with the group off, and "-W" stays.
         o.autoBrightness = true;
     },
     0, true, false, "-w -h -c -q 0 -s 0"},
    {"brightnessTwoDigits",
     [](rawArgumentOptions_t &o) {
         o.otherOptions = true;
         // The factor is written with two significant digits, so 1.234 becomes 1.2.
         o.brightness = 1.234;
     },
     0, true, false, "-w -h -b 1.2 -W -c -q 0 -s 0"},
    {"groupOffWritesW",
     [](rawArgumentOptions_t &o) {
         o.otherOptions = false;
         o.autoBrightness = true;
     },
     0, true, false, "-w -h -W -c -q 0 -s 0"},
};

INSTANTIATE_TEST_SUITE_P(cases, rawArgumentsTable, ::testing::ValuesIn(argumentsCases),
                         [](const ::testing::TestParamInfo<argumentsCase> &info) { return info.param.name; });

// Temperature and tint pairs whose kelvin value falls exactly on a row of the built-in table, so
// that the expected gains follow from the table's R, G, B by hand: with Rn = R, Gn = G x 1.05977...
// and Bn = B x 1.03939..., the gains are Bn / Rn, Bn / (Gn x (5 t + 2) / 7) and 1.
TEST(rawArguments, temperatureAndTintBecomeMultipliersThroughTheKelvinTable)
{
    const struct {
        double temperature, tint;
        int kelvin; // 9000 (f - 1) + 6500 for f >= 1, 3500 (f - 1) + 6500 below
        int mode;
    } rows[] = {
        {1.0, 1.001, 6500, rawWbAsShot},    // tint alone leaves "-w"
        {1.5, 1.0, 11000, rawWbAsShot},     // a cold light: red raised
        {1.5, 1.4, 11000, rawWbAsShot},     // with a magenta tint: green lowered
        {0.5, 0.8, 4750, rawWbCameraFlash}, // a warm light between two rows; a preset without levels
        {1.25, 0.6, 8750, rawWbAsShot},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kelvin);
        // Interpolate the table by hand (row i is 3500 + 100 i kelvin).
        const int i = (row.kelvin - 3500) / 100;
        // 4750 K gives i = 12 and a weight of 0.5 between the rows for 4700 and 4800. 11000 K
        // gives i = 75 and a weight of 0, yet row i + 1 is still read and has to exist.
        const double w1 = (row.kelvin - (3500 + 100 * i)) / 100.0;
        double rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = kelvinTableRow(i)[2 + c] * (1 - w1) + kelvinTableRow(i + 1)[2 + c] * w1;
        const double rn = rgb[0], gn = rgb[1] * 1.0597710906228743, bn = rgb[2] * 1.0393929631703895;
        const double factors[3] = {bn / rn, bn / (gn * ((5 * row.tint + 2) / 7)), 1.0};

        rawArgumentOptions_t options;
        options.whiteBalanceMode = row.mode;
        options.temperature = row.temperature;
        options.tint = row.tint;
        options.cameraMultipliers[0] = 2.123456;
        options.cameraMultipliers[2] = 1.5;
        double swatch[3];
        const QStringList list = rawArguments(options, 0, true, false, swatch);
        ASSERT_GE(list.size(), 5);
        ASSERT_EQ(list[0], "-r");
        // The gains are scaled by the camera's own multipliers. Green keeps its default, taken as
        // 1 here, and stands twice because the four values run red, green, blue, green.
        const double expected[4] = {factors[0] * 2.123456, factors[1], factors[2] * 1.5, factors[1]};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(list[1 + k].toDouble(), expected[k], expected[k] * 1e-5) << k;
        // The swatch is scaled so that its largest channel is 1, and the camera multipliers do not
        // enter it.
        const double m = std::max({factors[0], factors[1], factors[2]});
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(swatch[c], factors[c] / m, 1e-9) << c;
    }
    // The table's own row at 11000 K: red 0.5791, green 0.6674, blue 1.
    rawArgumentOptions_t cold;
    // The camera multipliers stay at their defaults here, so the red value is the bare gain:
    // 1.03939 / 0.5791 is about 1.7948.
    cold.temperature = 1.5;
    const QStringList list = rawArguments(cold, 0, true, false);
    EXPECT_NEAR(list[1].toDouble(), 1.0393929631703895 / 0.5791, 1e-5);
}

TEST(rawArguments, neutralSlidersGiveAWhiteSwatch)
{
    // Starting from zero makes a swatch that is never filled fail, here where the list holds "-w"
    // and no gains.
    double swatch[3] = {};
    rawArguments(rawArgumentOptions_t(), 0, true, false, swatch);
    for (double v : swatch)
        EXPECT_NEAR(v, 1.0, 1e-9);
}

} // namespace
