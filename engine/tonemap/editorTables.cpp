/*
 * Turns histograms into column heights for the curve and levels editors, and supplies an axis
 * margin, a hue and preset curve knots. Both histogram routes share the same spreading and 1-3-1
 * smoothing; the bars are then scaled to a height, while the levels columns keep their raw size
 * and interpolate when columns outnumber bins. No function keeps mutable state, so calls may come
 * in any order, and output arrays belong to the caller.
 */
#include "engine/tonemap/editorTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

int curveAxisMargin(int width)
{
    // Width 400 gives 2 * 10 + 1 = 21, leaving 379; width 401 gives 20, leaving 381.
    return 2 * (width / 40) + (width % 2 == 0 ? 1 : 0);
}

namespace
{

/// Splits every bin between the two columns its scaled position falls between.
template <typename bin_t> std::vector<double> spreadBins(const bin_t *counts, int bins, int columns)
{
    std::vector<double> spread(size_t(columns) + 1, 0.0);
    for (int i = 0; i < bins; ++i) {
        const double p = double(i) / bins * columns;
        const int c = int(p);
        const double f = p - std::floor(p);
        const double v = double(counts[i]);
        // With 256 bins over 100 columns, bin 5 lands at 1.953: column 1 gets 4.7% of its count
        // and column 2 the rest. Both indices clamp to the last column, so no count is lost at the
        // right edge.
        spread[std::min(c, columns - 1)] += (1 - f) * v;
        spread[std::min(c + 1, columns - 1)] += f * v;
    }
    return spread;
}

/// Integer 1-3-1 smoothing of column j over the neighbours that exist.
int smooth131(const std::vector<double> &t, int j, int columns)
{
    int s = j >= 1 ? int(t[j - 1]) : 0;
    int used = 3 + (j >= 1 ? 1 : 0);
    // The sum is cut to an integer after each addition, so the order matters: 1.6, 2.5, 3.9 run 1,
    // 8, 11, and 11 / 5 gives 2. The divisor falls to 4 at an edge and 3 for a lone column.
    s = int(3 * t[j] + s);
    if (j + 1 < columns) {
        s = int(s + t[j + 1]);
        ++used;
    }
    return s / used;
}

template <typename bin_t> void columnsOf(const bin_t *counts, int bins, int columns, double *out)
{
    if (!out || columns < 1)
        return;
    std::fill(out, out + columns, 0.0);
    if (!counts || bins < 1)
        return;
    if (columns > bins) {
        for (int j = 0; j < columns; ++j) {
            const double f = columns > 1 ? double(j) / (columns - 1) : 0.0;
            const int k = int(f * (bins - 1));
            const double t = f * (bins - 1) - k;
            // The last column lands exactly on the last bin, where counts[k + 1] would read past
            // the end.
            out[j] = k + 1 < bins ? double(counts[k]) * (1 - t) + double(counts[k + 1]) * t : double(counts[k]);
        }
        return;
    }
    const std::vector<double> spread = spreadBins(counts, bins, columns);
    for (int j = 0; j < columns; ++j)
        out[j] = smooth131(spread, j, columns);
}

} // namespace

void spreadHistogramBars(const uint32_t *counts, int bins, int columns, int height, int *bars)
{
    if (!bars || columns < 1)
        return;
    std::fill(bars, bars + columns + 1, 0);
    if (!counts || bins < 1)
        return;
    const std::vector<double> spread = spreadBins(counts, bins, columns);
    int tallest = 0;
    for (int j = 0; j < columns; ++j) {
        bars[j] = smooth131(spread, j, columns);
        tallest = std::max(tallest, bars[j]);
    }
    // An all-zero histogram skips the division and keeps its zero bars.
    if (tallest > 0)
        for (int j = 0; j < columns; ++j)
            bars[j] = int(double(bars[j]) / tallest * height);
}

void levelsHistogramColumns(const uint32_t *counts, int bins, int columns, double *out)
{
    columnsOf(counts, bins, columns, out);
}

void levelsHistogramColumns(const double *counts, int bins, int columns, double *out)
{
    columnsOf(counts, bins, columns, out);
}

double hueDegrees(double r, double g, double b)
{
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double delta = hi - lo;
    if (std::fabs(delta) < 1e-5 || hi == 0)
        return 0;
    double h;
    if (r == lo)
        h = (3 - (g - b) / delta) * 60;
    else if (g != lo)
        h = (1 - (r - g) / delta) * 60;
    else
        h = (5 - (b - r) / delta) * 60;
    // Pure red takes the last branch as (5 + 1) * 60 = 360, which wraps to 0.
    if (h >= 360)
        h = std::fmod(h, 360.0);
    return h;
}

curveKnots_t toneCurvePresetKnots(int i)
{
    static const double inner[toneCurvePresetCount][3][2] = {
        {{0.201, 0.103}, {0.853, 0.946}, {-1, -1}},       {{0.152, 0.109}, {0.886, 0.929}, {-1, -1}},
        {{0.098, 0.158}, {0.94, 0.902}, {-1, -1}},        {{0.098, 0.125}, {0.929, 0.908}, {-1, -1}},
        {{0.141, 0.043}, {0.293, 0.174}, {0.505, 0.457}}, {{0.141, 0.082}, {0.288, 0.228}, {0.511, 0.495}},
        {{0.071, 0.125}, {0.239, 0.31}, {0.478, 0.505}},  {{0.071, 0.141}, {0.25, 0.348}, {0.505, 0.543}},
        {{0.505, 0.56}, {0.679, 0.81}, {0.815, 0.94}},    {{0.467, 0.484}, {0.755, 0.821}, {0.88, 0.935}},
        {{0.478, 0.446}, {0.783, 0.707}, {0.94, 0.902}},  {{0.538, 0.495}, {0.848, 0.728}, {0.951, 0.88}},
    };
    curveKnots_t knots;
    if (i < 0 || i >= toneCurvePresetCount)
        return knots;
    knots.append(QPointF(0, 0));
    for (const auto &knot : inner[i])
        if (knot[0] >= 0)
            knots.append(QPointF(knot[0], knot[1]));
    knots.append(QPointF(1, 1));
    return knots;
}
