// Metadata of 50 real JPEGs through the resident ExifTool against one ExifTool process per file,
// the way the program would work without the stay-open protocol. Both read the same tags.
#include "input/exiftoolDaemon.h"
#include "input/exiftoolMetadataQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

constexpr int photoCount = 50;
QStringList photos;
exiftoolDaemon *daemon = nullptr;
double residentSeconds = 0, perFileSeconds = 0;

QString samplesDir()
{
    QByteArray env = qgetenv("LUMETRA_SAMPLES");
    return env.isEmpty() ? QDir::cleanPath(QStringLiteral(LUMETRA_SOURCE_DIR) + "/../shared/samples")
                         : QString::fromLocal8Bit(env);
}

// The sample JPEGs, repeated until there are 50.
QStringList samplePhotos()
{
    QStringList found;
    QDirIterator it(samplesDir(), {"*.jpg", "*.JPG"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    QStringList list;
    for (int i = 0; !found.isEmpty() && list.size() < photoCount; ++i)
        list << found[i % found.size()];
    return list;
}

void residentProcess(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &photo : photos) {
            photoMetadata_t md;
            if (!getExifWithExiftool(daemon, photo, 0, md, true))
                state.SkipWithError("query failed");
            benchmark::DoNotOptimize(md.exposure);
        }
        total += timer.nsecsElapsed() / 1e9;
    }
    residentSeconds = total / double(state.iterations()); // the mean, first (cold) run included
    state.counters["photos"] = photos.size();
}

void processPerFile(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable("exiftool");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &photo : photos) {
            QProcess p;
            p.start(program, exiftoolMetadataArguments(photo, true));
            if (!p.waitForFinished(30000))
                state.SkipWithError("exiftool did not finish");
            photoMetadata_t md;
            parseExiftoolMetadataReply(QString::fromUtf8(p.readAllStandardOutput()).split('\n'), md);
            benchmark::DoNotOptimize(md.exposure);
        }
        perFileSeconds = timer.nsecsElapsed() / 1e9;
    }
    state.counters["photos"] = photos.size();
}

} // namespace

BENCHMARK(residentProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(processPerFile)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    photos = samplePhotos();
    if (photos.isEmpty() || QStandardPaths::findExecutable("exiftool").isEmpty()) {
        std::fprintf(stderr, "needs exiftool and the sample JPEGs in %s\n", qPrintable(samplesDir()));
        return 1;
    }
    exiftoolDaemon resident;
    daemon = &resident;
    QElapsedTimer wait;
    wait.start();
    while (resident.version.isEmpty() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("ExifTool %s, %d photos (%s)\n", qPrintable(resident.version), int(photos.size()),
                qPrintable(samplesDir()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (residentSeconds > 0 && perFileSeconds > 0)
        std::printf("resident process %.3f s, one process per file %.3f s: %.1fx faster\n", residentSeconds,
                    perFileSeconds, perFileSeconds / residentSeconds);
    benchmark::Shutdown();
    return 0;
}
