// The save dialogs and their option panels, offscreen.

#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/output/savePreprocessedDialog.h"
#include "gui/output/saveResult.h"
#include "gui/ui/slider.h"
#include "tests/support/testSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

// Fixture that gives each dialog test its own settings store. The dialogs take their starting
// values from the global settingsStore and write changes back to it, so tests set up store before
// they build a dialog and read it again afterwards. HOME and the plugin flag are replaced or saved
// as well and restored in TearDown().
class saveDialogsTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        home = scratchDir() + "/dialogsHome";
        QDir().mkpath(home);
        savedHome = qgetenv("HOME");
        // HOME changes before the store is constructed, so a home folder looked up from here on is
        // the scratch one.
        qputenv("HOME", home.toLocal8Bit());
        saved = settingsStore;
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        savedPlugin = startupParams.plugin;
    }
    void TearDown() override
    {
        startupParams.plugin = savedPlugin;
        // The global pointer has to go back before store is destroyed, otherwise it would point to
        // freed memory.
        settingsStore = saved;
        store.reset();
        qputenv("HOME", savedHome);
        uiTest::TearDown();
    }

    // Editor slots count from 0, while the fallback name in the menu counts from 1. The path names
    // a program that simply exits with success.
    void enableEditor(int n, const QString &name)
    {
        store->externalEditors[size_t(n)].enabled = true;
        store->externalEditors[size_t(n)].name = name;
        store->externalEditors[size_t(n)].path = "/usr/bin/true";
    }

    static QStringList menuTexts(const saveResult &d)
    {
        QStringList texts;
        for (QAction *a : d.extEditorMenu->actions())
            texts << a->text();
        return texts;
    }

    QString home;
    QByteArray savedHome;
    // Only remembers the previous global pointer; the fixture does not own that object.
    programOptionsSettings *saved = nullptr;
    std::unique_ptr<programOptionsSettings> store;
    bool savedPlugin = false;
};

} // namespace

// The long edge drives everything. Its limits are a tenth and twice the original, so 6000 allows
// 600 to 12000, and the short edge follows the aspect ratio: 1920 * 4000 / 6000 = 1280.
TEST_F(saveDialogsTest, ResizeCasesFollowTheDimensionRule)
{
    resizeResult group(false);
    group.setImageSize(6000, 4000, 1920);
    EXPECT_EQ(group.longEdge->minimum(), 600);
    EXPECT_EQ(group.longEdge->maximum(), 12000);
    EXPECT_EQ(group.longEdge->value(), 1920);
    EXPECT_EQ(group.preset->currentIndex(), 0);
    EXPECT_EQ(group.newWidth, 1920);
    EXPECT_EQ(group.newHeight, 1280);
    EXPECT_EQ(group.dimensions->text(), QString("New dimensions: 1920 x 1280, original: 6000 x 4000 "));

    // Choosing 33 % sets the long edge; typing afterwards goes back to "Custom".
    group.preset->setCurrentIndex(group.preset->findData(33));
    // 33 % of 6000 is 1980, and two thirds of that is 1320.
    EXPECT_EQ(group.longEdge->value(), 1980);
    EXPECT_EQ(group.newHeight, 1320);
    group.longEdge->setValue(2000);
    EXPECT_EQ(group.preset->currentIndex(), 0);
    EXPECT_EQ(group.newWidth, 2000);
    // 2000 * 4000 / 6000 is 1333.3, which becomes 1333.
    EXPECT_EQ(group.newHeight, 1333);

    resizeResult portrait(false);
    portrait.setImageSize(4000, 6000, 3000);
    // In portrait format the long edge is the height, so 3000 goes to newHeight. As 3000 is
    // exactly half of 6000, the 50 % preset is selected instead of "Custom".
    EXPECT_EQ(portrait.newHeight, 3000);
    EXPECT_EQ(portrait.newWidth, 2000);
    EXPECT_EQ(portrait.preset->currentData().toInt(), 50);

    resizeResult tiny(false);
    tiny.setImageSize(5, 3, 1);
    // A tenth of 5 is below one pixel, so the minimum is held at 1.
    EXPECT_EQ(tiny.longEdge->minimum(), 1);
    EXPECT_EQ(tiny.longEdge->maximum(), 10);

    resizeResult untouched(false);
    untouched.setImageSize(100, 0, 50);
    // A size with a zero edge is ignored as a whole: even the valid width of 100 is not stored,
    // and the long edge keeps its initial maximum.
    EXPECT_EQ(untouched.srcWidth, 0);
    EXPECT_EQ(untouched.longEdge->maximum(), 1000000);

    // Compact: no presets, no label, typing changes nothing else.
    resizeResult compact(true);
    compact.setImageSize(6000, 4000, 1920);
    compact.longEdge->setValue(1000);
    // isHidden() reports the widget's own state, so it works here although the group was never
    // shown; isVisible() would be false in any case.
    EXPECT_TRUE(compact.preset->isHidden());
    EXPECT_TRUE(compact.dimensions->isHidden());
    EXPECT_EQ(compact.newWidth, 1920);

    // Checking shows the label of a non-compact group, unchecking hides it.
    group.setChecked(true);
    EXPECT_FALSE(group.dimensions->isHidden());
    group.setChecked(false);
    EXPECT_TRUE(group.dimensions->isHidden());
}

// The suffix of the name decides which option panel a dialog creates. One panel serves JPEG, HEIC,
// JPEG XL and JPEG 2000 and shows one quality slider at a time, TIFF has its own, and PNG gets
// none.
TEST_F(saveDialogsTest, SuffixChoosesPanelTitleAndControls)
{
    struct row_t {
        const char *name;
        outputFormat_t format;
        const char *title;
        bool jpegPanel, tiffPanel;
        // Pointer to the slider member that should be visible for this format; null for rows
        // without the JPEG panel, where it is not used.
        slider *saveOptsJpeg::*quality;
    };
    const row_t rows[] = {
        {"/x/a.TIFF", outputFormat_t::tiff, "Save as TIFF", false, true, nullptr},
        {"/x/a.jpg", outputFormat_t::jpeg, "Save as JPEG", true, false, &saveOptsJpeg::jpegQuality},
        {"/x/a.heif", outputFormat_t::heic, "Save as HEIC", true, false, &saveOptsJpeg::heicQuality},
        {"/x/a.jxl", outputFormat_t::jpegXl, "Save as JPEG XL", true, false, &saveOptsJpeg::jpegXlQuality},
        {"/x/a.jp2", outputFormat_t::jpeg2000, "Save as JPEG 2000 (JP2)", true, false, &saveOptsJpeg::jpeg2000Quality},
        {"/x/a.bmp", outputFormat_t::png, "Save as PNG", false, false, nullptr},
        {"", outputFormat_t::png, "Save as PNG", false, false, nullptr},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.name);
        saveResult d(nullptr, r.name, "desc", true);
        EXPECT_EQ(d.format, r.format);
        EXPECT_EQ(d.windowTitle(), QString(r.title));
        EXPECT_EQ(d.optsJpeg != nullptr, r.jpegPanel);
        EXPECT_EQ(d.optsTiff != nullptr, r.tiffPanel);
        if (d.optsJpeg) {
            // Goes through all four sliders, so a second one left visible fails as well as the
            // right one being hidden.
            for (slider *saveOptsJpeg::*q : {&saveOptsJpeg::jpegQuality, &saveOptsJpeg::heicQuality,
                                             &saveOptsJpeg::jpegXlQuality, &saveOptsJpeg::jpeg2000Quality})
                EXPECT_EQ((d.optsJpeg->*q)->isHidden(), q != r.quality);
            EXPECT_EQ(d.optsJpeg->exif->description->toPlainText(), QString("desc"));
            EXPECT_FALSE(d.optsJpeg->resize->isChecked());
        }
    }
}

// Covers which editors the menu lists, which one is selected at the start and when the editor
// button is hidden. The store changes step by step, and each dialog sees its state at
// construction.
TEST_F(saveDialogsTest, EditorMenuNamesAndPreselection)
{
    saveResult none(nullptr, "/x/a.jpg", "", true);
    EXPECT_TRUE(none.extEditorMenu->actions().isEmpty());
    EXPECT_EQ(none.selectedEditor, -1);
    none.show();
    EXPECT_TRUE(none.pbExtEditor->isHidden());
    none.hide();

    enableEditor(1, "Paint & Draw");
    enableEditor(2, "  ");
    enableEditor(7, "Seven");
    store->savingResult.externalEditor = 7;
    {
        saveResult d(nullptr, "/x/a.jpg", "", true);
        // Qt takes a single & in a menu text as a shortcut mark, so it must be doubled to appear.
        // Slot 2 has a blank name and is listed by its number counted from 1, hence "External
        // editor 3".
        EXPECT_EQ(menuTexts(d), QStringList({"Paint && Draw", "External editor 3", "Seven"}));
        EXPECT_EQ(d.selectedEditor, 7);
        d.show();
        EXPECT_FALSE(d.pbExtEditor->isHidden());
    }
    // A stored editor that is disabled falls back to the last used one, then to the lowest.
    store->externalEditors[7].enabled = false;
    // Slots 1 and 2 are still enabled, so the last used editor 2 is chosen.
    store->externalEditorSelected = 2;
    EXPECT_EQ(saveResult(nullptr, "/x/a.jpg", "", true).selectedEditor, 2);
    // Slot 5 was never enabled, so the choice falls to 1, the lowest enabled slot.
    store->externalEditorSelected = 5;
    EXPECT_EQ(saveResult(nullptr, "/x/a.jpg", "", true).selectedEditor, 1);

    saveResult d(nullptr, "/x/a.jpg", "", true);
    d.selectExternalEditor(9);
    // Slot 9 is not enabled, and selecting it clears the selection instead of keeping the earlier
    // one.
    EXPECT_EQ(d.selectedEditor, -1);

    // Editors 1 and 2 are still enabled, so the button is hidden because of plugin mode and not
    // for lack of editors.
    startupParams.plugin = true;
    saveResult plugin(nullptr, "/x/a.jpg", "", true);
    plugin.show();
    EXPECT_TRUE(plugin.pbExtEditor->isHidden());
}

// With no logo file the box is neither checked nor usable, even though the stored setting is on. A
// stored location of 12 opens on index 8, while a valid one, such as 3, is found through the
// item's data.
TEST_F(saveDialogsTest, LogoGroupNeedsALogoFile)
{
    store->userLogo.enabled = true;
    store->userLogo.path.clear();
    store->userLogo.location = 12;
    {
        saveResult d(nullptr, "/x/a.jpg", "", true);
        EXPECT_FALSE(d.userLogoBox->isChecked());
        EXPECT_FALSE(d.userLogoBox->isEnabled());
        EXPECT_EQ(d.logoLocation->currentIndex(), 8);
    }
    store->userLogo.path = "/x/logo.png";
    store->userLogo.location = 3;
    saveResult d(nullptr, "/x/a.jpg", "", true);
    EXPECT_TRUE(d.userLogoBox->isChecked());
    EXPECT_TRUE(d.userLogoBox->isEnabled());
    EXPECT_EQ(d.logoLocation->currentData().toInt(), 3);
}

// The result of exec() tells how the dialog was closed: 0 for Escape, 1 for saving and 2 for an
// external editor. Return and the Save button both give 1, but only the button and the editor menu
// write the options to the store.
TEST_F(saveDialogsTest, ReturnLeavesTheDefaultsAndSaveOrAnEditorStoresThem)
{
    enableEditor(4, "Four");
    const auto runWith = [](saveResult &d, std::function<void()> action) {
        // exec() blocks until the dialog closes, so the action is queued first and runs inside the
        // dialog's own event loop.
        QTimer::singleShot(0, &d, action);
        return d.exec();
    };
    {
        saveResult d(nullptr, "/x/a.jpg", "", true);
        d.optsJpeg->jpegQuality->setValue(83);
        EXPECT_EQ(runWith(d, [&] { QTest::keyClick(&d, Qt::Key_Return); }), 1);
        // 95 is the value the fresh store started with; the 83 set in the dialog was not kept.
        EXPECT_EQ(store->savingResult.jpegQuality, 95);
    }
    {
        saveResult d(nullptr, "/x/a.jpg", "", true);
        d.optsJpeg->jpegQuality->setValue(83);
        d.optsJpeg->exif->dpi->setValue(144);
        EXPECT_EQ(runWith(d, [&] { d.pbSave->click(); }), 1);
        EXPECT_EQ(store->savingResult.jpegQuality, 83);
        EXPECT_EQ(store->savingResult.dpi, 144);
    }
    {
        saveResult d(nullptr, "/x/a.tif", "", true);
        d.optsTiff->compression->setCurrentIndex(2);
        EXPECT_EQ(runWith(d, [&] { d.extEditorMenu->actions().first()->trigger(); }), 2);
        // Only slot 4 is enabled, so the first menu entry stands for editor 4: the entry carries
        // its slot and not its place in the menu.
        EXPECT_EQ(d.selectedEditor, 4);
        EXPECT_EQ(store->savingResult.tiffCompression, 2);
    }
    {
        saveResult d(nullptr, "/x/a.tif", "", true);
        EXPECT_EQ(runWith(d, [&] { QTest::keyClick(&d, Qt::Key_Escape); }), 0);
    }
}

// The panels are built directly, without a dialog, and take their starting values from the store.
// A stored HEIC depth of 10 opens as "8 bit". With colour management off, the colour space box is
// disabled but still shows the stored choice.
TEST_F(saveDialogsTest, PanelsStartFromTheStore)
{
    store->savingResult.heicBitDepth = 10;
    store->savingResult.jpeg2000BitDepth = 2;
    store->savingResult.tiffCompression = 1;
    store->savingResult.convertTo = 3;
    store->colorManagement.enabled = false;
    saveOptsJpeg jpeg(false, false);
    EXPECT_EQ(jpeg.heicBitDepth->currentText(), QString("8 bit"));
    EXPECT_EQ(jpeg.jpeg2000BitDepth->currentIndex(), 1);
    EXPECT_EQ(jpeg.convertTo->currentIndex(), 3);
    EXPECT_FALSE(jpeg.colorSpaceBox->isEnabled());
    EXPECT_TRUE(jpeg.exif->description->isHidden());
    // The description is hidden in this panel, yet it must still hold text given to it.
    jpeg.exif->description->setPlainText("kept");
    EXPECT_EQ(jpeg.exif->description->toPlainText(), QString("kept"));
    EXPECT_EQ(jpeg.jpegQuality->minValue, 80);
    saveOptsTiff tiff(false, false);
    EXPECT_EQ(tiff.compression->currentIndex(), 1);
    EXPECT_TRUE(tiff.resize->isHidden());
}

// Draws both dialogs to image files that can be looked at afterwards. The environment variable
// chooses the folder, and without it they go to the scratch folder.
TEST_F(saveDialogsTest, ScreenshotsOfTheJpegAndTiffDialogs)
{
    enableEditor(0, "Editor");
    const QString out = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
    for (const char *name : {"/photos/IMG_0001_Lumetra.jpg", "/photos/IMG_0001_Lumetra.tif"}) {
        // The suffix gives the dialog exactly one of the two option panels, so the next line takes
        // the resize group from whichever one exists.
        saveResult d(nullptr, name, "HDR created and tone mapped with Lumetra 3.20: [1] a.jpg, [2] b.jpg", true);
        (d.optsJpeg ? d.optsJpeg->resize : d.optsTiff->resize)->setImageSize(6000, 4000, 1920);
        d.show();
        // Lets Qt handle pending layout and paint events before the picture is taken.
        QApplication::processEvents();
        const QImage shot = d.grab().toImage();
        // The suffix goes into the file name, giving saveResult-jpg.png and saveResult-tif.png, so
        // the second does not overwrite the first.
        const QString file = out + "/saveResult-" + QFileInfo(name).suffix() + ".png";
        ASSERT_TRUE(shot.save(file));
        EXPECT_GE(shot.width(), 450);
        EXPECT_FALSE(d.pbExtEditor->isHidden());
        d.hide();
    }
}

// First checks which format the dialog opens on: 1 gives TIFF, and 4 opens on JPEG. Then it clicks
// Save twice, once with an empty text and once with the filled one.
TEST_F(saveDialogsTest, PreprocessedDialogFillsAnEmptyTextAndOpensOnTheStoredFormat)
{
    const QString folder = scratchDir() + "/prepDialog";
    QDir().mkpath(folder);
    store->savePreprocessed.format = 1;
    {
        savePreprocessedDialog d(nullptr, folder);
        EXPECT_EQ(d.formatCombo->currentText(), QString("TIFF"));
        EXPECT_FALSE(d.optsTiff->isHidden());
        EXPECT_TRUE(d.optsJpeg->isHidden());
    }
    store->savePreprocessed.format = 4;
    savePreprocessedDialog d(nullptr, folder);
    EXPECT_EQ(d.formatCombo->currentText(), QString("JPEG"));
    d.prefixSuffix->clear();
    d.prefixButton->setChecked(true);
    // With an empty text the first click does not close the dialog. It fills in "_aligned",
    // switches from prefix to suffix and leaves the store as it was, so the user can look at the
    // name before saving.
    d.pbSave->click();
    EXPECT_EQ(d.prefixSuffix->text(), QString("_aligned"));
    EXPECT_TRUE(d.suffixButton->isChecked());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(store->savePreprocessed.prefixSuffix, QString("preprocessed"));
    // Entries are looked up by the format number in their data, since that number need not match
    // the position in the list.
    d.formatCombo->setCurrentIndex(d.formatCombo->findData(6));
    d.pbSave->click();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(store->savePreprocessed.prefixSuffix, QString("_aligned"));
    EXPECT_EQ(store->savePreprocessed.format, 6);
    // Prefix had been chosen by hand; false shows that the switch to suffix made by the first
    // click is what gets stored.
    EXPECT_FALSE(store->savePreprocessed.prefix);
}
