// Metadata of 50 real JPEGs through the resident ExifTool against one ExifTool process per file,
// the way the program would work without the stay-open protocol. Both read the same tags; the two
// alternate in pairs after a first run of each, each side's figure the median of its samples.
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolMetadataQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <cstdio>

namespace
{

constexpr int photoCount = 50;
QStringList photos;
exiftoolDaemon *residentDaemon = nullptr;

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

/// The metadata of every photo through the resident process.
bool resident()
{
    bool ok = true;
    for (const QString &photo : photos) {
        photoMetadata_t md;
        ok = getExifWithExiftool(residentDaemon, photo, 0, md, true) && ok;
    }
    return ok;
}

/// The same through one ExifTool process per photo.
bool processPerFile(const QString &program)
{
    bool ok = true;
    for (const QString &photo : photos) {
        QProcess p;
        p.start(program, exiftoolMetadataArguments(photo, true));
        ok = p.waitForFinished(30000) && p.exitCode() == 0 && ok;
        photoMetadata_t md;
        parseExiftoolMetadataReply(QString::fromUtf8(p.readAllStandardOutput()).split('\n'), md);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry;
    photos = samplePhotos();
    const QString program = QStandardPaths::findExecutable("exiftool");
    if (photos.isEmpty() || program.isEmpty()) {
        std::fprintf(stderr, "needs exiftool and the sample JPEGs in %s\n", qPrintable(samplesDir()));
        return 1;
    }
    exiftoolDaemon running;
    residentDaemon = &running;
    QElapsedTimer wait;
    wait.start();
    while (running.version.isEmpty() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    // First runs of each side: the resident process and the files' pages warm.
    bool ok = resident() && processPerFile(program);
    std::vector<double> ours, theirs, ratios;
    for (int k = 0; k < pairs && ok; ++k) {
        ours.push_back(secondsOf([&] { ok = resident() && ok; }));
        theirs.push_back(secondsOf([&] { ok = processPerFile(program) && ok; }));
        ratios.push_back(ours.back() / theirs.back());
    }
    if (!ok) {
        std::fprintf(stderr, "an ExifTool query failed\n");
        return 1;
    }
    const auto range = lowestHighest(ratios);
    std::printf("ExifTool %s, metadata of %d photos (%s), %d alternating pairs, medians\n", qPrintable(running.version),
                int(photos.size()), qPrintable(samplesDir()), pairs);
    std::printf("  resident process %.0f ms, one process per photo %.0f ms\n", median(ours) * 1e3,
                median(theirs) * 1e3);
    std::printf("  ratio = resident / per photo = %.3f (lowest %.3f, highest %.3f)  aim: none set  load %.2f\n",
                median(ratios), range.first, range.second, loadAverage());
    return 0;
}
