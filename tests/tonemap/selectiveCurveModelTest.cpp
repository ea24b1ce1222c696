#include "ui/selectiveCurveModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

std::vector<double> evaluated(int mode, int n, const selKneePointList_t &knees, bool invert = false)
{
    std::vector<double> out(n, -7.0);
    evaluateSelectiveCurve(mode, out.data(), n, knees, invert);
    return out;
}

} // namespace

TEST(selectiveCurveModel, singleBrightnessKneeIsOneSymmetricBell)
{
    const std::vector<double> out = evaluated(selectiveModeBrightness, 101, {{0.5, 0.0, 1.0}});
    EXPECT_DOUBLE_EQ(out[50], 1.0);
    EXPECT_NEAR(out[49], 0.979, 0.002);
    EXPECT_NEAR(out[51], out[49], 1e-12);
    EXPECT_NEAR(out[40], 0.12, 0.005);
    EXPECT_NEAR(out[60], out[40], 1e-12);
    EXPECT_EQ(out[0], 0.0); // below 0.01
    EXPECT_EQ(out[100], 0.0);
}

TEST(selectiveCurveModel, hueKneeWrapsAroundTheCircle)
{
    const selKneePointList_t knee{{0.0, 1.0, 1.0}};
    const std::vector<double> out = evaluated(selectiveModeHue, 360, knee);
    EXPECT_DOUBLE_EQ(out[0], -1.0);
    EXPECT_LT(out[359], -0.99);
    EXPECT_NEAR(out[1], out[359], 0.01);
    EXPECT_EQ(out[180], 0.0);
    EXPECT_DOUBLE_EQ(evaluated(selectiveModeHue, 360, knee, true)[0], 1.0);
}

TEST(selectiveCurveModel, twoHueKneesOfOppositeSign)
{
    const std::vector<double> out = evaluated(selectiveModeHue, 360, {{0.25, 0.0, 1.0}, {0.75, 1.0, 1.0}});
    EXPECT_DOUBLE_EQ(out[89], 1.0);
    EXPECT_DOUBLE_EQ(out[269], -1.0);
    EXPECT_EQ(out[180], 0.0);
    for (double v : out)
        ASSERT_TRUE(v >= -1.0 && v <= 1.0);
}

TEST(selectiveCurveModel, neutralKneesContributeNothing)
{
    for (double v : evaluated(selectiveModeHue, 360, {{0.1, 0.5, 1.0}, {0.4, 0.5, 0.3}, {0.9, 0.5, 2.0}}))
        ASSERT_EQ(v, 0.0);
    for (double v : evaluated(selectiveModeBrightness, 100, {}))
        ASSERT_EQ(v, 0.0);
}

TEST(selectiveCurveModel, closeKneesAreJoinedStraight)
{
    // Gap 0.02 is below 0.05 * (1 + 1): the amplitudes +1 and -1 are interpolated linearly.
    const std::vector<double> out = evaluated(selectiveModeBrightness, 1001, {{0.5, 0.0, 1.0}, {0.52, 1.0, 1.0}});
    EXPECT_NEAR(out[505], 0.5, 1e-9);
    EXPECT_NEAR(out[515], -0.5, 1e-9);
    EXPECT_EQ(out[510], 0.0);
}

TEST(selectiveCurveModel, invalidListsGiveZeros)
{
    selKneePointList_t tooMany;
    for (int i = 0; i < 33; ++i)
        tooMany.append({i / 32.0, 0.0, 1.0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct invalidCase {
        const char *what;
        int mode;
        int n;
        selKneePointList_t knees;
    };
    const invalidCase cases[] = {
        {"33 knees", selectiveModeHue, 100, tooMany},
        {"sigma 0.05 in hue mode", selectiveModeHue, 100, {{0.5, 0.0, 0.05}}},
        {"sigma 0.5 in brightness mode", selectiveModeBrightness, 100, {{0.5, 0.0, 0.5}}},
        {"NaN value", selectiveModeHue, 100, {{0.5, nan, 1.0}}},
        {"decreasing positions", selectiveModeHue, 100, {{0.6, 0.0, 1.0}, {0.4, 0.0, 1.0}}},
        {"mode 3", 3, 100, {{0.5, 0.0, 1.0}}},
        {"one sample", selectiveModeHue, 1, {{0.5, 0.0, 1.0}}},
    };
    for (const invalidCase &c : cases) {
        if (c.n > 1)
            EXPECT_FALSE(isValidKneePointList(c.knees, c.mode)) << c.what;
        for (double v : evaluated(c.mode, c.n, c.knees))
            ASSERT_EQ(v, 0.0) << c.what;
    }
    EXPECT_TRUE(isValidKneePointList(tooMany.mid(0, 32), selectiveModeHue));
    EXPECT_TRUE(isValidKneePointList({{0.5, 0.0, 4.0}}, selectiveModeBrightness));
}

TEST(selectiveCurveModel, defaultDefringeKnees)
{
    const selKneePointList_t knees{{4.0 / 9, 0.0, 1.0}, {0.5, 0.0, 1.0}, {5.0 / 6, 0.0, 1.0}, {11.0 / 12, 0.0, 1.0}};
    const std::vector<double> out = evaluated(selectiveModeDefringe, 36000, knees);
    for (int s = 15999; s <= 17999; ++s)
        ASSERT_DOUBLE_EQ(out[s], 1.0) << s;
    EXPECT_EQ(out[24000], 0.0);
}

// The saturation tables feed c += amount * (c - luminance): a knee dragged above neutral must give
// more saturation (a positive amount) where it sits, a knee below neutral less. The expected amounts
// are the knee's own setting mapped as the editor draws it, 2 * value - 1 at its centre.
TEST(selectiveCurveModel, saturationTableRaisesWhereTheKneeIsAboveNeutral)
{
    const struct {
        int mode;
        double position, value, sigma;
    } cases[] = {
        {selectiveModeHue, 30.0 / 360.0, 1.0, 1.0}, // orange raised to the top
        {selectiveModeHue, 30.0 / 360.0, 0.0, 1.0}, // orange lowered to the bottom
        {selectiveModeHue, 0.5, 0.75, 0.5},         // cyan raised half way
        {selectiveModeBrightness, 0.8, 0.9, 2.0},   // highlights raised
        {selectiveModeBrightness, 0.2, 0.25, 1.0},  // shadows lowered half way
    };
    for (const auto &c : cases) {
        std::vector<double> table(saturationTableSize, -7.0);
        evaluateSaturationTable(c.mode, table.data(), {{c.position, c.value, c.sigma}});
        const int centre = int((saturationTableSize - 1) * c.position);
        EXPECT_NEAR(table[centre], 2.0 * c.value - 1.0, 1e-9) << c.mode << " " << c.position << " " << c.value;
        // Far from the knee the table is neutral.
        const int far = c.mode == selectiveModeHue ? (centre + saturationTableSize / 2) % saturationTableSize
                                                   : (c.position < 0.5 ? saturationTableSize - 1 : 0);
        EXPECT_EQ(table[far], 0.0) << c.mode << " " << c.position;
    }
    std::vector<double> table(saturationTableSize, -7.0);
    evaluateSaturationTable(selectiveModeHue, table.data(), {});
    EXPECT_EQ(*std::min_element(table.begin(), table.end()), 0.0) << "no knees: neutral everywhere";
    EXPECT_EQ(*std::max_element(table.begin(), table.end()), 0.0);
}
