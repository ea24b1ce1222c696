// The local-contrast preparation alone, on the synthetic 24-megapixel HDR image of the tone-mapping
// benchmark (6000 x 4000 float RGB, a lit window in a textured room), for profiling runs.
// Arguments: thread count (8), pairs (5); LUMETRA_TM_BENCH_SIZE=WxH sets another size.
#include "bench/tonemap/localContrastBench.h"

#include "core/processGlobals.h"
#include "core/programOptionsSettings.h"
#include "image/processingProject.h"
#include "platform/registrySettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    setRegistryFolder(scratch.path());
    std::unique_ptr<programOptionsSettings> store(new programOptionsSettings());
    settingsStore = store.get();
    store->scratchpad.pathCurrent = scratch.path();
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    store->performance.coreCount = threads;
    store->localContrastOptions.noiseStrength = 0.2;
    store->localContrastOptions.noiseSoftness = 0.2;
    int W = 6000, H = 4000;
    const QByteArray size = qgetenv("LUMETRA_TM_BENCH_SIZE");
    if (!size.isEmpty() && size.contains('x')) {
        W = std::max(64, size.split('x')[0].toInt());
        H = std::max(64, size.split('x')[1].toInt());
    }
    std::unique_ptr<processingProject> project(new processingProject(nullptr));
    processingProject *p = project.get();
    p->width = W;
    p->height = H;
    if (!p->makeProjectPyramids()) {
        std::fprintf(stderr, "no memory for a %d x %d project\n", W, H);
        return 1;
    }
    float *hdr = p->hdrImage.levels[0].fData;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            const uint32_t h = uint32_t(y * W + x) * 2654435761u;
            const bool window = x > W / 2 && x < 3 * W / 4 && y > H / 4 && y < H / 2;
            const double base = window ? 0.9 : 0.002 + 0.2 * double(x + y) / (W + H);
            const double texture = 0.8 + 0.4 * double(h >> 16) / 65535.0;
            for (int c = 0; c < 3; ++c)
                hdr[(y * W + x) * 3 + c] = float(base * texture * (c == 2 ? 0.85 : 1.0));
        }
    p->hdrImage.updateLevels();
    p->lcCorrection = 0.8;
    benchLocalContrastPreparation(p, pairs);
    return 0;
}
