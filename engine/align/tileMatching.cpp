#include "engine/align/tileMatching.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
struct roughScore_t {
    double score;
    int sx;
    int sy;
};

// A rectangle of base pixels, inclusive bounds.
struct roughRegion_t {
    int x0, x1, y0, y1;
};

// The base pixels a candidate shift scores: x + sx in r..width-r-1, x and x + sx in mx..width-mx;
// the same for y.
roughRegion_t candidateRegion(int width, int height, int r, int mx, int my, int sx, int sy)
{
    return roughRegion_t{
        std::max({r - sx, mx, mx - sx, 0}), std::min({width - r - 1 - sx, width - mx, width - mx - sx, width - 1}),
        std::max({r - sy, my, my - sy, 0}), std::min({height - r - 1 - sy, height - my, height - my - sy, height - 1})};
}

// The base pixels that two candidate shifts both score.
roughRegion_t commonRegion(int width, int height, int r, int mx, int my, int ax, int ay, int bx, int by)
{
    const roughRegion_t a = candidateRegion(width, height, r, mx, my, ax, ay),
                        b = candidateRegion(width, height, r, mx, my, bx, by);
    return roughRegion_t{std::max(a.x0, b.x0), std::min(a.x1, b.x1), std::max(a.y0, b.y0), std::min(a.y1, b.y1)};
}

// Whether the pair (base pixel, photo pixel at the shift) enters a rough score.
inline bool roughPixelCounts(const uint8_t *mask, bool maskBaseToo, int64_t photoAt, int64_t baseAt, int pv, int bv)
{
    if (mask && (mask[photoAt] != 0 || (maskBaseToo && mask[baseAt] != 0)))
        return false;
    // Saturated in the photo only: the photo's clipping would dominate the score.
    return !(pv >= 246 && bv <= 244);
}

// Scores one candidate shift over the level's region; false when no pixel qualifies.
bool roughCandidate(const uint8_t *photo, const uint8_t *base, const uint8_t *mask, bool maskBaseToo, int width,
                    const roughRegion_t &g, int sx, int sy, double *score)
{
    uint64_t sum = 0;
    int64_t n = 0;
    for (int y = g.y0; y <= g.y1; ++y) {
        const int64_t row = int64_t(y) * width, photoRow = int64_t(y + sy) * width + sx;
        for (int x = g.x0; x <= g.x1; ++x) {
            const int pv = photo[photoRow + x], bv = base[row + x];
            if (!roughPixelCounts(mask, maskBaseToo, photoRow + x, row + x, pv, bv))
                continue;
            const int d = bv - pv;
            sum += uint64_t(d * d);
            ++n;
        }
    }
    if (n == 0)
        return false;
    *score = double(sum) / double(n);
    return true;
}

// Whether the candidate (sx, sy) fits clearly better than the window's centre (cx, cy): the mean of
// the pixelwise differences of the squared errors, over the pixels both score, lies more than
// three standard errors below zero. Photos with little in common (a very dark exposure against a
// bright one) differ mostly by noise, and a shift chosen by noise blurs the merge; no shift is
// then the better guess.
bool roughClearlyBetter(const uint8_t *photo, const uint8_t *base, const uint8_t *mask, bool maskBaseToo, int width,
                        const roughRegion_t &g, int sx, int sy, int cx, int cy)
{
    double sum = 0, sumSq = 0;
    int64_t n = 0;
    for (int y = g.y0; y <= g.y1; ++y) {
        const int64_t row = int64_t(y) * width;
        const int64_t atCandidate = int64_t(y + sy) * width + sx, atCentre = int64_t(y + cy) * width + cx;
        for (int x = g.x0; x <= g.x1; ++x) {
            const int bv = base[row + x], pv = photo[atCandidate + x], pc = photo[atCentre + x];
            if (!roughPixelCounts(mask, maskBaseToo, atCandidate + x, row + x, pv, bv) ||
                !roughPixelCounts(mask, maskBaseToo, atCentre + x, row + x, pc, bv))
                continue;
            const double d = double((bv - pv) * (bv - pv) - (bv - pc) * (bv - pc));
            sum += d;
            sumSq += d * d;
            ++n;
        }
    }
    if (n < 2)
        return false;
    return meanClearlyBelowZero(sum, sumSq, n, double(n));
}

// Strict order of candidates: lower score, then nearer the centre, then smaller sy, then smaller sx.
bool roughBetter(const roughScore_t &a, const roughScore_t &b, int cx, int cy)
{
    if (a.score != b.score)
        return a.score < b.score;
    const int64_t da = int64_t(a.sx - cx) * (a.sx - cx) + int64_t(a.sy - cy) * (a.sy - cy);
    const int64_t db = int64_t(b.sx - cx) * (b.sx - cx) + int64_t(b.sy - cy) * (b.sy - cy);
    if (da != db)
        return da < db;
    if (a.sy != b.sy)
        return a.sy < b.sy;
    return a.sx < b.sx;
}

// 2x2 reduction of a patch: each element the truncated mean of four finer ones, the last column
// and row taking a single finer element.
void reducePatch(const uint8_t *fine, int fineStride, uint8_t *coarse, int coarseStride, int s)
{
    for (int u = -s; u <= s; ++u)
        for (int v = -s; v <= s; ++v) {
            const int U = 2 * (u + s), V = 2 * (v + s);
            int value;
            if (u == s || v == s)
                value = fine[U * fineStride + V];
            else
                value = (fine[U * fineStride + V] + fine[(U + 1) * fineStride + V] + fine[U * fineStride + V + 1] +
                         fine[(U + 1) * fineStride + V + 1]) /
                        4;
            coarse[(u + s) * coarseStride + (v + s)] = uint8_t(value);
        }
}

// Vertex of the parabola through three equally spaced scores, as an offset from the middle one;
// 0 when the middle one is no minimum (flat or a slope: nothing to interpolate).
float parabolaVertex(double before, double middle, double after)
{
    const double curvature = before - 2.0 * middle + after;
    if (!(curvature > 0.0))
        return 0.0f;
    return float(std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5));
}

int histogramMedian(const int *histogram, int count)
{
    const int half = count / 2;
    int running = 0;
    for (int v = 0; v < 256; ++v) {
        running += histogram[v];
        if (running >= half)
            return v;
    }
    return 255;
}

int bandCount(alignmentWorker *worker)
{
    return std::min(
        64, workerThreadCount(worker && worker->project ? worker->project->run.threads : threadRule_t::interactive));
}

template <class Params, class Make> void runBands(int count, int bands, Make make, void (*function)(Params))
{
    parallelBands(count, bands,
                  [&make, function](int, int64_t from, int64_t to) { function(make(int(from), int(to))); });
}
} // namespace

bool meanClearlyBelowZero(double sum, double sumSq, int64_t n, double independent)
{
    const double mean = sum / double(n);
    const double variance = std::max(0.0, (sumSq - sum * mean) / double(n - 1));
    return mean < -3.0 * std::sqrt(variance / independent);
}

bool roughShift(alignmentWorker *worker, pyramid *photo, pyramid *base, pyramid *mask, int levels, int *ox, int *oy)
{
    *ox = 0;
    *oy = 0;
    const int method = worker ? worker->method : 3;
    const bool reverse = worker ? worker->reverseRetry : false;
    const auto cancelled = [worker] { return worker && worker->run.cancelled(); };
    const int finest = method == 0 ? 0 : 1;
    if (levels <= finest)
        return false;
    levels = std::min({levels, photo->levelCnt, base->levelCnt});
    if (levels <= finest)
        return false;
    const bool useMask = mask && mask->levelCnt != 0;
    const int threads = workerThreadCount();
    int cx = 0, cy = 0, bx = 0, by = 0;
    for (int L = levels - 1; L >= finest; --L) {
        if (cancelled())
            return false;
        cx = 2 * (cx + bx);
        cy = 2 * (cy + by);
        const int r = L == levels - 1 ? 8 : 1;
        const int width = base->levels[L].width, height = base->levels[L].height;
        const int mx = int(0.05 * width), my = int(0.05 * height);
        const uint8_t *b = base->levels[L].ucData;
        const uint8_t *p = photo->levels[L].ucData;
        const uint8_t *m = useMask ? mask->levels[L].ucData : nullptr;
        const int side = 2 * r + 1;
        const int candidates = side * side;
        // Each block keeps its own best candidate; the blocks' bests are joined afterwards with
        // the same order, so the choice does not depend on which thread finished first.
        std::vector<roughScore_t> blockBest(size_t(std::max(1, threads)), roughScore_t{1000000000.0, 0, 0});
        std::vector<char> blockAny(blockBest.size(), 0);
        parallelBlocksOn(threads, candidates, [&](int block, int64_t begin, int64_t end) {
            for (int64_t c = begin; c < end && !cancelled(); ++c) {
                const int sx = cx - r + int(c % side);
                const int sy = cy - r + int(c / side);
                double score = 0;
                if (!roughCandidate(p, b, m, !reverse, width, candidateRegion(width, height, r, mx, my, sx, sy), sx, sy,
                                    &score))
                    continue;
                const roughScore_t candidate{score, sx, sy};
                if (!blockAny[size_t(block)] || roughBetter(candidate, blockBest[size_t(block)], cx, cy)) {
                    blockBest[size_t(block)] = candidate;
                    blockAny[size_t(block)] = 1;
                }
            }
        });
        roughScore_t best{1000000000.0, 0, 0};
        bool any = false;
        for (size_t k = 0; k < blockBest.size(); ++k)
            if (blockAny[k] && (!any || roughBetter(blockBest[k], best, cx, cy))) {
                best = blockBest[k];
                any = true;
            }
        if (!any || cancelled())
            return false;
        // The shift alone is the alignment with the shift-only method: a shift that noise chose
        // over the one the level above found would blur the merge.
        double centreScore = 0;
        if (method == 0 && (best.sx != cx || best.sy != cy) &&
            roughCandidate(p, b, m, !reverse, width, candidateRegion(width, height, r, mx, my, cx, cy), cx, cy,
                           &centreScore) &&
            !roughClearlyBetter(p, b, m, !reverse, width,
                                commonRegion(width, height, r, mx, my, best.sx, best.sy, cx, cy), best.sx, best.sy, cx,
                                cy))
            best = roughScore_t{centreScore, cx, cy};
        bx = best.sx - cx;
        by = best.sy - cy;
    }
    const int f = 1 << finest;
    *ox = -(cx + bx) * f;
    *oy = -(cy + by) * f;
    return true;
}

void extractTile_thread(_extractTile_threadParams_t params)
{
    const pyramidLevel_t &level = params.photo.levels[0];
    const int width = level.width, height = level.height;
    const int s0 = params.tileHalf;
    const int s1 = s0 / 2, s2 = s0 / 4;
    for (params.current = params.from; params.current < params.to; ++params.current) {
        alignTile_t &tile = params.tiles[params.current];
        const alignCorner_t &corner = params.corners[params.current];
        const int px = corner.x - params.ox;
        const int py = corner.y - params.oy;
        if (px < s0 + 8 || px + s0 + 8 >= width || py < s0 + 8 || py + s0 + 8 >= height) {
            tile.valid = 0;
            continue;
        }
        int64_t sum = 0;
        for (int u = -s0; u <= s0; ++u)
            for (int v = -s0; v <= s0; ++v) {
                const uint8_t value = level.ucData[int64_t(py + v) * width + (px + u)];
                tile.patch0[(u + s0) * alignPatchStride0 + (v + s0)] = value;
                sum += value;
            }
        const float mean = float(sum) / float((2 * s0 + 1) * (2 * s0 + 1));
        tile.valid = mean > 10.0f && mean < 245.0f ? 1 : 0;
        reducePatch(tile.patch0, alignPatchStride0, tile.patch1, alignPatchStride1, s1);
        reducePatch(tile.patch1, alignPatchStride1, tile.patch2, alignPatchStride2, s2);
    }
}

void matchTile(_matchTile_threadParams_t &params)
{
    alignTile_t &tile = params.tiles[params.current];
    const alignCorner_t &corner = params.corners[params.current];
    int cx = 0, cy = 0, bx = 0, by = 0;
    // Scores of the finest level near its search centre, for the sub-pixel step.
    constexpr int reach = 8, scoreSide = 2 * reach + 1;
    double scores[scoreSide][scoreSide];
    bool scored[scoreSide][scoreSide] = {};
    for (int j = params.startLevel; j >= 0; --j) {
        const pyramidLevel_t &level = params.base.levels[j];
        const int width = level.width, height = level.height;
        const int s = params.tileHalf >> j;
        const uint8_t *patch = j == 0 ? tile.patch0 : (j == 1 ? tile.patch1 : tile.patch2);
        const int stride = j == 0 ? alignPatchStride0 : (j == 1 ? alignPatchStride1 : alignPatchStride2);
        if (j != params.startLevel) {
            cx = 2 * (cx + bx);
            cy = 2 * (cy + by);
        }
        bx = by = 0;
        const int r = j == params.startLevel ? params.radius : 2;
        const int centreX = corner.x >> j, centreY = corner.y >> j;
        double bestScore = 0;
        bool any = false;
        double bestAbs = 0;
        int meanBase = 0, meanPatch = 0, medianBase = 0, medianPatch = 0;
        for (int tx = cx - r; tx <= cx + r; ++tx)
            for (int ty = cy - r; ty <= cy + r; ++ty) {
                const int qx = tx + centreX, qy = ty + centreY;
                int64_t sq = 0;
                int n = 0;
                for (int u = -s; u <= s; ++u) {
                    const int x = qx + u;
                    if (x < 0 || x >= width)
                        continue;
                    for (int v = -s; v <= s; ++v) {
                        const int y = qy + v;
                        if (y < 0 || y >= height)
                            continue;
                        const int d =
                            int(level.ucData[int64_t(y) * width + x]) - int(patch[(u + s) * stride + (v + s)]);
                        sq += d * d;
                        ++n;
                    }
                }
                // A window with no pixel inside the level has nothing to compare: not a candidate.
                if (n == 0)
                    continue;
                const double score = double(sq) / double(n);
                if (j == 0 && std::abs(tx - cx) <= reach && std::abs(ty - cy) <= reach) {
                    scores[tx - cx + reach][ty - cy + reach] = score;
                    scored[tx - cx + reach][ty - cy + reach] = true;
                }
                if (any && !(score < bestScore))
                    continue;
                any = true;
                bestScore = score;
                bx = tx - cx;
                by = ty - cy;
                int64_t absSum = 0, sumBase = 0, sumPatch = 0;
                int histBase[256] = {}, histPatch[256] = {};
                for (int u = -s; u <= s; ++u) {
                    const int x = qx + u;
                    if (x < 0 || x >= width)
                        continue;
                    for (int v = -s; v <= s; ++v) {
                        const int y = qy + v;
                        if (y < 0 || y >= height)
                            continue;
                        const int bv = level.ucData[int64_t(y) * width + x];
                        const int pv = patch[(u + s) * stride + (v + s)];
                        absSum += std::abs(bv - pv);
                        sumBase += bv;
                        sumPatch += pv;
                        ++histBase[bv];
                        ++histPatch[pv];
                    }
                }
                bestAbs = double(absSum) / double(n);
                meanBase = int(sumBase / n);
                meanPatch = int(sumPatch / n);
                medianBase = histogramMedian(histBase, n);
                medianPatch = histogramMedian(histPatch, n);
            }
        if (any && (bestAbs > std::abs(medianPatch - medianBase) + 20 || meanBase < 10 || meanBase > 245 ||
                    meanPatch < 10 || meanPatch > 245))
            tile.valid = 0;
    }
    tile.dx = params.ox + cx + bx;
    tile.dy = params.oy + cy + by;
    // Whole-pixel offsets leave up to half a pixel per tile, which the transform fit then
    // extrapolates to the frame's edges: interpolate the score minimum between its neighbours.
    tile.subDx = tile.subDy = 0.0f;
    const int ix = bx + reach, iy = by + reach;
    const auto has = [&](int x, int y) { return x >= 0 && x < scoreSide && y >= 0 && y < scoreSide && scored[x][y]; };
    if (has(ix - 1, iy) && has(ix, iy) && has(ix + 1, iy))
        tile.subDx = parabolaVertex(scores[ix - 1][iy], scores[ix][iy], scores[ix + 1][iy]);
    if (has(ix, iy - 1) && has(ix, iy) && has(ix, iy + 1))
        tile.subDy = parabolaVertex(scores[ix][iy - 1], scores[ix][iy], scores[ix][iy + 1]);
}

void matchTile_thread(_matchTile_threadParams_t params)
{
    for (params.current = params.from; params.current < params.to; ++params.current)
        if (params.tiles[params.current].valid)
            matchTile(params);
}

void extractTiles(alignmentWorker *worker, pyramid *photo, alignTile_t *tiles, int tileHalf,
                  const alignCorner_t *corners, int count, int ox, int oy)
{
    tileHalf = std::clamp(tileHalf, 0, 48);
    runBands<_extractTile_threadParams_t>(
        count, bandCount(worker),
        [&](int from, int to) {
            return _extractTile_threadParams_t{from, to, *photo, tiles, tileHalf, corners, from, ox, oy};
        },
        &extractTile_thread);
}

void matchTiles(alignmentWorker *worker, pyramid *base, int cornerLevels, alignTile_t *tiles, int tileHalf,
                const alignCorner_t *corners, int count, int ox, int oy)
{
    tileHalf = std::clamp(tileHalf, 0, 48);
    const int startLevel = std::clamp(std::min(cornerLevels - 1, 2), 0, std::max(0, base->levelCnt - 1));
    const int radius = std::clamp(std::min(base->levels[0].width, base->levels[0].height) / 300, 3, 8);
    runBands<_matchTile_threadParams_t>(
        count, bandCount(worker),
        [&](int from, int to) {
            return _matchTile_threadParams_t{from,     to,      *base,  startLevel, from, tiles,
                                             tileHalf, corners, radius, ox,         oy};
        },
        &matchTile_thread);
}
