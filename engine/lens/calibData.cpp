/*
 * Turns the calibration entries of a lens into the coefficients for one photo's focal length and
 * aperture, and resets such a record. Distortion and TCA share one template that interpolates each
 * coefficient along the focal length, while vignetting is a weighted mean over focal length,
 * aperture and distance. Results go into the same calibData_t that holds the lists. Distortion and
 * TCA also widen a focal range that the caller must initialise; vignetting normalises by that
 * range, so it has to come after them.
 */
#include "engine/lens/calibData.h"

#include <cmath>
#include <limits>

void resetCalibData(calibData_t &data)
{
    const double ratio = data.cropfactor_ratio;
    // The assignment empties the lists and switches the corrections off, but its defaults are
    // focal -1 and TCA scales of 1; the lines after it bring the current entries to 0.
    data = calibData_t();
    data.cropfactor_ratio = ratio;
    data.lens.ptlens = {0, 0, 0, 0};
    data.lens.poly3 = {0, 0};
    data.lens.poly5 = {0, 0, 0};
    data.tca.linear = {0, 0, 0};
    data.tca.poly3 = {0, 0, 0, 0, 0};
    data.vignetting.pa = {0, 0, 0, 0, 0, 0};
}

double hermiteInterpolate(bool hasPrev, double yPrev, double y1, double y2, bool hasNext, double yNext, double t)
{
    // Without outer neighbours both tangents equal the secant and the curve is a straight line: y1
    // = 1, y2 = 3, t = 0.5 gives 0.5 + 0.25 + 1.5 - 0.25 = 2.
    const double m1 = hasPrev ? (y2 - yPrev) / 2.0 : y2 - y1;
    const double m2 = hasNext ? (yNext - y1) / 2.0 : y2 - y1;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1;
    const double h10 = t3 - 2 * t2 + t;
    const double h01 = -2 * t3 + 3 * t2;
    const double h11 = t3 - t2;
    return h00 * y1 + h10 * m1 + h01 * y2 + h11 * m2;
}

namespace
{

// One interpolation along the focal length, shared by the five entry types; Fields lists the
// coefficient members (the focal member excluded) and empty is the value set for an empty list.
template <typename Entry, size_t N>
void interpolateAlongFocal(const QList<Entry> &list, double x, Entry &current, const Entry &empty,
                           double Entry::*const (&fields)[N], double &focalMin, double &focalMax)
{
    // An empty list leaves the focal member and the range as they were.
    if (list.isEmpty()) {
        for (double Entry::*f : fields)
            current.*f = empty.*f;
        return;
    }
    current.focal = x;
    // The range is widened before the early return below, so it covers the whole list even on a
    // match.
    for (const Entry &e : list) {
        if (e.focal < focalMin)
            focalMin = e.focal;
        if (e.focal > focalMax)
            focalMax = e.focal;
    }
    // Within 0.1 mm the first matching entry in list order is taken unchanged.
    for (const Entry &e : list) {
        if (std::fabs(x - e.focal) < 0.1) {
            for (double Entry::*f : fields)
                current.*f = e.*f;
            return;
        }
    }

    // Nearest and second nearest entry on each side; strict comparisons keep the earlier of equals.
    const Entry *above1 = nullptr, *above2 = nullptr, *below1 = nullptr, *below2 = nullptr;
    for (const Entry &e : list) {
        if (e.focal > x) {
            const double d = e.focal - x;
            if (!above1 || d < above1->focal - x) {
                above2 = above1;
                above1 = &e;
            } else if (!above2 || d < above2->focal - x) {
                above2 = &e;
            }
        } else if (e.focal < x) {
            const double d = x - e.focal;
            if (!below1 || d < x - below1->focal) {
                below2 = below1;
                below1 = &e;
            } else if (!below2 || d < x - below2->focal) {
                below2 = &e;
            }
        }
    }

    if (above1 && below1) {
        // t runs from the entry above (0) to the one below (1), so above2 is the outer neighbour
        // of y1 and below2 that of y2. With entries at 50 and 35 and x = 45, t = -5 / -15 = 1/3.
        const double t = (x - above1->focal) / (below1->focal - above1->focal);
        for (double Entry::*f : fields)
            current.*f = hermiteInterpolate(above2 != nullptr, above2 ? above2->*f : 0.0, above1->*f, below1->*f,
                                            below2 != nullptr, below2 ? below2->*f : 0.0, t);
    } else if (above1 || below1) {
        // Beyond the calibrated range: the nearest entry, never an extrapolation.
        const Entry *nearest = above1 ? above1 : below1;
        for (double Entry::*f : fields)
            current.*f = nearest->*f;
    } else {
        // Reached when x can be ordered against no entry, as with a NaN focal length.
        for (double Entry::*f : fields)
            current.*f = 0.0;
    }
}

} // namespace

bool interpolateDistortion(double focal, calibData_t &data, double &focalMin, double &focalMax)
{
    static double calibPtlens_t::*const ptlensFields[] = {&calibPtlens_t::a, &calibPtlens_t::b, &calibPtlens_t::c};
    static double calibPoly3_t::*const poly3Fields[] = {&calibPoly3_t::k1};
    static double calibPoly5_t::*const poly5Fields[] = {&calibPoly5_t::k1, &calibPoly5_t::k2};
    // The three models are interpolated whichever one is selected, and they widen the same range.
    interpolateAlongFocal(data.lens.ptlens_list, focal, data.lens.ptlens, calibPtlens_t{-1, 0, 0, 0}, ptlensFields,
                          focalMin, focalMax);
    interpolateAlongFocal(data.lens.poly3_list, focal, data.lens.poly3, calibPoly3_t{-1, 0}, poly3Fields, focalMin,
                          focalMax);
    interpolateAlongFocal(data.lens.poly5_list, focal, data.lens.poly5, calibPoly5_t{-1, 0, 0}, poly5Fields, focalMin,
                          focalMax);
    return true;
}

bool interpolateTCA(double focal, calibData_t &data, double &focalMin, double &focalMax)
{
    static double calibTcaLinear_t::*const linearFields[] = {&calibTcaLinear_t::kr, &calibTcaLinear_t::kb};
    static double calibTcaPoly3_t::*const poly3Fields[] = {&calibTcaPoly3_t::br, &calibTcaPoly3_t::vr,
                                                           &calibTcaPoly3_t::bb, &calibTcaPoly3_t::vb};
    // Neutral for an empty list is a scale of 1, not 0: a 0 would make red and blue sample the
    // centre everywhere.
    interpolateAlongFocal(data.tca.linear_list, focal, data.tca.linear, calibTcaLinear_t{-1, 1, 1}, linearFields,
                          focalMin, focalMax);
    interpolateAlongFocal(data.tca.poly3_list, focal, data.tca.poly3, calibTcaPoly3_t{-1, 0, 1, 0, 1}, poly3Fields,
                          focalMin, focalMax);
    return true;
}

void interpolateVignetting(double focal, double aperture, double focalMin, double focalMax, calibData_t &data)
{
    calibVignettingPa_t &out = data.vignetting.pa;
    const double span = focalMax - focalMin;
    // With a single calibrated focal length the span is 0, and the plain difference in mm replaces
    // the division.
    auto normalised = [&](double f) { return span != 0.0 ? (f - focalMin) / span : f - focalMin; };
    const double nx = normalised(focal);

    double s1 = 0, s2 = 0, s3 = 0, w = 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (const calibVignettingPa_t &e : data.vignetting.pa_list) {
        const double df = normalised(e.focal) - nx;
        // Apertures are compared as 8 / f-number: an f/4 entry against a photo at f/8 gives 2 - 1
        // = 1.
        const double da = 8.0 / e.aperture - 8.0 / aperture;
        // The photo counts as taken at 1000 m, where 0.1 / 1000 = 0.0001, so an entry for that
        // distance adds nothing.
        const double dd = 0.1 / e.distance - 0.0001;
        const double d = std::sqrt(df * df + da * da + dd * dd);
        // A practically identical entry is copied, which also keeps the weight below from dividing
        // by 0.
        if (d < 0.0001) {
            out.k1 = e.k1;
            out.k2 = e.k2;
            out.k3 = e.k3;
            return;
        }
        // The weight is d to the power -3.5: an entry at 0.5 counts about 11.3 times as much as
        // one at 1.
        const double wi = 1.0 / (d * d * std::sqrt(d * d * d));
        s1 += wi * e.k1;
        s2 += wi * e.k2;
        s3 += wi * e.k3;
        w += wi;
        if (d < smallest)
            smallest = d;
    }
    // A NaN distance (aperture 0 on both sides) never counts as near and leaves W not above 0.
    if (smallest > 1.0 || !(w > 0.0)) {
        // An empty list ends here too, since smallest is still infinite. Coefficients of 0 mean a
        // vignetting gain of 1.
        out.k1 = out.k2 = out.k3 = 0.0;
        return;
    }
    out.k1 = s1 / w;
    out.k2 = s2 / w;
    out.k3 = s3 / w;
}
