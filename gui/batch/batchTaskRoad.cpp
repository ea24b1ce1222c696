#include "gui/batch/batchTaskRoad.h"

#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchTask.h"
#include "engine/batch/batchTexts.h"
#include "engine/batch/presetPaths.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/workerWiring.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/hdr/exposureValues.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultResize.h"
#include "engine/output/saveProjectWorker.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadSettings.h"
#include "engine/road/roadStepWorker.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/tmSettings.h"
#include "gui/batch/batch.h"
#include "gui/hdr/EVselection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace
{
/// The project file's code of an exposure-value source: 1 EXIF, 2 EXIF (AEB), 3 automatic, 0 manual.
int projectEvSource(evSource_t source)
{
    switch (source) {
    case evSource_t::exif:
        return 1;
    case evSource_t::exifAeb:
        return 2;
    case evSource_t::automatic:
        return 3;
    default:
        return 0;
    }
}

/// What a batch task asks of the work handed its project: the batch's thread rule, quiet messages,
/// the task's local-contrast noise filter and halo reduction, and its HDR file.
projectRun_t batchTaskRunRecord(batchRunOptions_t *run)
{
    projectRun_t record;
    record.threads = threadRule_t::batch;
    record.quietMessages = true;
    record.batchHdr = run;
    if (const batchTaskItemSettings_t *task = run->batchTask) {
        record.ownLocalContrastNoise = true;
        record.localContrastNoiseStrength = task->LocalContrastOptions_DenoiseStrength;
        record.localContrastNoiseSoftness = task->LocalContrastOptions_DenoiseSoftness;
        record.haloReduction = task->LocalContrastOptions_HaloReduction != 0;
    }
    return record;
}
} // namespace

batchTaskRoad::batchTaskRoad(batch *window, const batchTaskJob_t &job)
    : QObject(window), window(window), job(job), reporter(window)
{
}

batchTaskRoad::~batchTaskRoad()
{
    token.cancel();
    // The step's thread lets go of the worker by itself; the project must outlast the step.
    if (worker)
        worker->waitUntilDone();
    // The project file's writer reads the project until it has written the file: its thread ends
    // once the write returns.
    if (projectWorker && projectThread) {
        projectThread->quit();
        projectThread->wait();
    }
}

QString batchTaskRoad::text(const char *words) const
{
    // The lines a task run through the window wrote, in the window's words.
    return QCoreApplication::translate("mainWindow", words);
}

bool batchTaskRoad::start()
{
    const roadSettings_t &s = job.settings;
    // Only the lens step asks for the lens database and the photos' lenses.
    project = std::make_unique<processingProject>(s.autoLensCorrection || s.defringe);
    if (!project->isValid()) {
        project.reset();
        return false;
    }
    // The task's own project reads the batch's choices where the engine tells a batch task apart:
    // its HDR file, its local-contrast noise, its crop and its thread budget.
    project->run = batchTaskRunRecord(&job.run);
    job.run.batchStep = job.output.format == formatNone ? batchStepNoToneMapping : 0;
    project->readMetadataAheadOf(job.photos);
    reporter.takeTask(project.get(), &job.run, s.fits);
    road = std::make_shared<processingRoad>(project.get(), s, &reporter, &token);

    auto *w = new roadStepWorker(road, job.photos);
    worker = w;
    workerThread = new QThread;
    w->moveToThread(workerThread);
    connect(workerThread, &QThread::started, w, &roadStepWorker::doIt);
    startWorkerThread(w, this, &batchTaskRoad::stepFinished);
    workerThread->start(QThread::InheritPriority);
    return true;
}

void batchTaskRoad::startStep(roadStep_t step)
{
    if (token.cancelled()) {
        end(false);
        return;
    }
    auto *w = new roadStepWorker(road, step);
    const roadSettings_t &s = road->settings();
    // The steps a task run through the window named in the log, in the Generate HDR dialog's words.
    const auto hdrText = [](const char *words) { return QCoreApplication::translate("generateHDR", words); };
    if (w->runs && step == roadStep_t::lens) {
        const bool lens = s.autoLensCorrection, fringe = s.defringe;
        reporter.line(1, lens && fringe ? hdrText("Lens correction") + " & " + hdrText("Defringe") + "..."
                         : lens         ? hdrText("Lens correction") + "..."
                                        : hdrText("Defringe") + "...");
    } else if (w->runs && step == roadStep_t::alignment) {
        reporter.line(1, hdrText("Auto alignment..."));
    } else if (step == roadStep_t::merge && w->runs) {
        int used = 0;
        for (const imageInfo_t *photo : project->photos)
            used += photo->used ? 1 : 0;
        if (used == 1) {
            reporter.line(1, hdrText("LDR enhancement..."));
        } else {
            reporter.line(1, hdrText("HDR generation..."));
            if (s.ghostRemoval && s.method == 0)
                reporter.line(1, hdrText("Ghost removal..."));
        }
    }
    worker = w;
    workerThread = new QThread;
    w->moveToThread(workerThread);
    connect(workerThread, &QThread::started, w, &roadStepWorker::doIt);
    startWorkerThread(w, this, &batchTaskRoad::stepFinished);
    workerThread->start(QThread::InheritPriority);
}

void batchTaskRoad::stepFinished(bool ok)
{
    if (!worker)
        return;
    const roadStep_t step = worker->step;
    deleteWorker(worker);
    workerThread = nullptr;
    if (held) {
        // The question that may stop the task is open: the next step waits for its answer.
        waiting = true;
        waitingStep = step;
        waitingOk = ok;
        return;
    }
    goOnAfter(step, ok);
}

void batchTaskRoad::hold(bool on)
{
    held = on;
    if (on || !waiting)
        return;
    waiting = false;
    goOnAfter(waitingStep, waitingOk);
}

void batchTaskRoad::goOnAfter(roadStep_t step, bool ok)
{
    if (!ok || token.cancelled()) {
        end(false);
        return;
    }
    switch (step) {
    case roadStep_t::load:
        // The photos taken and their exposure values, as the log of a task has always listed them.
        for (const imageInfo_t *photo : project->photos)
            reporter.line(1, text("Loaded") + ": " + nativeAbsolutePath(splitSubImagePath(photo->path)));
        takeTaskExposures();
        if (project->photos.size() > 1)
            for (const imageInfo_t *photo : project->photos)
                reporter.line(1, QString("- %1: %L2 EV").arg(photo->path).arg(photo->ev, 0, 'f', 2));
        break;
    case roadStep_t::toneMappingPreparation:
        startStep(roadStep_t::render);
        return;
    case roadStep_t::render:
        startStep(roadStep_t::save);
        return;
    case roadStep_t::save:
        // The next free name when another run's file took the chosen one meanwhile.
        resultPath = road->settings().result.fileName;
        logMessage("Saved: %s\n", resultPath.toLocal8Bit().constData());
        reporter.line(1, text("Saved as") + ": " + nativeAbsolutePath(resultPath).toHtmlEscaped());
        ++output;
        startOutput();
        return;
    default:
        break;
    }
    if (road->state() < roadState_t::hdrNormalised)
        startStep(road->nextStep());
    else
        merged();
}

void batchTaskRoad::takeTaskExposures()
{
    processingProject &p = *project;
    const batchTaskItemSettings_t *task = job.run.batchTask;
    evSource = projectEvSource(road->exposureValues().source);
    if (p.photos.isEmpty() || p.photos.first()->isHdr || !task)
        return;
    const evAssignment_t evs = assignLoadedExposureValues(p, false);
    evSource_t source = evs.source;
    double step = 0.0;
    // Told only for a True HDR task, the one merge that calibrates from the exposures.
    if (evs.missingExifWarning && task->HdrMethod == 0)
        reporter.line(3, text("No complete EXIF data found in input photos. Providing correct EV values is "
                              "necessary for proper calibration."));
    if (p.photos.size() > 1) {
        const batchEvChoice_t choice = batchEvChoice(task->ManualEVoption, task->EVAEB, task->EVauto, evs);
        if (choice.switchSource) {
            source = choice.source;
            step = source == evSource_t::manual ? EVselection::manualStep(task->ManualEVoption) : 0.0;
        }
        reporter.line(choice.logLevel == 0 ? 1 : 3,
                      choice.logLevel == 3 ? choice.logText.toHtmlEscaped() : choice.logText);
    }
    setExposureValues(p, source, step);
    const int mid = int(p.photos.midId);
    // EXIF EVs that the bracket offsets contradict were written wrong by the camera: the photos are
    // compared instead.
    const evSource_t shown = source == evSource_t::exif ? evSource_t::exif : evSource_t::automatic;
    bool fixed = false;
    evSource = projectEvSource(source);
    if (exifEvsContradicted(p.photos.list(), mid, shown, evs.exifAebAvailable)) {
        setExposureValues(p, evSource_t::automatic, 0.0);
        evSource = projectEvSource(evSource_t::automatic);
        fixed = true;
        reporter.line(3, text("The EV calculated from EXIF data seem to be incorrect (bad values written by the "
                              "camera?). Lumetra automatically estimated the EV values by comparing the photos."));
    }
    if (!(checkBracketEvs(p.photos.list(), mid, evs.exifAebAvailable && !fixed).minEvDistance >= 0.01))
        reporter.line(3, text("Warning! There are photos that have the same EV value. It is all right as far as it "
                              "was intended."));
}

void batchTaskRoad::merged()
{
    if (job.output.format != formatNone)
        reporter.line(1, text("Tone mapping..."));
    if (!job.run.batchHdrSaved) {
        reporter.line(4, QCoreApplication::translate("batch", "Failed to save HDR image."));
        end(false);
        return;
    }
    // The 32-bit TIFF came with the reference photo's tags and profile from the writer.
    const QString hdrFile = job.run.batchHdrPath.isEmpty()
                                ? job.output.basePath + batchHdrExtension(job.run.batchHdrFormat)
                                : job.run.batchHdrPath;
    if (job.run.batchHdrFormat >= 0)
        reporter.line(1, batchPathLogText(QCoreApplication::translate("batch", "Saved as"), hdrFile));
    output = 0;
    startOutput();
}

void batchTaskRoad::startOutput()
{
    if (token.cancelled()) {
        end(false);
        return;
    }
    if (output >= job.settingsFiles.size()) {
        end(true);
        return;
    }
    processingProject *p = project.get();
    const QString path = job.settingsFiles.at(output);
    reporter.line(1, QCoreApplication::translate("batch", "Loading settings") + ": " +
                         (path.isEmpty() ? QString() : nativeAbsolutePath(path).toHtmlEscaped()));
    QString error;
    if (!path.isEmpty() && loadFirstLayerSettings(p, path, &error) != settingsFileLoaded) {
        const QString fallback = defaultPresetPath(currentPresetFolders());
        QString defaults = settingsStore ? settingsStore->misc.defaultToneMappingSettings : fallback;
        if (!fileExists(defaults)) {
            defaults = fallback;
            if (settingsStore)
                settingsStore->misc.defaultToneMappingSettings = defaults;
        }
        reporter.line(
            4, QCoreApplication::translate("batch", "Failed to load tone mapping settings file, using defaults..."));
        loadFirstLayerSettings(p, defaults, &error);
    }
    const batchTaskItemSettings_t *task = job.run.batchTask;
    if (task && task->ForceDisableAutoClip) {
        logMessage("Force disable histogram clipping\n");
        tmSettings_t &s = p->tm.layerSettings[std::clamp(int(p->tm.currentLayer), 0, 9)];
        disableAutoClipping(&s);
        readyLayerTables(p, &s);
    }
    reporter.line(1, text("Saving result") + "...");
    const batchResultTask_t &o = job.output;
    if (output == 0 && o.projectOutput != 0) {
        // The project file goes with the first output, as its settings stand.
        batchOutputNames_t names;
        if (!batchOutputNames(o.basePath, o.destinationFolder, job.suffixes.value(output), o.format, true, o.overwrite,
                              names)) {
            reporter.line(4, text("Invalid batch output path."));
            end(false);
            return;
        }
        if (!startProjectSave(names.project, names.projectRest)) {
            reporter.line(4, text("Failed to save project."));
            end(false);
        }
        return;
    }
    renderOutput();
}

bool batchTaskRoad::startProjectSave(const QString &path, const freshNames_t &freeNames)
{
    processingProject *p = project.get();
    if (p->photos.isEmpty() || !settingsStore)
        return false;
    logMessage("batchTaskRoad: project output '%s'\n", path.toLocal8Bit().constData());
    addRecentPath(settingsStore->openSaveDialogs.saveProjectLast, {path});
    addRecentPath(settingsStore->openSaveDialogs.openProjectLast, {dirOfPath(path)});
    auto *w = new saveProjectWorker;
    w->fileName = path;
    w->freeNames = freeNames;
    // A batch project always carries the HDR image; with the inputs when asked, unless the input is one.
    w->saveHdr = true;
    w->embedInputs = job.output.projectOutput == 1 && !p->photos.first()->isHdr;
    w->project = p;
    projectJobOptions_t &o = w->options;
    o.evSource = evSource;
    takeProjectSteps(o, *p);
    // A merged task records its merge; an HDR image was merged by no one, and the file takes the
    // merge options as they are stored.
    const bool hdrInput = p->photos.first()->isHdr;
    const roadSettings_t s = hdrInput ? roadSettingsFromStored(*settingsStore) : road->settings();
    takeMergeChoices(o, s, p->photos.size() < 2);
    // The local-contrast options the task's planes were prepared with: its own halo reduction and
    // noise filter; the white point is the stored one.
    o.haloReduction = p->run.haloReduction;
    o.lcNoiseStrength = p->run.localContrastNoiseStrength;
    o.lcNoiseSoftness = p->run.localContrastNoiseSoftness;
    o.whitePointThreshold = settingsStore->localContrastOptions.whiteBlow;
    makeProjectMetadataCarriers(p);
    projectWorker = w;
    projectThread = new QThread;
    w->moveToThread(projectThread);
    connect(projectThread, &QThread::started, w, &saveProjectWorker::doSaveProject);
    startWorkerThread(w, this, &batchTaskRoad::projectSaved);
    projectThread->start(QThread::InheritPriority);
    return true;
}

void batchTaskRoad::projectSaved()
{
    saveProjectWorker *w = projectWorker;
    if (!w)
        return;
    const bool ok = w->result;
    const QString path = w->fileName;
    deleteWorker(projectWorker);
    projectThread = nullptr;
    if (!ok) {
        reporter.line(4, text("Failed to save project."));
        end(false);
        return;
    }
    logMessage("Project saved: %s\n", path.toUtf8().constData());
    // The line as the window's project save wrote it.
    window->appendLog("<font color=#c0c0c0>" + text("Saved as") + ": " + nativeAbsolutePath(path) + "</font>");
    renderOutput();
}

void batchTaskRoad::renderOutput()
{
    processingProject *p = project.get();
    const batchResultTask_t &o = job.output;
    if (o.format == formatNone) {
        // Nothing tone-mapped is saved: the task is done with its HDR image.
        ++output;
        startOutput();
        return;
    }
    batchOutputNames_t names;
    if (!batchOutputNames(o.basePath, o.destinationFolder, job.suffixes.value(output), o.format, false, o.overwrite,
                          names)) {
        reporter.line(4, text("Invalid batch output path."));
        end(false);
        return;
    }
    resultPath = names.result;
    roadSettings_t s = road->settings();
    s.toneMappingSettingsPath.clear();
    s.result.fileName = names.result;
    s.result.freeNameChosen = names.resultRest.isSet();
    s.result.freeNames = names.resultRest;
    s.result.format = o.format;
    s.result.encoder = o.encoder;
    s.result.convertTo = o.convertTo;
    s.result.transferExif = o.transferExif;
    s.result.transferExifGps = o.transferExifGps;
    s.result.transferExifMakerNotes = o.transferExifMakerNotes;
    s.result.dpi = o.dpi;
    s.resizeLongEdge = o.resize ? std::max(o.longEdge, 0) : 0;
    QStringList photoNames;
    for (const imageInfo_t *photo : p->photos)
        if (photo->used)
            photoNames << QFileInfo(photo->path).fileName();
    s.result.description = resultDescriptionFromNames(
                               photoNames, settingsStore ? settingsStore->savingResult.defaultDescription : QString())
                               .replace("\n", " ");
    s.result.logoEnabled = o.logo && settingsStore && !settingsStore->userLogo.path.isEmpty();
    s.result.logoLocation = o.logoLocation >= 0 && o.logoLocation <= 8 ? o.logoLocation : 8;
    road->setSettings(s);
    if (s.resizeLongEdge > 0) {
        const QSize size = resizedResultSize(p->width, p->height, s.resizeLongEdge);
        if (!size.isEmpty())
            reporter.line(1, text("Resize") + ": " + QString("(%1 x %2)").arg(size.width()).arg(size.height()));
    }
    if (s.result.transferExif && output == 0)
        p->warmUpMetadataWriting();
    // Every output is made again from the merged image: preparation, render and save.
    startStep(roadStep_t::toneMappingPreparation);
}

void batchTaskRoad::end(bool ok)
{
    if (ended)
        return;
    ended = true;
    if (project && project->exiftool)
        project->exiftool->askToQuit();
    emit finished(ok);
}
