// The run's settings value: what the command line, a batch task and the stored choices make of it,
// checked against the ranges of the Generate HDR dialog's controls (a value outside one is what the
// control shows at its nearest end). The dialog as a view of the value is checked in
// roadSettingsDialogTest.
#include "engine/batch/batchTask.h"
#include "engine/input/fitsLoadChoices.h"
#include "engine/road/commandLineRun.h"
#include "tests/image/projectTestFixture.h"
#include "tests/road/roadSettingsValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

class roadSettingsTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        savedParams = startupParams;
        startupParams = startupParams_t();
    }
    void TearDown() override
    {
        startupParams = savedParams;
        projectFixture::TearDown();
    }
    startupParams_t savedParams;
};

TEST_F(roadSettingsTest, theCommandLineKeepsWhatItDoesNotName)
{
    const generateHdrSettings_t stored = unusualStore();
    const loadHdrSettings_t storedHdrLoad = unusualHdrLoadStore();
    struct row_t {
        const char *name;
        std::vector<QByteArray> arguments;
        std::function<void(roadSettings_t &)> expect; ///< changes to the plain run below
    };
    // The plain run: lens correction, alignment, panorama, noise, method, selectivity and Smart
    // Merge strength as the command line's defaults; rejection and ghost removal values as stored,
    // within the controls' ranges.
    roadSettings_t plain = unusualStoreShown();
    plain.autoLensCorrection = false;
    plain.autoLensCrop = true;
    plain.lensMode = 5;
    plain.defringe = false;
    plain.autoAlign = false;
    plain.autoAlignCrop = true;
    plain.noiseFilter = false;
    plain.noiseFilterStrength = 2;
    plain.noiseFilterSoftness = 2;
    plain.noiseFilterColors = 1; // "colors" left out reads as 0, the slider's 1
    plain.ldrNoiseFilter = false;
    plain.ldrNoiseFilterStrength = 2;
    plain.ldrNoiseFilterSoftness = 2;
    plain.ldrNoiseFilterColors = 1;
    plain.method = 0;
    plain.selectivity = 2;
    plain.smartMergeStrength = 1;
    plain.ghostRemoval = false;
    plain.saveHdr = false;
    // An HDR image keeps the stored colour space and takes the command line's noise filter.
    plain.hdrLoad.colorSpace = 5;
    plain.hdrLoad.noiseFilter = false;
    plain.hdrLoad.noiseFilterStrength = 2;
    plain.hdrLoad.noiseFilterSoftness = 2;
    plain.hdrLoad.noiseFilterColors = 1;
    plain.hdrLoad.panoramaMode = false;
    const QByteArray hdrFile = (root + "/out/merged.exr").toUtf8();
    const std::vector<row_t> rows = {
        {"nothing named", {"--auto", "a.jpg"}, [](roadSettings_t &) {}},
        {"lens, defringe and alignment without crops",
         {"--auto", "--auto_lens_vignette", "--auto_lens_nocrop", "--defringe", "--auto_align_nocrop"},
         [](roadSettings_t &s) {
             s.autoLensCorrection = true;
             s.lensMode = 4;
             s.autoLensCrop = false;
             s.defringe = true;
             s.autoAlign = true;
             s.autoAlignCrop = false;
         }},
        {"every lens correction",
         {"--auto", "--auto_lens"},
         [](roadSettings_t &s) {
             s.autoLensCorrection = true;
             s.lensMode = 1;
         }},
        {"noise beyond the sliders, for a bracket and a single photo alike",
         {"--auto", "--noise_filter=12,0,5"},
         [](roadSettings_t &s) {
             s.noiseFilter = s.ldrNoiseFilter = s.hdrLoad.noiseFilter = true;
             s.noiseFilterStrength = s.ldrNoiseFilterStrength = s.hdrLoad.noiseFilterStrength = 10;
             s.noiseFilterSoftness = s.ldrNoiseFilterSoftness = s.hdrLoad.noiseFilterSoftness = 1;
             s.noiseFilterColors = s.ldrNoiseFilterColors = s.hdrLoad.noiseFilterColors = 5;
         }},
        {"smart merge, panorama and ghost removal",
         {"--auto", "--smart_merge", "--panorama", "--auto_deghost"},
         [](roadSettings_t &s) {
             s.method = 1;
             s.panoramaMode = s.hdrLoad.panoramaMode = true;
             s.ghostRemoval = true;
         }},
        {"stack", {"--auto", "--stack"}, [](roadSettings_t &s) { s.method = 2; }},
        {"the HDR image alone", {"--auto", "--no_tonemapping"}, [](roadSettings_t &s) { s.noToneMapping = true; }},
        {"an HDR file",
         {"--auto", "--output_hdr_fn=" + hdrFile},
         [&hdrFile](roadSettings_t &s) {
             s.saveHdr = true;
             s.saveHdrPath = QString::fromUtf8(hdrFile);
         }},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        roadSettings_t expected = plain;
        row.expect(expected);
        const roadSettings_t got = roadSettingsFromCommandLine(parsed(row.arguments), stored, storedHdrLoad);
        EXPECT_EQ(differences(got, expected), "");
    }
}

TEST_F(roadSettingsTest, aTaskGivesItsOwnValuesWithinTheControlsRanges)
{
    const generateHdrSettings_t stored = unusualStore();
    struct row_t {
        const char *name;
        std::function<void(batchTaskItemSettings_t &)> task;
        std::function<void(roadSettings_t &)> expect; ///< changes to the plain task run below
    };
    // A task record as made: its own values everywhere but the auto tune and the defringe border
    // choice, which are the stored ones; a task never writes the HDR file through the merge.
    roadSettings_t plain = unusualStoreShown();
    const batchTaskItemSettings_t fresh;
    plain.autoLensCorrection = fresh.AutoLensCorrection;
    plain.autoLensCrop = plain.autoAlignCrop = fresh.AutoCrop;
    plain.lensMode =
        fresh.AutoLensCorrectionMode >= 1 && fresh.AutoLensCorrectionMode <= 7 ? fresh.AutoLensCorrectionMode : 5;
    plain.defringe = fresh.Defringe;
    plain.autoAlign = fresh.AutoAlign;
    plain.panoramaMode = fresh.PanoramaMode;
    plain.noiseFilter = plain.ldrNoiseFilter = fresh.Denoise;
    plain.noiseFilterStrength = plain.ldrNoiseFilterStrength = 1; // a fresh task holds 0
    plain.noiseFilterSoftness = plain.ldrNoiseFilterSoftness = 1;
    plain.noiseFilterColors = plain.ldrNoiseFilterColors = 1;
    plain.method = fresh.HdrMethod;
    plain.selectivity = fresh.TrueHDRselectivity;
    plain.rejectBrightest = fresh.Selectivity_HighReject;
    plain.rejectDarkest = fresh.Selectivity_LowReject;
    plain.smartMergeStrength = fresh.SmartMergeStrength;
    plain.ghostRemoval = fresh.Deghost;
    plain.ghostRemovalStrength = fresh.DeghostStrength;
    plain.ghostRemovalSmoothness = fresh.DeghostSmoothness;
    plain.ghostRemovalRepair = fresh.DeghostRepairOverUnder;
    plain.ghostRemovalBase = fresh.DeghostBase;
    plain.saveHdr = false;
    // An HDR image takes the batch window's colour space and the task's noise filter and panorama.
    plain.hdrLoad.colorSpace = 4;
    plain.hdrLoad.noiseFilter = fresh.Denoise;
    plain.hdrLoad.noiseFilterStrength = plain.hdrLoad.noiseFilterSoftness = plain.hdrLoad.noiseFilterColors = 1;
    plain.hdrLoad.panoramaMode = fresh.PanoramaMode;
    const std::vector<row_t> rows = {
        {"a fresh task", [](batchTaskItemSettings_t &) {}, [](roadSettings_t &) {}},
        {"one crop choice for lens correction and alignment",
         [](batchTaskItemSettings_t &t) {
             t.AutoCrop = false;
             t.AutoLensCorrection = true;
             t.AutoLensCorrectionMode = 7;
             t.AutoAlign = true;
             t.Defringe = true;
             t.PanoramaMode = true;
         },
         [](roadSettings_t &s) {
             s.autoLensCrop = s.autoAlignCrop = false;
             s.autoLensCorrection = true;
             s.lensMode = 7;
             s.autoAlign = true;
             s.defringe = true;
             s.panoramaMode = s.hdrLoad.panoramaMode = true;
         }},
        {"numbers beyond the controls",
         [](batchTaskItemSettings_t &t) {
             t.AutoLensCorrectionMode = 0;
             t.HdrMethod = 5;
             t.TrueHDRselectivity = -1;
             t.Selectivity_HighReject = 4;
             t.Selectivity_LowReject = -2;
             t.SmartMergeStrength = 9;
             t.Denoise = true;
             t.DenoiseStrength = 20;
             t.DenoiseSoftness = 3;
             t.DenoiseColors = -4;
         },
         [](roadSettings_t &s) {
             s.lensMode = 5;
             s.method = 2;
             s.selectivity = 0;
             s.rejectBrightest = 3;
             s.rejectDarkest = 0;
             s.smartMergeStrength = 5;
             s.noiseFilter = s.ldrNoiseFilter = s.hdrLoad.noiseFilter = true;
             s.noiseFilterStrength = s.ldrNoiseFilterStrength = s.hdrLoad.noiseFilterStrength = 10;
             s.noiseFilterSoftness = s.ldrNoiseFilterSoftness = s.hdrLoad.noiseFilterSoftness = 3;
             s.noiseFilterColors = s.ldrNoiseFilterColors = s.hdrLoad.noiseFilterColors = 1;
         }},
        {"ghost removal with its own values and base photo",
         [](batchTaskItemSettings_t &t) {
             t.Deghost = true;
             t.DeghostStrength = 10;
             t.DeghostSmoothness = 11;
             t.DeghostRepairOverUnder = true;
             t.DeghostBase = 2;
         },
         [](roadSettings_t &s) {
             s.ghostRemoval = true;
             s.ghostRemovalStrength = 9;
             s.ghostRemovalSmoothness = 10;
             s.ghostRemovalRepair = true;
             s.ghostRemovalBase = 2;
         }},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        batchTaskItemSettings_t task;
        row.task(task);
        roadSettings_t expected = plain;
        row.expect(expected);
        EXPECT_EQ(differences(roadSettingsFromTask(task, stored, 4), expected), "");
    }
}

TEST_F(roadSettingsTest, theStoredRunTakesTheSinglePhotoFilterAndPanoramaFromTheirOwnKeys)
{
    programOptionsSettings &s = *store;
    s.generateHdr = unusualStore();
    s.enhanceLdr.noiseFilter = false;
    s.enhanceLdr.noiseFilterStrength = 6;
    s.enhanceLdr.noiseFilterSoftness = 14;
    s.enhanceLdr.noiseFilterColors = 3;
    s.processing.panoramaMode = true;
    s.loadHdr = unusualHdrLoadStore();
    roadSettings_t expected = unusualStoreShown();
    expected.ldrNoiseFilter = false;
    expected.ldrNoiseFilterStrength = 6;
    expected.ldrNoiseFilterSoftness = 10;
    expected.ldrNoiseFilterColors = 3;
    expected.panoramaMode = true;
    // The HDR load options from their own keys; their panorama box is not stored.
    expected.hdrLoad.colorSpace = 5;
    expected.hdrLoad.noiseFilter = true;
    expected.hdrLoad.noiseFilterStrength = 10;
    expected.hdrLoad.noiseFilterSoftness = 7;
    expected.hdrLoad.noiseFilterColors = 1;
    expected.hdrLoad.panoramaMode = false;
    EXPECT_EQ(differences(roadSettingsFromStored(s), expected), "");

    // "Auto tune" is the user's only where the options show the box.
    struct row_t {
        bool shown, dont, autoTune;
    } rows[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << "shown " << r.shown << ", dont " << r.dont);
        s.generateHdr.showAutoTuneOption = r.shown;
        s.generateHdr.dontRecoverResponseCurve = s.generateHdr.dontNormalize = s.generateHdr.dontPreprocess = r.dont;
        EXPECT_EQ(roadSettingsFromStored(s).autoTune, r.autoTune);
        EXPECT_EQ(roadSettingsFromCommandLine(startupParams_t(), s.generateHdr, s.loadHdr).autoTune, r.autoTune);
        EXPECT_EQ(roadSettingsFromTask(batchTaskItemSettings_t(), s.generateHdr, 0).autoTune, r.autoTune);
    }
}

TEST_F(roadSettingsTest, fitsPhotosDecodeAsTheLoadDialogStandsWhereNoOneIsAsked)
{
    // Stored choices, some outside what the dialog's controls can show.
    loadFitsSettings_t &f = store->loadFits;
    f.flipHorizontal = true;
    f.flipVertical = true;
    f.black = 1.5;    // the sliders end at 0.999
    f.white = 0.2504; // three decimals
    f.gamma = 0.01;   // 0.1..5
    f.loadAllWithTheSameSettings = false;
    fitsLoadChoices_t shown;
    shown.flipHorizontal = shown.flipVertical = true;
    shown.black = 0.999;
    shown.white = 0.25;
    shown.gamma = 0.1;
    shown.sameSettings = false;
    EXPECT_TRUE(roadSettingsFromStored(*store).fits == shown);

    // The command line and a task name no FITS choice: the photos decode over their whole range,
    // without flips, at gamma 1, as the dialog stands before anyone has shown it.
    const fitsLoadChoices_t untouched;
    EXPECT_EQ(untouched.black, 0.0);
    EXPECT_EQ(untouched.white, 0.0);
    EXPECT_EQ(untouched.gamma, 1.0);
    EXPECT_FALSE(untouched.flipHorizontal || untouched.flipVertical);
    EXPECT_TRUE(roadSettingsFromCommandLine(parsed({"--auto"}), store->generateHdr, store->loadHdr).fits == untouched);
    EXPECT_TRUE(roadSettingsFromTask(batchTaskItemSettings_t(), store->generateHdr, 0).fits == untouched);

    // A run without questions keeps the user's flips and balance, never the levels.
    fitsLoadChoices_t accepted = shown;
    accepted.temperature = 1.5;
    fitsLoadChoices_t unattended = accepted;
    unattended.black = unattended.white = 0.0;
    unattended.sameSettings = true;
    EXPECT_TRUE(unattendedFitsChoices(accepted) == unattended);
}

} // namespace
