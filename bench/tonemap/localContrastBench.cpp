// The local-contrast preparation beside its plain pass. Both sides write into the project's
// buffers, made before the first pair and reused (warm); whatever the preparation allocates for
// itself per call is part of its time. Figures are medians over the pairs.
#include "bench/tonemap/localContrastBench.h"

#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/localContrast.h"
#include "engine/tonemap/toneMappingBand.h"

#include "bench/benchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

// The planes and levels the preparation writes: the five tone-mapping planes and the detail layer
// at every level, the result image seen as one channel at the levels its histogram steps use.
struct target_t {
    uint16_t *data;
    int32_t width, height, level;
};

std::vector<target_t> preparedPlanes(processingProject *p)
{
    std::vector<target_t> out;
    auto add = [&out](pyramid &plane, int32_t levels) {
        for (int32_t l = 0; l < levels && l < 16; ++l)
            if (plane.levels[l].usData)
                out.push_back({plane.levels[l].usData, plane.levels[l].width, plane.levels[l].height, l});
    };
    for (pyramid &plane : p->images.tmPlanes)
        add(plane, plane.levelCnt + plane.excessLevels);
    add(p->images.detailLayer, p->images.detailLayer.levelCnt + p->images.detailLayer.excessLevels);
    const int32_t W = p->hdr.hdrImage.levels[0].width, H = p->hdr.hdrImage.levels[0].height;
    const int32_t total = p->images.resultImage.levelCnt + p->images.resultImage.excessLevels;
    add(p->images.resultImage, localContrastLevel(W, H, total, 3) + 1);
    return out;
}

} // namespace

void benchLocalContrastPreparation(processingProject *p, int pairs)
{
    const int32_t W = p->hdr.hdrImage.levels[0].width, H = p->hdr.hdrImage.levels[0].height;
    const float *hdr = p->hdr.hdrImage.levels[0].fData;
    const std::vector<target_t> targets = preparedPlanes(p);
    int64_t samples = 0;
    for (const target_t &t : targets)
        samples += int64_t(t.width) * t.height;
    const int threads = workerThreadCount(p->run.threads);

    // One walk down the rows of level 0: a row y writes level L's row y >> L when y is a multiple
    // of 2^L, so every output sample is written once and the input is read once.
    auto plain = [&] {
        runBandsOnPool(threads, [&](int k) {
            std::vector<uint16_t> row(static_cast<size_t>(W));
            for (int64_t y = int64_t(H) * k / threads; y < int64_t(H) * (k + 1) / threads; ++y) {
                const float *px = hdr + y * W * 3;
                for (int32_t x = 0; x < W; ++x, px += 3)
                    row[size_t(x)] =
                        uint16_t(std::min(1.0f, std::max(0.0f, 0.3f * px[0] + 0.6f * px[1] + 0.1f * px[2])) * 65535.0f);
                for (const target_t &t : targets) {
                    if (y & ((int64_t(1) << t.level) - 1) || (y >> t.level) >= t.height)
                        continue;
                    uint16_t *out = t.data + (y >> t.level) * t.width;
                    for (int32_t x = 0; x < t.width; ++x)
                        out[x] = row[size_t(x) << t.level];
                }
            }
        });
    };
    auto prepare = [&] {
        prepareLocalContrastMask(p);
        localContrast(p, false);
    };

    std::printf("local-contrast preparation of %d x %d: mask step and every local-contrast plane; plain pass reads "
                "the float HDR once and writes %d planes and levels (%.1f M 16-bit samples) once; %d threads both "
                "sides, %d pairs, medians, warm\n",
                W, H, int(targets.size()), double(samples) / 1e6, threads, pairs);
    prepare(); // first touches of every buffer happen here
    plain();
    std::vector<double> ours, reference, ratio;
    for (int k = 0; k < pairs; ++k) {
        ours.push_back(secondsOf(prepare));
        reference.push_back(secondsOf(plain));
        ratio.push_back(ours.back() / reference.back());
    }
    const auto range = lowestHighest(ratio);
    std::printf("%-34s ours %9.2f ms  plain pass %8.2f ms  ratio = %.2f (min %.2f, max %.2f)  aim: none (reported)  "
                "load %.2f\n",
                "local-contrast preparation", median(ours) * 1e3, median(reference) * 1e3, median(ratio), range.first,
                range.second, loadAverage());
}

std::unique_ptr<processingProject> makeSyntheticRoom(int W, int H)
{
    std::unique_ptr<processingProject> project(new processingProject());
    processingProject *p = project.get();
    p->width = W;
    p->height = H;
    if (!p->makeProjectPyramids())
        return nullptr;
    float *hdr = p->hdr.hdrImage.levels[0].fData;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            const uint32_t h = uint32_t(y * W + x) * 2654435761u;
            const bool window = x > W / 2 && x < 3 * W / 4 && y > H / 4 && y < H / 2;
            const double base = window ? 0.9 : 0.002 + 0.2 * double(x + y) / (W + H);
            const double texture = 0.8 + 0.4 * double(h >> 16) / 65535.0;
            for (int c = 0; c < 3; ++c)
                hdr[(y * W + x) * 3 + c] = float(base * texture * (c == 2 ? 0.85 : 1.0));
        }
    p->hdr.hdrImage.updateLevels();
    return project;
}
