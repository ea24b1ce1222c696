#include "engine/tonemap/selectiveCurveModel.h"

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

namespace
{

/// The selective curve written out afresh from its definition, one sample at a time: each sample is
/// found in the gap between two knee centres (wrapping around on the hue axis, tails at the ends of
/// the brightness axis), where either the two bells fade linearly into each other or, for knees
/// closer than their widths, the amplitudes are joined straight.
double referenceSelective(int mode, int n, const selKneePointList_t &knees, int s)
{
    const int k = knees.size();
    auto amplitude = [&](int i) { return (0.5 - knees[i].value) * 2.0; };
    auto centre = [&](int i) { return int((n - 1) * knees[i].position); };
    auto spread = [&](int i) { return (knees[i].sigma + 0.2) * n * 0.04; };
    auto bell = [&](int i, double distance) { return std::exp(-distance * distance / (2.0 * spread(i) * spread(i))); };
    double v = 0.0;
    bool found = false;
    auto gap = [&](int i, int j, int sample, bool wrapped) {
        const int from = centre(i), to = wrapped ? centre(j) + n : centre(j);
        if (sample < from || sample >= to)
            return;
        const double right = wrapped ? knees[j].position + 1.0 : knees[j].position;
        const double width = right - knees[i].position;
        const double t = std::min(width > 0.001 ? (right - double(sample) / (n - 1)) / width : 1.0, 1.0);
        if (width >= 0.05 * (knees[i].sigma + knees[j].sigma))
            v = t * bell(i, sample - from) * amplitude(i) + (1 - t) * bell(j, sample - to) * amplitude(j);
        else
            v = t * amplitude(i) + (1 - t) * amplitude(j);
        found = true;
    };
    if (mode == selectiveModeBrightness) {
        if (s < centre(0))
            v = bell(0, s - centre(0)) * amplitude(0);
        else if (s >= centre(k - 1))
            v = bell(k - 1, s - centre(k - 1)) * amplitude(k - 1);
        else {
            for (int i = 0; i + 1 < k && !found; ++i)
                gap(i, i + 1, s, false);
        }
    } else {
        for (int i = 0; i < k && !found; ++i) {
            gap(i, (i + 1) % k, s, i == k - 1);
            if (i == k - 1 && !found)
                gap(i, 0, s + n, true); // the wrapped gap continues past the end of the axis
        }
    }
    if (std::fabs(v) < 0.01)
        return 0.0;
    return std::max(-1.0, std::min(1.0, v));
}

} // namespace

// The saturation tables (65,536 entries, negated) and the defringe weights (36,000 entries) compared
// entry by entry with the curve written out afresh, on knee sets that cross the hue circle's seam,
// sit closer than their widths and reach both ends of the brightness axis.
TEST(selectiveCurveModel, tablesAgreeEntryByEntryWithTheCurveWrittenAfresh)
{
    const struct {
        const char *what;
        int mode;
        int n;
        bool invert;
        selKneePointList_t knees;
    } sets[] = {
        {"hue, three knees over the seam",
         selectiveModeHue,
         saturationTableSize,
         true,
         {{0.02, 0.8, 0.6}, {0.33, 0.2, 1.4}, {0.93, 0.0, 0.3}}},
        {"hue, close pair", selectiveModeHue, saturationTableSize, true, {{0.4, 0.1, 1.0}, {0.43, 0.95, 0.8}}},
        {"hue, one knee", selectiveModeHue, saturationTableSize, true, {{0.7, 0.65, 2.0}}},
        {"brightness, ends",
         selectiveModeBrightness,
         saturationTableSize,
         true,
         {{0.0, 0.9, 1.0}, {0.5, 0.3, 3.5}, {1.0, 0.05, 2.0}}},
        {"brightness, middle", selectiveModeBrightness, saturationTableSize, true, {{0.3, 0.7, 1.5}, {0.65, 0.4, 4.0}}},
        {"defringe defaults",
         selectiveModeDefringe,
         36000,
         false,
         {{4.0 / 9, 0.0, 1.0}, {0.5, 0.0, 1.0}, {5.0 / 6, 0.0, 1.0}, {11.0 / 12, 0.0, 1.0}}},
    };
    for (const auto &set : sets) {
        ASSERT_TRUE(isValidKneePointList(set.knees, set.mode)) << set.what;
        const std::vector<double> out = evaluated(set.mode, set.n, set.knees, set.invert);
        for (int s = 0; s < set.n; ++s) {
            const double expected = referenceSelective(set.mode, set.n, set.knees, s);
            ASSERT_NEAR(out[s], set.invert ? -expected : expected, 1e-9) << set.what << " sample " << s;
        }
    }
}
