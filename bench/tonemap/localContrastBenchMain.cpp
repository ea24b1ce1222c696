// The local-contrast preparation alone, on the synthetic 24-megapixel HDR image of the tone-mapping
// benchmark (6000 x 4000 float RGB, a lit window in a textured room), for profiling runs.
// Arguments: thread count (8), pairs (5); LUMETRA_TM_BENCH_SIZE=WxH sets another size.
#include "bench/benchSettings.h"
#include "bench/tonemap/localContrastBench.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchSettings_t runSettings;
    programOptionsSettings *store = &runSettings.store();
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    store->performance.coreCount = threads;
    int W = 6000, H = 4000;
    const QByteArray size = qgetenv("LUMETRA_TM_BENCH_SIZE");
    if (!size.isEmpty() && size.contains('x')) {
        W = std::max(64, size.split('x')[0].toInt());
        H = std::max(64, size.split('x')[1].toInt());
    }
    std::unique_ptr<processingProject> project = makeSyntheticRoom(W, H);
    if (!project) {
        std::fprintf(stderr, "no memory for a %d x %d project\n", W, H);
        return 1;
    }
    processingProject *p = project.get();
    p->tm.lcCorrection = 0.8;
    benchLocalContrastPreparation(p, pairs);
    return 0;
}
