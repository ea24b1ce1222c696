/*
 * Turns a short list of knees into a table of n signed amounts, with a Gaussian bell around each
 * knee and a weighted mix between neighbours. The sampler relies on the validation it runs first,
 * which bounds its fixed-size arrays, keeps knee centres inside the table and bell widths above
 * zero. Hue modes treat the table as a ring; brightness mode lets the outer bells run out towards
 * both ends. A last pass drops tiny amounts, clamps and applies the sign.
 */
#include "engine/tonemap/selectiveCurveModel.h"

#include <algorithm>
#include <cmath>

namespace
{

bool inRange(double v, double low, double high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

} // namespace

bool isValidKneePointList(const selKneePointList_t &knees, int mode)
{
    if (mode < 0 || mode > 2)
        return false;
    if (knees.size() > maxSelectiveKnees)
        return false;
    for (int i = 0; i < knees.size(); ++i) {
        if (!inRange(knees[i].position, 0.0, 1.0) || !inRange(knees[i].value, 0.0, 1.0))
            return false;
        // Equal positions pass, so two knees may share a centre; the blend between them then
        // covers no samples.
        if (i > 0 && knees[i].position < knees[i - 1].position)
            return false;
    }
    const double sigmaLow = mode == selectiveModeBrightness ? 1.0 : 0.1;
    const double sigmaHigh = mode == selectiveModeBrightness ? 4.0 : 2.0;
    for (const selKneePoints_t &knee : knees)
        if (!inRange(knee.sigma, sigmaLow, sigmaHigh))
            return false;
    return true;
}

void evaluateSelectiveCurve(int mode, double *out, int n, const selKneePointList_t &knees, bool invert)
{
    if (!out || n < 1)
        return;
    std::fill(out, out + n, 0.0);
    if (n == 1 || !isValidKneePointList(knees, mode) || knees.isEmpty())
        return;

    const int k = knees.size();
    double amplitude[maxSelectiveKnees], spread[maxSelectiveKnees];
    int centre[maxSelectiveKnees];
    for (int i = 0; i < k; ++i) {
        // Value 0.5 is neutral: 0.75 gives -0.5 and 0.25 gives +0.5.
        amplitude[i] = (knees[i].value - 0.5) * -2.0;
        centre[i] = int(double(n - 1) * knees[i].position);
        spread[i] = (knees[i].sigma + 0.2) * double(n) * 0.04;
    }

    // Blend knee i into its successor j over the samples between their centres; the wrapped pair
    // (j = 0) continues past the end of the axis and writes modulo n.
    auto blend = [&](int i, int j) {
        const bool wrapped = j == 0;
        const int end = wrapped ? centre[0] + n : centre[j];
        const double right = wrapped ? knees[0].position + 1.0 : knees[j].position;
        const double gap = right - knees[i].position;
        const bool bells = gap >= 0.05 * (knees[j].sigma + knees[i].sigma);
        for (int s = centre[i]; s < end; ++s) {
            const double gi = std::exp(double(s - centre[i]) * double(s - centre[i]) / (spread[i] * -2.0 * spread[i]));
            const double gj = std::exp(double(s - end) * double(s - end) / (spread[j] * -2.0 * spread[j]));
            // t falls from 1 at knee i towards 0 at knee j. Centres are truncated to whole
            // samples, so the first one can lie just before its knee and push t above 1, hence the
            // cap.
            double t = gap > 0.001 ? (right - double(s) / double(n - 1)) / gap : 1.0;
            t = std::min(t, 1.0);
            // Knees closer than their widths allow are joined by a straight line between their amplitudes.
            out[s % n] = bells ? (1.0 - t) * (gj * amplitude[j]) + t * (gi * amplitude[i])
                               : amplitude[j] * (1.0 - t) + amplitude[i] * t;
        }
    };

    if (mode == selectiveModeBrightness) {
        for (int s = 0; s < centre[0]; ++s)
            out[s] =
                std::exp(double(s - centre[0]) * double(s - centre[0]) / (spread[0] * -2.0 * spread[0])) * amplitude[0];
        for (int i = 0; i + 1 < k; ++i)
            blend(i, i + 1);
        const int last = k - 1;
        // blend() stops one sample short of its right knee, so the last knee's own sample is
        // written here.
        for (int s = centre[last]; s < n; ++s)
            out[s] =
                std::exp(-double(s - centre[last]) * double(s - centre[last]) / (2.0 * spread[last] * spread[last])) *
                amplitude[last];
    } else {
        // A single knee is its own successor: (0 + 1) % 1 is 0, so the wrapped pair covers the
        // whole ring.
        for (int i = 0; i < k; ++i)
            blend(i, (i + 1) % k);
    }

    for (int s = 0; s < n; ++s) {
        double v = out[s];
        // The negated test also turns NaN into 0.
        if (!(std::fabs(v) >= 0.01))
            v = 0.0;
        else if (v > 1.0)
            v = 1.0;
        else if (v < -1.0)
            v = -1.0;
        out[s] = invert ? -v : v;
    }
}

void evaluateSaturationTable(int mode, double *table, const selKneePointList_t &knees)
{
    evaluateSelectiveCurve(mode, table, saturationTableSize, knees, true);
}
