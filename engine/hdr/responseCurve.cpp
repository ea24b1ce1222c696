/*
 * Fits a six-coefficient polynomial that maps sample values to exposure-independent light, writes
 * it into lookup tables, and measures how well photos of different exposure agree under it. The
 * search tries a grid of polynomials around the default one and keeps the one under which the
 * photos' square-rooted values differ least. Its coefficients have the form that
 * writeResponseCurve and measureExposureFixes take, and pairDeviation reads per-channel tables of
 * the kind written here. Comparisons are made on square roots of light divided by an exposure
 * factor, so curve values must not be negative.
 */
#include "engine/hdr/responseCurve.h"

#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/image/hdrWeights.h"
#include "engine/image/parallelPixels.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Sums the terms in ascending order, c[0] being the constant. With c = {0, 1, 1, 0, 0, 0} and x =
// 0.5 the result is 0.5 + 0.25 = 0.75.
double responsePolynomialValue(const double *c, double x)
{
    double value = 0.0, power = 1.0;
    for (int k = 0; k < 6; ++k) {
        value += c[k] * power;
        power *= x;
    }
    return value;
}

void writeResponseCurve(const double *coefficients, double *const tables[3])
{
    for (int i = 0; i < hdrTableSize; ++i) {
        double v = responsePolynomialValue(coefficients, i * 1.5259021896696422e-05);
        // Zero, negative and NaN values become 0.001, so every entry is positive and can be
        // divided by or square-rooted.
        tables[0][i] = v > 0.0 ? v : 0.001;
    }
    std::copy(tables[0], tables[0] + hdrTableSize, tables[1]);
    std::copy(tables[0], tables[0] + hdrTableSize, tables[2]);
}

// The factor is exactly 1/65536, so entry 32768 is 0.5 and entry 65535 stays just below 1. Unlike
// the fitted curve, entry 0 is 0.
void writeIdentityResponseCurve(double *const tables[3])
{
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < hdrTableSize; ++i)
            tables[c][i] = i * 1.52587890625e-05;
}

uint32_t luminance16(const uint16_t *rgb)
{
    // The fused steps round once each, so regrouping them could change the truncated result near
    // an integer. For 100, 200, 50 the sum is 156.84, giving 156.
    const double l = std::fma(0.082, double(rgb[2]), std::fma(0.6094, double(rgb[1]), 0.3086 * double(rgb[0])));
    return uint32_t(l);
}

bool searchResponsePolynomial(const uint8_t *samples, int photoCount, int rows, const double *exposure,
                              const bool *included, const roadCancelToken *cancel, double coefficients[6], int steps[6])
{
    const double *standard = defaultResponseCoefficients;
    static const double stepSize[4] = {0.025247698845168823, 0.17700030176405596, 0.014930407146676395,
                                       -0.028281224254623472};
    double errorWeight[256], meanWeight[256];
    for (int v = 0; v < 256; ++v) {
        // Distance from the middle, near 0.5 at 128 and 1 at both ends. The error weight is thus
        // about 0.9 in the middle and 0 at 0 and 255, where clipped samples say nothing about the
        // curve.
        const double u = (v > 128 ? v : 255 - v) / 255.0;
        const double a = 1.0 - std::pow(u, 10.0);
        errorWeight[v] = a < 0.1 ? 0.0 : a - 0.1;
        // Rises from 3 at the ends to a plateau of 150 for values 49 to 206. It is never 0, so the
        // weighted mean always has a divisor.
        meanWeight[v] = std::min(3.0 * (v < 128 ? v + 1 : 256 - v), 150.0);
    }
    // Set before the search, so a false result leaves the default curve with zero steps.
    std::copy(standard, standard + 6, coefficients);
    std::fill(steps, steps + 6, 0);

    // Every candidate is scored on its own, so the candidates are shared among the worker threads;
    // the choice then walks them in the search order, the earliest of the lowest error winning as
    // before. A candidate's score is the smallest error of its included photos (NaN ones passed
    // over), which picks the same candidate as comparing photo by photo.
    const int n = photoCount;
    const size_t count = size_t(n);
    constexpr int side = 10, candidates = side * side * side * side;
    // Reads a candidate number as four decimal digits, the first for coefficient 1, each shifted
    // to -5..4. 5647 means steps 0, 1, -1 and 2; 5555 is the default curve.
    const auto stepOf = [](int candidate, int digit) {
        for (int d = 3; d > digit; --d)
            candidate /= side;
        return candidate % side - side / 2;
    };
    std::vector<double> score(size_t(candidates), 0.0);
    std::vector<char> scored(size_t(candidates), 0);
    const int threads = std::max(1, workerThreadCount());
    struct scratch_t {
        std::vector<double> root, err, sumA, r;
    };
    // One set of buffers per worker, so the bands write to no common memory except their own
    // candidates' scores.
    std::vector<scratch_t> scratch(static_cast<size_t>(threads));
    parallelWorkerChunks(candidates, threads, side * side, [&](int worker, int64_t first, int64_t end) {
        scratch_t &own = scratch[size_t(worker)];
        own.root.resize(count * 256);
        own.err.resize(count);
        own.sumA.resize(count);
        own.r.resize(count);
        double *root = own.root.data(), *err = own.err.data(), *sumA = own.sumA.data(), *r = own.r.data();
        double c[6];
        // The first and last coefficients keep their defaults; only the middle four are searched.
        c[0] = standard[0];
        c[5] = standard[5];
        for (int64_t candidate = first; candidate < end; ++candidate) {
            // Candidates passed over stay unscored. After a cancel the result may rest on part of
            // the grid, so the caller must look at the token itself.
            if (cancel && cancel->cancelled())
                continue;
            for (int k = 1; k <= 4; ++k)
                c[k] = standard[k] + stepOf(int(candidate), k - 1) * stepSize[k - 1];
            double curve[256];
            bool monotone = true;
            // A usable curve is never negative and never falls. This also keeps the square roots
            // below defined, and a NaN fails the test.
            for (int v = 0; v < 256 && monotone; ++v) {
                curve[v] = responsePolynomialValue(c, v / 256.0);
                monotone = curve[v] >= 0.0 && (v == 0 || curve[v] >= curve[v - 1]);
            }
            if (!monotone)
                continue;
            // Tabulates the root for each photo and 8-bit value, so the loop over the samples
            // needs no square roots.
            for (int j = 0; j < n; ++j)
                for (int v = 0; v < 256; ++v)
                    root[size_t(j) * 256 + size_t(v)] = std::sqrt(curve[v] / exposure[j]);
            std::fill(err, err + count, 0.0);
            std::fill(sumA, sumA + count, 0.0);
            // Each row holds one sample per photo. Floating-point sums depend on their order in
            // the last bits, so reversing this loop could change which of two close candidates
            // wins.
            for (int s = rows - 1; s >= 0; --s) {
                const uint8_t *row = samples + size_t(s) * size_t(n);
                double weighted = 0.0, weights = 0.0;
                for (int j = 0; j < n; ++j) {
                    r[size_t(j)] = root[size_t(j) * 256 + row[j]];
                    weighted += r[size_t(j)] * meanWeight[row[j]];
                    weights += meanWeight[row[j]];
                }
                const double mean = weighted / weights;
                for (int j = 0; j < n; ++j) {
                    // Error relative to the row's mean: roots 0.5 and 0.7 with equal mean weights
                    // give 0.6, and each adds 0.167 times its error weight. A mean of 0 yields
                    // NaN, which spoils the candidate for all photos.
                    err[size_t(j)] += std::fabs(r[size_t(j)] - mean) * errorWeight[row[j]] / mean;
                    sumA[size_t(j)] += errorWeight[row[j]];
                }
            }
            for (int j = 0; j < n; ++j) {
                // An excluded photo still took part in the means above; it only cannot supply the
                // score.
                if (!included[j])
                    continue;
                const double e = err[size_t(j)] / sumA[size_t(j)];
                // Also the case of a photo whose samples all have error weight 0, where 0 is
                // divided by 0.
                if (std::isnan(e))
                    continue;
                if (!scored[size_t(candidate)] || e < score[size_t(candidate)]) {
                    scored[size_t(candidate)] = 1;
                    score[size_t(candidate)] = e;
                }
            }
        }
    });
    bool found = false;
    double best = 0.0;
    // Runs in candidate order after all workers are done, and the strict comparison leaves a tie
    // with the lower number, whatever the thread count.
    for (int candidate = 0; candidate < candidates; ++candidate) {
        if (!scored[size_t(candidate)] || (found && !(score[size_t(candidate)] < best)))
            continue;
        found = true;
        best = score[size_t(candidate)];
        for (int k = 1; k <= 4; ++k) {
            steps[k] = stepOf(candidate, k - 1);
            coefficients[k] = standard[k] + steps[k] * stepSize[k - 1];
        }
    }
    return found;
}

void measureExposureFixes(const double *coefficients, const uint16_t *const *previews, int64_t pixels,
                          const double *evl, const bool *included, int photoCount, int reference, double *fixes)
{
    double g[256];
    for (int v = 0; v < 256; ++v)
        g[v] = responsePolynomialValue(coefficients, v / 255.0);
    const double gmax = g[255];
    std::vector<double> value(size_t(photoCount), 1.0);
    for (int j = 0; j < photoCount; ++j) {
        if (!included[j] || !previews[j])
            continue;
        // Exposure values are natural logarithms, so a difference of ln 2 makes a ratio of 2.
        const double m = std::exp(evl[j] - evl[reference]);
        // Radiance of each of the 256 sum indices, mapped to its histogram bin once.
        int binOf[256];
        // Dividing by the ratio brings the photo to the reference's exposure before its median is
        // taken. At a ratio of 4 the brightest index maps to sqrt(1/4) * 255, bin 127.
        for (int v = 0; v < 256; ++v)
            binOf[v] = std::min(int(std::sqrt(g[v] / gmax / m) * 255.0), 255);
        int64_t histogram[256] = {};
        const uint16_t *p = previews[j];
        for (int64_t i = 0; i < pixels; ++i, p += 3) {
            // The factor is 1/768, which turns the sum of three 16-bit channels into an 8-bit
            // average; full white gives 255.99, index 255.
            const int index = std::min(int((uint32_t(p[0]) + p[1] + p[2]) * 0.0013020833333333333), 255);
            ++histogram[binOf[index]];
        }
        const int64_t half = pixels / 2;
        // Averaging the bins at 95, 100 and 105 percent of half the pixels steadies the median
        // against a gap in the histogram.
        const double limits[3] = {0.95 * double(half), double(half), 1.05 * double(half)};
        int found[3] = {0, 0, 0};
        int64_t sum = 0;
        for (int bin = 0; bin < 256; ++bin) {
            sum += histogram[bin];
            for (int k = 0; k < 3; ++k)
                if (found[k] == 0 && double(sum) >= limits[k])
                    found[k] = bin; // a bin of 0 counts as not yet found
        }
        for (int &f : found)
            if (f == 0)
                f = 1;
        // The floor of 48 keeps the value at 0.375 or more, so the later division and logarithm
        // are defined for very dark photos.
        const int mid = std::max((found[0] + found[1] + found[2]) / 3, 48);
        value[size_t(j)] = mid / 128.0;
    }
    const double reference_value = value[size_t(reference)];
    for (int j = 0; j < photoCount; ++j) {
        // A photo at 60 against a reference at 80 gives 0.75, a fix of about -0.288. Excluded
        // photos get ln 1 = 0.
        const double f = included[j] ? value[size_t(j)] / reference_value : 1.0;
        fixes[j] = j == reference ? 0.0 : std::log(f);
    }
}

double pairDeviation(int count, const uint16_t *const *rgb, const double *factor, const double *evl,
                     const double *const curves[3], const double *referenceWeights)
{
    // Fixed arrays on the stack, so count must not exceed maxMergePhotos.
    double root[maxMergePhotos][3];
    double damping[maxMergePhotos];
    for (int j = 0; j < count; ++j) {
        const uint16_t *s = rgb[j];
        for (int c = 0; c < 3; ++c)
            root[j][c] = std::sqrt(curves[c][s[c]] / factor[j]);
        const uint16_t m = std::max({s[0], s[1], s[2]});
        // Only a pixel whose brightest channel lies in the upper half is damped, by the weight of
        // that channel.
        damping[j] = m > 32768 ? referenceWeights[m] : 1.0;
    }
    double deviation = 0.0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            // Takes each pair with the lower exposure value first. Pairs of equal exposure come up
            // twice, which is harmless because only the maximum is kept.
            if (i == j || evl[i] > evl[j])
                continue;
            // The floor of 0.5 stops nearly equal exposures from inflating the deviation through
            // the division below.
            const double e = std::max(evl[j] - evl[i], 0.5);
            const double u = 2.0 * std::min(damping[i], damping[j]);
            for (int c = 0; c < 3; ++c) {
                // Roots 0.6 and 0.4 differ by 0.2 of their sum; halved, with e = 1, that is 0.1
                // before the weight. The small constant prevents 0 / 0 when both roots are 0.
                const double term = std::fabs(root[i][c] - root[j][c]) / (root[i][c] + root[j][c] + 1e-5) * 0.5 / e *
                                    std::min(u, referenceWeights[rgb[i][c]] + referenceWeights[rgb[j][c]]);
                deviation = std::max(deviation, term);
            }
        }
    // Needed because a term can exceed 1 when e is 0.5 and the weight is near 2. Fewer than two
    // photos give 0.
    return std::clamp(deviation, 0.0, 1.0);
}
