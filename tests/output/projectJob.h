#pragma once

#include "engine/image/processingProject.h"
#include "engine/image/projectFileFormat.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/output/saveProjectWorker.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/programJobs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

// A synthetic job whose every image is known: photos, ghost mask, layer masks and HDR image are
// filled from a seeded generator, so tests can compare what a load gives back with the truth.

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct syntheticJob_t {
    int width = 37, height = 23;
    std::vector<std::vector<uint16_t>> photos;   ///< as written to slot 0 of each photo
    std::vector<uint16_t> keepMask;              ///< the low-bit mask the saver applies to each photo
    std::vector<uint8_t> ghost;                  ///< preview size
    std::vector<std::vector<uint8_t>> layerMask; ///< index by layer; empty for absent layers
    std::vector<float> hdr;
    projectJobOptions_t options;
    QByteArray carrier; ///< the metadata carrier of photo 1
};

inline pyramid makeMask(int w, int h)
{
    pyramid p;
    p.init();
    p.makePyramid(w, h, 3, 1, 1, true, 0);
    return p;
}

/// Fills project p with a job of three photos (a RAW, a 16-bit TIFF and an 8-bit JPEG), a ghost
/// mask, layers 0, 2 and 5, an HDR image and options. Returns false when a step failed.
inline bool buildSyntheticJob(processingProject *p, syntheticJob_t &job, int photoCount = 3, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    p->width = p->loadedWidth = job.width;
    p->height = p->loadedHeight = job.height;
    if (!p->makeProjectPyramids() || !p->makePreviewPyramid())
        return false;
    const size_t pixels = size_t(job.width) * job.height;
    const char *names[3] = {"IMG_0001.CR2", "Müller_日本.tif", "photo-3.jpg-lmpx"};
    const bool raw[3] = {true, false, false};
    const int bps[3] = {2, 2, 1};
    const double ev[3] = {-2.0, 0.0, 2.3};
    job.photos.clear();
    job.keepMask.clear();
    for (int k = 0; k < photoCount; ++k) {
        auto *photo = new imageInfo_t;
        photo->id = k;
        photo->path = QString("/photos/") + QString::fromUtf8(names[k % 3]);
        photo->isRaw = raw[k % 3];
        photo->bytesPerSample = bps[k % 3];
        photo->ev = ev[k % 3] + k / 3;
        photo->kind = raw[k % 3] ? 4 : 1;
        std::vector<uint16_t> image(pixels * 3);
        for (uint16_t &s : image)
            s = uint16_t(random());
        pyramid view;
        view.init();
        view.makePyramid(job.width, job.height, 1, 2, 3, false, 0);
        view.levels[0].usData = image.data();
        view.levels[0].ucData = reinterpret_cast<uint8_t *>(image.data());
        const bool ok = p->writeToTempFile(photo, 0, &view, 0);
        p->photos.add(photo);
        if (!ok)
            return false;
        job.photos.push_back(image);
        job.keepMask.push_back(photo->isRaw || photo->bytesPerSample == 2 ? 0xFFF0 : 0xFFC0);
    }
    const size_t previewPixels = size_t(p->previewWidth) * p->previewHeight;
    job.ghost.resize(previewPixels);
    for (uint8_t &g : job.ghost)
        g = uint8_t(random() % (photoCount + 1));
    std::memcpy(p->images.ghostMask.levels[0].ucData, job.ghost.data(), previewPixels);

    job.layerMask.assign(projectLayerSlots, {});
    for (int j : {2, 5}) {
        p->tm.layerEnabled[j] = true;
        p->images.layerMasks[j].release();
        p->images.layerMasks[j] = makeMask(job.width, job.height);
        job.layerMask[j].resize(pixels);
        for (uint8_t &m : job.layerMask[j])
            m = uint8_t(random());
        std::memcpy(p->images.layerMasks[j].levels[0].ucData, job.layerMask[j].data(), pixels);
    }
    p->tm.layerEnabled[0] = true;
    for (int j = 0; j < projectLayerSlots; ++j) {
        if (j > 0) // the base layer is always opaque: a load restores only the others' opacity
            p->tm.layerSettings[j].opacity = 0.25 + 0.05 * j;
        p->tm.layerSettings[j].gamma = 1.0 + 0.1 * j;
        p->tm.layerSettings[j].sharpness = 0.01 * j;
    }
    job.hdr.resize(pixels * 3);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    for (float &v : job.hdr)
        v = value(random);
    std::memcpy(p->hdr.hdrImage.levels[0].fData, job.hdr.data(), job.hdr.size() * sizeof(float));

    projectJobOptions_t &o = job.options;
    o.evSource = 2;
    o.autoAlign = true;
    o.hdrMethod = 1;
    o.selectivity = 3;
    o.smartMergeStrength = 4;
    o.deghost = true;
    o.denoise = true;
    o.denoiseStrength = 37.9;
    o.denoiseSoftness = 12.2;
    o.denoiseColors = 5.5;
    o.panorama360 = true;
    o.lensCorrectionMode = 1;
    o.haloReduction = true;
    o.defringe = true;
    o.rejectBrightest = 2;
    o.rejectDarkest = 1;
    o.lcNoiseStrength = 0.35;
    o.lcNoiseSoftness = 0.65;
    o.whitePointThreshold = 0.995;
    o.lcCorrection = 1.75;
    o.hdrMedian = 0.18;
    o.layerNames[2] = QString::fromUtf8("Himmel ☁");
    o.layerNames[5] = QString::fromUtf8("a layer name far longer than thirty-one bytes ünd mehr");

    static const char carrier[] = "\xFF\xD8\xFF\xE1 not a real JPEG, only carrier bytes \xFF\xD9";
    job.carrier = QByteArray(carrier, int(sizeof carrier - 1));
    return true;
}

/// The carrier the save consumes: the session folder's "dummy_1.jpg".
inline bool placeCarrier(processingProject *p, const QByteArray &carrier, int photo = 1)
{
    return writeBytes(p->sessionPath + QString("dummy_%1.jpg").arg(photo), carrier);
}

/// Runs the writer as the main window does: on a thread of its own, wired by the program's rule.
inline bool saveJob(processingProject *p, const QString &target, const projectJobOptions_t &options, bool embed,
                    bool hdr)
{
    saveProjectWorker worker;
    worker.project = p;
    worker.fileName = target;
    worker.embedInputs = embed;
    worker.saveHdr = hdr;
    worker.options = options;
    EXPECT_EQ(runJobAsTheProgramDoes(&worker, &saveProjectWorker::doSaveProject), 1);
    return worker.result;
}

/// Names in folder that start with the writer's temporary prefix.
inline QStringList leftoverTemporaries(const QString &folder)
{
    return QDir(folder).entryList({".*.tmp-*"}, QDir::Files | QDir::Hidden);
}

/// With LUMETRA_FUZZ_SEED_DIR set (fuzz/seeds/project when the seeds are refreshed), a copy of a
/// saved project goes there as a seed of the project-file fuzzer. Off in normal runs.
inline void exportFuzzSeed(const QString &path, const QString &name)
{
    const QString folder = qEnvironmentVariable("LUMETRA_FUZZ_SEED_DIR");
    if (!folder.isEmpty()) {
        QFile::remove(folder + "/" + name);
        QFile::copy(path, folder + "/" + name);
    }
}
