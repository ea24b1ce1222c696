// Decode of each sample RAW file with the default photo-load arguments, beside LibRaw's own
// dcraw_emu run with the same options (its PPM output discarded) and beside LibRaw's pipeline
// called in this process (open, unpack, process, memory image).
#include "input/rawArguments.h"
#include "input/rawDecoder.h"

#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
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
};

QStringList defaultArguments(const QString &path)
{
    return rawArguments(rawArgumentOptions_t(), 0, false, false) << path;
}

void lumetraDecode(benchmark::State &state, const QString &path)
{
    rawInfoRequest_t request;
    rawShootingInfo_t shooting;
    if (!rawDecoder::info(path, request, shooting)) {
        state.SkipWithError("cannot read the sample");
        return;
    }
    std::vector<uint16_t> out(size_t(request.width) * request.height * 3);
    for (auto _ : state) {
        QString message;
        if (!rawDecoder::load(defaultArguments(path), request.width, request.height, 0, 0, nullptr, out.data(),
                              &message, nullptr, 1.0, nullptr, 0, nullptr, 0, false, false, nullptr, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void dcrawEmu(benchmark::State &state, const QString &path)
{
    QStringList options = defaultArguments(path);
    options.removeLast();
    options.removeAll("-c"); // dcraw_emu's "-c" takes a value; the decoder ignores it
    const QByteArray command = "dcraw_emu " + options.join(' ').toUtf8() + " -Z - '" + path.toUtf8() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.constData()) != 0)
            state.SkipWithError("dcraw_emu failed");
}

void libRawInProcess(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        LibRaw raw(0);
        libraw_output_params_t &p = raw.imgdata.params;
        p.use_camera_wb = 1;
        p.output_color = 1;
        p.no_auto_bright = 1;
        p.user_qual = 4;
        p.output_bps = 16;
        if (raw.open_file(path.toUtf8().constData()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS ||
            raw.dcraw_process() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw failed");
            break;
        }
        libraw_processed_image_t *image = raw.dcraw_make_mem_image();
        benchmark::DoNotOptimize(image);
        LibRaw::dcraw_clear_mem(image);
    }
}

const bool registered = [] {
    for (const char *file : files) {
        const QString path = samplesDir() + "/raw/" + file;
        if (!QFile::exists(path))
            continue;
        const std::string name = QString(file).section('.', 0, 0).toStdString();
        benchmark::RegisterBenchmark(("lumetra/" + name).c_str(), lumetraDecode, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dcraw_emu/" + name).c_str(), dcrawEmu, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libraw_in_process/" + name).c_str(), libRawInProcess, path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
