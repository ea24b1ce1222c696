// The Generate HDR dialog as a view of the run's settings value: what it shows is what it reads
// back, and an automatic start runs what the command line or the task asked for.
#include "engine/batch/batchTask.h"
#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/roadSettings.h"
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
#include "tests/road/roadSettingsValues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

class roadSettingsDialogTest : public hdrDialogFixture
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

TEST_F(roadSettingsDialogTest, theDialogReadsBackWhatItShows)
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

TEST_F(roadSettingsDialogTest, anAutomaticRunStartsWithTheCommandLineAndTheStoredAutoTune)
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
