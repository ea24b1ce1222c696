// The main road without the window, on any bracket folder: probe and load, merge (True HDR),
// normalise, prepare local contrast, first preview, render full size with a settings file, save
// JPEG. Each stage calls the engine's own functions as the unattended run ("--auto") reaches them
// through the main window, with the settings a fresh settings folder gives; it prints the wall
// time of each stage and its peak resident memory (the kernel's high-water mark reset before it).
//
// Usage: wholeRoad BRACKET_FOLDER SETTINGS_FILE OUTPUT_FOLDER
// The JPEG is written into OUTPUT_FOLDER as wholeRoad.jpg; the figures go to standard output, one
// "stage" line per stage and a "total" line, which bench/wholeRoad/wholeRoadBench.py reads.
#include "bench/benchSettings.h"
#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/exposureValues.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/imageInfo.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/loaderWaves.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/mainwindow/presetThumbWorker.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/saveResultWorker.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/toneMappingPass.h"
#include "engine/tonemap/toneMappingPreprocessWorker.h"
#include "engine/tonemap/toneMappingRender.h"
#include "engine/tonemap/toneMappingTables.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{

const char *const usage = "usage: wholeRoad BRACKET_FOLDER SETTINGS_FILE OUTPUT_FOLDER\n";

/// Times one stage and prints its line: wall seconds and the resident high-water mark in MB during
/// the stage. Returns the stage's own result.
template <class Work> bool stage(const char *name, Work work, double *total)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const double before = statusMegabytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double seconds = secondsSince(start);
    *total += seconds;
    std::printf("stage %-22s %8.3f s  peak %7.0f MB  (before %5.0f MB)%s\n", name, seconds, statusMegabytes("VmHWM:"),
                before, ok ? "" : "  FAILED");
    std::fflush(stdout);
    return ok;
}

QStringList photoFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList files =
        dir.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG", "*.tif", "*.tiff", "*.png"}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

/// Probes the files and decodes them in waves of loader threads into the project, with the loading
/// buffers the main window lends (the result image, the HDR image's memory, then fresh ones), then
/// completes the metadata and sets the photos' EVs from the best source.
bool probeAndLoad(processingProject *project, const QStringList &files)
{
    bool allowanceShown = false, extensionShown = false;
    QList<imageInfo_t *> pending;
    for (int i = 0; i < files.size(); ++i) {
        auto *photo = new imageInfo_t;
        photo->path = files[i];
        photo->autoRotate = true;
        int count = 1;
        const int r = project->loadPhotoPrepare(photo, pending.size(), files.size(), false, &allowanceShown,
                                                &extensionShown, &count, 0);
        if (r != 0 && r != 3) {
            std::fprintf(stderr, "%s: not accepted (%d) %s\n", qPrintable(files[i]), r,
                         qPrintable(project->lastMessage));
            delete photo;
            qDeleteAll(pending);
            return false;
        }
        pending.append(photo);
    }
    const int threads = workerThreadCount();
    const int w = project->probedWidth, h = project->probedHeight;
    bool ok = true;
    while (!pending.isEmpty() && ok) {
        const int n = loaderWaveSize(pending.size(), threads, w, h);
        std::vector<std::unique_ptr<loadPhotoWorker>> workers;
        std::vector<pyramid> buffers(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            pyramid &buffer = buffers[size_t(i)];
            if (!lendLoaderBuffer(project, i, w, h, buffer)) {
                std::fprintf(stderr, "no memory for a loading buffer\n");
                return false;
            }
            auto worker = std::make_unique<loadPhotoWorker>();
            worker->photo = pending.takeFirst();
            worker->workerId = i;
            worker->project = project;
            worker->image = buffer;
            worker->width = worker->loadedWidth = w;
            worker->height = worker->loadedHeight = h;
            worker->previewDivisor = project->previewDivisor;
            workers.push_back(std::move(worker));
        }
        const int each = loaderThreadsEach(threads, n);
        std::vector<int> status(size_t(n), -1);
        std::vector<std::thread> running;
        for (int i = 0; i < n; ++i) {
            workers[size_t(i)]->rawThreads = each;
            running.emplace_back([&, i] { status[size_t(i)] = workers[size_t(i)]->loadPhoto(); });
        }
        for (std::thread &t : running)
            t.join();
        for (int i = 0; i < n; ++i) {
            imageInfo_t *photo = workers[size_t(i)]->photo;
            if (status[size_t(i)] != 0) {
                std::fprintf(stderr, "%s: did not load (%d)\n", qPrintable(photo->path), status[size_t(i)]);
                ok = false;
                delete photo;
                continue;
            }
            completeExifWithExiftool(project->exiftool, photo->path, photo->kind, photo->exif);
            if (settingsStore->colorManagement.enabled && project->photos.isEmpty()) {
                QString error;
                if (!project->setupColorManagement(photo, &error))
                    std::fprintf(stderr, "colour management: %s\n", qPrintable(error));
            }
            project->makeThumbnail(photo);
            project->photos.append(photo);
            if (i >= 2)
                buffers[size_t(i)].release();
        }
    }
    qDeleteAll(pending);
    if (!ok)
        return false;
    const evAssignment_t evs =
        assignExposureValues(*project, projectEvTables(*project), false, settingsStore->misc.forceUseAebExif);
    for (imageInfo_t *photo : project->photos)
        photo->ev = photo->evDisplayed = evFromSource(*photo, evs.source, 0.0, project->photos.size());
    project->computeEvStatistics();
    project->responseCurveDone = false;
    std::fprintf(stderr, "%d photos %d x %d, EVs from source %d:", int(project->photos.size()), project->width,
                 project->height, int(evs.source));
    for (const imageInfo_t *photo : project->photos)
        std::fprintf(stderr, " %.2f", photo->ev);
    std::fprintf(stderr, "\n");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString bracket = QString::fromLocal8Bit(argv[1]);
    const QString settingsPath = QString::fromLocal8Bit(argv[2]);
    const QString outputFolder = QString::fromLocal8Bit(argv[3]);
    const QStringList files = photoFiles(bracket);
    if (files.size() < 2 || !QFileInfo(settingsPath).isFile() || !QFileInfo(outputFolder).isDir()) {
        std::fprintf(stderr, "%sneeds a folder of two or more photos, a settings file and an existing folder\n", usage);
        return 2;
    }

    // A fresh settings folder, as a first unattended run has: every option at its default.
    benchSettings_t runSettings(QDir::tempPath() + "/lumetra-whole-road-XXXXXX");
    programOptionsSettings *store = &runSettings.store();
    projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
    // The program finds its profiles beside itself; this one lives in another folder of the build.
    setColorProfileFolder(LUMETRA_WHOLE_ROAD_PROFILES);
    std::printf("bracket %s: %d photos; %d worker threads; settings %s; colour management %s\n", qPrintable(bracket),
                int(files.size()), workerThreadCount(), qPrintable(QFileInfo(settingsPath).fileName()),
                store->colorManagement.enabled ? "on" : "off");

    double total = 0.0;
    auto project = std::make_unique<processingProject>();
    processingProject *p = project.get();
    if (!stage(
            "probe+load", [&] { return probeAndLoad(p, files); }, &total))
        return 1;

    // The worker's settings are the Generate HDR dialog's defaults: True HDR, no ghost removal, no
    // noise filter, no HDR file.
    generateHDRworker merge(nullptr, p);
    merge.method = 0;
    if (!stage(
            "merge (True HDR)",
            [&] {
                merge.generateHDR_prepare();
                const busyFlagGuard_t busy(toneMappingBusy);
                return merge.generateHDR_core();
            },
            &total))
        return 1;
    if (!stage(
            "normalise",
            [&] {
                const busyFlagGuard_t busy(toneMappingBusy);
                merge.hdrPreprocess();
                merge.noiseFiltering();
                p->hdrImage.updateLevels(0, false, -1, QRect());
                p->hdrGenerated = p->hdrResult = true;
                return true;
            },
            &total))
        return 1;

    // Layer 0 takes the settings file before the preparation, as the panels hand it on.
    p->currentLayer = 0;
    p->layerEnabled[0] = p->layerVisible[0] = true;
    tmSettings_t *layer = &p->layerSettings[0];
    QString error;
    const int loaded = loadSettingsFile(
        settingsPath, false, layer, false,
        [&](tmSettings_t *target, bool) {
            prepareToneMappingTables(p, target);
            makeVignetteTable(target, p->width, p->height, target->vignetteTableSize);
        },
        &error);
    if (loaded != settingsFileLoaded) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(settingsPath), qPrintable(error));
        return 1;
    }
    if (!stage(
            "local contrast",
            [&] {
                p->localContrastPrepared = p->maskPrepared = false;
                toneMappingPreprocessWorker prepare(p);
                prepare.doIt();
                p->localContrastPrepared = p->maskPrepared = p->tmPrepared = true;
                return true;
            },
            &total))
        return 1;
    // The first preview: its pass over the smallest level sets the automatic black and white points
    // that the full render then uses (there is no view, so no screen pass).
    if (!stage(
            "first preview",
            [&] {
                doToneMapping(p, nullptr, nullptr, layer, nullptr, false, false);
                return layer->ready;
            },
            &total))
        return 1;
    if (!stage(
            "render full size",
            [&] {
                toneMapAllLayers(p);
                return !stopBackgroundWork.load();
            },
            &total))
        return 1;

    // The save of an unattended run: JPEG at the default quality into sRGB, then the move into place.
    const QString target = QDir(outputFolder).filePath("wholeRoad.jpg");
    // The saver's own full render is the stage above, timed there: here it finds the result made.
    saveResultWorker::setFullRenderFunction([](processingProject *) { return true; });
    if (!stage(
            "save JPEG",
            [&] {
                saveResultWorker save(p);
                save.fileName = target;
                save.format = 0;
                save.encoder.jpegQuality = settingsStore->savingResult.jpegQuality;
                save.convertTo = 1;
                save.doSaveResult();
                if (!save.success)
                    return false;
                resultFinishRequest_t request;
                request.fileName = target;
                request.staged = save.staged.get();
                request.format = 0;
                request.convertTo = save.convertTo;
                request.severalPhotos = p->photos.size() > 1;
                request.colorManagement = settingsStore->colorManagement.enabled && p->transformsReady;
                const int mid = std::clamp(int(p->midId), 0, int(p->photos.size()) - 1);
                request.metadataSource = p->photos[mid]->path;
                request.inputProfilePath = processingProject::keptColoursProfileFile(p->photos[mid]->inputProfilePath);
                return finishResultFile(p->exiftool, request).saved;
            },
            &total))
        return 1;
    std::printf("total %.3f s; output %s\n", total, qPrintable(target));
    project.reset();
    settingsStore = nullptr;
    return 0;
}
