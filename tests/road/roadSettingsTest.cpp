// The run's settings value: what the command line, a batch task and the stored choices make of it,
// checked against the ranges of the Generate HDR dialog's controls (a value outside one is what the
// control shows at its nearest end), and the dialog as a view of the value: what it shows is what
// it reads back, and an automatic start runs what the command line or the task asked for.
#include "engine/road/roadSettings.h"
#include "engine/batch/batchTask.h"
#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/road/commandLineRun.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

/// The names of the fields in which two values differ, for a readable failure.
std::string differences(const roadSettings_t &a, const roadSettings_t &b)
{
    QStringList names;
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

/// Stored choices with several values outside what their controls can show.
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

/// Stored HDR load choices with values outside what the load dialog's controls can show.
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

/// What the dialog's controls show of unusualStore().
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
    std::vector<QByteArray> copies = arguments;
    for (QByteArray &a : copies)
        argv.push_back(a.data());
    parseCommandLine(int(argv.size()), argv.data());
    return startupParams;
}

class roadSettingsTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        hdrDialogFixture::SetUp();
        makeProject();
    }
    void TearDown() override
    {
        dialog.reset();
        generateHDRmanualSteps() = generateHDRmanualSteps_t();
        hdrDialogFixture::TearDown();
    }
    generateHDR *makeDialog()
    {
        dialog = std::make_unique<generateHDR>(nullptr, project.get());
        return dialog.get();
    }
    std::unique_ptr<generateHDR> dialog;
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

TEST_F(roadSettingsTest, theDialogReadsBackWhatItShows)
{
    // Each value the three sources make is one the dialog's controls can show unchanged.
    store->generateHdr = unusualStore();
    store->generateHdr.showAutoTuneOption = true;
    generateHDR *d = makeDialog();
    batchTaskItemSettings_t task;
    task.Deghost = true;
    task.DeghostStrength = 7;
    task.DeghostSmoothness = 3;
    task.DeghostRepairOverUnder = true;
    task.Denoise = true;
    task.DenoiseStrength = 4;
    task.DenoiseSoftness = 6;
    task.DenoiseColors = 8;
    task.HdrMethod = 1;
    task.SmartMergeStrength = 2;
    roadSettings_t commandLine = roadSettingsFromCommandLine(
        parsed({"--auto", "--auto_lens_ca_vignette", "--noise_filter=3,9,2"}), store->generateHdr, store->loadHdr);
    commandLine.saveHdrPath = root + "/merged.hdr";
    // A value without a path leaves the field as it was (a batch keeps the window's proposal),
    // so the one with a path comes last.
    const std::pair<const char *, roadSettings_t> values[] = {
        {"stored", roadSettingsFromStored(*store)},
        {"task", roadSettingsFromTask(task, store->generateHdr, 2)},
        {"command line", commandLine},
    };
    for (const auto &[name, value] : values) {
        SCOPED_TRACE(name);
        d->showSettings(value);
        roadSettings_t read = d->settings();
        // The base photo of a batch task is not a control of this dialog, and the ghost removal
        // dialog keeps the user's values while ghost removal is off.
        read.ghostRemovalBase = value.ghostRemovalBase;
        // How an HDR image is taken in is the load dialog's to show, not this one's.
        read.hdrLoad = value.hdrLoad;
        if (!value.ghostRemoval) {
            read.ghostRemovalStrength = value.ghostRemovalStrength;
            read.ghostRemovalSmoothness = value.ghostRemovalSmoothness;
            read.ghostRemovalRepair = value.ghostRemovalRepair;
        }
        EXPECT_EQ(differences(read, value), "");
    }
}

TEST_F(roadSettingsTest, anAutomaticRunStartsWithTheCommandLineAndTheStoredAutoTune)
{
    // Stored: auto tune on, its box shown. The command line names a plain merge with noise; the
    // run does that, and the dialog shows it.
    store->generateHdr.showAutoTuneOption = true;
    store->generateHdr.dontRecoverResponseCurve = store->generateHdr.dontNormalize = store->generateHdr.dontPreprocess =
        false;
    for (int i = 0; i < 3; ++i)
        addPhoto();
    startupParams = parsed({"--auto", "--noise_filter=4,5", "--auto_lens_nocrop"});
    generateHDR *d = makeDialog();
    d->initialize();
    ASSERT_TRUE(d->autoStarted);
    const roadSettings_t &run = d->runSettings;
    EXPECT_TRUE(run.noiseFilter);
    EXPECT_EQ(run.noiseFilterStrength, 4);
    EXPECT_EQ(run.noiseFilterSoftness, 5);
    EXPECT_EQ(run.noiseFilterColors, 1);
    EXPECT_FALSE(run.autoLensCrop);
    EXPECT_TRUE(run.autoTune);
    EXPECT_FALSE(store->generateHdr.dontRecoverResponseCurve) << "the run recovers the response curve";
    EXPECT_TRUE(d->options->denoise->isChecked());
    EXPECT_EQ(d->options->denoise->colors->value(), 1.0);
    EXPECT_FALSE(d->lensCropCheck->isChecked());
    EXPECT_TRUE(d->options->autoTune->isChecked());
}

} // namespace
