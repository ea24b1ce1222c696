#pragma once

#include <cstdint>

struct runContext_t;
#include <vector>

// The edge-preserving smoothing of a Smart Merge mask: a separable bilateral filter with blend 1,
// the same bytes as bilateral16_thread, made faster for the mask by a single-precision pass whose
// rounding error is bounded per sample; a sample whose bound leaves its rounding in doubt is worked
// out again in double precision as bilateral16_thread does.

/// Weights of the mask smoothing, made once per mask.
struct maskSmoothing_t {
    int32_t radius = 0;                    ///< taps to each side
    std::vector<double> spatial;           ///< radius + 1 weights by distance
    std::vector<double> rangeByDifference; ///< 65,536 range weights by absolute sample difference
    std::vector<float> spatialSingle;      ///< the same in single precision
    std::vector<float> rangeSingle;
    bool single = false;        ///< every weight fits single precision with its relative error: the fast pass may run
    bool rangeFactored = false; ///< the range weights are the products of rangeFactors within a few roundings
    float rangeFactors[4][16] = {};  ///< range weight by index q: factor j at bits 4j..4j+3 of q
    double singleErrorPerMean = 0.0; ///< bound of the fast pass's error per mean absolute difference
};

/// The weights of a filter of radius taps to each side: spatialWeights by distance (radius + 1),
/// rangeWeights by trunc(d * d / 65535) of the sample difference d (65,536), as bilateral16_thread
/// takes them.
maskSmoothing_t makeMaskSmoothing(const double *spatialWeights, int32_t radius, const double *rangeWeights);

/// Filters the lines first..end-1 of a width x height plane into destination (not the source):
/// rows for direction 0, columns otherwise. Advances the run by 1 per line and stops between lines
/// when it is cancelled, as bilateral16_thread does.
void smoothMaskLines(const maskSmoothing_t &smoothing, int32_t direction, const uint16_t *source, uint16_t *destination,
                     int32_t width, int32_t height, int64_t first, int64_t end, const runContext_t *run = nullptr);
