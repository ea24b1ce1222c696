// Loading a 3-shot JPEG bracket as an add of photos does it (probe, decode on one loader thread per
// photo, orientation, preview, temporary file) beside libjpeg-turbo's djpeg decoding the same
// files in the same run. Whole process against whole process: this program started with --once
// (start-up with the settings the first run wrote, a new project, the add, exit) against three
// djpeg processes started together. Both sides write their output to files in one scratch folder
// on the same file system (our 16-bit temporary files, djpeg's 8-bit PPMs), both start cold as
// processes, and both read inputs that the warm-up runs left in the page cache. Our loaders get the
// buffers the main window lends them (the project's result image, the HDR image's memory, then
// fresh zero-filled memory). Pairs alternate; the median of the per-pair ratios is printed with the
// lowest and highest, and the median in-process time of our add beside a memory-copy yardstick of
// the bytes the add writes, copied on as many threads as the add has loaders, into memory touched
// before (the least time in which those bytes can be written).
// With --phases, only our process runs (15 times) and the medians of its phases are printed: the
// child takes CLOCK_MONOTONIC stamps (entering main, after QCoreApplication, the settings, the probe,
// the loaders' start, their decode, the project's destruction) and sends them on stderr; the parent
// adds its own stamps before the start and after the end of the process. The normal run prints the
// same medians for the processes of its pairs.
// The bracket: the first three JPEGs (by name) of $LUMETRA_LOAD_BRACKET, else of
// /tmp/lumetra_synth_bracket (made by ../shared/tools/make_synth_bracket.py from mate-backgrounds'
// Elephants_5640x3172.jpg).
#include "bench/benchSettings.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/image/imageInfo.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{

/// The folder of the parent run's registry and scratch pad, for the timed runs it starts.
constexpr char runFolderVariable[] = "LUMETRA_LOAD_BENCH_FOLDER";

/// Nanoseconds on CLOCK_MONOTONIC, which parent and child share.
int64_t monotonicNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// The stamps of one timed process, in order: parent before the start, main, QCoreApplication,
/// settings, probe, start, decode, destroy, parent after the end.
enum stamp_t {
    stampSpawn,
    stampMain,
    stampApp,
    stampSettings,
    stampProbe,
    stampStart,
    stampDecode,
    stampDestroy,
    stampEnd,
    stampCount
};
const char *const phaseNames[stampCount - 1] = {"until main", "QCoreApplication", "settings", "probe",
                                                "start",      "decode",           "destroy",  "exit"};
int64_t childStamps[stampCount];
long childFaults[stampCount];

void takeStamp(stamp_t which)
{
    childStamps[which] = monotonicNs();
    rusage usage;
    childFaults[which] = getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

QStringList bracketFiles()
{
    const QByteArray env = qgetenv("LUMETRA_LOAD_BRACKET");
    QDir folder(env.isEmpty() ? QString("/tmp/lumetra_synth_bracket") : QString::fromLocal8Bit(env));
    QStringList files = folder.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = folder.filePath(f);
    return files.mid(0, 3);
}

/// One add of the files into a new project, with the loader buffers the main window lends: the
/// project's 16-bit result image, the float HDR image's memory, then fresh zero-filled buffers that
/// nothing touches before the decode. False when a photo did not load. With digests, each photo's
/// loaded size, turn, slot-0 file, preview, histograms and weight table are hashed into it.
bool addPhotos(const QStringList &files, int64_t *bytesWritten, QStringList *digests = nullptr)
{
    std::unique_ptr<processingProject> project(new processingProject());
    bool allowanceShown = false, extensionShown = false;
    std::vector<imageInfo_t *> accepted;
    for (int i = 0; i < files.size(); ++i) {
        auto *photo = new imageInfo_t;
        photo->path = files[i];
        photo->autoRotate = true;
        int count = 1;
        const int r =
            project->loadPhotoPrepare(photo, i, files.size(), false, &allowanceShown, &extensionShown, &count, 0);
        if (r != 0 && r != 3) {
            delete photo;
            for (imageInfo_t *p : accepted)
                delete p;
            return false;
        }
        accepted.push_back(photo);
    }
    takeStamp(stampProbe);
    const int w = project->probedWidth, h = project->probedHeight;
    std::vector<std::unique_ptr<loadPhotoWorker>> workers;
    std::vector<std::unique_ptr<pyramidOwner_t>> fresh;
    std::vector<int> status(accepted.size(), -1);
    for (size_t i = 0; i < accepted.size(); ++i) {
        auto worker = std::make_unique<loadPhotoWorker>();
        worker->photo = accepted[i];
        if (i >= 2)
            fresh.emplace_back(new pyramidOwner_t);
        pyramid &buffer = i >= 2 ? fresh.back()->p : worker->image;
        if (!lendLoaderBuffer(project.get(), int(i), w, h, buffer))
            return false;
        worker->image = buffer;
        worker->project = project.get();
        worker->width = w;
        worker->height = h;
        worker->previewDivisor = project->previewDivisor;
        readyHdrInputPreparation(*worker);
        workers.push_back(std::move(worker));
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers.size(); ++i)
        threads.emplace_back([&, i] { status[i] = workers[i]->loadPhoto(); });
    takeStamp(stampStart);
    for (std::thread &t : threads)
        t.join();
    takeStamp(stampDecode);
    bool ok = true;
    for (size_t i = 0; i < accepted.size(); ++i) {
        project->photos.add(accepted[i]);
        ok = ok && status[i] == 0;
        if (!digests)
            continue;
        const imageInfo_t *photo = accepted[i];
        const loadPhotoWorker &worker = *workers[i];
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (status[i] == 0 && photo->tempFiles[0]) {
            photo->tempFiles[0]->seek(0);
            hash.addData(photo->tempFiles[0]->readAll());
            const int d = std::max(1, int(worker.previewDivisor));
            const size_t previewPixels =
                size_t((worker.loadedHeight - 1) / d + 1) * size_t((worker.loadedWidth - 1) / d + 1);
            hash.addData(reinterpret_cast<const char *>(photo->preview.get()), int(previewPixels * 6));
            for (const mallocBlock_t<double> &histogram : photo->histograms)
                hash.addData(reinterpret_cast<const char *>(histogram.get()), 32768);
            hash.addData(reinterpret_cast<const char *>(photo->weightTable.get()), 65536 * int(sizeof(double)));
        }
        digests->append(QString("%1 status %2 size %3x%4 turn %5 %6")
                            .arg(QFileInfo(photo->path).fileName())
                            .arg(status[i])
                            .arg(worker.loadedWidth)
                            .arg(worker.loadedHeight)
                            .arg(worker.orientationCode)
                            .arg(QString::fromLatin1(hash.result().toHex())));
    }
    *bytesWritten = int64_t(w) * h * 6 * int64_t(accepted.size());
    workers.clear();
    fresh.clear();
    project.reset();
    takeStamp(stampDestroy);
    return ok;
}

/// Seconds for the processes to run side by side; negative when one failed. With phases, the
/// durations of the first process's phases in seconds (empty when it sent no stamps).
double runTogether(const QString &program, const std::vector<QStringList> &argumentLists,
                   std::vector<double> *phases = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const int64_t spawned = monotonicNs();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &arguments : argumentLists) {
        processes.emplace_back(new QProcess);
        processes.back()->start(program, arguments);
    }
    bool ok = true;
    for (auto &p : processes)
        ok = p->waitForFinished(600000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
    const int64_t ended = monotonicNs();
    const double seconds = timer.nsecsElapsed() * 1e-9;
    if (phases && ok) {
        phases->clear();
        int64_t stamps[stampCount] = {spawned};
        const QList<QByteArray> fields = processes[0]->readAllStandardError().trimmed().split(' ');
        const int n = stampEnd - stampMain;
        if (fields.size() == 1 + 2 * n && fields[0] == "stamps:") {
            for (int i = 1; i <= n; ++i)
                stamps[i] = fields[i].toLongLong();
            stamps[stampEnd] = ended;
            for (int i = 1; i < stampCount; ++i)
                phases->push_back((stamps[i] - stamps[i - 1]) * 1e-9);
            // Then the page faults of the phases from QCoreApplication to the destruction.
            for (int i = 2; i <= n; ++i)
                phases->push_back(double(fields[n + i].toLongLong() - fields[n + i - 1].toLongLong()));
        }
    }
    return ok ? seconds : -1.0;
}

/// One line of the phases' medians in milliseconds, and one of the page faults of the phases the
/// child counts itself.
void printPhases(const std::vector<std::vector<double>> &runs)
{
    if (runs.empty())
        return;
    const int timed = stampCount - 1;
    auto medianOf = [&runs](int column) {
        std::vector<double> samples;
        for (const std::vector<double> &run : runs)
            samples.push_back(run[size_t(column)]);
        return median(samples);
    };
    std::printf("phases of our process, median of %d runs (ms):", int(runs.size()));
    for (int phase = 0; phase < timed; ++phase)
        std::printf("%s %s %.1f", phase ? "," : "", phaseNames[phase], medianOf(phase) * 1e3);
    std::vector<double> totals;
    for (const std::vector<double> &run : runs) {
        double total = 0;
        for (int phase = 0; phase < timed; ++phase)
            total += run[size_t(phase)];
        totals.push_back(total);
    }
    std::printf("; whole %.1f\n", median(totals) * 1e3);
    std::printf("page faults of those phases (median):");
    for (int phase = 1; phase < timed - 1; ++phase)
        std::printf("%s %s %.0f", phase > 1 ? "," : "", phaseNames[phase], medianOf(timed + phase - 1));
    std::printf("\n");
}

/// Copies `bytes` bytes from `from` to `to` on `threads` threads, a contiguous share each: the
/// yardstick runs on as many threads as the add's loaders, so that on a busy machine it gets the
/// same share of the processors as the work it bounds (one thread got a third of it, and at a low
/// priority among other developers' builds a 322 MB copy took seconds).
void copyOnThreads(const char *from, char *to, size_t bytes, int threads)
{
    std::vector<std::thread> copies;
    for (int k = 0; k < threads; ++k) {
        const size_t first = bytes / size_t(threads) * size_t(k);
        const size_t end = k == threads - 1 ? bytes : bytes / size_t(threads) * size_t(k + 1);
        copies.emplace_back([=] { std::memcpy(to + first, from + first, end - first); });
    }
    for (std::thread &t : copies)
        t.join();
}

} // namespace

int main(int argc, char **argv)
{
    takeStamp(stampMain);
    QCoreApplication app(argc, argv);
    takeStamp(stampApp);
    // A timed run gets the files on its command line, as djpeg does, instead of listing the folder.
    const int onceAt = app.arguments().indexOf("--once");
    const QStringList files =
        onceAt > 0 && app.arguments().size() > onceAt + 1 ? app.arguments().mid(onceAt + 1) : bracketFiles();
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    int64_t bytes = 0;
    // A timed run starts as the program usually does: with the settings a first start (the
    // parent's) has already written, in the parent's registry and scratch folder.
    const QString parentFolder = QString::fromLocal8Bit(qgetenv(runFolderVariable));
    if (app.arguments().contains("--once") && !parentFolder.isEmpty()) {
        // The parent made this registry with the debug log off; the toolkit's debug lines would
        // reach the standard error that carries the stamps.
        qInstallMessageHandler(benchMessageHandler);
        setRegistryFolder(parentFolder);
        programOptionsSettings store;
        settingsStore = &store;
        store.scratchpad.pathCurrent = parentFolder;
        store.colorManagement.enabled = false;
        takeStamp(stampSettings);
        const bool added = addPhotos(files, &bytes);
        settingsStore = nullptr;
        std::fprintf(stderr, "stamps:");
        for (int i = stampMain; i < stampEnd; ++i)
            std::fprintf(stderr, " %lld", static_cast<long long>(childStamps[i]));
        for (int i = stampMain; i < stampEnd; ++i)
            std::fprintf(stderr, " %ld", childFaults[i]);
        std::fprintf(stderr, "\n");
        return added ? 0 : 1;
    }
    benchSettings_t runSettings(QDir::tempPath() + "/lumetra-load-bench-XXXXXX");
    QTemporaryDir &scratch = runSettings.scratch;
    programOptionsSettings &store = runSettings.store();
    store.colorManagement.enabled = false;
    if (app.arguments().contains("--once"))
        return addPhotos(files, &bytes) ? 0 : 1;
    qputenv(runFolderVariable, QFile::encodeName(scratch.path()));
    // --digest FILE...: each file loaded alone, one line of hashes per file, to compare the loader's
    // output before and after a change.
    if (app.arguments().value(1) == "--digest") {
        for (const QString &file : app.arguments().mid(2)) {
            QStringList digests;
            addPhotos({file}, &bytes, &digests);
            std::printf("%s\n", qPrintable(digests.value(0, QFileInfo(file).fileName() + " not probed")));
        }
        settingsStore = nullptr;
        return 0;
    }

    if (files.size() < 3) {
        std::fprintf(stderr,
                     "no bracket: make it with /usr/bin/python3 ../shared/tools/make_synth_bracket.py "
                     "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg /tmp/lumetra_synth_bracket\n");
        return 1;
    }
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    if (djpeg.isEmpty()) {
        std::fprintf(stderr, "djpeg not found (Debian package libjpeg-turbo-progs)\n");
        return 1;
    }
    std::vector<QStringList> djpegRuns;
    for (int i = 0; i < 3; ++i)
        djpegRuns.push_back({"-outfile", scratch.path() + QString("/djpeg_%1.ppm").arg(i), files[i]});
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList selfArguments = QStringList{"--once"} + files;

    // One warm-up of each side.
    runTogether(self, {selfArguments});
    runTogether(djpeg, djpegRuns);
    std::vector<std::vector<double>> phaseRuns;
    std::vector<double> phases;
    if (app.arguments().contains("--phases")) {
        for (int run = 0; run < 15; ++run) {
            if (runTogether(self, {selfArguments}, &phases) < 0) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            if (!phases.empty())
                phaseRuns.push_back(phases);
        }
        std::printf("bracket: %d JPEGs, %s ...\n", int(files.size()), qPrintable(files[0]));
        printPhases(phaseRuns);
        std::printf("load average (1 min): %.2f\n", loadAverage());
        settingsStore = nullptr;
        return 0;
    }
    std::vector<double> ratios, ours, theirs, inProcess, copies;
    std::vector<char> from, to;
    for (int pair = 0; pair < 7; ++pair) {
        const double a = runTogether(self, {selfArguments}, &phases);
        if (!phases.empty())
            phaseRuns.push_back(phases);
        const double b = runTogether(djpeg, djpegRuns);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
        QElapsedTimer t;
        t.start();
        if (!addPhotos(files, &bytes))
            return 1;
        inProcess.push_back(t.nsecsElapsed() * 1e-9);
        if (from.size() != size_t(bytes)) {
            // Bytes that differ from page to page, like a picture's.
            from.resize(size_t(bytes));
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = char(uint32_t(i) * 2654435761u >> 24);
            to.resize(size_t(bytes));
        }
        // An untimed copy first: every page of both buffers is in place when the timed one runs.
        copyOnThreads(from.data(), to.data(), size_t(bytes), int(files.size()));
        t.restart();
        copyOnThreads(from.data(), to.data(), size_t(bytes), int(files.size()));
        copies.push_back(t.nsecsElapsed() * 1e-9);
    }
    const double mid = median(inProcess);
    std::printf("bracket: %d JPEGs, %s ...\n", int(files.size()), qPrintable(files[0]));
    std::printf("threads: ours one loader per photo (3) at once; djpeg single-threaded, 3 processes at once\n");
    std::printf("output: both write files into %s (ours 16-bit temporary files, djpeg PPMs); both cold processes, "
                "inputs in the page cache\n",
                qPrintable(scratch.path()));
    std::printf("whole process, median of 7 alternating pairs: ours %.3f s, djpeg %.3f s\n", median(ours),
                median(theirs));
    std::printf("ratio = ours / reference = %.2f (lowest %.2f, highest %.2f); aim <= 1.5\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("in process (median): our add %.3f s; memory copy of the %.0f MB it writes, on %d threads as its "
                "loaders, into touched memory %.3f s (%.0f %%)\n",
                mid, bytes / 1e6, int(files.size()), median(copies), 100.0 * median(copies) / mid);
    printPhases(phaseRuns);
    std::printf("load average (1 min): %.2f\n", loadAverage());
    settingsStore = nullptr;
    return 0;
}
