// Tone mapping of a synthetic 24-megapixel HDR image (6000 x 4000 float RGB, a lit window in a
// textured room): the local-contrast preparation, the full-resolution render of layer 0 and
// renders of a 1920 x 1080 screen area (every pixel, and one in 2 x 2 as live tone mapping does),
// each timed in alternating pairs with a plain pass that reads every input of the render once (HDR
// pixels, planes, detail layer) and writes the same output once, on the same thread count; the
// screen renders also in pairs with the full render, against which their aim is set. All buffers
// are made once and reused (warm). A screen render's inputs (62 MB) fit in a large processor cache
// and a full render's (700 MB) do not: a screen render timed right after the plain pass over the
// same inputs finds them in the cache, one timed right after a full render reads them from memory.
// So each screen render is timed in one loop with the plain pass and the full render, warm and
// cold (see screenRender). Figures are medians over the pairs; the printed ratio is the median of
// ours / reference per pair (lower is better).
#include "bench/benchSettings.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/curveModel.h"
#include "engine/tonemap/localContrast.h"
#include "engine/tonemap/toneMappingBand.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/tonemap/toneMappingRender.h"
#include "engine/tonemap/toneMappingTables.h"
#include "engine/view/screenCaches.h"

#include "bench/benchSupport.h"
#include "bench/tonemap/localContrastBench.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <emmintrin.h>

namespace
{

int W = 6000, H = 4000; // LUMETRA_TM_BENCH_SIZE=WxH for profiling runs
int SW = 1920, SH = 1080;

// LUMETRA_TM_BENCH_CPU=1 with one worker thread: the calling thread's processor time instead of
// the wall clock, for comparing builds on a busy machine (one band runs on the calling thread).
bool threadTime = false;

double seconds(const std::function<void()> &work)
{
    if (threadTime) {
        timespec t0, t1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        return double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    }
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bandwidth yardstick: every input of a render (HDR pixels, the five planes, the detail
// layer) read once and every output sample written once, at memory speed. Vector steps of the
// base instruction set, so that the figure does not hang on how a scalar loop is compiled; the
// output is the clamped HDR sample and the planes go into a sum that is returned.
struct plainPass_t {
    const float *hdr;
    const uint16_t *planes[5];
    const int16_t *detail;
    uint16_t *out;
};

uint64_t plainPass(const plainPass_t &in, int64_t first, int64_t end)
{
    uint64_t sum = 0;
    for (int64_t i = first; i < end; ++i) {
        uint32_t v = uint16_t(in.detail[i]);
        for (const uint16_t *plane : in.planes)
            v += plane[i];
        sum += v;
    }
    const __m128 one = _mm_set1_ps(1.0f), full = _mm_set1_ps(65535.0f);
    const __m128i half = _mm_set1_epi32(32768), flip = _mm_set1_epi16(int16_t(0x8000));
    int64_t i = 3 * first;
    for (; i + 8 <= 3 * end; i += 8) {
        // 0..65535 as signed words (saturating pack), shifted back by the top bit.
        const __m128i low = _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_loadu_ps(in.hdr + i), one), full));
        const __m128i high = _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_loadu_ps(in.hdr + i + 4), one), full));
        const __m128i words = _mm_packs_epi32(_mm_sub_epi32(low, half), _mm_sub_epi32(high, half));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(in.out + i), _mm_xor_si128(words, flip));
    }
    for (; i < 3 * end; ++i)
        in.out[i] = uint16_t(std::min(in.hdr[i], 1.0f) * 65535.0f);
    return sum;
}

// One line of figures from runs of ours (a) and the reference (b) taken in turns: the medians and
// the median of the per-pair ratios beside the aim. The fastest run of ours beside the medians: on
// a busy machine the least disturbed one is the steadiest figure for comparing two builds.
void printLine(const char *what, const std::vector<double> &a, const std::vector<double> &b, const char *reference,
               const char *aim)
{
    std::vector<double> r;
    for (size_t k = 0; k < a.size(); ++k)
        r.push_back(a[k] / b[k]);
    std::printf("%-34s ours %9.2f ms (fastest %.2f)  %s %8.2f ms  ratio = %.4g (min %.4g, max %.4g)  aim: %s  "
                "load %.2f\n",
                what, median(a) * 1e3, *std::min_element(a.begin(), a.end()) * 1e3, reference, median(b) * 1e3,
                median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()), aim,
                loadAverage());
}

// Runs ours and the reference (the plain pass unless named) in turns, pairs times, and prints
// their line.
void alternate(const char *what, int pairs, const std::function<void()> &ours, const std::function<void()> &plain,
               const char *aim, const char *reference = "plain pass")
{
    ours(); // warm: first touches of every buffer happen here
    plain();
    std::vector<double> a, b;
    for (int k = 0; k < pairs; ++k) {
        a.push_back(seconds(ours));
        b.push_back(seconds(plain));
    }
    printLine(what, a, b, reference, aim);
}

// A screen render in one alternating loop with both its references, so that all its lines read
// the same runs. Each pair: the plain pass over the screen inputs, the render warm (right after
// that pass read its inputs, which then lie in a large processor cache), the full render, and the
// render cold (right after the full render's 700 MB pushed its inputs out). Timed in loops of
// their own, the render's figures against the plain pass and against the full render came from
// different runs at different moments, and on a busy machine one render's medians differed
// threefold from one line to the next. Without the full render (profiling), the warm line alone.
void screenRender(const char *what, int pairs, const std::function<void()> &render, const std::function<void()> &plain,
                  const std::function<void()> &full)
{
    render();
    plain();
    std::vector<double> warm, plainRuns, cold, fullRuns;
    for (int k = 0; k < pairs; ++k) {
        plainRuns.push_back(seconds(plain));
        warm.push_back(seconds(render));
        if (!full)
            continue;
        fullRuns.push_back(seconds(full));
        cold.push_back(seconds(render));
    }
    const std::string name(what);
    printLine((name + ", warm").c_str(), warm, plainRuns, "plain pass", "none (reported)");
    if (!full)
        return;
    printLine((name + ", warm").c_str(), warm, fullRuns, "full render", "< 0.05");
    printLine((name + ", cold").c_str(), cold, fullRuns, "full render", "< 0.05");
}

void readyRecord(tmSettings_t *s, int width, int height)
{
    for (int c = 0; c < 4; ++c)
        curveToLut16(s->curveTable[c], s->curve[c].points, s->curve[c].type);
    for (int c = 0; c < 3; ++c)
        generateTmLUTs(s, c, 8);
    generateTMtable(s, 8);
    generateMaskOpWeights(s);
    makeColorMatrix(s);
    for (double &f : s->whiteBalanceFactor)
        f = 1.0;
    makeVignetteTable(s, width, height, s->vignetteTableSize);
    s->ready = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchSettings_t runSettings;
    programOptionsSettings *store = &runSettings.store();
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    store->performance.coreCount = threads;
    const QByteArray size = qgetenv("LUMETRA_TM_BENCH_SIZE");
    if (!size.isEmpty() && size.contains('x')) {
        W = std::max(64, size.split('x')[0].toInt());
        H = std::max(64, size.split('x')[1].toInt());
    }
    SW = std::min(SW, W);
    SH = std::min(SH, H);
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    threadTime = threads == 1 && qgetenv("LUMETRA_TM_BENCH_CPU") == "1";

    std::unique_ptr<processingProject> project = makeSyntheticRoom(W, H);
    if (!project) {
        std::fprintf(stderr, "no memory for a %d x %d project\n", W, H);
        return 1;
    }
    processingProject *p = project.get();
    const float *hdr = p->hdr.hdrImage.levels[0].fData;
    p->tm.hdrMedian = 0.1;
    p->tm.lcCorrection = 0.8;
    p->tm.layerEnabled[0] = p->tm.layerVisible[0] = true;
    tmSettings_t &s = p->tm.layerSettings[0];
    readyRecord(&s, W, H);
    const int64_t pixels = int64_t(W) * H;
    // The plain passes take one band per thread (the quicker of the two cuttings for a pure memory
    // pass); the renders cut their work into toneMappingPieceCount pieces.
    const int bands = toneMappingBandCount(pixels, threadRule_t::interactive);
    std::printf("tone mapping, synthetic %d x %d float RGB, %d worker threads (%d bands), %d pairs, medians, warm\n", W,
                H, threads, bands, pairs);

    // Plain passes: every input read once, every output written once, on the same pool.
    std::atomic<uint64_t> plainSum{0};
    const plainPass_t fullPass = {hdr,
                                  {p->images.tmPlanes[0].levels[0].usData, p->images.tmPlanes[1].levels[0].usData,
                                   p->images.tmPlanes[2].levels[0].usData, p->images.tmPlanes[3].levels[0].usData,
                                   p->images.tmPlanes[4].levels[0].usData},
                                  p->images.detailLayer.levels[0].sData,
                                  p->images.resultImage.levels[0].usData};
    auto plainFull = [&] {
        runBandsOnPool(bands, [&](int k) {
            const int64_t first = pixels / bands * k, end = k == bands - 1 ? pixels : pixels / bands * (k + 1);
            plainSum += plainPass(fullPass, first, end);
        });
    };
    // The preparation's pair count is the third argument (default 5).
    const int preparePairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (argc > 3 && std::atoi(argv[3]) == 0) {
        // 0 pairs: planes of noise instead of a timed preparation (quick render figures); the mask
        // plane, a smoothed luminance in a real preparation, follows the scene's smooth light, so
        // that its rows of the MaskOp table are read as coherently as after a preparation.
        for (pyramid &plane : p->images.tmPlanes)
            for (int64_t i = 0; i < pixels; ++i)
                plane.levels[0].usData[i] = uint16_t(uint32_t(i) * 2246822519u >> 16);
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) {
                const bool window = x > W / 2 && x < 3 * W / 4 && y > H / 4 && y < H / 2;
                const double base = window ? 0.9 : 0.002 + 0.2 * double(x + y) / (W + H);
                p->images.tmPlanes[maskPlaneIndex].levels[0].usData[y * W + x] =
                    uint16_t(std::pow(base, 0.6666666666666666) * 65535.0);
            }
    } else
        benchLocalContrastPreparation(p, preparePairs);

    // LUMETRA_TM_BENCH_LIVE_ONLY=1: the live 2x2 screen render alone (profiling its fixed costs).
    const bool liveOnly = qgetenv("LUMETRA_TM_BENCH_LIVE_ONLY") == "1";
    if (!liveOnly)
        alternate(
            "full render 24 MP", pairs, [&] { toneMapAllLayers(p); }, plainFull, "< 4");

    // The screen area, in the view's own caches: inputs copied from the full planes' top-left
    // corner at scale 1.
    screenCaches_t caches;
    if (!allocateScreenCaches(&caches, p->tm.layerEnabled, SW, SH)) {
        std::fprintf(stderr, "no memory for the screen caches\n");
        return 1;
    }
    float *const screenHdr = caches.screenHdr;
    uint16_t *const screenPlanes[5] = {caches.screenMaskPlane, caches.screenLcMedium, caches.screenLcLarge,
                                       caches.screenLcSmall, caches.screenGradient};
    uint16_t *const screenCache = caches.screenCache[0];
    for (int y = 0; y < SH; ++y) {
        std::copy(hdr + int64_t(y) * W * 3, hdr + int64_t(y) * W * 3 + SW * 3, screenHdr + int64_t(y) * SW * 3);
        for (int k = 0; k < 5; ++k) {
            const uint16_t *src = p->images.tmPlanes[k].levels[0].usData + int64_t(y) * W;
            std::copy(src, src + SW, screenPlanes[k] + int64_t(y) * SW);
        }
        const int16_t *d = p->images.detailLayer.levels[0].sData + int64_t(y) * W;
        std::copy(d, d + SW, caches.screenDetail + int64_t(y) * SW);
    }
    caches.visibleWidth = SW;
    caches.visibleHeight = SH;
    caches.viewZoom = 1.0;
    const int64_t screenPixels = int64_t(SW) * SH;
    const int screenBands = toneMappingBandCount(screenPixels, threadRule_t::interactive);
    const plainPass_t screenPass = {
        screenHdr,
        {screenPlanes[0], screenPlanes[1], screenPlanes[2], screenPlanes[3], screenPlanes[4]},
        caches.screenDetail,
        screenCache};
    auto plainScreen = [&] {
        runBandsOnPool(screenBands, [&](int k) {
            const int64_t first = screenPixels / screenBands * k;
            const int64_t end = k == screenBands - 1 ? screenPixels : screenPixels / screenBands * (k + 1);
            plainSum += plainPass(screenPass, first, end);
        });
    };
    store->performance.liveToneMapping = true;
    store->performance.resample = 2;
    std::printf("screen area %d x %d: warm = right after a plain pass read the render's inputs, cold = right after "
                "a full render\n",
                SW, SH);
    std::function<void()> full;
    if (!liveOnly)
        full = [&] { toneMapAllLayers(p); };
    if (!liveOnly)
        screenRender(
            "screen every pixel", pairs, [&] { doToneMapping(p, &caches, nullptr, &s, nullptr, true, true); },
            plainScreen, full);
    screenRender(
        "screen live 2x2", pairs, [&] { doToneMapping(p, &caches, nullptr, &s, nullptr, true, false); }, plainScreen,
        full);
    return 0;
}
