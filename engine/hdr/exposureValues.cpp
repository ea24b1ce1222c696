/*
 * Gives each photo its exposure value from EXIF data, the bracket offset, a comparison of the
 * images, or a manual step. assignExposureValues fills all the candidates when photos are loaded
 * and names the source to use; setExposureValues later applies a source through evFromSource and
 * reorders the photos. The automatic values come from ranking the photos by brightness, estimating
 * the difference between neighbours on small brightness images, and adding the differences up. The
 * ranks therefore have to exist before the automatic or manual values are worked out.
 */
#include "engine/hdr/exposureValues.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace
{

// An EXIF number no larger than this counts as absent.
constexpr double evEpsilon = 1e-7;

// Level 2 of the one-channel brightness pyramid of both previews, with the tables.
struct evComparison_t {
    // The pointers are borrowed from the brightness levels and the caller's tables, which must
    // outlive the comparison.
    const uint16_t *a;
    const uint16_t *b;
    int width;
    int height;
    // Both tables are indexed directly with a 16-bit code, so they need 65,536 entries.
    const double *response;
    const double *weights;

    double trust(uint16_t code) const
    {
        // Codes with a weight under 0.1 are left out entirely instead of adding a little noise
        // each.
        const double w = weights[code];
        return w < 0.1 ? 0.0 : w;
    }

    // Weighted relative squared difference of a and b / 2^e with b shifted by (sx, sy).
    double distance(double exponent, int sx, int sy) const
    {
        // A positive exponent darkens b: exponent 1 halves it, so the best exponent is the number
        // of stops by which b is brighter than a.
        const double scale = std::exp2(-exponent);
        double sum = 0.0, weightSum = 0.0;
        // The bounds keep both rows inside the image. For height 100, sy = 2 compares rows 0 to 97
        // of a with 2 to 99 of b, and sy = -2 compares rows 2 to 99 of a with 0 to 97 of b.
        for (int y = std::max(0, -sy); y < std::min(height, height - sy); ++y) {
            const uint16_t *rowA = a + size_t(y) * size_t(width);
            const uint16_t *rowB = b + size_t(y + sy) * size_t(width);
            for (int x = std::max(0, -sx); x < std::min(width, width - sx); ++x) {
                const uint16_t codeA = rowA[x], codeB = rowB[x + sx];
                const double va = response[codeA];
                const double vb = response[codeB] * scale;
                // Black in both: no ratio to compare, and 0 / 0 would poison every candidate.
                if (!(va + vb > 0.0))
                    continue;
                // Well exposed pairs count fully: trusts of 0.8 and 0.8 give 0.64 and become 1,
                // while 0.6 and 0.6 give 0.36 and stay.
                double w = trust(codeA) * trust(codeB);
                if (w > 0.5)
                    w = 1.0;
                // Dividing by the sum keeps bright pixels from outweighing the rest: values 0.5
                // and 0.3 contribute 0.04 / 0.8 = 0.05.
                sum += w * (va - vb) * (va - vb) / (va + vb);
                weightSum += w;
            }
        }
        // The small constant keeps the division defined when no pair of pixels carries any weight.
        return sum / (0.01 + weightSum);
    }

    // Mean absolute difference of a and b / 2^e with b shifted by (sx, sy).
    double shiftError(double exponent, int sx, int sy) const
    {
        // Unlike distance, this takes each overlapping pixel with equal weight. Dividing by the
        // count matters because larger shifts overlap in fewer pixels.
        const double scale = std::exp2(-exponent);
        double sum = 0.0;
        int64_t count = 0;
        for (int y = std::max(0, -sy); y < std::min(height, height - sy); ++y) {
            const uint16_t *rowA = a + size_t(y) * size_t(width);
            const uint16_t *rowB = b + size_t(y + sy) * size_t(width);
            for (int x = std::max(0, -sx); x < std::min(width, width - sx); ++x) {
                sum += std::fabs(response[rowA[x]] - response[rowB[x + sx]] * scale);
                ++count;
            }
        }
        return sum / double(1 + count);
    }
};

// Level 0 holds (R + G + B) / 3 of the preview; the lower levels are built from it.
bool makeBrightnessPyramid(pyramid &target, const uint16_t *rgb, int width, int height)
{
    if (!target.makePyramid(width, height, 3, 2, 1))
        return false;
    uint16_t *out = target.levels[0].usData;
    parallelBlocks(int64_t(width) * height, parallelPixelThreshold, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            out[i] = uint16_t((uint32_t(rgb[3 * i]) + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
    });
    // Has to follow the loop, as the lower levels are derived from the finished level 0.
    target.updateLevels();
    return true;
}

// Level 2 of a preview's brightness pyramid, the size at which exposures are compared; empty when
// the pyramid cannot be made.
struct brightnessLevel_t {
    std::vector<uint16_t> samples;
    int width = 0, height = 0;
};

brightnessLevel_t brightnessLevel(const uint16_t *rgb, int width, int height)
{
    brightnessLevel_t level;
    pyramidOwner_t p;
    if (!makeBrightnessPyramid(p.p, rgb, width, height))
        return level;
    const pyramidLevel_t &l2 = p.p.levels[2];
    // The samples are copied out because the pyramid is local and does not outlive this function.
    level.samples.assign(l2.usData, l2.usData + size_t(l2.width) * size_t(l2.height));
    level.width = l2.width;
    level.height = l2.height;
    return level;
}

// For each pair (a, b), the exponent e (and the shift) for which b / 2^e matches a best. Reads only
// its arguments. Every round's candidates of all pairs are measured side by side, each on its own,
// and then taken in order pair by pair: the first of equal ones wins, as in one loop per pair. One
// loop over all of them rather than one per pair: pairs compared on threads of their own, each
// starting a team of pixel threads, put several times more threads on the processors than there are.
struct levelPair_t {
    // Both levels are borrowed and must stay in place until the comparison returns.
    const brightnessLevel_t *a;
    const brightnessLevel_t *b;
};

struct levelEstimate_t {
    evComparison_t compare;
    double best = 0.0; ///< the exponent
    // Starts at infinity so that the first finite distance is accepted. The value is kept between
    // rounds, so a later candidate has to be strictly better than all earlier ones.
    double bestDistance = std::numeric_limits<double>::infinity();
    int sx = 0, sy = 0; ///< the shift
};

std::vector<levelEstimate_t> compareBrightnessLevels(const std::vector<levelPair_t> &pairs,
                                                     const evEstimateTables_t &tables)
{
    const size_t n = pairs.size();
    std::vector<levelEstimate_t> estimates;
    estimates.reserve(n);
    for (const levelPair_t &pair : pairs)
        estimates.push_back({{pair.a->samples.data(), pair.b->samples.data(), pair.a->width, pair.a->height,
                              tables.response, tables.weights}});

    // exponents(p, k): candidate k of pair p.
    auto tryExponents = [&](size_t perPair, const std::function<double(size_t, size_t)> &exponents) {
        // Candidates of all pairs lie in one flat array: with 13 per pair, index 30 is candidate 4
        // of pair 2. The threads only read estimates and write their own distances slot, and the
        // estimates change only in the loop after the parallel part.
        std::vector<double> candidates(n * perPair), distances(n * perPair);
        for (size_t p = 0; p < n; ++p)
            for (size_t k = 0; k < perPair; ++k)
                candidates[p * perPair + k] = exponents(p, k);
        parallelChunks(int64_t(distances.size()), 2, 1, [&](int64_t first, int64_t end) {
            for (int64_t i = first; i < end; ++i) {
                const levelEstimate_t &e = estimates[size_t(i) / perPair];
                distances[size_t(i)] = e.compare.distance(candidates[size_t(i)], e.sx, e.sy);
            }
        });
        for (size_t p = 0; p < n; ++p)
            for (size_t k = 0; k < perPair; ++k)
                if (distances[p * perPair + k] < estimates[p].bestDistance) {
                    estimates[p].bestDistance = distances[p * perPair + k];
                    estimates[p].best = candidates[p * perPair + k];
                }
    };
    // The first round tries whole stops from -6 to 6 without a shift. The later rounds try 4 steps
    // to each side of the best, first of 0.25 and then of 0.0625. From 2, for instance, they cover
    // 1 to 3 and, if 2.25 wins, then 2 to 2.5. The result is a multiple of 1/16 and cannot leave
    // -7.25 to 7.25.
    tryExponents(13, [](size_t, size_t k) { return double(int(k) - 6); });

    // Shifts run from -6 to 6 pixels of level 2 in both directions, 169 in all. k / 13 gives x and
    // k % 13 gives y, so k = 84 is the unshifted position. The best whole-stop exponent has to be
    // known first, because the error compares absolute values.
    constexpr int shifts = 13;
    constexpr size_t perPair = size_t(shifts) * shifts;
    std::vector<double> errors(n * perPair);
    parallelChunks(int64_t(errors.size()), 2, 1, [&](int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) {
            const levelEstimate_t &e = estimates[size_t(i) / perPair];
            const int k = int(size_t(i) % perPair);
            errors[size_t(i)] = e.compare.shiftError(e.best, k / shifts - 6, k % shifts - 6);
        }
    });
    // Taken in order on one thread, so the outcome does not depend on thread timing; of equal
    // errors the first wins.
    for (size_t p = 0; p < n; ++p) {
        double bestShift = std::numeric_limits<double>::infinity();
        int foundX = 0, foundY = 0;
        for (size_t k = 0; k < perPair; ++k)
            if (errors[p * perPair + k] < bestShift) {
                bestShift = errors[p * perPair + k];
                foundX = int(k / shifts) - 6;
                foundY = int(k % shifts) - 6;
            }
        estimates[p].sx = foundX;
        estimates[p].sy = foundY;
        logMessage("ai=%d, bj=%d\n", foundX, foundY);
    }

    // Every candidate is made before any best moves: each round is centred on the last one's best.
    for (double step : {0.25, 0.0625})
        tryExponents(9, [&](size_t p, size_t k) { return estimates[p].best + (int(k) - 4) * step; });
    for (const levelEstimate_t &e : estimates)
        logMessage("Auto EV diff = %lf\n", e.best);
    return estimates;
}

} // namespace

bool exifAebUsable(const QList<imageInfo_t *> &photos)
{
    // The offsets are usable only if they all differ when cut to hundredths. Offsets -2, 0 and 2
    // pass as -200, 0 and 200; a series without bracketing, where each photo has 0, fails at the
    // second photo. Empty lists and single photos pass.
    std::set<long long> seen;
    for (const imageInfo_t *photo : photos) {
        const long long k = static_cast<long long>(std::trunc(100.0 * double(photo->exif.exposureBias)));
        if (!seen.insert(k).second)
            return false;
    }
    return true;
}

double exifExposureValue(const exifInfo_t &exif, bool *available)
{
    // Missing numbers are replaced by neutral ones: 1 second, f/1 and ISO 100 each contribute a
    // factor of 1. For 1/100 s, f/8 and ISO 200 the result is log2(0.01 / 64 x 2), about -11.64.
    // More light gives a higher value.
    double t = exif.exposureTime, n = exif.fNumber, s = exif.iso;
    double ev = 0.0;
    const bool hasT = std::fabs(t) > evEpsilon, hasN = std::fabs(n) > evEpsilon, hasS = std::fabs(s) > evEpsilon;
    *available = hasT || hasN || hasS;
    if (*available) {
        if (!hasT)
            t = 1.0;
        if (!hasN)
            n = 1.0;
        if (!hasS)
            s = 100.0;
        ev = std::log2(t / (n * n) * s * 0.01);
    }
    // The flash compensation is added even when the other numbers are missing; callers learn from
    // available whether the rest counts.
    return ev + double(exif.flashExposureComp);
}

void assignBrightnessRanks(const QList<imageInfo_t *> &photos)
{
    // Sorts a copy, so the photo list keeps its order. The stable sort gives equally bright photos
    // ranks in list order, and each rank from 0 up is handed out once, as assignAutomaticEvs
    // requires.
    std::vector<imageInfo_t *> order(photos.begin(), photos.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const imageInfo_t *l, const imageInfo_t *r) { return l->meanBrightness < r->meanBrightness; });
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->brightnessRank = int32_t(i);
}

double estimateEvDifference(const uint16_t *a, const uint16_t *b, int width, int height,
                            const evEstimateTables_t &tables, int *shiftX, int *shiftY)
{
    // The shifts are cleared first, so the early returns leave defined values.
    if (shiftX)
        *shiftX = 0;
    if (shiftY)
        *shiftY = 0;
    // Level 2 is the one compared, so the images must be large enough for three levels.
    if (!a || !b || !tables.response || !tables.weights || maxPyramidLevels(width, height) < 3)
        return 0.0;
    const brightnessLevel_t la = brightnessLevel(a, width, height);
    const brightnessLevel_t lb = brightnessLevel(b, width, height);
    if (la.samples.empty() || lb.samples.empty())
        return 0.0;
    // la and lb are only pointed to, so they have to live until this call is done.
    const levelEstimate_t found = compareBrightnessLevels({{&la, &lb}}, tables)[0];
    if (shiftX)
        *shiftX = found.sx;
    if (shiftY)
        *shiftY = found.sy;
    return found.best;
}

void assignAutomaticEvs(const QList<imageInfo_t *> &photos, const evEstimateTables_t &tables, int referenceIndex)
{
    const int count = photos.size();
    if (count == 0)
        return;
    // Places the photos by rank. A rank out of range or used twice ends the function before any
    // evAuto has been changed.
    std::vector<imageInfo_t *> order(size_t(count), nullptr);
    for (imageInfo_t *photo : photos) {
        if (photo->brightnessRank < 0 || photo->brightnessRank >= count || order[size_t(photo->brightnessRank)])
            return; // ranks not assigned: nothing to chain
        order[size_t(photo->brightnessRank)] = photo;
    }
    // Each photo's brightness level is made once (on this thread, whose pixel loops may use all
    // threads); then the neighbouring pairs are compared at the same time, each reading its two
    // levels alone, and the differences are chained in order afterwards.
    std::vector<double> differences(size_t(count), 0.0);
    const bool comparable =
        tables.response && tables.weights && maxPyramidLevels(tables.previewWidth, tables.previewHeight) >= 3;
    // Sized once and never resized, because pairs keeps pointers to its elements.
    std::vector<brightnessLevel_t> levels(static_cast<size_t>(count));
    for (int i = 0; comparable && i < count; ++i)
        if (order[size_t(i)]->preview)
            levels[size_t(i)] =
                brightnessLevel(order[size_t(i)]->preview.get(), tables.previewWidth, tables.previewHeight);
    std::vector<levelPair_t> pairs;
    // Remembers which photo each compared pair belongs to, since pairs with a missing level are
    // skipped. Their difference stays 0, which gives the photo the same automatic EV as its darker
    // neighbour.
    std::vector<int> compared;
    for (int i = 1; comparable && i < count; ++i)
        if (!levels[size_t(i - 1)].samples.empty() && !levels[size_t(i)].samples.empty()) {
            pairs.push_back({&levels[size_t(i - 1)], &levels[size_t(i)]});
            compared.push_back(i);
        }
    const std::vector<levelEstimate_t> found = compareBrightnessLevels(pairs, tables);
    for (size_t k = 0; k < compared.size(); ++k)
        differences[size_t(compared[k])] = found[k].best;
    // Differences of 2 and 1.5 chain to 0, 2 and 3.5. With the middle photo as reference the
    // values then become -2, 0 and 1.5.
    order[0]->evAuto = 0.0;
    for (int i = 1; i < count; ++i)
        order[size_t(i)]->evAuto = order[size_t(i - 1)]->evAuto + differences[size_t(i)];
    // referenceIndex counts in list order, not by rank. An index out of range, such as -1, selects
    // the photo of middle brightness.
    const imageInfo_t *reference =
        referenceIndex >= 0 && referenceIndex < count ? photos[referenceIndex] : order[size_t(count / 2)];
    // Copied before the loop, because the loop also changes the reference photo's own evAuto.
    const double shift = reference->evAuto;
    for (imageInfo_t *photo : photos)
        photo->evAuto -= shift;
}

evEstimateTables_t projectEvTables(const processingProject &project)
{
    evEstimateTables_t tables;
    // The tables must be filled before they are read. The result points into project.curves and is
    // valid only as long as the project is.
    project.curves.fillHdrTables();
    tables.response = project.curves.defaultResponseCurve;
    tables.weights = project.curves.hdrWeightTable;
    tables.previewWidth = project.previewWidth;
    tables.previewHeight = project.previewHeight;
    return tables;
}

evAssignment_t assignExposureValues(processingProject &project, const evEstimateTables_t &tables, bool rawSubImages,
                                    bool forceAebExif)
{
    evAssignment_t result;
    const QList<imageInfo_t *> &photos = project.photos.list();
    if (photos.isEmpty())
        return result;

    result.exifAebAvailable = exifAebUsable(photos);
    // EXIF EVs count only when every photo yields one: a bracket with one photo lacking its exposure
    // data would otherwise be merged with that photo's EV left at an arbitrary value.
    bool allExif = true;
    for (imageInfo_t *photo : photos) {
        bool available = false;
        photo->evExif = exifExposureValue(photo->exif, &available);
        photo->evExifAeb = photo->exif.exposureBias;
        allExif = allExif && available;
    }
    result.exifEvAvailable = allExif;
    // These EVs are needed by computeEvStatistics below. With neither source available, ev keeps
    // the value it had.
    for (imageInfo_t *photo : photos) {
        if (result.exifEvAvailable)
            photo->ev = photo->evExif;
        else if (result.exifAebAvailable)
            photo->ev = photo->evExifAeb;
    }

    // The order matters: ranks first, because the automatic EVs are chained along them, and the
    // statistics before midId is read as the reference. Without an EXIF source, -1 makes the
    // middle rank the reference.
    assignBrightnessRanks(photos);
    const bool exifSource = result.exifEvAvailable || result.exifAebAvailable;
    if (exifSource)
        project.photos.computeEvStatistics();
    assignAutomaticEvs(photos, tables, exifSource ? project.photos.midId : -1);
    // Takes ev back into evExif, so that a later switch to the EXIF source gives the same values
    // as now.
    if (result.exifEvAvailable) {
        for (imageInfo_t *photo : photos)
            photo->evExif = photo->ev;
    }
    // Clears the flags only after the EVs have been stored, so the choice below falls to the
    // automatic source while evExif and evExifAeb keep their values.
    if (rawSubImages)
        result.exifEvAvailable = result.exifAebAvailable = false;

    // EXIF is preferred. The bracket offsets are chosen when they are usable and EXIF is missing
    // or the setting forces them; forcing without usable offsets leaves EXIF in place. The
    // automatic source is the last resort and is the only one to raise the warning.
    if (!result.exifEvAvailable || (result.exifAebAvailable && forceAebExif)) {
        if (result.exifAebAvailable) {
            result.source = evSource_t::exifAeb;
        } else {
            result.source = evSource_t::automatic;
            result.missingExifWarning = true;
        }
    } else {
        result.source = evSource_t::exif;
    }
    return result;
}

evAssignment_t assignLoadedExposureValues(processingProject &project, bool rawSubImages)
{
    // Without a settings store the bracket offsets are not forced.
    const bool forceAeb = settingsStore && settingsStore->misc.forceUseAebExif;
    return assignExposureValues(project, projectEvTables(project), rawSubImages, forceAeb);
}

bool setExposureValues(processingProject &project, evSource_t source, double manualStep)
{
    photoSet &photos = project.photos;
    // An empty set or one that starts with an HDR image is left untouched, including its order and
    // response curve flag.
    if (photos.isEmpty() || photos.first()->isHdr)
        return false;
    bool changed = false;
    for (imageInfo_t *photo : photos) {
        const double value = evFromSource(*photo, source, manualStep, int(photos.size()));
        // Compared before evDisplayed is overwritten, so the result says whether a value shown to
        // the user has changed.
        changed = changed || value != photo->evDisplayed;
        photo->ev = photo->evDisplayed = value;
    }
    // Sorting waits until each photo has its new EV, and the statistics follow the new order. The
    // response curve is marked for recomputation even if no value changed.
    photos.orderByEv();
    photos.computeEvStatistics();
    project.curves.responseCurveDone = false;
    return changed;
}

double evFromSource(const imageInfo_t &photo, evSource_t source, double manualStep, int photoCount)
{
    switch (source) {
    case evSource_t::exif:
        return photo.evExif;
    case evSource_t::exifAeb:
        return photo.evExifAeb;
    case evSource_t::automatic:
        return photo.evAuto;
    case evSource_t::manual:
        // Spreads the photos evenly around the middle rank. With a step of 1, five photos get -2
        // to 2 and four get -2 to 1, so an even count has one more photo below 0 than above it.
        return double(photo.brightnessRank - photoCount / 2) * manualStep;
    }
    // Reached for a source outside the cases above; the photo then keeps its current EV.
    return photo.ev;
}

batchEvChoice_t batchEvChoice(int manualIndex, bool aebChosen, bool autoChosen, const evAssignment_t &assignment)
{
    // A manual index other than 0 beats both flags, and the automatic choice beats the bracket
    // offsets. If none of these is set, EXIF is wanted.
    batchEvChoice_t choice;
    if (manualIndex == 0 && autoChosen) {
        choice.source = evSource_t::automatic;
        choice.logText = "EV: " + QCoreApplication::translate("exposureValues", "Auto");
    } else if (manualIndex != 0) {
        choice.source = evSource_t::manual;
        choice.logText = "EV: " + QCoreApplication::translate("exposureValues", "Manual");
    } else if (!aebChosen) {
        if (assignment.exifEvAvailable) {
            choice.source = evSource_t::exif;
            choice.logText = "EV: EXIF";
        } else {
            // The EVs already assigned stay in force. Usable bracket offsets are not tried as a
            // substitute here, whereas the opposite case below does fall back to EXIF.
            choice.switchSource = false;
            choice.logText =
                QCoreApplication::translate("exposureValues", "EV from EXIF is not available. Using defaults...");
            choice.logLevel = 1;
        }
    } else if (assignment.exifAebAvailable) {
        choice.source = evSource_t::exifAeb;
        choice.logText = "EV: EXIF AEB";
    } else if (assignment.exifEvAvailable) {
        // Still switches the source, but the text reports that it is not the one asked for.
        choice.source = evSource_t::exif;
        choice.logText = QCoreApplication::translate("exposureValues",
                                                     "EV from EXIF-AEB is not available. Calculating from EXIF...");
        choice.logLevel = 3;
    } else {
        choice.switchSource = false;
        choice.logText =
            QCoreApplication::translate("exposureValues", "EV from EXIF-AEB is not available. Using defaults...");
        choice.logLevel = 1;
    }
    return choice;
}

double manualEvStep(int index)
{
    // Indices below 2 mean no step, which also keeps negative numbers out of the remainder below.
    if (index < 2)
        return 0.0;
    static const double fractions[4] = {0.33, 0.5, 0.67, 1.0};
    // Each group of four indices adds one whole stop: 2 gives 0.33, 5 gives 1, 6 gives 1.33 and 9
    // gives 2.
    const int i = (index - 2) / 4;
    return i + fractions[(index - 2) % 4];
}
