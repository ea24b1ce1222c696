// Weight tables of the merge: the selectivity shapes, the per-photo limits, the Smart Merge
// triangles and the order of the photos.
#include "engine/hdr/weightTables.h"
#include "engine/image/hdrWeights.h"
#include "engine/image/imageInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct weightCase_t {
    int type;
    double minw, maxw;
    int index;
    double expected;
};

std::vector<double> table(int type, double minw, double maxw)
{
    std::vector<double> t(hdrTableSize, -7.0);
    makeWeightTable(t.data(), type, minw, maxw);
    return t;
}
} // namespace

TEST(weightTables, SelectivityShapesAtChosenIndices)
{
    const weightCase_t cases[] = {
        // None: all ones whatever the limits.
        {0, 0.0, 0.0, 0, 1.0},
        {0, 0.5, 0.25, 0, 1.0},
        {0, 0.5, 0.25, 65535, 1.0},
        // Cut off, no limits: 0 at 0, 1 from 4096 to 57344, 1/8192 at 65535.
        {1, 0.0, 0.0, 0, 0.0},
        {1, 0.0, 0.0, 2048, 0.5},
        {1, 0.0, 0.0, 4096, 1.0},
        {1, 0.0, 0.0, 57344, 1.0},
        {1, 0.0, 0.0, 65535, 1.0 / 8192},
        // Cut off with limits: dark entries below m are 0, bright ones below M are 0.01.
        {1, 0.5, 0.25, 1024, 0.0},
        {1, 0.5, 0.25, 3072, (0.75 - 0.5) / 0.5},
        {1, 0.5, 0.25, 65000, 0.01},
        // Balanced, no limits: the triangle, raised to 0.01 at its bright end.
        {2, 0.0, 0.0, 0, 0.0},
        {2, 0.0, 0.0, 16384, 0.5},
        {2, 0.0, 0.0, 32768, 1.0},
        {2, 0.0, 0.0, 49152, 0.5},
        {2, 0.0, 0.0, 65208, 328.0 / 32768},
        {2, 0.0, 0.0, 65209, 0.01},
        {2, 0.0, 0.0, 65535, 0.01},
        // Balanced with limits.
        {2, 0.5, 0.25, 8192, 0.0},
        {2, 0.5, 0.25, 24576, (0.75 - 0.5) / 0.5},
        {2, 0.5, 0.25, 57344, 0.01},
        // Get best exposed: normalised to entry 32767, dark side x 10/9, bright side x 10, capped at 1.
        {3, 0.0, 0.0, 0, 0.0},
        {3, 0.0, 0.0, 16384, std::min(0.5 / (32767.0 / 32768) * 1.1111111111111112, 1.0)},
        {3, 0.0, 0.0, 65535, std::min((1.0 / 32768) / (32767.0 / 32768) * 10, 1.0)},
        {3, 0.2, 0.0, 3276, 0.0},
    };
    for (const weightCase_t &c : cases) {
        const std::vector<double> t = table(c.type, c.minw, c.maxw);
        EXPECT_NEAR(t[size_t(c.index)], c.expected, 1e-12)
            << "type " << c.type << " m " << c.minw << " M " << c.maxw << " index " << c.index;
    }
}

TEST(weightTables, BalancedWithoutLimitsRaisesExactlyTheLast327Entries)
{
    const std::vector<double> t = table(2, 0.0, 0.0);
    int raised = 0;
    for (int i = 32768; i < hdrTableSize; ++i)
        if ((65536 - i) / 32768.0 < 0.01) {
            ++raised;
            EXPECT_EQ(t[size_t(i)], 0.01);
        }
    EXPECT_EQ(raised, 327);
    for (double v : t) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST(weightTables, UnknownTypeLeavesTheTableAlone)
{
    for (int type : {-1, 4, 99}) {
        const std::vector<double> t = table(type, 0.1, 0.1);
        EXPECT_EQ(t[0], -7.0);
        EXPECT_EQ(t[65535], -7.0);
    }
}

TEST(weightTables, PhotoLimitsGrowWithDistanceAndStopAtTheirCaps)
{
    const double ln2 = 0.6931471805599453;
    // Statistics of a bracket -2, 0, +2 EV.
    const double evlMin = -2 * ln2, evlMax = 2 * ln2, evlMean = 0.0;
    struct limitCase_t {
        double evl, minw, maxw;
    };
    const limitCase_t cases[] = {
        {(evlMax + evlMean) / 2, 0.0, 0.05 * 2},      // halfway to the brightest: no dark cut
        {(evlMax + evlMean) / 2 - 5 * ln2, 0.5, 0.0}, // 5 EV below it: the cap
        {(evlMax + evlMean) / 2 - 2 * ln2, 0.2, 0.0},
        {(evlMin + evlMean) / 2, 0.2, 0.0}, // halfway to the darkest: no bright cut
        {(evlMin + evlMean) / 2 + 10 * ln2, 0.0, 0.25},
    };
    for (const limitCase_t &c : cases) {
        double minw, maxw;
        trueHdrWeightLimits(c.evl, evlMin, evlMax, evlMean, &minw, &maxw);
        EXPECT_NEAR(minw, c.minw, 1e-12) << c.evl;
        EXPECT_NEAR(maxw, c.maxw, 1e-12) << c.evl;
    }
}

TEST(weightTables, SmartMergePeaksFollowTheEv)
{
    struct peakCase_t {
        double ev;
        int peak;
    };
    const peakCase_t cases[] = {{0.0, 1}, {-2.0, 65534}, {-1.0, 32768}};
    for (const peakCase_t &c : cases) {
        std::vector<double> t(hdrTableSize);
        makeSmartMergeWeightTable(t.data(), 0.0f, -2.0f, c.ev);
        int peak = 0;
        for (int i = 0; i < hdrTableSize; ++i)
            if (t[size_t(i)] > t[size_t(peak)])
                peak = i;
        // The table's largest value sits at the peak or just before it (the falling side starts there).
        EXPECT_NEAR(peak, c.peak, 1) << c.ev;
        for (double v : t) {
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 1.0);
        }
    }
}

TEST(weightTables, NonzeroRange)
{
    std::vector<double> t(hdrTableSize, 0.0);
    uint16_t first = 7, last = 7;
    weightIndexRange(t.data(), &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 65535);
    t[100] = 0.5;
    t[2000] = 0.1;
    weightIndexRange(t.data(), &first, &last);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 2000);
}

TEST(weightTables, EqualEvsSortInReverseListOrder)
{
    imageInfo_t a, b, c, unused;
    a.ev = 0;
    b.ev = 0;
    c.ev = -2;
    unused.ev = 5;
    a.used = b.used = c.used = true;
    const QList<imageInfo_t *> photos{&a, &unused, &b, &c};
    EXPECT_EQ(usedPhotosByEv(photos), (std::vector<int>{2, 0, 3}));
}
