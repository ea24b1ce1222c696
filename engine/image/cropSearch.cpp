/*
 * Finds a crop rectangle whose pixels all map inside the source image under a rotation, scale,
 * distortion and perspective transform. Everything rests on isCropRectValid, which bounds the
 * source positions of a rectangle with cropSourceBounds and splits it where the bounds are too
 * loose to decide. findCropRect checks its input and then takes one of two paths: with a reference
 * it keeps that size and looks for the valid position nearest the wanted one, and without one it
 * takes a large rectangle from a coarse grid and refines it. Rectangles are half-open, so x2 and
 * y2 lie one past the last pixel.
 */
#include "engine/image/cropSearch.h"

#include "engine/image/processingProject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
// Distance in source pixels kept from the far edges, and from the near edges too when a whole
// rectangle is accepted at once.
constexpr double edgeMargin = 1e-6;

// s is a squared normalised radius. For k = 0 the power formula also reduces to s, so the shortcut
// only saves the pow call; with k = 1, s = 0.08 gives 0.04 * 2 * 2 = 0.16. k must be above -1: the
// term then never falls as s grows, which cropSourceBounds relies on.
double distortionTerm(double s, double k)
{
    return k == 0 ? s : 0.04 * std::pow(25.0 * s, k + 1.0);
}

cropRect makeRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    cropRect r;
    r.x1 = x1;
    r.x2 = x2;
    r.y1 = y1;
    r.y2 = y2;
    r.width = std::abs(x2 - x1);
    r.height = std::abs(y2 - y1);
    return r;
}

// Range of a product of two intervals, whose extremes lie at the interval ends. For -2..3 times
// 1..4 the products are -2, -8, 3 and 12, so the range is -8..12. The ends may come in either
// order.
void minMaxOfProducts(double a0, double a1, double b0, double b1, double &lo, double &hi)
{
    const double p[4] = {a0 * b0, a0 * b1, a1 * b0, a1 * b1};
    lo = *std::min_element(p, p + 4);
    hi = *std::max_element(p, p + 4);
}

// One candidate region of top-left positions of the nearest-position search.
struct cropRegion_t {
    // Both ends are included, so xa == xb and ya == yb means a single position.
    int32_t xa, ya, xb, yb;
    // Squared distance from the target to the closest position of the region, hence a lower bound
    // for every position in it.
    uint64_t distance;
};

// Squared distance, saturated where the difference of two int32 values cannot be squared.
uint64_t squaredDistance(int64_t dx, int64_t dy)
{
    // Below 2^31 each square stays under 2^62, so neither the products nor their sum can overflow.
    const int64_t limit = int64_t(1) << 31;
    if (std::llabs(dx) >= limit || std::llabs(dy) >= limit)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(dx * dx) + uint64_t(dy * dy);
}

// The state of the nearest-position search: a binary min-heap of regions on their distance.
struct cropSearchState_t {
    int32_t targetX = 0, targetY = 0;
    // Squared distance of the best answer so far; only regions strictly below it are worth
    // keeping.
    uint64_t best = 0;
    std::vector<cropRegion_t> heap;

    // Restores the heap order after an entry was placed at i that may be smaller than its parents.
    void moveUp(size_t i)
    {
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!(heap[i].distance < heap[parent].distance))
                break;
            std::swap(heap[i], heap[parent]);
            i = parent;
        }
    }
    // The heap must not be empty.
    cropRegion_t takeSmallest()
    {
        const cropRegion_t top = heap[0];
        // The emptied root place sinks to a leaf along the smaller children; the last region fills it.
        size_t hole = 0;
        const size_t n = heap.size();
        for (;;) {
            const size_t a = 2 * hole + 1, b = a + 1;
            if (a >= n)
                break;
            size_t child = a;
            if (b < n && !(heap[a].distance < heap[b].distance))
                child = b;
            heap[hole] = heap[child];
            hole = child;
        }
        // If the hole ended up in the last slot, pop_back has already removed it and nothing is
        // left to fill. Otherwise the last region may come from another branch and be smaller than
        // the hole's parents, so it has to move up.
        const cropRegion_t last = heap.back();
        heap.pop_back();
        if (hole < heap.size()) {
            heap[hole] = last;
            moveUp(hole);
        }
        return top;
    }
};

void pushCropRegion(cropSearchState_t &state, int32_t xa, int32_t ya, int32_t xb, int32_t yb)
{
    // Clamping the target into the region gives its closest position; a target inside the region
    // gives distance 0.
    const int32_t nx = std::max(xa, std::min(state.targetX, xb));
    const int32_t ny = std::max(ya, std::min(state.targetY, yb));
    const uint64_t d = squaredDistance(int64_t(nx) - state.targetX, int64_t(ny) - state.targetY);
    // A region that can at best equal the current answer is dropped, so ties keep the earlier
    // answer.
    if (!(d < state.best))
        return;
    state.heap.push_back(cropRegion_t{xa, ya, xb, yb, d});
    state.moveUp(state.heap.size() - 1);
}

// True when the whole bounds lie beyond one edge. Since they enclose every pixel of the rectangle,
// none of those pixels can then be inside the source.
bool boundsOutside(const cropGeometry_t &g, const cropSourceBounds_t &b)
{
    return b.sxMax < 0 || b.syMax < 0 || b.sxMin >= g.width - 1 || b.syMin >= g.height - 1;
}

// Best-first search over all top-left positions: the closest region is taken, its closest position
// is tested, and if that fails the region is split. Halves are never closer than their parent, so
// the first valid position found is the nearest and the remaining regions are merely drained. out
// must already hold ref, because it is written only when something nearer is found.
void nearestPosition(const cropGeometry_t &g, const cropRect &ref, int32_t w, int32_t h, int32_t tx, int32_t ty,
                     cropRect &out)
{
    cropSearchState_t state;
    state.targetX = tx;
    state.targetY = ty;
    // Starting from the distance of ref means that a new position has to be strictly nearer to
    // replace it.
    state.best = squaredDistance(int64_t(ref.x1) - tx, int64_t(ref.y1) - ty);
    pushCropRegion(state, 0, 0, g.width - w, g.height - h);
    while (!state.heap.empty()) {
        const cropRegion_t r = state.takeSmallest();
        // best may have dropped since this region was pushed.
        if (r.distance >= state.best)
            continue;
        const int32_t px = std::max(r.xa, std::min(tx, r.xb)), py = std::max(r.ya, std::min(ty, r.yb));
        const cropRect candidate = makeRect(px, py, px + w, py + h);
        if (isCropRectValid(g, candidate)) {
            out = candidate;
            state.best = r.distance;
            continue;
        }
        // The only position of this region has just failed, and there is nothing left to split.
        if (r.xa == r.xb && r.ya == r.yb)
            continue;
        // Where one corner of the rectangle falls outside for every position of the region, none fits.
        const int32_t shiftX[4] = {0, w - 1, 0, w - 1}, shiftY[4] = {0, 0, h - 1, h - 1};
        bool hopeless = false;
        for (int k = 0; k < 4 && !hopeless; ++k) {
            // Covers every place this corner pixel can take while the top-left position runs
            // through the region; the + 1 turns the inclusive ends into half-open ones.
            const cropRect corners =
                makeRect(r.xa + shiftX[k], r.ya + shiftY[k], r.xb + shiftX[k] + 1, r.yb + shiftY[k] + 1);
            hopeless = boundsOutside(g, cropSourceBounds(g, corners));
        }
        if (hopeless)
            continue;
        // Splits the longer side into two parts that share no position: 0..5 becomes 0..2 and
        // 3..5. The longer side holds at least two positions here, so neither part is empty.
        if (r.xb - r.xa >= r.yb - r.ya) {
            const int32_t mid = r.xa + (r.xb - r.xa) / 2;
            pushCropRegion(state, r.xa, r.ya, mid, r.yb);
            pushCropRegion(state, mid + 1, r.ya, r.xb, r.yb);
        } else {
            const int32_t mid = r.ya + (r.yb - r.ya) / 2;
            pushCropRegion(state, r.xa, r.ya, r.xb, mid);
            pushCropRegion(state, r.xa, mid + 1, r.xb, r.yb);
        }
    }
}

// Largest rectangle of valid cells of a coarse grid over S; false when no cell is valid.
bool gridSearch(const cropGeometry_t &g, const cropRect &S, double aspect, cropRect &best)
{
    const int32_t sw = S.x2 - S.x1, sh = S.y2 - S.y1;
    // About 128 cells along the longer side. For 6000 x 4000 the step is 46 pixels and there are
    // 131 columns, the last one only 20 pixels wide.
    const int32_t step = std::max(1, std::max(sw, sh) / 128);
    const int32_t cols = (sw + step - 1) / step;
    // The extra last column keeps height 0, which forces all open rectangles to be closed at the
    // end of each row.
    std::vector<int32_t> heights(size_t(cols) + 1, 0);
    std::vector<int32_t> stack;
    stack.reserve(size_t(cols) + 1);
    int64_t bestArea = 0;
    double bestDistance = 0;
    for (int32_t y = S.y1; y < S.y2; y += step) {
        const int32_t yEnd = std::min(y + step, S.y2), bh = yEnd - y;
        for (int32_t c = 0; c < cols; ++c) {
            const cropRect cell = makeRect(S.x1 + c * step, y, std::min(S.x1 + (c + 1) * step, S.x2), yEnd);
            // Height in pixels of the unbroken run of valid cells ending at this row. It is not
            // counted in cells, because the last row can be shorter than step.
            heights[size_t(c)] = isCropRectValid(g, cell) ? heights[size_t(c)] + bh : 0;
        }
        stack.clear();
        // The stack holds columns of non-decreasing height. A lower column ends each taller one,
        // whose rectangle then reaches from just after the column below it on the stack up to c.
        // For heights 2, 2, 0 the second column gives a width of 1 and the first the full width of
        // 2.
        for (int32_t c = 0; c <= cols; ++c) {
            while (!stack.empty() && heights[size_t(stack.back())] > heights[size_t(c)]) {
                const int32_t hh = heights[size_t(stack.back())];
                stack.pop_back();
                const int32_t left = stack.empty() ? 0 : stack.back() + 1;
                cropRect candidate = makeRect(S.x1 + left * step, yEnd - hh, std::min(S.x1 + c * step, S.x2), yEnd);
                // Fitted before the areas are compared, so the winner is the largest after the
                // aspect is applied, not before.
                fitRectToAspect(aspect, candidate);
                const int64_t area = int64_t(candidate.width) * candidate.height;
                // Offsets of twice the centres, which avoids halves. They serve only to prefer,
                // among equal areas, the rectangle closest to the middle of S.
                const double ex = double(candidate.x1 + candidate.x2) - double(S.x1 + S.x2);
                const double ey = double(candidate.y1 + candidate.y2) - double(S.y1 + S.y2);
                const double d2 = ex * ex + ey * ey;
                if (area > bestArea || (area == bestArea && area > 0 && d2 < bestDistance)) {
                    bestArea = area;
                    bestDistance = d2;
                    best = candidate;
                }
            }
            stack.push_back(c);
        }
    }
    // A candidate that the aspect fit shrank to nothing has area 0 and is never chosen, so best is
    // set whenever this is true.
    return bestArea > 0;
}

// Grows the grid result to pixel precision.
void refine(const cropGeometry_t &g, const cropRect &S, double aspect, const cropRect &B, cropRect &out)
{
    const int32_t sw = S.x2 - S.x1, sh = S.y2 - S.y1;
    // The grid result stands if no larger rectangle passes.
    out = B;
    if (aspect > 0) {
        // Largest height at which both sides still fit in S: for 300 x 300 and an aspect of 1.5 it
        // is 200.
        const int32_t hMax = std::min(int32_t(std::trunc(std::min(sw / aspect, double(sh)))), sh);
        int32_t lo = B.height, hi = hMax;
        while (lo < hi) {
            // Rounded up so that lo = mid makes progress; with lo 4 and hi 5, rounding down would
            // repeat 4 forever.
            const int32_t mid = lo + (hi - lo + 1) / 2;
            const int32_t w = int32_t(std::min(std::trunc(mid * aspect + 0.5), double(sw)));
            // Centred on the grid result, then shifted only as far as needed to stay within S.
            int32_t x1 = (B.x1 + B.x2 - w) / 2, y1 = (B.y1 + B.y2 - mid) / 2;
            x1 = std::max(S.x1, std::min(S.x2 - w, x1));
            y1 = std::max(S.y1, std::min(S.y2 - mid, y1));
            const cropRect candidate = makeRect(x1, y1, x1 + w, y1 + mid);
            // out takes only candidates that passed the test, so the search ends on a checked
            // rectangle even if validity does not change evenly with height.
            if (w > 0 && isCropRectValid(g, candidate)) {
                out = candidate;
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return;
    }
    // Growing one side can make room for another (the border of a turned frame is slanted), so
    // the passes go on until none of the four sides grows; two are not always enough.
    bool grew = true;
    for (int pass = 0; grew && pass < 64; ++pass) {
        grew = false;
        for (int side = 0; side < 4; ++side) {
            const int32_t room = side == 0   ? out.x1 - S.x1
                                 : side == 1 ? out.y1 - S.y1
                                 : side == 2 ? S.x2 - out.x2
                                             : S.y2 - out.y2;
            int32_t lo = 0, hi = room;
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo + 1) / 2;
                cropRect candidate = out;
                if (side == 0)
                    candidate.x1 -= mid;
                else if (side == 1)
                    candidate.y1 -= mid;
                else if (side == 2)
                    candidate.x2 += mid;
                else
                    candidate.y2 += mid;
                candidate = makeRect(candidate.x1, candidate.y1, candidate.x2, candidate.y2);
                if (isCropRectValid(g, candidate)) {
                    out = candidate;
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            grew = grew || lo > 0;
        }
    }
}

bool hasArea(const cropRect &r)
{
    return r.width >= 1 && r.height >= 1;
}
} // namespace

// Precomputes what every bounds query needs. The shorter side must be at least 2 pixels, or the
// divisor below is not positive; findCropRect checks this first.
cropGeometry_t makeCropGeometry(int32_t width, int32_t height, const transformParams_t &params)
{
    cropGeometry_t g;
    g.width = width;
    g.height = height;
    g.params = params;
    g.cx = std::trunc(width * params.centerX);
    g.cy = std::trunc(height * params.centerY);
    // Scales distances from the centre so that half the shorter side is about 1: 4000 x 3000 gives
    // 2 / 2999.
    g.m = 2.0 / (std::min(width, height) - 1);
    g.m2 = g.m * g.m;
    const double theta = (params.angle / 360.0 + params.angle / 360.0) * M_PI;
    g.sinA = std::sin(theta);
    g.cosA = std::cos(theta);
    return g;
}

// Follows the transform with intervals instead of single pixels: distortion and scale, then
// rotation, then perspective. The result encloses the source position of every pixel in rect but
// can be wider than needed, because linked values are treated as independent. For a single pixel
// the intervals shrink to one point and the result is its position.
cropSourceBounds_t cropSourceBounds(const cropGeometry_t &g, const cropRect &rect)
{
    const transformParams_t &p = g.params;
    const double dx0 = rect.x1 - g.cx, dx1 = rect.x2 - 1 - g.cx;
    const double dy0 = rect.y1 - g.cy, dy1 = rect.y2 - 1 - g.cy;
    double fx0 = p.scale, fx1 = p.scale, fy0 = p.scale, fy1 = p.scale;
    if (p.distortionX != 0 || p.distortionY != 0) {
        // Smallest and largest absolute value in a..b, which needs a <= b. An interval that spans
        // 0 has the smallest value 0: -3..5 gives 0 and 5.
        const auto magnitudes = [](double a, double b, double &lo, double &hi) {
            hi = std::max(std::abs(a), std::abs(b));
            lo = (a <= 0 && b >= 0) ? 0.0 : std::min(std::abs(a), std::abs(b));
        };
        double dxLo, dxHi, dyLo, dyHi;
        magnitudes(dx0, dx1, dxLo, dxHi);
        magnitudes(dy0, dy1, dyLo, dyHi);
        const double sMin = (dxLo * dxLo + dyLo * dyLo) * g.m2, sMax = (dxHi * dxHi + dyHi * dyHi) * g.m2;
        if (p.distortionX != 0) {
            // The factor moves in one direction as the squared radius grows, so its values at the
            // two ends bound it. With distortion 0.1 and factor 0 it is 0.9 * scale at the centre
            // and exactly scale at radius 1.
            fx0 = (1.0 - p.distortionX + p.distortionX * distortionTerm(sMin, p.distortionFactorX)) * p.scale;
            fx1 = (1.0 - p.distortionX + p.distortionX * distortionTerm(sMax, p.distortionFactorX)) * p.scale;
        }
        if (p.distortionY != 0) {
            fy0 = (1.0 - p.distortionY + p.distortionY * distortionTerm(sMin, p.distortionFactorY)) * p.scale;
            fy1 = (1.0 - p.distortionY + p.distortionY * distortionTerm(sMax, p.distortionFactorY)) * p.scale;
        }
    }
    double xMin, xMax, yMin, yMax;
    minMaxOfProducts(fx0, fx1, dx0, dx1, xMin, xMax);
    minMaxOfProducts(fy0, fy1, dy0, dy1, yMin, yMax);
    const double c = g.cosA, s = g.sinA;
    // Each term takes the interval end that makes it smallest or largest for the sign of the
    // cosine or sine, so the rotation holds in all quadrants.
    const double xr0 = (c >= 0 ? xMin : xMax) * c - (s > 0 ? yMax : yMin) * s;
    const double xr1 = (c >= 0 ? xMax : xMin) * c - (s > 0 ? yMin : yMax) * s;
    const double yr0 = (s >= 0 ? xMin : xMax) * s + (c >= 0 ? yMin : yMax) * c;
    const double yr1 = (s >= 0 ? xMax : xMin) * s + (c >= 0 ? yMax : yMin) * c;
    // The x factor depends on the rotated y and the y factor on the rotated x. Both are linear, so
    // the ends are enough.
    const double px0 = 1.0 + yr0 * g.m * p.perspectiveX, px1 = 1.0 + yr1 * g.m * p.perspectiveX;
    const double py0 = 1.0 + xr0 * g.m * p.perspectiveY, py1 = 1.0 + xr1 * g.m * p.perspectiveY;
    cropSourceBounds_t b;
    double lo, hi;
    minMaxOfProducts(xr0, xr1, px0, px1, lo, hi);
    b.sxMin = g.cx + lo;
    b.sxMax = g.cx + hi;
    minMaxOfProducts(yr0, yr1, py0, py1, lo, hi);
    b.syMin = g.cy + lo;
    b.syMax = g.cy + hi;
    return b;
}

// Decides for the whole rectangle at once where the bounds allow it, and otherwise halves it until
// they do or a single pixel is left. The wide bounds therefore cost time but do not turn a valid
// rectangle away.
bool isCropRectValid(const cropGeometry_t &g, const cropRect &rect)
{
    const int32_t w = rect.x2 - rect.x1, h = rect.y2 - rect.y1;
    if (w < 1 || h < 1)
        return false;
    const cropSourceBounds_t b = cropSourceBounds(g, rect);
    // NaN would make every comparison below false and the result meaningless, so such bounds are
    // refused first.
    if (!std::isfinite(b.sxMin) || !std::isfinite(b.sxMax) || !std::isfinite(b.syMin) || !std::isfinite(b.syMax))
        return false;
    const double xLimit = g.width - 1 - edgeMargin, yLimit = g.height - 1 - edgeMargin;
    if (b.sxMin >= edgeMargin && b.syMin >= edgeMargin && b.sxMax < xLimit && b.syMax < yLimit)
        return true;
    if (boundsOutside(g, b))
        return false;
    // The test for single pixels: position 0 itself is allowed, but the far limit lies 1e-6 below
    // the last source pixel.
    const auto pixelInside = [&](const cropSourceBounds_t &p) {
        return p.sxMin >= 0 && p.syMin >= 0 && p.sxMax < xLimit && p.syMax < yLimit;
    };
    if (w == 1 && h == 1)
        return pixelInside(b);
    // The corners are checked before splitting because one failing corner settles the matter
    // without any recursion.
    const int32_t cornerX[4] = {rect.x1, rect.x2 - 1, rect.x1, rect.x2 - 1};
    const int32_t cornerY[4] = {rect.y1, rect.y1, rect.y2 - 1, rect.y2 - 1};
    for (int k = 0; k < 4; ++k)
        if (!pixelInside(cropSourceBounds(g, makeRect(cornerX[k], cornerY[k], cornerX[k] + 1, cornerY[k] + 1))))
            return false;
    // The longer side is at least 2 here, so both halves are non-empty: a width of 5 splits into 2
    // and 3.
    if (w >= h) {
        const int32_t mid = rect.x1 + w / 2;
        return isCropRectValid(g, makeRect(rect.x1, rect.y1, mid, rect.y2)) &&
               isCropRectValid(g, makeRect(mid, rect.y1, rect.x2, rect.y2));
    }
    const int32_t mid = rect.y1 + h / 2;
    return isCropRectValid(g, makeRect(rect.x1, rect.y1, rect.x2, mid)) &&
           isCropRectValid(g, makeRect(rect.x1, mid, rect.x2, rect.y2));
}

// Shrinks one side to the aspect a (width over height) and centres the result in the old
// rectangle; 300 x 300 with 1.5 becomes 300 x 200, moved down by 50. The corners must be in order.
// A side can round to 0 under an extreme aspect: 100 x 50 with 1000 gives height 0.
void fitRectToAspect(double a, cropRect &rect)
{
    const int32_t w = std::abs(rect.x2 - rect.x1), h = std::abs(rect.y2 - rect.y1);
    int32_t w2 = w, h2 = h;
    // An aspect of 0 or less means free proportions. A rectangle already within about half a pixel
    // on either side is left as it is, so fitting it again does not nibble at it.
    if (a > 0 && std::abs(w - h * a) > 0.500001 && std::abs(h - w / a) > 0.500001) {
        if (w > a * h)
            w2 = int32_t(std::min(double(w), std::trunc(a * h + 0.5)));
        else
            h2 = int32_t(std::min(double(h), std::trunc(w / a + 0.5)));
    }
    rect.x1 += (w - w2) / 2;
    rect.y1 += (h - h2) / 2;
    rect.x2 = rect.x1 + w2;
    rect.y2 = rect.y1 + h2;
    rect.width = std::abs(w2);
    rect.height = std::abs(h2);
}

bool findCropRect(int32_t W, int32_t H, const transformParams_t *params, cropRect *rect, double aspect,
                  const cropRect *ref)
{
    if (!rect)
        return false;
    // rect is both the request and the answer. It is copied and then reset, so early failures
    // leave a default rectangle; ref must be another object, because it is read after the reset.
    const cropRect in = *rect;
    *rect = cropRect();
    if (!params)
        return false;
    cropRect S;
    if (ref) {
        // Widened to 64 bits so that the difference of two extreme coordinates cannot overflow.
        const int64_t w = std::llabs(int64_t(ref->x2) - ref->x1), h = std::llabs(int64_t(ref->y2) - ref->y1);
        if (w <= 0 || h <= 0 || w > W || h > H)
            return false;
        // Only the top-left corner of the request counts here; it is moved so that the reference
        // size fits into the frame.
        const int32_t x1 = std::max(0, std::min(in.x1, W - int32_t(w)));
        const int32_t y1 = std::max(0, std::min(in.y1, H - int32_t(h)));
        S = makeRect(x1, y1, x1 + int32_t(w), y1 + int32_t(h));
    } else {
        // The request's corners may come in any order and reach outside the frame.
        const int32_t x1 = std::max(std::min(in.x1, in.x2), 0), x2 = std::min(std::max(in.x1, in.x2), W);
        const int32_t y1 = std::max(std::min(in.y1, in.y2), 0), y2 = std::min(std::max(in.y1, in.y2), H);
        S = makeRect(x1, y1, x2, y2);
    }
    if (S.x1 >= S.x2 || S.y1 >= S.y2)
        return false;
    const transformParams_t &p = *params;
    const double values[11] = {p.angle, p.distortionX,  p.distortionY,  p.distortionFactorX, p.distortionFactorY,
                               p.scale, p.perspectiveX, p.perspectiveY, p.centerX,           p.centerY,
                               aspect};
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    // Distortion factors of -1 or less would break the rising order that distortionTerm promises
    // to cropSourceBounds.
    if (p.scale <= 0 || p.distortionFactorX <= -1 || p.distortionFactorY <= -1)
        return false;
    if (std::abs(W * p.centerX) > 2147483647.0 || std::abs(H * p.centerY) > 2147483647.0)
        return false;
    const bool nearIdentity = std::abs(p.angle) <= 0.001 && std::abs(1 - p.scale) <= 0.001 &&
                              std::abs(p.distortionX) <= 0.001 && std::abs(p.distortionY) <= 0.001 &&
                              std::abs(p.perspectiveX) <= 0.001 && std::abs(p.perspectiveY) <= 0.001;
    // The general test would refuse the full frame even without any transform: the last column
    // maps to W - 1, which is not below the limit. Such settings therefore skip the search.
    if (nearIdentity) {
        cropRect out = S;
        if (!ref)
            fitRectToAspect(aspect, out);
        *rect = out;
        return hasArea(out);
    }
    if (W < 2 || H < 2)
        return false;
    const cropGeometry_t g = makeCropGeometry(W, H, p);
    if (ref) {
        *rect = *ref;
        if (isCropRectValid(g, S)) {
            *rect = S;
            return true;
        }
        // If no valid position is nearer to the wanted corner than ref, ref stays the answer, and
        // the call still returns true.
        nearestPosition(g, *ref, S.width, S.height, S.x1, S.y1, *rect);
        return true;
    }
    // When all of S is valid, so is any part of it, and the aspect-fitted rectangle needs no
    // further test.
    if (isCropRectValid(g, S)) {
        cropRect out = S;
        fitRectToAspect(aspect, out);
        *rect = out;
        return hasArea(out);
    }
    cropRect best;
    // Fails when no grid cell is valid as a whole, or when the aspect leaves no candidate with an
    // area.
    if (!gridSearch(g, S, aspect, best))
        return false;
    refine(g, S, aspect, best, *rect);
    return true;
}

bool findCropRect(const processingProject *project, const transformParams_t *params, cropRect *rect, double aspect,
                  const cropRect *reference)
{
    // Without a project there is no frame size; rect is still reset, as on the other early
    // failures.
    if (!project) {
        if (rect)
            *rect = cropRect();
        return false;
    }
    return findCropRect(project->width, project->height, params, rect, aspect, reference);
}
