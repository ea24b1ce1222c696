#include "engine/core/settingsKneePoints.h"
#include "engine/core/workerThreads.h"
#include "engine/image/gradients.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "engine/image/smoothing.h"
#include "engine/lens/autoCrop.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/image/projectTestFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

using image_t = std::vector<uint16_t>;

// Normalised radius per pixel and the image-middle centre, as Lensfun's models define them: radius
// 1 is half the shorter side (minus half a pixel), for a photo of the calibration camera's format.
struct geometry_t {
    int w, h;
    int cx, cy;
    double e; ///< radius per pixel
};

geometry_t geometryOf(int w, int h)
{
    return {w, h, w / 2, h / 2, 2.0 / (std::min(w, h) - 1)};
}

// The textbook distortion models: ratio of the source radius to the corrected radius.
double ptlensRatio(double a, double b, double c, double r)
{
    return a * r * r * r + b * r * r + c * r + 1.0 - a - b - c;
}

// A calibration record for a photo of the calibration camera's own format (scale 1).
calibData_t calibFor(int w, int h)
{
    calibData_t c;
    c.lens.aspect_ratio = double(std::max(w, h)) / std::min(w, h);
    c.cropfactor_ratio = 1.0;
    return c;
}

// Makes the photo a lens with the radial ratio `ratio` would take of the ideal scene: each
// photo pixel shows the scene point whose corrected position maps onto it.
image_t distortedScene(const geometry_t &g, const std::function<double(double)> &ratio,
                       const std::function<double(double, double, int)> &scene)
{
    image_t out(size_t(g.w) * g.h * 3);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const double dx = x - g.cx, dy = y - g.cy;
            const double rs = std::hypot(dx, dy) * g.e;
            // Solve ratio(ru) * ru = rs for the corrected radius ru by bisection.
            double lo = 0.0, hi = rs * 2.0 + 1e-9;
            for (int it = 0; it < 80; ++it) {
                const double mid = 0.5 * (lo + hi);
                (ratio(mid) * mid < rs ? lo : hi) = mid;
            }
            const double ru = 0.5 * (lo + hi);
            const double scale = rs > 0.0 ? ru / rs : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double v = scene(g.cx + dx * scale, g.cy + dy * scale, c);
                out[(size_t(y) * g.w + x) * 3 + c] = uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
            }
        }
    return out;
}

// A smooth checkerboard of period P: its 50 % lines lie at multiples of P/2 in x and in y.
constexpr double checkerPeriod = 40.0;
double checker(double x, double y, int)
{
    return 0.5 + 0.45 * std::sin(2.0 * M_PI * x / checkerPeriod) * std::sin(2.0 * M_PI * y / checkerPeriod);
}

image_t correct(const image_t &source, const geometry_t &g, const calibData_t &calib, const double *table = nullptr,
                const std::vector<uint16_t> *edges = nullptr, double strength = 2.0)
{
    image_t out(source.size(), 0);
    _lensCorrection_threadParams_t p{};
    p.width = g.w;
    p.height = g.h;
    p.rowStart = 0;
    p.rowEnd = g.h;
    p.source = source.data();
    p.destination = out.data();
    p.edgeMap = edges ? edges->data() : nullptr;
    p.defringeTable = table;
    p.defringeStrength = strength;
    p.defringeTableScale = defringeTableScaleDefault;
    p.centerXpx = g.cx;
    p.centerYpx = g.cy;
    p.calib = &calib;
    correctLensBand(&p);
    return out;
}

// Largest distance of a 50 % crossing of channel c from the nearest checker line, along rows
// (vertical lines) and along columns (horizontal lines), inside the margin.
double worstLineError(const image_t &img, const geometry_t &g, int c, int margin)
{
    auto at = [&](int x, int y) { return double(img[(size_t(y) * g.w + x) * 3 + c]) - 32767.5; };
    double worst = 0.0;
    const double half = checkerPeriod / 2.0;
    for (int y = margin; y < g.h - margin; ++y) {
        if (std::fabs(std::sin(2.0 * M_PI * y / checkerPeriod)) < 0.5)
            continue;
        for (int x = margin + 1; x < g.w - margin; ++x) {
            const double a = at(x - 1, y), b = at(x, y);
            if ((a < 0) != (b < 0)) {
                const double pos = x - 1 + a / (a - b);
                worst = std::max(worst, std::fabs(pos - half * std::round(pos / half)));
            }
        }
    }
    for (int x = margin; x < g.w - margin; ++x) {
        if (std::fabs(std::sin(2.0 * M_PI * x / checkerPeriod)) < 0.5)
            continue;
        for (int y = margin + 1; y < g.h - margin; ++y) {
            const double a = at(x, y - 1), b = at(x, y);
            if ((a < 0) != (b < 0)) {
                const double pos = y - 1 + a / (a - b);
                worst = std::max(worst, std::fabs(pos - half * std::round(pos / half)));
            }
        }
    }
    return worst;
}

} // namespace

TEST(lensCorrectionBandTest, nothingEnabledCopiesEverySample)
{
    const geometry_t g = geometryOf(37, 23);
    image_t source(size_t(g.w) * g.h * 3);
    for (size_t k = 0; k < source.size(); ++k)
        source[k] = uint16_t((k * 2654435761u) >> 16);
    calibData_t c = calibFor(g.w, g.h);
    // Models chosen but switched off, and models of unknown numbers, change nothing.
    c.lens.model = 0;
    c.lens.ptlens.a = 0.5;
    c.tca.model = 1;
    c.tca.poly3.vr = 2.0;
    c.vignetting.enabled = true;
    c.vignetting.model = 7;
    EXPECT_EQ(correct(source, g, c), source);
}

TEST(lensCorrectionBandTest, distortionModelsStraightenPreDistortedLines)
{
    struct distortionCase {
        const char *name;
        int model;
        double k[3];
    };
    // Coefficients from the Lensfun database: Canon EF-S 18-55mm IS at 18 mm (ptlens), a compact's
    // poly5 at 6.1 mm, and a poly3 barrel lens.
    const distortionCase cases[] = {
        {"ptlens", 0, {0.00644, -0.01245, -0.0348}},
        {"poly5", 2, {-0.030571633, 0.004658548, 0}},
        {"poly3", 1, {-0.03012, 0, 0}},
    };
    const geometry_t g = geometryOf(600, 400);
    for (const distortionCase &dc : cases) {
        SCOPED_TRACE(dc.name);
        std::function<double(double)> ratio;
        calibData_t c = calibFor(g.w, g.h);
        c.lens.enabled = true;
        c.lens.model = dc.model;
        if (dc.model == 0) {
            c.lens.ptlens = {18, dc.k[0], dc.k[1], dc.k[2]};
            ratio = [&dc](double r) { return ptlensRatio(dc.k[0], dc.k[1], dc.k[2], r); };
        } else if (dc.model == 2) {
            c.lens.poly5 = {6.1, dc.k[0], dc.k[1]};
            ratio = [&dc](double r) { return 1.0 + dc.k[0] * r * r + dc.k[1] * r * r * r * r; };
        } else {
            c.lens.poly3 = {3, dc.k[0]};
            ratio = [&dc](double r) { return 1.0 - dc.k[0] + dc.k[0] * r * r; };
        }
        const image_t photo = distortedScene(g, ratio, checker);
        // The lens bends the lines visibly; the correction puts them back within half a pixel.
        EXPECT_GT(worstLineError(photo, g, 1, 8), 1.5);
        const image_t fixed = correct(photo, g, c);
        EXPECT_LT(worstLineError(fixed, g, 1, 8), 0.5);
    }
}

TEST(lensCorrectionBandTest, chromaticAberrationBringsTheChannelsTogether)
{
    const geometry_t g = geometryOf(480, 320);
    // Exaggerated poly3 TCA: red imaged 0.6 % larger, blue 0.5 % smaller, growing with radius.
    const double br = 0.002, vr = 1.006, bb = -0.001, vb = 0.995;
    auto kOf = [&](int channel, double r) {
        return channel == 0 ? br * r * r + vr : channel == 2 ? bb * r * r + vb : 1.0;
    };
    image_t photo(size_t(g.w) * g.h * 3);
    for (int channel = 0; channel < 3; ++channel) {
        const image_t plane = distortedScene(
            g, [&](double r) { return kOf(channel, r); }, checker);
        for (size_t k = size_t(channel); k < photo.size(); k += 3)
            photo[k] = plane[k];
    }
    calibData_t c = calibFor(g.w, g.h);
    c.tca.enabled = true;
    c.tca.model = 1;
    c.tca.poly3 = {24, br, vr, bb, vb};
    EXPECT_GT(worstLineError(photo, g, 0, 6), 0.6);
    EXPECT_GT(worstLineError(photo, g, 2, 6), 0.6);
    const image_t fixed = correct(photo, g, c);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_LT(worstLineError(fixed, g, channel, 6), 0.3) << "channel " << channel;

    // Linear TCA that moves red far out: its samples leave the photo near the border (black),
    // while green and blue there are still read.
    calibData_t wide = calibFor(g.w, g.h);
    wide.tca.enabled = true;
    wide.tca.model = 0;
    wide.tca.linear = {24, 1.5, 1.0};
    const image_t white(size_t(g.w) * g.h * 3, 50000);
    const image_t out = correct(white, g, wide);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 50000);
    EXPECT_EQ(out[2], 50000);
    const size_t middle = (size_t(g.cy) * g.w + g.cx) * 3;
    EXPECT_EQ(out[middle], 50000);
}

TEST(lensCorrectionBandTest, flatFieldGetsTheVignettingGain)
{
    // Lensfun's pa coefficients of the EF-S 18-55mm IS at 18 mm, f/3.5, and the same lens with
    // distortion on, which moves the radius the gain is taken at.
    const geometry_t g = geometryOf(300, 200);
    const double k1 = -1.0505, k2 = 0.9425, k3 = -0.4433;
    const double halfDiagonal = std::hypot(g.w, g.h) / 2.0;
    for (const bool withDistortion : {false, true}) {
        SCOPED_TRACE(withDistortion ? "with distortion" : "vignetting alone");
        calibData_t c = calibFor(g.w, g.h);
        c.vignetting.enabled = true;
        c.vignetting.model = 0;
        c.vignetting.pa = {18, 3.5, 1000, k1, k2, k3};
        c.lens.enabled = withDistortion;
        c.lens.model = 0;
        c.lens.ptlens = {18, 0.00644, -0.01245, -0.0348};
        const uint16_t level = 20000;
        const image_t flat(size_t(g.w) * g.h * 3, level);
        const image_t out = correct(flat, g, c);
        int worst = 0;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                const double d = std::hypot(x - g.cx, y - g.cy);
                const double D = withDistortion ? ptlensRatio(0.00644, -0.01245, -0.0348, d * g.e) : 1.0;
                const double R = D * d / halfDiagonal;
                const double darkening = 1.0 + k1 * R * R + k2 * std::pow(R, 4) + k3 * std::pow(R, 6);
                const double expected = std::min(level / darkening, 65535.0);
                for (int ch = 0; ch < 3; ++ch)
                    worst =
                        std::max(worst, int(std::lround(std::fabs(out[(size_t(y) * g.w + x) * 3 + ch] - expected))));
            }
        EXPECT_LE(worst, 1);
        // The corners are brightened by the model's gain, about 2.2 for this lens wide open.
        EXPECT_GT(out[0], 30000);
    }

    // A polynomial below zero gives a negative gain: the pixel is clipped white.
    calibData_t negative = calibFor(g.w, g.h);
    negative.vignetting.enabled = true;
    negative.vignetting.model = 0;
    negative.vignetting.pa.k1 = -4.0;
    const image_t out = correct(image_t(size_t(g.w) * g.h * 3, 100), g, negative);
    EXPECT_EQ(out[0], 65535);
    const size_t middle = (size_t(g.cy) * g.w + g.cx) * 3;
    EXPECT_EQ(out[middle], 100);
}

TEST(lensCorrectionBandTest, defringeDesaturatesFringesAndKeepsGrey)
{
    selKneePointList_t knees;
    defaultHueKneePoints(knees);
    const std::vector<double> table = makeDefringeTable(knees);
    ASSERT_EQ(table.size(), 36000u);
    EXPECT_GT(table[17000], 0.9); // 170 degrees
    EXPECT_GT(table[31500], 0.9); // 315 degrees
    EXPECT_EQ(table[6000], 0.0);  // 60 degrees (yellow)
    EXPECT_EQ(table[24000], 0.0); // 240 degrees (blue)

    // One row of pixels over an edge map given directly: HSV of each is computed in the test.
    struct pixelCase {
        const char *name;
        uint16_t rgb[3];
        uint16_t edge;
        bool desaturated; // to grey at its largest channel
    };
    const pixelCase cases[] = {
        {"purple on a strong edge", {40000, 10000, 40000}, 65535, true},
        {"purple at the edge level of full effect", {40000, 10000, 40000}, 18725, true},
        {"purple away from edges", {40000, 10000, 42000}, 0, false},
        {"yellow on a strong edge", {40000, 38000, 5000}, 65535, false},
        {"grey on a strong edge", {30000, 30000, 30000}, 65535, true},
        {"black on a strong edge", {0, 0, 0}, 65535, true},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    const geometry_t g{n, 1, 0, 0, 0.0};
    image_t row;
    std::vector<uint16_t> edges;
    for (const pixelCase &pc : cases) {
        row.insert(row.end(), pc.rgb, pc.rgb + 3);
        edges.push_back(pc.edge);
    }
    const calibData_t off = calibFor(n, 1);
    const image_t out = correct(row, g, off, table.data(), &edges);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(cases[k].name);
        const uint16_t *in = cases[k].rgb;
        const uint16_t *o = &out[size_t(k) * 3];
        const uint16_t top = std::max({in[0], in[1], in[2]});
        if (cases[k].desaturated) {
            EXPECT_EQ(o[0], top);
            EXPECT_EQ(o[1], top);
            EXPECT_EQ(o[2], top);
        } else {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(o[c], in[c], 1);
        }
    }
}

TEST(lensCorrectionBandTest, defringeTableOfAnInvalidCurveIsEmpty)
{
    selKneePointList_t tooMany;
    for (int k = 0; k < 33; ++k)
        tooMany.append(selKneePoints_t{k / 40.0, 0.0, 1.0});
    selKneePointList_t decreasing{{0.5, 0.0, 1.0}, {0.4, 0.0, 1.0}};
    for (const selKneePointList_t &knees : {tooMany, decreasing}) {
        const std::vector<double> table = makeDefringeTable(knees);
        EXPECT_EQ(std::count(table.begin(), table.end(), 0.0), 36000);
    }
}

TEST(lensCorrectionBandTest, purpleFringeAlongAnEdgeIsRemovedThroughTheEdgeMap)
{
    // A dark grey field meeting a white one with a two-pixel purple fringe between them, as a
    // lens leaves it; the edge map is made as the worker makes it.
    const geometry_t g = geometryOf(64, 48);
    image_t photo(size_t(g.w) * g.h * 3);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            uint16_t *px = &photo[(size_t(y) * g.w + x) * 3];
            if (x < 30)
                px[0] = px[1] = px[2] = 8000;
            else if (x < 32)
                px[0] = 44000, px[1] = 12000, px[2] = 46000;
            else
                px[0] = px[1] = px[2] = 60000;
        }
    std::vector<uint16_t> edges(size_t(g.w) * g.h);
    sobelMagnitude(photo.data(), edges.data(), g.w, g.h, false);
    recursiveSmooth16(edges.data(), g.w, g.h, 4.0, false);
    selKneePointList_t knees;
    defaultHueKneePoints(knees);
    const std::vector<double> table = makeDefringeTable(knees);
    const image_t out = correct(photo, g, calibFor(g.w, g.h), table.data(), &edges);
    auto saturation = [](const uint16_t *px) {
        const double top = std::max({px[0], px[1], px[2]});
        return top > 0 ? (top - std::min({px[0], px[1], px[2]})) / top : 0.0;
    };
    const size_t fringe = (size_t(24) * g.w + 30) * 3;
    EXPECT_GT(saturation(&photo[fringe]), 0.7);
    EXPECT_LT(saturation(&out[fringe]), 0.1);
    for (size_t k = 0; k < out.size(); k += 3) {
        if (photo[k] == photo[k + 1] && photo[k] == photo[k + 2]) {
            EXPECT_EQ(out[k], photo[k]);
            EXPECT_EQ(out[k + 1], photo[k]);
            EXPECT_EQ(out[k + 2], photo[k]);
        }
    }
}
