#pragma once

#include <cstdint>

/// Gain tables that bring the histogram of one photo to that of a reference photo, per channel
/// R, G, B and gray, over 4,096 bins of 16 levels: a 16-bit value v of channel k becomes
/// v * num[k][v >> 4] / den[k][v >> 4]. The darker photo is raised: when the reference is
/// brighter (refExposure > photoExposure) num holds the gains and den is 1, else the reverse.
/// The inputs are interleaved 16-bit RGB buffers of pixelCount pixels each. False (logged) when
/// the work tables cannot be allocated or an input is missing; the outputs are then untouched.
bool histogramMatchTables(const uint16_t *reference, const uint16_t *photo, int64_t pixelCount, double refExposure,
                          double photoExposure, double *den[4], double *num[4], bool *refDarker);
