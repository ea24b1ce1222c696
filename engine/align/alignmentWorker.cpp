/*
 * Finds, for the selected photos, the transform from base points to photo points, in one pass
 * followed by fallbacks. autoAlignEx makes the pass: it prepares the base, takes a rough shift and
 * tiles from each photo, matches them, fits, and checks the fit against simpler answers. autoAlign
 * reads the pair flags of that pass and retries a pair marked as failed with the roles exchanged,
 * then with a plain shift, in nested workers whose results it copies back. The retries start only
 * after a failure that left errorText empty; a message or a cancel ends the run.
 */
#include "engine/align/alignmentWorker.h"

#include "engine/align/alignImagePreparation.h"
#include "engine/align/tileMatching.h"
#include "engine/align/transformSearch.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/processingProject.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

alignmentWorker::alignmentWorker(processingProject *project, pyramid *rejectionMask)
    : rejectionMask(rejectionMask), project(project)
{
    if (project) {
        base = project->photos.midId;
        // Every other photo index keeps its default identity as well.
        for (int i = 0; i < project->photos.size() && i < 200; ++i)
            transforms[i] = alignTransform_t();
    }
    // The worker owns these calloc blocks. A failed allocation is not reported here: the null
    // pointer stays, autoAlignEx refuses to run when it finds one, and the free() in the
    // destructor accepts it.
    for (int k = 0; k < 4; ++k) {
        histMatchNum[k] = static_cast<double *>(std::calloc(histogramBins, sizeof(double)));
        histMatchDen[k] = static_cast<double *>(std::calloc(histogramBins, sizeof(double)));
    }
}

alignmentWorker::~alignmentWorker()
{
    for (int k = 0; k < 4; ++k) {
        std::free(histMatchNum[k]);
        std::free(histMatchDen[k]);
    }
}

void alignmentWorker::setParams(int base, int toAlign, QList<int> photoList, int method, bool autoCrop, bool skipRough)
{
    this->base = base;
    this->toAlign = toAlign;
    this->photoList = photoList;
    this->method = method;
    this->autoCrop = autoCrop;
    this->skipRough = skipRough;
    // The transforms and pins stay, so a run for a single photo keeps the results of the others.
    shiftOnlyUsed = false;
    for (bool &flag : shiftOnly)
        flag = false;
}

void alignmentWorker::doAutoAlign()
{
    // The result is stored before the signal goes out, so a slot on finished() can read it.
    status = autoAlign();
    emit finished();
}

void alignmentWorker::doApplyAlignment()
{
    status = applyAlignment();
    emit finished();
}

namespace
{
bool isSelected(int i, int base, int toAlign)
{
    // With base 2 among five photos, toAlign -1 selects 0, 1, 3 and 4, while toAlign 2 selects
    // nothing.
    return i != base && (toAlign == -1 || i == toAlign);
}

/// The inverse of a transform normalised to a ninth coefficient of 1; false when it is singular
/// or a coefficient is not finite.
bool invertNormalised(const alignTransform_t &t, alignTransform_t *out)
{
    const double a = t.a, b = t.b, c = t.c, d = t.d, e = t.e, f = t.f, g = t.g, h = t.h;
    // Adjugate of the row-major matrix (a b c; d e f; g h 1). A common factor cancels in
    // homogeneous coordinates, so dividing by adj[8] instead of the determinant already gives the
    // inverse. A pure shift c = 5, f = -3 yields adj[2] = -5, adj[5] = 3 and adj[8] = 1, the shift
    // back.
    const double adj[9] = {e - f * h,     c * h - b,     b * f - c * e, f * g - d,    a - c * g,
                           c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
    const double det = a * (e - f * h) + b * (f * g - d) + c * (d * h - e * g);
    // adj[8] needs its own check: an invertible matrix can have an inverse whose ninth coefficient
    // is zero, and that one cannot be normalised to 1.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(adj[8]) || std::fabs(adj[8]) < 1e-12)
        return false;
    double q[8];
    for (int k = 0; k < 8; ++k) {
        q[k] = adj[k] / adj[8];
        if (!std::isfinite(q[k]))
            return false;
    }
    *out = alignTransform_t{q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]};
    return true;
}

/// Everything one pass allocates, released on every exit.
struct passBuffers_t {
    pyramid photoImage, baseImage, maskImage;
    alignCorner_t *corners = nullptr;
    alignTile_t *tiles[200] = {};
    uint8_t *levelCopy[200] = {};

    passBuffers_t()
    {
        photoImage.init();
        baseImage.init();
        maskImage.init();
    }
    ~passBuffers_t()
    {
        // free() accepts null, so the entries of unselected photos and of stages the pass did not
        // reach need no special case.
        std::free(corners);
        for (int i = 0; i < 200; ++i) {
            std::free(tiles[i]);
            std::free(levelCopy[i]);
        }
        photoImage.release();
        baseImage.release();
        maskImage.release();
    }
    passBuffers_t(const passBuffers_t &) = delete;
    passBuffers_t &operator=(const passBuffers_t &) = delete;
};

/// Bilinear sample of an 8-bit level at a position inside [0, width - 1) x [0, height - 1).
double bilinear8(const uint8_t *level, int width, double x, double y)
{
    // Truncation equals floor because the position is not negative, and the upper bound keeps the
    // right and lower neighbours inside the level. At x = 4.25 the column weights are 0.75 and
    // 0.25.
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;
    const uint8_t *p = level + int64_t(iy) * width + ix;
    return p[0] * (1 - fx) * (1 - fy) + p[1] * fx * (1 - fy) + p[width] * (1 - fx) * fy + p[width + 1] * fx * fy;
}

/// A byte of the project-size mask at a level-0 position, clamped into the mask.
bool maskSet(const pyramid *mask, int64_t x, int64_t y)
{
    const pyramidLevel_t &m = mask->levels[0];
    // A level position times its scale, and above all the extra neighbour that maskAround asks
    // for, can pass the last column or row.
    x = std::clamp<int64_t>(x, 0, m.width - 1);
    y = std::clamp<int64_t>(y, 0, m.height - 1);
    return m.ucData[y * m.width + x] != 0;
}

/// Any of the four mask bytes around a level position, scaled to level 0.
bool maskAround(const pyramid *mask, double x, double y, int scale)
{
    // These are the pixels a bilinear sample blends, so one masked neighbour is enough to discard
    // it. At scale 8, x = 10.6 reads the mask columns 80 and 88.
    const int64_t ix = int64_t(x), iy = int64_t(y);
    return maskSet(mask, ix * scale, iy * scale) || maskSet(mask, (ix + 1) * scale, iy * scale) ||
           maskSet(mask, ix * scale, (iy + 1) * scale) || maskSet(mask, (ix + 1) * scale, (iy + 1) * scale);
}
/// Whether a transform fits the photo level to the base level clearly better than no transform:
/// the pixelwise differences of the squared errors lie, on average, more than three standard
/// errors below zero. Both levels are smoothed over 3 x 3 first, so that the smoothing a
/// fractional sampling position brings does not count as a better fit by itself, and the count of
/// independent samples is taken as a ninth of the pixels. Photos of a tripod differ only by noise,
/// and a transform fitted to noise blurs the merge.
bool clearlyBetterThanIdentity(const uint8_t *baseLevel, const uint8_t *photoLevel, int width, int height, int level,
                               const alignTransform_t &t, const runContext_t *run)
{
    // Too small to judge; true keeps the transform that was found.
    if (width < 3 || height < 3)
        return true;
    const size_t count = size_t(width) * size_t(height);
    std::vector<float> base(count), photo(count);
    auto smooth = [width, height](const uint8_t *in, std::vector<float> &out) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int sum = 0, n = 0;
                // The window is cut at the border and the sum divided by the pixels it really
                // holds: 4 in a corner, 6 on an edge, 9 inside. The border therefore does not
                // darken.
                for (int v = std::max(0, y - 1); v <= std::min(height - 1, y + 1); ++v)
                    for (int u = std::max(0, x - 1); u <= std::min(width - 1, x + 1); ++u) {
                        sum += in[int64_t(v) * width + u];
                        ++n;
                    }
                out[size_t(y) * size_t(width) + size_t(x)] = float(sum) / float(n);
            }
    };
    smooth(baseLevel, base);
    smooth(photoLevel, photo);
    const double sd = double(1 << level);
    double sum = 0, sumSq = 0;
    int64_t n = 0;
    for (int l = 0; l < height; ++l) {
        if (runCancelled(run))
            return true;
        for (int m = 0; m < width; ++m) {
            // The transform works in full-resolution pixels, so the level position is scaled up by
            // sd and the result scaled down again, the latter folded into q. At level 3 (sd = 8) a
            // pure shift c = 16 takes m = 10 to (80 + 16) / 8 = 12.
            const double q = sd * (sd * (t.g * m + t.h * l) + 1);
            const double X = (sd * (t.a * m + t.b * l) + t.c) / q;
            const double Y = (sd * (t.d * m + t.e * l) + t.f) / q;
            if (!std::isfinite(X) || !std::isfinite(Y) || X < 0 || Y < 0 || X >= width - 1 || Y >= height - 1)
                continue;
            const int64_t at = int64_t(l) * width + m;
            const int rawBase = baseLevel[at];
            // As in the rough search: the photo's clipping alone is no evidence either way.
            if (rawBase <= 244 &&
                (photoLevel[at] >= 246 || photoLevel[int64_t(std::lround(Y)) * width + std::lround(X)] >= 246))
                continue;
            const int ix = int(X), iy = int(Y);
            const double fx = X - ix, fy = Y - iy;
            const float *p = photo.data() + int64_t(iy) * width + ix;
            const double moved =
                p[0] * (1 - fx) * (1 - fy) + p[1] * fx * (1 - fy) + p[width] * (1 - fx) * fy + p[width + 1] * fx * fy;
            const double v = base[size_t(at)], still = photo[size_t(at)];
            // Negative where the moved photo fits this pixel better than the unmoved one.
            // Differences per pixel, unlike two totals, also give the spread that the significance
            // test needs.
            const double d = (v - moved) * (v - moved) - (v - still) * (v - still);
            sum += d;
            sumSq += d * d;
            ++n;
        }
    }
    // 18 pixels count as 18 / 9 = 2 independent samples, the fewest from which a spread can be
    // estimated. With less overlap the transform is kept.
    if (n < 18)
        return true;
    return meanClearlyBelowZero(sum, sumSq, n, double(n) / 9.0);
}
} // namespace

bool alignmentQuality(const uint8_t *baseLevel, const uint8_t *photoLevel, int width, int height, int level,
                      const alignTransform_t *transform, int ox, int oy, pyramid *mask, bool reverseRetry,
                      const runContext_t *run)
{
    const alignTransform_t &t = *transform;
    for (double v : {t.a, t.b, t.c, t.d, t.e, t.f, t.g, t.h})
        if (!std::isfinite(v))
            return true;
    const bool useMask = mask && mask->levelCnt > 0 && mask->levels[0].ucData;
    const int s = 1 << level;
    const double sd = double(s);
    double roughErr = 0, refinedErr = 0;
    int samples = 0, roughValid = 0, refinedValid = 0;
    for (int l = 0; l < height; ++l) {
        if (runCancelled(run))
            return false;
        for (int m = 0; m < width; ++m) {
            // The rough shift is subtracted to get from base to photo. It is given in
            // full-resolution pixels, so ox = 20 at level 3 moves the position by 2.5.
            const double r = m - ox / sd, u = l - oy / sd;
            if (r < 0 || u < 0 || r >= width - 1 || u >= height - 1)
                continue;
            // The mask lies in the frame of the base of the first attempt. In a normal run that is
            // this base, so the base pixel decides; in a reverse retry it is the photo, and the
            // sampled photo positions are tested further down.
            if (useMask && !reverseRetry && maskSet(mask, int64_t(m) * s, int64_t(l) * s))
                continue;
            ++roughValid;
            const double q = sd * (sd * (t.g * m + t.h * l) + 1);
            const double X = (sd * (t.a * m + t.b * l) + t.c) / q;
            const double Y = (sd * (t.d * m + t.e * l) + t.f) / q;
            if (!std::isfinite(X) || !std::isfinite(Y) || X < 0 || Y < 0 || X >= width - 1 || Y >= height - 1)
                continue;
            // Counted before clipping and the reverse mask test drop pixels, so zero means that
            // the transform never lands in the frame where the shift does.
            ++refinedValid;
            const double rough = bilinear8(photoLevel, width, r, u);
            const double refined = bilinear8(photoLevel, width, X, Y);
            if (useMask && reverseRetry && (maskAround(mask, r, u, s) || maskAround(mask, X, Y, s)))
                continue;
            const double v = baseLevel[int64_t(l) * width + m];
            // A clipped photo sample says nothing about position when the base pixel is not
            // clipped. Such a pixel is left out for both candidates, so the two sums cover the
            // same pixels and can be compared directly.
            if (v >= 245 || (rough <= 245 && refined <= 245)) {
                roughErr += (v - rough) * (v - rough);
                refinedErr += (v - refined) * (v - refined);
                ++samples;
            }
        }
    }
    logMessage("Auto align quality: rough=%lf, refined=%lf, samples=%d/%d\n", roughErr, refinedErr, samples,
               roughValid);
    if (roughValid == 0)
        return false;
    if (refinedValid == 0)
        return true;
    // The small margin absorbs rounding: with a rough error of 2,000,000 the refined one may be up
    // to 2 higher. Without samples both sums are 0 and the answer is false.
    return refinedErr > roughErr + std::max(roughErr, 1.0) * 1e-6;
}

bool alignmentWorker::autoAlign()
{
    // Stays all false when the pass ends before it reports flags, as it does for a matching method
    // on a very small photo, so the selected pairs are then retried.
    bool pairOk[200] = {};
    if (autoAlignEx(pairOk))
        return true;
    if (!errorText.isEmpty() || run.cancelled())
        return false;
    const int photoCount = project ? std::min(int(project->photos.size()), 200) : 0;
    for (int i = 0; i < photoCount; ++i) {
        if (!isSelected(i, base, toAlign) || pairOk[i])
            continue;
        bool reversed = false;
        QString reverseText;
        // Here the plain shift is already known to fit better than the refined transform, so the
        // reverse pass is skipped.
        if (!refinedWorse[i]) {
            logMessage("- auto align: retry pair %d-%d in reverse...\n", base, i);
            alignmentWorker reverse(project, rejectionMask);
            // The photo becomes the base and the base the only photo. The nested call is
            // autoAlignEx, not autoAlign, so a reverse pass does not start another one.
            reverse.setParams(i, base, QList<int>(), method, false, skipRough);
            reverse.reverseRetry = true;
            reverse.run = run;
            reversed = reverse.autoAlignEx(nullptr);
            reverseText = reverse.errorText;
            if (reversed) {
                if (run.cancelled())
                    return false;
                alignTransform_t inverse;
                // The nested transform leads from photo to base; its inverse has this worker's
                // direction.
                if (!invertNormalised(reverse.transforms[base], &inverse))
                    return false;
                transforms[i] = inverse;
                // The pins change roles too: the nested worker's photo pins are points of this
                // base.
                std::memcpy(basePins[i], reverse.photoPins[base], sizeof(basePins[i]));
                std::memcpy(photoPins[i], reverse.basePins[base], sizeof(photoPins[i]));
                continue;
            }
        }
        errorText = reverseText;
        // Method 0 already is the plain shift, the last fallback. Stopping here also ends the
        // recursion, because the shift worker below runs autoAlign with method 0.
        if (!errorText.isEmpty() || run.cancelled() || method == 0)
            return false;
        logMessage("- auto align: retry pair %d-%d with shift only...\n", base, i);
        alignmentWorker shift(project, rejectionMask);
        shift.setParams(base, i, QList<int>(), 0, false, skipRough);
        shift.run = run;
        if (!shift.autoAlign()) {
            errorText = shift.errorText;
            return false;
        }
        transforms[i] = shift.transforms[i];
        std::memcpy(basePins[i], shift.basePins[i], sizeof(basePins[i]));
        std::memcpy(photoPins[i], shift.photoPins[i], sizeof(photoPins[i]));
        shiftOnlyUsed = true;
        shiftOnly[i] = true;
    }
    return !run.cancelled();
}

bool alignmentWorker::autoAlignEx(bool *pairOk)
{
    const char *self = "alignmentWorker::autoAlignEx";
    for (bool &flag : refinedWorse)
        flag = false;
    // Set in advance because the allocation failures below return without a text of their own.
    // File errors replace it, and it is cleared before the fit, whose failed pairs may be retried.
    errorText = tr("Not enough memory!");
    for (int k = 0; k < 4; ++k)
        if (!histMatchNum[k] || !histMatchDen[k])
            return false;
    if (!project)
        return false;
    const int W = project->width, H = project->height;
    const int photoCount = std::min(int(project->photos.size()), 200);
    if (W <= 0 || H <= 0 || base < 0 || base >= photoCount)
        return false;

    const int larger = std::max(W, H);
    // Grows by 4 for each full 240 pixels of the longer side: 1200 gives 12 + 4 * 5 = 32, and 2160
    // reaches the cap of 48.
    const int tileHalf = larger >= 2400 ? 48 : std::min(48, 12 + 4 * (larger / 240));

    // The 16-bit photos pass one at a time through the HDR image's buffer.
    const pyramidLevel_t &hdr0 = project->hdr.hdrImage.levels[0];
    if (!hdr0.ucData || hdr0.allocated < int64_t(W) * H)
        return false;
    pyramid scratch;
    scratch.init();
    scratch.makePyramid(W, H, 1, 2, 3, false, 0);
    // scratch only lends that buffer the shape of a level with three 16-bit channels, so reading
    // the photos overwrites what the HDR image held.
    setLevelViews(scratch.levels[0], hdr0.ucData);
    uint16_t *rgb16 = scratch.levels[0].usData;

    logMessage("- auto align: init...\n");
    int k = 0;
    // One level for each halving while the shorter side exceeds 64. For 6000 x 4000 the sides
    // 4000, 2000, 1000, 500, 250 and 125 count, so k = 6.
    for (int side = std::min(W, H); side > 64 && k < 16; side /= 2)
        ++k;
    int cornerLevels = std::min(k, 3);
    int qualityLevel = k - 1;
    // Takes the finest level whose longer side is at most 1024, which bounds the cost of the two
    // checks in step 4: 6000 >> 3 = 750 selects level 3. If no level before the coarsest
    // qualifies, the coarsest is used.
    for (int l = 0; l < k - 1; ++l)
        if ((larger >> l) <= 1024) {
            qualityLevel = l;
            break;
        }
    qualityLevel = std::max(qualityLevel, 0);
    // A matching method gives up here with an empty errorText, which sends autoAlign on to its
    // fallbacks. The plain shift can still work on the full-size level alone.
    if (k == 0) {
        if (method != 0) {
            errorText.clear();
            logMessage("%s: lvlb=0\n", self);
            return false;
        }
        k = 1;
        cornerLevels = 1;
    }

    passBuffers_t buffers;
    // In a reverse retry the mask belongs to the photo and not to the base whose corners are
    // searched. A matching method therefore leaves it out here and drops tiles by their photo
    // position in step 3.
    const bool withMask = rejectionMask && rejectionMask->levels[0].ucData && (!reverseRetry || method == 0);
    if (k > maxPyramidLevels(W, H) || !buffers.photoImage.makePyramid(W, H, k, 1, 1) ||
        !buffers.baseImage.makePyramid(W, H, k, 1, 1) || (withMask && !buffers.maskImage.makePyramid(W, H, k, 1, 1))) {
        logMessage("%s: memory alloc failed\n", self);
        return false;
    }
    if (withMask) {
        const pyramidLevel_t &m = rejectionMask->levels[0];
        if (m.width != W || m.height != H) {
            logMessage("%s: mask size %dx%d\n", self, m.width, m.height);
            return false;
        }
        std::memcpy(buffers.maskImage.levels[0].ucData, m.ucData, size_t(W) * size_t(H));
        buffers.maskImage.updateLevels(0, false, -1, QRect());
    }

    double maxEvDiff = 0;
    for (int j = 0; j < int(project->photos.size()); ++j)
        maxEvDiff = std::max(maxEvDiff, std::fabs(project->photos[base]->ev - project->photos[j]->ev));

    bool flags[200];
    for (bool &flag : flags)
        flag = true;
    bool roughOk[200] = {};
    int ox[200] = {}, oy[200] = {};
    int cornerCount = 0;
    bool result = false;
    const int64_t imageBytes = int64_t(W) * H * 6;
    auto finish = [&](bool value) {
        if (pairOk)
            std::memcpy(pairOk, flags, sizeof(flags));
        return value && !run.cancelled();
    };
    auto advance = [&](int steps) {
        run.advance(steps);
        emit incProgress(steps);
    };

    logMessage("- auto align: step 1...\n");
    if (!project->readFromTempFile(project->photos[base], 0, &scratch, imageBytes)) {
        errorText = tr("Cannot read temporary file.");
        return finish(false);
    }
    double baseGain = 1.0, baseMedian = 0.5;
    // The base has to come first: the gain obtained here enters the preparation of every photo in
    // step 2.
    if (!prepareAlignImage(this, base, base, maxEvDiff, 1.0, &baseGain, rgb16, &buffers.baseImage, &baseMedian))
        return finish(false);
    if (run.cancelled())
        return finish(false);
    if (method != 0) {
        if (!getCorners(&buffers.baseImage, &buffers.maskImage, cornerLevels - 1, &buffers.corners, &cornerCount))
            return finish(false);
        if (cornerCount < 12) {
            errorText.clear();
            logMessage("  base corners < 12\n");
            return finish(false);
        }
    }
    advance(H);
    if (run.cancelled())
        return finish(false);

    logMessage("- auto align: step 2 (toAlign=%d)...\n", toAlign);
    const int qualityWidth = buffers.photoImage.levels[qualityLevel].width;
    const int qualityHeight = buffers.photoImage.levels[qualityLevel].height;
    for (int i = 0; i < photoCount; ++i) {
        if (!isSelected(i, base, toAlign))
            continue;
        if (run.cancelled())
            return finish(false);
        if (!project->readFromTempFile(project->photos[i], 0, &scratch, imageBytes)) {
            errorText = tr("Cannot read temporary file.");
            return finish(false);
        }
        if (!prepareAlignImage(this, i, base, maxEvDiff, baseGain, nullptr, rgb16, &buffers.photoImage, &baseMedian))
            return finish(false);
        const int roughLevels = skipRough ? std::min(k, 3) : k;
        // A failed rough search does not end a matching run: tiles are still cut with the offsets
        // it left, and only the checks that need the level copy are skipped.
        roughOk[i] =
            roughShift(this, &buffers.photoImage, &buffers.baseImage, &buffers.maskImage, roughLevels, &ox[i], &oy[i]);
        logMessage("%d: ox=%d, oy=%d\n", i, ox[i], oy[i]);
        if (method == 0) {
            flags[i] = roughOk[i];
            if (roughOk[i]) {
                transforms[i] = alignTransform_t();
                // The transform leads from base to photo, against the direction of the shift,
                // hence the negative signs.
                transforms[i].c = -ox[i];
                transforms[i].f = -oy[i];
                // The pins sit an eighth inside the overlap of the two frames. With W = 1000 and
                // ox = 40 the overlap starts at 40 and spans 959, so xL = 159 and xR = 879, which
                // are 119 and 839 in the photo.
                const int x0 = std::max(ox[i], 0), spanX = std::min(W - 1, W - 1 + ox[i]) - x0;
                const int y0 = std::max(oy[i], 0), spanY = std::min(H - 1, H - 1 + oy[i]) - y0;
                const int xL = x0 + spanX / 8, xR = x0 + 7 * spanX / 8;
                const int yT = y0 + spanY / 8, yB = y0 + 7 * spanY / 8;
                const int pins[4][2] = {{xL, yT}, {xL, yB}, {xR, yT}, {xR, yB}};
                for (int p = 0; p < 4; ++p) {
                    basePins[i][p][0] = float(pins[p][0]);
                    basePins[i][p][1] = float(pins[p][1]);
                    photoPins[i][p][0] = float(pins[p][0] - ox[i]);
                    photoPins[i][p][1] = float(pins[p][1] - oy[i]);
                }
            }
        } else {
            buffers.tiles[i] = static_cast<alignTile_t *>(std::calloc(size_t(cornerCount), sizeof(alignTile_t)));
            if (!buffers.tiles[i])
                return finish(false);
            if (roughOk[i]) {
                const size_t bytes = size_t(qualityWidth) * size_t(qualityHeight);
                // photoImage is refilled for the next photo, so the level that step 4 compares
                // must be copied now. The tiles are cut inside this loop for the same reason.
                buffers.levelCopy[i] = static_cast<uint8_t *>(std::malloc(bytes));
                if (!buffers.levelCopy[i])
                    return finish(false);
                std::memcpy(buffers.levelCopy[i], buffers.photoImage.levels[qualityLevel].ucData, bytes);
            }
            extractTiles(this, &buffers.photoImage, buffers.tiles[i], tileHalf, buffers.corners, cornerCount, ox[i],
                         oy[i]);
        }
        advance(H);
    }
    if (run.cancelled())
        return finish(false);

    if (method == 0) {
        errorText.clear();
        result = true;
        for (int i = 0; i < photoCount; ++i)
            if (isSelected(i, base, toAlign) && !flags[i])
                result = false;
    } else {
        logMessage("- auto align: step 3...\n");
        const bool dropMasked = rejectionMask && rejectionMask->levels[0].ucData && reverseRetry;
        for (int i = 0; i < photoCount; ++i) {
            if (!isSelected(i, base, toAlign))
                continue;
            matchTiles(this, &buffers.baseImage, cornerLevels, buffers.tiles[i], tileHalf, buffers.corners, cornerCount,
                       ox[i], oy[i]);
            if (dropMasked)
                for (int c = 0; c < cornerCount; ++c) {
                    alignTile_t &tile = buffers.tiles[i][c];
                    // The matched photo point is the corner minus the tile's offset: x = 500 with
                    // dx = 12 is looked up at 488. A point outside the frame has no mask byte, so
                    // its tile is dropped as well.
                    const int px = buffers.corners[c].x - tile.dx, py = buffers.corners[c].y - tile.dy;
                    if (px < 0 || py < 0 || px >= W || py >= H ||
                        rejectionMask->levels[0].ucData[int64_t(py) * W + px] != 0)
                        tile.valid = 0;
                }
            advance(H / 4);
        }
        if (run.cancelled())
            return finish(false);
        logMessage("- auto align: step 4...\n");
        errorText.clear();
        // The fit takes the tiles of all photos in one call, so matching has to be finished for
        // every selected pair.
        findTransform(this, method, base, toAlign, buffers.tiles, buffers.corners, cornerCount, flags);
        for (int i = 0; i < photoCount; ++i) {
            if (!isSelected(i, base, toAlign) || !flags[i] || !roughOk[i])
                continue;
            if (alignmentQuality(buffers.baseImage.levels[qualityLevel].ucData, buffers.levelCopy[i], qualityWidth,
                                 qualityHeight, qualityLevel, &transforms[i], ox[i], oy[i], rejectionMask, reverseRetry,
                                 &run)) {
                logMessage("#%d: Refined alignment is worse than rough alignment; use shift only.\n", i);
                flags[i] = false;
                refinedWorse[i] = true;
            }
        }
        // Falling back to the identity counts as success: the flag stays true, and equal pins in
        // base and photo describe no movement.
        for (int i = 0; i < photoCount; ++i) {
            if (!isSelected(i, base, toAlign) || !flags[i] || !buffers.levelCopy[i])
                continue;
            if (!clearlyBetterThanIdentity(buffers.baseImage.levels[qualityLevel].ucData, buffers.levelCopy[i],
                                           qualityWidth, qualityHeight, qualityLevel, transforms[i], &run)) {
                logMessage("#%d: the alignment fits no better than none; the photo stays as it is.\n", i);
                transforms[i] = alignTransform_t();
                std::memcpy(photoPins[i], basePins[i], sizeof(photoPins[i]));
            }
        }
        result = true;
        for (int j = 0; j < photoCount; ++j) {
            if (isSelected(j, base, toAlign) && !flags[j]) {
                // No rejected transform may remain in place; autoAlign overwrites the identity
                // when a retry succeeds.
                transforms[j] = alignTransform_t();
                result = false;
                logMessage("==> ALIGN STATUS #%d failed\n", j);
            } else {
                logMessage("==> ALIGN STATUS #%d ok\n", j);
            }
        }
    }
    // A complete matching run advances by H for the base, H and H / 4 per photo, and H here:
    // 18,000 for H = 4000 and two photos.
    advance(H);
    return finish(result);
}
