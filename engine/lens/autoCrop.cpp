/*
 * Finds how far lens correction pushes each image edge inward, and returns the rectangle left
 * after cutting there. computeAutoCrop normalises the radius, then runs four passes, for left,
 * right, top and bottom, each split into one strip per worker. scanStrip maps output pixels to
 * source points through sourceScale and records the innermost column or row whose source lands on
 * the image edge. Each task holds its own bounds across all passes, so the workers need no lock,
 * and the bounds are merged at the end.
 */
#include "engine/lens/autoCrop.h"

#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Radial scale of the source point: distortion times the larger of the red and blue TCA factors.
double sourceScale(const calibData_t &c, double r, double r2)
{
    // With both corrections off, or an unlisted model, the scale stays 1 and the point maps to
    // itself.
    double u = 1.0;
    if (c.tca.enabled) {
        if (c.tca.model == 0)
            u = std::max(c.tca.linear.kr, c.tca.linear.kb);
        else if (c.tca.model == 1)
            u = std::max(c.tca.poly3.br * r2 + c.tca.poly3.vr, c.tca.poly3.bb * r2 + c.tca.poly3.vb);
    }
    if (c.lens.enabled) {
        if (c.lens.model == 0) {
            const double a = c.lens.ptlens.a, b = c.lens.ptlens.b, cc = c.lens.ptlens.c;
            // The constant term makes the scale 1 at r = 1: a = 0.01, b = -0.03, c = 0 gives 1.02
            // at the centre and 1 at r = 1. The poly3 form below does the same, while poly5 is 1
            // at the centre.
            u *= a * r2 * r + b * r2 + cc * r + 1.0 - a - b - cc;
        } else if (c.lens.model == 2) {
            u *= 1.0 + c.lens.poly5.k1 * r2 + c.lens.poly5.k2 * r2 * r2;
        } else if (c.lens.model == 1) {
            u *= 1.0 - c.lens.poly3.k1 + c.lens.poly3.k1 * r2;
        }
    }
    return u;
}

// One strip: z runs over the strip's columns (or rows), t over the whole other side.
template <bool columns> void scanStrip(_getCropRectParams_t *p)
{
    const int32_t w = p->project->width, h = p->project->height;
    const double e = p->radiusFactor;
    const double cx = w * p->centerX, cy = h * p->centerY;
    const int32_t from = columns ? p->scanColumnFrom : p->scanRowFrom;
    const int32_t to = columns ? p->scanColumnTo : p->scanRowTo;
    const int32_t step = p->scanStep;
    const int32_t across = columns ? h : w;
    // The row scan rounds the source point where the column scan truncates.
    const double rounding = columns ? 0.0 : 0.5;
    // Both sides are walked from the inside outward, so the first hit is the innermost one in the
    // strip and the scan can stop there.
    for (int64_t z = from; step > 0 ? z <= to : z >= to; z += step) {
        for (int32_t t = 0; t < across; ++t) {
            const double dx = columns ? double(z) - cx : double(t) - cx;
            const double dy = columns ? double(t) - cy : double(z) - cy;
            // Only the radius uses the truncated offsets; the source point below uses the full dx
            // and dy.
            const double tx = std::trunc(dx), ty = std::trunc(dy);
            const double d2 = tx * tx + ty * ty;
            const double r2 = d2 * e * e;
            const double r = std::sqrt(d2) * e;
            const double u = sourceScale(*p->calib, r, r2);
            const double fx = std::trunc(cx + u * dx + rounding), fy = std::trunc(cy + u * dy + rounding);
            // The negated test also drops NaN. Truncation goes toward zero, so in the column scan
            // a source of -0.84 still counts as column 0.
            if (!(fx >= 0.0 && fy >= 0.0 && fx < w && fy < h))
                continue;
            const double hit = columns ? fx : fy;
            const int32_t last = columns ? w - 1 : h - 1;
            int32_t &lowBound = columns ? p->leftBound : p->topBound;
            int32_t &highBound = columns ? p->rightBound : p->bottomBound;
            if (p->lowSide) {
                // With cx = 3000 and u = 1.02, column 60 maps to 1.2 and is passed over, while
                // column 59 maps to 0.18 and becomes the bound. A hit at z = 0 changes nothing,
                // since the bound starts there.
                if (hit == 0.0 && z > lowBound) {
                    lowBound = int32_t(z);
                    return;
                }
            } else if (hit == double(last) && z < highBound) {
                highBound = int32_t(z);
                return;
            }
        }
    }
}

} // namespace

void scanCropColumns(_getCropRectParams_t *params)
{
    scanStrip<true>(params);
}

void scanCropRows(_getCropRectParams_t *params)
{
    scanStrip<false>(params);
}

void computeAutoCrop(processingProject *project, const calibData_t *calib, double centerX, double centerY, int32_t &x1,
                     int32_t &y1, int32_t &x2, int32_t &y2)
{
    const int32_t w = project->width, h = project->height;
    x1 = y1 = 0;
    x2 = w - 1;
    y2 = h - 1;
    // The outputs already hold the whole frame here, so a null calib means no crop.
    if (w <= 0 || h <= 0 || !calib)
        return;
    const int n = workerThreadCount(threadRule_t::interactive);
    const double shorter = std::min(w, h), q = double(std::max(w, h)) / shorter;
    const double a = calib->lens.aspect_ratio;
    const double s = calib->cropfactor_ratio * std::sqrt(1.0 + a * a) / std::sqrt(1.0 + q * q);
    // When s is 1, r = 1 lies half of shorter - 1 pixels from the centre, 1999.5 for a 6000 x 4000
    // image. A one-pixel side would divide by zero, hence the 0.
    const double e = shorter > 1.0 ? 2.0 / (shorter - 1.0) * s : 0.0;

    std::vector<_getCropRectParams_t> tasks(static_cast<size_t>(n));
    for (_getCropRectParams_t &t : tasks) {
        t = _getCropRectParams_t{};
        t.project = project;
        t.calib = calib;
        t.radiusFactor = e;
        t.centerX = centerX;
        t.centerY = centerY;
        t.leftBound = t.topBound = 0;
        t.rightBound = w - 1;
        t.bottomBound = h - 1;
    }
    // Only the outer fifth at each side is scanned. For w = 6000 and n = 8, sw is 150: the left
    // strips run from 150 down to 0 up to 1200 down to 1050, the right ones start at 4800.
    const int32_t sw = int32_t(w * 0.2 * (1.0 / n)), sh = int32_t(h * 0.2 * (1.0 / n));
    const int32_t rightStart = int32_t(0.8 * w), bottomStart = int32_t(0.8 * h);

    auto runPass = [&tasks, n](void (*scan)(_getCropRectParams_t *), auto setup) {
        // The strips are cut here, not by the band division: one band per strip.
        for (int k = 0; k < n; ++k)
            setup(k, tasks[size_t(k)]);
        // The next pass overwrites the same tasks, so every strip must be done when this call
        // returns.
        parallelBands(n, n, [&tasks, scan](int, int64_t first, int64_t end) {
            for (int64_t k = first; k < end; ++k)
                scan(&tasks[size_t(k)]);
        });
    };
    runPass(scanCropColumns, [&](int k, _getCropRectParams_t &t) {
        t.lowSide = true;
        t.scanStep = -1;
        t.scanColumnFrom = sw * (k + 1);
        t.scanColumnTo = sw * k;
    });
    runPass(scanCropColumns, [&](int k, _getCropRectParams_t &t) {
        t.lowSide = false;
        t.scanStep = 1;
        t.scanColumnFrom = rightStart + sw * k;
        // The last strip runs to the image edge and takes up the columns lost by truncating sw.
        t.scanColumnTo = k == n - 1 ? w - 1 : rightStart + sw * (k + 1) - 1;
    });
    runPass(scanCropRows, [&](int k, _getCropRectParams_t &t) {
        t.lowSide = true;
        t.scanStep = -1;
        t.scanRowFrom = sh * (k + 1);
        t.scanRowTo = sh * k;
    });
    runPass(scanCropRows, [&](int k, _getCropRectParams_t &t) {
        t.lowSide = false;
        t.scanStep = 1;
        t.scanRowFrom = bottomStart + sh * k;
        t.scanRowTo = k == n - 1 ? h - 1 : bottomStart + sh * (k + 1) - 1;
    });

    int32_t left = 0, top = 0, right = w - 1, bottom = h - 1;
    for (const _getCropRectParams_t &t : tasks) {
        // A strip without a hit keeps the frame edge, so it never wins over one that found a
        // bound.
        left = std::max(left, t.leftBound);
        top = std::max(top, t.topBound);
        right = std::min(right, t.rightBound);
        bottom = std::min(bottom, t.bottomBound);
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, w - 1);
    bottom = std::min(bottom, h - 1);
    // On rejection the outputs keep the whole frame set at the start.
    if (left > right || top > bottom || right - left < w / 2 || bottom - top < h / 2)
        return;
    x1 = left;
    y1 = top;
    x2 = right;
    y2 = bottom;
}
