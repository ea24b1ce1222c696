// The colour panels, the layers panel and the mask drawing options in the real main window.
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/processGlobals.h"
#include "engine/image/whiteBalance.h"
#include "engine/tonemap/settingsFile.h"
#include "engine/view/maskPaint.h"
#include "gui/tools/colorAdjustGroup.h"
#include "gui/tools/colorSample.h"
#include "gui/tools/colorSaturationGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/tools/panelChangeDeferral.h"
#include "gui/tools/vignetteGroup.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

// Drives the panels of a main window through their own controls and compares the outcome with the
// project's records. Slot 0 of the layer settings is the base image and slots 1 to 9 are
// adjustment layers; masks and rows use the same slot numbers. A test builds its window first,
// then moves sliders, clicks buttons or emits signals, and reads back settings, painter state,
// history texts or picture bytes. Several tests first plant a marker value in a record, so that an
// untouched field can be told from one written with its usual value.
class colourAndLayersPanels : public mainWindowFixture
{
  protected:
    /// A window with an HDR image (no tone-mapping preparation, so nothing renders) and layer mode on.
    mainWindow *layeredWindow()
    {
        mainWindow *w = makeWindow();
        giveHdrImage(w, 64, 48);
        w->toggleLayersMode();
        return w;
    }
    /// The tone-mapping page opens once tone mapping is prepared, which these tests leave out.
    mainWindow *windowWithPanelsOpen()
    {
        mainWindow *w = makeWindow();
        // In Qt a disabled page disables the widgets inside it, and click() on a disabled button
        // does nothing, so tests that press panel buttons need the page enabled first.
        w->toneMappingPage->setEnabled(true);
        return w;
    }
    // Fingerprint of the 16 matrix entries. Filled with 7.0 the sum is exactly 112, with no
    // rounding, so a plain comparison tells whether the matrix was written since.
    static double matrixSum(const tmSettings_t &r)
    {
        double sum = 0;
        for (double v : r.colorMatrix)
            sum += v;
        return sum;
    }
    // Gives the mask of a slot a pattern in which neighbouring bytes differ, so that a shifted,
    // inverted or missing copy shows. With seed 3 the bytes run 3, 10, 17 and so on; index 36
    // gives 255 and index 37 wraps from 262 to 6. The other levels are updated after level 0 is
    // written.
    static void fillMask(mainWindow *w, int slot, uint8_t seed)
    {
        const pyramidLevel_t &m = w->project->images.layerMasks[slot].levels[0];
        for (int64_t i = 0; i < int64_t(m.width) * m.height; ++i)
            m.ucData[i] = uint8_t(i * 7 + seed);
        w->project->images.layerMasks[slot].updateLevels(0);
    }
};

// The white balance multipliers follow all four sliders, while the colour matrix is written for
// hue alone.
TEST_F(colourAndLayersPanels, onlyHueRebuildsTheColourMatrixAndEveryWhiteBalanceControlTheMultipliers)
{
    mainWindow *w = makeWindow();
    colorAdjustGroup *panel = w->colorAdjustPanel;
    tmSettings_t &r = w->project->tm.layerSettings[0];
    const struct {
        slider *control;
        double value;
        bool matrixRebuilt;
    } cases[] = {{panel->temperatureSlider, 1.4, false},
                 {panel->tintSlider, 0.8, false},
                 {panel->balanceSlider, 1.3, false},
                 {panel->hueSlider, 1.2, true}};
    // Hue has to come last: its rebuilt matrix is still in the record for the row check after the
    // loop. After any other case the record would hold sevens and each row would sum to 21.
    for (const auto &c : cases) {
        // Both markers are renewed for each case, so values written by the previous slider cannot
        // pass for the work of this one.
        std::fill(std::begin(r.colorMatrix), std::end(r.colorMatrix), 7.0);
        std::fill(std::begin(r.whiteBalanceFactor), std::end(r.whiteBalanceFactor), 0.0);
        c.control->setValue(c.value);
        EXPECT_EQ(matrixSum(r) != 16 * 7.0, c.matrixRebuilt) << c.value;
        // The expectation is worked out from what the sliders show after the change, because they
        // are not put back between cases: temperature 1.4 is still set when the tint moves to 0.8.
        double expected[3];
        temperatureTintToMultipliers(panel->temperatureSlider->value(), panel->tintSlider->value(), expected);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(r.whiteBalanceFactor[k], expected[k]);
    }
    // A hue rotation keeps grey grey: each row of the 3 x 3 part sums to 1.
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(r.colorMatrix[row] + r.colorMatrix[4 + row] + r.colorMatrix[8 + row], 1.0, 1e-4);
}

TEST_F(colourAndLayersPanels, neutralWhiteBalanceIsUnitMultipliersAndAWhiteSwatchWarmAndColdTintIt)
{
    // The light made neutral, from the multipliers by hand: 1/m scaled so that its largest is 1.
    const double m[3] = {2.0, 1.0, 0.5};
    double light[3];
    // The reciprocals of 2, 1 and 0.5 are 0.5, 1 and 2; divided by the largest, 2, they become
    // 0.25, 0.5 and 1.
    colorAdjustGroup::neutralLightColor(m, light);
    EXPECT_DOUBLE_EQ(light[0], 0.25);
    EXPECT_DOUBLE_EQ(light[1], 0.5);
    EXPECT_DOUBLE_EQ(light[2], 1.0);

    // Set before the window is built, so the window starts with colour management off; the neutral
    // swatch is later compared with pure white exactly, leaving no room for a converted colour.
    store->colorManagement.enabled = false;
    mainWindow *w = makeWindow();
    colorAdjustGroup *panel = w->colorAdjustPanel;
    const struct {
        double temperature;
        int blueMinusRed; ///< sign of the swatch's blue minus red
    } cases[] = {{1.0, 0}, {2.0, 1}, {0.0, -1}};
    for (const auto &c : cases) {
        panel->temperatureSlider->setValue(c.temperature);
        panel->tintSlider->setValue(1.0);
        const tmSettings_t &r = w->project->tm.layerSettings[0];
        if (c.temperature == 1.0)
            for (double f : r.whiteBalanceFactor)
                EXPECT_NEAR(f, 1.0, 1e-9);
        const QColor swatch = panel->swatch->firstColor;
        const int d = swatch.blue() - swatch.red();
        // Sign of the difference with a dead band of 2 for rounding: d = 5 gives 1 - 0 = 1, d = -5
        // gives 0 - 1 = -1, and anything from -2 to 2 gives 0.
        EXPECT_EQ((d > 2) - (d < -2), c.blueMinusRed) << c.temperature << " " << swatch.name().toStdString();
        if (c.blueMinusRed == 0)
            EXPECT_EQ(swatch, QColor(Qt::white));
    }
}

// Reset puts temperature, tint and balance back to 1.0 in the controls and leaves hue at 1.5, both
// on its slider and in the record.
TEST_F(colourAndLayersPanels, resetKeepsHueAndNamesItselfInTheHistory)
{
    mainWindow *w = windowWithPanelsOpen();
    colorAdjustGroup *panel = w->colorAdjustPanel;
    panel->hueSlider->setValue(1.5);
    panel->temperatureSlider->setValue(1.4);
    panel->tintSlider->setValue(0.7);
    panel->balanceSlider->setValue(1.3);
    // Created after the four slider moves, so their own history texts are not counted. The single
    // text expected later means that reset reports itself once and not once for each slider it
    // moves.
    QSignalSpy history(panel, &colorAdjustGroup::newToHistory);
    panel->resetButton->click();
    for (slider *control : {panel->temperatureSlider, panel->tintSlider, panel->balanceSlider})
        EXPECT_DOUBLE_EQ(control->value(), 1.0);
    EXPECT_DOUBLE_EQ(panel->hueSlider->value(), 1.5);
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[0].hue, 1.5);
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[0].temperature, 1.0);
    // Stops the test when no text came, since reading the first entry of an empty spy would be out
    // of range.
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history[0][0].toString(), QString("Reset color adjustment"));
}

TEST_F(colourAndLayersPanels, theVignetteGoesIntoTheLayersInUseOnly)
{
    mainWindow *w = makeWindow();
    processingProject *p = w->project;
    // The marker -0.77 goes into all ten slots, so a slot still holding it afterwards was not
    // written.
    for (int k = 0; k < 10; ++k)
        p->tm.layerSettings[k].vignetteAmount = p->tm.layerSettings[k].vignetteSize = -0.77;
    // The layers are switched on directly in the record, without adding rows. Slot 0 needs no flag
    // here and is still expected to receive the values.
    p->tm.layerEnabled[2] = p->tm.layerEnabled[5] = true;
    w->vignettePanel->amountSlider->setValue(0.4);
    for (int k = 0; k < 10; ++k) {
        const bool inUse = k == 0 || k == 2 || k == 5;
        EXPECT_DOUBLE_EQ(p->tm.layerSettings[k].vignetteAmount, inUse ? 0.4 : -0.77) << k;
        // Just the amount was moved, yet the size becomes 1.0 in the layers in use: the panel
        // writes its other values along with the changed one.
        EXPECT_DOUBLE_EQ(p->tm.layerSettings[k].vignetteSize, inUse ? 1.0 : -0.77) << k;
    }
}

TEST_F(colourAndLayersPanels, historyTextsOfTheColourPanels)
{
    mainWindow *w = makeWindow();
    colorSaturationGroup *saturation = w->colorSaturationPanel;
    QSignalSpy saturationTexts(saturation, &colorSaturationGroup::newToHistory);
    QSignalSpy adjustTexts(w->colorAdjustPanel, &colorAdjustGroup::newToHistory);
    QSignalSpy vignetteTexts(w->vignettePanel, &vignetteGroup::newToHistory);
    // Each case pairs an action with the spy that should hear it. The selective editors are driven
    // by emitting their signal directly: code 2 is reported as a move and code 4 as a reset. The
    // number of decimals belongs to the text, three for temperature (1.234) and two for balance
    // (1.30).
    const struct {
        std::function<void()> act;
        QSignalSpy *spy;
        const char *text;
    } cases[] = {
        {[&] { saturation->saturationSlider->setValue(1.25); }, &saturationTexts, "Saturation: 1.25"},
        {[&] { emit saturation->selectiveEditors[0]->changed(2); }, &saturationTexts,
         "<font size='2'>Hue selective saturation,</font> moved"},
        {[&] { emit saturation->selectiveEditors[1]->changed(4); }, &saturationTexts,
         "<font size='2'>Brightness selective saturation,</font> reset"},
        {[&] { w->colorAdjustPanel->temperatureSlider->setValue(1.234); }, &adjustTexts, "Temperature: 1.234"},
        {[&] { w->colorAdjustPanel->balanceSlider->setValue(1.3); }, &adjustTexts, "Temperature/Tint Balance: 1.30"},
        {[&] { w->vignettePanel->roundnessSlider->setValue(-0.5); }, &vignetteTexts,
         "<font size='2'>Vignette</font>, Roundness: -0.50"},
    };
    for (const auto &c : cases) {
        // Cleared just before the action, so entry 0 is the text of this case, and a count of 1
        // rules out a second text from the same action.
        c.spy->clear();
        c.act();
        ASSERT_EQ(c.spy->count(), 1) << c.text;
        EXPECT_EQ(c.spy->at(0).at(0).toString(), QString(c.text));
    }
}

// A change made while a pass renders leaves the record alone during the pass and reaches it after.
TEST_F(colourAndLayersPanels, updatesWhileToneMappingIsBusyWaitForItAndAMovedControlSwitchesItsPanelOn)
{
    mainWindow *w = windowWithPanelsOpen();
    tmSettings_t &r = w->project->tm.layerSettings[0];
    // The flag stands in for a running pass; nothing is rendered. It must be up before the sliders
    // move, or the changes would go straight into the record.
    toneMappingBusy = true;
    w->colorAdjustPanel->tintSlider->setValue(1.6);
    w->colorSaturationPanel->saturationSlider->setValue(0.3);
    w->vignettePanel->amountSlider->setValue(0.9);
    EXPECT_GE(panelChangeDeferral::waitingAnywhere(), 3) << "each panel holds its change for the pass";
    // The panels look again every 20 ms while the pass runs: a timer of that period, started after
    // them, fires after their first looks; the changes must still be held then.
    QTimer turns;
    // Qt's default coarse timers may be off by about 5 percent, so a 20 ms period could end at 19
    // ms. The argument about which timer fires first needs the precise kind.
    turns.setTimerType(Qt::PreciseTimer);
    turns.start(20);
    QSignalSpy turned(&turns, &QTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned.count() >= 3; }, 30000));
    turns.stop();
    EXPECT_GE(panelChangeDeferral::waitingAnywhere(), 3);
    // The record still holds the starting values 1.0, 1.0 and 0.0, although the sliders already
    // stand at 1.6, 0.3 and 0.9.
    EXPECT_DOUBLE_EQ(r.tint, 1.0);
    EXPECT_DOUBLE_EQ(r.saturation, 1.0);
    EXPECT_DOUBLE_EQ(r.vignetteAmount, 0.0);
    toneMappingBusy = false;
    // Reads the record by reference on every poll. The waiting also runs the event loop, which the
    // panels need for their next look at the flag.
    const auto arrived = [&] {
        return std::abs(r.tint - 1.6) < 1e-9 && std::abs(r.saturation - 0.3) < 1e-9 &&
               std::abs(r.vignetteAmount - 0.9) < 1e-9;
    };
    EXPECT_TRUE(QTest::qWaitFor(arrived, 30000))
        << "changes made during the pass were lost: " << r.tint << " " << r.saturation << " " << r.vignetteAmount;

    for (toolBox *panel :
         std::initializer_list<toolBox *>{w->colorSaturationPanel, w->colorAdjustPanel, w->vignettePanel}) {
        panel->visibilityButton->click();
        // A panel that was still on at this point would make the later check that it switched
        // itself on meaningless.
        ASSERT_FALSE(panel->visibilityButton->isChecked());
    }
    // Created after the panels were clicked off, so it hears just what follows. The count of 0 at
    // the end means that a moved slider checks the button without sending the toggle signal.
    QSignalSpy toggled(w->colorAdjustPanel, &toolBox::visibilityToggled);
    // The new values differ from those left by the first half (0.3, 1.6 and 0.9), so each slider
    // really changes.
    w->colorSaturationPanel->saturationSlider->setValue(1.1);
    w->colorAdjustPanel->tintSlider->setValue(1.1);
    w->vignettePanel->amountSlider->setValue(0.1);
    for (toolBox *panel :
         std::initializer_list<toolBox *>{w->colorSaturationPanel, w->colorAdjustPanel, w->vignettePanel})
        EXPECT_TRUE(panel->visibilityButton->isChecked());
    EXPECT_EQ(toggled.count(), 0);
}

// The lock stops values that come from a settings file, but not those that come from switching
// between layers.
TEST_F(colourAndLayersPanels, aLockedPanelIgnoresAPresetButTakesTheValuesOfASelectedLayer)
{
    mainWindow *w = layeredWindow();
    w->toneMappingPage->setEnabled(true);
    colorAdjustGroup *panel = w->colorAdjustPanel;
    panel->lockButton->click();
    ASSERT_TRUE(panel->lockButton->isChecked());
    // A copy of the base image's own settings with a different temperature, so the temperature
    // slider shows whether the file got through.
    tmSettings_t preset = w->project->tm.layerSettings[0];
    preset.temperature = 1.6;
    const QString path = root + "/warm.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, preset));
    w->loadSettingsSlot(path, true);
    EXPECT_DOUBLE_EQ(panel->temperatureSlider->value(), 1.0) << "a preset leaves the locked panel";

    int added = -1;
    w->layers->addSlot(&added, false);
    ASSERT_EQ(added, 1);
    // Written straight into the record, behind the panel's back; the slider can learn of it only
    // when the layer is selected.
    w->project->tm.layerSettings[1].temperature = 1.6;
    // The added layer is already the current one, so the selection goes to the base image and back
    // to make the panel take up layer 1's record.
    w->layers->itemChanged(0);
    w->layers->itemChanged(1);
    EXPECT_DOUBLE_EQ(panel->temperatureSlider->value(), 1.6) << "a layer's own values always reach the panel";
    w->layers->itemChanged(0);
    EXPECT_DOUBLE_EQ(panel->temperatureSlider->value(), 1.0);
}

TEST_F(colourAndLayersPanels, goingBackInTheHistoryPutsTheLayersOpacityBackOnItsRow)
{
    mainWindow *w = layeredWindow();
    w->toneMappingPage->setEnabled(true);
    int added = -1;
    w->layers->addSlot(&added, false);
    ASSERT_EQ(added, 1);
    w->layers->itemChanged(1);
    slider *opacity = w->layers->rows[1]->opacitySlider;
    ASSERT_NE(opacity, nullptr);
    opacity->setValue(0.4);
    ASSERT_DOUBLE_EQ(w->project->tm.layerSettings[1].opacity, 0.4);
    // The newest history entry is the last row, so this is the row of the 0.4 change. The later
    // check that the last row has moved on proves that 0.7 got an entry of its own.
    const int at04 = w->historyList->count() - 1;
    opacity->setValue(0.7);
    ASSERT_DOUBLE_EQ(w->project->tm.layerSettings[1].opacity, 0.7);
    ASSERT_GT(w->historyList->count() - 1, at04);

    // Counted before going back, because moving the opacity slider from code could be taken for a
    // user's change and add an entry.
    const int entries = w->historyList->count();
    w->historyList->setCurrentRow(at04);
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[1].opacity, 0.4);
    EXPECT_DOUBLE_EQ(opacity->value(), 0.4) << "the row shows the opacity the picture has";
    EXPECT_EQ(w->historyList->count(), entries) << "going back adds no entry";
}

TEST_F(colourAndLayersPanels, theNinthLayerDisablesAddAndAFreedSlotComesBackWithItsDefaultName)
{
    // Removing a layer asks a question, and a modal box left unanswered would hold up the test.
    answerMessageBoxes();
    mainWindow *w = layeredWindow();
    layersTool *layers = w->layers;
    EXPECT_FALSE(layers->maskOptions->isEnabled()) << "no mask on the base image";
    for (int expected = 1; expected <= 9; ++expected) {
        int added = -1;
        layers->addSlot(&added);
        ASSERT_EQ(added, expected);
        EXPECT_EQ(w->project->tm.currentLayer, expected);
        EXPECT_TRUE(layers->maskOptions->isEnabled());
        // Nine adjustment layers and the base image fill the ten slots: Add stays enabled after
        // layers 1 to 8 and goes off with the ninth.
        EXPECT_EQ(layers->addButton->isEnabled(), expected < 9);
    }
    // Starts at 5, which is neither a refusal nor a free slot, so the -1 read afterwards must have
    // been written by the call.
    int added = 5;
    layers->addSlot(&added);
    EXPECT_EQ(added, -1) << "no tenth adjustment layer";

    // Layer 3 renamed, removed (answered Yes), and added again: slot 3 under its default name.
    layers->rows[3]->enterRenameMode();
    layers->rows[3]->nameEditor->setText("Sky");
    // QLineEdit does not send editingFinished for setText(), so the signal that Return or a loss
    // of focus would give is emitted by hand.
    emit layers->rows[3]->nameEditor->editingFinished();
    EXPECT_EQ(layers->layerActions[3]->text(), QString("Sky"));
    emit layers->rows[3]->removeItem(3);
    EXPECT_FALSE(w->project->tm.layerEnabled[3]);
    EXPECT_FALSE(layers->layerActions[3]->isVisible());
    EXPECT_EQ(w->project->tm.currentLayer, 0);
    EXPECT_TRUE(layers->addButton->isEnabled());
    // Slots 1, 2 and 4 to 9 are taken, so the freed slot 3 is the one place left. Its earlier name
    // "Sky" must not come back with it.
    layers->addSlot(&added);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(layers->layerActions[3]->text(), QString("Layer 3"));
    EXPECT_EQ(layers->compactButtons[3]->text(), QString("Layer 3"));

    // Slot 0 cannot go, and a removal answered No changes nothing.
    emit layers->rows[0]->removeItem(0);
    // Changed only after the attempt on slot 0: that one ran with the answer still at Yes, so it
    // is the rule for the base image, not the answer, that kept the slot.
    answer = mbNo;
    emit layers->rows[4]->removeItem(4);
    EXPECT_TRUE(w->project->tm.layerEnabled[0]);
    EXPECT_TRUE(w->project->tm.layerEnabled[4]);
}

// Inverting maps v to 255 - v, which undoes itself without rounding: 3 becomes 252 and then 3
// again.
TEST_F(colourAndLayersPanels, invertingTwiceIsExactAndADuplicateTakesTheCurrentSettingsAndTheRowsMask)
{
    answerMessageBoxes();
    mainWindow *w = layeredWindow();
    layersTool *layers = w->layers;
    for (int k = 0; k < 4; ++k)
        layers->addSlot(nullptr, false);
    fillMask(w, 2, 3);
    const pyramidLevel_t &m2 = w->project->images.layerMasks[2].levels[0];
    // A copy of the bytes, since m2 refers to the live mask that the inversions change in place.
    const std::vector<uint8_t> original(m2.ucData, m2.ucData + m2.width * m2.height);
    layers->rows[2]->invertAction->trigger();
    for (size_t i = 0; i < original.size(); ++i)
        ASSERT_EQ(m2.ucData[i], 255 - original[i]) << i;
    layers->rows[2]->invertAction->trigger();
    EXPECT_EQ(0, std::memcmp(m2.ucData, original.data(), original.size()));

    // The current layer (4) and the duplicated row (2) are different on purpose, so the test can
    // tell which of them gave the settings and which the mask.
    layers->itemChanged(4);
    w->project->tm.layerSettings[4].compression = 2.75;
    layers->rows[2]->duplicateAction->trigger();
    const int copy = w->project->tm.currentLayer;
    // Slots 1 to 4 are taken, so the duplicate lands in slot 5 and becomes the current layer.
    ASSERT_EQ(copy, 5);
    EXPECT_DOUBLE_EQ(w->project->tm.layerSettings[copy].compression, 2.75) << "settings of the current layer";
    EXPECT_EQ(0, std::memcmp(w->project->images.layerMasks[copy].levels[0].ucData, original.data(), original.size()))
        << "mask of the duplicated row";
}

// Without an image the thumbnails have a fixed size; with one they take the size of the last of
// the levelCnt levels of the HDR pyramid.
TEST_F(colourAndLayersPanels, thumbnailsAre148By111BeforePhotosAndTheSmallestLevelAfter)
{
    mainWindow *w = makeWindow();
    EXPECT_EQ(w->layers->thumbnailSize(), QSize(148, 111));
    w->layers->updateThumbnails();
    EXPECT_EQ(w->layers->rows[0]->thumbnailWidth, 148);
    EXPECT_EQ(w->layers->rows[0]->thumbnailHeight, 111);
    giveHdrImage(w, 64, 48);
    const pyramid &h = w->project->hdr.hdrImage;
    EXPECT_EQ(w->layers->thumbnailSize(), QSize(h.levels[h.levelCnt - 1].width, h.levels[h.levelCnt - 1].height));
}

// The stamps run hardest first down the rows (hardness 0.8, 0.6, 0.4, 0.2) and largest first along
// a row (56 device pixels in column 0): the brush begins on row 2, column 0, and falls back to it
// when no cell is selected.
TEST_F(colourAndLayersPanels, theBrushBeginsOnTheMediumHardLargestStampAndFallsBackToIt)
{
    mainWindow *w = layeredWindow();
    layersTool *layers = w->layers;
    layers->addSlot(nullptr, false);
    const layerMaskPainter *painter = w->workspace->imageArea->maskPainter;
    const auto expectRowTwoColumnZero = [&](const char *when) {
        EXPECT_EQ(layers->brushStyleBox->currentIndex(), 2) << when;
        EXPECT_EQ(layers->brushStyleBox->modelColumn(), 0) << when;
        EXPECT_DOUBLE_EQ(painter->brush.hardness, 0.4) << when;
        EXPECT_DOUBLE_EQ(painter->brush.softness, 0.18) << when;
        // The stamp's 56 device pixels are converted to image pixels and truncated: a render ratio
        // of 0.3 would give 16.8 and so 16.
        EXPECT_EQ(painter->brush.size, int32_t(56 * painter->renderRatio)) << when;
        EXPECT_FALSE(painter->brush.squareShape) << when;
    };
    expectRowTwoColumnZero("at start");
    // The table has its own selection model beside the box's current index, and the two must name
    // the same cell.
    const QModelIndexList selected = layers->brushStyleTable->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 2);
    EXPECT_EQ(selected.first().column(), 0);

    // Moves to row 0, column 3 first. From the starting cell a fallback to row 2, column 0 would
    // look the same as no change at all.
    layers->paintModeToggle(0, 3);
    ASSERT_DOUBLE_EQ(painter->brush.hardness, 0.8);
    layers->brushStyleTable->selectionModel()->clearSelection();
    // Choosing a tool makes the panel set the brush again, now with no selected cell to take it
    // from.
    layers->eraserButton->click();
    expectRowTwoColumnZero("with nothing selected");
}

TEST_F(colourAndLayersPanels, theNavigatorsPictureComposesTheLayersAsTheViewDoes)
{
    // Two upper layers of value 7 share each pixel half and half. The view truncates each share as
    // it adds it (3.5 gives 3, then 3 + 3.5 gives 6) and then the cover: fully masked the pixel is
    // 6, half masked (128) over a base of 200 trunc(6 x 128 / 255 + 127 / 255 x 200) = 102, where
    // an untruncated mix (7) would give 7 and 103.
    answerMessageBoxes();
    mainWindow *w = layeredWindow();
    for (int k = 0; k < 2; ++k)
        w->layers->addSlot(nullptr, false);
    processingProject *p = w->project;
    ASSERT_TRUE(p->images.previewBuffer);
    const pyramid &hdr = p->hdr.hdrImage;
    // Index of the smallest level, counting the excess ones: 4 levels and 2 excess give index 5.
    // The clamp keeps it within the 16 entries, and the preview buffers are sized by this level.
    const int last = std::clamp(hdr.levelCnt + hdr.excessLevels - 1, 0, 15);
    const int64_t pixels = int64_t(hdr.levels[last].width) * hdr.levels[last].height;
    ASSERT_GT(pixels, 0);
    const struct {
        uint8_t mask;
        int expected;
    } rows[] = {{255, 6}, {128, 102}};
    // With mask 128 the layers give 6 x 128 / 255 = 3.01 and the base 127 / 255 x 200 = 99.61,
    // together 102.62, truncated to 102.
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "mask " << int(row.mask));
        // Three bytes for each pixel. The base picture and both layers are written again for each
        // mask value, so the second round does not build on the first.
        std::memset(p->images.previewBuffer, 200, size_t(pixels) * 3);
        for (int k : {1, 2}) {
            p->tm.layerEnabled[k] = p->tm.layerVisible[k] = true;
            p->tm.layerSettings[k].opacity = 1.0;
            p->images.layerPreviews[k].assign(size_t(pixels) * 3, 7);
            const pyramidLevel_t &m = p->images.layerMasks[k].levels[0];
            ASSERT_TRUE(m.ucData);
            std::memset(m.ucData, row.mask, size_t(m.width) * m.height);
        }
        w->refreshNavigatorPicture();
        const QByteArray &thumbnail = w->workspace->resultThumbnail;
        ASSERT_EQ(thumbnail.size(), pixels * 3);
        int wrong = 0;
        // Plain char may be signed, and a byte of 200 would then read as -56, hence the cast.
        // Mismatches are counted so that a failure gives one message instead of one for each
        // sample.
        for (const char sample : thumbnail)
            wrong += uint8_t(sample) != row.expected ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "first sample " << int(uint8_t(thumbnail[0]));
    }
}

TEST_F(colourAndLayersPanels, toolButtonsSetThePaintersToolAndWhichControlsWork)
{
    mainWindow *w = layeredWindow();
    w->layers->addSlot(nullptr, false);
    layersTool *layers = w->layers;
    const layerMaskPainter *painter = w->workspace->imageArea->maskPainter;
    const struct {
        QPushButton *button;
        int tool;
        bool brushControls;
    } cases[] = {{layers->fillButton, 0, false},
                 {layers->brushButton, 1, true},
                 {layers->eraserButton, 2, true},
                 {layers->gradientButton, 3, false}};
    // The order takes the brush controls through off, on, on and off, so both enabling and
    // disabling are seen. The style box and the opacity slider serve the brush and the eraser
    // alone.
    for (const auto &c : cases) {
        c.button->click();
        EXPECT_EQ(painter->tool, c.tool);
        EXPECT_EQ(layers->brushStyleBox->isEnabled(), c.brushControls) << c.tool;
        EXPECT_EQ(layers->opacitySlider->isEnabled(), c.brushControls) << c.tool;
    }
}

TEST_F(colourAndLayersPanels, thresholdOpacityAndMaskVisibilityReachThePainter)
{
    mainWindow *w = layeredWindow();
    layersTool *layers = w->layers;
    layers->addSlot(nullptr, false);
    const layerMaskPainter *painter = w->workspace->imageArea->maskPainter;
    // Tolerance int(19 - 6 sqrt(t)) and flow 1 / (1 + (10 - o)^1.3), worked out by hand.
    const struct {
        int threshold, tolerance;
    } tolerances[] = {{1, 13}, {4, 7}, {9, 1}};
    // A higher threshold narrows the tolerance: 19 - 6 = 13 for 1, 19 - 12 = 7 for 4 and 19 - 18 =
    // 1 for 9.
    for (const auto &c : tolerances) {
        layers->thresholdSlider->setValue(c.threshold);
        EXPECT_EQ(painter->similarityExponent, c.tolerance) << c.threshold;
    }
    const struct {
        int opacity;
        double flow;
    } flows[] = {{10, 1.0}, {9, 0.5}, {1, 0.054}};
    // At 10 the power term is 0 and the flow 1; at 9 it is 1 and the flow 1/2; at 1 it is 9^1.3 =
    // 17.4, giving 1 / 18.4 = 0.054.
    for (const auto &c : flows) {
        layers->opacitySlider->setValue(c.opacity);
        EXPECT_NEAR(painter->strength, c.flow, 0.001) << c.opacity;
    }
    // The loop before left the slider at 9. Setting 4 gives a known value to find again once the
    // check box has disabled the slider.
    layers->thresholdSlider->setValue(4);
    layers->intelligentCheck->click();
    EXPECT_FALSE(layers->intelligentCheck->isChecked());
    EXPECT_FALSE(painter->intelligent);
    EXPECT_FALSE(layers->thresholdSlider->isEnabled());
    EXPECT_EQ(layers->thresholdSlider->value(), 4);

    // Entry 2 of the box gives display mode 3, because mode 0 is taken by the hidden mask. Hiding
    // keeps the box's choice, so showing the mask again returns to 3.
    layers->maskColorBox->setCurrentIndex(2);
    EXPECT_EQ(painter->displayMode, 3);
    layers->maskVisibleButton->click();
    EXPECT_EQ(painter->displayMode, 0);
    EXPECT_FALSE(layers->maskColorBox->isEnabled());
    layers->maskVisibleButton->click();
    EXPECT_EQ(painter->displayMode, 3);
}

TEST_F(colourAndLayersPanels, keysThatMustDoNothing)
{
    mainWindow *w = layeredWindow();
    w->show();
    layersTool *layers = w->layers;
    layers->addSlot(nullptr, false);
    // The size and style keys work while the panel is shown.
    layers->show();
    const layerMaskPainter *painter = w->workspace->imageArea->maskPainter;
    // The largest brush is column 0 and the last style row 7: "]" and "Shift+]" stop there.
    layers->paintModeToggle(7, 0);
    // The names run against the indices: a larger brush is a lower column and a decreased style is
    // a higher row. From row 7, column 0 both steps would leave the grid, and neither may wrap
    // round.
    layers->incBrushSize();
    layers->decBrushStyle();
    EXPECT_EQ(layers->brushStyleBox->currentIndex(), 7);
    EXPECT_EQ(layers->brushStyleBox->modelColumn(), 0);
    layers->decBrushSize();
    EXPECT_EQ(layers->brushStyleBox->modelColumn(), 1);
    layers->incBrushStyle();
    EXPECT_EQ(layers->brushStyleBox->currentIndex(), 6);

    // Left in the row strip goes to the previous row, and stops at the base image.
    ASSERT_EQ(w->project->tm.currentLayer, 1);
    QTest::keyClick(layers->scroll, Qt::Key_Left);
    EXPECT_EQ(w->project->tm.currentLayer, 0);
    // The window's states hide the panel again without a tone-mapped picture.
    layers->show();
    QTest::keyClick(layers->scroll, Qt::Key_Up);
    EXPECT_EQ(w->project->tm.currentLayer, 0);
    layers->show();
    QTest::keyClick(layers->scroll, Qt::Key_Right);
    EXPECT_EQ(w->project->tm.currentLayer, 1);

    // "B" picks the brush only on the tone-mapping page with layers on.
    layers->fillButton->click();
    // Fill (tool 0) was chosen just before, so a "B" wrongly accepted would show as tool 1.
    w->processingTabs->setCurrentIndex(0);
    layers->setBrush();
    EXPECT_EQ(painter->tool, 0) << "not on the first page";
    w->processingTabs->setCurrentIndex(1);
    // The window began with layers on, so this call switches them off and the next one switches
    // them on again.
    w->toggleLayersMode();
    ASSERT_FALSE(w->project->tm.layersEnabled);
    layers->setBrush();
    EXPECT_EQ(painter->tool, 0) << "not with layers off";
    w->toggleLayersMode();
    layers->setBrush();
    EXPECT_EQ(painter->tool, 1);
    EXPECT_TRUE(layers->brushButton->isChecked());
}

// The brush keys belong to the main window and what it holds: typed into another window of the
// program they are that window's keys.
TEST_F(colourAndLayersPanels, brushKeysActOnlyInTheMainWindow)
{
    mainWindow *w = layeredWindow();
    w->show();
    layersTool *layers = w->layers;
    layers->addSlot(nullptr, false);
    layers->show();
    // Column 1 has a neighbour on both sides, so a key that got through could move the brush
    // either way.
    layers->paintModeToggle(2, 1);
    ASSERT_EQ(layers->brushStyleBox->modelColumn(), 1);

    QWidget other;
    other.setWindowTitle("another window");
    auto *field = new QLineEdit(&other);
    other.resize(200, 60);
    other.show();
    other.activateWindow();
    // Qt matches shortcuts against the active window, so keys sent before the activation would
    // prove nothing about this one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    // One key to the left and two to the right, not one of each: had they reached the brush, the
    // column would go 1, 2, 1, 0 and end away from 1, while an equal number would cancel out.
    QTest::keyClick(&other, Qt::Key_BracketLeft);
    QTest::keyClick(&other, Qt::Key_BracketRight);
    QTest::keyClick(&other, Qt::Key_BracketRight);
    EXPECT_EQ(layers->brushStyleBox->modelColumn(), 1) << "keys of another window";
    other.hide();

    // The same keys sent to the main window do work, which shows that the silence before came from
    // the window and not from dead shortcuts.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->workspace->imageArea->setFocus();
    QTest::keyClick(w->workspace->imageArea, Qt::Key_BracketLeft);
    EXPECT_EQ(layers->brushStyleBox->modelColumn(), 2) << "\"[\" makes the brush smaller";
    QTest::keyClick(w->workspace->imageArea, Qt::Key_BracketRight);
    EXPECT_EQ(layers->brushStyleBox->modelColumn(), 1);
}
