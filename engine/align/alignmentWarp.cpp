/*
 * Resamples the photos into the base photo's frame, finds the largest upright rectangle that all
 * of them cover, and applies both to the project. applyAlignment gets the rectangle from
 * commonCropRect, then reads, warps, crops and writes one photo after another into staged files,
 * and moves these into the project only when all have succeeded. The crop turns each transform
 * into linear constraints on base pixels. They are solved directly when each limits a single axis,
 * and otherwise by a branch-and-bound search over pairs of top and bottom rows.
 */
#include "engine/align/alignmentWarp.h"

#include "engine/align/alignmentWorker.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/image/downscale.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectSizes.h"
#include "engine/image/sessionFolder.h"

#include <QTemporaryFile>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <queue>
#include <vector>

// Works backwards from the output: each destination pixel looks up its source position, so the
// result has no holes. A call writes only rows firstRow to endRow - 1 and only reads the source,
// so bands can run in parallel without locks.
void getTransformedImage_thread(_getTransformedImage_threadParams_t params)
{
    const int W = params.project->width, H = params.project->height;
    const alignTransform_t &t = *params.transform;
    const double eps = 1e-7;
    for (int y = params.firstRow; y < params.endRow; ++y) {
        uint16_t *out = params.destination + int64_t(y) * W * 3;
        for (int x = 0; x < W; ++x, out += 3) {
            double sx, sy;
            // A pure shift ignores the other coefficients even if they are set; commonCropRect
            // makes the same choice.
            if (params.method == 0) {
                sx = x + t.c;
                sy = y + t.f;
            } else if (params.method == 1 || params.method == 2) {
                sx = t.a * x + t.b * y + t.c;
                sy = t.d * x + t.e * y + t.f;
            } else {
                const double q = t.g * x + t.h * y + 1;
                sx = (t.a * x + t.b * y + t.c) / q;
                sy = (t.d * x + t.e * y + t.f) / q;
            }
            // A position such as -5e-8 is rounding noise and is clamped to the edge below; one
            // farther out turns black. Testing for finite values first matters because a zero q
            // gives infinity or NaN, which must not reach the conversion to int.
            if (!std::isfinite(sx) || !std::isfinite(sy) || sx < -eps || sy < -eps || sx > W - 1 + eps ||
                sy > H - 1 + eps) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            sx = std::clamp(sx, 0.0, double(W - 1));
            sy = std::clamp(sy, 0.0, double(H - 1));
            const int ix = int(sx), iy = int(sy);
            const double fx = sx - ix, fy = sy - iy;
            const uint16_t *p = params.source + (int64_t(iy) * W + ix) * 3;
            // Blending needs the pixels to the right and below, so the last column and row copy
            // their pixel instead of reading past the image. With fx 0.25 and fy 0.5 the weights
            // are 0.375, 0.125, 0.375 and 0.125, which add up to 1.
            if (ix < W - 1 && iy < H - 1) {
                const uint16_t *q = p + int64_t(W) * 3;
                const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
                for (int c = 0; c < 3; ++c)
                    out[c] = uint16_t(p[c] * w00 + p[3 + c] * w10 + q[c] * w01 + q[3 + c] * w11);
            } else {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
            }
        }
    }
}

void getTransformedImage(alignmentWorker *worker, const uint16_t *source, uint16_t *destination,
                         const alignTransform_t *transform)
{
    // Source and destination must be separate buffers of the project's current size, because a row
    // may read source pixels from anywhere in the image.
    processingProject *project = worker->project;
    const int H = project->height;
    const int n = std::max(1, std::min(64, workerThreadCount(project->run.threads)));
    parallelBands(H, n, [&](int, int64_t first, int64_t end) {
        getTransformedImage_thread({int(first), int(end), project, transform, worker->method, source, destination});
    });
}

// ---------------------------------------------------------------------------------------------
// Common crop

namespace
{
struct constraint_t {
    double A, B, C; ///< A x + B y <= C
};

/// Row intervals in two segment trees: minimum of the lefts and maximum of the rights over a
/// range of rows, in O(log H).
struct rowTrees_t {
    // Number of leaves, a power of two. Row r sits at index size + r, node k covers its children
    // 2k and 2k + 1, and index 1 is the root.
    int size = 1;
    std::vector<int> minLeft, maxRight;

    void build(const std::vector<int> &lefts, const std::vector<int> &rights, int emptyLeft)
    {
        const int rows = int(lefts.size());
        while (size < rows)
            size *= 2;
        // Leaves beyond the last row keep emptyLeft and -1, which cannot win a minimum or maximum
        // over real rows. Five rows give size 8, and row 3 is stored at index 11.
        minLeft.assign(size_t(2 * size), emptyLeft);
        maxRight.assign(size_t(2 * size), -1);
        for (int r = 0; r < rows; ++r) {
            minLeft[size_t(size + r)] = lefts[size_t(r)];
            maxRight[size_t(size + r)] = rights[size_t(r)];
        }
        for (int k = size - 1; k >= 1; --k) {
            minLeft[size_t(k)] = std::min(minLeft[size_t(2 * k)], minLeft[size_t(2 * k + 1)]);
            maxRight[size_t(k)] = std::max(maxRight[size_t(2 * k)], maxRight[size_t(2 * k + 1)]);
        }
    }

    /// Rows from..to inclusive.
    void query(int from, int to, int *lo, int *hi) const
    {
        int l = minLeft[size_t(size + from)], r = maxRight[size_t(size + from)];
        // Walks up with the half-open node range a..b, taking a node when its parent would reach
        // outside the range. With size 8, rows 1 to 4 start as 9..13: nodes 9 and 12 are taken,
        // then node 5, which covers rows 2 and 3. Needs from <= to.
        for (int a = from + size, b = to + size + 1; a < b; a >>= 1, b >>= 1) {
            if (a & 1) {
                l = std::min(l, minLeft[size_t(a)]);
                r = std::max(r, maxRight[size_t(a)]);
                ++a;
            }
            if (b & 1) {
                --b;
                l = std::min(l, minLeft[size_t(b)]);
                r = std::max(r, maxRight[size_t(b)]);
            }
        }
        *lo = l;
        *hi = r;
    }
};

struct cropTask_t {
    // A box of choices: any top row in the first range with any bottom row in the second.
    // areaBound is never below the area of a rectangle in the box, and offsetBound never above its
    // offset.
    int topFrom, topTo, bottomFrom, bottomTo;
    int64_t areaBound;
    uint64_t offsetBound;
};

struct cropTaskOrder_t {
    bool operator()(const cropTask_t &p, const cropTask_t &q) const
    {
        // The heap's top is the largest area bound; of equal ones the smaller offset bound.
        if (p.areaBound != q.areaBound)
            return p.areaBound < q.areaBound;
        return p.offsetBound > q.offsetBound;
    }
};

/// The search state of the general problem.
struct cropSearch_t {
    int W = 0, H = 0;
    std::vector<int> lefts, rights;
    rowTrees_t trees;
    std::priority_queue<cropTask_t, std::vector<cropTask_t>, cropTaskOrder_t> heap;
    int64_t bestArea = 0;
    uint64_t bestOffset = std::numeric_limits<uint64_t>::max();
    int left = 0, top = 0, right = -1, bottom = -1;

    // Equal area needs a strictly smaller offset, so a box that could at best tie is dropped.
    bool canWin(int64_t areaBound, uint64_t offsetBound) const
    {
        return areaBound > bestArea || (areaBound == bestArea && offsetBound < bestOffset);
    }

    void candidate(int t, int b)
    {
        // Checking the two edge rows is enough: the constraints describe a convex region, so
        // columns allowed in both rows are allowed in all rows between them. An empty row, with
        // left W and right -1, makes L exceed R and is rejected.
        const int L = std::max(lefts[size_t(t)], lefts[size_t(b)]);
        const int R = std::min(rights[size_t(t)], rights[size_t(b)]);
        if (L > R)
            return;
        const int64_t area = int64_t(R - L + 1) * (b - t + 1);
        // Distances from the image centre are kept doubled to stay in integers. For W = 100,
        // columns 10 to 79 give dx = -10, a centre 5 pixels left of the middle.
        const int64_t dx = int64_t(L) + R - (W - 1), dy = int64_t(t) + b - (H - 1);
        const uint64_t offset = uint64_t(dx * dx + dy * dy);
        if (area > bestArea || (area == bestArea && offset < bestOffset)) {
            bestArea = area;
            bestOffset = offset;
            left = L;
            right = R;
            top = t;
            bottom = b;
        }
    }
};

void commonCropEvaluate(cropSearch_t &s, int topFrom, int topTo, int bottomFrom, int bottomTo)
{
    // Drops tops below the last bottom and bottoms above the first top. After this the midpoints
    // used below also satisfy top <= bottom.
    topTo = std::min(topTo, bottomTo);
    bottomFrom = std::max(bottomFrom, topFrom);
    if (topFrom > topTo || bottomFrom > bottomTo)
        return;
    // Scoring the tallest pair and the middle pair of the box raises the best area early, which
    // lets more boxes be discarded.
    s.candidate(topFrom, bottomTo);
    s.candidate(topFrom + (topTo - topFrom) / 2, bottomFrom + (bottomTo - bottomFrom) / 2);
    int topLo, topHi, bottomLo, bottomHi;
    s.trees.query(topFrom, topTo, &topLo, &topHi);
    s.trees.query(bottomFrom, bottomTo, &bottomLo, &bottomHi);
    // No rectangle in the box can start left of the smallest left or end right of the largest
    // right of either row range, so this is an upper bound on the width.
    const int64_t width = int64_t(std::min(topHi, bottomHi)) - std::max(topLo, bottomLo) + 1;
    if (width <= 0)
        return;
    const int64_t areaBound = int64_t(bottomTo - topFrom + 1) * width;
    // The smallest possible vertical offset in the box, or 0 when a centred pair may exist; the
    // horizontal part is left out, which keeps it a lower bound. For H = 100, tops 0 to 10 and
    // bottoms 20 to 40 give 99 - 10 - 40 = 49.
    const int64_t off =
        std::max<int64_t>({0, int64_t(topFrom) + bottomFrom - (s.H - 1), int64_t(s.H - 1) - topTo - bottomTo});
    const uint64_t offsetBound = uint64_t(off * off);
    if (s.canWin(areaBound, offsetBound))
        s.heap.push(cropTask_t{topFrom, topTo, bottomFrom, bottomTo, areaBound, offsetBound});
}

bool commonCropSearch(cropSearch_t &s, const std::vector<constraint_t> &constraints)
{
    const int W = s.W, H = s.H;
    // First reduces the constraints to one column interval per row, then searches the row pairs.
    // Rows left at these starting values count as empty.
    s.lefts.assign(size_t(H), W);
    s.rights.assign(size_t(H), -1);
    int r0 = -1, r1 = -1;
    for (int y = 0; y < H; ++y) {
        double lo = 0, hi = W - 1;
        bool feasible = true;
        for (const constraint_t &k : constraints) {
            // The sign of A decides the side: dividing by a negative A turns the inequality round,
            // so -x <= -5 becomes x >= 5. With A zero the constraint accepts or rejects the whole
            // row.
            if (k.A > 0)
                hi = std::min(hi, (k.C - k.B * y) / k.A);
            else if (k.A < 0)
                lo = std::max(lo, (k.C - k.B * y) / k.A);
            else if (k.B * y > k.C)
                feasible = false;
            if (!feasible || lo > hi) {
                feasible = false;
                break;
            }
        }
        // Limits are rounded inwards: 3.2 to 7.9 gives columns 4 to 7, while 3.2 to 3.9 holds no
        // whole column and leaves the row empty.
        if (feasible && std::ceil(lo) <= std::floor(hi)) {
            s.lefts[size_t(y)] = int(std::ceil(lo));
            s.rights[size_t(y)] = int(std::floor(hi));
            if (r0 < 0)
                r0 = y;
            r1 = y;
        }
    }
    if (r0 < 0)
        return false;
    s.trees.build(s.lefts, s.rights, W);
    commonCropEvaluate(s, r0, r1, r0, r1);
    while (!s.heap.empty()) {
        const cropTask_t task = s.heap.top();
        s.heap.pop();
        // The best rectangle may have improved since this box was pushed, so its bounds are tested
        // again.
        if (!s.canWin(task.areaBound, task.offsetBound))
            continue;
        const int topRows = task.topTo - task.topFrom + 1, bottomRows = task.bottomTo - task.bottomFrom + 1;
        // Halving the longer range tightens the bounds of both parts. A box with one top and one
        // bottom was already scored by commonCropEvaluate, so it is not split further.
        if (topRows >= bottomRows && topRows > 1) {
            const int mid = task.topFrom + (task.topTo - task.topFrom) / 2;
            commonCropEvaluate(s, task.topFrom, mid, task.bottomFrom, task.bottomTo);
            commonCropEvaluate(s, mid + 1, task.topTo, task.bottomFrom, task.bottomTo);
        } else if (bottomRows > 1) {
            const int mid = task.bottomFrom + (task.bottomTo - task.bottomFrom) / 2;
            commonCropEvaluate(s, task.topFrom, task.topTo, task.bottomFrom, mid);
            commonCropEvaluate(s, task.topFrom, task.topTo, mid + 1, task.bottomTo);
        }
    }
    return s.bestArea > 0;
}
} // namespace

bool commonCropRect(processingProject *project, int base, int method, const alignTransform_t transforms[200], int *left,
                    int *top, int *right, int *bottom)
{
    // The outputs start as the full image and change only on success, so a false return leaves
    // them at full size.
    const int W = project->width, H = project->height;
    *left = 0;
    *top = 0;
    *right = W - 1;
    *bottom = H - 1;
    if (W <= 0 || H <= 0)
        return false;
    try {
        std::vector<constraint_t> constraints;
        bool separable = true;
        // The same tolerance as in getTransformedImage_thread, so both agree on which positions
        // near the border still count as inside the photo.
        const double eps = 1e-7, We = W - 1 + eps, He = H - 1 + eps;
        const int photoCount = std::min(int(project->photos.size()), 200);
        for (int i = 0; i < photoCount; ++i) {
            if (i == base)
                continue;
            const alignTransform_t &t = transforms[i];
            double a = 1, b = 0, d = 0, e = 1, g = 0, h = 0;
            if (method == 1 || method == 2 || method == 3) {
                a = t.a;
                b = t.b;
                d = t.d;
                e = t.e;
            }
            if (method == 3) {
                g = t.g;
                h = t.h;
            }
            const double c = t.c, f = t.f;
            // Determinant of the 3 x 3 transform matrix; at zero the transform flattens the image
            // to a line or point and no usable area is left.
            const double det = a * (e - f * h) - b * (d - f * g) + c * (d * h - e * g);
            if (!std::isfinite(det) || det == 0 || !std::isfinite(c) || !std::isfinite(f))
                return false;
            // q is linear in x and y, so being positive at the four corners makes it positive over
            // the whole image. The constraints below depend on this, as they are multiplied
            // through by q without turning the inequality round.
            for (double x : {0.0, double(W - 1)})
                for (double y : {0.0, double(H - 1)}) {
                    const double q = g * x + h * y + 1;
                    if (!std::isfinite(q) || q <= 0)
                        return false;
                }
            // In order: source x at least -eps, x at most We, y at least -eps, y at most He. For W
            // = 100 and a shift of c = 10 the first two say x >= -10 and x <= 89, give or take
            // eps.
            const constraint_t rows[4] = {{-a - eps * g, -b - eps * h, c + eps},
                                          {a - We * g, b - We * h, We - c},
                                          {-d - eps * g, -e - eps * h, f + eps},
                                          {d - He * g, e - He * h, He - f}};
            for (const constraint_t &k : rows) {
                if (!std::isfinite(k.A) || !std::isfinite(k.B) || !std::isfinite(k.C))
                    return false;
                // Without x and y the constraint holds either everywhere, and can be skipped, or
                // nowhere, and then there is no common area.
                if (k.A == 0 && k.B == 0) {
                    if (k.C < 0)
                        return false;
                    continue;
                }
                if (k.A != 0 && k.B != 0)
                    separable = false;
                constraints.push_back(k);
            }
        }
        if (separable) {
            // Column and row limits are independent here, so intersecting them gives the largest
            // rectangle at once. For W = 100, shifts of c = 10 and c = -5 leave columns 5 to 89.
            double xlo = 0, xhi = W - 1, ylo = 0, yhi = H - 1;
            for (const constraint_t &k : constraints) {
                if (k.A > 0)
                    xhi = std::min(xhi, k.C / k.A);
                else if (k.A < 0)
                    xlo = std::max(xlo, k.C / k.A);
                else if (k.B > 0)
                    yhi = std::min(yhi, k.C / k.B);
                else
                    ylo = std::max(ylo, k.C / k.B);
            }
            if (xlo > xhi || ylo > yhi || std::ceil(xlo) > std::floor(xhi) || std::ceil(ylo) > std::floor(yhi))
                return false;
            *left = int(std::ceil(xlo));
            *right = int(std::floor(xhi));
            *top = int(std::ceil(ylo));
            *bottom = int(std::floor(yhi));
            return true;
        }
        cropSearch_t search;
        search.W = W;
        search.H = H;
        if (!commonCropSearch(search, constraints))
            return false;
        *left = search.left;
        *right = search.right;
        *top = search.top;
        *bottom = search.bottom;
        return true;
    } catch (const std::bad_alloc &) {
        logMessage("%s: failed to allocate memory\n", "commonCropRect");
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Applying

bool alignmentWorker::applyAlignment()
{
    // Cleared first so that a caller can tell the outcomes apart: a false return with empty text
    // means cancelled, while each failure below sets a message.
    errorText.clear();
    logMessage("- align: apply...\n");
    const int W = project->width, H = project->height;
    int left = 0, top = 0, right = W - 1, bottom = H - 1;
    if (autoCrop && !commonCropRect(project, base, method, transforms, &left, &top, &right, &bottom)) {
        errorText = tr("Automatic cropping failed. Adjust alignment or disable automatic cropping.");
        return false;
    }
    if (!autoCrop) {
        left = top = 0;
        right = W - 1;
        bottom = H - 1;
    }
    const int sx = right - left + 1, sy = bottom - top + 1;
    // The minimum is 32 pixels, or the full side where the image is smaller: with W = 20 only an
    // uncropped width of 20 passes.
    if (autoCrop && (sx < std::min(W, 32) || sy < std::min(H, 32))) {
        errorText = tr("The common area is too small for automatic cropping.");
        return false;
    }
    const int divisor = autoCrop ? previewDivisorFor(sx, sy) : std::max(1, project->previewDivisor);
    const int pw = previewSideFor(sx, divisor), ph = previewSideFor(sy, divisor);

    const int photoCount = std::min(int(project->photos.size()), 200);
    const pyramidLevel_t &hdr0 = project->hdr.hdrImage.levels[0];
    pyramid &work = project->images.resultImage;
    std::vector<imageInfo_t> staged;
    std::vector<uint16_t *> previews;
    try {
        staged.resize(size_t(photoCount));
        previews.assign(size_t(photoCount), nullptr);
    } catch (const std::bad_alloc &) {
        errorText = tr("Not enough memory!");
        return false;
    }
    // Nothing of the photos changes until every new file is written: a failure removes the new
    // files and leaves the project as it was.
    auto discardNewFiles = [&]() {
        // Covers entries that were not reached too: their preview pointers are still null, and
        // freeing null does nothing.
        for (int i = 0; i < photoCount; ++i) {
            project->closeTempFiles(&staged[size_t(i)]);
            std::free(previews[size_t(i)]);
            previews[size_t(i)] = nullptr;
        }
        return false;
    };
    if (!hdr0.ucData || hdr0.allocated < int64_t(W) * H || !work.levels[0].usData ||
        work.levels[0].allocated < int64_t(W) * H || work.channels != 3 || work.bytesPerSample != 2) {
        errorText = tr("Not enough memory!");
        return discardNewFiles();
    }
    // The HDR image's level 0 memory serves as the read buffer, viewed as three 16-bit channels,
    // and the result image receives the warped photo. This avoids further full-size buffers but
    // overwrites what both held.
    pyramid scratch;
    scratch.init();
    scratch.makePyramid(W, H, 1, 2, 3, false, 0);
    setLevelViews(scratch.levels[0], hdr0.ucData);

    logMessage("Size after align: sx=%d, sy=%d  (%d, %d); (%d, %d)\n", sx, sy, left, top, right, bottom);
    for (int i = 0; i < photoCount; ++i) {
        if (run.cancelled())
            return discardNewFiles();
        imageInfo_t *photo = project->photos[i];
        if (!project->readFromTempFile(photo, 0, &scratch, int64_t(W) * H * 6)) {
            errorText = tr("Cannot read temporary file.");
            return discardNewFiles();
        }
        // The base photo is warped as well, through its own entry in transforms, although
        // commonCropRect leaves that entry out.
        getTransformedImage(this, scratch.levels[0].usData, work.levels[0].usData, &transforms[i]);
        // The project's width and height keep their old values until the loop is over, so the next
        // warp again fills the full uncropped size.
        if (autoCrop)
            work.crop(left, top, right, bottom);
        imageInfo_t &holder = staged[size_t(i)];
        holder.path = photo->path;
        if (!project->writeToTempFile(&holder, 0, &work, int64_t(sy) * sx * 6)) {
            // A refused map of the new file is the memory's fault, not the folder's.
            if (lastTempFileFailure().error == ENOMEM) {
                errorText = tr("Not enough memory!");
                return discardNewFiles();
            }
            errorText = tr("Cannot write temporary file (no write rights or not enough disk space).");
            scratchFailed = true;
            return discardNewFiles();
        }
        previews[size_t(i)] = static_cast<uint16_t *>(std::malloc(size_t(pw) * size_t(ph) * 6));
        if (!previews[size_t(i)]) {
            errorText = tr("Not enough memory!");
            return discardNewFiles();
        }
        downscaleRgb16(divisor, sx, sy, work.levels[0].usData, previews[size_t(i)]);
        run.advance(H);
        emit incProgress(H);
    }
    // The last point at which cancelling leaves the project unchanged; from here on it is
    // modified.
    if (run.cancelled())
        return discardNewFiles();
    if (autoCrop) {
        // The steps that can run out of memory come before the new size is stored. If one fails,
        // the work pyramids are set back to W x H and the photos still have their old files.
        if (!project->resizeWorkPyramids(sx, sy) || !project->rescalePreviews(sx, sy)) {
            project->resizeWorkPyramids(W, H);
            errorText = tr("Not enough memory!");
            return discardNewFiles();
        }
        project->width = sx;
        project->height = sy;
    }

    cropLeft = left;
    cropTop = top;
    cropRight = right;
    cropBottom = bottom;
    // The smaller of the two pixel counts, so the copy neither reads past the new preview nor
    // writes past the photo's own.
    const int64_t previewPixels = std::min(int64_t(pw) * ph, int64_t(project->previewWidth) * project->previewHeight);
    for (int i = 0; i < photoCount; ++i) {
        imageInfo_t *photo = project->photos[i];
        // Slot 2 takes the file that slot 0 held before the first alignment. A later run finds
        // slot 2 filled and leaves it, so the unaligned pixels survive repeated alignments.
        if (!photo->tempFiles[2])
            photo->tempFiles[2] = std::move(photo->tempFiles[0]);
        photo->tempFiles[0] = std::move(staged[size_t(i)].tempFiles[0]);
        if (photo->preview)
            std::memcpy(photo->preview.get(), previews[size_t(i)], size_t(previewPixels) * 6);
        std::free(previews[size_t(i)]);
        previews[size_t(i)] = nullptr;
        project->makeThumbnail(photo);
    }
    // Masks are tied to pixel positions, which the warp and crop have moved, so old ones would no
    // longer line up with the photos.
    project->images.ghostMask.clear();
    for (int i = 1; i < 10; ++i)
        if (project->tm.layerEnabled[i])
            project->images.layerMasks[i].clear();
    return true;
}
