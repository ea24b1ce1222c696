// Decoding speed of the own TIFF and Radiance readers against reference tools, whole process
// against whole process, in alternating pairs (at least 5; $LUMETRA_BENCH_PAIRS), each side's
// figure the median of its samples and the ratio the median of the per-pair ratios:
// - a 24-megapixel 16-bit LZW TIFF: this program started as "inputDecoderBench --tiff FILE OUT"
//   (decode, the samples written uncompressed to OUT) against libtiff's tiffcp writing the same
//   picture uncompressed to a file in the same folder;
// - the same picture as a Radiance file: "inputDecoderBench --hdr FILE" (decode into memory,
//   nothing written) against ImageMagick reading it into its null output.
// Peak memory is each process's own. Our per-call decode time (in this process, output into a
// reused buffer, warm) is given beside, with a copy of the output bytes as the yardstick in the
// same loop. No aim was set for these; the ratio is the figure to watch.
// The inputs are made once with ImageMagick and tiffcp from a real photo in the samples
// ($LUMETRA_SAMPLES, else ../shared/samples beside the source tree), enlarged to 6000 x 4000, and
// kept in $TMPDIR/lumetra-bench.
#include "engine/core/workerThreads.h"
#include "engine/input/exifInfo.h"
#include "engine/input/imageLoader.h"

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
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
    return env.isEmpty() ? QDir::cleanPath(QStringLiteral(LUMETRA_SOURCE_DIR) + "/../shared/samples")
                         : QString::fromLocal8Bit(env);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// The real photo the inputs are made from.
QString sourcePhoto()
{
    return samplesDir() + "/exif/Canon_PowerShot_SX60HS_incamera_hdr_orient6.jpg";
}

// 6000 x 4000 16-bit RGB, LZW with horizontal predictor (as cameras' converters write it).
QString bigTiff()
{
    const QString path = benchDir() + "/photo24mp_16bit_lzw.tif";
    if (!QFile::exists(path)) {
        const QString source = sourcePhoto();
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

bool decodeTiff(const QString &path, std::vector<uint16_t> &out, int *w, int *h)
{
    imageLoader loader;
    int bits = 0;
    if (!loader.getTIFFinfo(path, w, h, &bits))
        return false;
    out.resize(size_t(*w) * size_t(*h) * 3);
    exifInfo_t info{};
    const bool ok = loader.loadTIFF(path, out.data(), nullptr, nullptr, nullptr, &info, 0, 0, false);
    exifInfoRelease(info);
    return ok;
}

bool decodeRadiance(const QString &path, std::vector<float> &out, int *w, int *h)
{
    imageLoader loader;
    if (!loader.getRadianceRGBEinfo(path, w, h, nullptr, nullptr))
        return false;
    out.resize(size_t(*w) * size_t(*h) * 3);
    float lo = 0, hi = 0;
    return loader.loadRadianceRGBE(path, *w, *h, out.data(), &lo, &hi);
}

/// Our side as a process of its own.
int child(int argc, char **argv)
{
    int w = 0, h = 0;
    if (std::strcmp(argv[1], "--tiff") == 0 && argc == 4) {
        std::vector<uint16_t> out;
        if (!decodeTiff(QString::fromLocal8Bit(argv[2]), out, &w, &h))
            return 1;
        FILE *file = std::fopen(argv[3], "wb");
        const bool written = file && std::fwrite(out.data(), 2, out.size(), file) == out.size();
        return file && std::fclose(file) == 0 && written ? 0 : 1;
    }
    std::vector<float> out;
    return decodeRadiance(QString::fromLocal8Bit(argv[2]), out, &w, &h) ? 0 : 1;
}

/// Alternating pairs of our process and the reference's, our in-process call and the copy.
void measure(const char *what, const std::vector<std::string> &ours, const std::vector<std::string> &reference,
             const char *referenceName, const std::function<bool()> &call, const void *output, size_t outputBytes,
             int pairs)
{
    std::vector<char> copyTarget(outputBytes);
    bool ok = call();
    std::vector<double> ourWhole, theirWhole, ratios, ourCall, copy;
    double ourPeak = 0, theirPeak = 0;
    for (int k = 0; k < pairs && ok; ++k) {
        const processRun_t a = runProcess(ours), b = runProcess(reference);
        ok = a.ok && b.ok;
        ourWhole.push_back(a.seconds);
        theirWhole.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        ourPeak = std::max(ourPeak, a.peakMegabytes);
        theirPeak = std::max(theirPeak, b.peakMegabytes);
        ourCall.push_back(secondsOf([&] { ok = call() && ok; }));
        copy.push_back(secondsOf([&] { std::memcpy(copyTarget.data(), output, outputBytes); }));
    }
    if (!ok) {
        std::printf("%s: a decode or a process failed, skipped\n", what);
        return;
    }
    const auto range = lowestHighest(ratios);
    std::printf("%s, %d alternating pairs, medians; threads: ours up to %d, %s its own\n", what, pairs,
                workerThreadCount(), referenceName);
    std::printf("  whole process: ours %.0f ms (peak %.0f MB), %s %.0f ms (peak %.0f MB)\n", median(ourWhole) * 1e3,
                ourPeak, referenceName, median(theirWhole) * 1e3, theirPeak);
    std::printf("  per call (ours, warm, output in memory): %.0f ms; copy of the output %.1f ms = %.0f%% of it\n",
                median(ourCall) * 1e3, median(copy) * 1e3, 100.0 * median(copy) / median(ourCall));
    std::printf("  ratio = ours / %s = %.2f (lowest %.2f, highest %.2f)  aim: none set  load %.2f\n", referenceName,
                median(ratios), range.first, range.second, loadAverage());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && (std::strcmp(argv[1], "--tiff") == 0 || std::strcmp(argv[1], "--hdr") == 0))
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    benchRegistry_t registry; // also our decoding processes'
    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    if (!QFile::exists(benchDir() + "/photo24mp_16bit_lzw.tif") && !QFile::exists(sourcePhoto())) {
        std::fprintf(stderr, "no sample photo %s to make the inputs from (set LUMETRA_SAMPLES)\n",
                     qPrintable(sourcePhoto()));
        return 1;
    }
    const QString tiff = bigTiff(), hdr = bigHdr();
    int w = 0, h = 0;
    std::vector<uint16_t> tiffOut;
    std::vector<float> hdrOut;
    if (!decodeTiff(tiff, tiffOut, &w, &h) || !decodeRadiance(hdr, hdrOut, &w, &h)) {
        std::fprintf(stderr, "no test files in %s (ImageMagick and tiffcp needed)\n", qPrintable(benchDir()));
        return 1;
    }
    const std::string ourTiffOut = (benchDir() + "/ours_out.raw").toStdString();
    const std::string theirTiffOut = (benchDir() + "/tiffcp_out.tif").toStdString();
    measure(
        "16-bit LZW TIFF 6000 x 4000, decoded and written uncompressed",
        {self, "--tiff", tiff.toStdString(), ourTiffOut}, {"tiffcp", "-c", "none", tiff.toStdString(), theirTiffOut},
        "tiffcp", [&] { return decodeTiff(tiff, tiffOut, &w, &h); }, tiffOut.data(), tiffOut.size() * 2, pairs);
    QFile::remove(QString::fromStdString(ourTiffOut));
    QFile::remove(QString::fromStdString(theirTiffOut));
    measure(
        "Radiance RGBE 6000 x 4000, decoded into memory", {self, "--hdr", hdr.toStdString()},
        {"convert", hdr.toStdString(), "null:"}, "ImageMagick", [&] { return decodeRadiance(hdr, hdrOut, &w, &h); },
        hdrOut.data(), hdrOut.size() * 4, pairs);
    return 0;
}
