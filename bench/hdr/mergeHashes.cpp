// Prints one hash line per merge case, so a change made for speed can be shown to leave every
// merged picture as it was: run it before and after, and compare the lines.
// Cases: Smart Merge (and True HDR and Stack for reference) of the real brackets in
// ../shared/samples/brackets, of synthetic brackets (smooth, noisy, flat, tiny and odd sizes) and of
// the 17.9-megapixel reference bracket ($LUMETRA_HDR_BRACKET, when present), with several option
// sets, on 1 and 8 threads. Each line holds the case, the SHA-1 of the merged float RGB and minHDR
// and maxHDR as hexadecimal bit patterns, then the SHA-1 of the picture after the post-merge
// normalisation with the tone-mapping start values it finds (lcCorrection, hdrMedian) as bit patterns.
#include "bench/benchSettings.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/mergeCore.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "tests/fixtures/hdrTestHarness.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace
{

// One input of the run, either read from a folder by readFolder or computed by synthetic. All
// photos of a bracket share this width and height, and the name opens each output line, so it has
// to stay the same between two runs that are to be compared.
struct bracket_t {
    QString name;
    int width = 0, height = 0;
    std::vector<harnessPhoto_t> photos;
};

// Copies the bytes of the double instead of rounding it to decimals, so two values that differ
// only in the last bit print differently. 1.0 gives 3ff0000000000000; leading zeros are not
// printed, so 0.0 gives just 0.
QString bits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return QString::number(qulonglong(u), 16);
}

// Fills b from the files that match the pattern, in name order, so that the photo order does not
// depend on the file system. False means fewer than two files or a non-empty answer from
// readBracket; b may then be partly filled, and the callers drop it.
bool readFolder(const QString &folder, const QString &pattern, bracket_t *b)
{
    QDir dir(folder);
    QStringList files = dir.entryList({pattern}, QDir::Files, QDir::Name);
    if (files.size() < 2)
        return false;
    for (QString &f : files)
        f = dir.filePath(f);
    bool skip = false;
    return readBracket(files, &b->photos, &b->width, &b->height, &skip).isEmpty();
}

/// A synthetic bracket: one scene at several EVs. kind 0 smooth gradients with edges, 1 noise,
/// 2 flat, 3 noise over a gradient with clipped areas.
bracket_t synthetic(const QString &name, int width, int height, int kind, std::vector<double> evs, uint32_t seed)
{
    bracket_t b;
    b.name = name;
    b.width = width;
    b.height = height;
    // Each bracket has its own generator, so adding or reordering cases leaves the others' pixels
    // alone. The standard fixes the sequence of mt19937 but not that of the distributions, so
    // compare noisy cases only between builds with the same standard library.
    std::mt19937 random(seed);
    std::vector<double> scene(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0.0;
                switch (kind) {
                case 0:
                    // At 640 x 480, x = 320, y = 241, c = 2 this is 0.02 + 0.25 + 0.3 + 0.1 =
                    // 0.67. The 0.3 step below the middle row is the edge.
                    v = 0.02 + 0.5 * x / std::max(width, 1) + (y > height / 2 ? 0.3 : 0.0) + 0.05 * c;
                    break;
                case 1:
                    v = std::uniform_real_distribution<double>(0.0, 1.0)(random);
                    break;
                case 2:
                    v = 0.25;
                    break;
                default:
                    // The integer divisions cut the picture into cells 7 wide and 5 high, and
                    // every third cell along a row or column is 0.6 brighter.
                    v = 0.1 + 0.8 * y / std::max(height, 1) + std::normal_distribution<double>(0.0, 0.05)(random) +
                        ((x / 7 + y / 5) % 3 == 0 ? 0.6 : 0.0);
                }
                // The normal noise can push dark samples below zero, and converting a negative
                // double to uint16_t further down would be undefined.
                scene[(size_t(y) * width + x) * 3 + c] = std::max(v, 0.0);
            }
    for (double ev : evs) {
        harnessPhoto_t photo;
        photo.ev = ev;
        photo.rgb.resize(scene.size());
        // Scene value 1.0 at 0 EV becomes 16384, so the flat 0.25 gives 16384, 4096 and 1024 at
        // +2, 0 and -2 EV. A bright cell of 1.3 at +2 EV would be 85197 and is clipped to 65535;
        // the limit must come before the cast, which is undefined out of range.
        for (size_t i = 0; i < scene.size(); ++i)
            photo.rgb[i] = uint16_t(std::min(65535.0, std::round(scene[i] * std::exp2(ev) * 16384.0)));
        b.photos.push_back(std::move(photo));
    }
    return b;
}

struct options_t {
    const char *name;
    int method, strength, brightest, darkest, selectivity;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before any output and outlive every project and worker: it sets the buffering of
    // standard output and points settingsStore at its own store, and its destructor sets that
    // pointer back to null.
    benchSettings_t runSettings;

    std::vector<bracket_t> brackets;
    const QByteArray samplesEnv = qgetenv("LUMETRA_SAMPLES");
    const QString samples = (samplesEnv.isEmpty() ? QString(LUMETRA_SOURCE_DIR) + "/../shared/samples"
                                                  : QString::fromLocal8Bit(samplesEnv)) +
                            "/brackets";
    for (const QString &folder : QDir(samples).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        bracket_t b;
        b.name = folder;
        if (readFolder(QDir(samples).filePath(folder), "*", &b))
            brackets.push_back(std::move(b));
        else
            std::printf("%s: not read, skipped\n", qPrintable(folder));
    }
    brackets.push_back(synthetic("smooth-640x480", 640, 480, 0, {2, 0, -2}, 1));
    brackets.push_back(synthetic("noise-333x217", 333, 217, 1, {1, -1}, 2));
    brackets.push_back(synthetic("flat-64x48", 64, 48, 2, {2, 0, -2}, 3));
    brackets.push_back(synthetic("mixed-1001x37", 1001, 37, 3, {3, 1.5, 0, -1.5, -3}, 4));
    brackets.push_back(synthetic("mixed-29x513", 29, 513, 3, {2, 0, -2}, 5));
    brackets.push_back(synthetic("tiny-5x3", 5, 3, 3, {1, 0, -1}, 6));
    brackets.push_back(synthetic("line-1x40", 1, 40, 1, {1, -1}, 7));
    brackets.push_back(synthetic("line-40x1", 40, 1, 1, {1, -1}, 8));
    {
        bracket_t b = synthetic("unused-257x129", 257, 129, 3, {2, 1, 0, -1, -2}, 9);
        // The +1 EV photo stays in the list but is marked unused, so this case covers a gap inside
        // the bracket.
        b.photos[1].used = false;
        brackets.push_back(std::move(b));
    }
    // No default folder is tried here: without the variable the case is left out, and no line says
    // so.
    const QByteArray big = qgetenv("LUMETRA_HDR_BRACKET");
    if (!big.isEmpty()) {
        bracket_t b;
        b.name = "reference-17.9MP";
        if (readFolder(QString::fromLocal8Bit(big), "bracket_*.jpg", &b))
            brackets.push_back(std::move(b));
        else
            std::printf("reference bracket: not read, skipped\n");
    }

    // The columns follow options_t: method, strength, brightest, darkest, selectivity. The names
    // are part of the output, and "smart-s1" is also compared by text in the loop below.
    const options_t all[] = {
        {"smart-s1", hdrMethodSmartMerge, 1, 0, 0, 2},    {"smart-s0", hdrMethodSmartMerge, 0, 0, 0, 2},
        {"smart-s5", hdrMethodSmartMerge, 5, 0, 0, 2},    {"smart-s3-b1", hdrMethodSmartMerge, 3, 1, 0, 2},
        {"smart-s2-d1", hdrMethodSmartMerge, 2, 0, 1, 2}, {"smart-s4-b1d1", hdrMethodSmartMerge, 4, 1, 1, 2},
        {"truehdr", hdrMethodTrueHdr, 1, 0, 0, 2},        {"stack-b1", hdrMethodStack, 1, 1, 0, 2},
    };
    for (bracket_t &b : brackets) {
        // The 5640 x 3172 bracket has 17,890,080 pixels and counts as large. It gets the six Smart
        // Merge sets on 8 threads and smart-s1 on one, 7 lines instead of 16.
        const bool large = int64_t(b.width) * b.height > 4000000;
        for (const options_t &o : all) {
            if (large && o.method != hdrMethodSmartMerge)
                continue;
            for (int threads : {1, 8}) {
                if (large && threads == 1 && std::strcmp(o.name, "smart-s1") != 0)
                    continue;
                // A new project for each line, because hdrPreprocess changes the merged picture in
                // place and nothing of one case may reach the next.
                processingProject project;
                if (!loadBracket(&project, b.width, b.height, b.photos)) {
                    std::printf("%s %s t%d: load failed\n", qPrintable(b.name), o.name, threads);
                    continue;
                }
                bool ok = true;
                hdrMergeSettings_t asked;
                asked.method = o.method;
                asked.selectivity = o.selectivity;
                asked.smartMergeStrength = o.strength;
                asked.rejectBrightest = o.brightest;
                asked.rejectDarkest = o.darkest;
                // The standard response curve: the hashes do not follow the random samples.
                asked.responseCurveRecovery = false;
                {
                    // This worker is gone before the merge starts, so the merge can use only what
                    // the preparation leaves outside it. The second worker therefore gets the same
                    // settings and thread count again.
                    generateHDRworker prepare(nullptr, &project);
                    prepare.settings = asked;
                    prepare.setThreadCount(threads);
                    prepare.setRandomSeed(1);
                    prepare.generateHDR_prepare();
                }
                generateHDRworker w(nullptr, &project);
                w.settings = asked;
                w.setThreadCount(threads);
                ok = w.generateHDR_core();
                // Held by reference, so that fData is read afresh for the second hash, after
                // hdrPreprocess.
                const pyramidLevel_t &level = project.hdr.hdrImage.levels[0];
                QCryptographicHash hash(QCryptographicHash::Sha1);
                // The byte count is worked out in 64 bits and then narrowed to the int that
                // addData takes, which holds up to 178,956,970 pixels. After a failed merge
                // nothing is hashed, and the line says FAILED.
                if (ok)
                    hash.addData(reinterpret_cast<const char *>(level.fData),
                                 int(int64_t(b.width) * b.height * 3 * int64_t(sizeof(float))));
                QCryptographicHash normalised(QCryptographicHash::Sha1);
                if (ok) {
                    w.hdrPreprocess();
                    normalised.addData(reinterpret_cast<const char *>(level.fData),
                                       int(int64_t(b.width) * b.height * 3 * int64_t(sizeof(float))));
                }
                // minHDR and maxHDR are read here, after hdrPreprocess, so a change it made to
                // them would show in the line.
                std::printf("%s %s t%d: %s %s %s %s pre %s %s %s\n", qPrintable(b.name), o.name, threads,
                            ok ? "ok" : "FAILED", hash.result().toHex().constData(), qPrintable(bits(w.minHDR)),
                            qPrintable(bits(w.maxHDR)), normalised.result().toHex().constData(),
                            qPrintable(bits(project.tm.lcCorrection)), qPrintable(bits(project.tm.hdrMedian)));
                std::fflush(stdout);
            }
        }
    }
    // The status is 0 even when cases failed or were skipped; only the printed lines tell.
    return 0;
}
