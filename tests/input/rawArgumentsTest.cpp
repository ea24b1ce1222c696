#include "input/rawArguments.h"

#include <gtest/gtest.h>

namespace
{

struct argumentsCase {
    const char *name;
    void (*setUp)(rawArgumentOptions_t &);
    int subImage;
    bool halfSize;
    bool live;
    const char *expected;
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
    {"tintNotExactlyOne",
     [](rawArgumentOptions_t &o) {
         o.tint = 1.001;
         o.temperatureTintFactors[0] = 1.2;
         o.temperatureTintFactors[2] = 0.8;
         o.cameraMultipliers[0] = 2.123456;
         o.cameraMultipliers[2] = 1.5;
     },
     0, true, false, "-r 2.54815 1 1.2 1 -h -W -c -q 0 -s 0"},
    {"selectionWithoutPoint", [](rawArgumentOptions_t &o) { o.whiteBalanceMode = rawWbAutoSelection; }, 0, true, false,
     "-a -h -W -c -q 0 -s 0"},
    {"selectionAtOrigin",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbAutoSelection;
         o.samplePointX = o.samplePointY = 0;
     },
     0, true, false, "-A -20 -20 40 40 -h -W -c -q 0 -s 0"},
    {"selectionAfterClick",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbAutoSelection;
         o.samplePointX = 100;
         o.samplePointY = 50;
     },
     0, true, false, "-A 180 80 40 40 -h -W -c -q 0 -s 0"},
    {"cameraPresetLevels",
     [](rawArgumentOptions_t &o) {
         o.whiteBalanceMode = rawWbCameraDaylight;
         o.cameraLevels[1][0] = 2100;
         o.cameraLevels[1][1] = 1024;
         o.cameraLevels[1][2] = 1500;
     },
     0, true, false, "-r 2100 1024 1500 1024 -h -W -c -q 0 -s 0"},
    {"cameraPresetMissingFallsBack",
     [](rawArgumentOptions_t &o) {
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
         o.autoBrightness = true;
     },
     0, true, false, "-w -h -c -q 0 -s 0"},
    {"brightnessTwoDigits",
     [](rawArgumentOptions_t &o) {
         o.otherOptions = true;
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

TEST(rawArguments, swatchIsTheFactorsOverTheirMaximum)
{
    rawArgumentOptions_t options;
    options.temperatureTintFactors[0] = 2.0;
    options.temperatureTintFactors[1] = 1.0;
    options.temperatureTintFactors[2] = 0.5;
    double swatch[3];
    rawArguments(options, 0, true, false, swatch);
    EXPECT_DOUBLE_EQ(swatch[0], 1.0);
    EXPECT_DOUBLE_EQ(swatch[1], 0.5);
    EXPECT_DOUBLE_EQ(swatch[2], 0.25);
}

} // namespace
