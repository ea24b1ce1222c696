/*
 * Turns the image and the tone-mapped layer caches into the view's 16-bit RGBA canvas.
 * renderViewPixels works out the placement, picks a pyramid level, stores the visible area in the
 * screen caches and runs drawThread over bands of rows. A refilling render samples the source
 * planes into the caches; once the viewport pass has tone-mapped them, a later render composites
 * the layer results. The visible width is the row length of the caches, so both renders have to
 * agree on it.
 */
#include "engine/view/viewRendering.h"

#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/view/screenCaches.h"

#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <lcms2.h>
#include <vector>

namespace
{

// ucData serves as the presence test for the other element types too: callers go on to read the
// level through usData, fData or sData.
bool levelPresent(const pyramid &p, int32_t level)
{
    return level >= 0 && level < 16 && level < p.levelCnt && p.levels[level].ucData && p.levels[level].width > 0 &&
           p.levels[level].height > 0;
}

// Where one canvas pixel reads its level: the top-left sample, the bilinear weights and whether
// the unclamped position fell outside the level.
struct samplePoint_t {
    int32_t col = 0, row = 0;
    double w[4] = {1.0, 0.0, 0.0, 0.0};
    bool bilinear = false;
    bool outside = false;
};

// Splits a source position into a pixel and the weights of it and its right, lower and diagonal
// neighbours. Bilinear sampling at sx = 2.25, sy = 4.5 takes column 2, row 4 and the weights
// 0.375, 0.125, 0.375 and 0.125. Nearest sampling rounds by adding 0.5.
samplePoint_t samplePoint(double sx, double sy, bool bilinear, int32_t levelW, int32_t levelH)
{
    samplePoint_t s;
    s.bilinear = bilinear;
    double col, row;
    if (bilinear) {
        const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
        s.w[0] = (1.0 - fx) * (1.0 - fy);
        s.w[1] = fx * (1.0 - fy);
        s.w[2] = (1.0 - fx) * fy;
        s.w[3] = fx * fy;
        col = std::trunc(sx);
        row = std::trunc(sy);
    } else {
        col = std::trunc(sx + 0.5);
        row = std::trunc(sy + 0.5);
    }
    s.outside = !(col >= 0 && col < levelW && row >= 0 && row < levelH); // NaN lands outside too
    // Clamped while still a double, because converting an out-of-range double to int32_t is
    // undefined and the crop mapping can give very large positions. NaN fails the comparison and
    // becomes 0.
    s.col = col >= 0 ? int32_t(std::min<double>(col, std::max(0, levelW - 1))) : 0;
    s.row = row >= 0 ? int32_t(std::min<double>(row, std::max(0, levelH - 1))) : 0;
    return s;
}

// The four-neighbour weighted sum of channel c, or the single pixel at the last column or row or
// with nearest sampling. Buffers of another size than the view's level are read clamped into
// their own bounds.
template <class T>
double sampleValue(const T *data, int32_t w, int32_t h, int32_t channels, int32_t c, const samplePoint_t &s)
{
    // s was computed for the displayed level, so it is clamped again for a smaller buffer. The
    // offset is built in 64 bits because row x width x channels can pass the int32_t range.
    const int32_t col = std::min(s.col, w - 1), row = std::min(s.row, h - 1);
    const T *p = data + (int64_t(row) * w + col) * channels + c;
    if (!s.bilinear || col >= w - 1 || row >= h - 1)
        return double(*p);
    const int64_t down = int64_t(w) * channels;
    return s.w[0] * double(p[0]) + s.w[1] * double(p[channels]) + s.w[2] * double(p[down]) +
           s.w[3] * double(p[down + channels]);
}

uint16_t floatTo16(double v)
{
    v = std::trunc(65535.0 * v);
    if (!(v > 0.0)) // negative and NaN samples show black instead of wrapping around
        return 0;
    return v >= 65535.0 ? 65535 : uint16_t(v);
}

void setPixel(uint16_t *px, uint16_t r, uint16_t g, uint16_t b, uint16_t a)
{
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

// Refills the screen caches at one visible pixel. Returns false in stroke-only mode when the
// pixel is outside the stroke (the canvas pixel then stays as it is).
bool refillPixel(const _drawThreadParams_t &b, processingProject *p, int64_t off, const samplePoint_t &s,
                 int32_t levelW, int32_t levelH)
{
    const int32_t L = b.level;
    // renderViewPixels grants stroke-only work just when a painted mask exists, so m is not null
    // here. The mask is indexed with the displayed level's width and must have that level's size.
    if (b.strokeOnly || (b.strokeMask && b.layerId == 0)) {
        const uint8_t *m = b.strokeMask;
        const int64_t at = int64_t(s.row) * levelW + s.col;
        // The four pixels that bilinear sampling may read are ORed together, so a screen pixel
        // beside the stroke is refreshed too when one of its neighbours was painted.
        uint8_t v = m[at];
        const bool right = s.col + 1 < levelW, down = s.row + 1 < levelH;
        if (right)
            v |= m[at + 1];
        if (down)
            v |= m[at + levelW];
        if (right && down)
            v |= m[at + levelW + 1];
        if (b.screen->screenPixelMask)
            b.screen->screenPixelMask[off] = v;
        if (b.strokeOnly && v == 0)
            return false;
    }
    // Layer id 0 refreshes the image caches and, in layers mode, the masks of the enabled layers;
    // a positive id refreshes just that layer's mask.
    if (b.layerId == 0) {
        if (b.screen->screenHdr && levelPresent(p->hdr.hdrImage, L) && p->hdr.hdrImage.channels >= 3) {
            const pyramidLevel_t &lv = p->hdr.hdrImage.levels[L];
            for (int c = 0; c < 3; ++c)
                b.screen->screenHdr[off * 3 + c] =
                    float(sampleValue(lv.fData, lv.width, lv.height, p->hdr.hdrImage.channels, c, s));
        }
        // Placed by index constants, so the loop can pair a cache with its tmPlanes entry by k. A
        // missing level leaves the old cache value.
        uint16_t *planes[5] = {};
        planes[maskPlaneIndex] = b.screen->screenMaskPlane;
        planes[lcPlaneMediumIndex] = b.screen->screenLcMedium;
        planes[lcPlaneLargeIndex] = b.screen->screenLcLarge;
        planes[lcPlaneSmallIndex] = b.screen->screenLcSmall;
        planes[gradientPlaneIndex] = b.screen->screenGradient;
        for (int k = 0; k < 5; ++k) {
            if (!planes[k] || !levelPresent(p->images.tmPlanes[k], L))
                continue;
            const pyramidLevel_t &lv = p->images.tmPlanes[k].levels[L];
            planes[k][off] =
                uint16_t(sampleValue(lv.usData, lv.width, lv.height, p->images.tmPlanes[k].channels, 0, s));
        }
        if (b.screen->screenDetail && levelPresent(p->images.detailLayer, L)) {
            const pyramidLevel_t &lv = p->images.detailLayer.levels[L];
            b.screen->screenDetail[off] =
                int16_t(sampleValue(lv.sData, lv.width, lv.height, p->images.detailLayer.channels, 0, s));
        }
    }
    if (b.layersMode) {
        for (int k = 1; k < 10; ++k) {
            if (!p->tm.layerEnabled[k] || !b.screen->screenLayerMask[k] || !levelPresent(p->images.layerMasks[k], L))
                continue;
            if (b.layerId > 0 && b.layerId != k)
                continue;
            const pyramidLevel_t &lv = p->images.layerMasks[k].levels[L];
            b.screen->screenLayerMask[k][off] =
                uint8_t(sampleValue(lv.ucData, lv.width, lv.height, p->images.layerMasks[k].channels, 0, s));
        }
    }
    return true;
}

// Blends layers 1 to 9 over the base in rgb. The layers are averaged by their share of the weight
// sum, then the average covers the base by the strongest weight over 255. Weights 255 and 85 give
// shares 0.75 and 0.25, so samples 40000 and 20000 mix to 35000 and replace the base. One layer of
// weight 51 and sample 20000 over a base of 10000 gives 4000 + 8000 = 12000.
template <class Sample> void compositeLayers(double rgb[3], const double weight[10], const Sample *const layer[10])
{
    double sum = 0.0, strongest = 0.0;
    bool any = false;
    for (int k = 1; k < 10; ++k) {
        if (!layer[k])
            continue;
        sum += weight[k];
        strongest = any ? std::max(strongest, weight[k]) : weight[k];
        any = true;
    }
    const double M = std::max(0.0, strongest);
    // With every weight 0 the shares are undefined and the base shows unchanged.
    if (!(any && sum != 0.0 && M > 0.0))
        return;
    for (int c = 0; c < 3; ++c) {
        double mix = 0.0;
        // The fraction is dropped after each layer, so three equally weighted layers of value 100
        // mix to 99.
        for (int k = 1; k < 10; ++k)
            if (layer[k] && weight[k] != 0.0)
                mix = std::trunc(mix + weight[k] / sum * double(layer[k][c]));
        rgb[c] = std::trunc(std::min(65535.0, mix) * M / 255.0 + (1.0 - M / 255.0) * rgb[c]);
    }
}

// The tone-mapped composite at cache index off, with the mask display and clipping marks.
void compositePixel(const _drawThreadParams_t &b, processingProject *p, int64_t off, uint16_t *px)
{
    const uint16_t *base = b.screen->screenCache[0] + off * 3;
    double rgb[3] = {double(base[0]), double(base[1]), double(base[2])};
    if (b.layersMode) {
        double a[10] = {};
        const uint16_t *layer[10] = {};
        for (int k = 1; k < 10; ++k) {
            if (!p->tm.layerEnabled[k] || !p->tm.layerVisible[k] || !b.screen->screenLayerMask[k] ||
                !b.screen->screenCache[k])
                continue;
            a[k] = double(b.screen->screenLayerMask[k][off]) * p->tm.layerSettings[k].opacity;
            layer[k] = b.screen->screenCache[k] + off * 3;
        }
        compositeLayerPixel(rgb, a, layer);
    }
    const int32_t current = p->tm.currentLayer;
    if (b.maskDisplayMode != 0 && current >= 1 && current < 10 && p->tm.layerEnabled[current] &&
        p->tm.layerVisible[current] && b.screen->screenLayerMask[current]) {
        const double m = double(b.screen->screenLayerMask[current][off]);
        if (b.maskDisplayMode >= 1 && b.maskDisplayMode <= 3) {
            // Half the mask share keeps the picture visible under the tint: at m = 255 w is 0.5,
            // so in mode 1 a red sample of 20000 becomes 42767 and a green one 10000.
            const double w = m / 510.0;
            for (int c = 0; c < 3; ++c) {
                const double t = c == b.maskDisplayMode - 1 ? 65535.0 : 0.0;
                rgb[c] = std::trunc(rgb[c] - rgb[c] * w + w * t);
            }
        } else if (b.maskDisplayMode == 4) {
            rgb[0] = rgb[1] = rgb[2] = std::trunc(m * 65535.0 / 255.0);
        }
    }
    uint16_t r = uint16_t(std::clamp(rgb[0], 0.0, 65535.0)), g = uint16_t(std::clamp(rgb[1], 0.0, 65535.0)),
             bl = uint16_t(std::clamp(rgb[2], 0.0, 65535.0));
    // The integer mean leaves a small tolerance: 65535, 65535, 65530 averages 65533 and turns red,
    // while 0, 0, 8 averages 2 and turns blue. A mask display in layers mode switches the marks
    // off, as its tint or grey would change the mean.
    if ((b.markUnder || b.markOver) && !(b.maskDisplayMode != 0 && b.layersMode)) {
        const int mean = (int(r) + int(g) + int(bl)) / 3;
        if (mean >= 65533 && b.markOver) {
            r = 65535;
            g = bl = 0;
        } else if (mean <= 2 && b.markUnder) {
            r = g = 0;
            bl = 65535;
        }
    }
    setPixel(px, r, g, bl, canvasImageAlpha);
}

} // namespace

// Gives the canvas column of image column 0, negative when the image starts left of the canvas.
// Canvas 801, centre 1000, zoom 0.5 and offset 30 give floor(400.5 - 500) - 30 = -130.
// renderViewPixels and drawThread must both use it, since the cache columns are counted from this
// position.
int32_t viewOriginX(int32_t canvasWidth, int32_t imageCenterX, double zoom, int32_t offsetX)
{
    return int32_t(std::floor(canvasWidth * 0.5 - imageCenterX * zoom)) - offsetX;
}

int32_t viewOriginY(int32_t canvasHeight, int32_t imageCenterY, double zoom, int32_t offsetY)
{
    return int32_t(std::floor(canvasHeight * 0.5 - imageCenterY * zoom)) - offsetY;
}

// Finds the largest power of two not above 1 / zoom, so a reduced view still has at least one
// level pixel per view pixel. Zoom 0.2 gives S = 5, passes m = 2 and 4 and ends at level 2; zoom 1
// and above stay at level 0. A level that is not ready ends the search at the finer one before it.
int32_t displayLevelForZoom(const pyramid &image, double zoom)
{
    const double inverse = zoom > 0.0 ? 1.0 / zoom : double(INT_MAX);
    const int64_t S = std::max<int64_t>(1, int64_t(std::min(inverse, double(INT_MAX))));
    int32_t L = 0;
    int64_t m = 1;
    while (L < image.levelCnt - 1 && L < 15 && S / m >= 2) {
        m *= 2;
        const pyramidLevel_t &next = image.levels[L + 1];
        if (!next.valid || !next.ucData)
            break;
        ++L;
    }
    return L;
}

// Draws canvas rows firstRow to endRow - 1. Outside the visible rectangle a pixel becomes
// checkerboard or a crop mark; inside, it may refill the caches and is then composited from them
// or sampled from the pyramid. Bands with separate rows can run side by side, because a canvas row
// maps to its own cache row.
void drawThread(_drawThreadParams_t *band)
{
    const _drawThreadParams_t &b = *band;
    processingProject *p = b.project;
    if (!p || !b.screen || !b.out16 || b.viewWidth <= 0)
        return;
    const int32_t originX = viewOriginX(b.viewWidth, b.imageCenterX, b.zoom, b.offsetX);
    const int32_t originY = viewOriginY(b.viewHeight, b.imageCenterY, b.zoom, b.offsetY);
    const int32_t firstCol = std::max(originX, 0), firstVisibleRow = std::max(originY, 0);
    const int32_t L = b.level, V = b.levelScale;
    const bool haveLevel =
        b.pyramid && levelPresent(*b.pyramid, L) && (b.pyramid->pixelType == 2 || b.pyramid->pixelType == 8);
    const int32_t levelW = haveLevel ? b.pyramid->levels[L].width : 0;
    const int32_t levelH = haveLevel ? b.pyramid->levels[L].height : 0;
    bool bilinear = b.bilinear;
    if (b.pyramid && b.pyramid->levelCnt > 1 && !b.pyramid->levels[1].valid && b.zoom < 1.0)
        bilinear = false;
    // Zero without a readable level, which sends every pixel of the loop into the background
    // branch; the later uses of b.pyramid rely on that.
    const int32_t visibleW = haveLevel ? b.screen->visibleWidth : 0, visibleH = haveLevel ? b.screen->visibleHeight : 0;
    // Cache rows are visibleWidth long; a cache that was allocated for a smaller canvas is not used.
    const bool cachesFit =
        int64_t(visibleW) * visibleH <= int64_t(b.screen->screenCacheWidth) * b.screen->screenCacheHeight;
    // A refilling render does not composite, since the layer results still belong to the earlier
    // cache contents.
    const bool canComposite = b.showToneMapped && !b.refillCaches && b.screen->screenCachesFilled &&
                              b.screen->screenCachesToneMapped && !b.showSourcePhoto && cachesFit &&
                              b.screen->screenCache[0];
    // Every pixel comes from the caches: no source position is needed.
    const bool fromCaches = canComposite && !b.cropMode && b.splitViewMode == 0;
    const bool refill = b.showToneMapped && b.refillCaches && cachesFit;
    const int checker = b.pixelRatio > 1.0 ? 32 : 16;
    // Crop geometry is computed in level-0 pixels around cx, cy, and q scales distances so that
    // half the shorter side is 1. With a shorter side of 2001 at level 0, q is 0.001 and a point
    // 1000 pixels from the centre has rho = 1. The inner max keeps the divisor above 0 for a
    // one-pixel or missing level.
    const double cx = double(levelW) * V * b.centerX, cy = double(levelH) * V * b.centerY;
    const double q = 2.0 / (double(std::max(1, std::min(levelW, levelH) - 1)) * V);
    const bool transform = p->colour.ready() && !p->colour.sameProfiles() && p->colour.toDisplayRgba16();

    for (int32_t i = b.firstRow; i < b.endRow; ++i) {
        uint16_t *row = b.out16 + int64_t(i) * b.viewWidth * 4;
        // Marks the image pixels of the row for the display conversion; the checkerboard greys
        // left and right of them stay unconverted.
        int32_t spanFirst = -1, spanLast = -1;
        for (int32_t j = 0; j < b.viewWidth; ++j) {
            uint16_t *px = row + int64_t(j) * 4;
            samplePoint_t s;
            if (!fromCaches && haveLevel) {
                double sx, sy;
                if (b.cropMode) {
                    // Maps backwards, from the canvas pixel to its source, so the canvas gets no
                    // holes: offset from the centre, distortion and scale, rotation, then
                    // perspective.
                    const double dx = (j - originX) / b.zoom - cx, dy = (i - originY) / b.zoom - cy;
                    const double rho = (dx * dx + dy * dy) * q * q;
                    double Rx = 0.0, Ry = 0.0;
                    if (b.distortionX != 0.0)
                        Rx = b.distortionFactorX != 0.0 ? 0.04 * std::pow(25.0 * rho, b.distortionFactorX + 1.0) : rho;
                    if (b.distortionY != 0.0)
                        Ry = b.distortionFactorY != 0.0 ? 0.04 * std::pow(25.0 * rho, b.distortionFactorY + 1.0) : rho;
                    // With factor 0 the gain is 1 - D + D x rho, which is 1 on the circle rho = 1
                    // for whatever distortion D; D = 0.1 and rho = 0.5 give 0.95. Another factor
                    // bends the curve, which then still meets rho at 0.04.
                    const double Lx = (1.0 - b.distortionX + b.distortionX * Rx) * b.scale * dx;
                    const double Ly = (1.0 - b.distortionY + b.distortionY * Ry) * b.scale * dy;
                    const double rx = b.cosAngle * Lx - b.sinAngle * Ly;
                    const double ry = b.sinAngle * Lx + b.cosAngle * Ly;
                    // Perspective stretches x by the distance in y and y by the distance in x, so
                    // points on either axis through the centre stay put. Dividing by V turns
                    // level-0 pixels into pixels of the displayed level.
                    sx = (cx + rx * (b.perspectiveX * ry * q + 1.0)) / V;
                    sy = (cy + ry * (b.perspectiveY * rx * q + 1.0)) / V;
                } else {
                    // With zoom 0.2, V = 4 and originX = -100, canvas column 300 reads level
                    // column 400 / 0.8 = 500.
                    sx = (j - originX) / (V * b.zoom);
                    sy = (i - originY) / (V * b.zoom);
                }
                s = samplePoint(sx, sy, bilinear, levelW, levelH);
            }
            const int32_t k = j - firstCol, d = i - firstVisibleRow;
            if (k < 0 || k >= visibleW || d < 0 || d >= visibleH) {
                // Crop mode marks where the plain rectangle and the transformed source disagree:
                // yellow where just the source has a pixel, magenta further down where just the
                // rectangle does. Both carry the image alpha, so modImageThread can darken them.
                if (b.cropMode && haveLevel && !s.outside) {
                    setPixel(px, 65535, 65535, 0, canvasImageAlpha);
                } else {
                    // Tiles are counted from the canvas corner, so the pattern stands still while
                    // the image is moved.
                    const uint16_t g = ((i / checker + j / checker) % 2 == 0) ? b.checkerB : b.checkerA;
                    setPixel(px, g, g, g, canvasBackgroundAlpha);
                }
                continue;
            }
            if (!b.imageShown) {
                setPixel(px, b.background, b.background, b.background, canvasBackgroundAlpha);
                continue;
            }
            if (b.cropMode && s.outside) {
                setPixel(px, 65535, 0, 65535, canvasImageAlpha);
                continue;
            }
            const int64_t off = int64_t(k) + int64_t(d) * visibleW;
            if (refill) {
                // A stroke-only render stops here for painted pixels too: it updates the caches
                // and leaves the canvas alone. A full refill goes on to show the pyramid sample.
                if (!refillPixel(b, p, off, s, levelW, levelH) || b.strokeOnly)
                    continue;
            }
            bool processed = false;
            if (canComposite) {
                // The comparisons are strict, so the divider's own column or row shows the source;
                // so does an unknown mode everywhere.
                switch (b.splitViewMode) {
                case 0:
                    processed = true;
                    break;
                case 1:
                    processed = j > b.dividerX;
                    break;
                case 2:
                    processed = j < b.dividerX;
                    break;
                case 3:
                    processed = i > b.dividerY;
                    break;
                case 4:
                    processed = i < b.dividerY;
                    break;
                default:
                    break;
                }
            }
            if (processed) {
                compositePixel(b, p, off, px);
            } else {
                const pyramidLevel_t &lv = b.pyramid->levels[L];
                const int32_t ch = b.pyramid->channels;
                uint16_t v[3];
                for (int c = 0; c < 3; ++c) {
                    // A single-channel image repeats its value in red, green and blue.
                    const int32_t cc = std::min(c, ch - 1);
                    if (b.pyramid->pixelType == 2)
                        v[c] = uint16_t(sampleValue(lv.usData, levelW, levelH, ch, cc, s));
                    else
                        v[c] = floatTo16(sampleValue(lv.fData, levelW, levelH, ch, cc, s));
                }
                setPixel(px, v[0], v[1], v[2], canvasImageAlpha);
            }
            if (spanFirst < 0)
                spanFirst = j;
            spanLast = j;
        }
        // Converts in place. The alpha word has to come through unchanged, since modImageThread
        // recognises image pixels by it.
        if (transform && spanFirst >= 0)
            cmsDoTransform(p->colour.toDisplayRgba16(), row + int64_t(spanFirst) * 4, row + int64_t(spanFirst) * 4,
                           cmsUInt32Number(spanLast - spanFirst + 1));
    }
}

// Darkens image pixels outside the crop rectangle to a quarter, 65535 to 16383, and skips the
// background by its alpha. It needs a freshly drawn canvas: a second run over the same pixels
// would bring them down to a sixteenth.
void modImageThread(_modImageThreadParams_t *band)
{
    const _modImageThreadParams_t &b = *band;
    if (!b.out16)
        return;
    for (int32_t i = b.firstRow; i < b.endRow; ++i) {
        uint16_t *row = b.out16 + int64_t(i) * b.width * 4;
        const bool rowInside = i >= b.cropY1 && i < b.cropY2;
        for (int32_t j = b.width - 1; j >= 0; --j) {
            if (rowInside && j >= b.cropX1 && j < b.cropX2)
                continue;
            uint16_t *px = row + int64_t(j) * 4;
            if (px[3] != canvasImageAlpha)
                continue;
            px[0] >>= 2;
            px[1] >>= 2;
            px[2] >>= 2;
        }
    }
}

viewRenderResult_t renderViewPixels(processingProject *project, screenCaches_t *screen, const pyramid *image,
                                    const viewRenderInput_t &in, bool fast, bool refillCaches, int32_t layerId,
                                    bool strokeOnly)
{
    viewRenderResult_t result;
    // A busy tone mapping may be writing the caches: keep the previous canvas.
    if (!project || !screen || !in.canvas || in.canvasWidth <= 0 || in.canvasHeight <= 0 || !(in.zoom > 0.0) ||
        toneMappingBusy.load())
        return result;
    const bool haveImage = image && levelPresent(*image, 0);
    const int32_t imageW = haveImage ? image->levels[0].width : 0, imageH = haveImage ? image->levels[0].height : 0;
    const int32_t originX = viewOriginX(in.canvasWidth, in.imageCenterX, in.zoom, in.offsetX);
    const int32_t originY = viewOriginY(in.canvasHeight, in.imageCenterY, in.zoom, in.offsetY);
    result.originX = originX;
    result.originY = originY;
    result.zoomedWidth = int32_t(imageW * in.zoom);
    result.zoomedHeight = int32_t(imageH * in.zoom);

    // Stroke-only work leaves the canvas as it is, so it is granted just for the plain tone-mapped
    // view with filled caches. When one condition fails the render becomes a full one, and the
    // caller learns that from result.strokeOnly.
    result.strokeOnly = strokeOnly && refillCaches && in.healingMode && in.showToneMapped && in.imageShown &&
                        !in.cropMode && in.splitViewMode == 0 && !in.showSourcePhoto && layerId == 0 &&
                        in.paintedMask && screen->screenPixelMask && screen->screenCachesToneMapped &&
                        screen->screenCachesFilled;
    if (!result.strokeOnly && in.cropMode) {
        result.cropX1 = int32_t(originX + in.zoom * in.cropX1);
        result.cropX2 = int32_t(originX + in.zoom * in.cropX2);
        result.cropY1 = int32_t(originY + in.zoom * in.cropY1);
        result.cropY2 = int32_t(originY + in.zoom * in.cropY2);
    }
    const int32_t L = haveImage ? displayLevelForZoom(*image, in.zoom) : 0;
    result.level = L;

    // x0 and y0 hold the part cut off at the left and top as negative numbers. With originX -200,
    // zoom 0.5, image width 3000 and canvas width 1000, the visible width is 1300 clamped to 1000,
    // starting at image column 400. This must be set before the bands start, because drawThread
    // takes its cache row length from it.
    const int32_t x0 = std::min(originX, 0), y0 = std::min(originY, 0);
    screen->visibleWidth = std::clamp(int32_t(x0 + in.zoom * imageW), 0, in.canvasWidth);
    screen->visibleHeight = std::clamp(int32_t(y0 + in.zoom * imageH), 0, in.canvasHeight);
    screen->visibleOriginX = int32_t(-x0 / in.zoom);
    screen->visibleOriginY = int32_t(-y0 / in.zoom);
    screen->viewZoom = in.zoom;

    _drawThreadParams_t proto;
    proto.level = L;
    proto.levelScale = 1 << L;
    proto.showToneMapped = in.showToneMapped;
    proto.refillCaches = refillCaches;
    proto.showSourcePhoto = in.showSourcePhoto;
    proto.splitViewMode = in.splitViewMode;
    proto.dividerX = int32_t(in.canvasWidth * in.splitX);
    proto.dividerY = int32_t(in.canvasHeight * in.splitY);
    proto.strokeMask = refillCaches && in.healingMode ? in.paintedMask : nullptr;
    proto.project = project;
    proto.screen = screen;
    proto.pyramid = haveImage ? image : nullptr;
    proto.imageShown = in.imageShown;
    proto.out16 = in.canvas;
    proto.cropMode = in.cropMode;
    proto.strokeOnly = result.strokeOnly;
    proto.layersMode = in.layersMode;
    if (in.cropMode) {
        const double a = in.angle * M_PI / 180.0;
        proto.cosAngle = std::cos(a);
        proto.sinAngle = std::sin(a);
        proto.distortionX = in.distortionX;
        proto.distortionY = in.distortionY;
        proto.distortionFactorX = in.distortionFactorX;
        proto.distortionFactorY = in.distortionFactorY;
        proto.scale = in.scale;
        proto.perspectiveX = in.perspectiveX;
        proto.perspectiveY = in.perspectiveY;
        proto.centerX = in.appliedCenterX;
        proto.centerY = in.appliedCenterY;
    }
    proto.viewWidth = in.canvasWidth;
    proto.viewHeight = in.canvasHeight;
    proto.imageCenterX = in.imageCenterX;
    proto.imageCenterY = in.imageCenterY;
    proto.offsetX = in.offsetX;
    proto.offsetY = in.offsetY;
    proto.zoom = in.zoom;
    // A byte spread over both halves of the word (x 257): the blit onto the screen rounds the
    // canvas back to bytes, and only the full spread comes back as the same grey.
    proto.checkerA = uint16_t(in.checkerGreyA * 257);
    proto.checkerB = uint16_t(in.checkerGreyB * 257);
    proto.background = uint16_t(in.backgroundGrey * 257);
    // A fast render falls back to nearest sampling unless live anti-aliasing is on.
    proto.bilinear = in.liveAntiAliasing || !fast;
    proto.markUnder = in.markUnder;
    proto.markOver = in.markOver;
    proto.layerId = layerId;
    proto.maskDisplayMode = in.hideLayerMasks ? 0 : in.maskDisplayMode;
    proto.pixelRatio = in.pixelRatio;

    const int n = std::clamp(workerThreadCount(project->run.threads), 1, 64);
    parallelBands(in.canvasHeight, n, [&proto](int, int64_t first, int64_t end) {
        _drawThreadParams_t band = proto;
        band.firstRow = int32_t(first);
        band.endRow = int32_t(end);
        drawThread(&band);
    });
    screen->displayLevelScale = double(1 << L);
    result.painted = true;
    if (result.strokeOnly)
        return result;
    if (refillCaches)
        screen->screenCachesFilled = true;

    // Has to follow the drawing bands, because it tests the alpha and scales the colours they
    // wrote.
    if (in.cropMode && !in.rotateLineDrag) {
        const int count = std::clamp(workerThreadCount(threadRule_t::interactive), 1, 64);
        parallelBands(in.canvasHeight, count, [&](int, int64_t first, int64_t end) {
            _modImageThreadParams_t d;
            d.firstRow = int32_t(first);
            d.endRow = int32_t(end);
            d.width = in.canvasWidth;
            d.out16 = in.canvas;
            d.cropX1 = result.cropX1;
            d.cropX2 = result.cropX2;
            d.cropY1 = result.cropY1;
            d.cropY2 = result.cropY2;
            modImageThread(&d);
        });
    }
    return result;
}

// Builds the guides in a unit square and stretches them to rect in the last step, so guideX and
// guideY are fractions of its sides. grid wins over type; an unknown type or an empty rect gives
// an empty path.
QPainterPath makeGuidesPath(int type, double guideX, double guideY, QRectF rect, bool grid)
{
    QPainterPath path;
    const double width = rect.width(), height = rect.height();
    if (!(width > 0.0) || !(height > 0.0))
        return path;
    const auto frac = [](double v) { return v - std::floor(v); };
    if (grid) {
        for (int i = 1; i <= 11; ++i) {
            path.moveTo(i / 12.0, 0.0);
            path.lineTo(i / 12.0, 1.0);
            path.moveTo(0.0, i / 12.0);
            path.lineTo(1.0, i / 12.0);
        }
    } else if (type == 1 || type == 2) {
        // Type 1 puts two lines a third apart, type 2 about 0.236 apart: guideX = 1/3 gives 1/3
        // and 2/3, and 0.382 gives 0.382 and 0.618. frac wraps a line that leaves the square, so
        // 0.8 + 1/3 returns at 0.133.
        const double step = type == 1 ? 1.0 - 2.0 / 3.0 : 1.0 - 0.7639320225002102;
        for (int i = 0; i < 2; ++i) {
            const double x = frac(guideX + i * step), y = frac(guideY + i * step);
            path.moveTo(x, 0.0);
            path.lineTo(x, 1.0);
            path.moveTo(0.0, y);
            path.lineTo(1.0, y);
        }
    } else if (type == 3) {
        // Dividing m by width and height separately makes the lines run at 45 degrees in rect, not
        // in the unit square. With both guides at 1/3 they pass through the corners: in a 300 x
        // 200 rect the first runs from (-300, -300) to (600, 600), past the edges.
        const double m = std::max(width, height), fx = guideX - 1.0 / 3.0, fy = guideY - 1.0 / 3.0;
        for (int i = 0; i < 4; ++i) {
            const int l = i % 2, o = i / 2;
            const double mx = l == 0 ? m : -m, my = o == 0 ? m : -m;
            path.moveTo(l + fx - mx / width, o + fy - my / height);
            path.lineTo(l + fx + 2.0 * mx / width, o + fy + 2.0 * my / height);
        }
    } else if (type == 4) {
        // A golden spiral in a box g wide and f high. A step cuts off a square of side d and draws
        // a quarter circle of radius d in it; the shifted x and y make the next arc start where
        // this one ends.
        double f = 1.0, g = 1.618033988749895, x = 0.0, y = 0.0;
        for (int i = 0; i < 16; ++i) {
            const double d = std::min(f, g);
            QRectF square;
            switch (i % 4) {
            case 0:
                square = QRectF(x, y, 2 * d, 2 * d);
                x += d;
                g -= d;
                break;
            case 1:
                square = QRectF(x - d, y, 2 * d, 2 * d);
                y += d;
                f -= d;
                break;
            case 2:
                square = QRectF(x + g - 2 * d, y - d, 2 * d, 2 * d);
                g -= d;
                break;
            default:
                square = QRectF(x, y + f - 2 * d, 2 * d, 2 * d);
                f -= d;
                break;
            }
            // Without this move the first arcTo would add a line from the origin.
            if (i == 0)
                path.arcMoveTo(square, 180.0);
            path.arcTo(square, 180.0 - 90.0 * (i % 4), -90.0);
        }
        // Squeezes the 1.618 x 1 box into the unit square; a tall rect also swaps x and y, so the
        // long side follows the height.
        path = height > width ? QTransform(0, 0.6180339887498948, 1, 0, 0, 0).map(path)
                              : QTransform::fromScale(0.6180339887498948, 1.0).map(path);
        path =
            QTransform(guideX > 0.5 ? -1 : 1, 0, 0, guideY > 0.5 ? -1 : 1, guideX > 0.5 ? 1 : 0, guideY > 0.5 ? 1 : 0)
                .map(path);
    }
    return QTransform(width, 0, 0, height, rect.x(), rect.y()).map(path);
}

// rgb holds the base on entry and the blend on return. Entry 0 of both arrays is not read, and a
// null layer is skipped along with its weight.
void compositeLayerPixel(double rgb[3], const double weight[10], const uint16_t *const layer[10])
{
    compositeLayers(rgb, weight, layer);
}

// rgb has to be in the byte scale of the samples here, while the weights keep their 0..255 range.
void compositeLayerPixel(double rgb[3], const double weight[10], const uint8_t *const layer[10])
{
    compositeLayers(rgb, weight, layer);
}
