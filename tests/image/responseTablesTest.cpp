#include "engine/image/responseTables.h"
#include "engine/image/hdrWeights.h"
#include "tests/image/projectTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

/// The line of /proc/self/maps whose range holds p; empty when no mapping does. The tables' block is
/// mapped memory, which the sanitizer does not follow, so a block left mapped shows here.
std::string mappingAt(const void *p)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const unsigned long address = reinterpret_cast<unsigned long>(p);
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && address >= start && address < end)
            return line;
    }
    return {};
}

void expectNoTables(const responseTables &t)
{
    for (double *curve : t.responseCurve)
        EXPECT_EQ(curve, nullptr);
    EXPECT_EQ(t.defaultResponseCurve, nullptr);
    EXPECT_EQ(t.hdrWeightTable, nullptr);
    EXPECT_EQ(t.highWeightTable, nullptr);
    EXPECT_EQ(t.lowWeightTable, nullptr);
}

/// The project components with a weight maker of the test's own; restored afterwards.
class weightMaker_t
{
  public:
    weightMaker_t() : saved(projectComponents())
    {
        projectComponents().makeHdrWeightTable = [this](double *table) {
            ++calls;
            for (int i = 0; i < hdrTableSize; ++i)
                table[i] = 0.25 + i / 131072.0;
        };
    }
    ~weightMaker_t() { projectComponents() = saved; }
    std::atomic<int> calls{0};

  private:
    projectComponents_t saved;
};

} // namespace

TEST(responseTables, StartsEmptyAndUnallocated)
{
    const responseTables t;
    expectNoTables(t);
    EXPECT_FALSE(t.hdrTablesFilled || t.responseCurveDone || t.responseCurveRecovered);
    // Filling nothing is harmless.
    t.fillHdrTables();
    EXPECT_FALSE(t.hdrTablesFilled);
}

TEST(responseTables, OneBlockHoldsTheSevenTablesInTurn)
{
    responseTables t;
    ASSERT_TRUE(t.allocate());
    const double *start = t.responseCurve[0];
    const double *tables[] = {t.responseCurve[0], t.responseCurve[1], t.responseCurve[2], t.defaultResponseCurve,
                              t.hdrWeightTable,   t.highWeightTable,  t.lowWeightTable};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(tables[k], start + size_t(k) * hdrTableSize) << k;
        // Fresh memory reads as zeros up to the block's last entry.
        EXPECT_EQ(tables[k][0], 0.0) << k;
        EXPECT_EQ(tables[k][hdrTableSize - 1], 0.0) << k;
    }
}

// Another allocate(), reset() and the destructor each give the block back; the whole block is mapped.
TEST(responseTables, TheBlockIsMappedWhileHeldAndGivenBack)
{
    const double *first = nullptr, *second = nullptr, *last = nullptr;
    {
        responseTables t;
        ASSERT_TRUE(t.allocate());
        first = t.responseCurve[0];
        EXPECT_FALSE(mappingAt(first).empty());
        EXPECT_FALSE(mappingAt(t.lowWeightTable + hdrTableSize - 1).empty());
        ASSERT_TRUE(t.allocate());
        second = t.responseCurve[0];
        EXPECT_FALSE(mappingAt(second).empty());
        // The kernel may place the new block where the old one was.
        if (second != first)
            EXPECT_EQ(mappingAt(first), "") << "the first block stayed mapped";
        t.reset();
        EXPECT_EQ(mappingAt(second), "") << "reset kept the block";
        t.reset();
        ASSERT_TRUE(t.allocate());
        last = t.responseCurve[0];
    }
    EXPECT_EQ(mappingAt(last), "") << "the destructor kept the block";
}

TEST(responseTables, ResetFreesTheTablesAndClearsTheFlags)
{
    weightMaker_t maker;
    responseTables t;
    ASSERT_TRUE(t.allocate());
    t.fillHdrTables();
    t.responseCurveDone = true;
    t.responseCurveRecovered = true;
    ASSERT_TRUE(t.hdrTablesFilled);
    t.reset();
    expectNoTables(t);
    EXPECT_FALSE(t.hdrTablesFilled);
    EXPECT_FALSE(t.responseCurveDone);
    EXPECT_FALSE(t.responseCurveRecovered);
}

// The default curve is the polynomial of its six coefficients in x = i / 65535; the end weights are
// Gaussians exp(-(x - end)^2 / 0.003) around 0.99 (full weight above) and 0.01 (full weight below);
// the merge weights are the installed maker's.
TEST(responseTables, FilledTablesMatchTheirTextbookFormulas)
{
    weightMaker_t maker;
    responseTables t;
    ASSERT_TRUE(t.allocate());
    t.fillHdrTables();
    ASSERT_TRUE(t.hdrTablesFilled);
    const double c[6] = {0.011572206254299083, 0.2524769884516882,   0.8850015088202797,
                         0.07465203573338197,  -0.19796856978236432, 1.084440338878309};
    for (int i = 0; i < 65536; ++i) {
        const double x = i / 65535.0;
        double curve = 0.0;
        for (int k = 0; k < 6; ++k)
            curve += c[k] * std::pow(x, k);
        const double high = x > 0.99 ? 1.0 : std::exp(-(x - 0.99) * (x - 0.99) / 0.003);
        const double low = x < 0.01 ? 1.0 : std::exp(-(x - 0.01) * (x - 0.01) / 0.003);
        ASSERT_NEAR(t.defaultResponseCurve[i], curve, 1e-12) << i;
        ASSERT_NEAR(t.highWeightTable[i], high, 1e-9 * high + 1e-300) << i;
        ASSERT_NEAR(t.lowWeightTable[i], low, 1e-9 * low) << i;
        ASSERT_EQ(t.hdrWeightTable[i], 0.25 + i / 131072.0) << i;
    }
    // The channel curves are the merge's to fill: untouched.
    for (double *curve : t.responseCurve)
        for (int i : {0, 1000, 65535})
            EXPECT_EQ(curve[i], 0.0);

    responsePolynomial_t poly{};
    t.makeDefaultResponseCurve(&poly);
    ASSERT_EQ(poly.count, 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(poly.coefficients[k], c[k]) << k;
}

TEST(responseTables, FilledOnceForEachBlockFromManyThreads)
{
    weightMaker_t maker;
    responseTables t;
    ASSERT_TRUE(t.allocate());
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&t] { t.fillHdrTables(); });
    for (std::thread &thread : threads)
        thread.join();
    t.fillHdrTables();
    EXPECT_EQ(maker.calls, 1);
    // A new block is filled again at its first use.
    ASSERT_TRUE(t.allocate());
    EXPECT_FALSE(t.hdrTablesFilled);
    EXPECT_EQ(t.hdrWeightTable[7], 0.0);
    t.fillHdrTables();
    EXPECT_EQ(maker.calls, 2);
    EXPECT_EQ(t.hdrWeightTable[7], 0.25 + 7 / 131072.0);
}

using responseTablesProject = projectFixture;

TEST_F(responseTablesProject, CleanupFreesTheTablesAndForgetsTheCurve)
{
    processingProject *p = makeProject();
    p->width = 64;
    p->height = 48;
    ASSERT_TRUE(p->makeProjectPyramids());
    ASSERT_NE(p->curves.defaultResponseCurve, nullptr);
    p->curves.fillHdrTables();
    p->curves.responseCurveDone = true;
    p->curves.responseCurveRecovered = true;
    p->cleanupProject();
    EXPECT_EQ(p->curves.responseCurve[0], nullptr);
    EXPECT_EQ(p->curves.lowWeightTable, nullptr);
    EXPECT_FALSE(p->curves.hdrTablesFilled);
    EXPECT_FALSE(p->curves.responseCurveDone);
    EXPECT_FALSE(p->curves.responseCurveRecovered);
}
