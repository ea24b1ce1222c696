/*
 * Corrects the lens errors of a project's photos by resampling each one from a scratch buffer into
 * an output buffer, row bands in parallel. For every output pixel the band code computes where
 * red, green and blue lie in the source, samples them, optionally lowers the saturation along
 * edges and applies the vignetting gain. The worker around it checks sizes and buffers first, then
 * reads, corrects, writes and previews one photo after another into a staging list. Only when the
 * whole list is ready does it resize the project and swap the new files in, so a failure or a
 * cancel before that leaves the photos alone. Scratch and edge map are borrowed from the project's
 * own work pyramids, whose contents are overwritten.
 */
#include "engine/lens/lensCorrectionWorker.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/image/downscale.h"
#include "engine/image/gradients.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/projectSizes.h"
#include "engine/image/smoothing.h"
#include "engine/tonemap/selectiveCurveModel.h"

#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

// Goes through HSV and back with hue and value unchanged, so only the saturation moves. For
// example (0.4, 0.2, 0.8) has V = 0.8, H = 260 and S = 0.75; with W * A = 0.4 the saturation
// becomes 0.45 and the result is (0.56, 0.44, 0.8).
void defringeLensPixel(double &R, double &G, double &B, double edge, const double *table, int32_t tableScale,
                       double strength)
{
    const double r = R / 65535.0, g = G / 65535.0, b = B / 65535.0;
    const double V = std::max({r, g, b});
    const double m = std::min({r, g, b});
    const double C = V - m;
    if (V == 0.0) {
        R = G = B = 0.0;
        return;
    }
    double H = 0.0, S = 0.0;
    // Below this chroma the pixel counts as grey: hue and saturation stay 0, and the hue formulas
    // never divide by a chroma near 0.
    if (std::fabs(C) >= 0.00001) {
        // The smallest component selects the 120 degree range the hue lies in. With red smallest,
        // pure green gives 60 * (3 - 1) = 120 and pure blue 60 * (3 + 1) = 240.
        if (r == m)
            H = 60.0 * (3.0 - (g - b) / C);
        else if (g == m)
            H = 60.0 * (5.0 - (b - r) / C);
        else
            H = 60.0 * (1.0 - (r - g) / C);
        if (H >= 360.0)
            H = 0.0;
        S = C / V;
    }
    const int64_t entries = int64_t(tableScale) * 360;
    // With a scale of 100, hue 240 reads entry 24000 of 36000. The clamp keeps rounding at the
    // upper end inside the table.
    const int64_t index = std::clamp<int64_t>(int64_t(H * tableScale), 0, entries - 1);
    const double W = table[index];
    // The edge share grows with the square of the strength and is capped at 1: strength 2 on an
    // edge of 13107 gives 3.5 * 0.2 = 0.7, so a weight of 1 leaves 30 % of the saturation. There
    // is no lower cap, so a strength below about 0.71 would turn the effect round.
    const double A = std::min((strength * strength - 0.5) * edge / 65535.0, 1.0);
    // A negative table weight raises the saturation instead; s may then exceed 1 and p become
    // negative, which applyGain later cuts to 0.
    const double s = S * (1.0 - W * A);

    const int sector = std::clamp(int(H / 60.0), 0, 5);
    const double f = H / 60.0 - sector;
    const double p = V * (1.0 - s), qv = V * (1.0 - f * s), t = V * (1.0 - (1.0 - f) * s);
    double o[3];
    switch (sector) {
    case 0:
        o[0] = V, o[1] = t, o[2] = p;
        break;
    case 1:
        o[0] = qv, o[1] = V, o[2] = p;
        break;
    case 2:
        o[0] = p, o[1] = V, o[2] = t;
        break;
    case 3:
        o[0] = p, o[1] = qv, o[2] = V;
        break;
    case 4:
        o[0] = t, o[1] = p, o[2] = V;
        break;
    default:
        o[0] = V, o[1] = p, o[2] = qv;
        break;
    }
    // Dividing by 65535 and multiplying back can land a hair below a whole sample value, which the
    // final truncation would turn into one step darker: values that close are put back on it.
    auto back = [](double fraction) {
        const double value = fraction * 65535.0;
        const double whole = std::nearbyint(value);
        return std::fabs(value - whole) < 1e-6 ? whole : value;
    };
    R = back(o[0]);
    G = back(o[1]);
    B = back(o[2]);
}

namespace
{

// Multiplies and truncates to 16 bits. A gain that is negative or NaN gives full white whatever
// the value is.
inline uint16_t applyGain(double value, double gain)
{
    if (!(gain >= 0.0))
        return 65535;
    const double out = value * gain;
    if (out >= 65535.0)
        return 65535;
    return out > 0.0 ? uint16_t(out) : 0; // a defringed component may fall below 0; NaN gives 0
}

} // namespace

// Works backwards from each destination pixel to its source position, so the destination has no
// holes. Source and destination must be different buffers, because a row may sample source rows
// that belong to other bands. Each band writes only its own rows.
void correctLensBand(_lensCorrection_threadParams_t *params)
{
    const _lensCorrection_threadParams_t &p = *params;
    const int32_t w = p.width, h = p.height;
    if (p.rowStart >= p.rowEnd || w <= 0 || h <= 0 || !p.calib)
        return;
    const calibData_t &c = *p.calib;

    const double shorter = double(std::min(w, h)), longer = double(std::max(w, h));
    const double q = longer / shorter;
    const double a = c.lens.aspect_ratio;
    // Converts the photo's radius to that of the calibration camera, by crop factor and by the
    // ratio of diagonal to shorter side. With equal crop factors and a 3:2 photo against an aspect
    // ratio of 1.5, s is 1.
    const double s = c.cropfactor_ratio * std::sqrt(1.0 + a * a) / std::sqrt(1.0 + q * q);
    // A one-pixel-high image has no radius scale: its single row is the centre line.
    const double e = shorter > 1.0 ? 2.0 / (shorter - 1.0) * s : 0.0;
    // Two radius scales are in use: e makes half the shorter side 1 for distortion and TCA, v
    // makes half the diagonal 1 for vignetting, both times s. With s = 1 and a shorter side of
    // 4001, 2000 pixels from the centre is r = 1.
    const double v = 2.0 / std::sqrt(double(w) * w + double(h) * h) * s;

    const bool tcaOn = c.tca.enabled && (c.tca.model == 0 || c.tca.model == 1);
    const bool lensOn = c.lens.enabled && c.lens.model >= 0 && c.lens.model <= 2;
    const bool vignetteOn = c.vignetting.enabled && c.vignetting.model == 0;
    const bool defringe = p.defringeTable && p.edgeMap;
    const double pa = c.lens.ptlens.a, pb = c.lens.ptlens.b, pc = c.lens.ptlens.c;
    const double k1 = c.vignetting.pa.k1, k2 = c.vignetting.pa.k2, k3 = c.vignetting.pa.k3;
    const int32_t cx = p.centerXpx, cy = p.centerYpx;

    for (int32_t i = p.rowStart; i < p.rowEnd; ++i) {
        const int64_t dy = int64_t(i) - cy;
        uint16_t *out = p.destination + int64_t(i) * w * 3;
        for (int32_t j = 0; j < w; ++j) {
            const int64_t dx = int64_t(j) - cx;
            const double d2 = double(dx) * double(dx) + double(dy) * double(dy);
            const double r2 = d2 * e * e;
            const double d = std::sqrt(d2);
            const double r = d * e;

            // Factors of 1 leave red and blue at the green position, so a correction that is off
            // needs no separate path.
            double kR = 1.0, kB = 1.0;
            if (tcaOn) {
                if (c.tca.model == 1) {
                    kR = c.tca.poly3.br * r2 + c.tca.poly3.vr;
                    kB = c.tca.poly3.bb * r2 + c.tca.poly3.vb;
                } else {
                    kR = c.tca.linear.kr;
                    kB = c.tca.linear.kb;
                }
            }
            double D = 1.0;
            if (lensOn) {
                // The ptlens and poly3 polynomials have a constant term that makes D exactly 1 at
                // r = 1, so that radius stays in place; poly5 instead has D = 1 at the centre.
                if (c.lens.model == 0)
                    D = pa * r2 * r + pb * r2 + pc * r + (1.0 - pa - pb - pc);
                else if (c.lens.model == 2)
                    D = 1.0 + c.lens.poly5.k1 * r2 + c.lens.poly5.k2 * r2 * r2;
                else
                    D = 1.0 - c.lens.poly3.k1 + c.lens.poly3.k1 * r2;
            }
            double gain = 1.0;
            if (vignetteOn) {
                // Vignetting belongs to the place in the source photo, so the radius is taken
                // after distortion, hence the factor D.
                const double R = D * d * v;
                const double R2 = R * R;
                gain = 1.0 / (1.0 + k1 * R2 + k2 * R2 * R2 + k3 * R2 * R2 * R2);
            }

            // D scales the offset from the centre: with dx = 1000 and D = 0.98, green is read 980
            // pixels from the centre, and with kR = 1.001 red at 980.98.
            const double xg = cx + D * double(dx), yg = cy + D * double(dy);
            const double xr = cx + D * kR * double(dx), yr = cy + D * kR * double(dy);
            const double xb = cx + D * kB * double(dx), yb = cy + D * kB * double(dy);
            double R = sampleLensChannel(p.source, w, h, 3, 0, xr, yr);
            double G = sampleLensChannel(p.source, w, h, 3, 1, xg, yg);
            double B = sampleLensChannel(p.source, w, h, 3, 2, xb, yb);
            if (!(R >= 0.0))
                R = 0.0;
            if (!(G >= 0.0))
                G = 0.0;
            if (!(B >= 0.0))
                B = 0.0;
            if (defringe) {
                // The edge map was made from the uncorrected photo, so it is sampled at the same
                // source positions as the colours. The strongest of the three edges counts, since
                // a fringe may show in one channel only.
                const double eR = sampleLensChannel(p.edgeMap, w, h, 1, 0, xr, yr);
                const double eG = sampleLensChannel(p.edgeMap, w, h, 1, 0, xg, yg);
                const double eB = sampleLensChannel(p.edgeMap, w, h, 1, 0, xb, yb);
                defringeLensPixel(R, G, B, std::max({eR, eG, eB}), p.defringeTable, p.defringeTableScale,
                                  p.defringeStrength);
            }
            // The gain comes after defringe, so the edge strength and the colour it acts on are
            // both in unbrightened values.
            out[j * 3] = applyGain(R, gain);
            out[j * 3 + 1] = applyGain(G, gain);
            out[j * 3 + 2] = applyGain(B, gain);
        }
        advanceRun(p.run, 1);
    }
}

std::vector<double> makeDefringeTable(const selKneePointList_t &knees)
{
    // The zeros are a neutral start: a weight of 0 leaves the saturation in defringeLensPixel as
    // it is.
    std::vector<double> table(size_t(defringeTableScaleDefault) * 360, 0.0);
    evaluateSelectiveCurve(selectiveModeDefringe, table.data(), int(table.size()), knees, false);
    return table;
}

// calibData starts as null pointers, which lets correctAll recognise a photo whose record was not
// set.
lensCorrectionWorker::lensCorrectionWorker(processingProject *project, double centerX, double centerY, bool autoCrop,
                                           int32_t x1, int32_t y1, int32_t x2, int32_t y2, const double *defringeTable,
                                           int32_t defringeTableScale, double defringeStrength, bool edgeWeighting)
    : QObject(nullptr), cropX1(x1), cropX2(x2), cropY1(y1), cropY2(y2), autoCrop(autoCrop),
      edgeWeighting(edgeWeighting), project(project), centerX(centerX), centerY(centerY), calibData{},
      defringeTable(defringeTable), defringeTableScale(defringeTableScale), defringeStrength(defringeStrength)
{
}

// The old error text is cleared first, and status and text are both stored before the signal, so a
// receiver of finished() reads the outcome of this run.
void lensCorrectionWorker::doCorrection()
{
    errorText.clear();
    status = correctAll(&errorText);
    emit finished();
}

// Runs in three stages: checks and allocation, correction into staged copies, then the takeover.
// An error before the takeover drops the staged copies and returns false; a cancel does the same
// with an empty error text.
bool lensCorrectionWorker::correctAll(QString *error)
{
    const char *self = "lensCorrectionWorker::doCorrection";
    const QString noMemory = tr("Not enough memory.");
    const QString cannotRead = tr("Cannot read temporary file.");
    const QString cannotWrite = tr("Cannot write temporary file (no write rights or not enough disk space).");
    processingProject *const p = project;
    if (!p) {
        *error = noMemory;
        return false;
    }
    const int n = workerThreadCount(threadRule_t::interactive);
    const int32_t w = p->width, h = p->height;

    // Without autoCrop the rectangle given to the constructor is overwritten by the whole image.
    if (!autoCrop) {
        cropX1 = cropY1 = 0;
        cropX2 = w - 1;
        cropY2 = h - 1;
    } else if (cropX1 < 0 || cropX1 > cropX2 || cropX2 >= w || cropY1 < 0 || cropY1 > cropY2 || cropY2 >= h) {
        // Written at this size, a rectangle outside the image would leave the project's size and
        // its photo files disagreeing: such a rectangle crops nothing.
        logMessage("%s: crop rectangle (%d,%d)-(%d,%d) outside %dx%d ignored\n", self, cropX1, cropY1, cropX2, cropY2,
                   w, h);
        cropX1 = cropY1 = 0;
        cropX2 = w - 1;
        cropY2 = h - 1;
    }
    // The bounds are inclusive, hence the + 1: columns 10 to 109 are 100 wide.
    const int32_t sx = cropX2 - cropX1 + 1, sy = cropY2 - cropY1 + 1;
    logMessage("Size after lens correction: sx=%d, sy=%d\n", sx, sy);

    const int photoCount = int(p->photos.size());
    // calibData has 200 slots, so this test has to come before the loop that indexes it.
    if (photoCount > 200) {
        logMessage("%s: too many photos (%d)\n", self, photoCount);
        *error = noMemory;
        return false;
    }
    for (int k = 0; k < photoCount; ++k)
        if (!calibData[k]) {
            logMessage("%s: no calibration for photo %d\n", self, k);
            *error = noMemory;
            return false;
        }

    // Everything the run needs is allocated before anything of the project changes.
    const bool sizeOk = w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= std::numeric_limits<uint64_t>::max() / 6 &&
                        maxPyramidLevels(w, h) >= 1;
    if (!sizeOk) {
        logMessage("%s: mem alloc failed\n", self);
        *error = noMemory;
        return false;
    }
    // Three 16-bit samples make 6 bytes a pixel.
    const int64_t pixels = int64_t(w) * h;
    const int64_t imageBytes = pixels * 6;
    pyramidOwner_t output;
    if (photoCount > 0 && !output.p.makePyramid(w, h, 1, 2, 3, true, 0)) {
        logMessage("%s: mem alloc failed\n", self);
        *error = noMemory;
        return false;
    }
    // Level 0 of the HDR image serves as the read buffer for the photos. Its capacity is compared
    // in bytes, because its sample format need not be the 16-bit RGB stored there for this run.
    const pyramidLevel_t &scratchLevel = p->hdr.hdrImage.levels[0];
    const int64_t scratchBytes =
        scratchLevel.ucData ? scratchLevel.allocated * p->hdr.hdrImage.channels * p->hdr.hdrImage.bytesPerSample : 0;
    const pyramidLevel_t &edgeLevel = p->images.tmPlanes[0].levels[0];
    if (photoCount > 0 &&
        (scratchBytes < imageBytes || (defringeTable && (!edgeLevel.usData || edgeLevel.allocated < pixels)))) {
        logMessage("%s: work buffers too small for %dx%d\n", self, w, h);
        *error = noMemory;
        return false;
    }

    // The preview size must be the one the project's previews have after rescalePreviews, as the
    // takeover copies exactly pw * ph * 6 bytes into them.
    const int32_t divisor = autoCrop ? previewDivisorFor(sx, sy) : p->previewDivisor;
    const int32_t pw = autoCrop ? previewSideFor(sx, divisor) : p->previewWidth;
    const int32_t ph = autoCrop ? previewSideFor(sy, divisor) : p->previewHeight;
    // Each photo's corrected slot-0 file and preview, held apart until every photo is done;
    // dropping them removes the new files.
    std::vector<imageInfo_t> staged(static_cast<size_t>(photoCount));
    auto discard = [&staged] { staged.clear(); };

    uint16_t *const scratch = reinterpret_cast<uint16_t *>(scratchLevel.ucData);
    uint16_t *const edges = edgeLevel.usData;
    uint16_t *const corrected = output.p.levels[0].usData;
    // The view handed to the readers and writers: the first bytes of a level-0 buffer.
    pyramid scratchView;
    scratchView.init();
    scratchView.makePyramid(w, h, 1, 2, 3, false, 0);
    setLevelViews(scratchView.levels[0], scratch);

    for (int k = 0; k < photoCount; ++k) {
        // Cancel is looked at between photos only; a photo that has begun is finished first.
        if (run.cancelled()) {
            discard();
            error->clear();
            return false;
        }
        imageInfo_t *photo = p->photos[k];
        if (!p->readFromTempFile(photo, 0, &scratchView, imageBytes)) {
            discard();
            *error = cannotRead;
            return false;
        }
        // The edge map has to be built from scratch before the bands run. The smoothing spreads
        // each edge to its neighbourhood, so pixels beside it are defringed too.
        if (defringeTable) {
            sobelMagnitude(scratch, edges, w, h, edgeWeighting);
            recursiveSmooth16(edges, w, h, 4.0, false);
        }

        _lensCorrection_threadParams_t band{};
        band.width = w;
        band.height = h;
        band.source = scratch;
        band.destination = corrected;
        band.edgeMap = defringeTable ? edges : nullptr;
        band.defringeTable = defringeTable;
        band.defringeStrength = defringeStrength;
        band.defringeTableScale = defringeTableScale;
        // The centre is cut to a whole pixel: a width of 6001 at 0.5 gives 3000.
        band.centerXpx = int32_t(w * centerX);
        band.centerYpx = int32_t(h * centerY);
        band.calib = calibData[k];
        band.run = &run;
        // Every band changes its own copy of the record, so the row ranges do not collide; the
        // buffers and the run are shared through the copied pointers.
        parallelBands(h, n, [band](int, int64_t begin, int64_t end) {
            _lensCorrection_threadParams_t own = band;
            own.rowStart = int32_t(begin);
            own.rowEnd = int32_t(end);
            correctLensBand(&own);
        });

        // Cropping has to wait until the photo is corrected, because the centre and the radius
        // scales refer to the full image.
        if (autoCrop)
            output.p.crop(cropX1, cropY1, cropX2, cropY2);

        imageInfo_t &s = staged[size_t(k)];
        s.path = photo->path;
        if (!p->writeToTempFile(&s, 0, &output.p, int64_t(sx) * sy * 6)) {
            discard();
            *error = cannotWrite;
            return false;
        }
        s.preview.reset(static_cast<uint16_t *>(std::malloc(size_t(pw) * size_t(ph) * 6)));
        if (!s.preview) {
            discard();
            *error = noMemory;
            return false;
        }
        // Reads corrected as sx by sy pixels without gaps, so the crop above must have packed its
        // rows to the start of that buffer.
        downscaleRgb16(divisor, sx, sy, corrected, s.preview.get());
    }
    // Gives the large output buffer back before the resizes below ask for memory; corrected must
    // not be used from here on.
    output.p.release();

    if (autoCrop) {
        // Both resizes are undone when either fails, so the project keeps one consistent size.
        if (!p->resizeWorkPyramids(sx, sy)) {
            p->resizeWorkPyramids(w, h);
            discard();
            *error = noMemory;
            return false;
        }
        if (!p->rescalePreviews(sx, sy)) {
            p->resizeWorkPyramids(w, h);
            discard();
            *error = noMemory;
            return false;
        }
    }

    // Nothing below can fail: the photos change together.
    for (int k = 0; k < photoCount; ++k) {
        imageInfo_t *photo = p->photos[k];
        imageInfo_t &s = staged[size_t(k)];
        // The uncorrected file moves to slot 1 only when that slot is free. On a second run slot 1
        // keeps the first original, and the file replaced in slot 0 is the result of the earlier
        // correction.
        if (!photo->tempFiles[1]) {
            if (photo->tempFiles[0])
                photo->tempFiles[0]->flush();
            photo->tempFiles[1] = std::move(photo->tempFiles[0]);
        }
        photo->tempFiles[0] = std::move(s.tempFiles[0]);
        // A photo without a preview stays without one.
        if (photo->preview)
            std::memcpy(photo->preview.get(), s.preview.get(), size_t(pw) * size_t(ph) * 6);
    }
    staged.clear();
    // The project's size changes only after the resizes succeeded and the files were swapped, and
    // before the thumbnails are rebuilt.
    if (autoCrop) {
        p->width = p->transformedWidth = sx;
        p->height = p->transformedHeight = sy;
    }
    for (imageInfo_t *photo : p->photos)
        p->makeThumbnail(photo);
    // The correction has moved the pixels, so masks made for the old positions no longer fit.
    // Layer 0 is left out, and so are layers that are not enabled.
    p->images.ghostMask.clear();
    for (int i = 1; i < 10; ++i)
        if (p->tm.layerEnabled[i])
            p->images.layerMasks[i].clear();
    return true;
}
