/*
 * Fills the lookup tables of a tone mapping record for tests and supplies repeatable random
 * numbers. makeReady computes into buffers the record already points to; ownTables_t provides such
 * buffers from its own vectors, attaches them and then calls makeReady. The record holds bare
 * pointers into those vectors, so the ownTables_t must stay alive, and its vectors unresized,
 * while the record is in use.
 */
#pragma once

#include "engine/image/processingProject.h"
#include "engine/tonemap/curveModel.h"
#include "engine/tonemap/toneMappingTables.h"

#include <cmath>
#include <cstdint>
#include <vector>

/// Builds every table of a record whose buffers the project allocated, for an image of
/// width x height, and marks it ready.
inline void makeReady(tmSettings_t *s, int width, int height)
{
    for (int c = 0; c < 4; ++c)
        curveToLut16(s->curveTable[c], s->curve[c].points, s->curve[c].type);
    for (int c = 0; c < 3; ++c)
        generateTmLUTs(s, c, 3);
    generateTMtable(s, 3);
    generateMaskOpWeights(s);
    makeColorMatrix(s);
    for (double &f : s->whiteBalanceFactor)
        f = 1.0;
    // A record without a vignette buffer skips this table; with one, vignetteTableSize must
    // already be set.
    if (s->vignetteTable)
        makeVignetteTable(s, width, height, s->vignetteTableSize);
    s->ready = true;
}

/// Standalone tables for band tests without a project.
struct ownTables_t {
    std::vector<uint16_t> curves[4];
    std::vector<double> output[3];
    std::vector<float> maskOp;
    std::vector<double> maskOpWeights, hue, brightness, vignette;
    std::vector<int32_t> hist[4];
    std::vector<double> cumulative[4];

    void attach(tmSettings_t *s, int width, int height)
    {
        for (int c = 0; c < 4; ++c) {
            curves[c].assign(65536, 0);
            s->curveTable[c] = curves[c].data();
            hist[c].assign(4096, 0);
            s->histogram[c] = hist[c].data();
            cumulative[c].assign(4096, 0.0);
            s->cumulativeHistogram[c] = cumulative[c].data();
        }
        for (int c = 0; c < 3; ++c) {
            output[c].assign(65536, 0.0);
            s->outputTable[c] = output[c].data();
        }
        maskOp.assign(2048 * 2048, 0.0f);
        s->maskOpTable = maskOp.data();
        maskOpWeights.assign(2048, 0.0);
        s->maskOpWeights = maskOpWeights.data();
        hue.assign(65536, 0.0);
        brightness.assign(65536, 0.0);
        s->hueSelectiveTable = hue.data();
        s->brightnessSelectiveTable = brightness.data();
        // The extra entry is counted in vignetteTableSize too.
        vignette.assign(size_t(vignetteTableEntries(width, height)) + 1, 0.0);
        s->vignetteTable = vignette.data();
        s->vignetteTableSize = int(vignette.size());
        // Comes last because it writes through the pointers set above.
        makeReady(s, width, height);
    }
};

/// Deterministic pseudo-random numbers in 0..1.
struct lcg_t {
    uint64_t state;
    explicit lcg_t(uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double next()
    {
        // Unsigned overflow wraps modulo 2^64, which the generator relies on.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits over 2^53 fit a double exactly and stay below 1, so scaling by 65535 and
        // truncating gives at most 65534.
        return double(state >> 11) / 9007199254740992.0;
    }
};
