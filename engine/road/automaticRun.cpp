#include "engine/road/automaticRun.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/unattendedRun.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/hdr/hdrFileColour.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/output/resultEncoders.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/resultNaming.h"
#include "engine/output/resultSaveSettings.h"
#include "engine/road/processingRoad.h"
#include "engine/tonemap/presetLibrary.h"
#include "engine/tonemap/tmSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("processingRoad", text);
}

/// The tone-mapping settings a run starts from: the last ones used when the user wants them,
/// else the chosen default, else the built-in default.
QString startingSettingsPath()
{
    if (settingsStore->misc.useLastPresetAsDefault) {
        const QString last = lastUsedPresetPath();
        if (QFileInfo(last).isFile())
            return last;
    }
    checkDefaultSettingsPath(settingsStore->misc.defaultToneMappingSettings);
    return settingsStore->misc.defaultToneMappingSettings;
}

/// What the save dialog of an automatic save holds: the stored saving choices, the command line's
/// format, bits per channel and colour space.
resultChoices_t automaticSaveChoices(const unattendedRequest_t &request, const processingProject &project)
{
    const savingResultSettings_t &saving = settingsStore->savingResult;
    resultChoices_t c;
    // The command line chose the format: a given name keeps its suffix even when that names none.
    c.format = request.outputFormat;
    c.encoder = storedEncoderOptions(saving);
    // The command line's bits per channel are the chosen format's, where it has that depth.
    const int deep = request.bitsPerChannel == 16 ? 16 : 8;
    switch (c.format) {
    case outputFormat_t::tiff:
        c.encoder.tiffBits = deep;
        break;
    case outputFormat_t::jpeg2000:
        c.encoder.jpeg2000Bits = deep;
        break;
    case outputFormat_t::jpegXl:
        c.encoder.jpegXlBits = deep;
        break;
    case outputFormat_t::heic:
        c.encoder.heicBits = request.bitsPerChannel == 10 ? 10 : 8;
        break;
    default:
        break;
    }
    c.convertTo = request.outputColorSpace;
    c.transferExif = saving.transferExif;
    c.transferExifGps = saving.transferExifGps;
    c.transferExifMakerNotes = saving.transferExifMakerNotes;
    c.dpi = saving.dpi;
    c.description = defaultResultDescription(project);
    c.logo = settingsStore->userLogo.enabled;
    c.logoLocation = settingsStore->userLogo.location;
    return c;
}
} // namespace

automaticRun::automaticRun(const unattendedRequest_t &request, processingRoad *road, processingProject *project,
                           roadReporter *reporter)
    : request(request), road(road), project(project), reporter(reporter)
{
    road->setSettings(runSettings(request));
}

bool automaticRun::settingsFileUsable(const unattendedRequest_t &request, roadReporter *reporter)
{
    const QString &path = request.settingsPath;
    if (path.isEmpty() || QFileInfo(path).isFile())
        return true;
    reporter->failure(exitInputUnreadable, path,
                      QFileInfo::exists(path) ? tr("not a regular file") : tr("no such file"));
    return false;
}

roadSettings_t automaticRun::runSettings(const unattendedRequest_t &request)
{
    roadSettings_t settings = request.merge;
    settings.hdrColorSpace = hdrColorSpaceFromStored(*settingsStore);
    settings.toneMappingSettingsPath = request.settingsPath.isEmpty() ? startingSettingsPath() : request.settingsPath;
    return settings;
}

bool automaticRun::hdrFileSettled()
{
    // A single photo is enhanced, and a finished HDR image goes from its load straight to the tone
    // mapping: neither writes an HDR file or has ghosts removed.
    roadSettings_t s = road->settings();
    if (!s.saveHdr || project->photos.size() < 2)
        return true;
    QString cause;
    if (!settleUnattendedHdrPath(s.saveHdrPath, &cause)) {
        reporter->failure(exitSaveFailed, s.saveHdrPath, cause);
        return false;
    }
    road->setSettings(s);
    return true;
}

roadSettings_t automaticRun::pictureSettings()
{
    roadSettings_t picture = road->settings();
    resultChoices_t choices = automaticSaveChoices(request, *project);
    choices.fileName = automaticResultName(request.givenOutputPath, request.outputFolder, request.outputFormat,
                                           project->photos.list(), int(project->photos.midId),
                                           settingsStore->savingResult.defaultOutputFileName, &choices.freeNames);
    logMessage("Automatic result: %s\n", choices.fileName.toLocal8Bit().constData());
    picture.result = resultSaveSettingsOf(choices);
    picture.resizeLongEdge = resultTakesSaveOptions(choices.format) ? std::max(request.resizeLongEdge, 0) : 0;
    // ExifTool, idle from here to the save, compiles its writing code meanwhile instead of at the
    // end of the run.
    if (picture.result.transferExif)
        warmUpMetadataWriting(project);
    return picture;
}

QString automaticRun::projectInput(const QStringList &inputs)
{
    for (const QString &input : inputs)
        if (fileSuffix(input).toLower() == QLatin1String("lmpx"))
            return input;
    return QString();
}

bool automaticRun::loadProject(const QString &path)
{
    // Plug-in mode leaves project files alone, as the window's project commands do: with no one to
    // close the window, the run ends here, and the host learns there is no picture.
    if (request.plugin) {
        reporter->failure(
            exitInputUnreadable, path,
            QCoreApplication::translate("mainWindow", "This function is unavailable when working in plug-in mode."));
        return false;
    }
    // A settings file named beside a project must be one the run can read, though the project's
    // own layers take the place of what it holds.
    if (!request.settingsPath.isEmpty()) {
        tmSettings_t named;
        QString error;
        if (loadToneMappingSettings(request.settingsPath, project->sessionPath, true, &named, applyLoadedSettings_t(),
                                    &error) != settingsFileLoaded) {
            reporter->failure(exitInputUnreadable, request.settingsPath, unreadableSettingsCause(error));
            return false;
        }
    }
    // Photos named before the project are left out, as the window's photo import leaves them.
    if (request.inputPhotos.size() > 1 && request.inputPhotos.first() != path)
        reporter->ask(mbWarning,
                      QCoreApplication::translate("mainWindow", "Loading just: %1.").arg(QFileInfo(path).fileName()),
                      QStringLiteral("{ABF6E9E5-6631-4722-A60B-7C8FBB339C3D}"), mbOk);
    openedProject_t opened = openProjectFile(path, "automaticRun::loadProject");
    if (opened.outcome != openedProject_t::opened) {
        reporter->failure(exitInputUnreadable, path, opened.cause);
        return false;
    }
    const project_header_ver_5_t &h = *opened.header;
    project->loadedFromProjectFile = true;
    // The photos decode straight from the file, each under its stored name.
    photoLoadRequest_t photos;
    photos.embedded = projectPhotoDescriptors(h, path);
    for (const lmpx_imageData_t &d : photos.embedded)
        photos.files << projectText(h.photoName[d.index], projectPhotoNameBytes) + "-lmpx";
    bool ok = !photos.files.isEmpty() && road->load(photos);
    if (ok) {
        // Then the ghost mask and the HDR image, from the file still open.
        loadProjectWorker rest;
        rest.project = project;
        rest.fileName = path;
        rest.file = opened.file;
        rest.header = &h;
        rest.doLoadProject();
        ok = rest.result;
    }
    if (ok) {
        takeProjectExposureValues(project, h);
        ok = readProjectLayers(project, opened.file, h, nullptr);
    }
    if (ok) {
        // The records read hold none of the tables the tone mapping works from: each is made for
        // the project's size, the base layer last, which stays the current one.
        for (int e = 1; e < projectLayerSlots; ++e)
            if (project->tm.layerEnabled[e] && !project->tm.layerSettings[e].ready)
                readyLayerTables(project, &project->tm.layerSettings[e]);
        project->tm.currentLayer = 0;
        readyLayerTables(project, &project->tm.layerSettings[0]);
        projectResponseCurve_t curve;
        const bool curveStored = readProjectResponseCurve(opened.file, h, curve);
        takeProjectOptions(project, h);
        finishProjectLoad(project, h, curveStored ? &curve : nullptr);
    }
    closeProjectFile(opened.file);
    if (!ok) {
        // A photo of the project that failed has ended the run with its own cause already.
        if (unattendedExitStatus() == exitResultWritten)
            reporter->failure(exitInputUnreadable, path, tr("the project cannot be read"));
        return false;
    }
    // The project's HDR image is taken as merged; the layers are the tone mapping's settings.
    if (h.hdrOffset != 0)
        road->takeLoadedState(roadState_t::hdrNormalised);
    roadSettings_t s = road->settings();
    s.toneMappingSettingsPath.clear();
    road->setSettings(s);
    return true;
}

bool automaticRun::run()
{
    saved.clear();
    const QString projectFile = projectInput(request.inputPhotos);
    bool loaded = false;
    if (projectFile.isEmpty()) {
        project->readMetadataAheadOf(request.inputPhotos);
        if (project->exiftool)
            project->exiftool->endWatchdogIfAnswered();
        loaded = road->load(request.inputPhotos);
    } else {
        if (project->exiftool)
            project->exiftool->endWatchdogIfAnswered();
        loaded = loadProject(projectFile);
    }
    // Photos refused before any of them was taken end a plug-in run with the box its window shows
    // before it closes.
    if (!loaded && request.plugin && projectFile.isEmpty() && project->photos.isEmpty())
        reporter->ask(mbError, QCoreApplication::translate("unattendedRoad", "Photos not loaded, Lumetra will exit."),
                      QString(), mbOk);
    // What is merged next: nothing when the run took a finished HDR image or a project's.
    const bool merges = loaded && road->state() < roadState_t::hdrNormalised;
    // The Generate HDR dialog's automatic tuning, as the dialog leaves it in the stored choices; a
    // finished HDR image never meets the dialog, and its loader's normalisation reads them as stored.
    if (merges && !project->photos.first()->isHdr) {
        generateHdrSettings_t &g = settingsStore->generateHdr;
        const bool untuned = g.showAutoTuneOption && g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess;
        g.dontRecoverResponseCurve = g.dontNormalize = g.dontPreprocess = untuned;
    }
    // A project's photos are merged as the Generate HDR job merges them: the job's start drops the
    // response curve the file brought, and the merge recovers one of its own.
    if (merges && !projectFile.isEmpty())
        project->curves.responseCurveDone = false;
    loaded = loaded && (!merges || hdrFileSettled());
    // The picture's name and save choices follow from the photos alone.
    const bool toneMapped = !road->settings().noToneMapping;
    const roadSettings_t picture = loaded && toneMapped ? pictureSettings() : road->settings();
    if (!(loaded && road->runUntil(roadState_t::hdrNormalised))) {
        // Every refusal on the way ended the run with its own cause; this one catches a road that
        // stopped without saying why.
        if (unattendedExitStatus() == exitResultWritten)
            reporter->failure(road->state() == roadState_t::empty ? exitInputUnreadable : exitNothingToMerge,
                              request.inputPhotos.value(0), tr("the photos were not merged"));
        return false;
    }
    if (!toneMapped)
        return true;
    road->setSettings(picture);
    if (!road->runUntil(roadState_t::saved))
        return false;
    saved = road->settings().result.fileName;
    // Nothing asks ExifTool anything after a saved picture: it ends while the run closes.
    if (project->exiftool)
        project->exiftool->askToQuit();
    return true;
}
