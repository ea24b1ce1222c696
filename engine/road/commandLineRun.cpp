#include "engine/road/commandLineRun.h"

#include "engine/core/commandLine.h"
#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/hdr/bracketEvCheck.h"
#include "engine/input/fitsLoadChoices.h"

roadSettings_t roadSettingsFromCommandLine(const startupParams_t &p, const generateHdrSettings_t &stored,
                                           const loadHdrSettings_t &storedHdrLoad)
{
    // What the command line does not name keeps the user's last choice, as the dialog shows it.
    roadSettings_t s = roadSettingsFromStoredMerge(stored);
    s.autoLensCorrection = p.autoLensCorrection;
    s.autoLensCrop = p.autoLensCrop;
    s.lensMode = validLensMode(p.lensMode);
    s.defringe = p.defringe;
    s.autoAlign = p.autoAlign;
    s.autoAlignCrop = p.autoAlignCrop;
    s.panoramaMode = p.panoramaMode;
    // One noise choice on the command line, for a bracket and a single photo alike.
    setEveryNoiseFilter(s, p.noiseFilter, p.noiseFilterStrength, p.noiseFilterSoftness, p.noiseFilterColors);
    s.method = p.smartMerge ? 1 : p.stack ? 2 : 0;
    s.selectivity = 2;
    s.smartMergeStrength = 1;
    s.ghostRemoval = p.autoDeghost;
    s.saveHdr = !p.outputHdrFn.isEmpty();
    s.saveHdrPath = commandLineOutputPath(p, p.outputHdrFn);
    s.hdrLoad = hdrLoadSettingsFromCommandLine(p, storedHdrLoad);
    s.fits = unattendedFitsChoices(fitsLoadChoices_t());
    s.noToneMapping = p.no_tonemapping;
    return s;
}

hdrLoadSettings_t hdrLoadSettingsFromCommandLine(const startupParams_t &params, const loadHdrSettings_t &stored)
{
    hdrLoadSettings_t s = hdrLoadSettingsFromStored(stored);
    setHdrLoadNoise(s, params.noiseFilter, params.noiseFilterStrength, params.noiseFilterSoftness,
                    params.noiseFilterColors);
    s.panoramaMode = params.panoramaMode;
    return s;
}

namespace
{
/// The picture's file as the command line names it: "--output_fn", not for a plug-in, whose output
/// name is the host's.
QString givenOutputPath(const startupParams_t &params)
{
    return !params.plugin && !params.outputFn.isEmpty() ? commandLineOutputPath(params, params.outputFn) : QString();
}

/// The folder of an automatically named picture: "--output_dir", else the folder of "--output_fn",
/// else for a project the project file's folder (empty: beside the photos).
QString outputFolder(const startupParams_t &params)
{
    if (!params.outputDir.isEmpty())
        return params.outputDir;
    if (!params.outputFn.isEmpty())
        return dirOfPath(params.outputFn);
    // A project's photos have no folder of their own: its picture goes beside the project file, as
    // a bracket's goes beside its first photo.
    for (const QString &input : params.inputPhotos)
        if (fileSuffix(input).toLower() == "lmpx")
            return dirOfPath(input);
    return QString();
}
} // namespace

bool unattendedRoadCovers(const startupParams_t &params)
{
    return params.autoProcess && params.hide && unattendedRoadTakes(params.inputPhotos);
}

unattendedRequest_t unattendedRequestFromCommandLine(const startupParams_t &params)
{
    unattendedRequest_t r;
    r.inputPhotos = params.inputPhotos;
    r.settingsPath = params.settings;
    const generateHdrSettings_t storedMerge;
    const loadHdrSettings_t storedHdrLoad;
    r.merge = roadSettingsFromCommandLine(params, settingsStore ? settingsStore->generateHdr : storedMerge,
                                          settingsStore ? settingsStore->loadHdr : storedHdrLoad);
    r.givenOutputPath = givenOutputPath(params);
    r.outputFolder = outputFolder(params);
    r.outputFormat = params.outputFormat;
    r.bitsPerChannel = params.bitsPerChannel;
    r.outputColorSpace = params.outputColorSpace;
    r.resizeLongEdge = params.saveResize;
    r.plugin = params.plugin;
    r.pluginFolder = params.pluginSrcDir;
    return r;
}
