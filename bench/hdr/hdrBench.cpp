// Full-size merge of a 3-shot bracket at camera size (17.9 MP, -2/0/+2 EV, made by
// ../shared/tools/make_synth_bracket.py from mate-backgrounds' Elephants_5640x3172.jpg), photos
// already decoded before every timer (ours into the project's temporary files, OpenCV's by
// imread), output in memory on both sides:
// - True HDR against OpenCV's MergeDebevec on the same JPEGs and exposure times (python3-opencv,
//   one python process kept running through the pairs);
// - Smart Merge against a plain pass that reads every input sample and writes every output
//   sample once.
// Ours and the reference alternate in pairs (at least 5; $LUMETRA_BENCH_PAIRS), warm against warm,
// each side's figure the median of its samples and the ratio the median of the per-pair ratios,
// with the bandwidth yardsticks timed in the same loop and the peak memory of one call.
//
// The bracket folder is $LUMETRA_HDR_BRACKET (default /tmp/lumetra_synth_bracket).
#include "bench/benchSettings.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "tests/fixtures/hdrTestHarness.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <malloc.h>
#include <time.h>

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

/// The project of the run with the bracket loaded (made once).
struct benchProject_t {
    benchSettings_t settings;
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
    b.settings.store().performance.coreCount = 8;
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
    b.project.reset(new processingProject());
    b.ok = loadBracket(b.project.get(), width, height, photos);
    std::fprintf(stderr, "bracket %d x %d, %d photos, exposure times", width, height, int(photos.size()));
    for (double t : b.seconds)
        std::fprintf(stderr, " %g", t);
    std::fprintf(stderr, "\n");
    return b;
}

/// The two bandwidth yardsticks of a merge on the project's photos (mapped from the temporary
/// files, as the merge reads them): a plain pass that reads every input sample and writes every
/// float output sample once into a reused buffer, and a copy of the input bytes.
struct yardsticks_t {
    processingProject *p = nullptr;
    int threads = 1;
    int64_t pixels = 0;
    std::vector<const uint16_t *> inputs;
    std::vector<uchar *> maps;
    std::vector<float> out;
    std::vector<uint16_t> copies;

    yardsticks_t(processingProject *project, int threadCount) : p(project), threads(threadCount)
    {
        pixels = int64_t(p->width) * p->height;
        for (imageInfo_t *photo : p->photos) {
            maps.push_back(photo->tempFiles[0]->map(0, pixels * 6));
            inputs.push_back(reinterpret_cast<const uint16_t *>(maps.back()));
        }
        out.resize(size_t(pixels) * 3);
        copies.resize(size_t(pixels) * 3 * inputs.size());
    }
    ~yardsticks_t()
    {
        for (size_t k = 0; k < maps.size(); ++k)
            p->photos[int(k)]->tempFiles[0]->unmap(maps[k]);
    }
    yardsticks_t(const yardsticks_t &) = delete;
    yardsticks_t &operator=(const yardsticks_t &) = delete;

    void plain()
    {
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
    }
    void copy()
    {
        setPixelThreadCount(threads);
        const int64_t samples = pixels * 3;
        parallelBlocks(samples, 0, [&](int64_t begin, int64_t end) {
            for (size_t k = 0; k < inputs.size(); ++k)
                std::memcpy(copies.data() + size_t(samples) * k + size_t(begin), inputs[k] + begin,
                            size_t(end - begin) * 2);
        });
        setPixelThreadCount(0);
    }
};

/// OpenCV's Debevec merge of the same JPEGs and exposure times in one python process kept running:
/// the images are decoded once, then each line on its input runs one merge and is answered with the
/// time of process() and the peak memory of that call. Its heap keeps freed memory as ours does
/// (the same allocator settings), so both sides are warm after their first call.
const char *openCvScript = R"(
import sys, time, ctypes, cv2, numpy as np
libc = ctypes.CDLL('libc.so.6')
libc.mallopt(-3, 1 << 30)  # M_MMAP_THRESHOLD
libc.mallopt(-1, -1)       # M_TRIM_THRESHOLD
cv2.setNumThreads(int(sys.argv[1]))
times = np.array([float(t) for t in sys.argv[2].split(',')], dtype=np.float32)
images = [cv2.imread(f) for f in sys.argv[3:]]
merge = cv2.createMergeDebevec()
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return float(line.split()[1]) / 1024.0
    return -1.0
print(cv2.getNumThreads(), flush=True)
for line in sys.stdin:
    with open('/proc/self/clear_refs', 'w') as reset:
        reset.write('5')
    before = status('VmRSS:')
    t0 = time.perf_counter()
    hdr = merge.process(images, times)
    t1 = time.perf_counter()
    peak = status('VmHWM:') - before
    del hdr
    print(t1 - t0, peak, flush=True)
)";

/// One answer line of the python process, split at white space; empty when it has ended.
QStringList readAnswer(QProcess &python)
{
    while (!python.canReadLine())
        if (!python.waitForReadyRead(600000))
            return QStringList();
    return QString::fromUtf8(python.readLine()).split(QRegExp("\\s+"), Qt::SkipEmptyParts);
}

/// True HDR against OpenCV's MergeDebevec, both with `threads` threads.
void trueHdrPairs(int threads, int pairs)
{
    benchProject_t &b = bench();
    if (!b.ok)
        return;
    processingProject *p = b.project.get();
    QString times;
    for (double t : b.seconds)
        times += (times.isEmpty() ? "" : ",") + QString::number(t, 'g', 17);
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start("/usr/bin/python3", QStringList{"-c", openCvScript, QString::number(threads), times} + b.files);
    const QStringList hello = readAnswer(python);
    if (hello.isEmpty()) {
        std::printf("True HDR vs OpenCV: python3-opencv failed, skipped\n");
        return;
    }
    const int theirThreads = hello[0].toInt();
    auto runOpenCv = [&](double *peak) {
        python.write("run\n");
        const QStringList answer = readAnswer(python);
        if (answer.size() < 2)
            return -1.0;
        if (peak)
            *peak = answer[1].toDouble();
        return answer[0].toDouble();
    };
    {
        // Weight tables and the response curve, once.
        generateHDRworker prepare(nullptr, p);
        prepare.settings.method = hdrMethodTrueHdr;
        prepare.setThreadCount(threads);
        prepare.setRandomSeed(1);
        prepare.generateHDR_prepare();
    }
    bool ok = true;
    auto merge = [&] {
        generateHDRworker w(nullptr, p);
        w.settings.method = hdrMethodTrueHdr;
        w.setThreadCount(threads);
        ok = w.generateHDR_core() && ok;
    };
    yardsticks_t yard(p, threads);
    const double ourPeak = peakOfOneCall(merge); // also the warm-up of each side
    double theirPeak = 0.0;
    ok = runOpenCv(&theirPeak) >= 0.0 && ok;
    const double plainPeak = peakOfOneCall([&] { yard.plain(); });
    yard.copy();
    std::vector<double> ours, theirs, plain, copy, ratio;
    for (int k = 0; k < pairs && ok; ++k) {
        ours.push_back(secondsOf(merge));
        theirs.push_back(runOpenCv(nullptr));
        ok = theirs.back() > 0.0 && ok;
        plain.push_back(secondsOf([&] { yard.plain(); }));
        copy.push_back(secondsOf([&] { yard.copy(); }));
        ratio.push_back(ours.back() / theirs.back());
    }
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (!ok) {
        std::printf("True HDR vs OpenCV: a merge failed, skipped\n");
        return;
    }
    std::printf("True HDR vs OpenCV MergeDebevec, %d x %d, %d photos, output in memory, warm, %d alternating pairs, "
                "medians; threads: ours %d, OpenCV %d\n",
                p->width, p->height, int(p->photos.size()), pairs, threads, theirThreads);
    std::printf("  True HDR %.0f ms (peak %.0f MB of one call), OpenCV %.0f ms (peak %.0f MB); plain pass %.0f ms "
                "(peak %.0f MB) = %.0f%% of ours; copy of the inputs %.0f ms\n",
                median(ours) * 1e3, ourPeak, median(theirs) * 1e3, theirPeak, median(plain) * 1e3, plainPeak,
                100.0 * median(plain) / median(ours), median(copy) * 1e3);
    const auto range = lowestHighest(ratio);
    std::printf("  ratio = ours / OpenCV = %.2f (lowest %.2f, highest %.2f)   aim: < 1 %s   load %.1f\n", median(ratio),
                range.first, range.second, median(ratio) < 1.0 ? "HOLDS" : "MISSED", loadAverage());
}

/// Processor seconds of the whole process spent by work: with the wall time, shows how much of a
/// figure is work and how much is waiting for a busy machine.
template <class Work> double processorSecondsOf(Work work)
{
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
}

/// Smart Merge against its plain pass. The time of one photo's mask (three are made before every
/// Smart Merge) is taken in the same loop.
void smartMergePairs(int threads, int pairs)
{
    benchProject_t &b = bench();
    if (!b.ok)
        return;
    processingProject *p = b.project.get();
    {
        generateHDRworker prepare(nullptr, p);
        prepare.settings.method = hdrMethodSmartMerge;
        prepare.setThreadCount(threads);
        prepare.generateHDR_prepare();
    }
    bool ok = true;
    auto merge = [&] {
        generateHDRworker w(nullptr, p);
        w.settings.method = hdrMethodSmartMerge;
        w.setThreadCount(threads);
        ok = w.generateHDR_core() && ok;
    };
    std::vector<uint16_t> mask(size_t(p->width) * size_t(p->height));
    auto oneMask = [&] {
        generateHDRworker w(nullptr, p);
        w.setThreadCount(threads);
        ok = w.makeSmartMergeMask(mask.data(), 0) && ok;
    };
    yardsticks_t yard(p, threads);
    const double peakMerge = peakOfOneCall(merge); // also the warm-up of each side
    const double peakPlain = peakOfOneCall([&] { yard.plain(); });
    yard.copy();
    oneMask();
    std::vector<double> ours, reference, yardstick, masks, ratio, plainOfCopy, oursCpu, referenceCpu;
    for (int k = 0; k < pairs && ok; ++k) {
        oursCpu.push_back(processorSecondsOf([&] { ours.push_back(secondsOf(merge)); }));
        referenceCpu.push_back(processorSecondsOf([&] { reference.push_back(secondsOf([&] { yard.plain(); })); }));
        yardstick.push_back(secondsOf([&] { yard.copy(); }));
        masks.push_back(secondsOf(oneMask));
        ratio.push_back(ours.back() / reference.back());
        plainOfCopy.push_back(reference.back() / yardstick.back());
    }
    if (!ok) {
        std::printf("Smart Merge: a merge failed, skipped\n");
        return;
    }
    std::printf("Smart Merge vs plain pass, %d x %d, %d photos, %d threads both sides, warm, output in memory, %d "
                "alternating pairs, medians\n",
                p->width, p->height, int(p->photos.size()), threads, pairs);
    std::printf("  Smart Merge %.0f ms (peak %.0f MB of one call; one photo's mask %.0f ms), plain pass %.0f ms (peak "
                "%.0f MB), copy of the inputs %.0f ms; plain pass = %.0f%% of copy\n",
                median(ours) * 1e3, peakMerge, median(masks) * 1e3, median(reference) * 1e3, peakPlain,
                median(yardstick) * 1e3, median(plainOfCopy) * 100.0);
    std::printf("  processor time (all threads): Smart Merge %.0f ms, plain pass %.0f ms\n", median(oursCpu) * 1e3,
                median(referenceCpu) * 1e3);
    const auto range = lowestHighest(ratio);
    std::printf("  ratio = ours / reference = %.2f (lowest %.2f, highest %.2f)   aim: <= 3.0 %s   load %.1f\n",
                median(ratio), range.first, range.second, median(ratio) <= 3.0 ? "HOLDS" : "MISSED", loadAverage());
}

/// One photo's mask on one thread, the fastest of several runs: the work of the mask alone, which
/// a busy machine can only slow down.
void maskOneThread(int runs)
{
    benchProject_t &b = bench();
    if (!b.ok)
        return;
    processingProject *p = b.project.get();
    std::vector<uint16_t> mask(size_t(p->width) * size_t(p->height)), scratch(mask.size());
    bool ok = true;
    std::vector<double> seconds;
    for (int k = 0; k < runs && ok; ++k)
        seconds.push_back(secondsOf([&] {
            generateHDRworker w(nullptr, p);
            w.setThreadCount(1);
            ok = w.makeSmartMergeMask(mask.data(), 0, scratch.data()) && ok;
        }));
    if (!ok) {
        std::printf("Smart Merge mask: failed, skipped\n");
        return;
    }
    std::printf("Smart Merge mask of one photo on one thread, %d x %d: fastest of %d runs %.0f ms, median %.0f ms   "
                "load %.1f\n",
                p->width, p->height, runs, *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                median(seconds) * 1e3, loadAverage());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Warm memory on both sides: freed blocks stay in the heap for the next call.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    if (!bench().ok)
        return 1;
    // $LUMETRA_BENCH_HDR names one part ("truehdr", "smart", or "mask": one mask on one thread);
    // the first two run without it.
    const QByteArray only = qgetenv("LUMETRA_BENCH_HDR");
    // $LUMETRA_BENCH_THREADS sets the thread count of both sides (8 without it): one thread shows
    // the work itself on a busy machine.
    const int threads = std::max(1, qEnvironmentVariableIsSet("LUMETRA_BENCH_THREADS")
                                        ? qEnvironmentVariableIntValue("LUMETRA_BENCH_THREADS")
                                        : 8);
    if (only.isEmpty() || only == "truehdr")
        trueHdrPairs(threads, pairs);
    if (only.isEmpty() || only == "smart")
        smartMergePairs(threads, pairs);
    if (only == "mask")
        maskOneThread(pairs);
    return 0;
}
