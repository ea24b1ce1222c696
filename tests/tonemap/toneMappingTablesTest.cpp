/*
 * Tests the functions that turn one settings record into its lookup tables and colour matrix, and
 * the copy of settings between records. A helper record owns the buffers and hands raw pointers to
 * the settings, since the generators fill memory they are given; the output and vignette
 * generators return false when it is missing. Results are compared with the formulas written out
 * in plain form, and the work is split into different numbers of bands to show that the split has
 * no influence.
 */
#include "engine/tonemap/toneMappingTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

/// A record with its own table buffers, as the project allocates them for a layer.
struct recordWithTables {
    std::vector<uint16_t> curves[4];
    std::vector<double> outputs[3];
    std::vector<float> maskOp;
    std::vector<double> maskOpWeights;
    std::vector<double> vignette;
    // Holds raw pointers into the vectors above, so a copied record would still point at the
    // original's buffers, and a vector resized later would leave its pointer stale.
    tmSettings_t settings = defaultSettings();

    explicit recordWithTables(int vignetteCapacity = 0)
        : maskOp(size_t(maskOpTableSize) * maskOpTableSize), maskOpWeights(maskOpTableSize), vignette(vignetteCapacity)
    {
        for (int c = 0; c < 4; ++c) {
            curves[c].resize(curveTableSize);
            curveToLut16(curves[c].data(), settings.curve[c].points, settings.curve[c].type);
            settings.curveTable[c] = curves[c].data();
        }
        for (int c = 0; c < 3; ++c) {
            outputs[c].resize(outputTableSize);
            settings.outputTable[c] = outputs[c].data();
        }
        settings.maskOpTable = maskOp.data();
        settings.maskOpWeights = maskOpWeights.data();
        settings.vignetteTable = vignette.empty() ? nullptr : vignette.data();
    }
};

// The matrix is stored by columns: m[0] to m[2] are what the first input adds to the three
// outputs, and m[12] to m[14] are offsets. in and out must be different arrays, because each
// output reads the whole input.
void applyMatrix(const double m[16], const double in[3], double out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

} // namespace

TEST(toneMappingTables, identityCurvesAndGammaOneGiveTheIdentityOutputTable)
{
    recordWithTables record;
    record.settings.gamma = 1.0;
    for (int type = 0; type < 3; ++type) {
        ASSERT_TRUE(generateTmLUTs(&record.settings, type, 4));
        for (int i = 0; i < outputTableSize; ++i)
            ASSERT_NEAR(record.outputs[type][i], i / 65535.0, 1e-15) << i;
    }
}

TEST(toneMappingTables, outputTableAppliesMasterThenChannelThenGamma)
{
    recordWithTables record;
    record.settings.gamma = 2.0;
    // Writes the half-height master curve straight into the table and leaves settings.curve alone,
    // since the output table is built from the sampled curves.
    curveToLut16(record.curves[0].data(), {{0.0, 0.0}, {1.0, 0.5}}, curveModeLinear);
    ASSERT_TRUE(generateTmLUTs(&record.settings, 1, 3));
    // The master takes 65535 to 32767.5, stored as 32768; the identity channel curve keeps it, and
    // gamma 2 takes the root, about 0.707. Gamma before the curve would give 0.5.
    EXPECT_NEAR(record.outputs[1][65535], std::sqrt(32768.0 / 65535.0), 1e-12);
    // Output tables run from 0 to 2, so index 3 is refused, as is a record without buffers.
    EXPECT_FALSE(generateTmLUTs(&record.settings, 3, 1));
    tmSettings_t bare = defaultSettings();
    EXPECT_FALSE(generateTmLUTs(&bare, 0, 1));
}

TEST(toneMappingTables, bandCountDoesNotChangeTheTables)
{
    recordWithTables one, eight;
    // Curve 0 is the master, so curve 2 is the one that feeds output table 1.
    for (recordWithTables *r : {&one, &eight}) {
        r->settings.gamma = 1.7;
        r->settings.maskOpHighlights = 0.8;
        r->settings.maskOpShadows = 0.4;
        curveToLut16(r->curves[2].data(), {{0.0, 0.1}, {0.4, 0.6}, {1.0, 0.9}}, curveModeSpline);
    }
    ASSERT_TRUE(generateTmLUTs(&one.settings, 1, 1));
    ASSERT_TRUE(generateTmLUTs(&eight.settings, 1, 8));
    // Compared without a tolerance: splitting the work must not change a single value.
    EXPECT_EQ(one.outputs[1], eight.outputs[1]);
}

TEST(toneMappingTables, maskOpTableAgainstPowers)
{
    // Each table against the plain powers: row i raises e_j = (j + 1) / 2049 (or 1 - e_j below
    // the middle row) to 10^(|2i / 2048 - 1| * 0.6 * max(highlights, shadows)). The sequence
    // makes tables in fresh records for values asked just before, asked again after another
    // value, and for other values with the same stronger side, in several band counts.
    const struct {
        double highlights, shadows;
        int bands;
    } cases[] = {{0.8, 0.4, 8}, {0.2, 0.7, 1}, {0.8, 0.1, 3}, {0.8, 0.8, 5}, {0.7, 0.2, 2}, {0.0, 0.8, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlights << " " << c.shadows << " in " << c.bands << " bands");
        // A fresh record starts with zeros, so a generator that wrongly treats a repeated request
        // as done would leave them and be counted below.
        recordWithTables record;
        record.settings.maskOpHighlights = c.highlights;
        record.settings.maskOpShadows = c.shadows;
        ASSERT_TRUE(generateTMtable(&record.settings, c.bands));
        const double strength = 0.6 * std::max(c.highlights, c.shadows);
        int wrong = 0;
        for (int i = 0; i < maskOpTableSize; i += 31)
            for (int j = 0; j < maskOpTableSize; ++j) {
                const double p = std::pow(10.0, std::fabs(2.0 * i / maskOpTableSize - 1.0) * strength);
                const double e = (j + 1) / 2049.0;
                // The middle row 1024 has the exponent 10^0 = 1, where both formulas give e, so it
                // may belong to either half.
                const double expected = 2 * i >= maskOpTableSize ? std::pow(e, p) : 1.0 - std::pow(1.0 - e, p);
                wrong += std::fabs(record.maskOp[size_t(i) * maskOpTableSize + j] - expected) > 1e-6;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(toneMappingTables, maskOpTableRows)
{
    recordWithTables record;
    record.settings.maskOpHighlights = 0.0;
    record.settings.maskOpShadows = 0.0;
    ASSERT_TRUE(generateTMtable(&record.settings, 2));
    for (int i : {0, 700, 1024, 2047})
        for (int j : {0, 1000, 2047})
            EXPECT_FLOAT_EQ(record.maskOp[size_t(i) * maskOpTableSize + j], float((j + 1) / 2049.0));

    // Shadows stay at 0, yet row 0 changes too: the larger of the two strengths drives both
    // halves. With 0.5 the largest exponent is 10^0.3, about 1.995, which lifts 0.488 to about
    // 0.737 in row 0; row 2047 lowers it to about 0.239.
    record.settings.maskOpHighlights = 0.5;
    ASSERT_TRUE(generateTMtable(&record.settings, 2));
    const double e = 1000.0 / 2049.0, strongest = std::pow(10.0, 0.3);
    EXPECT_FLOAT_EQ(record.maskOp[1024 * maskOpTableSize + 999], float(e));
    EXPECT_FLOAT_EQ(record.maskOp[0 * maskOpTableSize + 999], float(1.0 - std::pow(1.0 - e, strongest)));
    EXPECT_NEAR(record.maskOp[size_t(2047) * maskOpTableSize + 999],
                std::pow(e, std::pow(10.0, std::fabs(2.0 * 2047 / 2048 - 1.0) * 0.3)), 1e-6);
}

TEST(toneMappingTables, maskOpWeights)
{
    recordWithTables record;
    ASSERT_TRUE(generateMaskOpWeights(&record.settings)); // equal highlights and shadows
    for (double w : record.maskOpWeights)
        ASSERT_EQ(w, 1.0);
    record.settings.maskOpHighlights = 0.8;
    record.settings.maskOpShadows = 0.3;
    ASSERT_TRUE(generateMaskOpWeights(&record.settings));
    // The lowest entry works out to about 0.546, while entry 1800 has to be exactly 1.
    EXPECT_NEAR(record.maskOpWeights[0], 0.5 + 0.5 * std::exp(-3.125 * 0.875 * 0.875), 1e-12);
    EXPECT_EQ(record.maskOpWeights[1800], 1.0);
}

TEST(toneMappingTables, colourMatrixSaturation)
{
    tmSettings_t s = defaultSettings();
    makeColorMatrix(&s);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(s.colorMatrix[i], identity[i], 1e-12) << i;

    s.saturation = 0.0;
    makeColorMatrix(&s);
    const double colours[][3] = {{1, 0, 0}, {0.2, 0.7, 0.1}, {0.9, 0.9, 0.05}};
    for (const auto &colour : colours) {
        double out[3];
        applyMatrix(s.colorMatrix, colour, out);
        // The weights add up to 1, so a grey colour keeps its value; pure red becomes 0.3086 in
        // all three outputs.
        const double grey = 0.3086 * colour[0] + 0.6094 * colour[1] + 0.082 * colour[2];
        for (double v : out)
            EXPECT_NEAR(v, grey, 1e-12);
    }
}

TEST(toneMappingTables, hueRotationKeepsTheWeightedSum)
{
    tmSettings_t s = defaultSettings();
    const double colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0.2, 0.7, 0.1}, {0.9, 0.3, 0.6}};
    for (double hue : {0.0, 0.37, 1.5, 2.0}) {
        s.hue = hue;
        s.saturation = 1.3;
        makeColorMatrix(&s);
        tmSettings_t saturationOnly = s;
        saturationOnly.colorAdjustEnabled = false;
        makeColorMatrix(&saturationOnly);
        for (const auto &colour : colours) {
            double rotated[3], plain[3];
            applyMatrix(s.colorMatrix, colour, rotated);
            applyMatrix(saturationOnly.colorMatrix, colour, plain);
            auto sum = [](const double c[3]) { return 0.33333 * c[0] + 0.33334 * c[1] + 0.33333 * c[2]; };
            EXPECT_NEAR(sum(rotated), sum(plain), 1e-9) << "hue " << hue;
        }
    }
    s.hue = 0.5; // a quarter turn moves red away from red
    s.saturation = 1.0;
    makeColorMatrix(&s);
    double red[3] = {1, 0, 0}, out[3];
    applyMatrix(s.colorMatrix, red, out);
    EXPECT_LT(out[0], 0.6);
}

TEST(toneMappingTables, vignetteTable)
{
    // Half the diagonal is 3605.55, so 10 + 36055.5 is cut to 36065.
    EXPECT_EQ(vignetteTableEntries(6000, 4000), 36065);
    const int n = vignetteTableEntries(300, 200);
    recordWithTables record(n);
    // n is 1812 for this size. The default settings ask for no vignette, hence a factor of 1.0
    // throughout.
    ASSERT_TRUE(makeVignetteTable(&record.settings, 300, 200, n));
    EXPECT_EQ(record.settings.vignetteTableSize, n);
    for (double v : record.vignette)
        ASSERT_EQ(v, 1.0);

    record.settings.vignetteAmount = 1.0;
    record.settings.vignetteSize = 0.7;
    ASSERT_TRUE(makeVignetteTable(&record.settings, 300, 200, n));
    EXPECT_GT(record.vignette[0], 0.99);
    EXPECT_EQ(record.vignette[n - 1], 0.0);

    // A table that would not fit the buffer the project allocated is refused, not overrun.
    EXPECT_FALSE(makeVignetteTable(&record.settings, 3000, 2000, n));
    // 3000 x 2000 would need 18037 entries against the 1812 available; after the refusal the old
    // size still describes the buffer.
    EXPECT_EQ(record.settings.vignetteTableSize, n);
    tmSettings_t bare = defaultSettings();
    EXPECT_FALSE(makeVignetteTable(&bare, 300, 200, n));
}

TEST(toneMappingTables, copyKeepsTheTargetsTablesAndLayer)
{
    recordWithTables scratch;
    scratch.settings.layer = 0;
    scratch.settings.ready = true;
    scratch.settings.loadedLutPath = "old.cube";
    tmSettings_t source = defaultSettings();
    source.layer = 4;
    source.gamma = 1.8;
    source.lutPath = "new.cube";
    source.lutTitle = "New";
    source.hueSelectivePoints = {{0.2, 0.1, 1.0}};
    copyToneMappingSettings(&scratch.settings, &source);
    EXPECT_EQ(scratch.settings.layer, 0);
    EXPECT_EQ(scratch.settings.outputTable[0], scratch.outputs[0].data());
    EXPECT_EQ(scratch.settings.maskOpTable, scratch.maskOp.data());
    // The target had been marked ready with old.cube loaded; after taking new settings it must no
    // longer claim either, though it keeps its buffers.
    EXPECT_FALSE(scratch.settings.ready);
    EXPECT_TRUE(scratch.settings.loadedLutPath.isEmpty());
    EXPECT_EQ(scratch.settings.gamma, 1.8);
    EXPECT_EQ(scratch.settings.lutPath, "new.cube");
    EXPECT_EQ(scratch.settings.hueSelectivePoints.size(), 1);

    // Plain assignment shares the layer's buffers; the defaults have none.
    const tmSettings_t history = scratch.settings;
    // The copy owns nothing: its pointers are good only while the layer's buffers exist.
    EXPECT_EQ(history.curveTable[2], scratch.curves[2].data());
    const tmSettings_t fresh = defaultSettings();
    EXPECT_FALSE(fresh.ready);
    EXPECT_EQ(fresh.outputTable[0], nullptr);
    EXPECT_EQ(fresh.lutData.lutEntries, nullptr);
}
