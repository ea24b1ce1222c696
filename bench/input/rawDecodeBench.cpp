// Decoding each sample camera RAW file with the default photo-load arguments, against LibRaw, the
// library our decoder drives, on the same file with the same options. Ours and the reference run
// in alternating pairs; each side's figure is the median of its samples, the ratio the median of
// the per-pair ratios (with the lowest and highest).
//
// Whole process (the aim): our decoding program rawDecodeProcess (start-up, reading the size and
// shooting data, decoding through the file as that read kept it open into the photo's buffer, the
// 16-bit PPM written to standard output) against LibRaw's dcraw_emu with the same options writing
// the same PPM to its standard output; both outputs go to /dev/null, and the two outputs are
// compared byte for byte once per file. Peak memory is each process's own. Aim: ours within 1.1x.
// Beside it, in the same loop, each program's start-up alone (ours with "--help", dcraw_emu without
// arguments: both load their libraries, print their usage and end), so that the part of the gap
// that is loading the libraries ours is built on (QtCore and with it ICU) is shown apart.
//
// Per call, in this process, output in memory: our read of the size and decode (output into a
// reused buffer) against LibRaw's open, unpack, process and copy into a reused buffer; warm on
// both sides (no block goes back to the system, so freed memory serves the next call). Beside
// it, our decode that opens the file a second time for the pixels, and a copy of the output bytes
// as the bandwidth yardstick, all in the same loop. Both sides use the same LibRaw build with its
// own threads; ours adds its conversion loops.
#include "engine/core/workerThreads.h"
#include "engine/input/rawArguments.h"
#include "engine/input/rawDecoder.h"

#include "bench/benchSettings.h"
#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

QString samplesDir()
{
    const QByteArray env = qgetenv("LUMETRA_SAMPLES");
    return env.isEmpty() ? QDir::cleanPath(QStringLiteral(LUMETRA_SOURCE_DIR) + "/../shared/samples")
                         : QString::fromLocal8Bit(env);
}

const char *const files[] = {
    "apple_quicktake150_houses.qtk",
    "canon_powershot_g2_colorchecker.crw",
    "canon_eos_d30_5s_exposure.crw",
    "kodak_dc120_colorchecker.kdc",
    "nikon_d1.nef",
    "blackmagic_pocket_cinema_4k_12bit.dng",
    "nikon_z9_jxl_compressed_linear_dng17.dng", // JPEG XL inside: LibRaw 0.20 declines it on both sides
};

QStringList defaultArguments(const QString &path)
{
    return rawArguments(rawArgumentOptions_t(), 0, false, false) << path;
}

/// Our decode of one file as a photo load does it: size and shooting data, then the pixels.
/// `keepOpen`: the load decodes the file as the first read left it open.
bool ourDecode(const QString &path, bool keepOpen, std::vector<uint16_t> &out, int *width, int *height)
{
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    rawOpenedFile_t opened;
    if (!rawDecoder::info(path, request, shooting, keepOpen ? &opened : nullptr))
        return false;
    out.resize(size_t(request.width) * request.height * 3);
    *width = request.width;
    *height = request.height;
    return rawDecoder::load(defaultArguments(path), request.width, request.height, 0, 0, nullptr, out.data(), nullptr,
                            nullptr, 1.0, nullptr, 0, nullptr, 0, false, false, nullptr, 0, &opened);
}

/// LibRaw alone with the options the default arguments give, into a reused buffer.
bool libRawDecode(const QString &path, std::vector<uint16_t> &out)
{
    LibRaw raw(0);
    libraw_output_params_t &p = raw.imgdata.params;
    p.use_camera_wb = 1;
    p.output_color = 1;
    p.no_auto_bright = 1;
    p.user_qual = 4;
    p.output_bps = 16;
    if (raw.open_file(path.toUtf8().constData()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS ||
        raw.dcraw_process() != LIBRAW_SUCCESS)
        return false;
    int w = 0, h = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&w, &h, &colors, &bps);
    out.resize(size_t(w) * h * 3);
    const bool ok = colors == 3 && bps == 16 && raw.copy_mem_image(out.data(), w * 6, 0) == LIBRAW_SUCCESS;
    raw.recycle();
    return ok;
}

/// The whole of a file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct fileFigures_t {
    std::vector<double> wholeRatios;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRegistry_t registry; // also the decoding program's, which writes its picture to standard output
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each file's figures as soon as they are measured

    // Warm memory on both sides: every block comes from the heap (the mapping threshold cannot be
    // raised past 32 MB, so mapping is switched off), and freed blocks stay there for the next call.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    std::printf("RAW decode, default photo-load arguments (16-bit sRGB, camera white balance, DCB), %d alternating "
                "pairs per file, medians; our threads %d, LibRaw %s with its own threads on both sides\n",
                pairs, workerThreadCount(), LibRaw::version());
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<double> allWholeRatios, allCallRatios, allWithoutStartRatios;
    int decoded = 0;
    // $LUMETRA_BENCH_RAW: only the files whose name contains this text; all without it.
    const QString only = qEnvironmentVariable("LUMETRA_BENCH_RAW");
    for (const char *name : files) {
        if (!QString(name).contains(only))
            continue;
        const QString path = samplesDir() + "/raw/" + name;
        if (!QFile::exists(path)) {
            std::printf("%s: missing sample, skipped\n", name);
            continue;
        }
        // dcraw_emu reads the same options; the decoder's "-c" is dcraw_emu's maximum threshold.
        QStringList options = defaultArguments(path);
        options.removeLast();
        options.removeAll("-c");
        std::vector<std::string> reference{"dcraw_emu"};
        for (const QString &o : options)
            reference.push_back(o.toStdString());
        reference.insert(reference.end(), {"-Z", "-", path.toStdString()});
        const std::vector<std::string> ours{LUMETRA_RAW_DECODE_PROCESS, path.toStdString()};

        std::vector<uint16_t> ourOut, theirOut, copyOut;
        int w = 0, h = 0;
        // First calls: warm-up of each side, and the peak memory of one call.
        bool ok = true;
        const double ourPeak = peakOfOneCall([&] { ok = ourDecode(path, true, ourOut, &w, &h) && ok; });
        const double theirPeak = peakOfOneCall([&] { ok = libRawDecode(path, theirOut) && ok; });
        if (!ok || ourOut != theirOut) {
            std::printf("%s: %s, skipped\n", name, ok ? "our pixels differ from LibRaw's" : "decode failed");
            continue;
        }
        // The two processes must write the same file, or the whole-process figures compare different work.
        const QString ourFile = temporary.filePath("ours.ppm"), theirFile = temporary.filePath("theirs.ppm");
        if (!runProcess(ours, ourFile.toLocal8Bit().constData()).ok ||
            !runProcess(reference, theirFile.toLocal8Bit().constData()).ok ||
            fileBytes(ourFile) != fileBytes(theirFile)) {
            std::printf("%s: the decoding program's output differs from dcraw_emu's, skipped\n", name);
            continue;
        }
        copyOut.resize(ourOut.size());
        std::vector<double> ourCall, twoOpens, theirCall, copy, callRatios, ourWhole, theirWhole, wholeRatios;
        std::vector<double> ourStart, theirStart, withoutStartRatios;
        double ourWholePeak = 0, theirWholePeak = 0;
        for (int k = 0; k < pairs && ok; ++k) {
            ourCall.push_back(secondsOf([&] { ok = ourDecode(path, true, ourOut, &w, &h) && ok; }));
            theirCall.push_back(secondsOf([&] { ok = libRawDecode(path, theirOut) && ok; }));
            twoOpens.push_back(secondsOf([&] { ok = ourDecode(path, false, ourOut, &w, &h) && ok; }));
            copy.push_back(secondsOf([&] { std::memcpy(copyOut.data(), ourOut.data(), ourOut.size() * 2); }));
            callRatios.push_back(ourCall.back() / theirCall.back());

            const processRun_t a = runProcess(ours), b = runProcess(reference);
            ok = ok && a.ok && b.ok;
            ourWhole.push_back(a.seconds);
            theirWhole.push_back(b.seconds);
            wholeRatios.push_back(a.seconds / b.seconds);
            // Start-up alone; dcraw_emu ends with status 1 after its usage, so only the time counts.
            ourStart.push_back(runProcess({LUMETRA_RAW_DECODE_PROCESS, "--help"}).seconds);
            theirStart.push_back(runProcess({"dcraw_emu"}).seconds);
            withoutStartRatios.push_back((a.seconds - ourStart.back() + theirStart.back()) / b.seconds);
            ourWholePeak = std::max(ourWholePeak, a.peakMegabytes);
            theirWholePeak = std::max(theirWholePeak, b.peakMegabytes);
        }
        if (!ok) {
            std::printf("%s: a decode or a process failed, skipped\n", name);
            continue;
        }
        ++decoded;
        const auto callRange = lowestHighest(callRatios), wholeRange = lowestHighest(wholeRatios);
        std::printf("%s (%d x %d)\n", name, w, h);
        std::printf("  per call:      ours %.1f ms (peak %.0f MB), LibRaw %.1f ms (peak %.0f MB); ours opening twice "
                    "%.1f ms; copy of the output %.2f ms = %.1f%% of ours\n",
                    median(ourCall) * 1e3, ourPeak, median(theirCall) * 1e3, theirPeak, median(twoOpens) * 1e3,
                    median(copy) * 1e3, 100.0 * median(copy) / median(ourCall));
        std::printf("                 ratio = ours / LibRaw = %.3f (lowest %.3f, highest %.3f)\n", median(callRatios),
                    callRange.first, callRange.second);
        std::printf("  whole process: ours %.1f ms (peak %.0f MB), dcraw_emu %.1f ms (peak %.0f MB)\n",
                    median(ourWhole) * 1e3, ourWholePeak, median(theirWhole) * 1e3, theirWholePeak);
        std::printf("                 ratio = ours / dcraw_emu = %.3f (lowest %.3f, highest %.3f)  aim: <= 1.1 %s\n",
                    median(wholeRatios), wholeRange.first, wholeRange.second,
                    median(wholeRatios) <= 1.1 ? "HOLDS" : "MISSED");
        const double startGap = median(ourStart) - median(theirStart);
        std::printf("  start-up alone: ours %.1f ms, dcraw_emu %.1f ms; ours - dcraw_emu = %.1f ms = %.1f%% of "
                    "dcraw_emu's whole process\n",
                    median(ourStart) * 1e3, median(theirStart) * 1e3, startGap * 1e3,
                    100.0 * startGap / median(theirWhole));
        std::printf("                 ratio with each pair's start-up difference taken out = %.3f\n",
                    median(withoutStartRatios));
        allWholeRatios.push_back(median(wholeRatios));
        allCallRatios.push_back(median(callRatios));
        allWithoutStartRatios.push_back(median(withoutStartRatios));
    }
    if (decoded == 0) {
        std::fprintf(stderr, "no sample RAW file decoded (samples in %s)\n", qPrintable(samplesDir()));
        return 1;
    }
    const auto range = lowestHighest(allWholeRatios);
    std::printf("all files: whole process ratio = ours / dcraw_emu: median %.3f (lowest %.3f, highest %.3f)  aim: <= "
                "1.1 for each file %s; per call median %.3f; load %.2f\n",
                median(allWholeRatios), range.first, range.second, range.second <= 1.1 ? "HOLDS" : "MISSED",
                median(allCallRatios), loadAverage());
    const auto withoutStart = lowestHighest(allWithoutStartRatios);
    std::printf("           with the start-up difference taken out: median %.3f (lowest %.3f, highest %.3f)\n",
                median(allWithoutStartRatios), withoutStart.first, withoutStart.second);
    return 0;
}
