#include "engine/image/loaderWaves.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The waves an add of photos runs in: each wave takes what the limit allows of what is pending.
std::vector<int> waves(int photos, int threads, int64_t width, int64_t height)
{
    std::vector<int> sizes;
    for (int pending = photos; pending > 0;) {
        const int n = loaderWaveSize(pending, threads, width, height);
        if (n < 1)
            break;
        sizes.push_back(n);
        pending -= n;
    }
    return sizes;
}

} // namespace

TEST(loaderWaves, wavesForPhotoCountsAndSizes)
{
    const struct {
        int photos, threads;
        int64_t width, height;
        std::vector<int> waves;
        int threadsEachFirstWave;
    } rows[] = {
        {7, 16, 6000, 4000, {7}, 2},           // 24 MP
        {30, 16, 8660, 5774, {8, 8, 8, 6}, 2}, // 50 MP: half the threads
        {3, 1, 6000, 4000, {1, 1, 1}, 1},      // one thread
        {3, 1, 8660, 5774, {1, 1, 1}, 1},      // half of 1 is still 1
        {5, 4, 8000, 5000, {4, 1}, 1},         // exactly 40 MP counts as small
        {5, 4, 8000, 5125, {2, 2, 1}, 2},      // 41 MP (40.008 MP still truncates to 40)
        {450, 64, 1000, 1000, {64, 64, 64, 64, 64, 64, 64, 2}, 1},
        {1, 16, 100000, 100000, {1}, 16}, // 10,000 MP, nothing overflows
        {0, 16, 6000, 4000, {}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.photos << " photos of " << row.width << "x" << row.height
                                        << ", T=" << row.threads);
        EXPECT_EQ(waves(row.photos, row.threads, row.width, row.height), row.waves);
        if (!row.waves.empty()) {
            EXPECT_EQ(loaderThreadsEach(row.threads, row.waves[0]), row.threadsEachFirstWave);
        }
    }
    // The per-wave ceiling, whatever the thread count.
    EXPECT_EQ(loaderWaveSize(1000, 500, 100, 100), maxLoadersPerWave);
    EXPECT_EQ(loaderWaveSize(10, 0, 100, 100), 1);
    EXPECT_EQ(loaderWaveSize(10, 4, 0, 0), 4);
    EXPECT_EQ(loaderThreadsEach(16, 7), 2);
    EXPECT_EQ(loaderThreadsEach(4, 0), 4);
}
