#include "ui/selectiveCurveModel.h"

#include <gtest/gtest.h>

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
