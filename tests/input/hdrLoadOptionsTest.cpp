/*
 * Drives the HDR load options dialog with clicks and timers and compares what it shows and stores
 * with a settings store built anew for each test. Values go from the store into the dialog or a
 * new project, and from an accepted dialog back into the project and the store. The fixture
 * publishes the store through the global settingsStore, so it exists before a dialog or project is
 * made. Two tests also change the global tables projectComponents() and loadDialogMakers() and put
 * them back at their end. The last test renders the dialog and measures pixels in the picture.
 */
#include "gui/input/hdrLoadOptions.h"

#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/core/skin.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/ui/slider.h"
#include "gui/ui/windowTitleBar.h"
#include "tests/support/testSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The HDR load options dialog: which colour space it opens on, what accepting stores, and how it
// looks.
namespace
{

// Each test starts with its own store and a scratch HOME. TearDown() resets the application's
// style sheet, which the screenshot test sets, so later tests build unstyled widgets again.
class hdrLoadOptionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        initSkinResources();
        savedHome = qgetenv("HOME");
        home = scratchDir();
        // HOME is redirected before the store is constructed, so a path the store derives from it
        // falls in the scratch folder and not in the user's home.
        qputenv("HOME", home.toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        // The global pointer is cleared before the store is destroyed, so it never points to a
        // deleted object.
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    /// Shows the dialog, runs what, hides it again.
    static void showAndHide(hdrLoadOptions &dialog, const std::function<void()> &what = {})
    {
        // show() returns at once, unlike exec(), so the callback runs as a plain call while the
        // dialog is up. If the callback has clicked Ok or Cancel, the dialog is already closed
        // when hide() is reached.
        dialog.show();
        if (what)
            what();
        dialog.hide();
    }

    std::unique_ptr<programOptionsSettings> store;
    QByteArray savedHome;
    QString home;
};

// Counts the pixels of rect that accept approves; each true adds 1. The rectangle is clipped to
// the image first. Without any overlap the clipped rectangle is empty, with bottom above top, so
// the loops do not run and the count is 0.
int countPixels(const QImage &image, const QRect &rect, const std::function<bool(QColor)> &accept)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += accept(QColor(image.pixel(x, y)));
    return n;
}

// Gives the child's rectangle in the coordinates of top. mapTo() requires top to be an ancestor of
// child.
QRect placeIn(QWidget *top, QWidget *child)
{
    return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
}

} // namespace

TEST_F(hdrLoadOptionsTest, ColourSpaceOnShowAcceptAndCancel)
{
    // Each row sets the store, opens the dialog, may pick another entry and then presses a button.
    // The value 9 lies outside the indexes 0 to 6, so the dialog opens on 0 and Ok stores that 0.
    // Without colour management the dialog opens on index 1 whatever is stored, and Ok leaves the
    // stored 3 alone even though 5 was picked.
    struct row_t {
        const char *what;
        bool managed;
        int stored;
        int pick; ///< index chosen before the button, -1 none
        bool ok;
        int shownIndex;
        int storedAfter;
    } rows[] = {
        {"stored ACEScg", true, 6, -1, true, 6, 6},
        {"pick Adobe RGB, Ok", true, 0, 2, true, 0, 2},
        {"pick Adobe RGB, Cancel", true, 4, 2, false, 4, 4},
        {"unknown stored value", true, 9, -1, true, 0, 0},
        {"not managed", false, 3, 5, true, 1, 3},
    };
    // One dialog serves all rows, so the selection has to be taken from the store at each show and
    // not just in the constructor. The second row leaves the list on 2, for example, and the third
    // expects to open on 4.
    hdrLoadOptions dialog(nullptr);
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.what);
        store->colorManagement.enabled = row.managed;
        store->loadHdr.colorSpace = row.stored;
        showAndHide(dialog, [&] {
            EXPECT_EQ(dialog.colorSpaceGroup->isEnabled(), row.managed);
            EXPECT_EQ(dialog.colorSpace->currentIndex(), row.shownIndex);
            // A platform that does not activate the window reports no focus widget at all; that is
            // accepted, but focus on another widget is not.
            EXPECT_TRUE(dialog.okButton->hasFocus() || !QApplication::focusWidget());
            if (row.pick >= 0)
                dialog.colorSpace->setCurrentIndex(row.pick);
            // The click is handled synchronously, so the result and the stored value are final
            // when showAndHide() returns.
            QTest::mouseClick(row.ok ? dialog.okButton : dialog.cancelButton, Qt::LeftButton);
        });
        EXPECT_EQ(dialog.result(), row.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(store->loadHdr.colorSpace, row.storedAfter);
    }
    // After a cancel the next show selects the stored value again.
    store->colorManagement.enabled = true;
    // The store holds 5 and the list is moved to 1 before the cancel. Index 5 is "ACES 2065-1", so
    // seeing that text again proves that the abandoned choice did not survive.
    store->loadHdr.colorSpace = 5;
    showAndHide(dialog, [&] {
        dialog.colorSpace->setCurrentIndex(1);
        dialog.cancelButton->click();
    });
    showAndHide(dialog, [&] { EXPECT_EQ(dialog.colorSpace->currentText(), "ACES 2065-1"); });
}

TEST_F(hdrLoadOptionsTest, ControlsAndNoiseStartValues)
{
    // The values are stored before the dialog is constructed, and the dialog is never shown here,
    // so the noise controls must get their start values from the constructor.
    store->loadHdr.noiseFilter = false;
    store->loadHdr.noiseFilterStrength = 7;
    store->loadHdr.noiseFilterSoftness = 3;
    store->loadHdr.noiseFilterColors = 9;
    hdrLoadOptions dialog(nullptr);
    QStringList items;
    for (int i = 0; i < dialog.colorSpace->count(); ++i) {
        items << dialog.colorSpace->itemText(i);
        // Each entry's data equals its index, so the stored number can be used as either.
        // Inserting or reordering entries would change the meaning of values already stored.
        EXPECT_EQ(dialog.colorSpace->itemData(i).toInt(), i);
    }
    EXPECT_EQ(items,
              QStringList({"As embedded", "sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo", "ACES 2065-1", "ACEScg"}));
    EXPECT_EQ(dialog.denoise->title(), "Noise filtering");
    EXPECT_TRUE(dialog.denoise->isCheckable());
    EXPECT_FALSE(dialog.denoise->isChecked());
    EXPECT_EQ(dialog.denoise->strength->value(), 7);
    EXPECT_EQ(dialog.denoise->softness->value(), 3);
    EXPECT_EQ(dialog.denoise->colors->value(), 9);
    EXPECT_EQ(dialog.panorama->text(), QString::fromUtf8("360\u00b0"));
    EXPECT_TRUE(dialog.panorama->toolTip().startsWith("360 degree panorama mode"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.titleBar->minimizeButton, nullptr);
    EXPECT_EQ(dialog.titleBar->maximizeButton, nullptr);
}

TEST_F(hdrLoadOptionsTest, ProbeQuestionByMode)
{
    // Both tables are global and outlive the test, so copies are kept and written back at the end.
    const projectComponents_t saved = projectComponents();
    const loadDialogMakers_t savedMakers = loadDialogMakers();
    installHdrLoadOptions();
    // The project is given no exiftool daemon. The cast gives the lambda a pointer return type
    // instead of nullptr_t.
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    store->scratchpad.pathCurrent = scratchDir();
    store->colorManagement.enabled = true;
    // These values have to be in the store before the project is constructed, because the project
    // takes its HDR options from there at that moment.
    store->loadHdr.colorSpace = 3;
    store->loadHdr.noiseFilter = false;
    store->loadHdr.noiseFilterStrength = 7;
    auto owned = std::make_unique<processingProject>();
    processingProject *project = owned.get();
    // A new project's options are the stored ones, the panorama box off.
    hdrLoadSettings_t stored;
    stored.colorSpace = 3;
    stored.noiseFilter = false;
    stored.noiseFilterStrength = 7;
    EXPECT_EQ(project->hdrLoad, stored);

    // An automatic run asks nothing and builds no dialog: the options are what the run put into
    // the project.
    const startupParams_t savedParams = startupParams;
    startupParams.autoProcess = true;
    hdrLoadSettings_t run;
    run.noiseFilterStrength = 6;
    run.panoramaMode = true;
    project->hdrLoad = run;
    EXPECT_TRUE(projectComponents().askHdrOptions(project, kindRadiance, "a.hdr"));
    // madeHdrLoadOptions() returns a dialog that exists already and does not make one, so null
    // proves that the automatic run built none.
    EXPECT_EQ(madeHdrLoadOptions(project), nullptr);
    EXPECT_EQ(project->hdrLoad, run);

    // Interactive: the dialog shows the project's options, runs titled with the file name, and
    // what the user leaves in it become the project's; Cancel refuses the file and keeps the
    // colour space, while the controls keep their state.
    startupParams.autoProcess = false;
    project->hdrLoad = stored;
    // The dialog is made ahead of the question so that the timers below can hold a pointer to it.
    // The holder keeps it, so askHdrOptions() runs this same object.
    hdrLoadOptions *dialog = projectLoadDialogs::of(project)->hdrDialog();
    ASSERT_TRUE(dialog);
    QString title;
    // askHdrOptions() blocks until the dialog is closed. The zero timer is therefore queued first
    // and fires inside the dialog's own event loop, where it plays the user. The locals captured
    // by reference are still alive then, because the call has not returned.
    QTimer::singleShot(0, [&] {
        title = dialog->titleLabel->text();
        EXPECT_FALSE(dialog->denoise->isChecked());
        EXPECT_EQ(dialog->denoise->strength->value(), 7);
        EXPECT_EQ(dialog->colorSpace->currentData().toInt(), 3);
        // Entry 2 is picked and then cancelled, so the project must still hold 3 afterwards. The
        // panorama box ticked in the same visit does reach the project.
        dialog->colorSpace->setCurrentIndex(dialog->colorSpace->findData(2));
        dialog->panorama->setChecked(true);
        dialog->cancelButton->click();
    });
    EXPECT_FALSE(projectComponents().askHdrOptions(project, kindOpenExr, "desk.exr"));
    EXPECT_EQ(title, "desk.exr");
    EXPECT_EQ(project->hdrLoad.colorSpace, 3);
    EXPECT_TRUE(project->hdrLoad.panoramaMode);
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(dialog->panorama->isChecked());
        dialog->colorSpace->setCurrentIndex(dialog->colorSpace->findData(6));
        dialog->denoise->setChecked(true);
        dialog->denoise->softness->setValue(9);
        dialog->okButton->click();
    });
    EXPECT_TRUE(projectComponents().askHdrOptions(project, kindOpenExr, "desk.exr"));
    // Built from the stored options, so the strength of 7 that nobody touched is compared too.
    // Four fields differ after the two visits; the panorama flag comes from the first, cancelled
    // one.
    hdrLoadSettings_t accepted = stored;
    accepted.colorSpace = 6;
    accepted.noiseFilter = true;
    accepted.noiseFilterSoftness = 9;
    accepted.panoramaMode = true;
    EXPECT_EQ(project->hdrLoad, accepted);
    EXPECT_EQ(store->loadHdr.colorSpace, 6);

    // While a batch runs, its task's road put the task's options into its project before it added
    // the file: nothing is asked and the dialog's controls are left alone.
    hdrLoadSettings_t task;
    task.colorSpace = 4;
    task.noiseFilterStrength = 3;
    task.panoramaMode = false;
    project->hdrLoad = task;
    bool asked = false;
    // If the dialog did open during the batch, this timer would note it and cancel, so the test
    // would fail instead of hanging in the dialog.
    QTimer::singleShot(0, [&] {
        if (!dialog->isVisible())
            return;
        asked = true;
        dialog->cancelButton->click();
    });
    batchRunning = true;
    const bool taken = projectComponents().askHdrOptions(project, kindOpenExr, "desk.exr");
    batchRunning = false;
    // With no dialog open nothing has run an event loop, so the pending timer is delivered here,
    // while the variables it refers to still exist.
    QCoreApplication::processEvents();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(asked);
    EXPECT_EQ(project->hdrLoad, task);
    // The controls keep the values of the last visit, although the task's options have the
    // panorama flag off.
    EXPECT_TRUE(dialog->panorama->isChecked());
    EXPECT_EQ(dialog->denoise->softness->value(), 9);

    startupParams = savedParams;
    owned.reset(); // deletes the dialog with the project
    projectComponents() = saved;
    loadDialogMakers() = savedMakers;
}

// The engine project holds no dialog: the window's holder of the project's load-option dialogs is
// found from the project, makes each dialog when first asked and deletes them with the project.
TEST_F(hdrLoadOptionsTest, TheWindowHoldsAProjectsDialogsUntilTheProjectGoes)
{
    const projectComponents_t saved = projectComponents();
    const loadDialogMakers_t savedMakers = loadDialogMakers();
    installHdrLoadOptions();
    // A table entry without a maker makes rawDialog() return null, which is checked further down.
    loadDialogMakers().raw = nullptr;
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    store->scratchpad.pathCurrent = scratchDir();
    auto project = std::make_unique<processingProject>();
    auto other = std::make_unique<processingProject>();
    // find() only looks a holder up, while of() makes one if there is none; the order of these
    // checks relies on that difference.
    EXPECT_EQ(projectLoadDialogs::find(project.get()), nullptr) << "nothing is made with the project";
    EXPECT_EQ(madeHdrLoadOptions(project.get()), nullptr);

    projectLoadDialogs *held = projectLoadDialogs::of(project.get());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(projectLoadDialogs::of(project.get()), held) << "one holder per project";
    EXPECT_EQ(held->hdr, nullptr) << "a dialog is made on first use";
    // QPointer turns null when its object is deleted, so the test can watch the dialog's end
    // without touching freed memory.
    QPointer<hdrLoadOptions> dialog = held->hdrDialog();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(held->hdrDialog(), dialog.data()) << "and kept";
    EXPECT_EQ(madeHdrLoadOptions(project.get()), dialog.data());
    EXPECT_EQ(held->rawDialog(), nullptr) << "without a maker none is made";
    EXPECT_EQ(madeHdrLoadOptions(other.get()), nullptr) << "another project has dialogs of its own";

    other.reset();
    EXPECT_FALSE(dialog.isNull()) << "another project's end leaves this one's dialogs";
    project.reset();
    EXPECT_TRUE(dialog.isNull()) << "the dialogs go with their project";
    projectComponents() = saved;
    loadDialogMakers() = savedMakers;
}

TEST_F(hdrLoadOptionsTest, Screenshot)
{
    // The style sheet is set before the dialog is constructed, so its size and fonts are worked
    // out with the skin applied.
    qApp->setStyleSheet(skinnedStyleSheet());
    const QString folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
    QDir().mkpath(folder);
    // Turning colour management off disables the colour-space group, which the brightness
    // comparison below depends on.
    store->colorManagement.enabled = false;
    hdrLoadOptions dialog(nullptr);
    dialog.setTitle("openexr_Desk_half_piz.exr");
    dialog.show();
    // The window must be exposed and the posted events delivered before grab(), so that pending
    // layout work is done and the picture shows the final arrangement.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::sendPostedEvents();
    const QImage picture = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(picture.save(folder + "/hdrLoadOptions.png"));
    // Equal sizes mean one picture pixel per widget unit, so rectangles from placeIn() can index
    // the picture directly.
    ASSERT_EQ(picture.size(), dialog.size());

    const auto lightText = [](QColor c) { return c.lightness() > 150; };
    // The title, the Ok and Cancel captions, the 360 degree box's text and the noise group's
    // labels are drawn as light text on the dark skin.
    for (QWidget *w : std::initializer_list<QWidget *>{dialog.titleLabel, dialog.okButton, dialog.cancelButton,
                                                       dialog.panorama, dialog.denoise})
        EXPECT_GT(countPixels(picture, placeIn(&dialog, w), lightText), 15) << w->metaObject()->className();
    // Ok is bold, Cancel is not.
    EXPECT_TRUE(dialog.okButton->font().bold());
    EXPECT_FALSE(dialog.cancelButton->font().bold());
    // The colour-space group is disabled without colour management: its label is drawn dimmer
    // than the noise group's "Strength".
    QLabel *spaceLabel = dialog.colorSpaceGroup->findChild<QLabel *>();
    // The group has several labels, so the right one is found by its text. If none matches, the
    // pointer stays null and the assertion below stops the test.
    QLabel *strengthLabel = nullptr;
    for (QLabel *label : dialog.denoise->findChildren<QLabel *>())
        if (label->text() == "Strength")
            strengthLabel = label;
    ASSERT_TRUE(spaceLabel && strengthLabel);
    // Finds the lightest pixel, because the edges of antialiased glyphs blend with the background
    // and would blur an average. Unlike countPixels() it does not clip, so the widget must lie
    // inside the picture.
    const auto brightest = [&](QWidget *w) {
        int most = 0;
        const QRect r = placeIn(&dialog, w);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                most = std::max(most, QColor(picture.pixel(x, y)).lightness());
        return most;
    };
    // The margin asks for a clear difference: if the lightest pixel of "Strength" is 200, that of
    // the disabled label must be below 170.
    EXPECT_LT(brightest(spaceLabel) + 30, brightest(strengthLabel));
    const QRect colourRect = placeIn(&dialog, dialog.colorSpaceGroup);
    const QRect noiseRect = placeIn(&dialog, dialog.denoise);
    // Top to bottom: colour space, noise filtering, the button row.
    EXPECT_LT(colourRect.bottom(), noiseRect.top());
    // QRect::bottom() is the last row inside the rectangle, so a strict comparison allows touching
    // neighbours but no shared row.
    EXPECT_LT(noiseRect.bottom(), placeIn(&dialog, dialog.okButton).top());
    EXPECT_GE(dialog.colorSpaceGroup->width(), 300);
}
