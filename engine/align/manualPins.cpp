/*
 * Sets up, rates and converts the pin pairs of a manual alignment, and paints strokes into a mask
 * pyramid. An alignPins_t filled by defaultPins can be rated by pairScore, turned into one
 * transform per pyramid level by previewTransforms, and rebased by movePinsIntoCrop once a crop is
 * applied. paintMaskStroke returns the touched rectangle in pixels of the painted level, the form
 * propagateMaskRegion takes to refresh the other levels. The functions keep no changing state: the
 * last stroke point and the half-width cache belong to the caller.
 */
#include "engine/align/manualPins.h"

#include "engine/align/transformSearch.h"
#include "engine/image/pyramid.h"
#include "engine/image/remap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void defaultPins(alignPins_t &pins, int width, int height)
{
    const int w = width, h = height;
    // Order: top left, bottom left, top right, bottom right, so pins 0 and 3 form one diagonal, 1
    // and 2 the other.
    const QPointF at[4] = {QPointF(w / 8, h / 8), QPointF(w / 8, 7 * h / 8), QPointF(7 * w / 8, h / 8),
                           QPointF(7 * w / 8, 7 * h / 8)};
    for (int k = 0; k < 4; ++k)
        pins.basePins[k] = pins.photoPins[k] = at[k];
    pins.pinsSet = false;
    pins.shiftOnly = false;
}

int methodOfRow(int row)
{
    return row == 0 ? 0 : row == 1 ? 1 : 3;
}

// Inverts methodOfRow for rows 0 to 2; a stored model 2 lands on row 2 and therefore comes back as
// 3.
int rowOfMethod(int method)
{
    return method == 0 ? 0 : method == 1 ? 1 : 2;
}

int pinCountOfRow(int row)
{
    return row == 0 ? 1 : row == 1 ? 2 : 4;
}

int pinScore(const QPointF points[4], int diagonal)
{
    // The ways to split four points into two lines; the last three rows repeat the first three
    // with the lines swapped. The first accepted crossing decides the score, not the best one.
    static const int pairs[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
    if (diagonal <= 0)
        return 0;
    for (const auto &p : pairs) {
        const QPointF &pi = points[p[0]], &pj = points[p[1]], &pk = points[p[2]], &pl = points[p[3]];
        // A vertical line has no slope, so its crossing is not defined by this form.
        if (pi.x() == pj.x() || pk.x() == pl.x())
            continue;
        const double a1 = (pi.y() - pj.y()) / (pi.x() - pj.x());
        const double a2 = (pk.y() - pl.y()) / (pk.x() - pl.x());
        const double da = a1 - a2;
        if (da == 0 || std::isnan(da))
            continue;
        // Crossing of y = a1 x + b1 and y = a2 x + b2: x = (b2 - b1) / (a1 - a2).
        const double cx = ((pk.y() - a2 * pk.x()) - (pi.y() - a1 * pi.x())) / da;
        const double cy = a1 * cx + (pi.y() - a1 * pi.x());
        if (!std::isfinite(cx) || !std::isfinite(cy))
            continue;
        int classes[4] = {0, 0, 0, 0}; // (x >= X) + 2 (y >= Y)
        for (int q = 0; q < 4; ++q)
            ++classes[(points[q].x() >= cx ? 1 : 0) + (points[q].y() >= cy ? 2 : 0)];
        // Around the crossing, the points must lie two and two in opposite quadrants, or one in
        // each quadrant.
        const bool accepted = (classes[0] == 2 && classes[3] == 2) || (classes[1] == 2 && classes[2] == 2) ||
                              (classes[0] == 1 && classes[1] == 1 && classes[2] == 1 && classes[3] == 1);
        if (!accepted)
            continue;
        int nearest = INT32_MAX;
        for (int q = 0; q < 4; ++q) {
            const int dx = int(points[q].x() - cx), dy = int(points[q].y() - cy);
            nearest = std::min(nearest, int(std::sqrt(double(dx) * dx + double(dy) * dy)));
        }
        // The point nearest the crossing sets the score, and half a diagonal gives 100. The
        // default pins of an 800 x 600 frame lie 375 from the centre, with diagonal 1000: 0.375 *
        // 200 = 75.
        return std::min(100, int(float(nearest) / float(diagonal) * 200));
    }
    return 0;
}

int pairScore(const alignPins_t &pins, int model, int width, int height)
{
    if (model != 3)
        return 0;
    const int diagonal = int(std::sqrt(double(width) * width + double(height) * height));
    return std::min(pinScore(pins.photoPins, diagonal), pinScore(pins.basePins, diagonal));
}

void buildDisplayTable(int *table, double gamma, const double *gain)
{
    const double inverse = 1.0 / (gamma > 0 ? gamma : 1.0);
    for (int j = 0; j < 65536; ++j) {
        double v = j;
        // The shift maps 0..65535 to 0..4095, so gain needs 4096 entries.
        if (gain)
            v *= gain[j >> 4];
        const double t = std::pow(v / 65535.0, inverse) * 65535.0;
        table[j] = t >= 65535.0 ? 65535 : std::max(0, int(t));
    }
}

int64_t autoPinsProgressMaximum(bool allPairs, int model, int photoCount, int height)
{
    const int64_t h = height;
    const int64_t extra = model != 0 ? h / 4 : 0;
    // With two photos both formulas agree. Three photos of height 1000 with model 3 give (250 +
    // 1000) * 2 + 2000 = 4500.
    if (allPairs)
        return (extra + h) * std::max(0, photoCount - 1) + 2 * h;
    return extra + 3 * h;
}

int64_t applyProgressMaximum(int photoCount, int height)
{
    return int64_t(photoCount) * height;
}

void movePinsIntoCrop(alignPins_t &pins, int x0, int y0)
{
    for (int j = 0; j < 4; ++j) {
        // The base pin must move first, because the photo pin copies the moved position.
        pins.basePins[j] -= QPointF(x0, y0);
        pins.photoPins[j] = pins.basePins[j];
    }
}

void previewTransforms(const alignPins_t &pins, int model, int levels, alignTransform_t *out)
{
    for (int k = 0; k < levels; ++k) {
        const double d = double(1 << k);
        float photo[4][2], base[4][2];
        for (int j = 0; j < 4; ++j) {
            photo[j][0] = float(pins.photoPins[j].x() / d);
            photo[j][1] = float(pins.photoPins[j].y() / d);
            base[j][0] = float(pins.basePins[j].x() / d);
            base[j][1] = float(pins.basePins[j].y() / d);
        }
        double t[8];
        transformFromPins(model, photo, base, t);
        out[k] = alignTransform_t{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    }
}

QRect paintMaskStroke(uint8_t *level, int width, int height, int x, int y, int R, uint8_t value, int *lastX, int *lastY,
                      std::vector<int> &halfWidths)
{
    if (*lastX < 0 || *lastY < 0) {
        *lastX = x;
        *lastY = y;
        return QRect();
    }
    R = std::max(0, R);
    // The cache's size stands for its radius, so it is rebuilt only when R changes. For R = 5, the
    // row 3 away from the centre gets half-width 4.
    if (int(halfWidths.size()) != 2 * R + 1) {
        halfWidths.resize(size_t(2 * R + 1));
        for (int i = -R; i <= R; ++i)
            halfWidths[size_t(i + R)] = int(std::sqrt(double(R) * R - double(i) * i));
    }
    QRect changed;
    auto dab = [&](int a, int b) {
        const int x1 = std::max(0, a - R), x2 = std::min(width - 1, a + R);
        const int y1 = std::max(0, b - R), y2 = std::min(height - 1, b + R);
        if (!level || x1 > x2 || y1 > y2)
            return;
        for (int j = y1; j <= y2; ++j) {
            const int hw = halfWidths[size_t(j - b + R)];
            const int from = std::max(a - hw, 0), to = std::min(a + hw, width - 1);
            if (from <= to)
                std::fill(level + int64_t(j) * width + from, level + int64_t(j) * width + to + 1, value);
        }
        changed = changed.united(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    };
    const int px = *lastX, py = *lastY;
    const int dx = px - x, dy = py - y;
    const double e = dx == 0 ? 0.0 : double(dy) / dx;
    const double f = y - e * x;
    // Steps along the longer axis, one disc per row or column, so that steep strokes leave no
    // gaps. A vertical stroke has no usable slope and takes x directly, which also avoids dividing
    // by e = 0.
    if (dx == 0 || (std::abs(dy) >= std::abs(dx) && e != 0)) {
        for (int row = std::min(y, py); row <= std::max(y, py); ++row)
            dab(dx == 0 ? x : int((row - f) / e + 0.5), row);
    } else {
        for (int col = std::min(x, px); col <= std::max(x, px); ++col)
            dab(col, int(e * col + f + 0.5));
    }
    *lastX = x;
    *lastY = y;
    return changed;
}

int maskPaintLevel(int levels)
{
    return std::min(std::max(levels - 1, 0), 3);
}

QRect propagateMaskRegion(pyramid &mask, int c, QRect region)
{
    if (mask.levelCnt <= 0 || !mask.levels[0].ucData)
        return QRect();
    c = std::min(c, mask.levelCnt - 1);
    // Kept in level c pixels for the coarser levels, since the loop below rescales region at each
    // step.
    const QRect painted = region;
    // Runs from coarse to fine, as each step reads the level the previous one has just written.
    for (int n = c; n >= 1; --n) {
        const pyramidLevel_t &from = mask.levels[n];
        pyramidLevel_t &to = mask.levels[n - 1];
        const QRect whole(0, 0, to.width, to.height);
        // A level without valid content has nothing to keep outside the region, so it is filled
        // whole, and so are the finer ones after it.
        if (!to.valid || region.isEmpty()) {
            region = whole;
        } else {
            const QRect clipped = region.intersected(QRect(0, 0, from.width, from.height));
            if (clipped.isEmpty()) {
                region = QRect();
                break;
            }
            // Bilinear upscaling spreads a pixel one finer pixel beyond its own two: columns
            // 10..20 become 19..41. At the last column or row the region runs to the finer level's
            // edge, which covers odd sizes.
            const int left = std::max(2 * clipped.left() - 1, 0), top = std::max(2 * clipped.top() - 1, 0);
            const int right = clipped.right() == from.width - 1 ? to.width - 1 : 2 * clipped.right() + 1;
            const int bottom = clipped.bottom() == from.height - 1 ? to.height - 1 : 2 * clipped.bottom() + 1;
            region = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(whole);
        }
        if (!region.isEmpty())
            upscaleRegion2x_u8(from.ucData, to.ucData, from.width, from.height, to.width, 1, region);
        to.valid = true;
    }
    if (c + 1 < mask.levelCnt)
        mask.updateLevels(c, false, -1, painted);
    return region;
}
