// Image primitives on a 24-megapixel image (6000 x 4000), float RGB and 16-bit RGB, with 1 and
// 8 pixel threads, each against a memcpy of the same traffic (the bytes it reads plus writes; a
// copy of N bytes moves 2N) on the same threads, timed in the same alternating loop. Each line
// gives both medians, their bandwidths and the primitive's percentage of copy (copy time over its
// time: 100% runs at copy speed).
#include "engine/image/downscale.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/pyramid.h"
#include "engine/image/remap.h"
#include "engine/image/smoothing.h"

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

constexpr int W = 6000, H = 4000;
constexpr int64_t pixels = int64_t(W) * H;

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

/// One primitive: `op` runs it once on buffers made beforehand; `moved` is the bytes it reads
/// plus the bytes it writes.
struct primitive_t {
    const char *name;
    int64_t moved = 0;
    std::function<void()> op;
};

/// Runs the primitive and its yardstick in alternating pairs on `threads` pixel threads, both
/// warm (buffers made and touched once before the timed calls): a memcpy of half the moved bytes,
/// split over the same threads, moves as many bytes as the primitive. Medians of the pairs.
void measure(const primitive_t &primitive, int threads, int pairs)
{
    setPixelThreadCount(threads);
    const size_t n = size_t(primitive.moved / 2);
    std::vector<char> a(n, 1), b(n, 0);
    auto copy = [&] {
        parallelBlocks(int64_t(n), 0, [&](int64_t begin, int64_t end) {
            std::memcpy(b.data() + begin, a.data() + begin, size_t(end - begin));
        });
    };
    primitive.op();
    copy();
    std::vector<double> ours, copies, ratios;
    for (int k = 0; k < pairs; ++k) {
        ours.push_back(secondsOf(primitive.op));
        copies.push_back(secondsOf(copy));
        ratios.push_back(ours.back() / copies.back());
    }
    const auto range = lowestHighest(ratios);
    const double gb = double(primitive.moved) / 1e9;
    std::printf("%-26s %d thr  %8.2f ms %6.1f GB/s   copy %7.2f ms %6.1f GB/s   = %5.1f%% of copy   ratio = ours / "
                "copy = %.2f (lowest %.2f, highest %.2f)\n",
                primitive.name, threads, median(ours) * 1e3, gb / median(ours), median(copies) * 1e3,
                gb / median(copies), 100.0 * median(copies) / median(ours), median(ratios), range.first, range.second);
    setPixelThreadCount(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry;
    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    std::printf("Image primitives on %d x %d, warm, %d alternating pairs with a copy of the same bytes, medians; "
                "no aim is set for these: the percentage of copy is the figure to watch\n",
                W, H, pairs);
    std::vector<primitive_t> primitives;

    // Level building of the pyramid, float RGB and 16-bit RGB.
    pyramid floatLevels, shortLevels;
    for (auto level : {std::make_pair(&floatLevels, 8), std::make_pair(&shortLevels, 2)}) {
        pyramid &p = *level.first;
        p.init();
        if (!p.makePyramid(W, H, maxPyramidLevels(W, H), level.second, 3)) {
            std::fprintf(stderr, "out of memory\n");
            return 1;
        }
        fill(p);
        int64_t moved = 0;
        for (int i = 1; i < p.levelCnt; ++i)
            moved += levelBytes(p, i - 1) + levelBytes(p, i);
        primitives.push_back({level.second == 8 ? "pyramid levels float RGB" : "pyramid levels u16 RGB", moved,
                              [&p] { p.updateLevels(0, false, -1, QRect()); }});
    }

    std::vector<uint16_t> plane(static_cast<size_t>(pixels));
    std::mt19937 rng(2);
    for (auto &v : plane)
        v = uint16_t(rng());
    // Row pass and column pass, each reads and writes.
    primitives.push_back({"recursive smooth u16", int64_t(plane.size()) * 2 * 4,
                          [&] { recursiveSmooth16(plane.data(), W, H, 2.58, false); }});

    std::vector<float> hdr(size_t(pixels) * 3);
    for (auto &v : hdr)
        v = float(rng() & 0xFFFF) / 65535.0f;
    std::vector<int16_t> detail(static_cast<size_t>(pixels));
    primitives.push_back({"detail layer float", int64_t(hdr.size()) * 4 * 2 + int64_t(detail.size()) * 2 * 6,
                          [&] { computeDetailLayer(W, H, hdr.data(), detail.data(), false); }});

    std::vector<uint16_t> src16(size_t(pixels) * 3, 1234), half16(size_t(W / 2) * (H / 2) * 3);
    primitives.push_back({"downscale u16 RGB", int64_t(src16.size() + half16.size()) * 2,
                          [&] { downscaleRgb16(2, W, H, src16.data(), half16.data()); }});
    std::vector<float> srcFloat(size_t(pixels) * 3, 0.2f);
    primitives.push_back({"downscale HDR to u16", int64_t(srcFloat.size()) * 4 + int64_t(half16.size()) * 2,
                          [&] { downscaleHdrToRgb16(2, W, H, srcFloat.data(), half16.data()); }});

    transformParams_t params;
    params.angle = 2;
    params.distortionX = 0.1;
    params.perspectiveY = 0.05;
    const double angle = params.angle * 0.017453292519943295;
    std::vector<uint16_t> img16(size_t(pixels) * 3, 777), scratch16(img16.size());
    std::vector<float> imgFloat(size_t(pixels) * 3, 0.3f), scratchFloat(static_cast<size_t>(pixels));
    for (int mode : {1, 6}) {
        // Reads the source and writes the scratch, then copies the scratch back.
        primitives.push_back(
            {mode == 1 ? "remap u16 rotate180" : "remap u16 geometry", int64_t(img16.size()) * 2 * 4, [&, mode] {
                 remapRgb16(mode, W, H, W, H, 0, 0, std::sin(angle), std::cos(angle), &params, img16.data(),
                            scratch16.data());
             }});
        primitives.push_back(
            {mode == 1 ? "remap float rotate180" : "remap float geometry", int64_t(imgFloat.size()) * 4 * 4, [&, mode] {
                 for (int c = 0; c < 3; ++c)
                     remapRgbFloat(c, mode, W, H, W, H, 0, 0, std::sin(angle), std::cos(angle), &params,
                                   imgFloat.data(), scratchFloat.data());
             }});
    }

    for (const primitive_t &primitive : primitives)
        for (int threads : {1, 8})
            measure(primitive, threads, pairs);
    std::printf("load %.2f\n", loadAverage());
    floatLevels.release();
    shortLevels.release();
    return 0;
}
