// Fingerprints of the band function's output over settings variants and band shapes, for proving
// that a faster band gives the same bytes: run it before and after a change and compare the lines.
// Inputs hold NaN, negative, infinite, tiny and above-one samples. Prints one hash per case and a
// total; "--verbose" adds the case names.
#include "bench/benchSettings.h"
#include "bench/benchSupport.h"
#include "engine/core/processGlobals.h"
#include "engine/tonemap/toneMappingBand.h"
#include "tests/tonemap/tmTestSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Neither size divides by 2, and 613 = 3 * 204 + 1, so the 2x2 shape has a leftover column and row
// and the 3x3 shapes a leftover column.
constexpr int W = 613, H = 411; // odd sizes, more than two progress steps of pixels

// One case's input buffers. The bands hold raw pointers into these vectors, so the object must
// outlive the band run and no vector may be resized after construction.
struct inputs_t {
    std::vector<float> hdr;
    std::vector<uint16_t> planes[5];
    std::vector<int16_t> detail;
    std::vector<uint8_t> layerMask, pixelMask;
    // The data depends on the seed and on the order of the draws. One draw added or removed shifts
    // all values after it and so changes the hashes, even with the band function untouched.
    explicit inputs_t(uint64_t seed)
    {
        lcg_t r(seed);
        hdr.resize(size_t(W) * H * 3);
        // Each channel sample draws its own noise, while x and y come from the pixel: i = 1842
        // gives px = 614, hence x = 1 and y = 1.
        for (size_t i = 0; i < hdr.size(); ++i) {
            const double u = r.next();
            const size_t px = i / 3;
            const int x = int(px % W), y = int(px / W);
            // A smooth scene with noise, dark corners and a bright window, plus odd samples.
            double v = (0.002 + 0.6 * double(x + y) / (W + H)) * (0.7 + 0.6 * u);
            // The window covers columns 307 to 458 and rows 103 to 204. Its samples start at 0.8
            // and pass 1.0 once u exceeds 0.4.
            if (x > W / 2 && x < 3 * W / 4 && y > H / 4 && y < H / 2)
                v = 0.8 + 0.5 * u;
            hdr[i] = float(v);
            // Drawn for ordinary samples too, so each sample uses exactly two draws. The choice is
            // made per channel, so a NaN can sit beside two ordinary channels of the same pixel.
            const double odd = r.next();
            // The limits are cumulative, so each kind's share is the gap to the limit before it:
            // 0.002 for NaN, 0.001 for each infinity. The smallest samples are 1 to 100 times the
            // least denormal, which become zero if a build flushes denormals.
            if (odd < 0.002)
                hdr[i] = std::numeric_limits<float>::quiet_NaN();
            else if (odd < 0.004)
                hdr[i] = -float(u);
            else if (odd < 0.005)
                hdr[i] = std::numeric_limits<float>::infinity();
            else if (odd < 0.006)
                hdr[i] = -std::numeric_limits<float>::infinity();
            else if (odd < 0.008)
                hdr[i] = float(u * 1e-30);
            else if (odd < 0.010)
                hdr[i] = std::numeric_limits<float>::denorm_min() * float(1 + int(u * 100));
            else if (odd < 0.012)
                hdr[i] = 0.0f;
        }
        // The five planes share one formula but take different draws, so a band that mixes two of
        // them up gives other bytes.
        for (auto &plane : planes) {
            plane.resize(size_t(W) * H);
            for (size_t i = 0; i < plane.size(); ++i) {
                const double smooth = double(i % W + i / W) / (W + H);
                // The ramp stays below 1, as x + y is at most 1022 of 1024. The min keeps the
                // product in range, since converting a larger double to uint16_t is undefined.
                plane[i] = uint16_t(std::min(65535.0, (0.7 * smooth + 0.3 * r.next()) * 65535.0));
            }
        }
        detail.resize(size_t(W) * H);
        // Centred on zero, within about 2000 either way, so both signs of detail occur.
        for (auto &d : detail)
            d = int16_t((r.next() - 0.5) * 4000.0);
        layerMask.resize(size_t(W) * H);
        pixelMask.resize(size_t(W) * H);
        for (size_t i = 0; i < layerMask.size(); ++i) {
            // About three pixels in ten get zero, the rest a graded value from 1 up. The second
            // draw happens only for nonzero pixels, so the number of draws here depends on the
            // values drawn.
            layerMask[i] = r.next() < 0.3 ? 0 : uint8_t(1 + r.next() * 254);
            // Seven pixels off, then fourteen on, repeated every 21. As 613 = 29 * 21 + 4, the
            // pattern shifts by four pixels from row to row, and the runs cross row ends.
            pixelMask[i] = (i / 7) % 3 == 0 ? 0 : 1;
        }
    }
};

// One settings case, applied in two steps around the building of the tables. A parameter that
// feeds a table belongs in before; what is written in after reaches the band as it stands.
struct variant_t {
    const char *name;
    std::function<void(tmSettings_t &)> before; ///< parameters, before the tables are built
    std::function<void(tmSettings_t &)> after;  ///< tables, after they are built
};

} // namespace

// Runs each variant with each band shape on fresh buffers and hashes all of them. The exit code is
// 0 whatever the hashes are; judging them is left to comparing two runs' output.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry;
    const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
    // Both switches are read from argv[1], so they can't be combined. A missing, negative or
    // non-numeric count gives 0, which turns timing off.
    const int timeRuns = argc > 2 && std::strcmp(argv[1], "--time") == 0 ? std::max(0, std::atoi(argv[2])) : 0;
    auto none = [](tmSettings_t &) {};
    // A variant's position seeds its inputs, so a new variant belongs at the end: inserted
    // earlier, it would change the hashes of those after it.
    const std::vector<variant_t> variants = {
        {"defaults", none, none},
        {"no local contrast", [](tmSettings_t &s) { s.lcStrength = 0.0; }, none},
        {"no blackness", [](tmSettings_t &s) { s.lcBlackness = 0.0; }, none},
        {"power one",
         [](tmSettings_t &s) {
             s.lcStrength = 0.0;
             s.compression = 1.0;
         },
         none},
        {"power beyond the table",
         [](tmSettings_t &s) {
             s.compression = 0.05;
             s.lcStrength = 1.0;
             s.lcCompensation = 0.0;
         },
         none},
        {"strong everything",
         [](tmSettings_t &s) {
             s.lcStrength = 1.0;
             s.lcBlackness = 1.0;
             s.lcMicro = 4.0;
             s.lcHighlights = 1.0;
             s.lcShadows = 0.0;
             s.lcCompensation = 0.0;
             s.compression = 3.5;
             s.gamma = 2.2;
         },
         none},
        {"range ends, details",
         [](tmSettings_t &s) {
             s.lcRange = 0.0;
             s.lcDetails = 0.7;
             s.lcMicro = 0.0;
             s.lcCompensation = 1.0;
         },
         none},
        {"range one, weak",
         [](tmSettings_t &s) {
             s.lcRange = 1.0;
             s.lcStrength = 0.05;
             s.compression = 0.3;
         },
         none},
        {"no MaskOp",
         [](tmSettings_t &s) {
             s.maskOpHighlights = 0.0;
             s.maskOpShadows = 0.0;
         },
         none},
        {"MaskOp strong, colour off",
         [](tmSettings_t &s) {
             s.maskOpHighlights = 0.9;
             s.maskOpShadows = 0.1;
             s.colorAdjustEnabled = false;
             s.saturationEnabled = false;
         },
         none},
        {"saturation, hue, white balance",
         [](tmSettings_t &s) {
             s.saturation = 1.6;
             s.hue = 1.3;
             s.balance = 1.5;
         },
         [](tmSettings_t &s) {
             s.whiteBalanceFactor[0] = 1.2;
             s.whiteBalanceFactor[2] = 0.8;
         }},
        {"white balance, negative balance", [](tmSettings_t &s) { s.balance = 0.4; },
         [](tmSettings_t &s) {
             s.whiteBalanceFactor[0] = 0.7;
             s.whiteBalanceFactor[1] = 1.1;
         }},
        {"selective tables", none,
         [](tmSettings_t &s) {
             // The hue table swings smoothly between -0.5 and 0.5, while the brightness table
             // jumps from 0 to -0.3 at entry 30000, so both gradual and abrupt table changes are
             // covered.
             for (int k = 0; k < 65536; ++k) {
                 s.hueSelectiveTable[k] = 0.5 * std::sin(k / 6000.0);
                 s.brightnessSelectiveTable[k] = k < 30000 ? 0.0 : -0.3;
             }
         }},
        {"levels",
         [](tmSettings_t &s) {
             s.blackPointValue = 0.08;
             s.whitePointValue = 0.85;
         },
         none},
        {"vignette round",
         [](tmSettings_t &s) {
             s.vignetteAmount = 0.6;
             s.vignetteRoundness = 0.4;
             s.sharpness = 1.0;
         },
         none},
        {"vignette power, lightening",
         [](tmSettings_t &s) {
             s.vignetteAmount = -0.5;
             s.vignetteRoundness = -0.7;
             s.vignetteSmoothness = 0.3;
         },
         none},
        {"red and blue curves", none,
         [](tmSettings_t &s) {
             // The points change after the tables were attached, so this variant calls makeReady
             // itself, once the points and the identity flags are set.
             s.curve[1].points = {QPointF(0.0, 0.0), QPointF(0.4, 0.55), QPointF(1.0, 1.0)};
             s.curve[3].points = {QPointF(0.0, 0.05), QPointF(0.7, 0.6), QPointF(1.0, 0.95)};
             s.curve[1].identity = s.curve[3].identity = false;
             makeReady(&s, W, H);
         }},
    };

    // kind picks the case of the switch below. A kind without a case would leave bands empty, and
    // the run would then read bands[0] out of bounds.
    struct shape_t {
        const char *name;
        int kind;
    };
    const shape_t shapes[] = {
        {"full render, one band", 0},           {"full render of layer 1, three bands", 1},
        {"preview with histograms", 2},         {"screen, live 2x2", 3},
        {"screen, live 3x3, offset", 4},        {"pixel mask", 5},
        {"8-bit, no histograms, two bands", 6}, {"screen, live 3x3, offset, no copy before the LUT", 7}};

    fnvHash_t total;
    int cases = 0;
    for (size_t v = 0; v < variants.size(); ++v)
        for (const shape_t &shape : shapes) {
            ownTables_t tables;
            tmSettings_t s;
            // Set before the variant's own edits and before attach, so the tables are built for
            // the layer that the shape renders.
            s.layer = shape.kind == 1 ? 1 : 0;
            variants[v].before(s);
            tables.attach(&s, W, H);
            variants[v].after(s);
            // Seeded by variant alone, so a variant's eight shapes start from the same samples.
            // Built anew for each case because the band function writes into hdr.
            inputs_t in(v * 31 + 7);
            // The fills are nonzero patterns, so a pixel the band skips keeps a recognisable
            // value, and writing zero there by mistake still changes the hash.
            std::vector<uint16_t> out16(size_t(W) * H * 3, 0x5a5a);
            std::vector<uint8_t> out8(size_t(W) * H * 3, 0x5a), before(size_t(W) * H * 3, 0xa5);
            std::vector<int32_t> hist(4 * 4096, 0);
            std::vector<_toneMapping_threadParams_t> bands;
            // Gives a band over the whole image with 16-bit output, which each shape then alters.
            // The copies all point to this case's buffers and settings.
            auto base = [&] {
                _toneMapping_threadParams_t b;
                b.pixelCount = int64_t(W) * H;
                b.imageWidth = b.width = W;
                b.imageHeight = b.height = H;
                b.hdrMedian = 0.18;
                b.lcCorrection = 0.8;
                b.hdr = in.hdr.data();
                b.maskPlane = in.planes[0].data();
                b.lcPlaneMedium = in.planes[1].data();
                b.lcPlaneLarge = in.planes[2].data();
                b.lcPlaneSmall = in.planes[3].data();
                b.gradientPlane = in.planes[4].data();
                b.detailLayer = in.detail.data();
                b.settings = &s;
                b.firstPixel = 0;
                // The end is exclusive: where bands adjoin, one band's endPixel equals the next
                // one's firstPixel.
                b.endPixel = b.pixelCount;
                b.out16 = out16.data();
                return b;
            };
            switch (shape.kind) {
            case 0:
                bands.push_back(base());
                break;
            case 1:
                // The later cuts fall inside rows: 50001 is row 81, column 348, and 613 * 200 + 5
                // is row 200, column 5. A band must therefore start correctly in mid-row.
                for (int64_t cut : {int64_t(0), int64_t(50001), int64_t(W) * 200 + 5}) {
                    auto b = base();
                    b.firstPixel = cut;
                    b.layerMask = in.layerMask.data();
                    bands.push_back(b);
                }
                // Only the inner ends are set; the last band keeps the pixelCount end from base.
                bands[0].endPixel = bands[1].firstPixel;
                bands[1].endPixel = bands[2].firstPixel;
                break;
            case 2: {
                auto b = base();
                b.out16 = nullptr;
                b.out8 = out8.data();
                b.out8BeforeLut = before.data();
                // The four histograms lie one after another in hist, 4096 counters each.
                for (int c = 0; c < 4; ++c)
                    b.histograms[c] = hist.data() + 4096 * c;
                b.uninterruptible = 1;
                b.interactive = 1;
                // The scale agrees with the image size set below: the 613 x 411 band is half of
                // 1226 x 822.
                b.scale = 0.5;
                b.imageWidth = 2 * W;
                b.imageHeight = 2 * H;
                bands.push_back(b);
                break;
            }
            case 3:
            case 4:
            case 7: {
                const int f = shape.kind == 3 ? 2 : 3;
                // Inner bounds are multiples of f, so no f x f block is split between bands: 0,
                // 40, 122, 411 for f = 2 and 0, 60, 183, 411 for f = 3.
                const int64_t rows[] = {0, f * 20, f * 61, H};
                for (int k = 0; k < 3; ++k) {
                    auto b = base();
                    b.firstPixel = rows[k] * W;
                    b.endPixel = rows[k + 1] * W;
                    b.uninterruptible = 1;
                    b.interactive = 1;
                    b.resampleFactor = f;
                    b.sharpnessScale = 0.5;
                    if (f == 3) {
                        b.originX = 1000;
                        b.originY = 37;
                        b.scale = 0.75;
                        b.imageWidth = 3000;
                        b.imageHeight = 900;
                        // The only difference between kinds 4 and 7, so a fault in just one of
                        // them points to the handling of this copy.
                        b.out8BeforeLut = shape.kind == 4 ? before.data() : nullptr;
                    }
                    bands.push_back(b);
                }
                break;
            }
            case 6:
                // The second band starts at pixel 61303, row 100, column 3, again inside a row.
                for (int64_t cut : {int64_t(0), int64_t(W) * 100 + 3}) {
                    auto b = base();
                    b.out16 = nullptr;
                    b.out8 = out8.data();
                    b.firstPixel = cut;
                    bands.push_back(b);
                }
                bands[0].endPixel = bands[1].firstPixel;
                break;
            case 5: {
                auto b = base();
                b.pixelMask = in.pixelMask.data();
                b.uninterruptible = 1;
                b.interactive = 1;
                bands.push_back(b);
                break;
            }
            }
            // Several bands go through the launcher (on the pool), one band straight to the band function.
            if (bands.size() > 1)
                runToneMappingBands(bands);
            else
                toneMapping_thread(&bands[0]);
            // "--time N": the thread's processor time of N more runs of each default case (the
            // quickest of them), for comparing band builds on a busy machine; the first run above
            // repaired the NaN samples, so the output is that of the first run.
            if (timeRuns > 0 && v == 0 && bands.size() == 1) {
                // The thread clock counts the calling thread only, so just the single-band shapes
                // are timed; work done on the pool would be missed.
                double best = 1e30;
                for (int k = 0; k < timeRuns; ++k) {
                    timespec t0, t1;
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
                    toneMapping_thread(&bands[0]);
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
                    // The nanosecond part may be negative when a second boundary is crossed: from
                    // 2.9 s to 3.1 s gives 1000 - 800 = 200 ms.
                    best = std::min(best, double(t1.tv_sec - t0.tv_sec) * 1e3 + double(t1.tv_nsec - t0.tv_nsec) * 1e-6);
                }
                std::printf("time %.3f ms  %s / %s\n", best, variants[v].name, shape.name);
            }
            // All buffers are hashed for every shape, including those the shape doesn't use, so a
            // stray write shows up too. hdr is included because its repaired samples are part of
            // the result.
            fnvHash_t h;
            h.add(out16.data(), out16.size() * 2);
            h.add(out8.data(), out8.size());
            h.add(before.data(), before.size());
            h.add(hist.data(), hist.size() * 4);
            h.add(in.hdr.data(), in.hdr.size() * 4);
            // Folds in the case's hash rather than its buffers, so the total also depends on the
            // order of the cases.
            total.add(&h.h, sizeof h.h);
            ++cases;
            if (verbose)
                std::printf("%016llx  %s / %s\n", (unsigned long long)h.h, variants[v].name, shape.name);
            else
                std::printf("%016llx\n", (unsigned long long)h.h);
        }
    std::printf("total %016llx over %d cases\n", (unsigned long long)total.h, cases);
    progressCounter.exchange(0);
    return 0;
}
