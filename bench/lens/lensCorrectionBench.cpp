// Corrects a 24-megapixel 16-bit RGB photo (6000 x 4000) for distortion, TCA and vignetting with the
// Canon EF-S 18-55mm IS calibration at 18 mm, f/5.6: our band function against Lensfun's own library
// applying the same models (per row: its subpixel coordinates, the same bilinear sampling written
// here, then its vignetting on the row). Both sides run the same row bands on the global thread
// pool into a warm output buffer; the yardstick is a plain pass that reads the input and writes
// the output once. Alternating pairs, medians of per-pair figures.
#include "engine/image/parallelPixels.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "engine/lens/lensfunDb.h"

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <lensfun/lensfun.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Samples channel c of an interleaved RGB image of w by h pixels at a fractional position.
// Positions a whole pixel or more outside the image give black.
inline uint16_t bilinear(const uint16_t *src, int w, int h, int c, float x, float y)
{
    // Written as a negated "inside" test so that a NaN coordinate, which fails each comparison,
    // also returns 0 instead of reaching the integer conversion.
    if (!(x > -1.0f && x < float(w) && y > -1.0f && y < float(h)))
        return 0;
    // The conversion truncates towards zero, so an x between -1 and 0 gives column 0 and the index
    // stays inside the buffer.
    const int X = int(x), Y = int(y);
    const size_t at = (size_t(Y) * w + X) * 3 + c;
    // The last column and row have no neighbour to blend with: at + 3 would be the next row's
    // first pixel, and at + below would lie past the buffer's end.
    if (X == w - 1 || Y == h - 1)
        return src[at];
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const size_t below = size_t(w) * 3;
    // The four weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
    const float v = (1 - fx) * (1 - fy) * src[at] + fx * (1 - fy) * src[at + 3] + (1 - fx) * fy * src[at + below] +
                    fx * fy * src[at + below + 3];
    // Rounding in the float sum could pass 65535, which does not fit the 16-bit result; the
    // fraction is cut off, not rounded.
    return uint16_t(std::min(v, 65535.0f));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry;
    const QString folder = QStringLiteral("/usr/share/lensfun/version_1");
    // Text that is not a number reads as 0 and is raised to 5 pairs.
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const int W = 6000, H = 4000;

    // Our calibration record for the lens.
    lensfunDb ours(folder, QString());
    ours.loadDatabase();
    // Both pointers refer to records inside the lists of `ours`, so those lists must stay
    // unchanged while they are in use. The loops do not stop at a match: the last one wins.
    const lensfunCamera_t *camera = nullptr;
    const lensfunLens_t *lens = nullptr;
    for (const lensfunCamera_t &c : ours.cameras)
        if (c.model == "Canon EOS REBEL T2i")
            camera = &c;
    for (const lensfunLens_t &l : ours.lenses)
        if (l.model == "Canon EF-S 18-55mm f/3.5-5.6 IS")
            lens = &l;
    calibData_t calib;
    // The null tests come first, as the call dereferences both pointers.
    if (!camera || !lens || !ours.getInterpolatedCalibData(*camera, *lens, 18.0, 5.6, calib)) {
        std::fprintf(stderr, "camera or lens not in %s\n", folder.toLocal8Bit().constData());
        return 1;
    }

    // Lensfun's modifier for the same lens, photo format and settings, without rescaling.
    lfDatabase db;
    if (db.Load() != LF_NO_ERROR) {
        std::fprintf(stderr, "Lensfun cannot load its database\n");
        return 1;
    }
    // The returned array ends with a null pointer and is freed at the end of main; the lenses it
    // points to belong to `db`.
    const lfLens **theirLenses = db.FindLenses(nullptr, "Canon", "Canon EF-S 18-55mm f/3.5-5.6 IS");
    if (!theirLenses || !theirLenses[0]) {
        std::fprintf(stderr, "Lensfun does not know the lens\n");
        return 1;
    }
    const lfLens *theirLens = theirLenses[0];
    lfModifier modifier(theirLens, float(camera->cropfactor), W, H);
    // The return value holds the corrections Lensfun really enabled, so the printed flags show
    // whether one of the three is absent.
    const int flags = modifier.Initialize(theirLens, LF_PF_U16, 18.0f, 5.6f, 1000.0f, 1.0f, LF_RECTILINEAR,
                                          LF_MODIFY_TCA | LF_MODIFY_VIGNETTING | LF_MODIFY_DISTORTION, false);

    std::vector<uint16_t> source(size_t(W) * H * 3), output(source.size());
    // A repeatable pattern with channels 5000 apart. The sum can reach 60756 + 1904 + 10000 =
    // 72660, which wraps to 7124 in 16 bits.
    for (size_t k = 0; k < source.size(); ++k)
        source[k] = uint16_t(((k / 3) % 997) * 61 + ((k / 3 / W) % 113) * 17 + k % 3 * 5000);

    auto runOurs = [&](int threads) {
        _lensCorrection_threadParams_t band{};
        band.width = W;
        band.height = H;
        band.source = source.data();
        band.destination = output.data();
        band.centerXpx = W / 2;
        band.centerYpx = H / 2;
        band.calib = &calib;
        // Bands run at the same time, so each works on its own copy of the parameters and sets its
        // own row range; only the pixel buffers and the calibration are shared.
        parallelBands(H, threads, [band](int, int64_t begin, int64_t end) {
            _lensCorrection_threadParams_t own = band;
            own.rowStart = int32_t(begin);
            own.rowEnd = int32_t(end);
            correctLensBand(&own);
        });
    };
    auto runTheirs = [&](int threads) {
        parallelBands(H, threads, [&](int, int64_t begin, int64_t end) {
            // Six floats per pixel, an x and y pair for each of red, green and blue, for one row.
            // Each band has its own buffer, reused from row to row.
            std::vector<float> coords(size_t(W) * 6);
            for (int64_t y = begin; y < end; ++y) {
                modifier.ApplySubpixelGeometryDistortion(0.0f, float(y), W, 1, coords.data());
                uint16_t *row = output.data() + size_t(y) * W * 3;
                for (int x = 0; x < W; ++x) {
                    const float *p = &coords[size_t(x) * 6];
                    for (int c = 0; c < 3; ++c)
                        row[x * 3 + c] = bilinear(source.data(), W, H, c, p[c * 2], p[c * 2 + 1]);
                }
                // Works in place, so the row must be completely sampled first; the last argument
                // is the row stride in bytes, 36000 here.
                modifier.ApplyColorModification(row, 0.0f, float(y), W, 1, LF_CR_3(RED, GREEN, BLUE), W * 3 * 2);
            }
        });
    };
    auto runCopy = [&](int threads) {
        parallelBands(H, threads, [&](int, int64_t begin, int64_t end) {
            // Offsets count samples (W * 3 per row), while the length counts bytes (W * 6 per
            // row).
            std::memcpy(output.data() + size_t(begin) * W * 3, source.data() + size_t(begin) * W * 3,
                        size_t(end - begin) * W * 6);
        });
    };

    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    runOurs(poolThreads); // output pages touched, caches and pool warm
    runTheirs(poolThreads);
    runCopy(poolThreads);
    const double load = loadAverage();
    std::printf("Lens correction of a %dx%d 16-bit RGB photo (distortion ptlens + TCA poly3 + vignetting pa), "
                "in memory, warm buffers; Lensfun flags applied 0x%x; %d alternating pairs, load average %.2f\n",
                W, H, flags, pairs, load);
    for (int threads : {poolThreads, 1}) {
        std::vector<double> a, b, yard, ratios;
        for (int i = 0; i < pairs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            runOurs(threads);
            a.push_back(secondsSince(t0));
            t0 = std::chrono::steady_clock::now();
            runTheirs(threads);
            b.push_back(secondsSince(t0));
            t0 = std::chrono::steady_clock::now();
            runCopy(threads);
            yard.push_back(secondsSince(t0));
            // Each ratio comes from two neighbouring runs, so a slow drift in machine speed
            // largely cancels out.
            ratios.push_back(a.back() / b.back());
        }
        std::printf("both sides %d thread(s): median ours %.1f ms, Lensfun %.1f ms, copy yardstick %.1f ms "
                    "(ours = %.0f%% of it)\n",
                    threads, median(a) * 1e3, median(b) * 1e3, median(yard) * 1e3, 100 * median(a) / median(yard));
        std::printf("  ratio = ours / Lensfun = %.3f (per-pair min %.3f, max %.3f); aim <= 1\n", median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    lf_free(theirLenses);
    return 0;
}
