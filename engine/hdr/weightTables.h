#pragma once

#include <QList>

#include <cstdint>
#include <vector>

struct imageInfo_t;

// Per-photo weight tables of the merge, indexed by a 16-bit sample value (65,536 doubles each).

/// Fills the table for a True HDR selectivity type (0 None, 1 Cut off over and under exposures,
/// 2 Balanced, 3 Get best exposed) with the minimum weight minw (dark side) and maximum weight maxw
/// (bright side), both fractions 0..1. Any other type leaves the table untouched.
void makeWeightTable(double *table, int type, double minw, double maxw);

/// The project's reference table of the pair deviation: Balanced with both limits 0.
void makeReferenceWeightTable(double *table);

/// Minimum and maximum weight of a True HDR photo from its evl and the project's evl statistics
/// (natural-log exposures): minw 0..0.5 grows as the photo is darker, maxw 0..0.25 as it is brighter.
void trueHdrWeightLimits(double evl, double evlMin, double evlMax, double evlMean, double *minw, double *maxw);

/// Smart Merge triangle: peaks near 0 for the brightest photo (evTop, the largest EV), near 65535 for
/// the darkest (evBottom); values 0..1. EVs base 2.
void makeSmartMergeWeightTable(double *table, float evTop, float evBottom, double ev);

/// First and last index whose weight is above 0 (0 and 65535 when none is).
void weightIndexRange(const double *table, uint16_t *first, uint16_t *last);

/// List indices of the used photos, sorted by EV (as single precision) largest first; photos of
/// equal EV end up in the reverse of their list order.
std::vector<int> usedPhotosByEv(const QList<imageInfo_t *> &photos);
