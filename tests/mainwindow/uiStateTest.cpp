// The interface state: every case of the rule table, then the window applying it.
#include "gui/tonemap/histogramGroup.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "tests/mainwindow/mainWindowFixture.h"

#include "gui/mainwindow/uiStateRules.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/myQTabWidget.h"

#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace
{
// Checks the interface state at two levels: the rule functions alone on hand-filled uiState_t
// values, then a real window built by the fixture. The table test starts each case from the same
// tone-mapped bracket, lets the case alter it, and compares uiRuleValue with each listed
// expectation. Two window tests change the window's fields, the project or the stored settings,
// call updateUiState, and only then read the widgets. The panel test needs no such call: it emits
// the headers' toggled signal and reads which panels are open.
struct expect_t {
    const char *item;
    uiAspect_t aspect;
    bool value;
};

// One row of the table. `setUp` edits the tone-mapped bracket in place, so it names only what
// differs, and items missing from `expected` go unchecked.
struct uiCase_t {
    const char *name;
    std::function<void(uiState_t &)> setUp;
    std::vector<expect_t> expected;
};

constexpr uiAspect_t E = uiAspect_t::enabled;
constexpr uiAspect_t V = uiAspect_t::visible;
constexpr uiAspect_t C = uiAspect_t::checked;

/// A bracket of three photos loaded and tone-mapped, on the Tone mapping page.
uiState_t toneMappedBracket()
{
    // Fields not set here keep the defaults of uiState_t, so a changed default can alter the
    // outcome of many cases.
    uiState_t s;
    s.photoRows = s.usedPhotos = 3;
    s.tab = 1;
    s.toneMapped = true;
    return s;
}
} // namespace

TEST(uiStateRules, everyListedCase)
{
    const std::vector<uiCase_t> cases = {
        {"no photos, New opens files",
         [](uiState_t &s) {
             // Assigning a fresh state drops the bracket's three photos, page and tone mapping. It
             // has to come before the flag, which it would otherwise wipe out.
             s = uiState_t();
             s.newOpensFiles = true;
         },
         {{"newAction", E, true},
          {"addImagesAction", E, false},
          {"addButton", E, false},
          {"closeProjectAction", E, false}}},
        {"no photos, New does not open files",
         [](uiState_t &s) {
             // The mirror of the case above: with no photos, either New or the add commands are
             // offered, depending on this one flag.
             s = uiState_t();
             s.newOpensFiles = false;
         },
         {{"newAction", E, false}, {"addImagesAction", E, true}, {"addButton", E, true}, {"newButton", E, false}}},
        {"a project loaded without its photos",
         [](uiState_t &s) {
             // `preprocessedChanged` is set so that saving would be on offer if there were pixels.
             // The next case differs only in `noPixels`, which pins the refusals on that field.
             s.tab = 0;
             s.noPixels = true;
             s.preprocessedChanged = true;
         },
         {{"addImagesAction", E, false},
          {"addButton", E, false},
          {"removeImagesAction", E, false},
          {"removeButton", E, false},
          {"generateHdrAction", E, false},
          {"generateButton", E, false},
          {"evSelection", E, false},
          {"showBeforeAction", E, false},
          {"beforeMenu", E, false},
          {"savePreprocessedAction", E, false}}},
        {"the same project with its photos",
         [](uiState_t &s) {
             s.tab = 0;
             s.preprocessedChanged = true;
         },
         {{"addImagesAction", E, true},
          {"removeImagesAction", E, true},
          {"generateHdrAction", E, true},
          {"evSelection", E, true},
          {"showBeforeAction", E, true},
          {"savePreprocessedAction", E, true}}},
        {"split view needs photos with pixels",
         [](uiState_t &s) { s.noPixels = true; },
         {{"splitViewAction", E, false}}},
        {"split view on a tone-mapped bracket", [](uiState_t &) {}, {{"splitViewAction", E, true}}},
        {"no file to save to",
         [](uiState_t &s) { s.hasTitlePath = false; },
         {{"saveAction", E, false}, {"saveAsAction", E, true}}},
        {"a file to save to",
         [](uiState_t &s) { s.hasTitlePath = true; },
         {{"saveAction", E, true}, {"saveAsAction", E, true}}},
        {"healing mode",
         [](uiState_t &s) { s.healing = true; },
         {{"processingTabs", E, false},
          {"toolsTabs", E, false},
          {"rotateLeftAction", E, false},
          {"rotateRightAction", E, false},
          {"rotate180Action", E, false},
          {"flipHorizontalAction", E, false},
          {"flipVerticalAction", E, false},
          {"transformMenu", E, false},
          {"cropModeAction", E, false},
          {"healing", V, true},
          {"healingModeAction", E, true}}},
        {"crop mode refuses healing and rotation",
         [](uiState_t &s) { s.crop = true; },
         {{"healingModeAction", E, false}, {"rotateLeftAction", E, false}, {"cropModeAction", E, true}}},
        {"full screen",
         [](uiState_t &s) {
             // Layers and the LUT browser are switched on first, so that their being hidden can
             // only come from full screen.
             s.fullScreen = true;
             s.layers = true;
             s.lutBrowserVisible = true;
         },
         {{"processingDock", V, false}, {"layers", V, false}, {"lutSelector", V, false}}},
        {"maximised workspace keeps the docks and panels",
         [](uiState_t &s) {
             // The same panels as in the full screen case with the other flag, and the opposite
             // result for all three items.
             s.maximizedWorkspace = true;
             s.layers = true;
             s.lutBrowserVisible = true;
         },
         {{"processingDock", V, true}, {"layers", V, true}, {"lutSelector", V, true}}},
        {"during a long job nothing is offered",
         [](uiState_t &s) { s.enabled = false; },
         {{"newAction", E, false},
          {"exitAction", E, false},
          {"processingTabs", E, false},
          {"workspace", E, false},
          {"healingModeAction", E, false},
          {"processingDock", V, true}}},
        {"crop allowed only without lens correction on the first page",
         [](uiState_t &s) {
             s.tab = 0;
             s.cropAllowed = false;
         },
         {{"cropModeAction", E, false}, {"crop", E, false}}},
        {"layers: the vignette is edited on the base image only",
         [](uiState_t &s) {
             s.layers = true;
             s.currentLayer = 2;
         },
         {{"vignettePanel.content", E, false}, {"layerActions", E, true}, {"layersModeAction", C, true}}},
        {"layers on the base image",
         [](uiState_t &s) {
             // Layer 0 is the base image; the case above uses layer 2 and gets the opposite answer
             // for the vignette panel.
             s.layers = true;
             s.currentLayer = 0;
         },
         {{"vignettePanel.content", E, true}}},
        {"colour management off",
         [](uiState_t &s) { s.colorManaged = false; },
         {{"photoSpaceMenu", E, false}, {"photoSpaceButton", V, false}, {"monitorProfileButton", V, false}}},
        {"EXIF sources",
         [](uiState_t &s) {
             // The two flags differ on purpose: a rule reading the wrong one would give the wrong
             // answer for both buttons.
             s.exifEvAvailable = true;
             s.exifAebAvailable = false;
         },
         {{"evSelection.exifButton", E, true}, {"evSelection.aebButton", E, false}}},
        {"an HDR image as input",
         [](uiState_t &s) {
             // The bracket's three photos still count here, so the refusals come from the HDR
             // input and not from an empty list.
             s.tab = 0;
             s.hdrInput = true;
         },
         {{"generateHdrAction", E, false}, {"addImagesAction", E, false}, {"saveProjectAction", E, false}}},
    };
    for (const uiCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy, so nothing a `setUp` changes reaches the next case.
        uiState_t s = toneMappedBracket();
        c.setUp(s);
        for (const expect_t &e : c.expected) {
            bool found = false;
            EXPECT_EQ(uiRuleValue(e.item, e.aspect, s, &found), e.value) << e.item;
            // An item without a rule still yields some value, which could equal the expected one
            // by chance. This check catches a misspelt or removed item.
            EXPECT_TRUE(found) << e.item << " has no rule";
        }
    }
}

TEST(uiStateRules, generateTextFollowsThePhotosInUse)
{
    // Text 1 goes with one photo in use and no HDR input. None or two in use give 0, and so does a
    // single photo when the input is HDR.
    const struct {
        int used;
        bool hdr;
        int text;
    } rows[] = {{0, false, 0}, {1, false, 1}, {2, false, 0}, {1, true, 0}};
    for (const auto &r : rows) {
        uiState_t s;
        // Two rows are listed throughout, so the row with one photo in use shows that the text
        // follows the photos used and not those listed.
        s.photoRows = 2;
        s.usedPhotos = r.used;
        s.hdrInput = r.hdr;
        EXPECT_EQ(generateTextIndex(s), r.text) << r.used << " used, hdr " << r.hdr;
    }
}

class uiState : public mainWindowFixture
{
  protected:
    /// A photo row the interface counts; the record outlives the window.
    void addRow(mainWindow *w)
    {
        // The row gets a plain pointer to the record. A growing vector moves the unique_ptr, not
        // the record, so pointers held by earlier rows stay valid.
        records.emplace_back(new imageInfo_t);
        // Read after the insertion, so the first record gets id 1 and the second id 2.
        records.back()->id = int(records.size());
        auto *row = new imageItem(0, records.back().get(), 0);
        // The list, the layout and the count must change together. New rows go to the end of the
        // list but to the top of the layout.
        w->photoItems.append(row);
        w->photoListLayout->insertWidget(0, row);
        ++w->photoCount;
    }
    std::vector<std::unique_ptr<imageInfo_t>> records;

    void TearDown() override
    {
        // The window goes first because its rows point into `records`. Left to the destructors,
        // `records` would go first, as members of a derived class are destroyed before inherited
        // ones.
        window.reset();
        records.clear();
        mainWindowFixture::TearDown();
    }
};

// A rule finds its widgets by name, so one whose name matches nothing in the window would have no
// effect there.
TEST_F(uiState, everyRuleNamesAnItemOfTheWindow)
{
    mainWindow *w = makeWindow();
    // Items another part of the window adds later.
    const QStringList later = {"pluginQuickSaveButton", "layerActions"};
    for (const uiRule_t &rule : uiStateRules()) {
        if (later.contains(rule.item))
            continue;
        EXPECT_FALSE(w->uiTargets(rule.item).isEmpty()) << rule.item;
    }
}

TEST_F(uiState, windowAppliesTextsShortcutsAndLayout)
{
    store->newProject.showFileOpen = true;
    mainWindow *w = makeWindow();
    w->updateUiState(true);
    EXPECT_EQ(w->newAction->text(), "New...");
    EXPECT_TRUE(w->newAction->isEnabled());
    EXPECT_FALSE(w->addImagesAction->isEnabled());

    store->newProject.showFileOpen = false;
    w->updateUiState(true);
    EXPECT_EQ(w->newAction->text(), "New");
    EXPECT_FALSE(w->newAction->isEnabled());
    EXPECT_TRUE(w->addImagesAction->isEnabled());

    // One photo in use: LDR enhancement; a second one: Generate HDR.
    addRow(w);
    // One row is in use, which is text 1 in the rule test above. The action's text carries an
    // ellipsis that the button's does not.
    w->updateUiState(true);
    EXPECT_EQ(w->generateButton->text(), "LDR enhancement");
    EXPECT_EQ(w->generateHdrAction->text(), "LDR enhancement...") << "the command opens a dialog";
    addRow(w);
    w->updateUiState(true);
    EXPECT_EQ(w->generateButton->text(), "Generate HDR");

    // Ctrl+S saves as while there is no file, saves once there is one.
    w->project->standing.toneMappingPrepared(true);
    w->processingTabs->setCurrentIndex(1);
    w->updateUiState(true);
    EXPECT_FALSE(w->saveAction->isEnabled());
    EXPECT_EQ(w->saveAsAction->shortcut(), QKeySequence("Ctrl+S"));
    // Only one of the two actions may hold Ctrl+S: Qt treats a key shared by two enabled actions
    // as ambiguous and triggers neither.
    EXPECT_TRUE(w->saveAction->shortcut().isEmpty());
    // Only the path is set; no file is written, so having a path is enough to enable saving.
    w->titleFilePath = root + "/result.jpg";
    w->updateUiState(true);
    EXPECT_TRUE(w->saveAction->isEnabled());
    EXPECT_EQ(w->saveAction->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(w->saveAsAction->shortcut(), QKeySequence("Ctrl+Shift+S"));
    // A long job leaves the shortcuts as they were.
    w->updateUiState(false);
    EXPECT_FALSE(w->saveAction->isEnabled());
    EXPECT_FALSE(w->colorManagementAction->isEnabled()) << "choosing it would close the project under the job";
    EXPECT_EQ(w->saveAction->shortcut(), QKeySequence("Ctrl+S"));

    // Leaving the Tone mapping page in crop mode after a lens correction ends crop mode.
    w->cropMode = true;
    // Crop mode is held in the window, the action and the view. All three are set by hand so that
    // the update has to clear each of them.
    w->cropModeAction->setChecked(true);
    mainImageArea *view = w->workspace->imageArea;
    view->cropMode = view->rotateLineDrag = true;
    // A rectangle that agrees with itself: 110 - 10 = 100 wide and 220 - 20 = 200 high. Its
    // nonzero values make the zeros checked below meaningful.
    view->cropArea = cropRect{10, 110, 20, 220, 100, 200};
    // Lens correction and the first page together rule out cropping, so both are in place before
    // the update runs.
    w->project->lensCorrectionMode = 1;
    w->processingTabs->setCurrentIndex(0);
    w->updateUiState(true);
    EXPECT_FALSE(w->cropMode);
    EXPECT_FALSE(w->cropModeAction->isChecked());
    EXPECT_FALSE(w->cropModeAction->isEnabled());
    EXPECT_FALSE(view->cropMode) << "the view draws no crop frame";
    EXPECT_FALSE(view->rotateLineDrag);
    EXPECT_EQ(view->cropArea.width, 0);
    EXPECT_EQ(view->cropArea.x2, 0);

    // Maximised workspace hides the bars but keeps the right dock.
    w->show();
    w->processingTabs->setCurrentIndex(1);
    w->maximizeWorkspaceAction->setChecked(true);
    w->updateUiState(true);
    // isVisible is true only while the window itself is shown. Without the show() above, the
    // checks for hidden bars would pass whatever the rules did.
    EXPECT_FALSE(w->fileToolBar->isVisible());
    EXPECT_FALSE(w->statusBar()->isVisible());
    EXPECT_TRUE(w->processingDock->isVisible());
    // Switched off before full screen goes on, so that the dock's hiding is the work of full
    // screen alone.
    w->maximizeWorkspaceAction->setChecked(false);
    w->fullScreenAction->setChecked(true);
    w->updateUiState(true);
    EXPECT_FALSE(w->processingDock->isVisible());
    EXPECT_FALSE(w->toolsDock->isVisible());
    w->fullScreenAction->setChecked(false);
    w->updateUiState(true);
    EXPECT_TRUE(w->fileToolBar->isVisible());
    EXPECT_TRUE(w->processingDock->isVisible());
    EXPECT_TRUE(w->toolsDock->isVisible());
    w->hide();
}

TEST_F(uiState, filterPanelsOpenOneAtATimeToneMappingPanelsIndependently)
{
    mainWindow *w = makeWindow();
    toolBox *filters[] = {w->gaussianBlurPanel, w->sharpenPanel, w->medianFilterPanel, w->bilateralFilterPanel,
                          w->sampleTargetBalancePanel};
    // Clicking a header reports the state before the click: closed.
    for (toolBox *clicked : filters) {
        // Each pass also tests closing: when sharpenPanel is clicked, gaussianBlurPanel is still
        // open from the pass before and has to shut.
        emit clicked->toggled(clicked, false);
        for (toolBox *p : filters)
            EXPECT_EQ(p->opened, p == clicked);
    }
    // Closing the open one leaves none open.
    emit w->sampleTargetBalancePanel->toggled(w->sampleTargetBalancePanel, true);
    // The panel just closed is the last in the list, the one the loop left open.
    for (toolBox *p : filters)
        EXPECT_FALSE(p->opened);

    toolBox *tone[] = {w->toneCurvePanel, w->histogramPanel, w->colorAdjustPanel};
    // Panels may start open, and `true` means open before the click, so only the open ones get the
    // signal.
    for (toolBox *p : tone)
        if (p->opened)
            emit p->toggled(p, true); // close all first
    for (toolBox *p : tone)
        emit p->toggled(p, false);
    // Checked only after all three clicks: if opening one closed another, an earlier panel would
    // be found shut here.
    for (toolBox *p : tone)
        EXPECT_TRUE(p->opened);
    // Closing one panel must not touch its neighbours either, so the tone curve is expected to
    // stay open.
    emit w->histogramPanel->toggled(w->histogramPanel, true);
    EXPECT_FALSE(w->histogramPanel->opened);
    EXPECT_TRUE(w->toneCurvePanel->opened);
}
