/*
 * Keeps the HDR merge's lookup tables in a single large-page allocation and fills the shared ones
 * lazily. allocate() carves the block into tables and marks them unfilled; the first
 * fillHdrTables() afterwards computes the default curve and the weights under the mutex. release()
 * frees the block through responseCurve[0], so that pointer must keep marking the block's start.
 */
#include "engine/image/responseTables.h"

#include "engine/image/hdrWeights.h"
#include "engine/image/processingProject.h"
#include "engine/platform/largePages.h"

#include <QMutexLocker>

#include <array>
#include <cstddef>

namespace
{

constexpr size_t tableCount = 7;
constexpr size_t blockBytes = tableCount * size_t(hdrTableSize) * sizeof(double);

/// The tables in the order they lie in their shared block.
std::array<double **, tableCount> tablesOf(responseTables &t)
{
    // allocate() hands out addresses in this order, so responseCurve[0] must stay first: release()
    // frees the block through it.
    return {&t.responseCurve[0], &t.responseCurve[1], &t.responseCurve[2], &t.defaultResponseCurve,
            &t.hdrWeightTable,   &t.highWeightTable,  &t.lowWeightTable};
}

} // namespace

responseTables::~responseTables()
{
    release();
}

void responseTables::release()
{
    releaseLargePageMemory(responseCurve[0], blockBytes);
    for (double **table : tablesOf(*this))
        *table = nullptr;
}

bool responseTables::allocate()
{
    // The block is filled at its first use, so it is fresh mapped memory that nothing touches
    // before then: no clearing, and large pages for the fill.
    release();
    void *block = largePageMemory(blockBytes);
    if (!block)
        return false;
    double *next = static_cast<double *>(block);
    for (double **table : tablesOf(*this)) {
        *table = next;
        next += hdrTableSize;
    }
    QMutexLocker lock(&hdrTablesMutex);
    // Cleared so that the next fillHdrTables() computes the new block's contents.
    hdrTablesFilled = false;
    return true;
}

void responseTables::reset()
{
    release();
    {
        QMutexLocker lock(&hdrTablesMutex);
        hdrTablesFilled = false;
    }
    responseCurveDone = false;
    responseCurveRecovered = false;
}

double responseTables::makeDefaultResponseCurve(responsePolynomial_t *out)
{
    // With out given, the table itself stays untouched.
    if (out) {
        for (int k = 0; k < 6; ++k)
            out->coefficients[k] = defaultResponseCoefficients[k];
        out->count = 6;
        return 0.0;
    }
    if (defaultResponseCurve)
        fillDefaultResponseCurve(defaultResponseCurve);
    return 0.0;
}

void responseTables::fillHdrTables() const
{
    QMutexLocker lock(&hdrTablesMutex);
    // Tested under the lock, so a second thread waits for a fill in progress and then finds it
    // done. Without a block nothing is marked filled, and a call after allocate() still does the
    // work.
    if (hdrTablesFilled || !defaultResponseCurve)
        return;
    fillDefaultResponseCurve(defaultResponseCurve);
    if (projectComponents().makeHdrWeightTable)
        projectComponents().makeHdrWeightTable(hdrWeightTable);
    makeGaussianWeightTable(highWeightTable, 0);
    makeGaussianWeightTable(lowWeightTable, 1);
    hdrTablesFilled = true;
}
