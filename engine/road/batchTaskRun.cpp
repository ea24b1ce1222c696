#include "engine/road/batchTaskRun.h"

#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchTask.h"
#include "engine/batch/batchTexts.h"
#include "engine/batch/presetPaths.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/hdr/exposureValues.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/resultResize.h"
#include "engine/output/resultSaveSettings.h"
#include "engine/output/saveProjectWorker.h"
#include "engine/road/batchTaskReporter.h"
#include "engine/road/processingRoad.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/tonemap/tmSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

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

/// What a batch task asks of the work handed its project: the batch's thread rule, quiet messages
/// and the task's local-contrast noise filter and halo reduction.
projectRun_t batchTaskRunRecord(const batchRunOptions_t &run)
{
    projectRun_t record;
    record.threads = threadRule_t::batch;
    record.quietMessages = true;
    if (const batchTaskItemSettings_t *task = run.batchTask) {
        record.ownLocalContrastNoise = true;
        record.localContrastNoiseStrength = task->LocalContrastOptions_DenoiseStrength;
        record.localContrastNoiseSoftness = task->LocalContrastOptions_DenoiseSoftness;
        record.haloReduction = task->LocalContrastOptions_HaloReduction != 0;
    }
    return record;
}

QString batchText(const char *words)
{
    return QCoreApplication::translate("batch", words);
}
} // namespace

void takeRunOutputChoices(const batchRunOptions_t &run, const resultEncoderOptions_t &encoder, batchResultTask_t &out)
{
    out.format = outputFormatFromCode(run.batchFormat);
    out.projectOutput = run.batchProjectFormat;
    out.overwrite = run.batchOverwrite;
    out.encoder = encoder;
    out.convertTo = run.batchColorSpace;
    out.resize = run.batchResize;
    out.longEdge = run.batchResizeLongEdge;
    out.logo = run.batchUserLogo;
    out.logoLocation = run.batchLogoLocation;
    out.transferExif = run.batchTransferExif;
    out.transferExifGps = run.batchKeepGeolocation;
    out.transferExifMakerNotes = run.batchKeepMakerNotes;
    out.dpi = run.batchDpi;
}

batchTaskJob_t batchTaskJobOf(const batchTaskItemSettings_t &task, const QStringList &photos,
                              const batchRunOptions_t &run, const batchResultTask_t &output,
                              const programOptionsSettings *store)
{
    batchTaskJob_t job;
    job.photos = photos;
    const generateHdrSettings_t defaults;
    job.settings = roadSettingsFromTask(task, store ? store->generateHdr : defaults, run.batchHdrColorSpace);
    job.settings.hdrColorSpace = store ? hdrColorSpaceFromStored(*store) : 0;
    job.settings.hdrLoad = hdrLoadSettingsFromTask(
        &task, run.batchHdrColorSpace, store ? hdrLoadSettingsFromStored(store->loadHdr) : hdrLoadSettings_t());
    // The task's HDR file, whatever the merge or the input, under the task's name; unless the run
    // replaces files, one that took the name since the task chose it stays and the image takes the
    // next number.
    if (run.batchHdrFormat >= 0) {
        const QString suffix = batchHdrExtension(run.batchHdrFormat);
        QString path;
        if (safeChildPath(run.batchOutputFolder, QFileInfo(run.batchOutputPath).fileName() + suffix, path)) {
            job.settings.saveHdr = true;
            job.settings.saveHdrOfAnyInput = true;
            job.settings.saveHdrPath = path;
            if (!run.batchOverwrite)
                job.settings.saveHdrFreeNames = {path.left(path.size() - suffix.size()), suffix, 1};
        } else {
            logMessage("Invalid batch HDR output path\n");
        }
    }
    job.run = run;
    job.run.batchTask = run.batchTask ? run.batchTask : &task;
    job.output = output;
    // The outputs: one settings file each, a preset series once per preset.
    if (task.UsePreset == 2) {
        const QStringList series = effectivePresetSeries(task);
        for (int i = 0; i < series.size(); ++i) {
            // Without a tone-mapped result only the first pass runs, which saves the project file.
            if (i > 0 && output.format == outputFormat_t::none)
                break;
            job.settingsFiles.append(getPresetPath(series.at(i)));
            job.suffixes.append("-" + presetSuffixName(series.at(i)));
        }
    } else {
        job.settingsFiles.append(task.UsePreset == 1 ? getPresetPath(task.PresetName) : task.SettingsFn);
        job.suffixes.append(QString());
    }
    return job;
}

batchTaskRun::batchTaskRun(const batchTaskJob_t &job, batchTaskReporter *reporter) : job(job), reporter(reporter) {}

batchTaskRun::~batchTaskRun()
{
    cancel();
    // The road goes before the project it works on.
    road.reset();
}

QString batchTaskRun::text(const char *words) const
{
    // The lines a task run through the window wrote, in the window's words.
    return QCoreApplication::translate("mainWindow", words);
}

void batchTaskRun::cancel()
{
    token.cancel();
    std::lock_guard<std::mutex> locked(holdLock);
    holdChanged.notify_all();
}

void batchTaskRun::hold(bool on)
{
    {
        std::lock_guard<std::mutex> locked(holdLock);
        held = on;
    }
    holdChanged.notify_all();
}

bool batchTaskRun::goOn()
{
    std::unique_lock<std::mutex> locked(holdLock);
    holdChanged.wait(locked, [this] { return !held || token.cancelled(); });
    return !token.cancelled();
}

bool batchTaskRun::makeProject()
{
    if (road)
        return true;
    const roadSettings_t &s = job.settings;
    // Only the lens step asks for the lens database and the photos' lenses.
    project = std::make_unique<processingProject>(s.autoLensCorrection || s.defringe);
    if (!project->isValid()) {
        project.reset();
        return false;
    }
    project->run = batchTaskRunRecord(job.run);
    project->readMetadataAheadOf(job.photos);
    reporter->takeTask(project.get(), &job.run, s.fits);
    road = std::make_unique<processingRoad>(project.get(), s, reporter, &token);
    return true;
}

bool batchTaskRun::run()
{
    if (!makeProject())
        return false;
    const bool ok = runTask();
    if (project->exiftool)
        project->exiftool->askToQuit();
    return ok;
}

bool batchTaskRun::runTask()
{
    if (!goOn() || !road->load(job.photos) || !goOn())
        return false;
    tellLoaded();
    // The steps up to the HDR image, each as the road names the next.
    while (road->state() < roadState_t::hdrNormalised)
        if (!runStep(road->nextStep()) || !goOn())
            return false;
    if (!merged())
        return false;
    for (int output = 0; output < job.settingsFiles.size(); ++output)
        if (!goOn() || !makeOutput(output))
            return false;
    return true;
}

bool batchTaskRun::runStep(roadStep_t step)
{
    const roadSettings_t &s = road->settings();
    // The steps a task run through the window named in the log, in the Generate HDR dialog's words.
    const auto hdrText = [](const char *words) { return QCoreApplication::translate("generateHDR", words); };
    const bool runs = road->stepRuns(step);
    if (runs && step == roadStep_t::lens) {
        const bool lens = s.autoLensCorrection, fringe = s.defringe;
        reporter->line(1, lens && fringe ? hdrText("Lens correction") + " & " + hdrText("Defringe") + "..."
                          : lens         ? hdrText("Lens correction") + "..."
                                         : hdrText("Defringe") + "...");
    } else if (runs && step == roadStep_t::alignment) {
        reporter->line(1, hdrText("Auto alignment..."));
    } else if (runs && step == roadStep_t::merge) {
        int used = 0;
        for (const imageInfo_t *photo : project->photos)
            used += photo->used ? 1 : 0;
        if (used == 1) {
            reporter->line(1, hdrText("LDR enhancement..."));
        } else {
            reporter->line(1, hdrText("HDR generation..."));
            if (s.ghostRemoval && s.method == 0)
                reporter->line(1, hdrText("Ghost removal..."));
        }
    }
    return road->runStep(step);
}

void batchTaskRun::tellLoaded()
{
    processingProject &p = *project;
    for (const imageInfo_t *photo : p.photos)
        reporter->line(1, text("Loaded") + ": " + nativeAbsolutePath(splitSubImagePath(photo->path)));
    // The exposure values as the load chose them with the task's choice: what the log tells of them.
    const evOutcome_t &evs = road->exposureOutcome();
    evSource = projectEvSource(evs.taken);
    const batchTaskItemSettings_t *task = job.run.batchTask;
    if (!p.photos.isEmpty() && !p.photos.first()->isHdr && task) {
        // Told only for a True HDR task, the one merge that calibrates from the exposures.
        if (evs.found.missingExifWarning && task->HdrMethod == 0)
            reporter->line(3, text("No complete EXIF data found in input photos. Providing correct EV values is "
                                   "necessary for proper calibration."));
        if (evs.chosen) {
            const batchEvChoice_t &choice = evs.choice;
            reporter->line(choice.logLevel == 0 ? 1 : 3,
                           choice.logLevel == 3 ? choice.logText.toHtmlEscaped() : choice.logText);
        }
        if (evs.contradicted)
            reporter->line(3, text("The EV calculated from EXIF data seem to be incorrect (bad values written by the "
                                   "camera?). Lumetra automatically estimated the EV values by comparing the photos."));
        if (!(checkBracketEvs(p.photos.list(), int(p.photos.midId), evs.found.exifAebAvailable && !evs.contradicted)
                  .minEvDistance >= 0.01))
            reporter->line(3, text("Warning! There are photos that have the same EV value. It is all right as far "
                                   "as it was intended."));
    }
    if (p.photos.size() > 1)
        for (const imageInfo_t *photo : p.photos)
            reporter->line(1, QString("- %1: %L2 EV").arg(photo->path).arg(photo->ev, 0, 'f', 2));
}

bool batchTaskRun::merged()
{
    if (job.output.format != outputFormat_t::none)
        reporter->line(1, text("Tone mapping..."));
    if (job.run.batchHdrFormat >= 0) {
        if (!reporter->hdrFileWritten()) {
            reporter->line(4, batchText("Failed to save HDR image."));
            return false;
        }
        // The 32-bit TIFF came with the reference photo's tags and profile from the writer.
        reporter->line(1, batchPathLogText(batchText("Saved as"), reporter->hdrFilePath()));
    }
    return true;
}

void batchTaskRun::loadOutputSettings(int output)
{
    processingProject *p = project.get();
    const QString path = job.settingsFiles.at(output);
    reporter->line(1, batchText("Loading settings") + ": " +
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
        reporter->line(4, batchText("Failed to load tone mapping settings file, using defaults..."));
        loadFirstLayerSettings(p, defaults, &error);
    }
    const batchTaskItemSettings_t *task = job.run.batchTask;
    if (task && task->ForceDisableAutoClip) {
        logMessage("Force disable histogram clipping\n");
        tmSettings_t &s = p->tm.layerSettings[std::clamp(int(p->tm.currentLayer), 0, 9)];
        disableAutoClipping(&s);
        readyLayerTables(p, &s);
    }
}

bool batchTaskRun::makeOutput(int output)
{
    processingProject *p = project.get();
    loadOutputSettings(output);
    reporter->line(1, text("Saving result") + "...");
    const batchResultTask_t &o = job.output;
    if (output == 0 && o.projectOutput != 0) {
        // The project file goes with the first output, as its settings stand.
        batchOutputNames_t names;
        if (!batchOutputNames(o.basePath, o.destinationFolder, job.suffixes.value(output), o.format, true, o.overwrite,
                              names)) {
            reporter->line(4, text("Invalid batch output path."));
            return false;
        }
        if (!saveProject(names.project, names.projectRest)) {
            reporter->line(4, text("Failed to save project."));
            return false;
        }
    }
    // Nothing tone-mapped is saved: the task is done with its HDR image.
    if (o.format == outputFormat_t::none)
        return true;
    batchOutputNames_t names;
    if (!batchOutputNames(o.basePath, o.destinationFolder, job.suffixes.value(output), o.format, false, o.overwrite,
                          names)) {
        reporter->line(4, text("Invalid batch output path."));
        return false;
    }
    roadSettings_t s = road->settings();
    s.toneMappingSettingsPath.clear();
    resultChoices_t choices;
    choices.fileName = names.result;
    choices.freeNames = names.resultRest;
    choices.format = o.format;
    choices.encoder = o.encoder;
    choices.convertTo = o.convertTo;
    choices.transferExif = o.transferExif;
    choices.transferExifGps = o.transferExifGps;
    choices.transferExifMakerNotes = o.transferExifMakerNotes;
    choices.dpi = o.dpi;
    choices.description = defaultResultDescription(*p);
    choices.logo = o.logo;
    choices.logoLocation = o.logoLocation;
    s.result = resultSaveSettingsOf(choices);
    s.resizeLongEdge = o.resize && resultTakesSaveOptions(o.format) ? std::max(o.longEdge, 0) : 0;
    road->setSettings(s);
    if (s.resizeLongEdge > 0) {
        const QSize size = resizedResultSize(p->width, p->height, s.resizeLongEdge);
        if (!size.isEmpty())
            reporter->line(1, text("Resize") + ": " + QString("(%1 x %2)").arg(size.width()).arg(size.height()));
    }
    if (s.result.transferExif && output == 0)
        warmUpMetadataWriting(p);
    // Every output is made again from the merged image, by the steps the road names from the
    // preparation on; a step that does not move the road on ends the output.
    road->redoFrom(roadStep_t::toneMappingPreparation);
    while (road->state() < roadState_t::saved) {
        const roadState_t before = road->state();
        if (!runStep(road->nextStep()) || !goOn() || road->state() <= before)
            return false;
    }
    // The next free name when another run's file took the chosen one meanwhile.
    const QString resultPath = road->settings().result.fileName;
    logMessage("Saved: %s\n", resultPath.toLocal8Bit().constData());
    reporter->line(1, text("Saved as") + ": " + nativeAbsolutePath(resultPath).toHtmlEscaped());
    return true;
}

bool batchTaskRun::saveProject(const QString &path, const freshNames_t &freeNames)
{
    processingProject *p = project.get();
    if (p->photos.isEmpty() || !settingsStore)
        return false;
    logMessage("batchTaskRun: project output '%s'\n", path.toLocal8Bit().constData());
    addRecentPath(settingsStore->openSaveDialogs.saveProjectLast, {path});
    addRecentPath(settingsStore->openSaveDialogs.openProjectLast, {dirOfPath(path)});
    saveProjectWorker w;
    w.fileName = path;
    w.freeNames = freeNames;
    // A batch project always carries the HDR image; with the inputs when asked, unless the input is one.
    w.saveHdr = true;
    w.embedInputs = job.output.projectOutput == 1 && !p->photos.first()->isHdr;
    w.project = p;
    projectJobOptions_t &o = w.options;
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
    w.doSaveProject();
    if (!w.result)
        return false;
    logMessage("Project saved: %s\n", path.toUtf8().constData());
    reporter->line(1, text("Saved as") + ": " + nativeAbsolutePath(w.fileName).toHtmlEscaped());
    return true;
}
