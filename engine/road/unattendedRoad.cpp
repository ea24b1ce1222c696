#include "engine/road/unattendedRoad.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/filePaths.h"
#include "engine/core/outputName.h"
#include "engine/core/pluginCallback.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/hdr/hdrFileColour.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultNaming.h"
#include "engine/road/processingRoad.h"
#include "engine/road/unattendedReporter.h"
#include "engine/tonemap/presetLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <memory>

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
/// bit depth and colour space.
void takeSaveChoices(const unattendedRequest_t &request, const processingProject &project, roadSettings_t &s)
{
    const savingResultSettings_t &saving = settingsStore->savingResult;
    // The command line chose the format: a given name keeps its suffix even when that names none.
    s.result.format = request.outputFormat;
    const userLogoSettings_t &logo = settingsStore->userLogo;
    s.result.logoEnabled = !logo.path.isEmpty() && logo.enabled;
    s.result.logoLocation = logo.location >= 0 && logo.location <= 8 ? logo.location : 8;
    s.result.encoder = resultEncoderOptions_t();
    s.result.dpi = 300;
    s.resizeLongEdge = 0;
    s.result.description.clear();
    // A PNG has no save options: its pixels are written as they are, without the photos' tags.
    if (s.result.format == formatPng) {
        s.result.convertTo = 0;
        s.result.transferExif = s.result.transferExifGps = s.result.transferExifMakerNotes = false;
        return;
    }
    s.result.encoder.jpegQuality = saving.jpegQuality;
    s.result.encoder.jpeg2000Quality = saving.jpeg2000Quality;
    s.result.encoder.jpegXlQuality = saving.jpegXlQuality;
    s.result.encoder.heicQuality = saving.heicQuality;
    s.result.encoder.tiffCompression = saving.tiffCompression;
    s.result.encoder.tiffBitDepth = s.result.encoder.jpeg2000BitDepth = s.result.encoder.jpegXlBitDepth =
        request.bitDepth;
    s.result.encoder.heicBitDepth = request.bitDepth == 10 ? 10 : 8;
    s.result.convertTo = request.outputColorSpace;
    s.result.transferExif = saving.transferExif;
    s.result.transferExifGps = saving.transferExifGps;
    s.result.transferExifMakerNotes = saving.transferExifMakerNotes;
    s.result.dpi = saving.dpi;
    s.resizeLongEdge = std::max(request.resizeLongEdge, 0);
    QStringList names;
    for (const imageInfo_t *photo : project.photos)
        if (photo->used)
            names << QFileInfo(photo->path).fileName();
    s.result.description = resultDescriptionFromNames(names, saving.defaultDescription).replace("\n", " ");
}

} // namespace

bool unattendedRoadTakes(const QStringList &inputPhotos)
{
    if (inputPhotos.isEmpty())
        return false;
    for (const QString &photo : inputPhotos) {
        switch (inputFileKind(photo, false)) {
        case kindJpeg:
        case kindPng:
        case kindBmp:
        case kindJpeg2000:
        case kindHeif:
        case kindAvif:
        case kindRaw:
        // The command line names no dark or flat frame: a FITS photo decodes as the dialog stands
        // when no one has shown it.
        case kindFits:
        case kindTiff:
        case kindJpegXl:
        case kindRadiance:
        case kindOpenExr:
            break;
        default:
            return false;
        }
    }
    return true;
}

namespace
{
/// The run itself; *saved receives the result's path once it is written.
int runRoad(const unattendedRequest_t &request, QString *saved)
{
    unattendedReporter reporter;
    const QString &settingsPath = request.settingsPath;
    // A run with no one watching must not go on with other settings than it was told to use.
    if (!settingsPath.isEmpty() && !QFileInfo(settingsPath).isFile()) {
        reporter.failure(exitInputUnreadable, settingsPath,
                         QFileInfo::exists(settingsPath) ? tr("not a regular file") : tr("no such file"));
        return unattendedExitStatus();
    }

    generateHdrSettings_t &g = settingsStore->generateHdr;
    roadSettings_t settings = request.merge;
    settings.hdrColorSpace = hdrColorSpaceFromStored(*settingsStore);
    settings.toneMappingSettingsPath = settingsPath.isEmpty() ? startingSettingsPath() : settingsPath;

    // Only the lens step asks for the lens database and the photos' lenses.
    auto project = std::make_unique<processingProject>(settings.autoLensCorrection || settings.defringe);
    if (!project->isValid()) {
        reporter.failure(exitInputUnreadable, QString(), tr("Failed to create project"));
        return unattendedExitStatus();
    }
    project->readMetadataAheadOf(request.inputPhotos);
    if (project->exiftool)
        project->exiftool->endWatchdogIfAnswered();
    roadCancelToken cancel;
    processingRoad road(project.get(), settings, &reporter, &cancel);
    // The HDR file's folder is settled once the photos are in, as the merge of a bracket starts.
    // A single photo is enhanced, and a finished HDR image goes from its load straight to the tone
    // mapping as in the window: neither writes an HDR file or has ghosts removed.
    const auto hdrFileSettled = [&] {
        roadSettings_t s = road.settings();
        if (!s.saveHdr || project->photos.size() < 2)
            return true;
        QString cause;
        if (!settleUnattendedHdrPath(s.saveHdrPath, &cause)) {
            reporter.failure(exitSaveFailed, s.saveHdrPath, cause);
            return false;
        }
        road.setSettings(s);
        return true;
    };
    bool loaded = road.load(request.inputPhotos);
    // Photos refused before any of them was taken end a plug-in run with the box its window shows
    // before it closes; with no one to see it, it goes to the log.
    if (!loaded && request.plugin && project->photos.isEmpty())
        reporter.ask(mbError, QCoreApplication::translate("unattendedRoad", "Photos not loaded, Lumetra will exit."),
                     QString(), mbOk);
    // The Generate HDR dialog's automatic tuning, as the dialog leaves it in the stored choices; a
    // finished HDR image never meets the dialog, and its loader's normalisation reads them as stored.
    if (loaded && !project->photos.first()->isHdr) {
        const bool untuned = g.showAutoTuneOption && g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess;
        g.dontRecoverResponseCurve = g.dontNormalize = g.dontPreprocess = untuned;
    }
    loaded = loaded && hdrFileSettled();
    // The picture's name and save choices follow from the photos alone.
    roadSettings_t picture = road.settings();
    if (loaded && !settings.noToneMapping) {
        picture.result.fileName = automaticResultName(
            request.givenOutputPath, request.outputFolder, request.outputFormat, project->photos.list(),
            int(project->photos.midId), settingsStore->savingResult.defaultOutputFileName, &picture.result.freeNames);
        picture.result.freeNameChosen = picture.result.freeNames.isSet();
        logMessage("Automatic result: %s\n", picture.result.fileName.toLocal8Bit().constData());
        takeSaveChoices(request, *project, picture);
        // As in the window's automatic run: ExifTool, idle from here to the save, compiles its
        // writing code meanwhile instead of at the end of the run.
        if (picture.result.transferExif)
            project->warmUpMetadataWriting();
    }
    const bool merged = loaded && road.runUntil(roadState_t::hdrNormalised);
    if (!merged) {
        // Every refusal on the way ended the run with its own cause; this one catches a road that
        // stopped without saying why.
        if (unattendedExitStatus() == exitResultWritten)
            reporter.failure(road.state() == roadState_t::empty ? exitInputUnreadable : exitNothingToMerge,
                             request.inputPhotos.value(0), tr("the photos were not merged"));
        return unattendedExitStatus();
    }
    if (settings.noToneMapping)
        return unattendedExitStatus();
    road.setSettings(picture);
    if (!road.runUntil(roadState_t::saved))
        return unattendedExitStatus();
    *saved = road.settings().result.fileName;
    if (project->exiftool)
        project->exiftool->askToQuit();
    return unattendedExitStatus();
}
} // namespace

int runUnattendedRoad(const unattendedRequest_t &request)
{
    QString saved;
    runRoad(request, &saved);
    // However the run ended, a plug-in host learns which picture to import, or that there is none;
    // a callback file that cannot be written fails the run.
    if (request.plugin)
        answerPluginHost(request.pluginFolder, saved);
    return unattendedExitStatus();
}
