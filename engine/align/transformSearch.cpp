/*
 * Finds, for each photo, the perspective transform that carries base corner positions to the
 * places where tile matching found them in the photo. findTransform starts one
 * findTransform_thread per photo; each draws spread sets of four corners, jitters them, solves a
 * transform through transformFromPins and scores it by the corner thresholds of the valid tiles it
 * reproduces. The best-scoring candidates are averaged, and refineTransform refits the result by
 * least squares. Each search writes to its own photo's pins and transform. The test seed is shared
 * and is read as a search begins, so it must be set before findTransform is called.
 */
#include "engine/align/transformSearch.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/debugLog.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"

#include <QRandomGenerator64>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Read once in each search, so a change made during a run reaches just the searches that start
// after it.
std::atomic<bool> seedSet{false};
std::atomic<uint64_t> seedValue{0};

// Scales a 32-bit draw to 0..n-1 by keeping the high half of the product, which avoids a division.
// A draw of 0xC0000000 with n = 10 is three quarters of the range and gives 7. n must not be
// negative; n = 0 gives 0.
inline int uniformBelow(QRandomGenerator &generator, int n)
{
    return int((uint64_t(generator.generate()) * uint64_t(n)) >> 32);
}

// One slot of the candidate table in findTransform_thread. score sums the thresholds of the
// corners that agreed; distance is their summed error divided by that score and decides between
// equal scores. A slot not yet filled has score 0, so a positive score beats it.
struct searchResult_t {
    int score = 0;
    double distance = 0;
    double t[8] = {};
};

// The coefficients run row by row through the 3x3 matrix; the ninth is fixed at 1 and is not
// stored.
void toTransform(const double c[8], alignTransform_t *t)
{
    t->a = c[0];
    t->b = c[1];
    t->c = c[2];
    t->d = c[3];
    t->e = c[4];
    t->f = c[5];
    t->g = c[6];
    t->h = c[7];
}

void identity(double out[8])
{
    const double id[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    std::copy(id, id + 8, out);
}

// Solves matrix * x = rhs (n unknowns) through invertMatrix; x stays untouched when memory is short.
void solveWithInverse(const double *matrix, const double *rhs, int n, const int *columnSwap, double *x)
{
    denseMatrix_t m = makeMatrix(n, n);
    denseMatrix_t inv = makeMatrix(n, n);
    if (m.data && inv.data) {
        std::copy(matrix, matrix + n * n, m.data);
        invertMatrix(&inv, &m);
        // The matrix may come with two rows exchanged while rhs keeps its natural order.
        // Exchanging the same two columns of the inverse cancels this, because the inverse of P*A
        // is inverse(A)*P for a row swap P.
        if (columnSwap)
            for (int r = 0; r < n; ++r)
                std::swap(inv.data[r * n + columnSwap[0]], inv.data[r * n + columnSwap[1]]);
        for (int r = 0; r < n; ++r) {
            double sum = 0;
            for (int c = 0; c < n; ++c)
                sum += inv.data[r * n + c] * rhs[c];
            x[r] = sum;
        }
    }
    // Runs on the failure path too, where one of the two allocations may have succeeded.
    freeMatrix(&m);
    freeMatrix(&inv);
}
// One matched corner: its place in the base and the place found in the photo, in doubles so that
// the sub-pixel part of the match survives.
struct pinPair_t {
    double baseX, baseY, photoX, photoY;
};

// Gaussian elimination with partial pivoting on an n x n system (n <= 8); false when singular.
bool solvePivoting(double m[8][8], double rhs[8], int n, double x[8])
{
    for (int col = 0; col < n; ++col) {
        // Taking the largest remaining entry of the column as pivot keeps the factors at or below
        // 1 in size, which limits the growth of rounding errors. Both m and rhs are overwritten
        // during the solve.
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot is rejected as well as a tiny one.
        if (!(std::fabs(m[pivot][col]) > 1e-12))
            return false;
        std::swap(m[pivot], m[col]);
        std::swap(rhs[pivot], rhs[col]);
        for (int r = col + 1; r < n; ++r) {
            const double factor = m[r][col] / m[col][col];
            for (int c = col; c < n; ++c)
                m[r][c] -= factor * m[col][c];
            rhs[r] -= factor * rhs[col];
        }
    }
    // Back substitution has to run from the last row up, since row r needs every x[c] with c > r.
    for (int r = n - 1; r >= 0; --r) {
        double sum = rhs[r];
        for (int c = r + 1; c < n; ++c)
            sum -= m[r][c] * x[c];
        x[r] = sum / m[r][r];
    }
    return true;
}

// Centre and scale that give a point set mean distance sqrt(2) from the origin, which keeps the
// normal equations of the fit well conditioned at photo sizes.
void normalisation(const std::vector<pinPair_t> &pairs, bool photo, double *cx, double *cy, double *scale)
{
    // pairs must not be empty, as its size is a divisor; refineTransform calls the fit with at
    // least 12. For points (0, 0) and (10, 0) the centre is (5, 0), the mean distance 5 and the
    // scale about 0.283. When all points coincide the scale stays 1.
    double sx = 0, sy = 0;
    for (const auto &p : pairs) {
        sx += photo ? p.photoX : p.baseX;
        sy += photo ? p.photoY : p.baseY;
    }
    *cx = sx / double(pairs.size());
    *cy = sy / double(pairs.size());
    double distance = 0;
    for (const auto &p : pairs)
        distance += std::hypot((photo ? p.photoX : p.baseX) - *cx, (photo ? p.photoY : p.baseY) - *cy);
    distance /= double(pairs.size());
    *scale = distance > 0 ? std::sqrt(2.0) / distance : 1.0;
}

// Linear perspective fit base -> photo over the pairs, in normalised coordinates.
bool fitPerspective(const std::vector<pinPair_t> &pairs, alignTransform_t *out)
{
    double bcx, bcy, bs, pcx, pcy, ps;
    normalisation(pairs, false, &bcx, &bcy, &bs);
    normalisation(pairs, true, &pcx, &pcy, &ps);
    // Summing the normal equations directly keeps the system at 8x8 however many pairs are added.
    double ata[8][8] = {}, atb[8] = {};
    const auto add = [&](const double row[8], double value) {
        for (int r = 0; r < 8; ++r) {
            atb[r] += row[r] * value;
            for (int c = 0; c < 8; ++c)
                ata[r][c] += row[r] * row[c];
        }
    };
    for (const auto &p : pairs) {
        const double X = (p.baseX - bcx) * bs, Y = (p.baseY - bcy) * bs;
        const double x = (p.photoX - pcx) * ps, y = (p.photoY - pcy) * ps;
        // From x = (aX + bY + c) / (gX + hY + 1): multiplying out the denominator and moving the g
        // and h terms to the other side leaves an equation linear in the eight unknowns. Each pair
        // gives one such row for x and one for y.
        const double rowX[8] = {X, Y, 1, 0, 0, 0, -x * X, -x * Y};
        const double rowY[8] = {0, 0, 0, X, Y, 1, -y * X, -y * Y};
        add(rowX, x);
        add(rowY, y);
    }
    double h[8];
    // Pairs that do not determine all eight coefficients, such as base points on a single line,
    // can leave no usable pivot here.
    if (!solvePivoting(ata, atb, 8, h))
        return false;
    // Undo both normalisations: H = P^-1 * Hn * B with B = [bs 0 -bs*bcx; 0 bs -bs*bcy; 0 0 1] and
    // P^-1 = [1/ps 0 pcx; 0 1/ps pcy; 0 0 1].
    const double hn[3][3] = {{h[0], h[1], h[2]}, {h[3], h[4], h[5]}, {h[6], h[7], 1.0}};
    const double b[3][3] = {{bs, 0, -bs * bcx}, {0, bs, -bs * bcy}, {0, 0, 1}};
    const double pinv[3][3] = {{1 / ps, 0, pcx}, {0, 1 / ps, pcy}, {0, 0, 1}};
    double hb[3][3] = {}, full[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                hb[r][c] += hn[r][k] * b[k][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                full[r][c] += pinv[r][k] * hb[k][c];
    // alignTransform_t has the ninth coefficient fixed at 1, so the matrix is divided by it. A
    // value near zero means that the base origin maps to infinity, which that form cannot express.
    const double w = full[2][2];
    if (!(std::fabs(w) > 1e-12))
        return false;
    const double c[8] = {full[0][0] / w, full[0][1] / w, full[0][2] / w, full[1][0] / w,
                         full[1][1] / w, full[1][2] / w, full[2][0] / w, full[2][1] / w};
    // Checked before out is written, so a failed fit leaves the caller's transform as it was.
    for (double v : c)
        if (!std::isfinite(v))
            return false;
    toTransform(c, out);
    return true;
}

// Tests each axis separately, so the accepted area is a square with sides of 2 * margin, edges
// included. A NaN coordinate fails the comparison and counts as disagreement.
bool agrees(const alignTransform_t &t, const pinPair_t &p, double margin)
{
    double x, y;
    applyAlignTransform(t, p.baseX, p.baseY, &x, &y);
    return std::fabs(x - p.photoX) <= margin && std::fabs(y - p.photoY) <= margin;
}
} // namespace

// Alternates between collecting the pairs that agree with the current transform and refitting to
// them, so that many tiles decide the result and not only the four pins of a sample. Returns true
// when *t was replaced at least once; otherwise *t is unchanged.
bool refineTransform(const alignTile_t *tiles, const alignCorner_t *corners, int count, double margin,
                     alignTransform_t *t)
{
    // The photo position is the corner moved back by the whole and the sub-pixel shift: corner x
    // 500 with dx 12 and subDx 0.25 gives 487.75.
    std::vector<pinPair_t> pairs;
    for (int k = 0; k < count; ++k)
        if (tiles[k].valid)
            pairs.push_back({double(corners[k].x), double(corners[k].y),
                             corners[k].x - tiles[k].dx - double(tiles[k].subDx),
                             corners[k].y - tiles[k].dy - double(tiles[k].subDy)});
    const auto agreeing = [&](const alignTransform_t &candidate) {
        std::vector<pinPair_t> inliers;
        for (const auto &p : pairs)
            if (agrees(candidate, p, margin))
                inliers.push_back(p);
        return inliers;
    };
    bool replaced = false;
    std::vector<pinPair_t> inliers = agreeing(*t);
    // Four pairs would already fix the eight unknowns; asking for 12 gives 24 equations, so single
    // mismatches weigh less. The five rounds bound the work if the set keeps growing.
    for (int round = 0; round < 5 && inliers.size() >= 12; ++round) {
        alignTransform_t candidate;
        if (!fitPerspective(inliers, &candidate))
            break;
        std::vector<pinPair_t> next = agreeing(candidate);
        // A refit that loses pairs is dropped, and *t keeps the last accepted transform.
        if (next.size() < inliers.size())
            break;
        // An equal count is taken as convergence. The candidate is still stored before the loop
        // ends, since it was fitted to the full set.
        const bool settled = next.size() == inliers.size();
        *t = candidate;
        replaced = true;
        inliers.swap(next);
        if (settled)
            break;
    }
    return replaced;
}

// The caller owns the data and releases it with freeMatrix. Entries start at zero, which
// invertMatrix relies on for the identity half of its work matrix. Widening to size_t before
// multiplying keeps the element count from overflowing int.
denseMatrix_t makeMatrix(int rows, int cols)
{
    denseMatrix_t m;
    m.rows = rows;
    m.cols = cols;
    if (rows > 0 && cols > 0)
        m.data = static_cast<double *>(std::calloc(size_t(rows) * size_t(cols), sizeof(double)));
    return m;
}

// Clearing the pointer makes a second call on the same matrix harmless.
void freeMatrix(denseMatrix_t *matrix)
{
    if (matrix && matrix->data) {
        std::free(matrix->data);
        matrix->data = nullptr;
    }
}

// Gauss-Jordan elimination on src with an identity matrix appended; once the left half is reduced,
// the right half holds the inverse. The size comes from dst->rows, so src must have at least that
// many rows and columns. Rows are not exchanged, so the caller must order them to avoid
// structurally zero pivots.
void invertMatrix(denseMatrix_t *dst, const denseMatrix_t *src)
{
    const int n = dst->rows;
    const int w = 2 * n;
    denseMatrix_t work = makeMatrix(n, w);
    if (!work.data || !dst->data || !src->data) {
        freeMatrix(&work);
        return;
    }
    double *a = work.data;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            a[r * w + c] = src->data[r * src->cols + c];
        a[r * w + n + r] = 1.0;
    }
    for (int b = 0; b < n; ++b) {
        double p = a[b * w + b];
        // The pivot is held at least 1e-6 away from zero with its sign kept, so degenerate pins
        // give an inexact result in place of a division by zero.
        if (std::fabs(p) < 1e-6)
            p = p >= 0 ? 1e-6 : -1e-6;
        const double scale = 1.0 / p;
        for (int c = 0; c < w; ++c)
            a[b * w + c] *= scale;
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // afterwards.
        for (int r = 0; r < n; ++r) {
            if (r == b)
                continue;
            // Copied before the loop, which overwrites this very element when c reaches b.
            const double factor = a[r * w + b];
            if (factor == 0.0)
                continue;
            for (int c = 0; c < w; ++c)
                a[r * w + c] -= factor * a[b * w + c];
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            dst->data[r * dst->cols + c] = a[r * w + n + c];
    freeMatrix(&work);
}

// Solves for the transform that takes base pins to photo pins. Model 0 uses one pin for a shift, 1
// uses two for rotation and shift, 2 uses three for an affine map and 3 uses four for perspective;
// any other model leaves the identity.
void transformFromPins(int model, const float photoPts[4][2], const float basePts[4][2], double out[8])
{
    identity(out);
    const auto same = [&](int k) { return photoPts[k][0] == basePts[k][0] && photoPts[k][1] == basePts[k][1]; };
    const float(*A)[2] = photoPts;
    const float(*B)[2] = basePts;
    switch (model) {
    case 0:
        // A photo pin at x = 90 for a base pin at x = 100 gives -10, the amount added to a base
        // point.
        out[2] = double(A[0][0] - B[0][0]);
        out[5] = double(A[0][1] - B[0][1]);
        break;
    case 1: {
        // Pins that already coincide keep the exact identity, free of rounding from the
        // trigonometry; the later models make the same early exit.
        if (same(0) && same(1))
            break;
        float angle = 0.0f;
        const bool photoApart = A[0][0] != A[1][0] || A[0][1] != A[1][1];
        const bool baseApart = B[0][0] != B[1][0] || B[0][1] != B[1][1];
        // The rotation is the difference between the directions from pin 0 to pin 1. Where either
        // pair coincides there is no direction to compare, so the angle stays 0 and only the shift
        // is fitted.
        if (photoApart && baseApart)
            angle = std::atan2(A[1][1] - A[0][1], A[1][0] - A[0][0]) - std::atan2(B[1][1] - B[0][1], B[1][0] - B[0][0]);
        const float cs = std::cos(angle), sn = std::sin(angle);
        out[0] = out[4] = double(cs);
        out[1] = double(-sn);
        out[3] = double(sn);
        // Without a scale term two pins may not both fit, so the shift is the mean of what each
        // would need. Base x 0 and 10 against photo x 0 and 12, unrotated, need 0 and 2 and get 1.
        const float c = ((A[1][0] - (cs * B[1][0] - sn * B[1][1])) + (A[0][0] - (cs * B[0][0] - sn * B[0][1]))) * 0.5f;
        const float f = ((A[1][1] - (sn * B[1][0] + cs * B[1][1])) + (A[0][1] - (sn * B[0][0] + cs * B[0][1]))) * 0.5f;
        out[2] = double(c);
        out[5] = double(f);
        break;
    }
    case 2: {
        if (same(0) && same(1) && same(2))
            break;
        // The first three rows hold the x equations and the last three the y equations. They share
        // no unknowns, so the matrix consists of two separate 3x3 blocks.
        double m[36] = {}, rhs[6];
        for (int k = 0; k < 3; ++k) {
            double *rx = m + k * 6;
            rx[0] = B[k][0];
            rx[1] = B[k][1];
            rx[2] = 1;
            rhs[k] = A[k][0];
            double *ry = m + (k + 3) * 6;
            ry[3] = B[k][0];
            ry[4] = B[k][1];
            ry[5] = 1;
            rhs[k + 3] = A[k][1];
        }
        double x[6] = {1, 0, 0, 0, 1, 0};
        solveWithInverse(m, rhs, 6, nullptr, x);
        std::copy(x, x + 6, out);
        break;
    }
    case 3: {
        if (same(0) && same(1) && same(2) && same(3))
            break;
        const auto xRow = [&](double *row, int k) {
            const double bx = B[k][0], by = B[k][1], ax = A[k][0];
            const double r[8] = {bx, by, 1, 0, 0, 0, -ax * bx, -ax * by};
            std::copy(r, r + 8, row);
        };
        const auto yRow = [&](double *row, int k) {
            const double bx = B[k][0], by = B[k][1], ay = A[k][1];
            const double r[8] = {0, 0, 0, bx, by, 1, -ay * bx, -ay * by};
            std::copy(r, r + 8, row);
        };
        // Pin 3's two rows exchanged: elimination without row exchanges would otherwise meet a
        // structurally zero pivot in column 3.
        double m[64];
        xRow(m + 0, 0);
        xRow(m + 8, 1);
        xRow(m + 16, 2);
        yRow(m + 24, 3);
        yRow(m + 32, 0);
        yRow(m + 40, 1);
        yRow(m + 48, 2);
        xRow(m + 56, 3);
        // Kept in natural order, the x values of pins 0 to 3 and then their y values, so entries 3
        // and 7 do not line up with the exchanged rows; swapColumns makes solveWithInverse
        // compensate.
        const double rhs[8] = {A[0][0], A[1][0], A[2][0], A[3][0], A[0][1], A[1][1], A[2][1], A[3][1]};
        const int swapColumns[2] = {3, 7};
        double x[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        solveWithInverse(m, rhs, 8, swapColumns, x);
        std::copy(x, x + 8, out);
        break;
    }
    default:
        break;
    }
}

void applyAlignTransform(const alignTransform_t &t, double x, double y, double *px, double *py)
{
    // w is 1 for shift, rotation and affine transforms, where g and h are 0. If it reaches zero
    // the results are infinite or NaN, which the range tests in agrees and in the scoring loop
    // reject.
    const double w = t.g * x + t.h * y + 1.0;
    *px = (t.a * x + t.b * y + t.c) / w;
    *py = (t.d * x + t.e * y + t.f) / w;
}

void setTransformSearchSeed(uint64_t seed)
{
    // The value is stored before the flag, so a search that sees the flag set also reads this seed
    // and not an older one.
    seedValue = seed;
    seedSet = true;
}

void clearTransformSearchSeed()
{
    seedSet = false;
}

// Random-sample search for one photo. Returns true at once for the base and for photos outside
// toAlign. On failure it returns false and resets the transform to its default. The stored pins
// are those of the single best candidate, whereas the transform is an average that is then
// refined, so the two need not match exactly.
bool findTransform_thread(_findTransform_threadParams_t params)
{
    constexpr int n = 4;
    const alignCorner_t *corners = params.corners;
    const alignTile_t *tiles = params.tiles;
    const int count = params.count;
    int64_t sumAll = 0, sumValid = 0;
    int validCount = 0;
    for (int k = 0; k < count; ++k) {
        sumAll += corners[k].threshold;
        if (tiles[k].valid) {
            sumValid += corners[k].threshold;
            ++validCount;
        }
    }
    // Needs a tenth of all corner thresholds or a fifth of the valid ones, whichever is larger.
    // Sums of 10000 and 6000 give max(1000, 1200) = 1200; once fewer than half are valid, the
    // first limit rules.
    const int minSuccess = std::max(int(0.1 * double(sumAll)), int(0.2 * double(sumValid)));
    // The tolerance in pixels grows with the shorter side within 0.4 to 1.2: a side of 900 gives
    // 0.6 and a floatMargin of 30.
    const double matchMargin = std::min(1.2, std::max(0.4, params.minSide / 1500.0));
    const int floatMargin = int(50.0 * matchMargin);
    logMessage("Auto align: float_margin=%d, match_margin=%lf\n", floatMargin, matchMargin);
    if (params.idx == params.base || (params.toAlign != -1 && params.idx != params.toAlign))
        return true;
    if (count <= 0 || !corners || !tiles) {
        // Nothing to draw from: the same outcome as a search that never finds a sample.
        logMessage("#%d: Error! Failed to align images (#1)\n", params.idx);
        *params.transform = alignTransform_t();
        return false;
    }

    // Normal runs draw from secure per-thread generators; a test seed makes each photo's draws
    // depend on the seed and the photo alone.
    thread_local QRandomGenerator threadSamples(QRandomGenerator64::securelySeeded());
    thread_local QRandomGenerator threadJitter(QRandomGenerator64::securelySeeded());
    QRandomGenerator seededSamples, seededJitter;
    QRandomGenerator *samples = &threadSamples, *jitter = &threadJitter;
    if (seedSet) {
        // Mixing in the photo index gives each photo its own sequence, whichever thread runs it
        // and in whatever order.
        const uint64_t s = seedValue.load() ^ (uint64_t(uint32_t(params.idx)) * 0x9E3779B97F4A7C15ull);
        const quint32 samplesSeed[2] = {quint32(s), quint32(s >> 32)};
        // The additional word separates the jitter sequence from the sample sequence; with equal
        // seeds both generators would deliver the same numbers.
        const quint32 jitterSeed[3] = {quint32(s), quint32(s >> 32), 0x6A09E667u};
        seededSamples = QRandomGenerator(samplesSeed, samplesSeed + 2);
        seededJitter = QRandomGenerator(jitterSeed, jitterSeed + 3);
        samples = &seededSamples;
        jitter = &seededJitter;
    }

    // Starts below zero so that the first candidate stores its pins even when it scores 0.
    int bestScore = -1;
    // Counts over the whole search and is not reset for each sample.
    int discards = 0;
    int accepted = 0;
    searchResult_t table[10];
    bool tableStarted = false;
    const auto fail = [&]() {
        *params.transform = alignTransform_t();
        return false;
    };

    while (accepted < 300) {
        // Draw a well spread sample of four corners around a crossing point.
        int v = 0;
        // The required spread starts at half the shorter side and is relaxed when draws keep
        // failing. For a side of 2000 it is 1000, then 500, 250 and 125 after 300, 1000 and 2000
        // draws.
        int minDist = params.minSide / 2;
        int drawn[n];
        int crossX = 0, crossY = 0;
        bool sampleOk = false;
        bool toFinal = false;
        while (!sampleOk) {
            if (v == 300 || v == 1000 || v == 2000)
                minDist /= 2;
            if (v >= 15000) {
                logMessage("#%d: Error! Failed to align images (#1)\n", params.idx);
                return fail();
            }
            ++v;
            // Corners are drawn with replacement. A corner drawn twice has distance 0 to itself,
            // so the spread test below rejects the set while minDist is above zero.
            for (int &k : drawn)
                k = uniformBelow(*samples, count);
            const auto distance = [&](int x0, int y0, int x1, int y1) {
                const double dx = double(x0 - x1), dy = double(y0 - y1);
                return int(std::sqrt(dx * dx + dy * dy));
            };
            bool spread = true;
            for (int a = 0; a < n && spread; ++a)
                for (int b = a + 1; b < n && spread; ++b)
                    if (distance(corners[drawn[a]].x, corners[drawn[a]].y, corners[drawn[b]].x, corners[drawn[b]].y) <
                        minDist)
                        spread = false;
            if (!spread)
                continue;
            // The first two entries form one line and the last two the other. The three ways to
            // split four points appear twice with the roles exchanged, because the two slopes are
            // offset differently.
            static const int pairs[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                            {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
            bool crossing = false;
            for (const auto &pr : pairs) {
                const alignCorner_t &pk = corners[drawn[pr[0]]], &pl = corners[drawn[pr[1]]];
                const alignCorner_t &pm = corners[drawn[pr[2]]], &pn = corners[drawn[pr[3]]];
                // The coordinate differences are whole numbers, so the half added to each
                // denominator keeps it from being zero: a vertical line with difference 0 divides
                // by 0.5.
                const float s1 = (float(pk.y - pl.y) + 0.5f) / (float(pk.x - pl.x) + 0.5f);
                const float s2 = (float(pm.y - pn.y) - 0.5f) / (float(pm.x - pn.x) - 0.5f);
                if (s1 == s2)
                    continue;
                const float interceptK = float(pk.y) - s1 * float(pk.x);
                const float interceptM = float(pm.y) - s2 * float(pm.x);
                // Where the lines y = s1 * x + interceptK and y = s2 * x + interceptM meet, plus a
                // half for rounding. Slopes 1 and -1 with intercepts 0 and 10 meet at x = 5.
                const float fx = (interceptM - interceptK) / (s1 - s2) + 0.5f;
                // Nearly parallel lines can meet far outside the int range, where the conversion
                // below would be undefined.
                if (!std::isfinite(fx) || std::fabs(fx) > 1e9f)
                    continue;
                const int X = int(fx);
                const float fy = s1 * float(X) + interceptK + 0.5f;
                if (!std::isfinite(fy) || std::fabs(fy) > 1e9f)
                    continue;
                const int Y = int(fy);
                int qa = 0, qb = 0, qc = 0, qd = 0;
                for (int k : drawn) {
                    const int x = corners[k].x, y = corners[k].y;
                    if (x < X && y < Y)
                        ++qa;
                    else if (x >= X && y < Y)
                        ++qb;
                    else if (x >= X && y >= Y)
                        ++qc;
                    else
                        ++qd;
                }
                // Accepts two corners in each of two opposite quadrants, or one corner in every
                // quadrant. Sets that lie to one side of the crossing point are turned down.
                if ((qa == 2 && qc == 2) || (qb == 2 && qd == 2) || (qa == 1 && qb == 1 && qc == 1 && qd == 1)) {
                    crossX = X;
                    crossY = Y;
                    crossing = true;
                    break;
                }
            }
            if (!crossing)
                continue;
            bool awayFromCross = true;
            for (int k : drawn)
                if (distance(corners[k].x, corners[k].y, crossX, crossY) < minDist)
                    awayFromCross = false;
            if (!awayFromCross)
                continue;
            // Validity is tested last, so discards counts only sets whose geometry was already
            // acceptable.
            bool allValid = true;
            for (int k : drawn)
                if (!tiles[k].valid)
                    allValid = false;
            if (!allValid) {
                ++discards;
                if (discards >= 10000) {
                    if (bestScore >= minSuccess) {
                        logMessage("#%d: Failed to find good set of pins, but we already got a good result: %d/%d\n",
                                   params.idx, bestScore, minSuccess);
                        // The break leaves only the drawing loop; the flag then ends the sampling
                        // loop too, and the table gathered so far is evaluated.
                        toFinal = true;
                        break;
                    }
                    logMessage("#%d: Error! Failed to align images (#2): %d/%d\n", params.idx, bestScore, minSuccess);
                    return fail();
                }
                // The geometry was satisfiable, so the draw count and the spread start afresh. The
                // limit on discards is what keeps this path from repeating forever.
                v = 0;
                minDist = params.minSide / 2;
                continue;
            }
            sampleOk = true;
        }
        if (toFinal)
            break;

        // Slots by quadrant around the crossing point, written in draw order.
        int order[n] = {drawn[0], drawn[1], drawn[2], drawn[3]};
        for (int k : drawn) {
            const int x = corners[k].x, y = corners[k].y;
            // Slots 0 and 1 are diagonally opposite quadrants, as are 2 and 3. A slot whose
            // quadrant holds no corner keeps its entry from the draw order.
            const int slot = x < crossX ? (y < crossY ? 0 : 2) : (y >= crossY ? 1 : 3);
            order[slot] = k;
        }

        for (int iteration = 0; iteration < 600; ++iteration) {
            float basePts[4][2], photoPts[4][2];
            for (int s = 0; s < n; ++s) {
                const alignCorner_t &corner = corners[order[s]];
                const alignTile_t &tile = tiles[order[s]];
                // Moves both ends of each pin slightly, since the base positions and dx, dy used
                // here leave out subDx and subDy. With matchMargin 0.6 and floatMargin 30 the
                // offsets run from -0.45 to 0.42 pixels in steps of 0.03.
                double j[4];
                for (double &value : j)
                    value = (double(uniformBelow(*jitter, floatMargin)) - floatMargin * 0.5) * matchMargin * 0.05;
                basePts[s][0] = float(corner.x + j[0]);
                basePts[s][1] = float(corner.y + j[1]);
                photoPts[s][0] = float(corner.x - tile.dx + j[2]);
                photoPts[s][1] = float(corner.y - tile.dy + j[3]);
            }
            double coefficients[8];
            transformFromPins(params.model, photoPts, basePts, coefficients);
            alignTransform_t t;
            toTransform(coefficients, &t);
            int score = 0;
            double distanceSum = 0;
            for (int k = 0; k < count; ++k) {
                if (!tiles[k].valid)
                    continue;
                double px, py;
                applyAlignTransform(t, corners[k].x, corners[k].y, &px, &py);
                const double mx = corners[k].x - tiles[k].dx, my = corners[k].y - tiles[k].dy;
                // The negated form also skips corners whose projected position is NaN.
                if (!(px >= mx - matchMargin && px <= mx + matchMargin && py >= my - matchMargin &&
                      py <= my + matchMargin))
                    continue;
                score += corners[k].threshold;
                distanceSum += std::sqrt((px - mx) * (px - mx) + (py - my) * (py - my));
            }
            if (score > 0)
                distanceSum /= score;
            if (!tableStarted) {
                table[0].score = score;
                table[0].distance = distanceSum;
                std::copy(coefficients, coefficients + 8, table[0].t);
                tableStarted = true;
            } else {
                // Beating any one entry is enough to enter, but the slot given up is the one with
                // the lowest score, the first among equals. The table's highest score therefore
                // never falls.
                bool better = false;
                for (const auto &entry : table)
                    if (score > entry.score || (score == entry.score && distanceSum < entry.distance))
                        better = true;
                if (better) {
                    int lowest = 0;
                    for (int e = 1; e < 10; ++e)
                        if (table[e].score < table[lowest].score)
                            lowest = e;
                    table[lowest].score = score;
                    table[lowest].distance = distanceSum;
                    std::copy(coefficients, coefficients + 8, table[lowest].t);
                }
            }
            if (score > bestScore) {
                bestScore = score;
                for (int s = 0; s < n; ++s) {
                    params.basePins[s][0] = basePts[s][0];
                    params.basePins[s][1] = basePts[s][1];
                    params.photoPins[s][0] = photoPts[s][0];
                    params.photoPins[s][1] = photoPts[s][1];
                }
            }
        }
        ++accepted;
    }

    int maxc = 0;
    for (const auto &entry : table)
        maxc = std::max(maxc, entry.score);
    logMessage("#%d: maxc=%d, min_success=%d | valid corners: %d/%d\n", params.idx, maxc, minSuccess, validCount,
               count);
    if (maxc < minSuccess) {
        logMessage("#%d: Error! No matches are good enough (#3): %d/%d\n", params.idx, maxc, minSuccess);
        return fail();
    }
    // Averages the coefficients of the entries within 5 percent of the best: with maxc 1000, those
    // scoring 950 or more. This evens out the jitter. The best entry always qualifies, so used is
    // at least 1.
    double mean[8] = {};
    int used = 0;
    for (const auto &entry : table)
        if (entry.score >= 0.95 * maxc) {
            for (int c = 0; c < 8; ++c)
                mean[c] += entry.t[c];
            ++used;
        }
    for (double &c : mean)
        c /= used;
    toTransform(mean, params.transform);
    // The return value can be ignored: without an acceptable refit the averaged transform simply
    // stays in place.
    refineTransform(tiles, corners, count, matchMargin, params.transform);
    return true;
}

void findTransform(alignmentWorker *worker, int method, int base, int toAlign, alignTile_t *tiles[200],
                   const alignCorner_t *corners, int count, bool pairOk[200])
{
    processingProject *project = worker->project;
    // The cap of 200 matches the size of the tiles and pairOk arrays. Without a project the count
    // is 0 and nothing is searched.
    const int photoCount = project ? std::min(int(project->photos.size()), 200) : 0;
    const int minSide = project ? std::min(project->width, project->height) : 0;
    std::vector<_findTransform_threadParams_t> searches;
    for (int i = 0; i < photoCount; ++i) {
        if (i == base || (toAlign != -1 && i != toAlign))
            continue;
        // Each record points to its own photo's pins and transform, so the searches write to
        // separate memory and need no lock.
        searches.push_back({3, method, minSide, i, base, toAlign, tiles[i], corners, count, worker->basePins[i],
                            worker->photoPins[i], &worker->transforms[i]});
    }
    // One band per photo: each search runs on its own thread while the pool has one free.
    std::vector<char> found(searches.size(), 0);
    const int64_t searchCount = int64_t(searches.size());
    parallelBands(searchCount, int(searchCount), [&](int, int64_t first, int64_t end) {
        // found holds char because vector<bool> packs its flags into shared words, and threads
        // writing neighbouring flags would then race.
        for (int64_t k = first; k < end; ++k)
            found[size_t(k)] = findTransform_thread(searches[size_t(k)]) ? 1 : 0;
    });
    // The base and photos left out by toAlign count as good; only a search that ran and failed
    // clears its flag below. Entries from photoCount on are not written.
    for (int i = 0; i < photoCount; ++i)
        pairOk[i] = true;
    for (size_t k = 0; k < searches.size(); ++k)
        if (!found[k])
            pairOk[searches[k].idx] = false;
}
