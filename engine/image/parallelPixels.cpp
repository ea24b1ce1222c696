#include "engine/image/parallelPixels.h"

#include "engine/core/poolHandOver.h"
#include "engine/core/workerThreads.h"

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <immintrin.h>
#include <memory>

namespace
{
std::atomic<int> fixedThreadCount{0};
}

int pixelThreadCount()
{
    const int fixed = fixedThreadCount.load(std::memory_order_relaxed);
    return fixed > 0 ? fixed : workerThreadCount();
}

void setPixelThreadCount(int threads)
{
    fixedThreadCount = std::clamp(threads, 0, 64);
}

namespace
{

// One call of runBandsOnPool: the caller and its helpers take bands from next until none is left.
// A helper that starts after the last band was handed out only reads next, so the record is
// shared with the helpers and outlives the call when one of them starts late.
struct bandRun_t {
    std::atomic<int> next{1}; ///< band 0 is the caller's own
    std::atomic<int> done{0};
    int count = 0;
    const std::function<void(int)> *band = nullptr; ///< valid while a band is left (the caller waits for all)
    QMutex mutex;
    QWaitCondition finished;
};

void runBand(bandRun_t &run, int k)
{
    (*run.band)(k);
    if (run.done.fetch_add(1) + 1 == run.count) {
        QMutexLocker locker(&run.mutex);
        run.finished.wakeAll();
    }
}

void takeBands(bandRun_t &run)
{
    for (int k = run.next.fetch_add(1); k < run.count; k = run.next.fetch_add(1))
        runBand(run, k);
}

} // namespace

void runBandsOnPool(int count, const std::function<void(int)> &band)
{
    if (count <= 0)
        return;
    // The calling thread may be a worker thread that began in that state.
    clearUpperVectorState();
    if (count == 1) {
        band(0);
        return;
    }
    auto run = std::make_shared<bandRun_t>();
    run->count = count;
    run->band = &band;
    const int helpers = std::min(count, workerThreadCount()) - 1;
    // The caller wakes one helper and starts on the bands at once; that helper wakes the others
    // (a wake-up costs several microseconds on a virtual machine, tens on a busy one), and none
    // is woken once every band has been handed out.
    if (helpers > 0) {
        // Built before the mark: the task is too large for the function's own buffer, so handing
        // it to the pool moves only a pointer, and the captures the helper reads were written
        // before the mark (see engine/core/poolHandOver.h).
        std::function<void()> first = [run, helpers] {
            takePoolStart();
            clearUpperVectorState();
            for (int h = 1; h < helpers && run->next.load() < run->count; ++h) {
                markPoolStart();
                QThreadPool::globalInstance()->start([run] {
                    takePoolStart();
                    clearUpperVectorState();
                    takeBands(*run);
                });
            }
            takeBands(*run);
        };
        markPoolStart();
        QThreadPool::globalInstance()->start(std::move(first));
    }
    runBand(*run, 0);
    takeBands(*run);
    // The last bands end within a band's time: waiting awake for a while spares the wake-up of a
    // sleeping caller, which a busy machine can delay by hundreds of microseconds.
    const auto awake = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    for (int spins = 0; run->done.load() < count; ++spins) {
        if (spins % 64 == 63 && std::chrono::steady_clock::now() > awake) {
            QMutexLocker locker(&run->mutex);
            while (run->done.load() < count)
                run->finished.wait(&run->mutex);
            break;
        }
        _mm_pause();
    }
}

void parallelBands(int64_t count, int bands, const std::function<void(int band, int64_t begin, int64_t end)> &body)
{
    if (count <= 0)
        return;
    bands = int(std::clamp<int64_t>(bands, 1, count));
    const int64_t size = count / bands;
    runBandsOnPool(bands, [&body, bands, size, count](int b) {
        const int64_t begin = b * size;
        body(b, begin, b == bands - 1 ? count : begin + size);
    });
}

void parallelWorkerChunks(int64_t count, int threads, int64_t chunkSize,
                          const std::function<void(int worker, int64_t begin, int64_t end)> &body)
{
    if (count <= 0)
        return;
    chunkSize = std::max<int64_t>(chunkSize, 1);
    const int64_t chunks = (count + chunkSize - 1) / chunkSize;
    std::atomic<int64_t> next{0};
    auto take = [&](int worker) {
        for (int64_t k = next++; k < chunks; k = next++)
            body(worker, k * chunkSize, std::min(count, (k + 1) * chunkSize));
    };
    runBandsOnPool(int(std::clamp<int64_t>(threads, 1, chunks)), take);
}
