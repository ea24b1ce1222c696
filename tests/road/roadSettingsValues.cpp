// Values of the run's settings shared by the engine's and the dialog's tests of them.
#include "tests/road/roadSettingsValues.h"

#include <QStringList>

// Compares two settings values field by field and makes the fixed inputs the settings tests start
// from. A test feeds the stored choices or a parsed command line to a conversion, adjusts the
// expected value for its case, and expects an empty string from the comparison. The stored values
// and their shown counterpart are a pair: changing a number in one means working out the other
// again.
std::string differences(const roadSettings_t &a, const roadSettings_t &b)
{
    QStringList names;
// The argument serves both as member access and as text, so a nested field such as
// hdrLoad.colorSpace is reported under its full path. A field missing from this list can differ
// without being reported.
#define ROAD_FIELD(f)                                                                                                  \
    if (!(a.f == b.f))                                                                                                 \
        names << #f;
    ROAD_FIELD(autoLensCorrection)
    ROAD_FIELD(autoLensCrop)
    ROAD_FIELD(lensMode)
    ROAD_FIELD(defringe)
    ROAD_FIELD(defringeStrongerOnBorders)
    ROAD_FIELD(autoAlign)
    ROAD_FIELD(autoAlignCrop)
    ROAD_FIELD(panoramaMode)
    ROAD_FIELD(noiseFilter)
    ROAD_FIELD(noiseFilterStrength)
    ROAD_FIELD(noiseFilterSoftness)
    ROAD_FIELD(noiseFilterColors)
    ROAD_FIELD(ldrNoiseFilter)
    ROAD_FIELD(ldrNoiseFilterStrength)
    ROAD_FIELD(ldrNoiseFilterSoftness)
    ROAD_FIELD(ldrNoiseFilterColors)
    ROAD_FIELD(method)
    ROAD_FIELD(selectivity)
    ROAD_FIELD(rejectBrightest)
    ROAD_FIELD(rejectDarkest)
    ROAD_FIELD(smartMergeStrength)
    ROAD_FIELD(autoTune)
    ROAD_FIELD(ghostRemoval)
    ROAD_FIELD(ghostRemovalStrength)
    ROAD_FIELD(ghostRemovalSmoothness)
    ROAD_FIELD(ghostRemovalRepair)
    ROAD_FIELD(ghostRemovalBase)
    ROAD_FIELD(saveHdr)
    ROAD_FIELD(saveHdrPath)
    ROAD_FIELD(hdrLoad.colorSpace)
    ROAD_FIELD(hdrLoad.noiseFilter)
    ROAD_FIELD(hdrLoad.noiseFilterStrength)
    ROAD_FIELD(hdrLoad.noiseFilterSoftness)
    ROAD_FIELD(hdrLoad.noiseFilterColors)
    ROAD_FIELD(hdrLoad.panoramaMode)
    ROAD_FIELD(noToneMapping)
#undef ROAD_FIELD
    return names.join(", ").toStdString();
}

generateHdrSettings_t unusualStore()
{
    generateHdrSettings_t g;
    g.autoLensCorrection = true;
    g.autoLensCorrectionAutoCrop = false;
    g.autoLensCorrectionMode = 9; // not a mode: the dialog's default
    g.defringe = true;
    g.defringeStrongerOnBorders = false;
    g.autoAlign = true;
    g.autoAlignAutoCrop = false;
    g.method = 2;
    g.trueHdrSelectivity = 0;
    g.rejectBrightest = 7; // the spin box ends at 3
    g.rejectDarkest = 1;
    g.smartMergeStrength = 8; // the slider ends at 5
    g.ghostRemoval = true;
    g.ghostRemovalStrength = 12;  // 0..9
    g.ghostRemovalSmoothness = 0; // 1..10
    g.ghostRemovalRepair = false;
    g.saveHdrToFile = true;
    g.noiseFilter = true;
    g.noiseFilterStrength = 0; // the noise sliders run 1..10
    g.noiseFilterSoftness = 11;
    g.noiseFilterColors = 4;
    return g;
}

// Strength 14 is expected to come out as 10 and colors 0 as 1, while softness 7 is in range and
// stays.
loadHdrSettings_t unusualHdrLoadStore()
{
    loadHdrSettings_t h;
    h.colorSpace = 5;
    h.noiseFilter = true;
    h.noiseFilterStrength = 14; // the noise sliders run 1..10
    h.noiseFilterSoftness = 7;
    h.noiseFilterColors = 0;
    return h;
}

// What unusualStore() becomes within the controls' ranges: mode 9 gives 5, rejectBrightest 7 gives
// 3, ghost removal strength 12 gives 9 and noise softness 11 gives 10. The single photo filter and
// hdrLoad stay at their defaults here, so tests set them themselves.
roadSettings_t unusualStoreShown()
{
    roadSettings_t s;
    s.autoLensCorrection = true;
    s.autoLensCrop = false;
    s.lensMode = 5;
    s.defringe = true;
    s.defringeStrongerOnBorders = false;
    s.autoAlign = true;
    s.autoAlignCrop = false;
    s.noiseFilter = true;
    s.noiseFilterStrength = 1;
    s.noiseFilterSoftness = 10;
    s.noiseFilterColors = 4;
    s.method = 2;
    s.selectivity = 0;
    s.rejectBrightest = 3;
    s.rejectDarkest = 1;
    s.smartMergeStrength = 5;
    // Auto tune counts as on while its box is not shown, whatever the stored "dont" flags say.
    s.autoTune = true;
    s.ghostRemoval = true;
    s.ghostRemovalStrength = 9;
    s.ghostRemovalSmoothness = 1;
    s.ghostRemovalRepair = false;
    s.saveHdr = true;
    return s;
}

startupParams_t parsed(const std::vector<QByteArray> &arguments)
{
    std::vector<char *> argv;
    static char program[] = "lumetra";
    argv.push_back(program);
    // data() needs writable buffers that outlive the parse; the copies keep the caller's arguments
    // untouched.
    std::vector<QByteArray> copies = arguments;
    for (QByteArray &a : copies)
        argv.push_back(a.data());
    // The result lands in the global startupParams, which stays changed after the copy is
    // returned.
    parseCommandLine(int(argv.size()), argv.data());
    return startupParams;
}
