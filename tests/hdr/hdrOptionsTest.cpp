// The merge option widgets and the EV source selector: which parts show for which method, the
// rules between ghost removal and selectivity, the stored values they start from, and the signals
// the selector gives for each user action.
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/hdr/hdrDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace
{
// Adds nothing to its base, whose SetUp has already installed the skin, the screen metrics and
// empty start parameters by the time a test builds a widget.
class hdrOptionsTest : public hdrDialogFixture
{
};

// Asks isHidden(), the widget's own state, because most tests never show the window and
// isVisible() would then be false for every child. A part inside a hidden box can therefore still
// count as shown, and a null pointer counts as not shown.
bool shown(const QWidget *w)
{
    return w && !w->isHidden();
}

TEST_F(hdrOptionsTest, MethodAndMoreOptionsChooseTheVisibleParts)
{
    // One combination of method and "more options" with the parts expected for it; trueHdrOnly
    // stands for the ghost check box, the save check box and the save path, which appear and
    // vanish together.
    struct row_t {
        int method;
        bool more;
        bool selectivityBox, combo, rejects, smartMerge, trueHdrOnly;
    };
    const row_t rows[] = {
        {0, false, false, true, false, false, true}, // the combo holder itself is not hidden, its box is
        {0, true, true, true, false, false, true},    {1, true, true, false, true, true, false},
        {1, false, false, false, true, false, false}, {2, true, true, false, true, false, false},
    };
    genHDR_options options(false);
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << "method " << r.method << " more " << r.more);
        options.moreOptions->setChecked(r.more);
        options.methodCombo->setCurrentIndex(r.method);
        // Called directly because setChecked() and setCurrentIndex() emit nothing when the value
        // is already set, so a row equal to the current state would otherwise not be laid out
        // again.
        options.moreOptionsToggle();
        EXPECT_EQ(shown(options.selectivity), r.selectivityBox);
        EXPECT_EQ(shown(options.selectivity->comboHolder), r.combo);
        EXPECT_EQ(shown(options.selectivity->rejectHolder), r.rejects);
        EXPECT_EQ(shown(options.smartMergeOptions), r.smartMerge);
        EXPECT_EQ(shown(options.deghost), r.trueHdrOnly);
        EXPECT_EQ(shown(options.saveHdr), r.trueHdrOnly);
        EXPECT_EQ(shown(options.savePath), r.trueHdrOnly);
        EXPECT_EQ(options.description->text(), options.descriptions[r.method]);
    }
}

// With method 0 and more options on, the reject counts are visible at selectivity index 0 and
// hidden at 1, 2 and 3, while the box around them stays.
TEST_F(hdrOptionsTest, RejectionCountsShowForTrueHdrOnlyWithoutWeighting)
{
    genHDR_options options(false);
    options.moreOptions->setChecked(true);
    options.methodCombo->setCurrentIndex(0);
    options.moreOptionsToggle();
    QSignalSpy changed(&options, &genHDR_options::changed);
    const bool expected[4] = {true, false, false, false};
    // Index 0 is entered twice, once from 2 and once from 1, so the counts must come back as well
    // as go away.
    for (int s : {2, 0, 3, 1, 0}) {
        options.selectivity->selectivityCombo->setCurrentIndex(s);
        EXPECT_EQ(shown(options.selectivity->rejectHolder), expected[s]) << "selectivity " << s;
        EXPECT_TRUE(shown(options.selectivity)) << "the box keeps its visibility";
    }
    // The list makes four certain changes, 2 to 0, 0 to 3, 3 to 1 and 1 to 0. Selecting 2 first
    // may be no change at all, depending on the starting index, hence at least four and not
    // exactly five.
    EXPECT_GE(changed.count(), 4);
}

TEST_F(hdrOptionsTest, GhostRemovalForcesWeightingOnlyFromNone)
{
    // Index 2 is left out as a start because it is also the forced result and could not show
    // whether the rule had acted.
    for (int start : {0, 1, 3}) {
        genHDR_options options(false);
        // Unchecked first so that the click below always turns ghost removal on, whatever state
        // the options started in.
        options.deghost->setChecked(false);
        options.selectivity->selectivityCombo->setCurrentIndex(start);
        options.deghost->click();
        EXPECT_TRUE(options.deghost->isChecked());
        // Starting at 0 the click moves the combo to 2; starting at 1 or 3 the user's own choice
        // stays.
        EXPECT_EQ(options.selectivity->selectivityCombo->currentIndex(), start == 0 ? 2 : start) << start;
    }
    // The batch layout's ghost group follows the same rule.
    genHDR_options batch(true);
    // Set to 0 explicitly, since only from there does checking the group have to move the combo to
    // 2.
    batch.selectivity->selectivityCombo->setCurrentIndex(0);
    batch.ghostGroup->setChecked(true);
    EXPECT_EQ(batch.selectivity->selectivityCombo->currentIndex(), 2);
}

// The manual ghost removal dialog is made when ghost removal is first turned on, for the project
// given before, and kept from then on; a project given later reaches it.
TEST_F(hdrOptionsTest, GhostDialogIsMadeWhenGhostRemovalIsFirstTurnedOn)
{
    processingProject *before = makeProject();
    ASSERT_NE(before, nullptr);
    genHDR_deghost box;
    // Given while no dialog exists yet, so the box has to remember the project until it makes one.
    box.setProject(before);
    EXPECT_EQ(box.dialog, nullptr);
    box.setChecked(true);
    ASSERT_NE(box.dialog, nullptr);
    EXPECT_EQ(box.dialog->project, before);
    // The pointer is kept to prove that switching off and on again reuses the same dialog and does
    // not build a second one.
    manualDeghost *made = box.dialog;
    box.setChecked(false);
    box.setChecked(true);
    EXPECT_EQ(box.dialog, made);
    // Null is a legal project here and must reach the existing dialog too, so that it does not go
    // on holding the earlier project.
    box.setProject(nullptr);
    EXPECT_EQ(box.dialog->project, nullptr);
}

// The rule that moves selectivity from 0 to 2 belongs to the act of switching ghost removal on.
// Building the options from a store that holds both ghost removal and selectivity 0 must leave
// that pair as it was stored.
TEST_F(hdrOptionsTest, StoredNoneSurvivesStoredGhostRemoval)
{
    store->generateHdr.ghostRemoval = true;
    store->generateHdr.trueHdrSelectivity = 0;
    genHDR_options options(false);
    EXPECT_TRUE(options.deghost->isChecked());
    EXPECT_EQ(options.selectivity->selectivityCombo->currentIndex(), 0);
}

// More options opens by itself when a stored value behind it differs from its default (selectivity
// 2, both reject counts 0), so a setting in effect is never out of sight. For example {2, 0, 3}
// opens it through the darkest count alone although the stored flag is false, and {2, 0, 0} opens
// it only with the flag set.
TEST_F(hdrOptionsTest, StoredValuesAndMoreOptions)
{
    struct row_t {
        int selectivity, brightest, darkest;
        bool storedMore;
        bool more;
    };
    const row_t rows[] = {
        {2, 0, 0, false, false}, {2, 1, 0, false, true}, {2, 0, 3, false, true},
        {3, 0, 0, false, true},  {2, 0, 0, true, true},
    };
    for (const row_t &r : rows) {
        store->generateHdr.trueHdrSelectivity = r.selectivity;
        store->generateHdr.rejectBrightest = r.brightest;
        store->generateHdr.rejectDarkest = r.darkest;
        store->generateHdr.moreOptions = r.storedMore;
        // With method 1 the smart merge part depends on more options alone, so its visibility at
        // the end of the loop confirms that the opened state was also applied to the layout.
        store->generateHdr.method = 1;
        store->generateHdr.smartMergeStrength = 4;
        // Built inside the loop, after the store is filled, because the stored values are read
        // when the options are constructed.
        genHDR_options options(false);
        EXPECT_EQ(options.moreOptions->isChecked(), r.more);
        EXPECT_EQ(options.selectivity->rejectBrightest->value(), r.brightest);
        EXPECT_EQ(options.selectivity->rejectDarkest->value(), r.darkest);
        EXPECT_EQ(options.methodCombo->currentIndex(), 1);
        EXPECT_EQ(options.smartMergeOptions->strength->value(), 4.0);
        EXPECT_EQ(shown(options.smartMergeOptions), r.more);
    }
}

TEST_F(hdrOptionsTest, SavePathFollowsSaveCheckAndDefaultResets)
{
    store->generateHdr.saveHdrToFile = false;
    genHDR_options options(false);
    EXPECT_FALSE(options.saveHdr->isChecked());
    EXPECT_FALSE(options.savePath->isEnabled());
    options.saveHdr->setChecked(true);
    EXPECT_TRUE(options.savePath->isEnabled());
    options.saveHdr->setChecked(false);
    EXPECT_FALSE(options.savePath->isEnabled());

    // All three values are moved away from their defaults first, so each check after the click
    // proves a real reset: 0 to 2, 3 to 0 and 1 to 0.
    options.selectivity->selectivityCombo->setCurrentIndex(0);
    options.selectivity->rejectBrightest->setValue(3);
    options.selectivity->rejectDarkest->setValue(1);
    options.selectivity->defaultButton->click();
    EXPECT_EQ(options.selectivity->selectivityCombo->currentIndex(), 2);
    EXPECT_EQ(options.selectivity->rejectBrightest->value(), 0);
    EXPECT_EQ(options.selectivity->rejectDarkest->value(), 0);
}

TEST_F(hdrOptionsTest, AFolderFromTheSaveMenuKeepsTheFileName)
{
    // The HDR output field remembers folders: choosing one moves the proposed file into it.
    const QString root = scratchDir();
    // Both folders are created up front, so the current path and the remembered one name places
    // that exist.
    QDir().mkpath(root + "/first");
    QDir().mkpath(root + "/other");
    store->generateHdr.saveHdrToFile = true;
    // The remembered folders have to be in the store before the options are built and the menu is
    // opened; this one entry is what the test later looks for.
    store->openSaveDialogs.openSaveAuxLast = {{root + "/other"}};
    genHDR_options options(false);
    // Really shown, unlike in the other tests, since the browse button is clicked with the mouse
    // and its menu has to appear on screen.
    options.show();
    pathEdit *field = options.savePath;
    ASSERT_TRUE(field->setPath(root + "/first/merged.exr", false, true));
    auto *menu = field->findChild<LastPathMenu *>();
    ASSERT_NE(menu, nullptr);

    // The click on the browse button returns only after the menu has closed, so the menu has to be
    // answered from a timer that fires while the click is still being handled. Polling every 20 ms
    // avoids guessing when the menu appears.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!menu->isVisible())
            return;
        // Stopped before acting, so that events handled during the click below cannot enter this
        // handler a second time.
        watch.stop();
        QAction *entry = nullptr;
        // An entry counts only if it carries the folder property and its text is the full path,
        // which keeps other actions with similar text out.
        for (QAction *action : menu->actions())
            if (action->property("folder").toBool() && action->text() == root + "/other")
                entry = action;
        // Closing the menu lets the browse click return, so a missing entry ends in failed checks
        // and not in a hang.
        if (!entry) {
            menu->close();
            return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    });
    watch.start();
    // A save dialog would mean the name was dropped: it is closed unanswered.
    QTimer dialogWatch;
    // Set by the watcher if a file dialog ever appears; rejecting that dialog also keeps the test
    // from waiting for an answer.
    bool dialogShown = false;
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                dialogShown = true;
                dialog->reject();
            }
    });
    dialogWatch.start(20);
    // Both timers must be running before this line, because the menu opens and is answered inside
    // it.
    QTest::mouseClick(field->pbBrowse, Qt::LeftButton);
    dialogWatch.stop();
    EXPECT_FALSE(dialogShown);
    // Only the folder part has changed, from /first/merged.exr to /other/merged.exr. The strings
    // are compared as std::string so that a failure prints readable text.
    EXPECT_EQ(field->lineEdit->text().toStdString(), (root + "/other/merged.exr").toStdString());
    EXPECT_FALSE(field->lineEdit->property("error").toBool());
}

// Kinds 0, 1 and 2 read generateHdr, loadHdr and enhanceLdr. The numbers differ between the three,
// so a group that read another kind's store would fail on its first value.
TEST_F(hdrOptionsTest, NoiseGroupStartsFromTheStoredValuesOfItsKind)
{
    store->generateHdr.noiseFilter = false;
    store->generateHdr.noiseFilterStrength = 3;
    store->generateHdr.noiseFilterSoftness = 4;
    store->generateHdr.noiseFilterColors = 5;
    store->loadHdr.noiseFilter = true;
    store->loadHdr.noiseFilterStrength = 6;
    store->loadHdr.noiseFilterSoftness = 7;
    store->loadHdr.noiseFilterColors = 8;
    store->enhanceLdr.noiseFilter = false;
    store->enhanceLdr.noiseFilterStrength = 9;
    store->enhanceLdr.noiseFilterSoftness = 10;
    store->enhanceLdr.noiseFilterColors = 1;
    const struct {
        bool on;
        double strength, softness, colors;
        const char *group;
    } expected[3] = {{false, 3, 4, 5, "GenerateHDR/"}, {true, 6, 7, 8, "LoadHDR/"}, {false, 9, 10, 1, "EnhanceLDR/"}};
    for (int kind = 0; kind < 3; ++kind) {
        genHDR_denoise group(kind);
        EXPECT_EQ(group.isChecked(), expected[kind].on) << kind;
        EXPECT_EQ(group.strength->value(), expected[kind].strength) << kind;
        EXPECT_EQ(group.softness->value(), expected[kind].softness) << kind;
        EXPECT_EQ(group.colors->value(), expected[kind].colors) << kind;
        EXPECT_EQ(genHDR_denoise::settingsGroup(kind), QString(expected[kind].group));
        QSignalSpy changed(&group, &genHDR_denoise::changed);
        // 1 differs from the starting strengths 3, 6 and 9, so the slider really moves and exactly
        // one signal is due for each kind.
        group.strength->setValue(1);
        EXPECT_EQ(changed.count(), 1);
    }
}

// The batch layout has no ghost check box, save check box or description, so these pointers are
// null and code shared by both layouts has to allow for that. In single photo mode the merge
// controls are hidden, as there is nothing to merge.
TEST_F(hdrOptionsTest, BatchLayoutHidesEverythingWithoutBrackets)
{
    genHDR_options options(true);
    EXPECT_EQ(options.deghost, nullptr);
    EXPECT_EQ(options.saveHdr, nullptr);
    EXPECT_EQ(options.description, nullptr);
    ASSERT_NE(options.evSelection, nullptr);
    EXPECT_EQ(options.basePhoto->currentIndex(), 0);
    EXPECT_EQ(options.ghostStrength->value(), 4.0);
    EXPECT_EQ(options.ghostSmoothness->value(), 5.0);
    EXPECT_TRUE(shown(options.evSelection));
    options.singlePhotoMode = true;
    // Setting the flag alone changes nothing on screen; this call works out the visibility again
    // with the flag in place.
    options.methodChanged(0);
    for (QWidget *w : {static_cast<QWidget *>(options.methodCombo), static_cast<QWidget *>(options.methodLabel),
                       static_cast<QWidget *>(options.evSelection), static_cast<QWidget *>(options.ghostGroup),
                       static_cast<QWidget *>(options.moreOptions), static_cast<QWidget *>(options.selectivity)})
        EXPECT_FALSE(shown(w));

    // The controls still work while hidden, and each of the three actions below must give one
    // changed signal.
    QSignalSpy changed(&options, &genHDR_options::changed);
    options.evSelection->autoButton->click();
    options.basePhoto->setCurrentIndex(2);
    options.ghostRepair->setChecked(true);
    EXPECT_EQ(changed.count(), 3);
}

// ---- EV source selector

struct evSpies_t {
    // Spies record only what is emitted after they are built, so a test creates this once the
    // selector is in its starting state.
    explicit evSpies_t(EVselection *w)
        : manual(w, &EVselection::EVmanualSelect), exif(w, &EVselection::EVsetFromExif),
          aeb(w, &EVselection::EVsetFromExifAEB), automatic(w, &EVselection::EVauto)
    {
    }
    // Comparing the total with a single count shows that no other signal came along with the
    // expected one.
    int total() const { return manual.count() + exif.count() + aeb.count() + automatic.count(); }
    QSignalSpy manual, exif, aeb, automatic;
};

// The order is EXIF, AEB, automatic, and the expected lists in the tests below rely on it.
std::vector<bool> checkedButtons(const EVselection &w)
{
    return {w.exifButton->isChecked(), w.aebButton->isChecked(), w.autoButton->isChecked()};
}

// The 26 items are "-" for no manual step, "0.00", and 24 steps from index 2 on, so item i holds
// steps[i - 2]: item 5 is steps[3], which is 1, and item 25 is steps[23], which is 6.
TEST_F(hdrOptionsTest, StepItemsAreTheManualSteps)
{
    EVselection w;
    ASSERT_EQ(w.stepCombo->count(), 26);
    EXPECT_EQ(w.stepCombo->itemText(0), "-");
    EXPECT_EQ(w.stepCombo->itemText(1), "0.00");
    // Every item after "0.00" names the step manualStep gives for its index.
    const double steps[24] = {0.33, 0.5, 0.67, 1, 1.33, 1.5, 1.67, 2, 2.33, 2.5, 2.67, 3,
                              3.33, 3.5, 3.67, 4, 4.33, 4.5, 4.67, 5, 5.33, 5.5, 5.67, 6};
    for (int i = 2; i < 26; ++i) {
        EXPECT_DOUBLE_EQ(w.stepCombo->itemText(i).toDouble(), steps[i - 2]) << i;
        // The text shown and the number used are checked against the same table, since the two
        // must not drift apart.
        EXPECT_DOUBLE_EQ(EVselection::manualStep(i), steps[i - 2]) << i;
    }
    EXPECT_EQ(w.stepCombo->itemText(2), "0.33");
    EXPECT_EQ(w.stepCombo->itemText(3), "0.5");
    EXPECT_EQ(w.stepCombo->itemText(5), "1");
    EXPECT_EQ(w.stepCombo->itemText(25), "6");
}

TEST_F(hdrOptionsTest, SelectorSignals)
{
    EVselection w;
    // Index 0 with all flags false selects EXIF, the starting point for the sequence that follows;
    // each later step builds on the state left by the one before.
    w.setEvSelectionState(0, false, false, false);
    ASSERT_EQ(checkedButtons(w), (std::vector<bool>{true, false, false}));
    evSpies_t spies(&w);

    // Clicking the checked source keeps it and says nothing.
    w.exifButton->click();
    EXPECT_TRUE(w.exifButton->isChecked());
    EXPECT_EQ(spies.total(), 0);

    // A manual step: every button off, the index reported, the combo marked.
    w.stepCombo->setCurrentIndex(7);
    EXPECT_EQ(checkedButtons(w), (std::vector<bool>{false, false, false}));
    ASSERT_EQ(spies.manual.count(), 1);
    EXPECT_EQ(spies.manual.at(0).at(0).toInt(), 7);
    EXPECT_TRUE(w.stepCombo->property("checked").toBool());

    // Back to "-" with EXIF disabled: the next enabled source takes over.
    w.exifButton->setEnabled(false);
    // Going back to "-" needs a source. EXIF is disabled, so AEB is next and gives its own signal;
    // the total of 2 shows that the manual signal is not sent for index 0.
    w.stepCombo->setCurrentIndex(0);
    EXPECT_EQ(checkedButtons(w), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(spies.aeb.count(), 1);
    EXPECT_EQ(spies.total(), 2);

    // No source enabled: "-" changes nothing else.
    w.stepCombo->setCurrentIndex(3);
    w.aebButton->setEnabled(false);
    w.autoButton->setEnabled(false);
    // The only new signal since the total of 2 is the manual one for index 3; with every button
    // disabled, "-" leaves all of them unchecked and reports nothing.
    w.stepCombo->setCurrentIndex(0);
    EXPECT_EQ(checkedButtons(w), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(spies.total(), 3);
}

TEST_F(hdrOptionsTest, AutoSlotFromOutsideClearsTheManualStep)
{
    EVselection w;
    // Done before the spies exist, so the manual signal of this step is not counted.
    w.stepCombo->setCurrentIndex(9);
    evSpies_t spies(&w);
    w.setAutoSlot(true);
    EXPECT_EQ(w.stepCombo->currentIndex(), 0);
    EXPECT_FALSE(w.stepCombo->property("checked").toBool());
    EXPECT_EQ(checkedButtons(w), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(spies.automatic.count(), 1);
    // Resetting the combo to "-" here must neither report a manual step nor fall back to the first
    // enabled source, as it does when the user picks "-".
    EXPECT_EQ(spies.total(), 1);
}

// Setting the state from code reports nothing, so a caller can refresh the selector without
// setting off a recalculation. A non-zero step index clears all buttons, the none flag does the
// same at index 0, and otherwise automatic goes before AEB and AEB before EXIF.
TEST_F(hdrOptionsTest, SetEvSelectionStateIsSilent)
{
    struct row_t {
        int index;
        bool aeb, automatic, none;
        std::vector<bool> checked;
    };
    const row_t rows[] = {
        {0, false, false, true, {false, false, false}}, {0, false, false, false, {true, false, false}},
        {0, true, false, false, {false, true, false}},  {0, true, true, false, {false, false, true}},
        {0, false, true, true, {false, false, false}},  {5, true, true, false, {false, false, false}},
    };
    // One selector runs through all rows, so each row also has to undo what the row before it left
    // checked.
    EVselection w;
    evSpies_t spies(&w);
    for (const row_t &r : rows) {
        w.setEvSelectionState(r.index, r.aeb, r.automatic, r.none);
        EXPECT_EQ(w.stepCombo->currentIndex(), r.index);
        EXPECT_EQ(w.stepCombo->property("checked").toBool(), r.index != 0);
        EXPECT_EQ(checkedButtons(w), r.checked) << r.index << r.aeb << r.automatic << r.none;
    }
    EXPECT_EQ(spies.total(), 0);
}
} // namespace
