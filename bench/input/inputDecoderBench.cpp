// Decoding speed of the own TIFF and Radiance readers beside the reference tools in one run:
// libtiff (tiffcp to an uncompressed file) on the same 24-megapixel 16-bit LZW TIFF, and
// ImageMagick reading the same Radiance file. The inputs are made once with ImageMagick and
// tiffcp from a real photo in the samples (enlarged to 6000 x 4000) and kept in
// $TMPDIR/lumetra-bench.
#include "input/imageLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

QString benchDir()
{
    const QString dir = QDir::tempPath() + "/lumetra-bench";
    QDir().mkpath(dir);
    return dir;
}

QString samplesDir()
{
    const QByteArray env = qgetenv("LUMETRA_SAMPLES");
    return env.isEmpty() ? QString("/work/shared/samples") : QString::fromLocal8Bit(env);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 6000 x 4000 16-bit RGB, LZW with horizontal predictor (as cameras' converters write it).
QString bigTiff()
{
    const QString path = benchDir() + "/photo24mp_16bit_lzw.tif";
    if (!QFile::exists(path)) {
        const QString source = samplesDir() + "/exif/Canon_PowerShot_SX60HS_incamera_hdr_orient6.jpg";
        const QString plain = benchDir() + "/photo24mp_16bit_plain.tif";
        run("convert", {source, "-resize", "6000x4000!", "-depth", "16", "-compress", "none", plain});
        run("tiffcp", {"-c", "lzw:2", plain, path});
        QFile::remove(plain);
    }
    return path;
}

// The same picture as a Radiance file (ImageMagick writes run-length scanlines).
QString bigHdr()
{
    const QString path = benchDir() + "/photo24mp.hdr";
    if (!QFile::exists(path))
        run("convert", {bigTiff(), path});
    return path;
}

void ownTiff(benchmark::State &state)
{
    const QString path = bigTiff();
    imageLoader loader;
    int w = 0, h = 0, bits = 0;
    if (!loader.getTIFFinfo(path, &w, &h, &bits)) {
        state.SkipWithError("no test TIFF (ImageMagick and tiffcp needed)");
        return;
    }
    std::vector<uint16_t> out(size_t(w) * size_t(h) * 3);
    for (auto _ : state) {
        exifInfo_t info{};
        if (!loader.loadTIFF(path, out.data(), nullptr, nullptr, nullptr, &info, 0, 0, false))
            state.SkipWithError("decode failed");
        exifInfoRelease(info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void libtiffCopy(benchmark::State &state)
{
    const QString path = bigTiff(), out = benchDir() + "/tiffcp_out.tif";
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!run("tiffcp", {"-c", "none", path, out}))
            state.SkipWithError("tiffcp failed");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    QFile::remove(out);
}

void ownRadiance(benchmark::State &state)
{
    const QString path = bigHdr();
    imageLoader loader;
    int w = 0, h = 0;
    if (!loader.getRadianceRGBEinfo(path, &w, &h, nullptr, nullptr)) {
        state.SkipWithError("no test Radiance file (ImageMagick needed)");
        return;
    }
    std::vector<float> out(size_t(w) * size_t(h) * 3);
    float lo, hi;
    for (auto _ : state) {
        if (!loader.loadRadianceRGBE(path, w, h, out.data(), &lo, &hi))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void imageMagickRadiance(benchmark::State &state)
{
    const QString path = bigHdr();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!run("convert", {path, "null:"}))
            state.SkipWithError("convert failed");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(ownTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(libtiffCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(ownRadiance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(imageMagickRadiance)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
