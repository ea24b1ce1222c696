// Image primitives on a 24-megapixel image (6000 x 4000), float RGB and 16-bit RGB, with 1 and
// 8 pixel threads. Each benchmark reports the bytes it reads plus writes per second ("op_GBps")
// next to a plain memcpy of the same traffic on the same thread count in the same run
// ("copy_GBps": a copy of N bytes moves 2N), and the ratio of the two ("pct_of_copy").
#include "image/downscale.h"
#include "image/parallelPixels.h"
#include "image/pyramid.h"
#include "image/remap.h"
#include "image/smoothing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int W = 6000, H = 4000;
constexpr int64_t pixels = int64_t(W) * H;

// Moves bytes / 2 bytes by memcpy, blocks split over the current pixel thread count; best of five.
double copyBytesPerSecond(int64_t movedBytes)
{
    const size_t n = size_t(movedBytes / 2);
    std::vector<char> a(n, 1), b(n, 0);
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        parallelBlocks(int64_t(n), 0, [&](int64_t begin, int64_t end) {
            std::memcpy(b.data() + begin, a.data() + begin, size_t(end - begin));
        });
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    benchmark::DoNotOptimize(b.data());
    return double(n) * 2 / best;
}

void report(benchmark::State &state, int64_t movedPerIteration, double copyRate)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * movedPerIteration);
    state.counters["op_GBps"] =
        benchmark::Counter(double(movedPerIteration) * state.iterations() / 1e9, benchmark::Counter::kIsRate);
    state.counters["copy_GBps"] = copyRate / 1e9;
    state.counters["threads"] = double(pixelThreadCount());
}

void fill(pyramid &p)
{
    // Cheap deterministic texture: a hash of the index.
    const int64_t n = pixels * p.channels;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t h = uint32_t(i) * 2654435761u;
        if (p.pixelType == 8)
            p.levels[0].fData[i] = float(h >> 16) / 65535.0f;
        else
            p.levels[0].usData[i] = uint16_t(h >> 16);
    }
}

int64_t levelBytes(const pyramid &p, int i)
{
    return int64_t(p.levels[i].width) * p.levels[i].height * p.channels * p.bytesPerSample;
}

void BM_BuildLevels(benchmark::State &state, int pixelType)
{
    setPixelThreadCount(int(state.range(0)));
    pyramid p;
    p.init();
    if (!p.makePyramid(W, H, maxPyramidLevels(W, H), pixelType, 3)) {
        state.SkipWithError("out of memory");
        return;
    }
    fill(p);
    int64_t moved = 0;
    for (int i = 1; i < p.levelCnt; ++i)
        moved += levelBytes(p, i - 1) + levelBytes(p, i);
    p.updateLevels(0, false, -1, QRect()); // first touch of the lower levels' pages
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        p.updateLevels(0, false, -1, QRect());
    report(state, moved, copyRate);
    p.release();
    setPixelThreadCount(0);
}

void BM_RecursiveSmooth16(benchmark::State &state)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<uint16_t> plane(static_cast<size_t>(pixels));
    std::mt19937 rng(2);
    for (auto &v : plane)
        v = uint16_t(rng());
    const int64_t moved = int64_t(plane.size()) * 2 * 4; // row pass and column pass, each reads and writes
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        recursiveSmooth16(plane.data(), W, H, 2.58, false);
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

void BM_DetailLayerFloat(benchmark::State &state)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<float> hdr(size_t(pixels) * 3);
    std::mt19937 rng(3);
    for (auto &v : hdr)
        v = float(rng() & 0xFFFF) / 65535.0f;
    std::vector<int16_t> detail(static_cast<size_t>(pixels));
    const int64_t moved = int64_t(hdr.size()) * 4 * 2 + int64_t(detail.size()) * 2 * 6;
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        computeDetailLayer(W, H, hdr.data(), detail.data(), false);
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

void BM_DownscaleRgb16(benchmark::State &state)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<uint16_t> src(size_t(pixels) * 3, 1234), dst(size_t(W / 2) * (H / 2) * 3);
    const int64_t moved = int64_t(src.size() + dst.size()) * 2;
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        downscaleRgb16(2, W, H, src.data(), dst.data());
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

void BM_DownscaleHdrToRgb16(benchmark::State &state)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<float> src(size_t(pixels) * 3, 0.2f);
    std::vector<uint16_t> dst(size_t(W / 2) * (H / 2) * 3);
    const int64_t moved = int64_t(src.size()) * 4 + int64_t(dst.size()) * 2;
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        downscaleHdrToRgb16(2, W, H, src.data(), dst.data());
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

void BM_RemapRgb16(benchmark::State &state, int mode)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<uint16_t> img(size_t(pixels) * 3, 777), scratch(img.size());
    transformParams_t params;
    params.angle = 2;
    params.distortionX = 0.1;
    params.perspectiveY = 0.05;
    const double a = params.angle * 0.017453292519943295;
    // Reads the source and writes the scratch, then copies the scratch back.
    const int64_t moved = int64_t(img.size()) * 2 * 4;
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        remapRgb16(mode, W, H, W, H, 0, 0, std::sin(a), std::cos(a), &params, img.data(), scratch.data());
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

void BM_RemapRgbFloat(benchmark::State &state, int mode)
{
    setPixelThreadCount(int(state.range(0)));
    std::vector<float> img(size_t(pixels) * 3, 0.3f), scratch(static_cast<size_t>(pixels));
    transformParams_t params;
    params.angle = 2;
    params.distortionX = 0.1;
    params.perspectiveY = 0.05;
    const double a = params.angle * 0.017453292519943295;
    const int64_t moved = int64_t(img.size()) * 4 * 4;
    const double copyRate = copyBytesPerSecond(moved);
    for (auto _ : state)
        for (int c = 0; c < 3; ++c)
            remapRgbFloat(c, mode, W, H, W, H, 0, 0, std::sin(a), std::cos(a), &params, img.data(), scratch.data());
    report(state, moved, copyRate);
    setPixelThreadCount(0);
}

} // namespace

#define THREADS ->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)
BENCHMARK_CAPTURE(BM_BuildLevels, float_rgb, 8) THREADS;
BENCHMARK_CAPTURE(BM_BuildLevels, u16_rgb, 2) THREADS;
BENCHMARK(BM_RecursiveSmooth16) THREADS;
BENCHMARK(BM_DetailLayerFloat) THREADS;
BENCHMARK(BM_DownscaleRgb16) THREADS;
BENCHMARK(BM_DownscaleHdrToRgb16) THREADS;
BENCHMARK_CAPTURE(BM_RemapRgb16, rotate180, 1) THREADS;
BENCHMARK_CAPTURE(BM_RemapRgb16, geometry, 6) THREADS;
BENCHMARK_CAPTURE(BM_RemapRgbFloat, rotate180, 1) THREADS;
BENCHMARK_CAPTURE(BM_RemapRgbFloat, geometry, 6) THREADS;

BENCHMARK_MAIN();
