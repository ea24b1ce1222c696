// Fingerprints of the local-contrast preparation, for proving that a faster preparation gives the
// same bytes: run it before and after a change and compare the lines. For each image (synthetic
// ones with NaN, infinite, negative and tiny samples, odd and tiny sizes, real HDR files from the
// shared samples when present), each settings case and 1 and 8 threads, it hashes every level of
// every plane the preparation writes after the first preparation, a regeneration and a just-micro
// rebuild. Prints one hash per case, whether 1 and 8 threads agree, a total and a total of the kept
// planes (without the scratch levels of the result image); "--verbose" adds
// the case names, "--quick" leaves out the larger images.
#include "bench/benchSettings.h"
#include "bench/benchSupport.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/input/exrDecoder.h"
#include "engine/input/radianceDecoder.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct lcg_t {
    uint64_t s;
    explicit lcg_t(uint64_t seed) : s(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / double(uint64_t(1) << 53);
    }
};

struct image_t {
    std::string name;
    int width = 0, height = 0;
    std::vector<float> rgb;
};

// A smooth scene with texture, dark corners and a bright window; odd samples where asked.
image_t synthetic(const char *name, int w, int h, uint64_t seed, bool oddSamples)
{
    image_t im{name, w, h, std::vector<float>(size_t(w) * size_t(h) * 3)};
    lcg_t r(seed);
    for (size_t i = 0; i < im.rgb.size(); ++i) {
        const double u = r.next();
        const size_t px = i / 3;
        const int x = int(px % size_t(w)), y = int(px / size_t(w));
        double v = (0.002 + 0.6 * double(x + y) / (w + h)) * (0.7 + 0.6 * u);
        if (x > w / 2 && x < 3 * w / 4 && y > h / 4 && y < h / 2)
            v = 0.8 + 0.5 * u;
        if (((x / 37) + (y / 23)) % 5 == 0)
            v *= 0.1; // sharp dark patches
        im.rgb[i] = float(v * (i % 3 == 2 ? 0.85 : 1.0));
        if (!oddSamples)
            continue;
        const double odd = r.next();
        if (odd < 0.002)
            im.rgb[i] = std::numeric_limits<float>::quiet_NaN();
        else if (odd < 0.004)
            im.rgb[i] = -float(u);
        else if (odd < 0.005)
            im.rgb[i] = std::numeric_limits<float>::infinity();
        else if (odd < 0.006)
            im.rgb[i] = -std::numeric_limits<float>::infinity();
        else if (odd < 0.008)
            im.rgb[i] = float(u * 1e-30);
        else if (odd < 0.010)
            im.rgb[i] = std::numeric_limits<float>::denorm_min() * float(1 + int(u * 100));
        else if (odd < 0.012)
            im.rgb[i] = 0.0f;
        else if (odd < 0.013)
            im.rgb[i] = float(2.0 + 50.0 * u);
    }
    return im;
}

// A real HDR file scaled so that its brightest finite sample is 1; empty when absent or unread.
image_t realFile(const char *relative)
{
    image_t im;
    const QByteArray env = qgetenv("LUMETRA_SAMPLES");
    const QString dir = env.isEmpty() ? QDir::cleanPath(QStringLiteral(LUMETRA_SOURCE_DIR) + "/../shared/samples")
                                      : QString::fromLocal8Bit(env);
    const QString path = dir + "/" + QString::fromUtf8(relative);
    if (!QFile::exists(path))
        return im;
    int w = 0, h = 0;
    double chroma[8];
    bool hasChroma = false;
    float lo = 0, hi = 0;
    const bool exr = path.endsWith(QStringLiteral(".exr"));
    if (!(exr ? exrDecoder::probe(path, &w, &h, chroma, &hasChroma)
              : radianceDecoder::probe(path, &w, &h, chroma, &hasChroma)))
        return im;
    im.rgb.resize(size_t(w) * size_t(h) * 3);
    if (!(exr ? exrDecoder::read(path, w, h, im.rgb.data(), &lo, &hi)
              : radianceDecoder::read(path, w, h, im.rgb.data(), &lo, &hi))) {
        im.rgb.clear();
        return im;
    }
    const float scale = hi > 0 && std::isfinite(hi) ? 1.0f / hi : 1.0f;
    for (float &v : im.rgb)
        v *= scale;
    im.name = relative;
    im.width = w;
    im.height = h;
    return im;
}

struct settings_t {
    const char *name;
    double noiseStrength, noiseSoftness, lcCorrection;
    bool panorama;
};

void hashPyramid(fnvHash_t &hash, const pyramid &p, int channels, int levels = 16)
{
    for (int l = 0; l < p.levelCnt + p.excessLevels && l < levels; ++l) {
        const pyramidLevel_t &level = p.levels[l];
        if (!level.ucData)
            continue;
        const uint8_t valid = level.valid;
        hash.add(&valid, 1);
        hash.add(level.ucData, size_t(level.width) * size_t(level.height) * size_t(channels) * 2);
    }
}

// Every plane the preparation writes: the five tone-mapping planes, the detail layer and the
// result image it borrows as scratch; the kept planes leave out the result image's smaller levels,
// the histogram steps' scratch, whose bytes nothing reads after the preparation.
uint64_t hashPlanes(const processingProject *p, bool scratchLevels = true)
{
    fnvHash_t hash;
    for (const pyramid &plane : p->images.tmPlanes)
        hashPyramid(hash, plane, 1);
    hashPyramid(hash, p->images.detailLayer, 1);
    hashPyramid(hash, p->images.resultImage, 3, scratchLevels ? 16 : 1);
    return hash.h;
}

struct outcome_t {
    bool made = false;
    uint64_t prepared = 0, regenerated = 0, micro = 0;
    uint64_t kept[3] = {}; ///< the same without the scratch levels
};

// One project per image, cleared before each run: every run starts from zeroed planes.
outcome_t run(programOptionsSettings *store, processingProject *p, const image_t &im, const settings_t &s, int threads)
{
    outcome_t out;
    store->performance.coreCount = threads;
    store->performance.coreCountBatch = threads;
    p->run.localContrastNoiseStrength = s.noiseStrength;
    p->run.localContrastNoiseSoftness = s.noiseSoftness;
    out.made = true;
    for (pyramid &plane : p->images.tmPlanes)
        plane.clear();
    p->images.detailLayer.clear();
    p->images.resultImage.clear();
    p->hdr.hdrImage.clear();
    std::memcpy(p->hdr.hdrImage.levels[0].fData, im.rgb.data(), im.rgb.size() * sizeof(float));
    p->hdr.hdrImage.updateLevels(0, s.panorama);
    p->panoramaMode = s.panorama;
    p->tm.lcCorrection = s.lcCorrection;
    p->standing.planesDropped();
    toneMappingPreprocessWorker worker(p);
    worker.doIt();
    out.prepared = hashPlanes(p);
    out.kept[0] = hashPlanes(p, false);
    p->tm.lcCorrection = s.lcCorrection * 0.85;
    worker.regenerate();
    out.regenerated = hashPlanes(p);
    out.kept[1] = hashPlanes(p, false);
    p->run.localContrastNoiseStrength = s.noiseStrength > 0 ? 0.0 : 0.4;
    p->run.localContrastNoiseSoftness = 0.7;
    worker.regenerateJustMicro();
    out.micro = hashPlanes(p);
    out.kept[2] = hashPlanes(p, false);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool verbose = false, quick = false;
    for (int k = 1; k < argc; ++k) {
        verbose = verbose || std::strcmp(argv[k], "--verbose") == 0;
        quick = quick || std::strcmp(argv[k], "--quick") == 0;
    }
    benchSettings_t runSettings;
    programOptionsSettings *store = &runSettings.store();
    stopBackgroundWork = false;

    std::vector<image_t> images;
    images.push_back(synthetic("odd samples 613x411", 613, 411, 3, true));
    images.push_back(synthetic("narrow 67x523", 67, 523, 4, true));
    images.push_back(synthetic("wide 1200x131", 1200, 131, 5, false));
    images.push_back(synthetic("tiny 9x7", 9, 7, 6, true));
    images.push_back(synthetic("tiny 17x13", 17, 13, 7, false));
    images.push_back(synthetic("small 41x29", 41, 29, 8, true));
    images.push_back(synthetic("uniform-ish 3x2", 3, 2, 9, false));
    if (!quick) {
        images.push_back(synthetic("three levels 1031x1029", 1031, 1029, 10, true));
        images.push_back(synthetic("chunks 2601x700", 2601, 700, 11, false));
    }
    const char *files[] = {"hdr/openexr_Desk_half_piz.exr", "hdr/frobisher_IMG_2601_Blend_float_zip.exr",
                           "hdr/banterle_Bottles_Small_flat.hdr", "hdr/vips_sample_rle.hdr",
                           "hdr/openexr_BrightRingsNanInf_half_zip.exr"};
    for (const char *file : files) {
        image_t im = realFile(file);
        if (im.rgb.empty())
            std::printf("skipped %s: not present or not readable\n", file);
        else
            images.push_back(std::move(im));
    }
    const std::vector<settings_t> settings = {
        {"no denoise", 0.0, 0.0, 0.8, false},       {"denoise", 0.2, 0.2, 0.8, false},
        {"denoise, panorama", 0.2, 0.2, 0.8, true}, {"strong denoise, high correction, panorama", 1.0, 1.0, 1.3, true},
        {"low correction", 0.0, 0.5, 0.4, false},
    };

    fnvHash_t total, keptTotal;
    int disagreements = 0;
    for (const image_t &im : images) {
        std::unique_ptr<processingProject> project(new processingProject());
        project->width = im.width;
        project->height = im.height;
        const bool made = project->makeProjectPyramids();
        for (const settings_t &s : settings) {
            if (!made) {
                std::printf("%-45s %-42s no project of this size\n", im.name.c_str(), s.name);
                continue;
            }
            outcome_t byThreads[2];
            const int threadCounts[2] = {1, 8};
            for (int t = 0; t < 2; ++t)
                byThreads[t] = run(store, project.get(), im, s, threadCounts[t]);
            const bool agree = byThreads[0].prepared == byThreads[1].prepared &&
                               byThreads[0].regenerated == byThreads[1].regenerated &&
                               byThreads[0].micro == byThreads[1].micro;
            disagreements += !agree;
            for (const outcome_t &o : byThreads) {
                total.add(&o.prepared, 8);
                total.add(&o.regenerated, 8);
                total.add(&o.micro, 8);
                keptTotal.add(o.kept, sizeof o.kept);
            }
            if (verbose)
                std::printf("%-45s %-42s ", im.name.c_str(), s.name);
            std::printf("%016llx %016llx %016llx %s\n", static_cast<unsigned long long>(byThreads[1].prepared),
                        static_cast<unsigned long long>(byThreads[1].regenerated),
                        static_cast<unsigned long long>(byThreads[1].micro), agree ? "1=8" : "1!=8");
        }
    }
    std::printf("total %016llx, kept planes %016llx, %d cases where 1 and 8 threads differ\n",
                static_cast<unsigned long long>(total.h), static_cast<unsigned long long>(keptTotal.h), disagreements);
    return disagreements ? 1 : 0;
}
