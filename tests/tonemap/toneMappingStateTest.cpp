/*
 * Tests the tone mapping state of a project: the memory behind its eleven settings records, the
 * return to a new job, the sizing of the vignette tables, and the same reset when it is reached
 * through a project's cleanup. Tables are viewed as plain byte ranges, so that one loop can test
 * integers, floats and doubles for zeros and overlap. The job tests move fields away from their
 * starting values, run the reset or cleanup, then expect the starting values back.
 */
#include "engine/tonemap/toneMappingState.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

/// Every table of one record with its size in bytes.
std::vector<std::pair<const char *, size_t>> tablesOf(const tmSettings_t &s)
{
    // The vignette table is left out because its length follows the image size; the vignette test
    // looks at its zeros itself.
    std::vector<std::pair<const char *, size_t>> out;
    for (uint16_t *t : s.curveTable)
        out.push_back({reinterpret_cast<const char *>(t), 65536 * sizeof(uint16_t)});
    for (int32_t *t : s.histogram)
        out.push_back({reinterpret_cast<const char *>(t), 4096 * sizeof(int32_t)});
    for (double *t : s.cumulativeHistogram)
        out.push_back({reinterpret_cast<const char *>(t), 4096 * sizeof(double)});
    for (double *t : s.outputTable)
        out.push_back({reinterpret_cast<const char *>(t), 65536 * sizeof(double)});
    out.push_back({reinterpret_cast<const char *>(s.hueSelectiveTable), 65536 * sizeof(double)});
    out.push_back({reinterpret_cast<const char *>(s.brightnessSelectiveTable), 65536 * sizeof(double)});
    out.push_back({reinterpret_cast<const char *>(s.maskOpTable), 2048 * 2048 * sizeof(float)});
    out.push_back({reinterpret_cast<const char *>(s.maskOpWeights), 2048 * sizeof(double)});
    return out;
}

/// Puts every field reset() covers, and some it must leave, away from a new job's values.
void dirty(toneMappingState &state)
{
    state.layersEnabled = state.previewRequested = true;
    state.lcCorrection = 0.7;
    state.hdrMedian = 0.12;
    state.currentLayer = 6;
    for (int i = 0; i < 10; ++i) {
        state.layerEnabled[i] = state.layerVisible[i] = (i != 0);
        state.layerUndoCount[i] = i + 3;
        state.layerSettings[i].opacity = 0.25;
        // Each layer gets its own gamma, for example 1.5 + 4 = 5.5 in layer 4, so a value that
        // survives a reset can be traced to its layer.
        state.layerSettings[i].gamma = 1.5 + i;
        state.layerSettings[i].histogram[1][7] = 11;
        state.layerSettings[i].cumulativeHistogram[2][9] = 0.5;
    }
    state.workSettings.gamma = 2.5;
    state.workSettings.histogram[0][3] = 5;
}

// Checks what a new job defines and leaves gamma, layersEnabled and the histograms to the callers,
// because reset() keeps them and a cleanup treats the histograms differently.
void expectNewJob(const toneMappingState &state)
{
    EXPECT_EQ(state.lcCorrection, 1.0);
    EXPECT_EQ(state.hdrMedian, 0.4);
    EXPECT_EQ(state.currentLayer, 0);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.layerEnabled[i], i == 0);
        EXPECT_EQ(state.layerVisible[i], i == 0);
        EXPECT_EQ(state.layerUndoCount[i], 0);
        EXPECT_EQ(state.layerSettings[i].opacity, 1.0);
    }
    for (const tmSettings_t *s : {&state.layerSettings[0], &state.layerSettings[9], &state.workSettings}) {
        EXPECT_EQ(s->vignetteTable, nullptr);
        EXPECT_EQ(s->vignetteTableSize, 0);
    }
}

} // namespace

TEST(toneMappingState, ElevenRecordsGetTheirOwnZeroedTables)
{
    toneMappingState state;
    ASSERT_TRUE(state.tablesMade());
    std::vector<std::pair<const char *, size_t>> all;
    // Indexes 0 to 9 are the layers and 10 is the working record, which carries layer number 0.
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        tmSettings_t &s = state.record(i);
        EXPECT_EQ(&s, i < 10 ? &state.layerSettings[i] : &state.workSettings);
        EXPECT_EQ(s.layer, i < 10 ? i : 0);
        EXPECT_EQ(s.presetId, -100);
        for (const auto &table : tablesOf(s)) {
            ASSERT_NE(table.first, nullptr);
            EXPECT_TRUE(std::all_of(table.first, table.first + table.second, [](char b) { return b == 0; }));
            all.push_back(table);
        }
    }
    // No two tables share a byte.
    std::sort(all.begin(), all.end());
    // With the ranges sorted by start address, comparing neighbours is enough: a table that ends
    // before the next one starts cannot reach any later one.
    for (size_t k = 1; k < all.size(); ++k)
        EXPECT_LE(all[k - 1].first + all[k - 1].second, all[k].first) << k;
}

TEST(toneMappingState, ResetStartsANewJobAndKeepsTheUsersSettings)
{
    toneMappingState state;
    // The tables must exist before the reset, or the null vignette pointers expected afterwards
    // would prove nothing.
    ASSERT_TRUE(state.makeVignetteTables(10, 10));
    dirty(state);
    state.reset();
    expectNewJob(state);
    // The user's choices and measured histograms are not the job's.
    EXPECT_TRUE(state.layersEnabled);
    EXPECT_EQ(state.layerSettings[4].gamma, 5.5);
    EXPECT_EQ(state.workSettings.gamma, 2.5);
    EXPECT_EQ(state.layerSettings[4].histogram[1][7], 11);

    state.clearLayerHistograms();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(state.layerSettings[i].histogram[1][7], 0) << i;
        EXPECT_EQ(state.layerSettings[i].cumulativeHistogram[2][9], 0.0) << i;
    }
    EXPECT_EQ(state.workSettings.histogram[0][3], 5) << "the working record's histogram is not a layer's";
}

TEST(toneMappingState, VignetteTablesCoverTheHalfDiagonal)
{
    // 600 x 800 has a half diagonal of 500 and needs 10 + 5000 entries; 1 x 1 gives 10 + 7.07, cut
    // to 17; an empty image still gets 10.
    struct {
        int width, height;
        int32_t size; ///< 10 + 10 x half the diagonal, truncated
    } cases[] = {{600, 800, 5010}, {1, 1, 17}, {0, 0, 10}, {4000, 3000, 25010}};
    toneMappingState state;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(state.makeVignetteTables(c.width, c.height));
        for (int i = 0; i < 11; ++i) {
            const tmSettings_t &s = state.record(i);
            ASSERT_EQ(s.vignetteTableSize, c.size);
            ASSERT_NE(s.vignetteTable, nullptr);
            EXPECT_TRUE(std::all_of(s.vignetteTable, s.vignetteTable + c.size, [](double v) { return v == 0.0; }));
        }
        state.record(3).vignetteTable[c.size - 1] = 1.0; // the next tables start clean again
    }
}

class toneMappingStateProject : public projectFixture
{
};

TEST_F(toneMappingStateProject, CleanupStartsTheToneMappingStateAfresh)
{
    processingProject *p = makeProject();
    ASSERT_TRUE(p->isValid());
    p->width = 64;
    p->height = 48;
    ASSERT_TRUE(p->makeProjectPyramids());
    // Half the diagonal of 64 x 48 is 40, so 410 entries show that making the pyramids also made
    // the vignette tables.
    EXPECT_EQ(p->tm.workSettings.vignetteTableSize, 10 + int32_t(10.0 * std::sqrt((64.0 * 64 + 48.0 * 48) / 4)));
    dirty(p->tm);
    p->cleanupProject();
    expectNewJob(p->tm);
    // reset() alone leaves these marks; the cleanup has to clear the layer histograms as well.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p->tm.layerSettings[i].histogram[1][7], 0) << i;
}
