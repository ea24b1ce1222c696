// The per-pixel engine against a plain per-pixel formula written here, plus the stages that
// are easier to state as properties (vignette off, LUT of one entry, resampling, NaN repair).
#include "engine/tonemap/toneMappingBand.h"
#include "engine/core/processGlobals.h"
#include "engine/core/runContext.h"
#include "engine/core/workerThreads.h"
#include "engine/tonemap/toneMappingPass.h"
#include "tests/tonemap/tmTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace
{

constexpr int W = 37, H = 23; // odd sizes: resampling leaves a last column alone

struct inputs_t {
    std::vector<float> hdr;
    std::vector<uint16_t> medium, large, small, mask, gradient;
    explicit inputs_t(uint64_t seed, int pixels = W * H)
    {
        lcg_t r(seed);
        hdr.resize(size_t(pixels) * 3);
        for (float &v : hdr)
            v = float(r.next() * 1.1); // some channels above 1
        for (auto *p : {&medium, &large, &small, &mask, &gradient}) {
            p->resize(size_t(pixels));
            for (auto &v : *p)
                v = uint16_t(r.next() * 65535.0);
        }
        hdr[0] = hdr[1] = hdr[2] = 0.0f; // a black pixel
    }
};

_toneMapping_threadParams_t bandFor(inputs_t &in, tmSettings_t *s, uint16_t *out16)
{
    _toneMapping_threadParams_t b;
    b.firstPixel = 0;
    b.endPixel = b.pixelCount = W * H;
    b.imageWidth = b.width = W;
    b.imageHeight = b.height = H;
    b.hdrMedian = 0.18;
    b.lcCorrection = 0.8;
    b.hdr = in.hdr.data();
    b.lcPlaneMedium = in.medium.data();
    b.lcPlaneLarge = in.large.data();
    b.lcPlaneSmall = in.small.data();
    b.maskPlane = in.mask.data();
    b.gradientPlane = in.gradient.data();
    b.out16 = out16;
    b.settings = s;
    b.uninterruptible = 1;
    b.interactive = 1;
    return b;
}

double softLight(double a, double b)
{
    return (1 - a) * a * b + a * (1 - (1 - a) * (1 - b));
}

// The tone curve of one pixel as the textbook states it (identity curves, gamma 1, MaskOp,
// colour, sharpness, vignette and LUT off).
void referencePixel(const float *px, double small, double medium, double large, double gradient, const tmSettings_t &s,
                    double median, double lcc, double out[3])
{
    double c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = std::min(1.0, std::max(0.0, double(px[k])));
    double q = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.072175 * c[2];
    double z = q;
    const double det = std::min(1.0, gradient * s.lcDetails * 6.0);
    if (s.lcStrength > 0) {
        const double e = std::clamp(s.lcRange, 0.0, 1.0);
        const double ws = (1 - e) * (1 - e), wl = e * e;
        const double wm =
            1.3321826983213196 * (std::exp(-5.5555555555555554 * (e - 0.5) * (e - 0.5)) - 0.24935220877729622);
        double S = (ws * small + wm * medium + wl * large) / (ws + wm + wl);
        const double tB = s.lcBlackness * std::sqrt(median) / 2;
        if (s.lcBlackness > 0 && q < tB) {
            const double y = q / tB;
            const double B = std::exp(-(1 - y) * (1 - y) * 5.5555555555555554 * std::pow(s.lcBlackness, 0.4));
            if (B < 1) {
                z = q * B;
                S *= B;
            }
        }
        const double beta = (1 - lcc / 4) * median / ((1 - median) / 4 * lcc);
        auto U = [beta](double x) { return x / (x + beta * (1 - x)); };
        double u;
        if (z > 0.995) {
            S = 1;
            u = z >= 1 ? 1 : U(z);
        } else {
            if (z > 0.75)
                S = std::min(1.0, S * (1 + std::pow(z, 40)));
            u = z > 0 ? U(z) : 0;
        }
        const double Y = u + S - u * S;
        const double Z = Y + s.lcHighlights * (S - Y);
        double C = Z + s.lcShadows * (u * Z - Z);
        const double comp = std::clamp(s.lcCompensation, 0.0, 1.0);
        C += comp * (softLight(z, C) - C);
        double t = s.lcStrength;
        if (q > 0.5) {
            const double qq = 2 * q - 1;
            t *= 1 - (1 - s.lcHighlights) * qq * qq * (3 - 2 * qq);
        }
        z = std::min(1.0, q + t * (C - q));
    }
    const double m = std::clamp(s.lcMicro / 4, 0.0, 1.0);
    const double amount = 1 - std::pow(1 - m, 3) * (1 - det);
    z = std::clamp(z + amount * (softLight(z, small) - z), 0.0, 1.0);
    const double p = 1 / (s.compression * (1 - s.lcStrength * (1 - std::clamp(s.lcCompensation, 0.0, 1.0)) / 2));
    z = std::pow(z, p);
    for (int k = 0; k < 3; ++k)
        out[k] = q > 0 ? std::clamp(z / q * c[k], 0.0, 1.0) : 0.0;
}

class toneMappingBandTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings = defaultSettings();
        settings.layer = 0;
        settings.gamma = 1.0;
        settings.maskOpHighlights = settings.maskOpShadows = 0.0;
        settings.saturationEnabled = false;
        settings.colorAdjustEnabled = false;
        settings.vignetteEnabled = false;
        settings.lutEnabled = false;
        tables.attach(&settings, W, H);
        stopBackgroundWork = false;
    }
    void TearDown() override { stopBackgroundWork = false; }
    std::vector<uint16_t> render(inputs_t &in, int resample = 1)
    {
        std::vector<uint16_t> out(W * H * 3, 0);
        auto b = bandFor(in, &settings, out.data());
        b.resampleFactor = resample;
        toneMapping_thread(&b);
        return out;
    }
    tmSettings_t settings;
    ownTables_t tables;
};

} // namespace

TEST_F(toneMappingBandTest, MatchesThePlainFormulaAcrossTheMainSliders)
{
    struct row_t {
        const char *what;
        double strength, range, compression, blackness, micro, details, compensation;
    };
    const row_t rows[] = {
        {"defaults", 0.3, 0.5, 1.4, 0.3, 0.3, 0.0, 0.3},
        {"no local contrast", 0.0, 0.5, 1.4, 0.3, 0.3, 0.0, 0.3},
        {"small plane only", 0.8, 0.0, 1.0, 0.0, 0.0, 0.5, 0.0},
        {"large plane only", 0.8, 1.0, 2.0, 1.0, 4.0, 1.0, 1.0},
        {"power of one", 0.0, 0.5, 1.0, 0.3, 0.3, 0.2, 0.3},
        {"power outside the table", 1.0, 0.3, 0.2, 0.5, 1.0, 0.0, 0.0}, // p = 10 / (1 - 0.5) = 10... and beyond
        {"strong compression", 1.0, 0.7, 4.0, 0.9, 2.0, 0.3, 0.5},
    };
    for (const row_t &r : rows) {
        settings.lcStrength = r.strength;
        settings.lcRange = r.range;
        settings.compression = r.compression;
        settings.lcBlackness = r.blackness;
        settings.lcMicro = r.micro;
        settings.lcDetails = r.details;
        settings.lcCompensation = r.compensation;
        inputs_t in(7);
        const std::vector<float> hdr = in.hdr;
        const auto out = render(in);
        int worst = 0;
        for (int i = 0; i < W * H; ++i) {
            double ref[3];
            referencePixel(&hdr[3 * i], in.small[i] / 65535.0, in.medium[i] / 65535.0, in.large[i] / 65535.0,
                           in.gradient[i] / 65535.0, settings, 0.18, 0.8, ref);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(out[3 * i + k]) - int(ref[k] * 65535.0)));
        }
        // Tabulated blackness and power, and the output table's truncated index: two steps at most.
        EXPECT_LE(worst, 2) << r.what;
        EXPECT_EQ(out[0] + out[1] + out[2], 0) << r.what << ": a black pixel enters the tables at 0";
    }
}

TEST_F(toneMappingBandTest, VignetteWithoutAmountOrSwitchChangesNothing)
{
    inputs_t in(3);
    const auto plain = render(in);
    std::fill(tables.vignette.begin(), tables.vignette.end(), 0.0); // a table that would blacken everything
    settings.vignetteEnabled = true;
    settings.vignetteAmount = 0.0;
    EXPECT_EQ(render(in), plain);
    settings.vignetteEnabled = false;
    settings.vignetteAmount = 1.0;
    EXPECT_EQ(render(in), plain);
    settings.vignetteEnabled = true;
    const auto dark = render(in);
    EXPECT_TRUE(std::all_of(dark.begin(), dark.end(), [](uint16_t v) { return v == 0; }));
}

TEST_F(toneMappingBandTest, LutOfOneEntryBlendsByOpacity)
{
    inputs_t in(5);
    const auto plain = render(in);
    lutEntry_t entry{{0.25, 0.5, 1.0}, 0.0};
    lutData_t &lut = settings.lutData;
    lut.lutUsable = lut.lutCurrent = true;
    lut.lutEntries = &entry;
    lut.lutSize = lut.lutLoadedSize = 1;
    settings.lutEnabled = true;
    settings.lutOpacity = 0.5;
    const auto mixed = render(in);
    lut.lutEntries = nullptr; // the block does not own the test's entry
    lut.lutUsable = false;
    for (int i = 0; i < W * H; ++i)
        for (int k = 0; k < 3; ++k) {
            const double c = plain[3 * i + k] / 65535.0;
            const double want = std::min(1.0, c + 0.5 * (entry.rgb[k] - c));
            EXPECT_NEAR(mixed[3 * i + k], want * 65535.0, 1.5) << i << " " << k;
        }
}

TEST_F(toneMappingBandTest, SelectiveSaturationWithEitherTableEmpty)
{
    // Constant amounts make both steps the plain c + a (c - L) with L the luminance before them.
    struct row_t {
        const char *what;
        double hue, brightness;
    };
    const row_t rows[] = {
        {"both empty", 0.0, 0.0}, {"hue only", 0.4, 0.0}, {"brightness only", 0.0, -0.3}, {"both", 0.4, 0.25}};
    inputs_t base(19);
    const auto plain = render(base);
    settings.saturationEnabled = true;
    for (const row_t &r : rows) {
        std::fill(tables.hue.begin(), tables.hue.end(), r.hue);
        std::fill(tables.brightness.begin(), tables.brightness.end(), r.brightness);
        inputs_t in(19);
        const auto out = render(in);
        if (r.hue == 0.0 && r.brightness == 0.0) {
            EXPECT_EQ(out, plain) << r.what << ": empty tables change nothing";
            continue;
        }
        int worst = 0;
        for (int i = 0; i < W * H; ++i) {
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = plain[3 * i + k] / 65535.0;
            const double l = 0.3086 * c[0] + 0.6094 * c[1] + 0.082 * c[2];
            for (double a : {r.hue, r.brightness})
                for (double &v : c)
                    v += a * (v - l);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(out[3 * i + k]) - int(std::clamp(c[k], 0.0, 1.0) * 65535.0)));
        }
        EXPECT_LE(worst, 3) << r.what; // the plain render's own rounding, amplified by 1 + amount
        EXPECT_NE(out, plain) << r.what;
    }
    settings.saturationEnabled = false;
}

TEST_F(toneMappingBandTest, ResamplingCopiesTheComputedPixelOfEachBlock)
{
    for (int f : {2, 3}) {
        inputs_t a(11), b(11);
        const auto full = render(a);
        const auto sampled = render(b, f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = x - x % f, sy = y - y % f;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(sampled[3 * (y * W + x) + k], full[3 * (sy * W + sx) + k]) << f << " " << x << "," << y;
            }
    }
}

// One in two: sixteen-pixel reads and doubled stores must stay inside each row and band, whatever
// the width leaves at the row's end (an odd last column, a last group that would reach the next
// row), and a band that ends after one row of a pair gets that row only. Buffers are exactly the
// image's size, so a read or write past them shows under the address checker.
TEST_F(toneMappingBandTest, OneInTwoStaysInsideRowsAndBands)
{
    for (int width : {31, 32, 37, 40, 50}) { // 32 and 40: whole rows on 16-byte boundaries
        const int height = 7;
        const int64_t pixels = int64_t(width) * height;
        inputs_t a(17, int(pixels)), b(17, int(pixels));
        // Not a number in a computed pixel and in a copied one (which is never read).
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (inputs_t *in : {&a, &b}) {
            in->hdr[size_t(3 * (2 * width + 4) + 1)] = nan;
            in->hdr[size_t(3 * (2 * width + 5))] = nan;
        }
        auto band = [&](inputs_t &in, std::vector<uint16_t> &out) {
            auto r = bandFor(in, &settings, out.data());
            r.endPixel = r.pixelCount = pixels;
            r.width = r.imageWidth = width;
            r.height = r.imageHeight = height;
            return r;
        };
        std::vector<uint16_t> full(size_t(pixels) * 3, 0), sampled(size_t(pixels) * 3, 0x5a5a);
        auto whole = band(a, full);
        toneMapping_thread(&whole);
        // Rows 0-1 and 2-6: the second band ends with a row of its own.
        for (int64_t cut : {int64_t(0), int64_t(2) * width}) {
            auto r = band(b, sampled);
            r.resampleFactor = 2;
            r.firstPixel = cut;
            r.endPixel = cut == 0 ? 2 * width : pixels;
            toneMapping_thread(&r);
        }
        EXPECT_EQ(b.hdr[size_t(3 * (2 * width + 4) + 1)], 0.0f) << width;
        EXPECT_TRUE(std::isnan(b.hdr[size_t(3 * (2 * width + 5))])) << width << ": a copied pixel is not read";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int64_t from = int64_t(y - y % 2) * width + (x - x % 2);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(sampled[size_t(3 * (int64_t(y) * width + x) + k)], full[size_t(3 * from + k)])
                        << width << ": " << x << "," << y;
            }
    }
}

TEST_F(toneMappingBandTest, NotANumberIsRepairedInTheSourceAndRendersBlack)
{
    inputs_t in(13);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    in.hdr[30] = in.hdr[31] = in.hdr[32] = nan;
    in.hdr[33] = -5.0f;
    in.hdr[34] = in.hdr[35] = -1.0f;
    const auto out = render(in);
    EXPECT_EQ(in.hdr[30], 0.0f);
    EXPECT_EQ(in.hdr[33], -5.0f) << "negative samples only count as 0";
    for (int k = 30; k < 36; ++k)
        EXPECT_EQ(out[size_t(k)], 0);
}

TEST_F(toneMappingBandTest, InterruptibleBandStopsAndLeavesTheRestUnwritten)
{
    inputs_t in(17);
    std::vector<uint16_t> out(W * H * 3, 7);
    auto b = bandFor(in, &settings, out.data());
    b.uninterruptible = 0;
    b.interactive = 0;
    roadCancelToken cancel;
    cancel.cancel();
    const runContext_t run{&cancel, nullptr};
    b.run = &run;
    toneMapping_thread(&b);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 7; }));
    b.uninterruptible = 1;
    toneMapping_thread(&b);
    EXPECT_FALSE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 7; }));
}

// Renders large enough for the launcher to look at whole tables (channel tables equal, selective
// amounts all zero), cut into many bands, give the pixels of one band that looks for itself: with
// equal tables, a red table that differs in one entry, and selective amounts only at the end or
// the start of their tables.
TEST_F(toneMappingBandTest, ManyBandsGiveTheOneBandPixelsWhateverTheTablesHold)
{
    const int w = 512, h = 300;
    lcg_t r(11);
    std::vector<float> hdr(size_t(w) * h * 3);
    for (float &v : hdr)
        v = float(r.next() * 1.1);
    std::vector<uint16_t> planes[5];
    for (auto &plane : planes) {
        plane.resize(size_t(w) * h);
        for (auto &v : plane)
            v = uint16_t(r.next() * 65535.0);
    }
    auto bandOf = [&](uint16_t *out, int64_t first, int64_t end) {
        _toneMapping_threadParams_t b;
        b.firstPixel = first;
        b.endPixel = end;
        b.pixelCount = int64_t(w) * h;
        b.imageWidth = b.width = w;
        b.imageHeight = b.height = h;
        b.hdrMedian = 0.18;
        b.lcCorrection = 0.8;
        b.hdr = hdr.data();
        b.lcPlaneMedium = planes[0].data();
        b.lcPlaneLarge = planes[1].data();
        b.lcPlaneSmall = planes[2].data();
        b.maskPlane = planes[3].data();
        b.gradientPlane = planes[4].data();
        b.out16 = out;
        b.settings = &settings;
        b.uninterruptible = 1;
        return b;
    };
    auto renderOne = [&] {
        std::vector<uint16_t> out(size_t(w) * h * 3, 1);
        auto whole = bandOf(out.data(), 0, int64_t(w) * h);
        toneMapping_thread(&whole);
        return out;
    };
    const auto plain = renderOne();
    enum change_t { none, redEntry, hueEnd, brightnessStart };
    for (change_t change : {none, redEntry, hueEnd, brightnessStart}) {
        settings.saturationEnabled = change == hueEnd || change == brightnessStart;
        settings.hueSelectiveOn = settings.brightnessSelectiveOn = true;
        std::fill(tables.hue.begin(), tables.hue.end(), 0.0);
        std::fill(tables.brightness.begin(), tables.brightness.end(), 0.0);
        if (change == redEntry)
            settings.outputTable[0][65535] = 0.5; // every pixel whose red reaches 1 shows it
        if (change == hueEnd)
            std::fill(tables.hue.end() - 4096, tables.hue.end(), 0.5);
        if (change == brightnessStart)
            std::fill(tables.brightness.begin(), tables.brightness.begin() + 4096, -0.5);
        const auto one = renderOne();
        EXPECT_EQ(one == plain, change == none) << change << ": the change shows in the picture";
        std::vector<uint16_t> many(size_t(w) * h * 3, 2);
        std::vector<_toneMapping_threadParams_t> bands;
        const int count = 40;
        for (int k = 0; k < count; ++k)
            bands.push_back(bandOf(many.data(), int64_t(w) * h * k / count, int64_t(w) * h * (k + 1) / count));
        runToneMappingBands(bands);
        EXPECT_EQ(one, many) << change;
        if (change == redEntry)
            settings.outputTable[0][65535] = settings.outputTable[1][65535];
    }
    settings.saturationEnabled = false;
}

TEST(toneMappingLauncherTest, SingleBandRunsOnTheCallingThread)
{
    QThread *caller = QThread::currentThread();
    QThread *ran = nullptr;
    runBandsOnPool(1, [&](int) { ran = QThread::currentThread(); });
    EXPECT_EQ(ran, caller);
    // a 100 x 100 preview level is one band; bands keep at least 16,384 pixels
    EXPECT_EQ(toneMappingBandCount(100 * 100, threadRule_t::interactive), 1);
    EXPECT_EQ(toneMappingBandCount(16384 * 3 - 1, threadRule_t::interactive), std::min(2, idealThreadCount()));
    // Renders cut each band into up to sixteen pieces of at least 4,096 pixels; one band stays one piece.
    EXPECT_EQ(toneMappingPieceCount(100 * 100, threadRule_t::interactive), 1);
    for (int64_t pixels : {int64_t(16384) * 3 - 1, int64_t(16384) * 9, int64_t(6000) * 4000}) {
        const int bands = toneMappingBandCount(pixels, threadRule_t::interactive),
                  pieces = toneMappingPieceCount(pixels, threadRule_t::interactive);
        if (bands == 1) {
            EXPECT_EQ(pieces, 1) << pixels;
            continue;
        }
        EXPECT_GE(pieces, bands) << pixels;
        EXPECT_LE(pieces, 16 * bands) << pixels;
        EXPECT_TRUE(pieces == bands || pixels / pieces >= 4096) << pixels;
    }
    const int bigBands = toneMappingBandCount(int64_t(6000) * 4000, threadRule_t::interactive);
    EXPECT_EQ(toneMappingPieceCount(int64_t(6000) * 4000, threadRule_t::interactive),
              bigBands == 1 ? 1 : 16 * bigBands);
    std::vector<int> seen(6, 0);
    runBandsOnPool(6, [&](int k) { seen[size_t(k)]++; });
    EXPECT_EQ(seen, std::vector<int>(6, 1));
}

// Every band runs exactly once and has ended when the call returns, over many quick calls (a helper
// that starts after the last band was taken must not touch the finished call), from a thread of
// the pool itself (a band that launches bands) and from several callers at once.
TEST(toneMappingLauncherTest, EveryBandRunsOnceAndHasEndedOnReturn)
{
    for (int round = 0; round < 300; ++round) {
        const int count = 2 + round % 40;
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        runBandsOnPool(count, [&](int k) {
            if (k % 3 == 1)
                QThread::usleep(100); // a slow band, likely on a helper
            seen[size_t(k)]++;
        });
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(seen[size_t(k)].load(), 1) << round << " " << k;
    }
    std::vector<std::atomic<int>> inner(8 * 16);
    runBandsOnPool(8, [&](int outer) { runBandsOnPool(16, [&](int k) { inner[size_t(outer * 16 + k)]++; }); });
    EXPECT_TRUE(std::all_of(inner.begin(), inner.end(), [](const std::atomic<int> &v) { return v.load() == 1; }));
    std::vector<std::atomic<int>> shared(4 * 1000);
    std::vector<std::unique_ptr<QThread>> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back(QThread::create([&shared, c] {
            for (int round = 0; round < 50; ++round)
                runBandsOnPool(20, [&](int k) { shared[size_t(c * 1000 + round * 20 + k)]++; });
        }));
    for (auto &caller : callers)
        caller->start();
    for (auto &caller : callers)
        caller->wait();
    EXPECT_TRUE(std::all_of(shared.begin(), shared.end(), [](const std::atomic<int> &v) { return v.load() == 1; }));
}
