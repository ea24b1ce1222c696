// Full-size merge of a 3-shot bracket at camera size (17.9 MP, -2/0/+2 EV, made by
// ../shared/tools/make_synth_bracket.py from mate-backgrounds' Elephants_5640x3172.jpg), photos
// already decoded into the project's temporary files: True HDR and Smart Merge beside
// OpenCV's MergeDebevec on the same JPEGs and exposure times (python3-opencv, run in the same
// process run), and a plain pass that reads every input sample and writes every output sample
// once. Each benchmark reports the process's peak resident memory so far ("peak_MB"); OpenCV's
// reports its own python process's.
//
// The bracket folder is $LUMETRA_HDR_BRACKET (default /tmp/lumetra_synth_bracket).
#include "core/processGlobals.h"
#include "core/programOptionsSettings.h"
#include "hdr/generateHDRworker.h"
#include "hdr/mergeCore.h"
#include "image/parallelPixels.h"
#include "image/processingProject.h"
#include "platform/registrySettings.h"
#include "tests/fixtures/hdrTestHarness.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

QString bracketFolder()
{
    const QByteArray env = qgetenv("LUMETRA_HDR_BRACKET");
    return env.isEmpty() ? QString("/tmp/lumetra_synth_bracket") : QString::fromLocal8Bit(env);
}

QStringList bracketFiles()
{
    QDir folder(bracketFolder());
    QStringList files = folder.entryList({"bracket_*.jpg"}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = folder.filePath(f);
    return files;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

/// The project of the run with the bracket loaded (made once).
struct benchProject_t {
    QTemporaryDir scratch;
    std::unique_ptr<programOptionsSettings> store;
    std::unique_ptr<processingProject> project;
    QStringList files;
    std::vector<double> seconds;
    bool ok = false;
};

benchProject_t &bench()
{
    static benchProject_t b;
    static bool made = false;
    if (made)
        return b;
    made = true;
    setRegistryFolder(b.scratch.path());
    b.store.reset(new programOptionsSettings());
    settingsStore = b.store.get();
    b.store->scratchpad.pathCurrent = b.scratch.path();
    b.store->performance.coreCount = 8;
    b.files = bracketFiles();
    if (b.files.size() < 3) {
        std::fprintf(stderr,
                     "no bracket in %s: make it with python3 ../shared/tools/make_synth_bracket.py "
                     "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg %s\n",
                     qPrintable(bracketFolder()), qPrintable(bracketFolder()));
        return b;
    }
    std::vector<harnessPhoto_t> photos(size_t(b.files.size()));
    int width = 0, height = 0;
    for (int k = 0; k < b.files.size(); ++k) {
        const double t = exifExposureTime(b.files[k]);
        if (t <= 0.0 || !decodePhoto(b.files[k], &photos[size_t(k)].rgb, &width, &height))
            return b;
        b.seconds.push_back(t);
        photos[size_t(k)].ev = std::log2(t);
    }
    b.project.reset(new processingProject(nullptr));
    b.ok = loadBracket(b.project.get(), width, height, photos);
    std::fprintf(stderr, "bracket %d x %d, %d photos, exposure times", width, height, int(photos.size()));
    for (double t : b.seconds)
        std::fprintf(stderr, " %g", t);
    std::fprintf(stderr, "\n");
    return b;
}

void runMerge(benchmark::State &state, int method)
{
    benchProject_t &b = bench();
    if (!b.ok) {
        state.SkipWithError("no bracket");
        return;
    }
    const int threads = int(state.range(0));
    {
        // Weight tables and (True HDR) the response curve, once per method.
        generateHDRworker prepare(nullptr, b.project.get());
        prepare.method = method;
        prepare.setThreadCount(threads);
        prepare.setRandomSeed(1);
        prepare.generateHDR_prepare();
    }
    for (auto _ : state) {
        generateHDRworker w(nullptr, b.project.get());
        w.method = method;
        w.setThreadCount(threads);
        if (!w.generateHDR_core())
            state.SkipWithError("merge failed");
    }
    state.counters["Mpixel"] = double(b.project->width) * b.project->height / 1e6;
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_TrueHdr(benchmark::State &state)
{
    runMerge(state, hdrMethodTrueHdr);
}

void BM_SmartMerge(benchmark::State &state)
{
    runMerge(state, hdrMethodSmartMerge);
}

// One photo's Smart Merge mask (luminance, then the two bilateral passes): three of them are
// made before every Smart Merge.
void BM_SmartMergeMask(benchmark::State &state)
{
    benchProject_t &b = bench();
    if (!b.ok) {
        state.SkipWithError("no bracket");
        return;
    }
    std::vector<uint16_t> mask(size_t(b.project->width) * size_t(b.project->height));
    for (auto _ : state) {
        generateHDRworker w(nullptr, b.project.get());
        w.setThreadCount(int(state.range(0)));
        if (!w.makeSmartMergeMask(mask.data(), 0))
            state.SkipWithError("mask failed");
    }
}

// Reads every 16-bit input sample (mapped from the temporary files, as the merge reads them)
// and writes every float output sample once, into a fresh buffer as the merge does.
void BM_PlainPass(benchmark::State &state)
{
    benchProject_t &b = bench();
    if (!b.ok) {
        state.SkipWithError("no bracket");
        return;
    }
    processingProject *p = b.project.get();
    setPixelThreadCount(int(state.range(0)));
    const int64_t pixels = int64_t(p->width) * p->height;
    std::vector<const uint16_t *> inputs;
    std::vector<uchar *> maps;
    for (imageInfo_t *photo : p->photos) {
        maps.push_back(photo->tempFiles[0]->map(0, pixels * 6));
        inputs.push_back(reinterpret_cast<const uint16_t *>(maps.back()));
    }
    for (auto _ : state) {
        float *out = static_cast<float *>(std::malloc(size_t(pixels) * 12));
        parallelBlocks(pixels * 3, 0, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                uint32_t sum = 0;
                for (const uint16_t *in : inputs)
                    sum += in[i];
                out[i] = float(sum);
            }
        });
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    for (size_t k = 0; k < maps.size(); ++k)
        p->photos[int(k)]->tempFiles[0]->unmap(maps[k]);
    setPixelThreadCount(0);
    state.counters["peak_MB"] = peakMegabytes();
}

// OpenCV's Debevec merge of the same JPEGs and exposure times in a python process; the time of
// process() alone, best of the runs, as manual time; its process's peak memory.
void BM_OpenCvMergeDebevec(benchmark::State &state)
{
    benchProject_t &b = bench();
    if (!b.ok) {
        state.SkipWithError("no bracket");
        return;
    }
    QString times;
    for (double t : b.seconds)
        times += QString::number(t, 'g', 17) + ",";
    const QString script =
        QString("import cv2, numpy as np, time, resource, sys\n"
                "cv2.setNumThreads(%1)\n"
                "files = sys.argv[1:]\n"
                "images = [cv2.imread(f) for f in files]\n"
                "times = np.array([%2], dtype=np.float32)\n"
                "merge = cv2.createMergeDebevec()\n"
                "t0 = time.perf_counter(); hdr = merge.process(images, times); t1 = time.perf_counter()\n"
                "print(t1 - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)\n")
            .arg(state.range(0))
            .arg(times);
    double peak = 0.0;
    for (auto _ : state) {
        QProcess python;
        python.start("/usr/bin/python3", QStringList{"-c", script} + b.files);
        python.waitForFinished(-1);
        const QStringList fields = QString::fromUtf8(python.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
        if (fields.size() < 2) {
            state.SkipWithError("python3-opencv failed");
            return;
        }
        state.SetIterationTime(fields[0].toDouble());
        peak = fields[1].toDouble();
    }
    state.counters["peak_MB"] = peak;
}

/// Resident memory now and the peak since the last reset, in MB (Linux: /proc/self/status).
double statusMegabytes(const char *key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1.0;
}

/// Peak memory of one call: the kernel's peak is reset first, the growth over the resident size
/// before the call is reported.
template <class Work> double peakOfOneCall(Work work)
{
    QFile reset("/proc/self/clear_refs");
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const double before = statusMegabytes("VmRSS:");
    work();
    return statusMegabytes("VmHWM:") - before;
}

template <class Work> double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Smart Merge against its plain pass, in alternating pairs, warm against warm: freed blocks stay
/// in the heap (no return to the system), so the merge's buffers and the pass's reused output are
/// both touched before the timed calls. A copy of the input bytes is the bandwidth yardstick in the
/// same loop. The statistic on every side is the median of the pairs.
void smartMergePairs(int threads, int pairs)
{
    benchProject_t &b = bench();
    if (!b.ok)
        return;
    processingProject *p = b.project.get();
    const int64_t pixels = int64_t(p->width) * p->height;
    {
        generateHDRworker prepare(nullptr, p);
        prepare.method = hdrMethodSmartMerge;
        prepare.setThreadCount(threads);
        prepare.generateHDR_prepare();
    }
    std::vector<const uint16_t *> inputs;
    std::vector<uchar *> maps;
    for (imageInfo_t *photo : p->photos) {
        maps.push_back(photo->tempFiles[0]->map(0, pixels * 6));
        inputs.push_back(reinterpret_cast<const uint16_t *>(maps.back()));
    }
    std::vector<float> out(size_t(pixels) * 3);
    std::vector<uint16_t> copies(size_t(pixels) * 3 * inputs.size());
    auto merge = [&] {
        generateHDRworker w(nullptr, p);
        w.method = hdrMethodSmartMerge;
        w.setThreadCount(threads);
        if (!w.generateHDR_core())
            std::fprintf(stderr, "merge failed\n");
    };
    auto plain = [&] {
        setPixelThreadCount(threads);
        parallelBlocks(pixels * 3, 0, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                uint32_t sum = 0;
                for (const uint16_t *in : inputs)
                    sum += in[i];
                out[size_t(i)] = float(sum);
            }
        });
        setPixelThreadCount(0);
    };
    auto copy = [&] {
        setPixelThreadCount(threads);
        const int64_t samples = pixels * 3;
        parallelBlocks(samples, 0, [&](int64_t begin, int64_t end) {
            for (size_t k = 0; k < inputs.size(); ++k)
                std::memcpy(copies.data() + size_t(samples) * k + size_t(begin), inputs[k] + begin,
                            size_t(end - begin) * 2);
        });
        setPixelThreadCount(0);
    };
    const double peakMerge = peakOfOneCall(merge); // also the warm-up of each side
    const double peakPlain = peakOfOneCall(plain);
    copy();
    std::vector<double> ours, reference, yardstick, ratio, plainOfCopy;
    for (int k = 0; k < pairs; ++k) {
        ours.push_back(secondsOf(merge));
        reference.push_back(secondsOf(plain));
        yardstick.push_back(secondsOf(copy));
        ratio.push_back(ours.back() / reference.back());
        plainOfCopy.push_back(reference.back() / yardstick.back());
    }
    for (size_t k = 0; k < maps.size(); ++k)
        p->photos[int(k)]->tempFiles[0]->unmap(maps[k]);
    std::printf("Smart Merge vs plain pass, %d x %d, %d photos, %d threads both sides, warm, output in "
                "memory, %d alternating pairs, medians\n",
                p->width, p->height, int(inputs.size()), threads, pairs);
    std::printf("  Smart Merge %.0f ms (peak %.0f MB of one call), plain pass %.0f ms (peak %.0f MB), copy of the "
                "inputs %.0f ms; plain pass = %.0f%% of copy\n",
                median(ours) * 1e3, peakMerge, median(reference) * 1e3, peakPlain, median(yardstick) * 1e3,
                median(plainOfCopy) * 100.0);
    const auto range = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("  ratio = ours / reference = %.2f (lowest %.2f, highest %.2f)   aim: <= 3.0 %s   load %.1f\n",
                median(ratio), *range.first, *range.second, median(ratio) <= 3.0 ? "HOLDS" : "MISSED", loadAverage());
}

} // namespace

BENCHMARK(BM_PlainPass)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TrueHdr)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmartMerge)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmartMergeMask)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenCvMergeDebevec)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Warm memory on both sides: freed blocks stay in the heap for the next call.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    const QByteArray pairs = qgetenv("LUMETRA_BENCH_PAIRS");
    if (!pairs.isEmpty() && pairs != "0") {
        smartMergePairs(8, std::max(5, pairs.toInt()));
        if (qEnvironmentVariableIsSet("LUMETRA_PAIRS_ONLY"))
            return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
