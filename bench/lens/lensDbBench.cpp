// Loads every data file of the system's Lensfun database into memory: our reader (lensfunDb, the
// database files parsed on the global thread pool, then also with one thread) against Lensfun's
// own library (lfDatabase::Load per file, one thread), both building their lists afresh on every
// load (cold structures, warm file cache). Timed in alternating pairs with a yardstick that only
// reads the same files' bytes; medians of per-pair figures.
#include "engine/lens/lensfunDb.h"

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <lensfun/lensfun.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry; // favourite look-ups read an empty key
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/lensfun/version_1");
    const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 9;

    const QStringList files = QDir(folder).entryList({"*.xml"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no Lensfun data files in %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    std::vector<QByteArray> paths;
    for (const QString &name : files)
        paths.push_back(QFile::encodeName(folder + "/" + name));

    size_t oursCameras = 0, oursLenses = 0, theirCameras = 0, theirLenses = 0;
    auto runOurs = [&] {
        lensfunDb db(folder, QString());
        db.loadDatabase();
        oursCameras = size_t(db.cameras.size());
        oursLenses = size_t(db.lenses.size());
    };
    auto runTheirs = [&] {
        lfDatabase db;
        for (const QByteArray &p : paths)
            db.Load(p.constData());
        theirCameras = theirLenses = 0;
        if (const lfCamera *const *c = db.GetCameras())
            while (c[theirCameras])
                ++theirCameras;
        if (const lfLens *const *l = db.GetLenses())
            while (l[theirLenses])
                ++theirLenses;
    };
    size_t bytes = 0;
    auto runRead = [&] {
        bytes = 0;
        for (const QByteArray &p : paths) {
            QFile f(QFile::decodeName(p));
            if (f.open(QIODevice::ReadOnly))
                bytes += size_t(f.readAll().size());
        }
    };

    runOurs(); // warm the file cache and the toolkit
    runTheirs();
    runRead();
    const double load = loadAverage();
    std::printf("Lensfun database load, %d files, %.1f MB, %d alternating pairs, load average %.2f\n",
                int(paths.size()), bytes / 1e6, pairs, load);
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    for (int threads : {poolThreads, 1}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        std::vector<double> ours, theirs, reads, ratios;
        for (int i = 0; i < pairs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            runOurs();
            ours.push_back(secondsSince(t0));
            t0 = std::chrono::steady_clock::now();
            runTheirs();
            theirs.push_back(secondsSince(t0));
            t0 = std::chrono::steady_clock::now();
            runRead();
            reads.push_back(secondsSince(t0));
            ratios.push_back(ours.back() / theirs.back());
        }
        std::printf("ours %d thread(s), Lensfun 1 thread; records: ours %zu cameras / %zu lenses, Lensfun %zu / %zu\n",
                    threads, oursCameras, oursLenses, theirCameras, theirLenses);
        std::printf("  median ours %.1f ms, Lensfun %.1f ms, read-only yardstick %.1f ms (ours = %.0f%% of it)\n",
                    median(ours) * 1e3, median(theirs) * 1e3, median(reads) * 1e3, 100 * median(ours) / median(reads));
        std::printf("  ratio = ours / Lensfun = %.3f (per-pair min %.3f, max %.3f); aim < 0.25\n", median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    return 0;
}
