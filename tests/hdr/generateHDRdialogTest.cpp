// The Generate HDR dialog: what initialize makes of one and of several photos, the 360-degree
// question and the per-camera keys, stored lens modes, what is stored (and not in an unattended
// run), which controls the project's step state enables, and a look at the dialog with a real
// bracket.
#include "engine/input/exiftoolDaemon.h"
#include "engine/platform/registrySettings.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
// Drives the generateHDR dialog directly and checks how it turns the project, the stored settings,
// the registry and the command line into control states, and what it writes back. Tests put photos
// into the shared project, build a dialog with makeDialog, set what initialize will read, call
// initialize or a slot, then read the widgets. Message boxes are answered from `answer` and their
// texts gathered in boxTexts, so both have to be set up before the call that asks. The registry's
// per-camera groups and the manual-step hooks outlive a test, which is why the fixture clears
// them.
class generateHDRdialogTest : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first: the project is made on top of what it sets up.
        hdrDialogFixture::SetUp();
        makeProject();
        // initialize reads the per-camera values back, so groups left by an earlier run would
        // change the check boxes and the lens mode that a test expects.
        openRegistryKey()->remove("GenerateHDR/Specific");
    }
    void TearDown() override
    {
        // The dialog was given a bare pointer to the project, so it has to go before the base
        // fixture is torn down.
        dialog.reset();
        openRegistryKey()->remove("GenerateHDR/Specific");
        // The hooks are global and may hold lambdas that captured a finished test's locals by
        // reference. Putting the defaults back keeps a later test from calling into them.
        generateHDRmanualSteps() = generateHDRmanualSteps_t();
        hdrDialogFixture::TearDown();
    }
    // Leaves initialize to the caller, so that a test can first set the camera and lens texts or
    // autoStart. A second call destroys the previous dialog, and pointers returned earlier are
    // then dangling; the new dialog is constructed before the old one goes, so for a moment both
    // exist on the same project.
    generateHDR *makeDialog()
    {
        dialog = std::make_unique<generateHDR>(nullptr, project.get());
        return dialog.get();
    }
    std::unique_ptr<generateHDR> dialog;
};

// Asks for the widget's own hidden flag. isVisible would be false for all children of a dialog
// that was never shown, and several tests here never show theirs.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

TEST_F(generateHDRdialogTest, OnePhotoOffersEnhancementSeveralOfferMerging)
{
    for (int used : {1, 3}) {
        SCOPED_TRACE(used);
        // Without this the second round would add its four photos to the two of the first.
        project->cleanupProject();
        addPhoto(false); // an unused photo counts for nothing
        for (int i = 0; i < used; ++i)
            addPhoto();
        generateHDR *d = makeDialog();
        d->initialize();
        EXPECT_EQ(shown(d->alignGroup), used > 1);
        EXPECT_EQ(shown(d->options), used > 1);
        EXPECT_EQ(shown(d->generateButton), used > 1);
        EXPECT_EQ(shown(d->ldrNoiseFilter), used == 1);
        EXPECT_EQ(shown(d->ldrButton), used == 1);
        // With one photo the alignment group is hidden and the lens group takes its own natural
        // height; with several it is matched to the alignment group beside it.
        const int expectedHeight = used == 1 ? d->lensGroup->sizeHint().height() : d->alignGroup->sizeHint().height();
        EXPECT_EQ(d->lensGroup->height(), expectedHeight);
        // Equal minimum and maximum mean that the height is fixed, not merely what the layout
        // happened to give.
        EXPECT_EQ(d->lensGroup->minimumHeight(), d->lensGroup->maximumHeight());
        // The focal and aperture lists also have an entry for the unused photo: one used photo
        // gives 2 entries, three give 4. Code that indexes them has to count all photos, not the
        // used ones.
        EXPECT_EQ(d->cameraAndLensInfo.focal.size(), used + 1);
        EXPECT_EQ(d->cameraAndLensInfo.aperture.size(), used + 1);
        EXPECT_TRUE(d->cancelButton->isEnabled());
        EXPECT_FALSE(d->autoStarted);
        EXPECT_TRUE(boxTexts.isEmpty());
    }
}

TEST_F(generateHDRdialogTest, PanoramaQuestionAndPerCameraKeys)
{
    // The first four fields are the situation; `asked` and `panorama` are what is expected of it:
    // whether the question box appears, and whether the bracket is then treated as a panorama.
    struct row_t {
        int width, height;
        bool detect;
        int answer;
        bool asked, panorama;
    };
    // The question needs both the detection setting and a width of exactly twice the height: 2000
    // x 1000 asks, 2001 x 1000 does not. When it is not asked, the prepared "Yes" must have no
    // effect.
    const row_t rows[] = {
        {2000, 1000, true, mbYes, true, true},
        {2000, 1000, true, mbNo, true, false},
        {2000, 1000, false, mbYes, false, false},
        {2001, 1000, true, mbYes, false, false},
    };
    // The automatic steps are stored as on and panorama mode as off, so a changed check box in the
    // panorama row can come from the answer alone.
    store->generateHdr.autoLensCorrection = true;
    store->generateHdr.autoAlign = true;
    store->generateHdr.autoAlignAutoCrop = true;
    store->processing.panoramaMode = false;
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " detect " << r.detect << " yes "
                                        << (r.answer == mbYes));
        project->cleanupProject();
        // The 4 makes the camera key begin with RAW; tests that leave the argument out get keys
        // beginning with JPEG.
        for (int i = 0; i < 3; ++i)
            addPhoto(true, 4);
        // The photo records carry no real image, so the frame size that the question depends on is
        // set on the project by hand.
        project->width = r.width;
        project->height = r.height;
        store->misc.detectPanorama = r.detect;
        answer = r.answer;
        boxTexts.clear();
        generateHDR *d = makeDialog();
        // No ExifTool here: the camera and lens stay as set; both hold key separators.
        d->cameraAndLensInfo.camera = "EOS 5D/Mark II";
        d->cameraAndLensInfo.lens = "EF 24-105mm f\\4L";
        d->initialize();
        // The box count is checked before boxTexts[0] is read, and a row that should not ask must
        // leave the list empty.
        EXPECT_EQ(boxTexts.size(), r.asked ? 1 : 0);
        if (r.asked)
            EXPECT_TRUE(boxTexts[0].contains("Is it a 360 degree panorama?")) << boxTexts[0].toStdString();
        // Slash and backslash both separate groups in QSettings keys, so each is turned into a
        // hyphen before the text goes into the key.
        const QString base = "RAW|EOS 5D-Mark II|EF 24-105mm f-4L";
        EXPECT_EQ(d->cameraKey, r.panorama ? base + "|Panorama" : base);
        // The replacement is made in the camera text itself, not just in the key built from it, so
        // a later initialize on the same dialog arrives at the same key.
        EXPECT_EQ(d->cameraAndLensInfo.camera, "EOS 5D-Mark II");
        // A panorama starts with lens correction, alignment and both crops off, although the store
        // has them on.
        EXPECT_EQ(d->lensAutoCheck->isChecked(), !r.panorama);
        EXPECT_EQ(d->lensCropCheck->isChecked(), !r.panorama);
        EXPECT_EQ(d->alignAutoCheck->isChecked(), !r.panorama);
        EXPECT_EQ(d->alignCropCheck->isChecked(), !r.panorama);
        EXPECT_EQ(d->panoramaCheck->isChecked(), r.panorama);
    }

    // What is stored for a key comes back for it, and apart from the other key: the separators in
    // the camera and lens texts made no groups of their own.
    project->cleanupProject();
    for (int i = 0; i < 3; ++i)
        addPhoto(true, 4);
    project->width = 2000;
    project->height = 1000;
    store->misc.detectPanorama = true;
    answer = mbYes;
    generateHDR *d = makeDialog();
    d->cameraAndLensInfo.camera = "EOS 5D/Mark II";
    d->cameraAndLensInfo.lens = "EF 24-105mm f\\4L";
    d->initialize();
    // Ticking this box normally raises the notice tested in AutoLensWarningAndManualStandIns; with
    // its signals blocked the state changes quietly.
    d->lensAutoCheck->blockSignals(true);
    d->lensAutoCheck->setChecked(true);
    d->lensAutoCheck->blockSignals(false);
    d->defringeCheck->setChecked(true);
    // The combo's entries carry their index plus one as mode, so index 2 is stored as mode 3
    // below.
    d->lensModeCombo->setCurrentIndex(2);
    d->storeLastSettings();
    {
        auto registry = openRegistryKey();
        registry->beginGroup("GenerateHDR/Specific");
        // A single group proves two things: the separators did not split the key into nested
        // groups, and initialising the dialogs in the rows above stored nothing.
        EXPECT_EQ(registry->childGroups(), QStringList{"RAW|EOS 5D-Mark II|EF 24-105mm f-4L|Panorama"});
        // Leaves the group again, because the prefix below is a full path and would otherwise be
        // looked up inside it.
        registry->endGroup();
        const QString prefix = "GenerateHDR/Specific/RAW|EOS 5D-Mark II|EF 24-105mm f-4L|Panorama/";
        EXPECT_EQ(registry->value(prefix + "AutoLensCorrectionMode").toInt(), 3);
        EXPECT_TRUE(registry->value(prefix + "Defringe").toBool());
    }
    d->initialize(); // the panorama again
    EXPECT_TRUE(d->lensAutoCheck->isChecked());
    EXPECT_TRUE(d->defringeCheck->isChecked());
    EXPECT_EQ(d->lensModeCombo->currentData().toInt(), 3);
    // The same camera as a plain bracket keeps its own values.
    openRegistryKey()->setValue("GenerateHDR/Specific/RAW|EOS 5D-Mark II|EF 24-105mm f-4L/Defringe", false);
    // The plain key gets values that differ from the panorama's (mode 7 against 3, defringe off
    // against on), so reading the wrong group would show.
    openRegistryKey()->setValue("GenerateHDR/Specific/RAW|EOS 5D-Mark II|EF 24-105mm f-4L/AutoLensCorrectionMode", 7);
    // Answering "No" drops the "|Panorama" ending, and initialize reads the other group.
    answer = mbNo;
    d->initialize();
    EXPECT_FALSE(d->defringeCheck->isChecked());
    EXPECT_EQ(d->lensModeCombo->currentData().toInt(), 7);
}

// Modes 1 to 7 are taken as stored. Anything else, be it 0, 8, a negative number or text that is
// no number, falls back to mode 5, so a damaged registry value cannot leave the combo without a
// selection.
TEST_F(generateHDRdialogTest, StoredLensModesMapToTheCombo)
{
    const struct {
        QVariant stored;
        int data;
    } rows[] = {{1, 1}, {7, 7}, {3, 3}, {0, 5}, {8, 5}, {-2, 5}, {"seven", 5}};
    for (int i = 0; i < 3; ++i)
        addPhoto();
    generateHDR *d = makeDialog();
    for (const auto &r : rows) {
        d->cameraAndLensInfo.camera = "Cam";
        d->cameraAndLensInfo.lens = "Lens";
        // The key is the one initialize builds from the two texts above and the photos' JPEG kind;
        // a different spelling would leave the value unread.
        openRegistryKey()->setValue("GenerateHDR/Specific/JPEG|Cam|Lens/AutoLensCorrectionMode", r.stored);
        d->initialize();
        EXPECT_EQ(d->lensModeCombo->currentData().toInt(), r.data) << r.stored.toString().toStdString();
        // Pins the order of the combo's entries: mode 7 sits at index 6, and the fallback 5 at
        // index 4.
        EXPECT_EQ(d->lensModeCombo->currentIndex(), r.data - 1);
    }
}

TEST_F(generateHDRdialogTest, AutoRunStoresNothingAndTakesTheCommandLineOnce)
{
    for (int i = 0; i < 3; ++i)
        addPhoto();
    // This flag makes the run unattended: initialize reports an automatic start, and
    // storeLastSettings has to leave both store and registry alone.
    startupParams.autoProcess = true;
    startupParams.stack = true;
    startupParams.autoAlign = false;
    startupParams.noiseFilter = true;
    startupParams.noiseFilterStrength = 7;
    startupParams.outputHdrFn = root + "/out.exr";
    generateHDR *d = makeDialog();
    d->initialize();
    EXPECT_TRUE(d->autoStarted);
    // The stack switch selects method index 2, whatever method is stored.
    EXPECT_EQ(d->options->methodCombo->currentIndex(), 2);
    EXPECT_FALSE(d->alignAutoCheck->isChecked());
    // One strength from the command line reaches both noise filters, the one for merging and the
    // one for a single photo.
    EXPECT_EQ(d->options->denoise->strength->value(), 7.0);
    EXPECT_EQ(d->ldrNoiseFilter->strength->value(), 7.0);
    // Giving an output file name ticks the save box as well as filling in the path.
    EXPECT_TRUE(d->options->saveHdr->isChecked());
    EXPECT_EQ(d->options->savePath->lineEdit->text(), root + "/out.exr");

    // The user's change survives the next showing.
    d->options->methodCombo->setCurrentIndex(1);
    // If the command line were applied again here, its stack switch would put the method back to
    // 2.
    d->initialize();
    EXPECT_EQ(d->options->methodCombo->currentIndex(), 1);

    // A copy, not a reference, so that it still holds the old values after storeLastSettings.
    const generateHdrSettings_t before = store->generateHdr;
    // Both boxes are set opposite to the stored values; a store that wrongly went ahead could not
    // pass by writing what was there already.
    d->defringeCheck->setChecked(!before.defringe);
    d->options->deghost->setChecked(!before.ghostRemoval);
    d->storeLastSettings();
    EXPECT_EQ(store->generateHdr.method, before.method);
    EXPECT_EQ(store->generateHdr.defringe, before.defringe);
    EXPECT_EQ(store->generateHdr.ghostRemoval, before.ghostRemoval);
    // No GenerateHDR group may appear at all, which covers the per-camera keys too.
    EXPECT_FALSE(openRegistryKey()->childGroups().contains("GenerateHDR"));
}

TEST_F(generateHDRdialogTest, StoreLastSettingsWritesTheControls)
{
    for (int i = 0; i < 3; ++i)
        addPhoto();
    store->generateHdr.showAutoTuneOption = true;
    generateHDR *d = makeDialog();
    d->cameraAndLensInfo.camera = "C";
    d->cameraAndLensInfo.lens = "L";
    d->initialize();
    // The two crop boxes get opposite values, so that swapping their settings would be noticed.
    d->alignCropCheck->setChecked(false);
    d->lensCropCheck->setChecked(true);
    d->alignAutoCheck->setChecked(false);
    d->options->methodCombo->setCurrentIndex(1);
    d->options->selectivity->selectivityCombo->setCurrentIndex(3);
    d->options->selectivity->rejectBrightest->setValue(2);
    d->options->smartMergeOptions->strength->setValue(3);
    d->options->denoise->setChecked(false);
    d->options->denoise->colors->setValue(9);
    d->ldrNoiseFilter->softness->setValue(6);
    d->panoramaCheck->setChecked(true);
    d->options->autoTune->setChecked(false);
    d->options->moreOptions->setChecked(true);
    d->storeLastSettings();
    const generateHdrSettings_t &g = store->generateHdr;
    // The lens group's crop box is kept as batchAutoCrop, the alignment's as autoAlignAutoCrop.
    EXPECT_TRUE(g.batchAutoCrop);
    EXPECT_FALSE(g.autoAlign);
    EXPECT_FALSE(g.autoAlignAutoCrop);
    EXPECT_EQ(g.method, 1);
    EXPECT_EQ(g.trueHdrSelectivity, 3);
    EXPECT_EQ(g.rejectBrightest, 2);
    EXPECT_EQ(g.smartMergeStrength, 3);
    EXPECT_FALSE(g.noiseFilter);
    EXPECT_EQ(g.noiseFilterColors, 9);
    // The single-photo noise filter is stored under enhanceLdr, apart from the merge's filter,
    // whose colours value was just read from generateHdr.
    EXPECT_EQ(store->enhanceLdr.noiseFilterSoftness, 6);
    EXPECT_TRUE(store->processing.panoramaMode);
    // One check box stands for three inverted settings: auto tune off sets all three "dont" flags.
    EXPECT_TRUE(g.dontRecoverResponseCurve && g.dontNormalize && g.dontPreprocess);
    EXPECT_TRUE(g.moreOptions);
    // The lens mode is kept per camera and lens in the registry, in addition to what goes into the
    // store.
    EXPECT_TRUE(openRegistryKey()->contains("GenerateHDR/Specific/JPEG|C|L/AutoLensCorrectionMode"));
}

TEST_F(generateHDRdialogTest, StepStateEnablesControls)
{
    // The first ten values after the name are put into the project and the dialog, the last eight
    // are the expected enabled states. An undo needs its copy file, and the rows also vary what
    // blocks it.
    struct row_t {
        const char *name;
        bool enable, aligned, loadedAligned, transformed, defringed;
        int lensMode;
        bool alignCopy, lensCopy, lensAuto, alignAuto;
        // expected: lensManual/lensAuto, lensUndo, alignUndo, alignAutoCheck, lensCrop, alignCrop, defringe, gotoCrop
        bool lensFree, lensUndo, alignUndo, alignAutoEnabled, lensCrop, alignCrop, defringe, gotoCrop;
    };
    // In the "aligned" row a lens copy exists, yet lens undo stays off: the alignment lies on top
    // and has to be undone first. In "lens applied" (mode 5, copy present) lens undo is on, the
    // lens controls and defringing are locked, and alignment is still open. A crop box also needs
    // its automatic step ticked, which is why "transformed", with alignAuto off, has alignCrop
    // off.
    const row_t rows[] = {
        {"fresh", true, false, false, false, false, 0, false, false, true, true, true, false, false, true, true, true,
         true, true},
        // Inside disabled groups every control is disabled too.
        {"disabled", false, false, false, false, false, 0, false, false, true, true, false, false, false, false, false,
         false, false, false},
        {"aligned", true, true, false, false, false, 0, true, true, true, true, false, false, true, false, false, false,
         false, false},
        {"lens applied", true, false, false, false, false, 5, false, true, false, true, false, true, false, true, false,
         true, false, true},
        // Alignment loaded from a project can still run again; the lens steps cannot.
        {"loaded aligned", true, false, true, false, false, 0, false, true, false, false, false, false, false, true,
         false, false, false, true},
        {"transformed", true, false, false, true, false, 0, false, false, true, false, false, false, false, true, false,
         false, false, true},
        {"defringed", true, false, false, false, true, 0, false, false, true, true, false, false, false, true, false,
         true, false, true},
    };
    for (int i = 0; i < 3; ++i)
        addPhoto();
    generateHDR *d = makeDialog();
    d->initialize();
    d->show();
    // The queued initialize of the showing runs, and ends.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // initialize must have finished before the rows begin, or it could overwrite the states set by
    // hand below.
    ASSERT_TRUE(QTest::qWaitFor([d] { return !d->progressBar->isVisible(); }, 30000));
    imageInfo_t *first = project->photos.first();
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.name);
        // A project file's alignment, then this run's: done again, or undone.
        project->standing.alignmentLoaded(r.loadedAligned);
        // The "loaded aligned" row takes the else branch: the alignment came with the project,
        // while this run has aligned nothing.
        if (r.aligned)
            project->standing.photosAutoAligned();
        else
            project->standing.alignmentUndone();
        project->transformed = r.transformed;
        project->defringed = r.defringed;
        project->lensCorrectionMode = r.lensMode;
        // Slot 1 holds the copy from before the lens correction, slot 2 the one from before the
        // alignment. Empty files will do, as no undo is run here.
        first->tempFiles[1].reset(r.lensCopy ? new QTemporaryFile : nullptr);
        first->tempFiles[2].reset(r.alignCopy ? new QTemporaryFile : nullptr);
        // Blocked signals keep the lens notice from appearing and let setControlsEnabled alone
        // decide what is enabled.
        d->lensAutoCheck->blockSignals(true);
        d->lensAutoCheck->setChecked(r.lensAuto);
        d->lensAutoCheck->blockSignals(false);
        d->alignAutoCheck->blockSignals(true);
        d->alignAutoCheck->setChecked(r.alignAuto);
        d->alignAutoCheck->blockSignals(false);
        d->setControlsEnabled(r.enable);
        EXPECT_EQ(d->generateButton->isEnabled(), r.enable);
        EXPECT_EQ(d->cancelButton->isEnabled(), r.enable);
        EXPECT_EQ(d->lensManualButton->isEnabled(), r.lensFree);
        EXPECT_EQ(d->lensAutoCheck->isEnabled(), r.lensFree);
        // The mode list needs more than a free lens step: the automatic correction must be ticked
        // as well.
        EXPECT_EQ(d->lensModeCombo->isEnabled(), r.lensFree && r.lensAuto);
        EXPECT_EQ(d->lensUndoButton->isEnabled(), r.lensUndo);
        EXPECT_EQ(d->alignUndoButton->isEnabled(), r.alignUndo);
        EXPECT_EQ(d->alignAutoCheck->isEnabled(), r.alignAutoEnabled);
        EXPECT_EQ(d->lensCropCheck->isEnabled(), r.lensCrop);
        EXPECT_EQ(d->alignCropCheck->isEnabled(), r.alignCrop);
        EXPECT_EQ(d->defringeCheck->isEnabled(), r.defringe);
        EXPECT_EQ(d->gotoCropButton->isEnabled(), r.gotoCrop);
    }
    first->tempFiles[1].reset();
    first->tempFiles[2].reset();
}

TEST_F(generateHDRdialogTest, AutomaticStartRules)
{
    // `pluginOnly` goes into autoToTmPlugin, which limits the automatic start to plug-in runs;
    // `started` is the expected outcome.
    struct row_t {
        int photos, autoToTm;
        bool autoStart, pluginOnly, plugin;
        bool started;
    };
    // Setting 1 starts a single photo but not three, setting 2 starts three, and 0 starts nothing.
    // With the plug-in limit on, three photos start in a plug-in run and not outside one. Without
    // the autoStart request nothing starts, even with setting 2.
    const row_t rows[] = {
        {1, 1, true, false, false, true},   {3, 1, true, false, false, false}, {3, 2, true, false, false, true},
        {1, 2, false, false, false, false}, {3, 2, true, true, false, false},  {3, 2, true, true, true, true},
        {1, 0, true, false, false, false},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << r.photos << " photos, AutoToTM " << r.autoToTm);
        project->cleanupProject();
        for (int i = 0; i < r.photos; ++i)
            addPhoto();
        store->newProject.autoToTm = r.autoToTm;
        store->newProject.autoToTmPlugin = r.pluginOnly;
        startupParams.plugin = r.plugin;
        generateHDR *d = makeDialog();
        // The records hold no pixels: a started Stack job ends at once with its error, and it must
        // end before the next row clears the project under it.
        d->options->methodCombo->setCurrentIndex(2);
        startupParams.stack = true; // what a plug-in start applies
        d->autoStart = r.autoStart;
        d->initialize();
        EXPECT_EQ(d->autoStarted, r.started);
        // The request is used up by initialize whether or not a job was started, so showing the
        // dialog again cannot start one late.
        EXPECT_FALSE(d->autoStart);
        QElapsedTimer waited;
        waited.start();
        // Idle means no worker and a hidden progress bar, so the loop goes on while either still
        // shows a job. The limit of 60 seconds turns a hung job into a failure of the check below.
        while ((d->worker || !d->progressBar->isHidden()) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(d->worker, nullptr);
    }
}

TEST_F(generateHDRdialogTest, AutoLensWarningAndManualStandIns)
{
    for (int i = 0; i < 3; ++i)
        addPhoto();
    generateHDR *d = makeDialog();
    d->initialize();
    // A check box signals changes only, so it is switched off first to make the next call a real
    // change whatever the stored setting was.
    d->lensAutoCheck->setChecked(false);
    boxTexts.clear();
    d->lensAutoCheck->setChecked(true);
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_TRUE(boxTexts[0].contains("properly detected"));

    // Without the manual dialogs the buttons apply nothing.
    QSignalSpy invalidated(d, &generateHDR::hdrInvalidated);
    // The hooks are still at their defaults here, so nobody accepts a choice and the photos must
    // count as unchanged.
    d->lensManualButton->click();
    d->alignManualButton->click();
    EXPECT_EQ(invalidated.count(), 0);
    EXPECT_EQ(project->lensCorrectionMode, 0);

    // An accepted lens dialog: its choices become the mode and the check boxes.
    const struct {
        // `d`, `t` and `v` go into distortion, chromatic aberration and vignetting. The seven rows
        // are all combinations with at least one of them set: distortion with chromatic aberration
        // gives 5, distortion with vignetting 7, distortion alone 3.
        bool d, t, v;
        int mode;
    } modes[] = {{true, true, true, 1},   {true, true, false, 5},  {true, false, true, 7}, {false, true, true, 6},
                 {true, false, false, 3}, {false, true, false, 2}, {false, false, true, 4}};
    for (const auto &m : modes) {
        // The previous round left the bracket corrected and defringed, which locks the manual
        // button, and a click on a disabled button does nothing. Both marks are cleared here and
        // the controls refreshed before the click.
        project->lensCorrectionMode = 0;
        project->defringed = false;
        generateHDRmanualSteps().lensCorrection = [&](QWidget *, processingProject *, manualLensChoice_t *c) {
            c->distortion = m.d;
            c->chromaticAberration = m.t;
            c->vignetting = m.v;
            c->defringe = true;
            c->crop = false;
            return true;
        };
        d->setControlsEnabled(true);
        d->lensManualButton->click();
        EXPECT_EQ(project->lensCorrectionMode, m.mode);
        EXPECT_EQ(d->lensModeCombo->currentData().toInt(), m.mode);
        EXPECT_TRUE(d->defringeCheck->isChecked());
        EXPECT_FALSE(d->lensCropCheck->isChecked());
        EXPECT_TRUE(project->defringed);
        EXPECT_FALSE(d->lensManualButton->isEnabled()) << "a corrected bracket is not corrected twice";
    }
    // One signal for each of the seven accepted choices, and none from the two clicks that applied
    // nothing.
    EXPECT_EQ(invalidated.count(), 7);
}

TEST_F(generateHDRdialogTest, AlignmentUndoPutsThePreAlignmentCopiesBack)
{
    // Three flat photos as loaded; their pre-alignment copies in slot 2 hold other flat values, so
    // the restored files and previews can be told apart from the aligned ones.
    const int w = 64, h = 48;
    std::vector<harnessPhoto_t> photos;
    for (int i = 0; i < 3; ++i) {
        harnessPhoto_t p;
        p.rgb.assign(size_t(w) * h * 3, uint16_t(20000 + i));
        // Exposures of -1, 0 and +1 EV.
        p.ev = i - 1.0;
        photos.push_back(p);
    }
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
    const uint16_t original[3] = {1000, 2000, 3000};
    // The result image serves as a scratch buffer: it is filled with one flat value and written to
    // slot 2 of the photo, once per photo.
    for (int i = 0; i < 3; ++i) {
        std::fill_n(project->images.resultImage.levels[0].usData, size_t(w) * h * 3, original[i]);
        ASSERT_TRUE(project->writeToTempFile(project->photos[i], 2, &project->images.resultImage, 0));
    }
    // Marks the photos as aligned by hand, so that the undo has a state to take back as well as
    // files.
    project->standing.handAlignmentDone(true);
    generateHDR *d = makeDialog();
    QSignalSpy invalidated(d, &generateHDR::hdrInvalidated);

    answer = mbNo;
    d->alignUndoButton->click();
    // After "No" the state, the copy and the signal count must all be untouched.
    EXPECT_TRUE(project->standing.photosAligned());
    EXPECT_NE(project->photos[0]->tempFiles[2], nullptr);
    EXPECT_EQ(invalidated.count(), 0);

    // A project that cannot be sized for the restore keeps its aligned photos and says so.
    answer = mbYes;
    boxTexts.clear();
    project->loadedWidth = 0;
    d->doAlignUndoSlot(true);
    // With true as argument the slot asks first, so two boxes are expected: the question, then the
    // refusal.
    ASSERT_EQ(boxTexts.size(), 2);
    EXPECT_TRUE(boxTexts[1].contains("cannot be undone"));
    EXPECT_TRUE(project->standing.photosAligned());
    EXPECT_NE(project->photos[0]->tempFiles[2], nullptr);
    EXPECT_EQ(invalidated.count(), 0);
    // The width is put back so that the same undo can now succeed; the failed attempt must have
    // left everything it needs.
    project->loadedWidth = w;

    d->doAlignUndoSlot(true);
    EXPECT_FALSE(project->standing.photosAligned());
    EXPECT_FALSE(project->standing.alignedByHand());
    // The count runs over all three attempts, so 1 also shows that the declined and the failed one
    // sent nothing.
    EXPECT_EQ(invalidated.count(), 1);
    const int previewPixels = project->previewWidth * project->previewHeight;
    ASSERT_GT(previewPixels, 0);
    for (int i = 0; i < 3; ++i) {
        imageInfo_t *photo = project->photos[i];
        // The copy is used up by the undo; while it existed the button would offer to undo again.
        EXPECT_EQ(photo->tempFiles[2], nullptr);
        ASSERT_TRUE(project->readFromTempFile(photo, 0, &project->images.resultImage, 0));
        EXPECT_EQ(project->images.resultImage.levels[0].usData[0], original[i]);
        // The last sample, index 64 x 48 x 3 - 1 = 9215, shows that the whole frame was restored
        // and not just its start.
        EXPECT_EQ(project->images.resultImage.levels[0].usData[size_t(w) * h * 3 - 1], original[i]);
        const uint16_t *preview = photo->preview.get();
        // The photos are flat, so a preview made afresh from the restored file holds the same
        // value throughout; one left from the aligned photo would hold 20000 or a little more.
        EXPECT_EQ(std::count(preview, preview + previewPixels * 3, original[i]), previewPixels * 3) << i;
    }
    EXPECT_FALSE(d->alignUndoButton->isEnabled());
    EXPECT_TRUE(d->alignAutoCheck->isEnabled());
}

TEST_F(generateHDRdialogTest, ManualStepsDropThePaintedGhostMask)
{
    // A ghost mask painted on the photos as they were would mark the wrong places once a manual
    // step or an undo has moved them, and its undo steps would bring it back.
    const int w = 64, h = 48;
    std::vector<harnessPhoto_t> photos(3);
    for (int i = 0; i < 3; ++i) {
        photos[size_t(i)].rgb.assign(size_t(w) * h * 3, uint16_t(20000 + i));
        photos[size_t(i)].ev = i - 1.0;
    }
    ASSERT_TRUE(loadBracket(project.get(), w, h, photos));
    generateHDR *d = makeDialog();
    d->options->deghost->setChecked(true);
    // The ghost dialog is never shown here; the test needs it for the paths of its undo files.
    manualDeghost *deghost = d->options->deghost->dialog;
    ASSERT_NE(deghost, nullptr);
    answer = mbYes;

    // These four are called one after another on the same dialog, so the loop below sets the
    // photos, the marks and the mask up anew before each.
    const struct {
        const char *step;
        std::function<void()> run;
    } steps[] = {
        {"alignment undo", [&] { d->doAlignUndoSlot(false); }},
        {"lens correction undo", [&] { d->doLensCorrectionUndoSlot(); }},
        {"manual lens correction",
         [&] {
             generateHDRmanualSteps().lensCorrection = [](QWidget *, processingProject *, manualLensChoice_t *c) {
                 c->distortion = true;
                 return true;
             };
             d->doLensCorrectionSlot();
         }},
        {"manual alignment cancelled after changing the photos",
         [&] {
             generateHDRmanualSteps().manualAlignment = [](QWidget *, processingProject *) {
                 manualAlignResult_t r;
                 // The other fields keep their defaults: the result was not accepted, but the
                 // photos have changed, and that alone must be enough to drop the mask.
                 r.photosChanged = true;
                 return r;
             };
             d->doManualAlignSlot();
         }},
    };
    const int pixels = project->previewWidth * project->previewHeight;
    for (const auto &step : steps) {
        // The photos' copies before the steps, so that the undos have something to put back.
        for (imageInfo_t *photo : project->photos)
            for (int slot : {1, 2}) {
                ASSERT_TRUE(project->readFromTempFile(photo, 0, &project->images.resultImage, 0));
                ASSERT_TRUE(project->writeToTempFile(photo, slot, &project->images.resultImage, 0));
            }
        // Clears what the step before left behind; a correction or alignment still in force could
        // keep the next one from running.
        project->lensCorrectionMode = 0;
        project->standing.alignmentUndone();
        uint8_t *mask = project->images.ghostMask.levels[0].ucData;
        ASSERT_NE(mask, nullptr);
        // Half of the mask is painted with a non-zero value, so clearing can be told from a mask
        // that was empty all along.
        std::fill(mask, mask + pixels / 2, uint8_t(2));
        // Writes undo step 1 as a file. The count below has to match it, since the file and the
        // count together make up the undo history.
        project->images.ghostMask.dumpRawData_b1(deghost->undoFilePath(1));
        ASSERT_TRUE(QFile::exists(deghost->undoFilePath(1)));
        project->ghostMaskUndoCount = 1;

        step.run();
        // The pointer is fetched again because the step may have given the mask a new buffer.
        mask = project->images.ghostMask.levels[0].ucData;
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(std::count(mask, mask + pixels, uint8_t(0)), pixels) << step.step;
        EXPECT_FALSE(QFile::exists(deghost->undoFilePath(1))) << step.step;
        EXPECT_EQ(project->ghostMaskUndoCount, 0) << step.step;
    }
}

TEST_F(generateHDRdialogTest, CloseIsRefusedWhileAJobRuns)
{
    addPhoto();
    generateHDR *d = makeDialog();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // Runs the initialize queued by the showing now, so that it cannot touch the progress bar
    // after the test has shown it.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(d->isVisible());
    // No worker exists in this test: the visible progress bar alone is what makes the dialog
    // refuse to close, and hiding it lets the next close through.
    d->progressBar->show();
    d->close();
    EXPECT_TRUE(d->isVisible());
    d->progressBar->hide();
    d->close();
    EXPECT_FALSE(d->isVisible());
}

TEST_F(generateHDRdialogTest, RealBracketScreenshot)
{
    const QString folder = "brackets/frobisher_window_canon_5d2/";
    const QString names[3] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (const QString &name : names)
        REQUIRE_SAMPLE(folder + name);
    QStringList paths;
    for (const QString &name : names)
        paths << samplePath(folder + name);
    std::vector<harnessPhoto_t> photos;
    int width = 0, height = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &width, &height, &skip);
    // A skip also comes with a text in `problem`, so it has to be handled before the check that
    // the text is empty.
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The real ExifTool process reads the camera and lens.
    projectComponents().makeExiftool = savedComponents.makeExiftool;
    // The project made in SetUp used the fixture's ExifTool factory; a new one is needed to pick
    // up the factory just put back.
    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    ASSERT_EQ(project->photos.size(), 3);
    // ExifTool reads the file on disk, so the records need their real paths; kind 0 gives the key
    // its JPEG beginning.
    for (int i = 0; i < 3; ++i) {
        project->photos[i]->path = paths[i];
        project->photos[i]->kind = 0;
    }
    QApplication::setStyle("Fusion");
    qApp->setStyleSheet(skinnedStyleSheet());
    generateHDR *d = makeDialog();
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([d] { return !d->progressBar->isVisible(); }, 30000)) << "initialize did not finish";
    d->adjustSize();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // Where ExifTool does not run, the camera checks are passed over and the layout is still
    // tested.
    if (project->exiftool && project->exiftool->running) {
        EXPECT_TRUE(d->cameraAndLensInfo.detected);
        EXPECT_TRUE(d->cameraKey.startsWith("JPEG|") && d->cameraKey.contains("5D Mark II"))
            << d->cameraKey.toStdString();
        ASSERT_EQ(d->cameraAndLensInfo.aperture.size(), 3);
        EXPECT_NEAR(d->cameraAndLensInfo.aperture[0], 8.0, 0.05);
    }
    EXPECT_TRUE(d->generateButton->isVisible());
    EXPECT_FALSE(d->ldrButton->isVisible());
    EXPECT_TRUE(d->options->isVisible());
    EXPECT_TRUE(d->alignGroup->isVisible());
    EXPECT_FALSE(d->ldrNoiseFilter->isVisible());
    EXPECT_TRUE(d->generateButton->isEnabled());
    EXPECT_FALSE(d->lensUndoButton->icon().isNull());
    EXPECT_FALSE(d->alignUndoButton->icon().isNull());

    const QImage image = d->grab().toImage();
    const QString pngDir = qEnvironmentVariableIsSet("LUMETRA_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR")
                               : scratchDir();
    ASSERT_TRUE(image.save(pngDir + "/generateHDR.png"));
    // Every control lies inside the picture, below the title bar, and the picture is not empty.
    const QRect inside(QPoint(0, 0), image.size());
    for (QWidget *w : {static_cast<QWidget *>(d->lensGroup), static_cast<QWidget *>(d->alignGroup),
                       static_cast<QWidget *>(d->options), static_cast<QWidget *>(d->generateButton),
                       static_cast<QWidget *>(d->cancelButton), static_cast<QWidget *>(d->gotoCropButton)}) {
        // mapTo gives the position in the dialog's coordinates, which a widget inside nested
        // groups does not have by itself.
        const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(r)) << w->metaObject()->className();
        EXPECT_GE(r.top(), generateHDR::titleBarHeight());
    }
    // The bold "Generate HDR" button draws text: its area holds more than one colour.
    const QRect button(d->generateButton->mapTo(d, QPoint(0, 0)), d->generateButton->size());
    QSet<QRgb> colours;
    // QRect's bottom and right are the last row and column inside the rectangle, so the loops
    // include them.
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            colours.insert(image.pixel(x, y));
    // A plain fill with a simple border stays within four colours; the smoothed edges of drawn
    // text go beyond that.
    EXPECT_GT(colours.size(), 4);
    d->close();
    // The style sheet belongs to the whole application and would change sizes in the tests that
    // follow.
    qApp->setStyleSheet(QString());
}
} // namespace
