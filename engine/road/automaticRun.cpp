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
#include "engine/output/resultNaming.h"
#include "engine/road/processingRoad.h"
#include "engine/tonemap/presetLibrary.h"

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
    picture.result.fileName = automaticResultName(
        request.givenOutputPath, request.outputFolder, request.outputFormat, project->photos.list(),
        int(project->photos.midId), settingsStore->savingResult.defaultOutputFileName, &picture.result.freeNames);
    picture.result.freeNameChosen = picture.result.freeNames.isSet();
    logMessage("Automatic result: %s\n", picture.result.fileName.toLocal8Bit().constData());
    takeSaveChoices(request, *project, picture);
    // ExifTool, idle from here to the save, compiles its writing code meanwhile instead of at the
    // end of the run.
    if (picture.result.transferExif)
        project->warmUpMetadataWriting();
    return picture;
}

bool automaticRun::run()
{
    saved.clear();
    project->readMetadataAheadOf(request.inputPhotos);
    if (project->exiftool)
        project->exiftool->endWatchdogIfAnswered();
    bool loaded = road->load(request.inputPhotos);
    // Photos refused before any of them was taken end a plug-in run with the box its window shows
    // before it closes.
    if (!loaded && request.plugin && project->photos.isEmpty())
        reporter->ask(mbError, QCoreApplication::translate("unattendedRoad", "Photos not loaded, Lumetra will exit."),
                      QString(), mbOk);
    // The Generate HDR dialog's automatic tuning, as the dialog leaves it in the stored choices; a
    // finished HDR image never meets the dialog, and its loader's normalisation reads them as stored.
    if (loaded && !project->photos.first()->isHdr) {
        generateHdrSettings_t &g = settingsStore->generateHdr;
        const bool untuned = g.showAutoTuneOption && g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess;
        g.dontRecoverResponseCurve = g.dontNormalize = g.dontPreprocess = untuned;
    }
    loaded = loaded && hdrFileSettled();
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
